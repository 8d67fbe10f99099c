/*
 * Formats SQL reply rows as an aligned text table. printHalvaneRows turns each JSON value into
 * text with strVal, escapes control characters and masks secrets in cells and headers, then hands
 * them to printRows. printRows measures each column in terminal cells, caps it at kMaxColumnWidth,
 * and fits every cell with setStringWidth, which pads or cuts with an ellipsis. The whole table is
 * built in one string and printed by a single Printf.
 */
#include "cli/result_table.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "cli/client.h"
#include "cli/console_printer.h"
#include "cli/prompt/glyph.h"
#include "common/format.h"
#include "common/utf8.h"

namespace halvane::cli {

using common::Format;

namespace {

constexpr std::string_view kVerticalSep = " \u2502 ";
constexpr std::string_view kHorizontal = "\u2500";
constexpr std::string_view kCross = "\u253c";
constexpr std::string_view kEllipsis = "\u2026";

std::string Repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::string NumberText(const nlohmann::json& value) {
  if (value.is_number_float()) return FormatFloat64(value.get<double>());
  return value.dump();
}

}  // namespace

std::string FormatFloat64(double value) {
  char buf[64];
  // to_chars without a precision gives the shortest text that reads back as the same double;
  // from_chars refuses a leading '+', so it is stripped. For 1234.5, "1.2345e+03" has exponent 3,
  // so the fixed form "1234.5" is returned; 1e6 stays "1e+06".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return "";  // 64 bytes hold any double
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  size_t e = sci.find('e');
  if (e == std::string_view::npos) return std::string(sci);  // inf, nan
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  if (exponent < -4 || exponent >= 6) return std::string(sci);
  auto [fend, fec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (fec != std::errc()) return std::string(sci);
  return std::string(buf, static_cast<size_t>(fend - buf));
}

std::string strVal(std::string_view type_name, const nlohmann::json& value) {
  if (value.is_null()) return "NULL";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) {
    // A float64 column formats even a JSON integer as a double: 3 becomes "3e+00", exponent 0,
    // then fixed "3".
    if (type_name == "float64") return FormatFloat64(value.get<double>());
    return NumberText(value);
  }
  // Arrays and objects are dumped with invalid UTF-8 replaced, so a bad byte cannot make dump
  // throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string padString(std::string_view text, size_t width) {
  std::string out(text);
  // Padding counts cells, not bytes: "日本" fills 4 cells, so a width of 6 adds 2 blanks.
  const size_t cells = prompt::DisplayWidth(text);
  if (cells < width) out.append(width - cells, ' ');
  return out;
}

std::string setStringWidth(std::string_view text, size_t width) {
  if (prompt::DisplayWidth(text) <= width) return padString(text, width);
  // A width of 0 still shows the ellipsis, one cell wider than asked.
  if (width == 0) return std::string(kEllipsis);
  // A wide character that does not fit before the ellipsis leaves a blank.
  std::string out =
      padString(text.substr(0, prompt::PrefixWithinCells(text, width - 1)), width - 1);
  out += kEllipsis;
  return out;
}

void printRows(const std::vector<std::string>& headers,
               const std::vector<std::vector<std::string>>& rows, consolePrinter& printer) {
  // Only the rows that will be shown count toward the number of columns and the widths.
  size_t shown = std::min(rows.size(), kMaxRows);
  size_t columns = headers.size();
  for (size_t r = 0; r < shown; ++r) columns = std::max(columns, rows[r].size());
  if (columns == 0) return;

  auto cell = [&](size_t r, size_t c) -> std::string_view {
    return c < rows[r].size() ? std::string_view(rows[r][c]) : std::string_view();
  };
  auto header = [&](size_t c) -> std::string_view {
    return c < headers.size() ? std::string_view(headers[c]) : std::string_view();
  };

  std::vector<size_t> widths(columns, 0);
  for (size_t c = 0; c < columns; ++c) {
    widths[c] = prompt::DisplayWidth(header(c));
    for (size_t r = 0; r < shown; ++r) {
      widths[c] = std::max(widths[c], prompt::DisplayWidth(cell(r, c)));
    }
    widths[c] = std::min(widths[c], kMaxColumnWidth);
  }

  std::string out;
  for (size_t c = 0; c < columns; ++c) {
    if (c > 0) out += kVerticalSep;
    // The width is fitted before painting, so the colour codes never count as cells.
    out += printer.Paint(setStringWidth(header(c), widths[c]), common::TerminalColor::Purple);
  }
  out += '\n';

  // Each cross stands under the vertical bar of " │ ".
  if (columns == 1) {
    out += Repeat(kHorizontal, widths[0]);
  } else {
    // Under " │ " the bar sits after one space, so the first column's rule is one longer and each
    // later one two longer. For widths 3 and 5 that gives 4 dashes, a cross, then 7 dashes.
    out += Repeat(kHorizontal, widths[0] + 1);
    for (size_t c = 1; c < columns; ++c) {
      out += kCross;
      out += Repeat(kHorizontal, widths[c] + 2);
    }
  }
  out += '\n';

  for (size_t r = 0; r < shown; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      if (c > 0) out += kVerticalSep;
      out += setStringWidth(cell(r, c), widths[c]);
    }
    out += '\n';
  }
  printer.Printf(out);
}

void printHalvaneRows(const SqlResponse& reply, consolePrinter& printer) {
  if (reply.Data.empty()) return;
  size_t shown = std::min(reply.Data.size(), kMaxRows);

  // Masked before the widths are taken, so that a cut never leaves part of
  // a secret in the clear.
  auto safe = [&](std::string_view text) {
    // Control characters are escaped, then secrets are masked, before any width is measured.
    return printer.Masked(common::EscapeControlChars(text));
  };
  std::vector<std::string> headers;
  headers.reserve(reply.ColumnNames.size());
  for (const std::string& name : reply.ColumnNames) headers.push_back(safe(name));

  std::vector<std::vector<std::string>> rows(shown);
  for (size_t r = 0; r < shown; ++r) {
    const auto& values = reply.Data[r];
    rows[r].reserve(values.size());
    for (size_t c = 0; c < values.size(); ++c) {
      // A column with no type name gets an empty one, which strVal treats like any non-float64
      // type.
      std::string_view type = c < reply.ColumnTypes.size() ? std::string_view(reply.ColumnTypes[c])
                                                           : std::string_view();
      rows[r].push_back(safe(strVal(type, values[c])));
    }
  }
  printRows(headers, rows, printer);

  // Taking the larger of RowCount and the received row count keeps the subtraction from going
  // below zero; with RowCount 5 and 3 rows shown, it reports "(2 more rows not shown)".
  if (size_t hidden = std::max(reply.RowCount, reply.Data.size()) - shown; hidden > 0) {
    printer.Println(hidden == 1 ? std::string("(1 more row not shown)")
                                : Format("({} more rows not shown)", hidden));
  }
}

std::string firstString(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && text[n] >= 'a' && text[n] <= 'z') ++n;
  return std::string(text.substr(0, n));
}

}  // namespace halvane::cli
