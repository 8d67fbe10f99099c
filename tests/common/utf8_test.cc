/*
 * Tests the UTF-8 helpers of common/utf8.h on raw byte strings: decoding with replacement, finding
 * the first invalid byte, encoding, simple lowercase folding and its comparing form, escaping of
 * control and invisible characters, and measuring an unfinished sequence at the end of a buffer.
 * One replacement rule runs through them all: each byte the decoder cannot place becomes its own
 * U+FFFD. As a result, overlong, surrogate and out-of-range sequences give one replacement per
 * byte, not one per sequence.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace halvane::common {
namespace {

struct DecodeCase {
  const char* label;
  std::string input;
  std::u32string expected;
};

TEST(DecodeUtf8, EachInvalidByteIsOneReplacement) {
  const DecodeCase cases[] = {
      {"ascii", "ab", U"ab"},
      {"two-byte", "\xC3\xA9", U"\u00E9"},
      {"four-byte", "\xF0\x9F\x98\x80", U"\U0001F600"},
      {"lone continuation",
       "\x80"
       "a",
       U"\uFFFDa"},
      {"truncated at end", "a\xE2\x82", U"a\uFFFD\uFFFD"},
      {"truncated before ascii",
       "\xE2\x82"
       "A",
       U"\uFFFD\uFFFDA"},
      {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"above max", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"ff byte", "\xFF", U"\uFFFD"},
      {"empty", "", U""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DecodeUtf8(c.input), c.expected);
    // CountChars must agree with the decoded length, so it also counts one character per invalid
    // byte. For example, "a" followed by two bytes of a truncated sequence counts 3.
    EXPECT_EQ(CountChars(c.input), c.expected.size());
  }
}

// The first byte that the decoder would replace, and only such a byte: a
// U+FFFD written in the text is valid.
TEST(FindInvalidUtf8, FirstByteTheDecoderReplaces) {
  // npos stands for "no invalid byte"; otherwise the expected value is the byte offset.
  constexpr size_t kNone = std::string_view::npos;
  const struct {
    const char* label;
    std::string input;
    size_t expected;
  } cases[] = {
      {"empty", "", kNone},
      {"ascii", "select 1;", kNone},
      {"every length", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", kNone},
      {"a replacement character written out", "a\xEF\xBF\xBD", kNone},
      {"latin-1", "caf\xE9 caf\xE9", 3},
      {"lone continuation", "ab\x80", 2},
      {"truncated at end", "ab\xE2\x82", 2},
      {"truncated before ascii", "a\xE2\x82z", 1},
      {"overlong", "\xC0\xAF", 0},
      {"surrogate", "x\xED\xA0\x80", 1},
      {"above max", "\xF4\x90\x80\x80", 0},
  };
  // Offsets point at the lead byte that starts the bad sequence. In "a", a truncated two-byte
  // start, then "z", that is offset 1, and in the latin-1 row it is 3, right after "caf".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FindInvalidUtf8(c.input), c.expected);
  }
}

TEST(EncodeUtf8, RoundTripsValidText) {
  const std::string text = "s\xC3\xA9lect \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(EncodeUtf8(DecodeUtf8(text)), text);
  // A lone surrogate code point cannot be encoded, so it comes out as the three bytes of U+FFFD.
  EXPECT_EQ(EncodeUtf8(char32_t{0xD800}), "\xEF\xBF\xBD");
}

TEST(FoldLower, UsesSimpleUnicodeMapping) {
  EXPECT_EQ(FoldLower("\xC3\x89"
                      "COLE"),
            "\xC3\xA9"
            "cole");                             // ÉCOLE
  EXPECT_EQ(FoldLower("Straße"), "straße");      // no full mapping to "ss"
  EXPECT_EQ(FoldLower("\xCE\xA3"), "\xCF\x83");  // Greek capital sigma
  // An invalid byte is replaced while folding, so the folded text is always valid UTF-8.
  EXPECT_EQ(FoldLower("a\xFF"), "a\xEF\xBF\xBD");
  EXPECT_TRUE(EqualFold("Data_Foo", "data_FOO"));
  EXPECT_FALSE(EqualFold("data_foo", "data_fo"));
}

// EqualFold compares without building the folded texts; it must agree with
// comparing them, also where a non-ASCII letter lowers to ASCII or an invalid
// byte meets a written U+FFFD.
TEST(EqualFold, AgreesWithComparingFoldedTexts) {
  // The 16 texts are compared pairwise, 256 times in all. They include non-ASCII letters that
  // lower to ASCII, and an invalid byte next to a written U+FFFD.
  const std::string texts[] = {
      "",
      "k",
      "K",
      "\xE2\x84\xAA",  // KELVIN SIGN, lowers to k
      "ik",
      "\xC4\xB0k",  // I WITH DOT ABOVE, lowers to i
      "Ik",
      "\xC3\x89"
      "cole",
      "\xC3\xA9"
      "COLE",
      "a\xFF",
      "a\xEF\xBF\xBD",  // U+FFFD as written
      "a\xFE",
      "a\xE2\x82",  // truncated
      "data_foo",
      "DATA_FOO",
      "data_fo",
  };
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      SCOPED_TRACE(::testing::PrintToString(a) + " vs " + ::testing::PrintToString(b));
      // FoldLower turns "a\xFF" into "a" plus U+FFFD, as checked above, so EqualFold must call
      // that text equal to a written U+FFFD.
      EXPECT_EQ(EqualFold(a, b), FoldLower(a) == FoldLower(b));
    }
  }
}

TEST(EscapeControlChars, NoEscapeSequenceSurvives) {
  struct Case {
    const char* label;
    std::string text;
    bool keep_line_breaks;
    std::string want;
  };
  // keep_line_breaks keeps only newline and tab: carriage return, line and paragraph separators
  // and bidi isolates are escaped either way. Invalid bytes become U+FFFD instead of escapes. Code
  // points above U+FFFF use the eight-digit \U form, and combining accents, CJK and emoji pass
  // through.
  const Case cases[] = {
      {"plain text and non-ASCII stay", "caf\xC3\xA9 \xE2\x94\x82", false,
       "caf\xC3\xA9 \xE2\x94\x82"},
      {"clear screen", "a\x1b[2Jb", false, "a\\x1b[2Jb"},
      {"window title with BEL", "\x1b]0;pwned\x07", false, "\\x1b]0;pwned\\x07"},
      {"C1 control",
       "\xC2\x9B"
       "31m",
       false, "\\u009b31m"},
      {"DEL and NUL", std::string("\x7f\0", 2), false, "\\x7f\\x00"},
      {"line breaks escaped", "a\nb\tc\rd", false, "a\\nb\\tc\\rd"},
      {"line breaks kept", "a\nb\tc\rd", true, "a\nb\tc\\rd"},
      {"invalid bytes become U+FFFD", "a\x9b\xff", false, "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Invisible characters that make one text read as another.
      {"right-to-left override", "a\u202Etxt.exe", false, "a\\u202etxt.exe"},
      {"isolates", "\u2066x\u2069", true, "\\u2066x\\u2069"},
      {"line and paragraph separators", "a\u2028b\u2029", true, "a\\u2028b\\u2029"},
      {"zero-width space, joiner and BOM", "a\u200Bb\u200Dc\uFEFF", false,
       "a\\u200bb\\u200dc\\ufeff"},
      {"tag characters", "a\U000E0041", false, "a\\U000e0041"},
      {"accents, CJK and emoji stay", "e\u0301 \u6F22 \U0001F600", false,
       "e\u0301 \u6F22 \U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(EscapeControlChars(c.text, c.keep_line_breaks), c.want);
  }
}

TEST(IncompleteUtf8Suffix, OnlyWhatCouldStillBecomeACharacter) {
  struct Case {
    std::string text;
    size_t want;
  };
  // The count is the number of trailing bytes that one more byte could still turn into a
  // character, for example 3 for the first three bytes of a four-byte sequence. It is 0 when the
  // text ends complete, on a stray or invalid byte, or when the bytes so far already rule out a
  // valid character.
  const Case cases[] = {
      {"", 0},         {"abc", 0},  {"a\xC3", 1},        {"a\xC3\xA9", 0},
      {"\xE2\x82", 2}, {"\xE2", 1}, {"\xF0\x9F\x98", 3}, {"\xF0\x9F\x98\x80", 0},
      {"\xE0\x80", 0},  // overlong: never a character
      {"\xED\xA0", 0},  // surrogate
      {"\xF4\x90", 0},  // above U+10FFFF
      {"\xFF", 0},     {"\x80", 0}, {"\xC3\xA9\xA9", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IncompleteUtf8Suffix(c.text), c.want);
  }
}

}  // namespace
}  // namespace halvane::common
