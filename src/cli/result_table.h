// The result table: the rows of a SQL reply printed as aligned text columns.
// Widths count terminal cells (a CJK character or an emoji takes two, a
// combining mark none) and are capped at kMaxColumnWidth; at most kMaxRows
// (client.h) rows are shown. Cells and headers come from the service, so their control
// characters are shown escaped, never written raw to the terminal.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::cli {

class consolePrinter;
struct SqlResponse;

inline constexpr size_t kMaxColumnWidth = 100;

// The text of one cell by its column's type name: "bool" and "float64" read
// booleans and numbers; every other type carries strings. JSON null (a SQL
// NULL) is "NULL"; other values outside those rules print as JSON text.
std::string strVal(std::string_view type_name, const nlohmann::json& value);

// The shortest text that reads back as the same double, in exponent form
// (1e+06, 1.5e-07) when the decimal exponent is below -4 or at least 6.
std::string FormatFloat64(double value);

// A text wider than `width` cells becomes the characters that fit in
// width-1 cells and "…"; a narrower one is padded with blanks. Requires: a
// text already safe to show (EscapeControlChars).
std::string setStringWidth(std::string_view text, size_t width);
std::string padString(std::string_view text, size_t width);

// Prints the header line, the rule line and one line per row. Rows may be
// shorter than the header and the header shorter than the rows: missing
// texts are empty.
void printRows(const std::vector<std::string>& headers,
               const std::vector<std::vector<std::string>>& rows, consolePrinter& printer);

// Prints the reply's rows as a table (nothing when it has no rows), then, when
// some rows were left out, a line saying how many.
void printHalvaneRows(const SqlResponse& reply, consolePrinter& printer);

// The leading run of the letters a to z.
std::string firstString(std::string_view text);

}  // namespace halvane::cli
