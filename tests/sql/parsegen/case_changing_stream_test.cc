// The character streams under the lexer: decoding with U+FFFD for invalid
// bytes, look-ahead lower-cased, texts as typed.
#include "sql/parsegen/case_changing_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::parsegen {
namespace {

// Converted once to size_t so the expected vectors below compare directly with what LA returns.
constexpr size_t kEof = antlr4::IntStream::EOF;

// Reads LA(1) through LA(size + 1) without consuming anything, so the last entry is always the EOF
// one step past the end; for "aB" (size 2) it yields 'a', 'B', EOF.
std::vector<size_t> LookAhead(antlr4::CharStream& stream) {
  std::vector<size_t> chars;
  // The counter is signed because LA takes signed offsets, where zero and negative values mean
  // something else.
  for (ssize_t i = 1; i <= static_cast<ssize_t>(stream.size()) + 1; ++i) {
    chars.push_back(stream.LA(i));
  }
  return chars;
}

// Each byte that does not start or finish a valid sequence gets its own U+FFFD: the two-byte
// truncated sequence gives two, and the three-byte encoded surrogate gives three. A leading byte
// order mark is decoded as U+FEFF and is not dropped.
TEST(CodePointStream, DecodesWithOneReplacementPerInvalidByte) {
  struct Case {
    std::string label;
    std::string text;
    std::vector<size_t> chars;  // LA(1) .. LA(size + 1)
  };
  const Case cases[] = {
      {"ascii", "aB", {'a', 'B', kEof}},
      {"two-byte", "\xC3\x89", {0xC9, kEof}},
      {"four-byte", "\xF0\x9F\x98\x80", {0x1F600, kEof}},
      {"stray byte",
       "a\xFF"
       "b",
       {'a', 0xFFFD, 'b', kEof}},
      {"truncated", "\xE2\x82", {0xFFFD, 0xFFFD, kEof}},
      {"overlong", "\xC0\xAF", {0xFFFD, 0xFFFD, kEof}},
      {"surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD, kEof}},
      {"byte order mark kept",
       "\xEF\xBB\xBF"
       "a",
       {0xFEFF, 'a', kEof}},
      {"empty", "", {kEof}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CodePointStream stream(c.text);
    // size() counts code points, not bytes; the four-byte emoji gives size 1, which is one less
    // than its expected list because that list ends with EOF.
    EXPECT_EQ(stream.size(), c.chars.size() - 1);
    EXPECT_EQ(LookAhead(stream), c.chars);
  }
}

TEST(CodePointStream, MovesAndReportsText) {
  // "héllo" is six bytes but five code points, so every index and seek below is in code points.
  CodePointStream stream("héllo");
  // Before anything is consumed, LA(0) gives 0 and LA(-1) gives EOF.
  EXPECT_EQ(stream.LA(0), 0u);
  EXPECT_EQ(stream.LA(-1), kEof);
  stream.consume();
  stream.consume();
  EXPECT_EQ(stream.index(), 2u);
  EXPECT_EQ(stream.LA(-1), 0xE9u);
  EXPECT_EQ(stream.LA(1), static_cast<size_t>('l'));
  // Seeking past the end clamps to size 5, which is why index() reads 5 and LA(1) is EOF.
  stream.seek(10);
  EXPECT_EQ(stream.index(), 5u);
  EXPECT_EQ(stream.LA(1), kEof);
  // Consuming at EOF throws instead of staying put.
  EXPECT_THROW(stream.consume(), antlr4::IllegalStateException);
  stream.seek(1);
  EXPECT_EQ(stream.LA(1), 0xE9u);

  // Interval bounds are code point indexes, both inclusive, and the text comes back as UTF-8: 1..2
  // gives "él". A stop past the end is clipped (3..99 gives "lo"). A start past the end, a start
  // after the stop, or a negative start gives "".
  EXPECT_EQ(stream.getText(antlr4::misc::Interval(size_t{1}, size_t{2})), "él");
  EXPECT_EQ(stream.getText(antlr4::misc::Interval(size_t{3}, size_t{99})), "lo");
  EXPECT_EQ(stream.getText(antlr4::misc::Interval(size_t{9}, size_t{12})), "");
  EXPECT_EQ(stream.getText(antlr4::misc::Interval(ssize_t{2}, ssize_t{1})), "");
  EXPECT_EQ(stream.getText(antlr4::misc::Interval(ssize_t{-1}, ssize_t{1})), "");
  EXPECT_EQ(stream.toString(), "héllo");
  EXPECT_EQ(stream.getSourceName(), antlr4::IntStream::UNKNOWN_SOURCE_NAME);
}

TEST(CaseChangingStream, LooksAheadLowerCasedAndKeepsTexts) {
  CodePointStream input("SeLÉCT Σ");
  // The wrapper takes the decoded stream by pointer and moves it along with itself, as the index
  // checks after consume() show.
  CaseChangingStream stream(&input);
  // Only the look-ahead is lower-cased: É becomes 0xE9 and Σ becomes 0x3C3. getText and toString
  // still return the text as typed.
  EXPECT_EQ(LookAhead(stream),
            (std::vector<size_t>{'s', 'e', 'l', 0xE9, 'c', 't', ' ', 0x3C3, kEof}));
  EXPECT_EQ(stream.getText(antlr4::misc::Interval(size_t{0}, size_t{5})), "SeLÉCT");
  EXPECT_EQ(stream.toString(), "SeLÉCT Σ");
  stream.consume();
  EXPECT_EQ(input.index(), 1u);
  EXPECT_EQ(stream.index(), 1u);
  // LA(-1) is lower-cased as well, so the consumed 'S' reads back as 's'.
  EXPECT_EQ(stream.LA(-1), static_cast<size_t>('s'));
  stream.seek(8);
  EXPECT_EQ(stream.LA(1), kEof);
  EXPECT_EQ(stream.size(), 8u);

  // Never to ASCII: the Kelvin sign is no k, the dotted capital I no i.
  CodePointStream odd("\u212A\u0130K");
  CaseChangingStream odd_stream(&odd);
  // Both non-ASCII capitals come back unchanged, while the ASCII 'K' after them is lowered.
  EXPECT_EQ(LookAhead(odd_stream), (std::vector<size_t>{0x212A, 0x130, 'k', kEof}));
}

}  // namespace
}  // namespace halvane::parsegen
