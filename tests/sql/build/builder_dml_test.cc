// INSERT, UPDATE and DELETE end to end through ParseSql: the nodes the
// builder makes, their checks against a schema with positions, and their
// canonical text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/database_schema.h"
#include "common/matchers.h"
#include "sql/check_cases.h"
#include "sql/parser.h"
#include "sql/tree/dml_node.h"
#include "sql/tree/select_node.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::halvane::testing::IsParseErrorAt;

// t (id key, name, amount float64, n not null, key, tags array<int64>);
// u (x key, y).
SqlParserOptions Checking() {
  // Each call builds new options over a schema parsed from this DDL. In t, id and n are the NOT
  // NULL columns and id alone is the key. The column named key is back-quoted in the DDL, which
  // the insert checks below use to test quoted lookups.
  return testing::CheckingOptions(testing::SchemaFromDDL({
      "CREATE TABLE t (id INT64 NOT NULL, name STRING(MAX), amount FLOAT64, n INT64 NOT NULL, "
      "`key` STRING(10), tags ARRAY<INT64>) PRIMARY KEY (id)",
      "CREATE TABLE u (x INT64, y STRING(MAX)) PRIMARY KEY (x)",
  }));
}

// Hands the shared helper a factory rather than one options value, so the options come from
// calling Checking() and are not held in a captured object.
void ExpectChecks(const std::vector<testing::CheckCase>& cases) {
  testing::ExpectChecks(cases, [] { return Checking(); });
}

TEST(InsertStatementAst, BuildsValuesAndSelectForms) {
  // The table name T is folded to t, while listed column names keep their case. The back-quoted
  // `b.C` is split at its dot, and each back-quote stays on its own segment.
  auto values = ParseSql("INSERT T (A, `b.C`) VALUES (1, 2), (DEFAULT, 3)");
  ASSERT_THAT(values.Status, IsOk());
  // Statements holds one node per statement; the ASSERT_NE stops the test before a null node is
  // used.
  const auto* insert = values.Output->Statements[0]->Get<InsertStatement>();
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(insert->Type, InsertStatementTypeValues);
  EXPECT_EQ(insert->Table->Elements, (std::vector<std::string>{"t"}));
  ASSERT_EQ(insert->Columns.size(), 2u);
  EXPECT_EQ(insert->Columns[0]->Elements, (std::vector<std::string>{"A"}));
  EXPECT_EQ(insert->Columns[1]->Elements, (std::vector<std::string>{"`b", "C`"}));
  // GetColumnNames takes the last segment of each column path, so `b.C` yields C` with its
  // trailing back-quote still attached.
  EXPECT_EQ(insert->GetColumnNames(), (std::vector<std::string>{"A", "C`"}));
  ASSERT_EQ(insert->Values.size(), 2u);
  // A DEFAULT value is marked by IsDefault and carries no expression.
  EXPECT_TRUE(insert->Values[1][0]->IsDefault);
  EXPECT_EQ(insert->Values[1][0]->Expression, nullptr);
  EXPECT_EQ(insert->Values[1][1]->Placement, 45);
  EXPECT_EQ(insert->Select, nullptr);
  EXPECT_EQ(insert->GetTableAccessType(), AccessTypeWrite);

  // The SELECT form leaves Values empty and holds the query in Select; the VALUES form above is
  // the reverse.
  auto select = ParseSql("insert into t (a) select x from u");
  ASSERT_THAT(select.Status, IsOk());
  const auto* from_select = select.Output->Statements[0]->Get<InsertStatement>();
  ASSERT_NE(from_select, nullptr);
  EXPECT_EQ(from_select->Type, InsertStatementTypeSelect);
  EXPECT_NE(from_select->Select, nullptr);
  EXPECT_TRUE(from_select->Values.empty());
}

TEST(UpdateStatementAst, TableAliasAndItems) {
  // The table name and alias are both folded to lower case. Update columns are also folded and
  // lose their back-quotes, unlike the INSERT column names above.
  auto r = ParseSql("UPDATE T X SET A = 1, `B` = DEFAULT WHERE B = 2");
  ASSERT_THAT(r.Status, IsOk());
  const auto* update = r.Output->Statements[0]->Get<UpdateStatement>();
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->TableName->Table->Elements, (std::vector<std::string>{"t"}));
  EXPECT_EQ(update->TableName->Alias, "x");
  EXPECT_EQ(update->GetUpdateColumns(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(update->UpdateItems[1]->Value->IsDefault);
  // An update item is placed at the start of its column, here the back-quote of `B`, at offset 22
  // counting the U of UPDATE as 0.
  EXPECT_EQ(update->UpdateItems[1]->Placement, 22);
  EXPECT_EQ(update->GetTable()->String(), "t");
}

TEST(DeleteStatementAst, OptionalFromChangesOnlyPlacements) {
  auto with_from = ParseSql("DELETE FROM t WHERE TRUE");
  auto without = ParseSql("DELETE t WHERE TRUE");
  ASSERT_THAT(with_from.Status, IsOk());
  ASSERT_THAT(without.Status, IsOk());
  // With FROM omitted the node hashes and prints exactly as with it, so the keyword leaves no
  // trace in the tree.
  EXPECT_EQ(with_from.Output->Statements[0]->GetHash(), without.Output->Statements[0]->GetHash());
  EXPECT_EQ(with_from.Output->FormattedSql, without.Output->FormattedSql);
  const auto* del = without.Output->Statements[0]->Get<DeleteStatement>();
  ASSERT_NE(del, nullptr);
  // Only placements shift: without FROM the table sits at 7 instead of 12.
  EXPECT_EQ(del->TableName->Placement, 7);
}

// Canonical text of each form; the text parsed again prints the same and
// hashes alike.
TEST(DMLStatements, CanonicalTextRoundTrip) {
  // Each pair is an input and its expected canonical text. Keywords and table names come out lower
  // case, and DELETE always gains FROM and an alias always gains AS. A single VALUES row or SET
  // item stays on its line, while several go one per indented line.
  testing::ExpectCanonicalRoundTrip({
      {"INSERT t (a, b) VALUES (1, DEFAULT)", "insert into t (a, b)\nvalues (1, default)"},
      {"insert into t (a, b) values (1, 2), (3, 4)",
       "insert into t (a, b)\nvalues\n  (1, 2),\n  (3, 4)"},
      {"insert into t (Id, `key`) values (1, 'k')", "insert into t (Id, `key`)\nvalues (1, 'k')"},
      {"UPDATE T AS X SET a = 1 WHERE id = 2", "update t as x\nset a = 1\nwhere id = 2"},
      {"update t set a = 1, b = null where id = 2",
       "update t\nset\n  a = 1,\n  b = null\nwhere id = 2"},
      {"update t x set x.a = default where x.id = 2",
       "update t as x\nset x.a = default\nwhere x.id = 2"},
      {"DELETE t WHERE id = 2", "delete from t\nwhere id = 2"},
      {"delete from t as x where x.id = 2 and x.a > 1",
       "delete from t as x\nwhere x.id = 2 and x.a > 1"},
      // A table or column named like a reserved word reads back only quoted.
      {"insert into `select` (a) values (1)", "insert into `select` (a)\nvalues (1)"},
      {"update `from` set `where` = 1 where true", "update `from`\nset `where` = 1\nwhere true"},
      {"delete `join` where true", "delete from `join`\nwhere true"},
  });
  // The SELECT of INSERT ... SELECT prints as a query does.
  auto select = ParseSql("insert into t (a) select x from u");
  auto query = ParseSql("select x from u");
  ASSERT_THAT(select.Status, IsOk());
  ASSERT_THAT(query.Status, IsOk());
  // FormattedSql holds one text per statement. The INSERT prints its header line followed by
  // exactly the query's own canonical text.
  EXPECT_EQ(select.Output->FormattedSql[0], "insert into t (a)\n" + query.Output->FormattedSql[0]);
}

TEST(DMLStatements, MultiSegmentNamesOutsideHalvaneMode) {
  // Each text names a table by a two-segment path and is expected to be refused with the paired
  // message outside Halvane mode.
  testing::ExpectRefusedOutsideHalvaneMode({
      {"insert into a.b (x) values (1)",
       "Cannot insert into table 'a.b' because it has multiple segments in its path name."},
      {"update a.b set x = 1 where true",
       "Cannot update table 'a.b' because it has multiple segments in its path name."},
      {"delete from a.b where true",
       "Cannot delete from table 'a.b' because it has multiple segments in its path name."},
  });
}

TEST(InsertStatement, ChecksAgainstTheSchema) {
  // Each case is a text, then the zero-based line and column of the expected error, then its
  // message; a case with only a text must pass. The missing-key error is placed at the table,
  // column 12, and a short row at its first value, column 30. Only the first error in reading
  // order is expected: in ('x', 2), (3) the string in row one is reported and the short row is
  // not.
  ExpectChecks({
      {"INSERT INTO t (id, n) VALUES (1, 2)"},
      {"insert into t (name, n) values ('a', 1)", 0, 12,
       "Table t includes id as part of its primary key, which wasn't included in the INSERT "
       "statement."},
      // Listed columns are matched as every lookup: case folded, back-quotes
      // removed, for the column list and the key.
      {"insert into t (Id, N, `key`) values (1, 2, 'k')"},
      {"insert into T (`ID`, n) values (1, 2)"},
      {"insert into nope (a) values (1)", 0, 12, "Unable to find a table named 'nope'."},
      {"insert into t (id, nope) values (1, 2)", 0, 19, "Could not find column nope in table t."},
      {"insert into t (Nope) values ('x')", 0, 15, "Could not find column Nope in table t."},
      {"insert into t (id, n) values (1)", 0, 30, "Expected 2 values but found 1."},
      {"insert into t (id, n) values (1, 2),\n  (3), ('x')", 1, 3,
       "Expected 2 values but found 1."},
      {"insert into t (id, n) values ('x', 2), (3)", 0, 30,
       "Expected int64 value but found string."},
      {"insert into t (id, n, name) values (1, 2, default)"},
      {"insert into t (id, n) values (1, default)", 0, 33,
       "n is a NOT NULL column, which means you can't assign DEFAULT"},
      {"insert into t (id, n, name) values (1, 2, null)"},
      {"insert into t (id, n) values (1, null)", 0, 33,
       "Attempted to insert NULL into n, which is a non-null column."},
      // A column named with its table is that column, NOT NULL included.
      {"insert into t (id, `t.n`) values (1, null)", 0, 37,
       "Attempted to insert NULL into n, which is a non-null column."},
      {"insert into t (`T.id`, n) values (1, default)", 0, 37,
       "n is a NOT NULL column, which means you can't assign DEFAULT"},
      {"insert into t (id, `u.x`) values (1, 2)", 0, 19, "Could not find column `u.x` in table t."},
      {"insert into t (id, n, amount) values (1, 2, 3)"},
      {"insert into t (id, n) values (1.5, 2)", 0, 30, "Expected int64 value but found float64."},
      {"insert into t (id, n, tags) values (1, 2, [1, 2])"},
      {"insert into t (id, n, tags) values (1, 2, [1.5])", 0, 42,
       "Expected array<int64> value but found array<float64>."},
      // An empty array fits the column; its element is no DEFAULT but NULL.
      {"insert into t (id, n, tags) values (1, 2, [])"},
      {"insert into t (id, n, name) values (1, 2, [][offset(0)])"},
      {"insert into t (id, n) values (1, [][offset(0)])", 0, 33,
       "Attempted to insert NULL into n, which is a non-null column."},
      {"insert into t (id, n, name) select x, 1, [][offset(0)] from u"},
      // A parameter the caller did not supply stands for any value.
      {"insert into t (id, n) values (@a, @b)"},
      {"insert into t (id, n) select x, x from u"},
      {"insert into t (id, n) select x from u", 0, 29, "Expected 2 values but found 1."},
      {"insert into t (id, n) select x, y from u", 0, 32, "Expected int64 value but found string."},
      // A star stands for several values; their errors point at it.
      {"insert into t (id, n) select * from u", 0, 29, "Expected int64 value but found string."},
      {"insert into t (id, n) select x, nope from u", 0, 32,
       "Could not find 'nope'. Is it a column?"},
  });
}

TEST(UpdateStatement, ChecksAgainstTheSchema) {
  // Unlike INSERT, a missing table is placed at the very start of the statement, column 0, and a
  // missing column's message does not name the table. SET errors are placed at the column being
  // assigned, column 13 here. Both qualifiers are accepted: the alias x, and the table name t even
  // when an alias is given.
  ExpectChecks({
      {"update t set name = 'a' where id = 2"},
      // The WHERE is checked first, and its error wins.
      {"update t set nope = 'a' where id", 0, 30,
       "The WHERE conditional of an UPDATE must be a BOOL, found int64."},
      {"update nope set a = 1 where true", 0, 0, "Unable to find a table named 'nope'."},
      {"update t set nope = 1 where true", 0, 13, "Could not find column nope."},
      {"update t set n = 'a' where true", 0, 13,
       "Cannot assign a value of type string to column n, which is of type int64."},
      {"update t set amount = 1, name = null where true"},
      {"update t set n = 1.5 where true", 0, 13,
       "Cannot assign a value of type float64 to column n, which is of type int64."},
      {"update t set name = 'a',\n  n = null where true", 1, 2,
       "Tried to assign NULL value to column n, which cannot store NULL values."},
      {"update t set n = default where true", 0, 13,
       "Tried to assign DEFAULT value to column n, which cannot store NULL values."},
      {"update t set name = default where true"},
      {"update t as x set x.name = 'a' where x.id = 2"},
      {"update t x set t.name = 'a' where t.id = 2"},
      {"update t set `Name` = 'a', T.n = 1 where true"},
      {"update t set n = @v where id = @k"},
      {"update t set tags = [], name = [][offset(0)] where true"},
      {"update t set n = [][offset(0)] where true", 0, 13,
       "Tried to assign NULL value to column n, which cannot store NULL values."},
  });
}

TEST(DeleteStatement, ChecksAgainstTheSchema) {
  // The missing-table error is placed at the table name, column 12, as INSERT does and UPDATE does
  // not. Errors in WHERE are placed at the start of the condition, column 20.
  ExpectChecks({
      {"delete from t where id = 2"},
      {"delete t as x where x.id = 2"},
      {"delete from t where id", 0, 20,
       "The WHERE conditional of a DELETE must be a BOOL, found int64."},
      {"delete from nope where true", 0, 12, "Unable to find a table named 'nope'."},
      {"delete from t where nope = 1", 0, 20, "Could not find 'nope'. Is it a column?"},
  });
}

TEST(DMLStatements, TableAccess) {
  // Default options with only the table access report turned on; no schema is given.
  SqlParserOptions options;
  options.EnableTableAccessReport = true;
  auto r = ParseSql(
      "insert into t (a) values (1); update u set a = 1 where true; delete from t where true",
      options);
  // The status is OK even though neither t nor u is shown with a column a, so these names are not
  // checked against a schema here.
  ASSERT_THAT(r.Status, IsOk());
  // Each table collects one entry per statement that touches it, in statement order, so the INSERT
  // and DELETE on t give two writes.
  EXPECT_EQ(r.Output->TableAccess.Accesses.at("t"),
            (std::vector<AccessType>{AccessTypeWrite, AccessTypeWrite}));
  EXPECT_EQ(r.Output->TableAccess.Accesses.at("u"), (std::vector<AccessType>{AccessTypeWrite}));
}

// Later statements of a text see the schema as the DDL before them left it.
TEST(DMLStatements, EarlierDDLOfTheTextIsApplied) {
  ExpectChecks({
      {"alter table u add column c int64; insert into u (x, c) values (1, 2)"},
      {"alter table u add column c int64; select c from u"},
      {"alter table u drop column y;\nupdate u set y = 'a' where true", 1, 13,
       "Could not find column y."},
      {"drop table U;\nselect * from u", 1, 14, "Unable to find the table named 'u'."},
      {"create table w (a int64) primary key (a); delete from w where a = 1"},
  });
}

}  // namespace
}  // namespace halvane::sql
