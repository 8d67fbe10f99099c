/*
 * Tests Document, a text with a cursor position counted in runes, and the queries built on it: the
 * word before the cursor, runes around it, line, row and column translations and relative cursor
 * moves. Bytes that are not valid UTF-8 still count as one rune each and are kept as given, while
 * reads of a single rune return U+FFFD for them. Out-of-range positions, rows and columns are cut
 * to the text rather than failing. BisectRight, a binary search over sorted integers, is tested
 * alongside.
 */
#include "cli/prompt/document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace halvane::prompt {
namespace {

using ::testing::ElementsAre;

// Only the space separates words: a line feed or tab stays inside the word. The WithSpace form
// keeps blanks after the last word, so "select a  " gives "a  " where the plain form gives "".
TEST(Document, WordBeforeCursor) {
  const struct {
    const char* label;
    std::string text;
    int cursor;
    std::string word;
    std::string with_space;
  } cases[] = {
      {"last word", "select fr", 9, "fr", "fr"},
      {"right after a blank", "select ", 7, "", "select "},
      {"no blank", "select", 6, "select", "select"},
      {"cursor inside", "select from", 3, "sel", "sel"},
      {"line feed is not a blank", "a\nbc", 4, "a\nbc", "a\nbc"},
      {"tab is not a blank", "a\tb", 3, "a\tb", "a\tb"},
      {"trailing blanks", "select a  ", 10, "", "a  "},
      {"only blanks", "   ", 3, "", "   "},
      {"multi-byte", "x \xC3\xA9t\xC3\xA9", 5, "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"cursor past the end is cut", "ab cd", 99, "cd", "cd"},
      {"empty", "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Document d{c.text, c.cursor};
    EXPECT_EQ(d.GetWordBeforeCursor(), c.word);
    EXPECT_EQ(d.GetWordBeforeCursorWithSpace(), c.with_space);
  }
}

// The offset is relative to the cursor: -1 is the rune before it, 0 the rune under it; any offset
// outside the text, even INT32_MIN, returns 0.
TEST(Document, CharRelativeToCursor) {
  Document d{"ab", 2};
  EXPECT_EQ(d.GetCharRelativeToCursor(-1), U'b');
  EXPECT_EQ(d.GetCharRelativeToCursor(-2), U'a');
  EXPECT_EQ(d.GetCharRelativeToCursor(0), 0u);
  EXPECT_EQ(d.GetCharRelativeToCursor(-3), 0u);
  EXPECT_EQ((Document{"\xC3\xA9x", 1}.GetCharRelativeToCursor(-1)), U'\u00e9');
  EXPECT_EQ((Document{"a\xFF", 1}.GetCharRelativeToCursor(0)), U'\uFFFD');
  EXPECT_EQ((Document{"a", 0}.GetCharRelativeToCursor(INT32_MIN)), 0u);
}

TEST(Document, TextAroundCursorKeepsBytesAsGiven) {
  // The cursor at 2 falls between "\xFF", one rune, and the two-byte "\xC3\xA9", so the split
  // keeps every byte on its side.
  Document d{"a\xFF\xC3\xA9z", 2};
  EXPECT_EQ(d.TextBeforeCursor(), "a\xFF");
  EXPECT_EQ(d.TextAfterCursor(), "\xC3\xA9z");
}

TEST(Document, LinesRowsAndColumns) {
  // Line starts are 0, 3, 7 and 8; cursor 5 is 2 past the start of "cde", so row 1, column 2, and
  // one rune, "e", remains to the line end.
  Document d{"ab\ncde\n\nf", 5};  // cursor after "cd"
  EXPECT_THAT(d.Lines(), ElementsAre("ab", "cde", "", "f"));
  EXPECT_EQ(d.LineCount(), 4);
  EXPECT_EQ(d.CursorPositionRow(), 1);
  EXPECT_EQ(d.CursorPositionCol(), 2);
  EXPECT_EQ(d.CurrentLineBeforeCursor(), "cd");
  EXPECT_EQ(d.CurrentLineAfterCursor(), "e");
  EXPECT_EQ(d.CurrentLine(), "cde");
  EXPECT_EQ(d.GetEndOfLinePosition(), 1);
  EXPECT_FALSE(d.OnLastLine());
  EXPECT_TRUE((Document{"ab\ncd", 4}.OnLastLine()));
  EXPECT_TRUE((Document{"abc", 1}.OnLastLine()));

  // Index 7 is the empty third line, and indexes outside the text are cut: -4 to the start, 50 to
  // the end of "f" at row 3, column 1.
  const struct {
    int index, row, col;
  } positions[] = {{0, 0, 0}, {2, 0, 2}, {3, 1, 0},  {6, 1, 3}, {7, 2, 0},
                   {8, 3, 0}, {9, 3, 1}, {-4, 0, 0}, {50, 3, 1}};
  for (const auto& p : positions) {
    SCOPED_TRACE(p.index);
    EXPECT_EQ(d.TranslateIndexToPosition(p.index), std::make_pair(p.row, p.col));
  }
  // Rows and columns are cut separately: row -3 becomes 0, row 99 the last line starting at 8, and
  // column 99 on "cde" its end, index 6.
  const struct {
    int row, col, index;
  } indexes[] = {{0, 0, 0},  {1, 2, 5},   {1, 99, 6}, {-3, 1, 1},
                 {99, 0, 8}, {99, 99, 9}, {2, 5, 7},  {0, -5, 0}};
  for (const auto& p : indexes) {
    SCOPED_TRACE(::testing::Message() << p.row << "," << p.col);
    EXPECT_EQ(d.TranslateRowColToIndex(p.row, p.col), p.index);
  }
}

TEST(Document, CursorMoves) {
  // The results are offsets to add to the cursor, not indexes: from index 3, left by 10 stops at
  // the line start, -3, and right by 10 at the line end, +1.
  Document d{"abcd\nef\nghijk", 3};  // row 0, col 3
  EXPECT_EQ(d.GetCursorLeftPosition(2), -2);
  EXPECT_EQ(d.GetCursorLeftPosition(10), -3);
  EXPECT_EQ(d.GetCursorLeftPosition(-10), 1);
  EXPECT_EQ(d.GetCursorRightPosition(10), 1);
  EXPECT_EQ(d.GetCursorRightPosition(-2), -2);
  // A column of -1 keeps the cursor's column, 3, cut to the target line: "ef" ends at index 7,
  // offset 4; a row count past the last line stops on it.
  EXPECT_EQ(d.GetCursorDownPosition(1, -1), 4);    // to "ef" end (col cut to 2): index 7
  EXPECT_EQ(d.GetCursorDownPosition(2, -1), 8);    // "ghijk" col 3: index 11
  EXPECT_EQ(d.GetCursorDownPosition(9, 1), 6);     // last row, col 1: index 9
  EXPECT_EQ(d.GetCursorUpPosition(1, -1), 0);      // already on row 0
  Document last{"abcd\nef\nghijk", 12};            // row 2, col 4
  // From index 12, row 2 column 4, an up move of INT32_MAX rows stops at row 0, column 4, index 4,
  // offset -8.
  EXPECT_EQ(last.GetCursorUpPosition(1, -1), -5);  // "ef" end: index 7
  EXPECT_EQ(last.GetCursorUpPosition(2, 1), -11);  // row 0, col 1
  EXPECT_EQ(last.GetCursorUpPosition(INT32_MAX, -1), -8);
}

TEST(Document, LeadingWhitespace) {
  // Both spaces and tabs count as leading whitespace of the line holding the cursor.
  EXPECT_EQ((Document{"  ab  ", 3}.leadingWhitespaceInCurrentLine()), "  ");
  EXPECT_EQ((Document{"x\n \tb", 5}.leadingWhitespaceInCurrentLine()), " \t");
  EXPECT_EQ((Document{"ab", 1}.leadingWhitespaceInCurrentLine()), "");
}

// The result is the number of entries not greater than the value: 4 equals an entry and lands
// after it, 2, and an empty list gives 0.
TEST(BisectRight, CountsEntriesNotGreater) {
  const std::vector<int> list{0, 4, 9};
  EXPECT_EQ(BisectRight(list, 4), 2);
  EXPECT_EQ(BisectRight(list, -1), 0);
  EXPECT_EQ(BisectRight(list, 3), 1);
  EXPECT_EQ(BisectRight(list, 100), 3);
  EXPECT_EQ(bisectRightRange(list, 9, 1, 3), 2);
  EXPECT_EQ(bisectRightRange(list, 9, 1, 2), 1);
  EXPECT_EQ(BisectRight({}, 1), 0);
}

}  // namespace
}  // namespace halvane::prompt
