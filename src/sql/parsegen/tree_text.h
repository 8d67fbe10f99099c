// TreeText: the text of a parse subtree as the runtime's getText() gives it,
// the texts of its tokens joined without separators, but without the string
// stream that getText() builds at every rule node below it.
#pragma once

#include <string>

#include "antlr4-runtime.h"

namespace halvane::parsegen {

// Requires: `tree` is not null.
std::string TreeText(antlr4::tree::ParseTree* tree);

}  // namespace halvane::parsegen
