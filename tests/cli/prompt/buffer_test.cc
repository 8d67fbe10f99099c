/*
 * Tests the editable text buffer: insertion in insert and overwrite modes, line breaks that copy a
 * margin, deletion on either side of the cursor, joining lines, swapping characters and cursor
 * moves that remember a column. The cursor is counted in runes, so multi-byte characters move it
 * by one. A Buffer built with a callable sends its error lines there, and the tests collect them
 * to check what was reported.
 */
#include "cli/prompt/buffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::prompt {
namespace {

using ::testing::ElementsAre;

// The second argument of InsertText selects overwrite and the third whether the cursor moves past
// the new text: "XY" at cursor 1 replaces "el" and leaves the cursor at 3.
TEST(Buffer, InsertAndOverwrite) {
  Buffer b;
  b.InsertText("hello", false, true);
  EXPECT_EQ(b.Text(), "hello");
  EXPECT_EQ(b.CursorPosition, 5);
  b.CursorPosition = 1;
  b.InsertText("XY", true, true);
  EXPECT_EQ(b.Text(), "hXYlo");
  EXPECT_EQ(b.CursorPosition, 3);
  b.InsertText("123456", true, false);  // stops at the end of the text
  // Overwrite replaces the two runes "lo" left after the cursor and appends the remaining four,
  // growing the text to nine bytes.
  EXPECT_EQ(b.Text(), "hXY123456");
  EXPECT_EQ(b.CursorPosition, 3);

  Buffer lines;
  // The cursor stays at 0 because the third argument is false, so the next overwrite starts at the
  // line's first rune.
  lines.InsertText("ab\ncd", false, false);
  lines.InsertText("XYZ", true, false);  // never past the next line feed
  EXPECT_EQ(lines.Text(), "XYZ\ncd");
}

// NewLine(true) repeats the current line's leading blanks after the break: 4 runes, the line feed
// and 2 blanks put the cursor at 7.
TEST(Buffer, NewLineCopiesMargin) {
  Buffer b;
  b.InsertText("  ab", false, true);
  b.NewLine(true);
  EXPECT_EQ(b.Text(), "  ab\n  ");
  EXPECT_EQ(b.CursorPosition, 7);
  b.NewLine(false);
  EXPECT_EQ(b.Text(), "  ab\n  \n");
}

// "h\xC3\xA9llo" is five runes in six bytes; counts are runes, and a count larger than what lies
// before or after the cursor is cut to it.
TEST(Buffer, DeleteBeforeAndAfterCursor) {
  std::vector<std::string> log;
  Buffer b([&log](const std::string& line) { log.push_back(line); });
  b.InsertText("h\xC3\xA9llo", false, true);
  EXPECT_EQ(b.DeleteBeforeCursor(2), "lo");
  EXPECT_EQ(b.Text(), "h\xC3\xA9l");
  EXPECT_EQ(b.DeleteBeforeCursor(10), "h\xC3\xA9l");
  EXPECT_EQ(b.CursorPosition, 0);
  // At the start of the text a positive count returns nothing without logging; only the negative
  // count below is reported.
  EXPECT_EQ(b.DeleteBeforeCursor(1), "");
  EXPECT_EQ(b.DeleteBeforeCursor(-1), "");
  b.InsertText("abc", false, false);
  EXPECT_EQ(b.Delete(2), "ab");
  EXPECT_EQ(b.Delete(5), "c");
  EXPECT_EQ(b.Delete(1), "");
  EXPECT_THAT(
      log, ElementsAre("[ERROR] The count argument on DeleteBeforeCursor should grater than 0."));
}

TEST(Buffer, SetTextShorterThanCursorIsLogged) {
  std::vector<std::string> log;
  Buffer b([&log](const std::string& line) { log.push_back(line); });
  b.InsertText("abcdef", false, true);
  b.setText("ab");
  EXPECT_THAT(log, ElementsAre("[ERROR] The length of input value should be shorter than the "
                               "position of cursor."));
  b.CursorLeft(1);  // moves from the cut cursor
  // The cursor landing at 1 after one step left shows it was cut to 2, the new text's length.
  EXPECT_EQ(b.CursorPosition, 1);
}

TEST(Buffer, JoinNextLineAndSwap) {
  Buffer b;
  b.InsertText("ab\n   cd\nef", false, false);
  // The next line's leading blanks are dropped and the separator joins the two lines; the cursor
  // ends at the join, after "ab".
  b.JoinNextLine(" ");
  EXPECT_EQ(b.Text(), "ab cd\nef");
  EXPECT_EQ(b.CursorPosition, 2);
  b.CursorPosition = 11;
  b.CursorPosition = 8;  // last line
  b.JoinNextLine(" ");
  EXPECT_EQ(b.Text(), "ab cd\nef");
  b.CursorPosition = 2;
  b.SwapCharactersBeforeCursor();
  EXPECT_EQ(b.Text(), "ba cd\nef");
}

// Rows: "abcdef" starts at 0, "ab" at 7 and the last "abcdef" at 10; moving down to the short row
// clips to its end, 7 + 2 = 9, and the next row restores column 5, 10 + 5 = 15.
TEST(Buffer, CursorMovesKeepPreferredColumn) {
  Buffer b;
  b.InsertText("abcdef\nab\nabcdef", false, false);
  b.CursorPosition = 5;  // row 0, col 5
  b.CursorDown(1);
  EXPECT_EQ(b.CursorPosition, 9);  // "ab" end
  b.CursorDown(1);
  EXPECT_EQ(b.CursorPosition, 15);  // col 5 again
  b.CursorUp(2);
  EXPECT_EQ(b.CursorPosition, 5);
  // Horizontal moves are cut to the current line: left stops at 0 and right at 6, the end of
  // "abcdef", never crossing the line feed.
  b.CursorLeft(9);
  EXPECT_EQ(b.CursorPosition, 0);
  b.CursorRight(99);
  EXPECT_EQ(b.CursorPosition, 6);
}

}  // namespace
}  // namespace halvane::prompt
