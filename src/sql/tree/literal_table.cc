// The openings of string and bytes literals and the flags of each.
#include <array>
#include <span>
#include <string_view>

#include "sql/tree/string_literal.h"

namespace halvane::sql {
namespace {

// clang-format off
constexpr std::array<StringLiteralStart, 20> kStarts = {{
    {"\"",       stringLiteralSingleDouble},
    {"'",        stringLiteralSingleSingle},
    {"\"\"\"",   stringLiteralTripleDouble},
    {"'''",      stringLiteralTripleSingle},
    {"r\"",      stringLiteralSingleDoubleRegex},
    {"r'",       stringLiteralSingleSingleRegex},
    {"r\"\"\"",  stringLiteralTripleDoubleRegex},
    {"r'''",     stringLiteralTripleSingleRegex},
    {"b\"",      stringLiteralSingleDoubleBytes},
    {"b'",       stringLiteralSingleSingleBytes},
    {"b\"\"\"",  stringLiteralTripleDoubleBytes},
    {"b'''",     stringLiteralTripleSingleBytes},
    {"br\"",     stringLiteralSingleDoubleBytesRegex},
    {"rb\"",     stringLiteralSingleDoubleBytesRegex},
    {"br'",      stringLiteralSingleSingleBytesRegex},
    {"rb'",      stringLiteralSingleSingleBytesRegex},
    {"br\"\"\"", stringLiteralTripleDoubleBytesRegex},
    {"rb\"\"\"", stringLiteralTripleDoubleBytesRegex},
    {"br'''",    stringLiteralTripleSingleBytesRegex},
    {"rb'''",    stringLiteralTripleSingleBytesRegex},
}};

// Indexed by tag: triple, double, bytes, raw.
constexpr std::array<StringLiteralSettings, kStringLiteralTagCount> kSettings = {{
    {false, true,  false, false},  // stringLiteralSingleDouble
    {false, false, false, false},  // stringLiteralSingleSingle
    {true,  true,  false, false},  // stringLiteralTripleDouble
    {true,  false, false, false},  // stringLiteralTripleSingle
    {false, true,  false, true},   // stringLiteralSingleDoubleRegex
    {false, false, false, true},   // stringLiteralSingleSingleRegex
    {true,  true,  false, true},   // stringLiteralTripleDoubleRegex
    {true,  false, false, true},   // stringLiteralTripleSingleRegex
    {false, true,  true,  false},  // stringLiteralSingleDoubleBytes
    {false, false, true,  false},  // stringLiteralSingleSingleBytes
    {true,  true,  true,  false},  // stringLiteralTripleDoubleBytes
    {true,  false, true,  false},  // stringLiteralTripleSingleBytes
    {false, true,  true,  true},   // stringLiteralSingleDoubleBytesRegex
    {false, false, true,  true},   // stringLiteralSingleSingleBytesRegex
    {true,  true,  true,  true},   // stringLiteralTripleDoubleBytesRegex
    {true,  false, true,  true},   // stringLiteralTripleSingleBytesRegex
}};
// clang-format on

// Each opening spells exactly its tag's flags.
constexpr bool StartsMatchSettings() {
  // Derives each opening's flags from its spelling and compares them with the flags its tag holds
  // in kSettings. For example, "rb'''" has an r and a b, leaving 5 - 1 - 1 = 3 quote characters,
  // and ends in a single quote. The result is raw, bytes, triple and single, which is the row of
  // stringLiteralTripleSingleBytesRegex.
  for (const StringLiteralStart& s : kStarts) {
    const StringLiteralSettings& f = kSettings[s.Tag];
    const std::string_view text(s.Text);
    // Either prefix order counts, so "br" and "rb" openings share one tag, and there are more
    // openings than tags.
    const bool raw = text.find('r') != std::string_view::npos;
    const bool bytes = text.find('b') != std::string_view::npos;
    const size_t quotes = text.size() - (raw ? 1 : 0) - (bytes ? 1 : 0);
    // The quote character is always last, because prefixes precede the quotes.
    const char quote = text.back();
    if (f.IsRegex != raw || f.IsBytes != bytes || f.IsTripleQuoted != (quotes == 3) ||
        f.IsDoubleQuotes != (quote == '"')) {
      return false;
    }
  }
  return true;
}
// An opening paired with the wrong tag, or a settings row out of tag order, fails the build.
static_assert(StartsMatchSettings(), "opening texts agree with their tags' flags");

}  // namespace

// The spans view static constexpr arrays that live for the whole program, so they stay valid after
// return.
std::span<const StringLiteralStart> StringLiteralStarts() { return kStarts; }
// Indexed by tag value, one row per tag.
std::span<const StringLiteralSettings> StringLiteralSettingsByTag() { return kSettings; }

}  // namespace halvane::sql
