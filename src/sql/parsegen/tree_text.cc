#include "sql/parsegen/tree_text.h"

#include <vector>

namespace halvane::parsegen {

std::string TreeText(antlr4::tree::ParseTree* tree) {
  std::string text;
  std::vector<antlr4::tree::ParseTree*> stack = {tree};
  while (!stack.empty()) {
    antlr4::tree::ParseTree* node = stack.back();
    stack.pop_back();
    // A leaf is a token, whose text this is, or a rule that matched nothing,
    // whose text is empty.
    if (node->children.empty()) {
      text += node->getText();
    } else {
      stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
    }
  }
  return text;
}

}  // namespace halvane::parsegen
