// ParseSql builds long statements' pieces as the parser completes them (the
// console's submit, which skips the captured names) and otherwise after the
// parse: both give the same output, error and all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/builtin_schemas.h"
#include "common/database_schema.h"
#include "sql/parser.h"

namespace halvane::sql {
namespace {

// Everything a call gives but the captured names.
std::string Everything(const ParseSqlResult& r) {
  // The summary starts with ok or the error's text. A parse error adds its placement, statement
  // index and row:col, so the two paths must agree on where the error sits, not just on the
  // message.
  std::string out = r.ok() ? "ok" : r.Status.error().ToString();
  if (!r.ok() && r.Status.error().IsParseError()) {
    const common::SqlParseError& e = r.Status.error().parse_error();
    out += " @" + std::to_string(e.Placement) + " #" + std::to_string(e.StatementIndex) + " " +
           std::to_string(e.Row) + ":" + std::to_string(e.Col);
  }
  // A missing output is recorded instead of dereferenced, so one path ending without output still
  // shows up as a difference.
  if (r.Output == nullptr) return out + "\nno output";
  const SqlParserOutput& o = *r.Output;
  for (const auto& s : o.Statements) {
    out += "\nstatement ";
    // A null statement slot prints as none. Otherwise, type, placement, statement index and hash
    // summarize the statement.
    out += s == nullptr
               ? "none"
               : std::to_string(s->Type) + " at " + std::to_string(s->Placement) + " #" +
                     std::to_string(s->StatementIndex) + " hash " + std::to_string(s->GetHash());
  }
  for (const auto& type : o.ColumnTypes) out += "\ntype " + (type ? type->String() : "none");
  for (const std::string& sql : o.FormattedSql) out += "\n" + sql;
  for (const auto& nodes : o.FormattedNodes) {
    out += "\n";
    // Each formatted node adds its type number and text, separated by bars, with one line per
    // statement.
    for (const EnrichedSqlNode& n : nodes) out += std::to_string(n.Type) + n.String + "|";
  }
  out += "\nsuggested " + std::to_string(o.SuggestedStatementType);
  return out;
}

// Joins item(0) through item(n-1) with sep between them, and an n of zero or less gives an empty
// string. For example, Repeat(3, f, ", ") gives f(0), f(1) and f(2) joined by commas.
std::string Repeat(int n, const std::function<std::string(int)>& item, const std::string& sep) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i > 0 ? sep : "") + item(i);
  return out;
}

std::vector<std::string> Texts() {
  // Builds three hundred rows such as (0, -0, 'v') and (8, -1, 'v'), where the second value is
  // minus i modulo 7.
  const std::string rows = Repeat(
      300, [](int i) { return "(" + std::to_string(i) + ", -" + std::to_string(i % 7) + ", 'v')"; },
      ", ");
  const std::string insert = "insert into data_foo (id, col_int, col_string) values ";
  // Item factory: index bad gets wrong, and every other index gets good followed by the last digit
  // of i. A bad of -1 matches no index, so every item is good. With good set to "col_int + ", item
  // 12 is "col_int + 2".
  auto with_at = [](int n, int bad, const std::string& good, const std::string& wrong) {
    return [=](int i) { return i == bad ? wrong : good + std::to_string(i % 10); };
  };
  // Most texts are long statements, and many hide one bad item deep inside: a 20-digit integer, a
  // bare 0x, an unfinished sum, or a string where a number is expected. Errors raised partway
  // through a statement must therefore match too, including in multi-statement scripts.
  return {
      insert + rows + ";",
      insert + rows + ", (99999999999999999999, 1, 'x'), " + rows,
      insert + rows + ", (1, 'not a number', 'x');",
      insert + "(1, default, 'x'), (-9223372036854775808, - 5, b'y');",
      insert + rows + ", (1 +);",
      "select " + Repeat(300, with_at(300, 200, "col_int + ", "date '2020-13-01'"), ", ") +
          " from data_foo",
      "select " + Repeat(300, with_at(300, -1, "upper(col_string) as c", ""), ", ") +
          " from data_foo",
      "select " + Repeat(2000, with_at(2000, -1, "-", ""), " + ") + " - (4) * -(5)",
      "select " + Repeat(2000, with_at(2000, 1000, "", "99999999999999999999"), " + "),
      "select id from data_foo where " +
          Repeat(500, with_at(500, -1, "col_int between 1 and 2 and col_bool or col_int = ", ""),
                 " or "),
      "select id from data_foo where col_int in (" +
          Repeat(1000, with_at(1000, 700, "", "0x"), ", ") + ")",
      "select concat(" +
          Repeat(
              300, [](int i) { return "'s" + std::to_string(i) + "'"; }, ", ") +
          "), [" + Repeat(300, with_at(300, -1, "", ""), ", ") + "][offset(1)]",
      "select 1; " + insert + rows + "; select date '2020-13-45'; select 2;",
      "select 1; help; show tables; " + insert + "(1, 2, 'x'); select " +
          Repeat(100, with_at(100, -1, "", ""), " or ") + ";",
      "select (select max(col_int) from data_bar where id in (1, 2, 3)) as m, "
      "[1, 2][offset(0)] from data_foo where id in (select id from data_bar) "
      "and exists (select 1 from data_bar b where b.id in (4, 5))",
      "select 1" + Repeat(
                       200, [](int) { return " union all select 2"; }, ""),
      "select * from data_foo a" +
          Repeat(
              50, [](int i) { return " join data_bar b" + std::to_string(i) + " using (id)"; }, ""),
      "create table t (" +
          Repeat(
              200, [](int i) { return "c" + std::to_string(i) + " int64"; }, ", ") +
          ") primary key (c0)",
      "update data_foo set col_int = 1 + 2 + 3, col_string = 'x' where id in (1, 2) and "
      "col_bool;",
      "select @p, @q + 1 from data_foo where col_int in (@p, 2, @q)",
  };
}

// Both option sets share every setting, including type checking against the dev schema, and differ
// only in SkipRuleCaptures.
TEST(ParseSql, BuildingWhileParsingGivesTheSameOutput) {
  SqlParserOptions options;
  options.FormatQuery = true;
  options.HalvaneMode = true;
  options.CheckTypes = true;
  options.DatabaseSchema = common::NewFrontendDatabaseSchema(common::ServerDevSchema());
  SqlParserOptions streaming = options;
  streaming.SkipRuleCaptures = true;
  for (const std::string& text : Texts()) {
    // The texts run to thousands of characters, so the trace shows only their first 120.
    SCOPED_TRACE(text.substr(0, 120));
    // Comparing the summary strings makes any mismatch print both sides in full.
    EXPECT_EQ(Everything(ParseSql(text, streaming)), Everything(ParseSql(text, options)));
  }
}

}  // namespace
}  // namespace halvane::sql
