// Queries end to end through ParseSql: canonical text byte for byte, row
// types, messages with their positions, the round trip of canonical text, the
// grouping of set operations and deep nesting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/matchers.h"
#include "sql/build/builder.h"
#include "sql/parser.h"
#include "sql/query_fixture.h"
#include "sql/tree/expression_node.h"
#include "sql/tree/from_item_node.h"
#include "sql/tree/node_checks.h"
#include "sql/tree/select_node.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::halvane::testing::IsParseErrorAt;
using testing::Canonical;
using testing::Check;
using testing::CheckingOptions;
using testing::QuerySchema;
using testing::RowString;

// Statement i is taken as a query; Get is dereferenced at once, so it is used only on texts that
// parse to queries.
const QueryStatement& QueryOf(const SqlParserOutput& out, size_t i = 0) {
  return *out.Statements[i]->Get<QueryStatement>();
}

TEST(QueryExpressionAst, CanonicalText) {
  // A single select column stays on the select line, while two or more go one per line, two spaces
  // in. ORDER BY items get an explicit asc and <> is written !=. LIMIT 0x10 OFFSET 010 is written
  // 16 and 10, since leading zeros are decimal. An AND chain in WHERE breaks one condition per
  // line.
  const testing::CanonicalCase cases[] = {
      {"SELECT a FROM t WHERE x = 1 ORDER BY a", "select a\nfrom t\nwhere x = 1\norder by a asc"},
      {"select a, b from t", "select\n  a,\n  b\nfrom t"},
      {"SELECT a FROM t UNION ALL SELECT b FROM u",
       "(select a\n  from t)\nunion all\n(select b\n  from u)"},
      {"select a from t order by a, b desc", "select a\nfrom t\norder by\n  a asc,\n  b desc"},
      {"select distinct as struct a from t", "select distinct as struct a\nfrom t"},
      {"select all a from t where flag", "select all a\nfrom t\nwhere flag"},
      {"SELECT a FROM t WHERE x = 1 AND y = 2", "select a\nfrom t\nwhere\n  x = 1\n  and y = 2"},
      {"SELECT x = 1 AND y = 2 OR z = 3 FROM t",
       "select\n  (x = 1\n    and y = 2\n    or z = 3)\nfrom t"},
      {"SELECT a AND b FROM t", "select a and b\nfrom t", false},
      {"SELECT x <> 1, y IN (1, 2) FROM t", "select\n  x != 1,\n  y in (1, 2)\nfrom t"},
      {"SELECT CAST(a AS STRING) FROM t", "select cast(a as string)\nfrom t"},
      {"SELECT COUNT(*) FROM t", "select count(*)\nfrom t"},
      {"SELECT DATE_ADD(d, INTERVAL 1 DAY) FROM t", "select date_add(d, interval 1 day)\nfrom t"},
      {"SELECT EXTRACT(YEAR FROM ts AT TIME ZONE 'UTC') FROM t",
       "select extract(year from ts at time zone 'UTC')\nfrom t"},
      {"SELECT CASE x WHEN 1 THEN 'a' ELSE 'b' END FROM t",
       "select (case x\n    when 1\n      then 'a'\n    else 'b'\n  end)\nfrom t"},
      {"select count(*) as N from t group by a, b having count(*) > 1",
       "select count(*) as N\nfrom t\ngroup by a, b\nhaving count(*) > 1"},
      {"select a from t limit 5", "select a\nfrom t\nlimit 5"},
      {"select a from t limit 10 offset 5", "select a\nfrom t\nlimit 10 offset 5"},
      {"select a from t limit 0x10 offset 010", "select a\nfrom t\nlimit 16 offset 10"},
      // A subquery inside an expression is indented one level deeper than the
      // line it starts on: the select list is itself one level in.
      {"select (select max(x) from t1) as m from t where a in (select x from t1)",
       "select (select max(x)\n    from t1) as m\nfrom t\nwhere a in (select x\n  from t1)"},
      // Set operations group from the left, each operand in parentheses.
      {"select 1 union all select 2 except distinct select 3",
       "((select 1)\n  union all\n  (select 2))\nexcept distinct\n(select 3)"},
      {"select 1 intersect all (select 2 union distinct select 3)",
       "(select 1)\nintersect all\n((select 2)\n  union distinct\n  (select 3))"},
      // ORDER BY and LIMIT after the last operand apply to the whole chain.
      {"select a from t union all select x from t1 order by a limit 5",
       "(select a\n  from t)\nunion all\n(select x\n  from t1)\norder by a asc\nlimit 5"},
      {"select 1 as n union all (select 2) order by n",
       "(select 1 as n)\nunion all\n(select 2)\norder by n asc"},
      {"(select a from t limit 1) union all select a from t",
       "(select a\n  from t\n  limit 1)\nunion all\n(select a\n  from t)"},
      // After a parenthesised query they are kept: taken by the query when it
      // has none that they would override, else in parentheses of their own.
      {"(select a from t) order by a limit 3", "select a\nfrom t\norder by a asc\nlimit 3"},
      {"(select a from t order by a) limit 3", "select a\nfrom t\norder by a asc\nlimit 3"},
      {"(select a from t limit 10) order by a", "(select a\n  from t\n  limit 10)\norder by a asc"},
      {"((select 1) order by 1 limit 1) limit 2",
       "(select 1\n  order by 1 asc\n  limit 1)\nlimit 2"},
      {"(select a from t union all select a from t) limit 2",
       "(select a\n  from t)\nunion all\n(select a\n  from t)\nlimit 2"},
  };
  // ExpectCanonical compares the fixture's canonical text with the expected string byte for byte.
  for (const auto& c : cases) testing::ExpectCanonical(c);
}

TEST(SelectCheck, Messages) {
  // Entries give text, zero-based line, zero-based column and message. Whole-query errors such as
  // DISTINCT without FROM or a union mismatch sit at 0, 0. For "SELECT a + 1 AS n, b" the column
  // is 7 + 12 = 19, at b; for "(select a from t limit 3) order by nope" it is 26 + 9 = 35, at
  // nope.
  testing::ExpectErrors({
      {"SELECT DISTINCT 1", 0, 0, "Query without FROM clause cannot use SELECT DISTINCT."},
      {"SELECT a, COUNT(*) FROM t", 0, 7,
       "You're attempting to select a in this query, which is neither aggregated nor grouped."},
      // GROUP BY 3 names no column of two: it covers nothing.
      {"SELECT a, COUNT(*) FROM t GROUP BY 3", 0, 7,
       "You're attempting to select a in this query, which is neither aggregated nor grouped."},
      {"SELECT a + x, COUNT(*) FROM t GROUP BY a", 0, 11,
       "You're attempting to select x in this query, which is neither aggregated nor grouped."},
      // A bare star is placed at the select column.
      {"SELECT * FROM t GROUP BY a", 0, 7,
       "You're attempting to select * in this query, which is neither aggregated nor grouped."},
      {"SELECT x,\n  t.* FROM t GROUP BY x", 1, 2,
       "You're attempting to select t.* in this query, which is neither aggregated nor "
       "grouped."},
      // A GROUP BY name that a FROM column has is that column, not the alias.
      {"SELECT IF(flag, a, x) AS a, COUNT(*) FROM t GROUP BY a", 0, 10,
       "You're attempting to select flag in this query, which is neither aggregated nor "
       "grouped."},
      {"SELECT a + 1 AS n, b FROM t GROUP BY n", 0, 19,
       "You're attempting to select b in this query, which is neither aggregated nor grouped."},
      // GROUP BY covers a column of one FROM item: another alias of the same
      // table, or a sub-query over it, is another column.
      {"select y.x, count(*) from t1 as x, t1 as y group by x.x", 0, 7,
       "You're attempting to select y.x in this query, which is neither aggregated nor grouped."},
      {"select q.x, count(*) from t1, (select x from t1) as q group by t1.x", 0, 7,
       "You're attempting to select q.x in this query, which is neither aggregated nor grouped."},
      {"select b.y, count(*) from a join b using (id) group by a.x", 0, 7,
       "You're attempting to select b.y in this query, which is neither aggregated nor grouped."},
      {"SELECT a FROM t HAVING a > 1", 0, 0,
       "The HAVING clause requires GROUP BY or aggregation to be present."},
      {"select x.* from t", 0, 7, "Could not find reference to 'x'."},
      {"select a from t\nunion all select a, b from t", 0, 0,
       "Mismatched types in Select query expression union. The first query has types (int64) and "
       "the second has types (int64, string(max))."},
      {"SELECT 1, 'a' UNION ALL SELECT 1", 0, 0,
       "Mismatched types in Select query expression union. The first query has types (int64, "
       "string(0)) and the second has types (int64)."},
      // The message of the grouping the service reads: the right operand.
      {"select 1 union all select 2 union all select 'x'", 0, 0,
       "Mismatched types in Select query expression union. The first query has types (int64) and "
       "the second has types (string(0))."},
      {"select struct(1 as x)", 0, 0, "A struct value cannot be returned as a column value."},
      {"select [struct(1 as x)]", 0, 0,
       "An array returned in a query cannot contain a nested struct."},
      {"SELECT a FROM t ORDER BY COUNT(*)", 0, 25,
       "Attempting to use aggregate function count() as an ORDER BY column in a non-aggregation "
       "query"},
      {"SELECT a FROM t ORDER BY nope", 0, 25, "Could not find 'nope'. Is it a column?"},
      // An ORDER BY after a query with clauses of its own sees its output row.
      {"(select a from t limit 3) order by nope", 0, 35, "Could not find 'nope'. Is it a column?"},
      {"(select a from t order by a) order by b", 0, 38, "Could not find 'b'. Is it a column?"},
      {"(select a as x from t limit 3) order by t.a", 0, 40,
       "Could not find 't.a'. Is it a column?"},
      {"(select a from t union all select a from t limit 3) order by nope", 0, 61,
       "Could not find 'nope'. Is it a column?"},
      {"(select count(*) as n from t limit 1) order by count(*)", 0, 47,
       "Attempting to use aggregate function count() as an ORDER BY column in a non-aggregation "
       "query"},
      // A sub-query in FROM sees only its own FROM clause.
      {"select * from t, (select a from t1) as s", 0, 25, "Could not find 'a'. Is it a column?"},
      // The alias of one level is not seen from a subquery.
      {"select a as q from t where exists (select q from t1)", 0, 42,
       "Could not find 'q'. Is it a column?"},
  });
}

TEST(SelectCheck, Accepted) {
  // GROUP BY by position or by select alias both group the select column, and aliases match
  // case-folded. Correlated subqueries may name columns of every enclosing query; in the last case
  // x is t1's and a is t's.
  testing::ExpectAccepted({
      "SELECT ALL 1",
      "SELECT a, COUNT(*) FROM t GROUP BY a",
      "SELECT a, COUNT(*) FROM t GROUP BY 1",
      "SELECT a AS n, COUNT(*) FROM t GROUP BY n",
      "SELECT a + 1, COUNT(*) FROM t GROUP BY 1",
      // GROUP BY an alias groups by its select column, as its position does.
      "SELECT a + 1 AS n, COUNT(*) FROM t GROUP BY n",
      "SELECT DATE(ts) AS Day, COUNT(*) FROM t GROUP BY day ORDER BY day",
      "SELECT COUNT(*) FROM t HAVING COUNT(*) > 1",
      "SELECT a FROM t GROUP BY a HAVING a > 1",
      "select x.x, y.x, count(*) from t1 as x, t1 as y group by x.x, y.x",
      "select t1.x, z.x, x, count(*) from t1 as z group by z.x",
      "select q.x, count(*) from t1, (select x from t1) as q group by q.x",
      "select id, a.id, count(*) from a join b using (id) group by id",
      "select y, count(*) from t1 as x, (select 1 as z) group by x.y",
      "SELECT a AS x FROM t ORDER BY x",
      // Select aliases match case-folded, as paths do.
      "SELECT a AS Total FROM t ORDER BY Total",
      "SELECT a AS Total FROM t ORDER BY total DESC",
      "SELECT COUNT(*) FROM t ORDER BY COUNT(*)",
      "(select a as Total, b from t limit 3) order by total, b desc",
      "(select a from t union all select x from t1 limit 3) order by a",
      // ORDER BY after a set operation is not checked.
      "select a from t union all select a from t order by nope",
      // int64 and float64 meet in either order; NULL takes the other type.
      "SELECT 1.5 UNION ALL SELECT 1",
      "SELECT 1 UNION ALL SELECT 1.5",
      "SELECT NULL UNION ALL SELECT 'a'",
      // Correlated subqueries see the enclosing queries after their own FROM.
      "select id from t where exists (select 1 from t1 where t1.x = t.a)",
      "select a from t where a in (select x from t1 where t1.y = t.b)",
      "select (select max(x) from t1 where x > t.a) from t",
      "select a from t where exists (select 1 from t1 where exists (select 1 from c where c.y = "
      "t.a and c.id = t1.x))",
      "select 1 from t where exists (select x from t1 where x = a)",
  });
}

TEST(QueryExpressionCheck, RowTypes) {
  // Each row is written as comma-separated "name type", with _ for an unnamed column. A union
  // takes its names from the first operand and its types from the supertype: "SELECT 1 AS n UNION
  // ALL SELECT 1.5 AS m" gives "n float64", and NULL against a string gives string.
  testing::ExpectRowTypes({
      {"SELECT 1", "_ int64"},
      {"select a as X, b, a + 1, t.c from t", "X int64, b string, _ int64, c float64"},
      {"select * from t1", "x int64, y string"},
      {"select t1.*, name from t1, a", "x int64, y string, name string"},
      {"SELECT 1.5 UNION ALL SELECT 1", "_ float64"},
      {"SELECT 1 AS n UNION ALL SELECT 1.5 AS m", "n float64"},
      {"select a from t union all select c from t", "a float64"},
      {"select null union all select 'a'", "_ string"},
      {"select * from (select a, b from t) as s, t1", "a int64, b string, x int64, y string"},
      {"select s.* from (select a from t) as s", "a int64"},
      {"(select a from t limit 10) order by a", "a int64"},
      {"select as struct a, b from t", "a int64, b string"},
  });
}

// Checking a statement changes no type object of the schema or of a literal,
// so a second check gives what the first gave.
TEST(QueryExpressionCheck, SecondCheckGivesTheSameResult) {
  // Texts chosen to touch type objects the checker could share: UNNEST of a literal with an
  // offset, USING joins over schema tables and a sub-query, and named struct fields.
  const char* texts[] = {
      "select * from unnest([(1, 'a')]) as v with offset as o",
      "select * from a join b using (id) join c using (y)",
      "select * from (select * from t1) as s join t1 using (x)",
      "select v.* from unnest([struct(1 as p)]) as v",
  };
  common::DatabaseSchemaPtr schema = QuerySchema();
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    SqlParserOptions options = CheckingOptions(schema);
    ParseSqlResult r = ParseSql(text, options);
    ASSERT_THAT(r.Status, IsOk());
    SqlStatement& statement = *r.Output->Statements[0];
    // A fresh TypeContext from the same options and schema, so the second CheckTypes runs over the
    // already checked tree without state from the first run.
    TypeContext again = NewTypeContext(options, schema);
    auto second = statement.CheckTypes(again);
    ASSERT_THAT(second, IsOk());
    // The second row type must match the one ParseSql recorded for the first run.
    EXPECT_EQ(RowString(*second), RowString(r.Output->ColumnTypes[0]));
  }
  // The rename of UNNEST's unnamed column acts on a copy of the literal's
  // row.
  ParseSqlResult r = ParseSql("select * from unnest([(1, 'a')]) as v", CheckingOptions(schema));
  ASSERT_THAT(r.Status, IsOk());
  // AS v names UNNEST's unnamed first column v; the string column stays unnamed.
  EXPECT_EQ(RowString(r.Output->ColumnTypes[0]), "v int64, _ string");
  const Literal* array = nullptr;
  // Walks every node and keeps the last array-typed literal met; the statement has only one.
  ASSERT_THAT(leafFirstVisitor(*r.Output->Statements[0],
                               [&](AstNode& node) {
                                 auto* literal = dynamic_cast<Literal*>(&node);
                                 if (literal != nullptr &&
                                     literal->DataType->BaseType == common::DataTypeArray) {
                                   array = literal;
                                 }
                                 // OkStatus keeps the walk going over the whole tree.
                                 return common::OkStatus();
                               }),
              IsOk());
  ASSERT_NE(array, nullptr);
  ASSERT_NE(array->DataType->ArrayType, nullptr);
  // The literal's own struct field is still unnamed, so the rename to v did not write through to
  // the literal's type.
  EXPECT_EQ(array->DataType->ArrayType->StructTypes[0]->Name, "");
  // The schema's tables keep their columns.
  EXPECT_EQ(schema->GetTableFromName("a", {}).value()->Columns.size(), 3u);
}

// The builder's side of queries: codes, grouping, origins and names.
TEST(QueryExpressionAst, SetOperationChainGroupsFromTheLeft) {
  // The chain groups from the left: the top node is EXCEPT DISTINCT, and its left operand is the
  // UNION ALL of the first two selects.
  ParseSqlResult r = ParseSql("select 1 union all select 2 except distinct select 3");
  ASSERT_THAT(r.Status, IsOk());
  const QueryExpression& top = *QueryOf(*r.Output).QueryExpression;
  ASSERT_EQ(top.Type, QueryExpressionTypeSetOperation);
  EXPECT_EQ(top.SetOperation, SetOperationExceptDistinct);
  ASSERT_EQ(top.Left->Type, QueryExpressionTypeSetOperation);
  EXPECT_EQ(top.Left->SetOperation, SetOperationUnionAll);
  EXPECT_EQ(top.Right->Type, QueryExpressionTypeSelect);
  // "select 1 " is 9 bytes, "union all " 10, "select 2 " 9 and "except distinct " 16, so the last
  // select starts at 44.
  EXPECT_EQ(top.Right->Placement, 44);
  // Each set-operation node starts where its left operand starts.
  EXPECT_EQ(top.Placement, 0);
  EXPECT_EQ(top.Left->Placement, 0);

  // Each keyword pair maps to its own set-operation code.
  const std::pair<const char*, int> codes[] = {
      {"select 1 union all select 2", SetOperationUnionAll},
      {"select 1 union distinct select 2", SetOperationUnionDistinct},
      {"select 1 intersect all select 2", SetOperationIntersectAll},
      {"select 1 intersect distinct select 2", SetOperationIntersectDistinct},
      {"select 1 except all select 2", SetOperationExceptAll},
      {"select 1 except distinct select 2", SetOperationExceptDistinct},
  };
  for (const auto& [text, code] : codes) {
    SCOPED_TRACE(text);
    ParseSqlResult one = ParseSql(text);
    ASSERT_THAT(one.Status, IsOk());
    EXPECT_EQ(QueryOf(*one.Output).QueryExpression->SetOperation, code);
  }
}

TEST(SelectAst, Fields) {
  // Paths, table names and FROM aliases fold to lowercase (A to a, MyTable to mytable, X to x),
  // while select aliases keep their case (MyName).
  ParseSqlResult r = ParseSql(
      "select distinct A as MyName, T.*, * from MyTable as X where A > 1 group by A having "
      "true limit 5 offset 2");
  ASSERT_THAT(r.Status, IsOk());
  const QueryExpression& query = *QueryOf(*r.Output).QueryExpression;
  const Select& select = *query.Select;
  EXPECT_EQ(select.SetOperation, SelectSetOperationDistinct);
  ASSERT_EQ(select.SelectColumnList.size(), 3u);
  EXPECT_EQ(select.SelectColumnList[0]->Alias, "MyName");
  EXPECT_EQ(select.SelectColumnList[0]->Expression->Path->Elements, std::vector<std::string>{"a"});
  const Path& table_star = *select.SelectColumnList[1]->Expression->Path;
  EXPECT_EQ(table_star.Elements, std::vector<std::string>{"t"});
  // T.* is a path with the single element t and Star set; a bare * below has Star set and no
  // elements.
  EXPECT_TRUE(table_star.Star);
  const Path& star = *select.SelectColumnList[2]->Expression->Path;
  EXPECT_TRUE(star.Elements.empty());
  EXPECT_TRUE(star.Star);
  // "select distinct " is 16 bytes, "A as MyName, " 13 more and "T.*, " 5 more, so the bare star
  // starts at 34.
  EXPECT_EQ(star.Placement, 34);
  const FromPath& from = *select.From->FromItemList[0]->FromPath;
  EXPECT_EQ(from.TableName->Elements, std::vector<std::string>{"mytable"});
  EXPECT_EQ(from.Alias, "x");
  ASSERT_NE(query.Limit, nullptr);
  EXPECT_EQ(query.Limit->Count, 5);
  EXPECT_TRUE(query.Limit->HasOffset);
  EXPECT_EQ(query.Limit->Offset, 2);

  const std::pair<const char*, int> kinds[] = {
      {"select a from t", SelectSetOperationNone},
      {"select all a from t", SelectSetOperationAll},
      {"select distinct a from t", SelectSetOperationDistinct},
  };
  for (const auto& [text, kind] : kinds) {
    SCOPED_TRACE(text);
    ParseSqlResult one = ParseSql(text);
    ASSERT_THAT(one.Status, IsOk());
    const QueryExpression& q = *QueryOf(*one.Output).QueryExpression;
    EXPECT_EQ(q.Select->SetOperation, kind);
    // With no LIMIT or ORDER BY, Limit is null and the ORDER BY list is an empty optional rather
    // than an empty vector.
    EXPECT_EQ(q.Limit, nullptr);
    EXPECT_FALSE(q.OrderByColumnList.has_value());
  }
}

TEST(LimitAst, RefusesCountsBeyondInt64) {
  // The count is too large for int64, and the error is placed at it: "select a from t limit " is
  // 22 bytes.
  ParseSqlResult r = ParseSql("select a from t limit 99999999999999999999");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.Status.error().IsParseError());
  EXPECT_EQ(r.Status.error().parse_error().Col, 22);
}

// Canonical text parsed again gives the same canonical text.
TEST(QueryExpressionAst, RoundTrip) {
  // Besides plain queries, the corpus covers join and table hints, UNNEST with offset, backquoted
  // names, nested join conditions, and subqueries in expressions and in FROM.
  const char* corpus[] = {
      "select 1",
      "select a, b, c from t where a > 1 and (b = 'x' or c < 2.5) order by a desc, b limit 3",
      "select distinct as struct a, b from t",
      "select all a from t group by a having count(*) > 2",
      "select a from t union all select a from t except distinct select x from t1",
      "(select a from t limit 10) order by a",
      "((select 1) order by 1 limit 1) limit 2",
      "select * from a join b on a.id = b.id left outer join c using (id)",
      "select * from a, b cross join c",
      "select * from a hash join @{force_join_order=true} b using (id)",
      "select * from a join @{join_type=loop_join} b on true",
      "select * from t@{force_index=t_by_b} as x with offset as o",
      "select * from unnest([1, 2]) as v with offset",
      "select * from (select a from t union all select 2) as s where a in (select x from t1)",
      "select array(select x from t1), exists(select 1 from t1), (select max(x) from t1) from t",
      "select * from `information_schema.Tables`",
      "select * from information_schema.tables",
      "select * from a join b join c on b.id = c.id on a.id = b.id",
      "select case when a > 1 then 'x' else 'y' end, cast(a as string) from t",
      "select extract(year from ts), date_add(d, interval 1 day), count(*) from t group by 1, 2",
  };
  for (const char* text : corpus) {
    SCOPED_TRACE(text);
    // rfind with position 0 tests only for a prefix, so the first pass must not give text
    // beginning with "error".
    const std::string once = Canonical(text);
    ASSERT_EQ(once.rfind("error", 0), std::string::npos) << once;
    // Parsing canonical text again must give it back unchanged.
    EXPECT_EQ(Canonical(once), once);
  }
}

// Deep nesting of queries ends in a positioned error or a result, never a
// crash.
TEST(QueryExpressionAst, DeepNesting) {
  // Builds s repeated n times.
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Seven shapes, each nested or chained 100 and then 10000 times: parentheses around a query,
  // scalar subqueries, FROM subqueries, a UNION ALL chain, two join chains and an AND chain.
  for (int n : {100, 10000}) {
    SCOPED_TRACE(n);
    const std::string texts[] = {
        repeat("(", n) + "select 1" + repeat(")", n),
        "select " + repeat("(select ", n) + "1" + repeat(")", n),
        "select * from " + repeat("(select * from ", n) + "t" + repeat(")", n),
        "select 1" + repeat(" union all select 1", n),
        "select * from a" + repeat(" join a using (id)", n),
        "select * from a" + repeat(" cross join a", n),
        "select 1 from t where " + repeat("a = 1 and ", n) + "true",
    };
    for (const std::string& text : texts) {
      SCOPED_TRACE(text.substr(0, 40));
      ParseSqlResult r = ParseSql(text, CheckingOptions());
      // Success is an acceptable outcome at any depth; only a failure is checked further.
      if (r.ok()) continue;
      // A failure must be a parse error with General unset; another error kind fails the test, and
      // its text is printed.
      ASSERT_TRUE(r.Status.error().IsParseError()) << r.Status.error().ToString();
      EXPECT_FALSE(r.Status.error().parse_error().General) << r.Status.error().ToString();
    }
  }
}

}  // namespace
}  // namespace halvane::sql
