/*
 * Checks SqlParseError: building it from a row and column or from a character placement, and
 * recomputing its row, line count and column. It also checks the plain form, the console form with
 * escape sequences that mark the error, and the plain console form. Placements count characters,
 * not bytes, and placements out of range are clamped when drawn rather than rejected. The console
 * forms escape control characters from both the statement and the message.
 */
#include "common/sql_parse_error.h"

#include <gtest/gtest.h>

#include <tuple>

namespace halvane::common {
namespace {

TEST(SqlParseError, RowColAndPlacementAgree) {
  const std::string q = "ab\ncdef";
  // Row 1 starts at character 3, after "ab\n", so row 1, col 2 gives placement 5.
  SqlParseError from_row_col = NewSqlParseErrorRowCol(q, 1, 2, 0, "x");
  EXPECT_EQ(from_row_col.Placement, 5);
  EXPECT_EQ(from_row_col.Lines, 0);  // not filled by this constructor
  EXPECT_FALSE(from_row_col.General);

  // Placement 5 maps back to row 1, col 2 over 2 lines, and "{}" takes the next argument.
  SqlParseError from_placement = NewSqlParseError(q, 5, 3, "bad {}", "thing");
  EXPECT_EQ(from_placement.Row, 1);
  EXPECT_EQ(from_placement.Col, 2);
  EXPECT_EQ(from_placement.Lines, 2);
  EXPECT_EQ(from_placement.StatementIndex, 3);
  EXPECT_EQ(from_placement.Description, "bad thing");
}

TEST(SqlParseError, CalculateErrorRowCol) {
  struct Case {
    const char* label;
    std::string query;
    int64_t placement;
    int64_t row, lines, col;
  };
  const Case cases[] = {
      {"just after trailing line feed", "ab\n", 3, 1, 2, 0},
      {"on the line feed", "ab\n", 2, 0, 2, 2},
      {"multi-byte counts once", "\xC3\xA9=1", 1, 0, 1, 1},
      {"invalid byte counts once", "\xFF\xFE=1", 2, 0, 1, 2},
      {"carriage return is ordinary", "a\r\nb", 3, 1, 2, 0},
      {"negative placement", "abc", -1, -1, 1, 0},
      {"past the end", "abc", 9, -1, 1, 0},
      {"empty query", "", 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SqlParseError e;
    e.Query = c.query;
    e.Placement = c.placement;
    // The result is (row, lines, col). A line feed ends its own row, and a placement equal to the
    // length still counts. Each byte that isn't valid UTF-8 counts as one character, and a
    // placement outside the text gives row -1.
    EXPECT_EQ(e.CalculateErrorRowCol(), std::make_tuple(c.row, c.lines, c.col));
  }
}

TEST(SqlParseError, PlacementFromRowBeyondLastLine) {
  SqlParseError e = NewSqlParseErrorRowCol("ab\ncd", 5, 1, 0, "x");
  // A row past the end adds the column to the full character count: 5 + 1.
  EXPECT_EQ(e.Placement, 6);  // all characters plus the column
}

TEST(SqlParseError, PlainForm) {
  // The caret line has one underscore per character before the placement, so placement 3 draws
  // three.
  EXPECT_EQ(NewSqlParseError("abc", 0, 0, "oops").Error(), "oops : character 0\nabc\n^\n");
  EXPECT_EQ(NewSqlParseError("abcdef", 3, 0, "oops").Error(), "oops : character 3\nabcdef\n___^\n");
  // Out-of-range placements are clamped in the caret line, never fail.
  EXPECT_EQ(NewSqlParseError("ab", -4, 0, "x").Error(), "x : character -4\nab\n^\n");
  // Clamped to the length of "ab", so two underscores.
  EXPECT_EQ(NewSqlParseError("ab", 1000000000, 0, "x").Error(),
            "x : character 1000000000\nab\n__^\n");
}

TEST(SqlParseError, ConsoleForm) {
  struct Case {
    const char* label;
    SqlParseError error;
    std::string expected;
  };
  // The character before the placement is marked. At placement 0, or a negative one, a space is
  // inserted in front to be marked, and for the negative case the header reports character 0.
  const Case cases[] = {
      {"marks the character before the placement",
       NewSqlParseError("select * from t", 14, 0, "bad"),
       "\x1b[31;49mbad\n:: line 0 character 14\nselect * from\x1b[97;101m \x1b[31;49mt\n"
       "\x1b[39;49m"},
      {"general error marks a space in front", NewGeneralSqlParseError("select 1", "general"),
       "\x1b[31;49mgeneral\n:: line 0 character 0\n\x1b[97;101m \x1b[31;49mselect 1\n"
       "\x1b[39;49m"},
      {"placement at the end marks the last character", NewSqlParseError("ab", 2, 0, "end"),
       "\x1b[31;49mend\n:: line 0 character 2\na\x1b[97;101mb\x1b[31;49m\n\x1b[39;49m"},
      {"line feed before placement is marked", NewSqlParseError("a\nb", 2, 0, "nl"),
       "\x1b[31;49mnl\n:: line 1 character 0\na\x1b[97;101m\n\x1b[31;49mb\n\x1b[39;49m"},
      {"multi-byte mark", NewSqlParseError("\xC3\xA9=1", 1, 0, "m"),
       "\x1b[31;49mm\n:: line 0 character 1\n\x1b[97;101m\xC3\xA9\x1b[31;49m=1\n\x1b[39;49m"},
      {"negative placement is clamped", NewSqlParseError("ab", -3, 0, "neg"),
       "\x1b[31;49mneg\n:: line 0 character 0\n\x1b[97;101m \x1b[31;49mab\n\x1b[39;49m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.error.ErrorForConsole(), c.expected);
  }
}

TEST(SqlParseError, MovedPlacementKeepsStoredRowCol) {
  SqlParseError e = NewSqlParseError("ab\ncd", 1, 0, "x");
  // GetErrorRowCol returns the row and column stored at construction, while the console form works
  // them out again from the new placement 4: row 1, col 1.
  e.Placement = 4;
  EXPECT_EQ(e.GetErrorRowCol(), std::make_tuple(int64_t{0}, int64_t{2}, int64_t{1}));
  EXPECT_NE(e.ErrorForConsole().find(":: line 1 character 1\n"), std::string::npos);
}

TEST(SqlParseError, PlainConsoleForm) {
  struct Case {
    const char* label;
    SqlParseError error;
    std::string expected;
  };
  // In "select\n1 +;", placement 10 is the ';': row 1, column 3, after the 7 characters of the
  // first line and its line feed.
  const Case cases[] = {
      {"message, position line and statement", NewSqlParseError("selec 1;", 5, 0, "bad"),
       "bad\n:: line 0 character 5\nselec 1;\n"},
      {"second line", NewSqlParseError("select\n1 +;", 10, 0, "x"),
       "x\n:: line 1 character 3\nselect\n1 +;\n"},
      {"general", NewGeneralSqlParseError("select 1", "general"),
       "general\n:: line 0 character 0\nselect 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.error.ErrorForPlainConsole(), c.expected);
    // The plain console form must hold no escape byte at all.
    EXPECT_EQ(c.error.ErrorForPlainConsole().find('\x1b'), std::string::npos);
  }
}

// The statement is the user's, and messages may quote it: escape sequences
// in either are shown, not sent to the terminal.
TEST(SqlParseError, ConsoleFormsEscapeControlCharacters) {
  // Placement 9 falls just after the escape byte at index 8, so the console form highlights the
  // whole written-out "\x1b" text.
  SqlParseError e = NewSqlParseError("select '\x1b[2J';\n", 9, 0, "bad '{}'", "\x1b]0;t\x07");
  EXPECT_EQ(e.ErrorForPlainConsole(),
            "bad '\\x1b]0;t\\x07'\n:: line 0 character 9\nselect '\\x1b[2J';\n\n");
  EXPECT_EQ(e.ErrorForConsole(),
            "\x1b[31;49mbad '\\x1b]0;t\\x07'\n:: line 0 character 9\nselect '\x1b[97;101m\\x1b"
            "\x1b[31;49m[2J';\n\n\x1b[39;49m");
}

}  // namespace
}  // namespace halvane::common
