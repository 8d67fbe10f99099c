// The parse bundle's nesting bound, checked by one pass over a text's tokens
// before the parse, so a text nested too deeply costs no prediction work.
//
// Nesting is what encloses: parentheses (groups, calls, sub-queries, struct
// literals, IN lists), square brackets (array literals and subscripts), the
// angle brackets of ARRAY<...> and STRUCT<...> types, and CASE ... END. A
// chain of operators is no nesting, however long, nor is a list.
//
// In a text that parses, every opener is closed by its own closer, so the
// count is exact. Elsewhere a closer closes the innermost opener of its kind
// with every opener inside it, and a closer with no opener of its kind is
// passed over.
#pragma once

#include <cstddef>

#include "antlr4-runtime.h"

namespace halvane::parsegen {

// The index of the first token of `tokens` that opens a level past
// `max_levels`, or kNotTooDeep.
// Requires: `tokens` holds every token of the text (filled).
inline constexpr size_t kNotTooDeep = static_cast<size_t>(-1);
size_t FirstTokenNestedTooDeep(antlr4::BufferedTokenStream& tokens, size_t max_levels);

}  // namespace halvane::parsegen
