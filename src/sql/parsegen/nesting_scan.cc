#include "sql/parsegen/nesting_scan.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sql/parsegen/grammar_constants.h"
#include "sql/parsegen/token_buffer.h"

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

// What TypeOf gives for a token off the default channel.
constexpr size_t kOffChannel = static_cast<size_t>(-2);

// The scan over `count` tokens, whose types `type_of(index)` gives.
template <typename TypeOf>
size_t Scan(size_t count, TypeOf type_of, size_t max_levels) {
  std::vector<Level> open;
  std::array<size_t, kLevelKinds> counts{};
  size_t previous = 0;  // the type of the last token of the default channel
  for (size_t i = 0; i < count; ++i) {
    const size_t type = type_of(i);
    if (type == kOffChannel) continue;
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

}  // namespace

size_t FirstTokenNestedTooDeep(antlr4::BufferedTokenStream& tokens, size_t max_levels) {
  // A parse bundle's buffer gives the types without a call per token.
  if (auto* buffer = dynamic_cast<TokenBuffer*>(&tokens)) {
    return Scan(
        buffer->size(),
        [buffer](size_t i) {
          return buffer->OnDefaultChannel(i) ? buffer->TypeAt(i) : kOffChannel;
        },
        max_levels);
  }
  return Scan(
      tokens.size(),
      [&tokens](size_t i) {
        const antlr4::Token* token = tokens.get(i);
        return token->getChannel() == antlr4::Token::DEFAULT_CHANNEL ? token->getType()
                                                                     : kOffChannel;
      },
      max_levels);
}

}  // namespace halvane::parsegen
