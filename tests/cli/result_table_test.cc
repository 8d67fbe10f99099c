/*
 * Checks the text table that printHalvaneRows writes for an SqlResponse, and the helpers
 * setStringWidth, strVal and firstString. Reply builds a successful response from column names,
 * column types and a JSON array of rows. Print runs the table printer against a fresh
 * RecordingPrinter and returns only its regular output. Expected tables are spelled out byte for
 * byte. Each header cell sits between M and D whenever the printer reports colour, which
 * RecordingPrinter does unless its colored field is cleared.
 */
#include "cli/result_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cli/client.h"
#include "cli/recording_printer.h"

namespace halvane::cli {
namespace {

using ::halvane::testing::RecordingPrinter;
using Json = nlohmann::json;

constexpr char M[] = "\x1b[35m";  // header colour on
constexpr char D[] = "\x1b[39m";  // default foreground

// The data text must be a JSON array of arrays; each inner array is copied, element by element,
// into one row of Data in the same order.
SqlResponse Reply(std::vector<std::string> names, std::vector<std::string> types,
                  const std::string& data) {
  SqlResponse r;
  r.Success = true;
  r.ColumnNames = std::move(names);
  r.ColumnTypes = std::move(types);
  for (const Json& row : Json::parse(data)) r.Data.emplace_back(row.begin(), row.end());
  return r;
}

// Only out() is returned, so anything the printer receives through Errorf is outside these
// comparisons.
std::string Print(const SqlResponse& reply) {
  RecordingPrinter printer;
  printHalvaneRows(reply, printer);
  return printer.out();
}

TEST(PrintHalvaneRows, OneColumnLayout) {
  // The column width is the widest of header and cells. "bbbb" is 4, so "id" and "a" are padded to
  // 4 and the rule is 4 bars.
  EXPECT_EQ(Print(Reply({"id"}, {"string"}, R"([["a"],["bbbb"]])")),
            std::string(M) + "id  " + D + "\n" + "────\n" + "a   \n" + "bbbb\n");
}

// With widths 2 and 3 the rule is 3 bars, then ┼, then 5 bars. The ┼ falls at offset 3, under each
// │ of the rows, and the run after it is one bar longer than the " yyy" it spans.
TEST(PrintHalvaneRows, CrossesStandUnderTheBars) {
  EXPECT_EQ(
      Print(Reply({"ab", "c"}, {"string", "string"}, R"([["x","yyy"]])")),
      std::string(M) + "ab" + D + " │ " + M + "c  " + D + "\n" + "───┼─────\n" + "x  │ yyy\n");
  // Empty type names still print; three one-character columns give runs of 2, 3 and 3 bars.
  EXPECT_EQ(Print(Reply({"a", "b", "c"}, {"", "", ""}, R"([["1","2","3"]])")),
            std::string(M) + "a" + D + " │ " + M + "b" + D + " │ " + M + "c" + D + "\n" +
                "──┼───┼───\n" + "1 │ 2 │ 3\n");
}

// An empty Data prints no header and no rule, not even a line feed.
TEST(PrintHalvaneRows, NoRowsPrintsNothing) {
  EXPECT_EQ(Print(Reply({"id"}, {"string"}, "[]")), "");
}

// For 100, 101 and 150 rows, the line count is header + rule + 100 shown rows, plus one summary
// line only when rows are left over. "99" is the last value shown, and "100" never starts a line.
TEST(PrintHalvaneRows, ShowsTheFirstHundredRowsAndCountsTheRest) {
  for (int total : {100, 101, 150}) {
    SCOPED_TRACE(total);
    Json data = Json::array();
    for (int i = 0; i < total; ++i) data.push_back({std::to_string(i)});
    std::string out = Print(Reply({"n"}, {"string"}, data.dump()));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 + 100 + (total > 100 ? 1 : 0));
    EXPECT_THAT(out, ::testing::HasSubstr("\n98\n99\n"));
    EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("\n100")));
    if (total == 101) {
      // One hidden row takes the singular "row" (101 - 100 = 1); more take "rows" (150 - 100 =
      // 50).
      EXPECT_THAT(out, ::testing::EndsWith("\n(1 more row not shown)\n"));
    }
    if (total == 150) {
      EXPECT_THAT(out, ::testing::EndsWith("\n(50 more rows not shown)\n"));
    }
  }
}

// The client keeps only the rows that are shown and counts the others.
TEST(PrintHalvaneRows, CountsRowsTheClientLeftOut) {
  Json data = Json::array();
  for (int i = 0; i < 100; ++i) data.push_back({std::to_string(i)});
  SqlResponse reply = Reply({"n"}, {"string"}, data.dump());
  // Data holds 100 rows but RowCount says 5000, so the hidden count comes from RowCount: 5000 -
  // 100 = 4900.
  reply.RowCount = 5000;
  EXPECT_THAT(Print(reply), ::testing::EndsWith("\n99\n(4900 more rows not shown)\n"));
}

// A 101-byte cell pushes the width to its cap of 100. The header "c" gets 99 spaces, the rule 100
// bars, and the cell keeps 99 'x' with the ellipsis in the hundredth place.
TEST(PrintHalvaneRows, CapsWidthsAtOneHundredBytes) {
  std::string long_cell(101, 'x');
  std::string out = Print(Reply({"c"}, {"string"}, Json::array({Json::array({long_cell})}).dump()));
  EXPECT_EQ(
      out, std::string(M) + "c" + std::string(99, ' ') + D + "\n" +
               [] {
                 std::string bars;
                 for (int i = 0; i < 100; ++i) bars += "─";
                 return bars;
               }() +
               "\n" + std::string(99, 'x') + "…\n");
}

// The two-value row widens the table to two columns. The missing second header prints as a blank,
// and the short row "3" gets an empty second cell.
TEST(PrintHalvaneRows, ToleratesRaggedRowsAndMissingHeaders) {
  // A short row, a row longer than the header, and no header at all: nothing
  // crashes and every value is shown.
  EXPECT_EQ(
      Print(Reply({"a"}, {}, R"([["1","2"],["3"]])")),
      std::string(M) + "a" + D + " │ " + M + " " + D + "\n" + "──┼───\n" + "1 │ 2\n" + "3 │  \n");
  // With no names at all, the single header is one space, so the column is 1 wide and the rule one
  // bar.
  EXPECT_EQ(Print(Reply({}, {}, R"([["v"]])")), std::string(M) + " " + D + "\n" + "─\n" + "v\n");
}

// The tab in the header and each control character in the cell become backslash escapes. The
// escaped cell is 22 characters, so the 4-character header "a\tb" is padded with 18 spaces and the
// rule has 22 bars.
TEST(PrintHalvaneRows, EscapesControlCharactersFromTheService) {
  std::string out = Print(Reply({"a\tb"}, {"string"}, R"([["x\n\u001b[2J\u0000y\u0085z"]])"));
  EXPECT_EQ(out, std::string(M) + "a\\tb" + std::string(18, ' ') + D + "\n" +
                     std::string("──────────────────────\n") + "x\\n\\x1b[2J\\x00y\\u0085z\n");
  // D is 5 bytes, so the first line feed comes right after D closes the header; no escaped value
  // put a raw line feed earlier.
  EXPECT_EQ(out.find('\n'), out.find(D) + 5);  // no raw line feed inside a cell
}

// The console's own token is masked in cells and headers, also where a cell
// is cut: the mask has as many characters, so the widths stay.
TEST(PrintHalvaneRows, MasksTheConsolesToken) {
  const std::string token = "token_0123456789abcdefghijkl";
  const std::string masked = "token_**********************";
  RecordingPrinter printer;
  // Colour is off, so the expected header carries no M or D bytes around it.
  printer.colored = false;
  // The secret source yields the token to mask. The token is 28 characters and the mask keeps
  // "token_" with 22 stars, the same length, so padding is unchanged.
  printer.SetSecretSource([&] { return std::vector<std::string>{token}; });
  // 90 'x' plus the 28-character token is 118 bytes, past the 100 cap. The cell is cut to 99
  // characters and an ellipsis, and the part of the token kept by the cut still shows starred.
  const std::string cut_cell = std::string(90, 'x') + token;
  printHalvaneRows(
      Reply({token}, {"string"},
            Json::array({Json::array({"is " + token}), Json::array({cut_cell})}).dump()),
      printer);
  const std::string out = printer.out();
  // No run of the token's digits survives in the header, in the short cell or in the cut cell.
  EXPECT_EQ(out.find("0123456789"), std::string::npos) << out;
  EXPECT_EQ(
      out, masked + std::string(100 - masked.size(), ' ') + "\n" +
               [] {
                 std::string bars;
                 for (int i = 0; i < 100; ++i) bars += "─";
                 return bars;
               }() +
               "\n" + "is " + masked + std::string(100 - 3 - masked.size(), ' ') + "\n" +
               (std::string(90, 'x') + masked).substr(0, 99) + "…\n");
}

// Widths count terminal cells: "é" one, a CJK character or an emoji two,
// a combining mark none.
// Rows of CJK, Greek and emoji stay in line with their neighbours.
TEST(PrintHalvaneRows, WidthsCountTerminalCells) {
  // "γάμμα" counts 5 cells and sets the first column to 5. The two CJK characters count 4 and get
  // one padding space, the emoji counts 2 and gets three, and "abc" gets two.
  EXPECT_EQ(
      Print(Reply({"name", "n"}, {"string", "string"},
                  R"([["γάμμα","1"],["\u6F22\u5B57","2"],["\ud83d\ude00","3"],["abc","4"]])")),
      std::string(M) + "name " + D + " │ " + M + "n" + D + "\n" + "──────┼───\n" + "γάμμα │ 1\n" +
          "\u6F22\u5B57  │ 2\n" + "\U0001F600    │ 3\n" + "abc   │ 4\n");
}

TEST(SetStringWidth, FitsTextToWidthInCells) {
  struct Case {
    std::string text;
    size_t width;
    std::string want;
  };
  // Sixty 'é' are 120 bytes but only 60 cells, which separates byte counts from cell counts in the
  // cases below.
  const std::string e60 = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "é";
    return s;
  }();
  // e60 at width 50 keeps 49 'é' (98 bytes) and the ellipsis. "éa" at width 1 leaves room only for
  // the ellipsis. A combining accent adds no width, so "e" with it fits in 1.
  const Case cases[] = {
      {"abc", 5, "abc  "},
      {"abc", 3, "abc"},
      {"abcd", 3, "ab…"},
      {"", 0, ""},
      {e60, 100, e60 + std::string(40, ' ')},
      {e60, 50, e60.substr(0, 98) + "…"},
      {"aé", 2, "aé"},
      {"éa", 1, "…"},
      {"\u6F22\u5B57", 4, "\u6F22\u5B57"},
      {"\u6F22\u5B57", 5, "\u6F22\u5B57 "},
      {"\u6F22\u5B57x", 4, "\u6F22 …"},  // the second would straddle the ellipsis
      {"\U0001F600!", 3, "\U0001F600!"},
      {"e\u0301", 1, "e\u0301"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(setStringWidth(c.text, c.width), c.want);
  }
}

// float64 cells switch to exponent form at 1e+06 and at 1e-05 and keep every significant digit:
// 1234567 gives 1.234567e+06. A string value such as "NaN" prints as it is, and null prints NULL
// in any column.
TEST(StrVal, CellTextByColumnType) {
  struct Case {
    const char* type;
    Json value;
    const char* want;
  };
  // clang-format off
  const Case cases[] = {
      {"float64", 1000000.0,   "1e+06"},
      {"float64", 1234567.0,   "1.234567e+06"},
      {"float64", 123456.0,    "123456"},
      {"float64", 0.25,        "0.25"},
      {"float64", 0.0001,      "0.0001"},
      {"float64", 0.00001,     "1e-05"},
      {"float64", 1.5e-07,     "1.5e-07"},
      {"float64", -2.5,        "-2.5"},
      {"float64", 1e21,        "1e+21"},
      {"float64", 100,         "100"},
      {"float64", 0.1,         "0.1"},
      {"float64", "NaN",       "NaN"},
      {"bool",    true,        "true"},
      {"bool",    false,       "false"},
      {"string",  "text",      "text"},
      {"int64",   "42",        "42"},
      {"int64",   7,           "7"},
      {"string",  nullptr,     "NULL"},
      {"float64", nullptr,     "NULL"},
      {"string",  true,        "true"},
      {"array",   Json::parse(R"(["a",1])"), R"(["a",1])"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(strVal(c.type, c.value), c.want);
  }
}

// Only the leading run of lower-case letters counts. It stops at a space or '*', and a leading
// digit or empty input gives "".
TEST(FirstString, LeadingLowerCaseLetters) {
  EXPECT_EQ(firstString("show tables"), "show");
  EXPECT_EQ(firstString("select*"), "select");
  EXPECT_EQ(firstString("helpme"), "helpme");
  EXPECT_EQ(firstString("1abc"), "");
  EXPECT_EQ(firstString(""), "");
}

}  // namespace
}  // namespace halvane::cli
