/*
 * Builds and renders SQL parse errors. The factories store a position either from a character
 * placement, deriving row, line count and column, or from a row and column, deriving the
 * placement. The console forms decode Query into characters, clamp the placement into the text,
 * recompute line and column from it and escape control characters, while Error draws a caret line
 * under the placement.
 */
#include "common/sql_parse_error.h"

#include <algorithm>

#include "common/terminal_color.h"
#include "common/utf8.h"

namespace halvane::common {
namespace {

// Positions no builder makes (negative, or past the end) are clamped so that
// rendering never fails.
int64_t ClampPlacement(int64_t p, size_t n) {
  // In a 10-character query a placement of -3 becomes 0 and 15 becomes 10, one past the last
  // character.
  return std::clamp<int64_t>(p, 0, static_cast<int64_t>(n));
}

// The message and the statement are escaped: the statement is the user's and
// the message may quote it, so neither may carry escape sequences.
std::string ConsoleForm(const SqlParseError& error, bool colored) {
  const std::u32string c = DecodeUtf8(error.Query);
  const int64_t n = static_cast<int64_t>(c.size());
  SqlParseError at = error;
  at.Placement = ClampPlacement(error.Placement, c.size());
  const int64_t p = at.Placement;
  const auto [row, lines, col] = at.CalculateErrorRowCol();
  const std::string message = EscapeControlChars(error.Description, /*keep_line_breaks=*/true);
  const auto shown = [&](std::u32string_view runes) {
    return EscapeControlChars(EncodeUtf8(runes), /*keep_line_breaks=*/true);
  };
  // The plain form prints the whole statement with no mark.
  if (!colored) {
    return fmt::format("{}\n:: line {} character {}\n{}\n", message, row, col, shown(c));
  }
  // The statement is split around character p-1: for "abc" with p 2, left is "a", mark is "b" and
  // right is "c". When p-1 falls outside the text, a space is drawn as the mark.
  const std::string left = p > 1 ? shown(std::u32string_view(c).substr(0, p - 1)) : "";
  const std::string mark =
      (p - 1 >= 0 && p - 1 < n) ? shown(std::u32string_view(c).substr(p - 1, 1)) : " ";
  const std::string right = p < n ? shown(std::u32string_view(c).substr(p)) : "";
  const std::string red = ColorEscape(TerminalColor::DarkRed, TerminalColor::DefaultColor);
  return fmt::format("{}{}\n:: line {} character {}\n{}{}{}{}{}\n{}", red, message, row, col, left,
                     ColorEscape(TerminalColor::White, TerminalColor::Red), mark, red, right,
                     ColorEscape(TerminalColor::DefaultColor, TerminalColor::DefaultColor));
}

}  // namespace

int64_t SqlParseError::CalculateErrorPlacement() const {
  const std::u32string c = DecodeUtf8(Query);
  int64_t i = 0, rows = 0;
  // Counts Row line feeds and then adds Col: for "ab\ncd" with Row 1 and Col 1 the scan stops at
  // index 3 and returns 4, the 'd'. A Row past the last line stops at the end of the text.
  while (i < static_cast<int64_t>(c.size()) && rows < Row) {
    if (c[i] == U'\n') ++rows;
    ++i;
  }
  return i + Col;
}

void SqlParseError::PopulatePlacement() { Placement = CalculateErrorPlacement(); }

std::tuple<int64_t, int64_t, int64_t> SqlParseError::CalculateErrorRowCol() const {
  const std::u32string c = DecodeUtf8(Query);
  const int64_t n = static_cast<int64_t>(c.size());
  int64_t lines = 1, col = 0, row = -1, found_col = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (i == Placement) found_col = col, row = lines - 1;
    if (c[i] == U'\n') {
      ++lines, col = 0;
    } else {
      ++col;
    }
  }
  if (Placement == n) row = lines - 1, found_col = col;
  return {row, lines, found_col};
}

void SqlParseError::PopulateRowCol() { std::tie(Row, Lines, Col) = CalculateErrorRowCol(); }

std::string SqlParseError::Error() const {
  const int64_t p = ClampPlacement(Placement, CountChars(Query));
  // The caret line has p underscores before '^', with p clamped, while the header prints Placement
  // as stored.
  std::string caret(static_cast<size_t>(p), '_');
  caret.push_back('^');
  return fmt::format("{} : character {}\n{}\n{}\n", Description, Placement, Query, caret);
}

std::string SqlParseError::ErrorForConsole() const { return ConsoleForm(*this, true); }

std::string SqlParseError::ErrorForPlainConsole() const { return ConsoleForm(*this, false); }

SqlParseError MakeSqlParseError(std::string query, int64_t placement, int64_t statement_index,
                                std::string description) {
  SqlParseError e;
  e.Query = std::move(query);
  e.Placement = placement;
  e.StatementIndex = statement_index;
  e.Description = std::move(description);
  // Row, Lines and Col are derived at once, so GetErrorRowCol agrees with the placement.
  e.PopulateRowCol();
  return e;
}

SqlParseError MakeSqlParseErrorRowCol(std::string query, int64_t row, int64_t col,
                                      int64_t statement_index, std::string description) {
  SqlParseError e;
  e.Query = std::move(query);
  e.Row = row;
  e.Col = col;
  e.StatementIndex = statement_index;
  e.Description = std::move(description);
  // Placement is derived from Row and Col; Lines stays 0.
  e.PopulatePlacement();
  return e;
}

SqlParseError MakeGeneralSqlParseError(std::string query, std::string description) {
  SqlParseError e;
  e.Query = std::move(query);
  e.Description = std::move(description);
  // A general error keeps Placement, Row and Col at 0.
  e.General = true;
  return e;
}

}  // namespace halvane::common
