#include "sql/parsegen/nesting_scan.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sql/parsegen/grammar_constants.h"

namespace halvane::parsegen {
namespace {

enum class Level : uint8_t { kParenthesis, kBracket, kAngle, kCase };
constexpr size_t kLevelKinds = 4;

// Pops the innermost level of `kind` and every level inside it.
// Requires: counts[kind] > 0.
void Close(std::vector<Level>& open, std::array<size_t, kLevelKinds>& counts, Level kind) {
  while (true) {
    const Level top = open.back();
    open.pop_back();
    --counts[static_cast<size_t>(top)];
    if (top == kind) return;
  }
}

}  // namespace

size_t FirstTokenNestedTooDeep(antlr4::BufferedTokenStream& tokens, size_t max_levels) {
  std::vector<Level> open;
  std::array<size_t, kLevelKinds> counts{};
  size_t previous = 0;  // the type of the last token of the default channel
  const size_t count = tokens.size();
  for (size_t i = 0; i < count; ++i) {
    const antlr4::Token* token = tokens.get(i);
    if (token->getChannel() != antlr4::Token::DEFAULT_CHANNEL) continue;
    const size_t type = token->getType();
    std::optional<Level> opens;
    std::optional<Level> closes;
    switch (type) {
      case kTokenLparen:
      case kTokenDefaultLparen:
      case kTokenDdlLparen:
        opens = Level::kParenthesis;
        break;
      case kTokenRparen:
      case kTokenDdlRparen:
        closes = Level::kParenthesis;
        break;
      case kTokenLsquarebracket:
        opens = Level::kBracket;
        break;
      case kTokenRsquarebracket:
        closes = Level::kBracket;
        break;
      case kTokenCase:
        opens = Level::kCase;
        break;
      case kTokenEnd:
        closes = Level::kCase;
        break;
      case kTokenLessthan:
        // Only ARRAY< and STRUCT< open a type; any other "<" compares.
        if (previous == kTokenArray || previous == kTokenStruct) opens = Level::kAngle;
        break;
      case kTokenGreaterthan:
        // Inside a type, ">" can only close it.
        if (!open.empty() && open.back() == Level::kAngle) closes = Level::kAngle;
        break;
      default:
        break;
    }
    if (opens.has_value()) {
      if (open.size() == max_levels) return i;
      open.push_back(*opens);
      ++counts[static_cast<size_t>(*opens)];
    } else if (closes.has_value() && counts[static_cast<size_t>(*closes)] > 0) {
      Close(open, counts, *closes);
    }
    previous = type;
  }
  return kNotTooDeep;
}

}  // namespace halvane::parsegen
