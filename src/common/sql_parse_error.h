// SqlParseError: the one error type of lexing, parsing, syntax checking and
// type checking of SQL text. It keeps the whole input text and the error's
// position, counted in decoded characters (an invalid byte is one character),
// with lines separated by line feeds alone; rows and columns count from 0.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "common/format.h"

namespace halvane::common {

struct SqlParseError {
  std::string Query;        // the whole input text of the batch
  std::string Description;  // the message
  int64_t Placement = 0;    // character index into Query
  int64_t StatementIndex = 0;
  int64_t Row = 0;  // line of Placement when the record was made
  int64_t Col = 0;  // character column of Placement when the record was made
  int64_t Lines = 0;
  bool General = false;  // concerns the whole request; no position

  // The placement that Row and Col denote.
  int64_t CalculateErrorPlacement() const;
  void PopulatePlacement();
  // (row, lines, column) of Placement; row -1 and column 0 outside the text.
  std::tuple<int64_t, int64_t, int64_t> CalculateErrorRowCol() const;
  void PopulateRowCol();
  // The stored (Row, Lines, Col).
  std::tuple<int64_t, int64_t, int64_t> GetErrorRowCol() const { return {Row, Lines, Col}; }

  // Plain form: message, placement, query and a caret line under the placement.
  std::string Error() const;
  // Coloured console form; line and column are derived from Placement afresh.
  std::string ErrorForConsole() const;
  // The console form without colours, for output that is not a terminal: the
  // message, the ":: line L character C" line and the statement.
  std::string ErrorForPlainConsole() const;
};

SqlParseError MakeSqlParseError(std::string query, int64_t placement, int64_t statement_index,
                                std::string description);
SqlParseError MakeSqlParseErrorRowCol(std::string query, int64_t row, int64_t col,
                                      int64_t statement_index, std::string description);
SqlParseError MakeGeneralSqlParseError(std::string query, std::string description);

template <typename... Args>
SqlParseError NewSqlParseError(std::string query, int64_t placement, int64_t statement_index,
                               fmt::format_string<Args...> format, Args&&... args) {
  return MakeSqlParseError(std::move(query), placement, statement_index,
                           fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
SqlParseError NewSqlParseErrorRowCol(std::string query, int64_t row, int64_t col,
                                     int64_t statement_index, fmt::format_string<Args...> format,
                                     Args&&... args) {
  return MakeSqlParseErrorRowCol(std::move(query), row, col, statement_index,
                                 fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
SqlParseError NewGeneralSqlParseError(std::string query, fmt::format_string<Args...> format,
                                      Args&&... args) {
  return MakeGeneralSqlParseError(std::move(query),
                                  fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace halvane::common
