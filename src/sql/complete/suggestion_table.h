// The constant tables of Tab completion for the SQL grammar: kinds and scores
// of suggestions by token, the clause keywords that start a new line and the
// statement kind each first token begins. Package-private; built once, read only.
#pragma once

#include <cstddef>

namespace halvane::sql {

// SuggestionKind of a grammar token (SuggestionTypeSyntax when not listed).
int SuggestionKindOfToken(size_t token);
// Score of a table-name or column-name entry by its kind; 0 for other kinds.
int SuggestionTypeSortingOrder(int kind);
// Score of a keyword or symbol entry by its token; 0 when not listed.
int SuggestionTokenSortingOrder(size_t token);
// Clause keywords whose entry starts a new line.
bool PrependsNewline(size_t token);
// (last token, token) pairs that keep their blank instead: LEFT JOIN and the
// like stay on one line.
bool IgnoresNewline(size_t last_token, size_t token);
// The SuggestType a statement beginning with `token` has; -1 when none.
int SuggestedStatementTypeOf(size_t token);

}  // namespace halvane::sql
