// FROM clauses end to end through ParseSql: tables with hints, aliases and
// WITH OFFSET, UNNEST sources, sub-queries and joins, with their canonical
// text, row types, messages and positions, the builder's fields, the table
// access report and table path mapping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/matchers.h"
#include "sql/parser.h"
#include "sql/query_fixture.h"
#include "sql/tree/from_item_node.h"
#include "sql/tree/select_node.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::halvane::testing::IsOkAndHolds;
using ::halvane::testing::IsParseErrorAt;
using testing::Canonical;
using testing::Check;
using testing::CheckingOptions;
using ::testing::ElementsAre;
using ::testing::Pair;
using testing::QuerySchema;
using testing::RowString;
using ::testing::UnorderedElementsAre;

// The first FROM item of the first statement.
const FromItem& FirstItem(const SqlParserOutput& out) {
  // Nothing here is checked, so each caller must first assert an OK status. The first statement
  // must also be a query whose SELECT has a FROM clause with at least one item.
  return *out.Statements[0]->Get<QueryStatement>()->QueryExpression->Select->From->FromItemList[0];
}

TEST(FromItemAst, CanonicalText) {
  // The expectations show what the canonical form does: it lowercases names and hint values, and
  // writes HASH as a join_type=hash_join hint. It drops a force_join_order=false hint, puts each
  // comma-joined item on its own line, and places a nested join's ON clauses innermost first.
  const testing::CanonicalCase cases[] = {
      {"select * from a join b on a.id = b.id", "select *\nfrom a\ninner join b\n  on a.id = b.id"},
      {"select * from a, b", "select *\nfrom a,\nb"},
      {"select * from t@{force_index=MyIdx} as x", "select *\nfrom t@{force_index=myidx} as x",
       false},
      {"select * from a hash join b using (id)",
       "select *\nfrom a\ninner join@{join_type=hash_join} b\n  using (id)"},
      {"select * from (select a from t) q", "select *\nfrom (\n  select a\n  from t) as q"},
      {"select * from a cross join b", "select *\nfrom a\ncross join b"},
      {"select * from b left outer join c using (ID, y)",
       "select *\nfrom b\nleft outer join c\n  using (id, y)"},
      {"select * from a left join b on true", "select *\nfrom a\nleft join b\n  on true"},
      {"select * from a right join b on true", "select *\nfrom a\nright join b\n  on true"},
      {"select * from a right outer join b on true",
       "select *\nfrom a\nright outer join b\n  on true"},
      {"select * from a full join b on true", "select *\nfrom a\nfull join b\n  on true"},
      {"select * from a full outer join b on true",
       "select *\nfrom a\nfull outer join b\n  on true"},
      {"select * from a left hash join b on true",
       "select *\nfrom a\nleft join@{join_type=hash_join} b\n  on true"},
      {"select * from a join @{join_type=apply_join, force_join_order=true} b on true",
       "select *\nfrom a\ninner join@{join_type=apply_join,force_join_order=true} b\n  on true"},
      {"select * from a join @{force_join_order=true} b on true",
       "select *\nfrom a\ninner join@{force_join_order=true} b\n  on true"},
      {"select * from a join @{force_join_order=false} b on true",
       "select *\nfrom a\ninner join b\n  on true"},
      {"select * from a join b on true join c on true",
       "select *\nfrom a\ninner join b\n  on true\ninner join c\n  on true"},
      {"select * from a join b join c on b.id = c.id on a.id = b.id",
       "select *\nfrom a\ninner join b\ninner join c\n  on b.id = c.id\n  on a.id = b.id"},
      {"select * from t@{force_index=_base_table}", "select *\nfrom t@{force_index=_base_table}"},
      {"select * from T@{force_index=T_BY_B} AS X with offset as O",
       "select *\nfrom t@{force_index=t_by_b} as x with offset as o"},
      {"select * from t with offset", "select *\nfrom t with offset"},
      {"select v, o from unnest([1, 2]) v with offset o",
       "select\n  v,\n  o\nfrom unnest([1, 2]) as v with offset as o"},
      {"select * from unnest(t.arr)", "select *\nfrom unnest(t.arr)", false},
      {"select * from `INFORMATION_SCHEMA.Tables`", "select *\nfrom information_schema.tables"},
      {"select * from INFORMATION_SCHEMA.Tables", "select *\nfrom information_schema.tables"},
      {"select * from a, (select * from b) as s join c using (id)",
       "select *\nfrom a,\n(\n  select *\n  from b) as s\ninner join c\n  using (id)"},
  };
  // Each case is compared on its own, so one failing case does not hide the others.
  for (const auto& c : cases) testing::ExpectCanonical(c);
}

TEST(FromCheck, Messages) {
  // Positions are zero-based line and column pairs. A join missing its condition is reported at
  // the join's first word, so "left outer join" points at LEFT, column 16. A two-part name such as
  // db.t is reported at column 14, where the name starts. USING errors point at the first name
  // inside the parentheses, column 30 here.
  testing::ExpectErrors({
      // A missing condition points at the first word of the join.
      {"select * from a join b", 0, 16,
       "INNER JOIN must have an immediately following ON or USING clause."},
      {"select * from a left outer join b", 0, 16,
       "LEFT OUTER JOIN must have an immediately following ON or USING clause."},
      {"select * from a hash join b", 0, 16,
       "INNER JOIN must have an immediately following ON or USING clause."},
      {"select * from a\n  right join b", 1, 2,
       "RIGHT JOIN must have an immediately following ON or USING clause."},
      {"select * from a full join b", 0, 16,
       "FULL JOIN must have an immediately following ON or USING clause."},
      {"select * from a join b join c on true", 0, 16,
       "INNER JOIN must have an immediately following ON or USING clause."},
      {"select * from db.t", 0, 14,
       "You attempted to prepend a table name with a database name in 'db.t'. Spanner's only "
       "valid prepended value is 'information_schema'."},
      {"select * from `db.t`", 0, 14,
       "You attempted to prepend a table name with a database name in 'db.t'. Spanner's only "
       "valid prepended value is 'information_schema'."},
      {"select * from a.b.c", 0, 14, "Unable to find the table named 'a.b.c'."},
      {"select * from nope", 0, 14, "Unable to find the table named 'nope'."},
      {"select * from t@{force_index=myidx}", 0, 14,
       "Could not find an index on table 't' named 'myidx'."},
      {"select * from a join u using (id)", 0, 30,
       "Column 'id' is not the same data type in this join: found int64 and float64."},
      {"select * from a join b using (score)", 0, 30,
       "Could not find column 'score' in the left join operand."},
      {"select * from a join b using (name)", 0, 30,
       "Could not find column 'name' in the right join operand."},
      {"select * from t join u using (arr)", 0, 30,
       "Column 'arr' has type array<int64>, which is not comparable and thus can't be used for a "
       "join."},
      {"select * from a hash join @{join_type=loop_join} b on true", 0, 16,
       "Cannot both use a HASH JOIN and specify a join type hint."},
      {"select id from a, b", 0, 7,
       "The reference to 'id' is ambiguous because it could reference multiple tables: a, b."},
      // USING makes one id of a and b; c brings another.
      {"select id from a join b using (id) join c on true", 0, 7,
       "The reference to 'id' is ambiguous because it could reference multiple tables: a, c."},
      {"select * from t as p, t as q where id = 1", 0, 35,
       "The reference to 'id' is ambiguous because it could reference multiple tables: t, t."},
      {"select * from a join b on a.id = nope", 0, 33, "Could not find 'nope'. Is it a column?"},
      {"select v from unnest([1, 2])", 0, 7, "Could not find 'v'. Is it a column?"},
  });
}

TEST(FromCheck, Accepted) {
  // These must parse and check with no error under the checking schema. A bare USING column, an
  // alias-qualified star and an UNNEST of a table's array column alongside that table are all
  // accepted.
  testing::ExpectAccepted({
      // A USING column can be named bare after the join.
      "select id from a join b using (id)",
      "select id, a.id, b.id from a left join b using (id) where id > 1",
      // USING looks a column up across the whole left side of a chain.
      "select * from a join b using (id) join c using (y)",
      "select * from a cross join b",
      "select * from t@{force_index=T_BY_B}",
      "select * from t@{force_index=_base_table}",
      "select * from information_schema.tables",
      "select * from a, (select id from b) as s where s.id = a.id",
      "select s.id, name from (select id from b) s join a using (id)",
      "select x.name, y.score from a as x join b as y on x.id = y.id",
      "select a.* from a as x",
      "select v from unnest([1, 2]) as v",
      "select o, v from unnest(['x']) as v with offset as o",
      "select x, o, t1.o from t1 with offset as o order by o",
      "select v.p from unnest([struct(1 as p)]) as v",
      "select p from t, unnest(t.arr) as p",
  });
}

TEST(FromCheck, RowTypes) {
  // Row types are written as "name type" pairs in output order. A column with no name shows as
  // "_". Unnesting an array of structs expands its fields under their own names. The unnamed
  // tuple's first field takes the alias v.
  testing::ExpectRowTypes({
      // A USING column is listed once, from the left.
      {"select * from a join b using (id)",
       "id int64, name string, x int64, score float64, y int64"},
      {"select * from a join b using (id) join c using (y)",
       "id int64, name string, x int64, score float64, y int64, id int64"},
      // The grammar nests joins without conditions to the right; the columns
      // still come in the order written.
      {"select * from a cross join b cross join c",
       "id int64, name string, x int64, id int64, score float64, y int64, id int64, y int64"},
      {"select * from a join b join c on true on true",
       "id int64, name string, x int64, id int64, score float64, y int64, id int64, y int64"},
      {"select * from a cross join c, t1",
       "id int64, name string, x int64, id int64, y int64, "
       "x int64, y string"},
      {"select * from unnest([1, 2]) as v with offset as o", "v int64, o int64"},
      {"select * from unnest([1, 2]) with offset", "_ int64, _ int64"},
      {"select * from t1 with offset as o", "x int64, y string, o int64"},
      {"select * from unnest([struct(1 as p, 'q' as r)]) as v", "p int64, r string"},
      {"select * from unnest([(1, 'q')]) as v", "v int64, _ string"},
  });
}

// With HalvaneMode a two-part name is one of the service's tables.
TEST(FromCheck, HalvaneModeTwoPartNames) {
  // The schema from QuerySchema is extended with a table whose name itself contains a dot. This
  // lets the two-part name be looked up directly.
  auto schema = QuerySchema();
  testing::AddTestTable(*schema, "db.orders", {{"id", testing::Type(common::DataTypeInt64)}});
  SqlParserOptions options = CheckingOptions(common::NewFrontendDatabaseSchema(schema));
  // Without this flag, db.orders would get the database-prefix error shown in the Messages test.
  options.HalvaneMode = true;
  EXPECT_THAT(ParseSql("select db.orders.id, id from db.orders", options).Status, IsOk());
  // Three-part names are still looked up whole and not found. An unknown two-part name is reported
  // with both parts, again at column 14.
  EXPECT_THAT(ParseSql("select * from a.b.c", options).Status,
              IsParseErrorAt(0, 14, "Unable to find the table named 'a.b.c'."));
  EXPECT_THAT(ParseSql("select * from db.nope", options).Status,
              IsParseErrorAt(0, 14, "Unable to find the table named 'db.nope'."));
}

TEST(FromItemAst, JoinFields) {
  // type and hint are compared against JoinType and JoinHintExpression->JoinType. placement is the
  // expected JoinPlacement. force is the expected ForceJoinOrder when a hint node exists.
  struct Case {
    const char* from;
    int type;
    int64_t placement;
    int hint;  // -1: no hint node
    bool force = false;
  };
  // JoinPlacement is the offset of the join's first word, HASH included. With two spaces before
  // HASH it becomes 17. For repeated hint keys the later value wins. That is why join_type ends as
  // apply_join and the force_join_order pair ends false with a hint node still present.
  const Case cases[] = {
      {"a join b on true", JoinTypeInner, 16, -1},
      {"a inner join b on true", JoinTypeInner, 16, -1},
      {"a cross join b", JoinTypeCross, 16, -1},
      {"a full join b on true", JoinTypeFull, 16, -1},
      {"a full outer join b on true", JoinTypeFullOuter, 16, -1},
      {"a left join b on true", JoinTypeLeft, 16, -1},
      {"a left outer join b on true", JoinTypeLeftOuter, 16, -1},
      {"a right join b on true", JoinTypeRight, 16, -1},
      {"a right outer join b on true", JoinTypeRightOuter, 16, -1},
      {"a left hash join b on true", JoinTypeLeft, 16, JoinHintTypeHashJoin},
      {"a hash join b on true", JoinTypeInner, 16, JoinHintTypeHashJoin},
      {"a  hash  join b on true", JoinTypeInner, 17, JoinHintTypeHashJoin},
      {"a hash join @{force_join_order=true} b on true", JoinTypeInner, 16, JoinHintTypeHashJoin,
       true},
      {"a join @{join_type=hash_join, join_type=apply_join} b on true", JoinTypeInner, 16,
       JoinHintTypeApplyJoin},
      {"a join @{force_join_order=true, force_join_order=false} b on true", JoinTypeInner, 16,
       JoinHintTypeNone},
  };
  for (const Case& c : cases) {
    // The prefix is 14 characters long, so every placement below is an offset into the full text.
    // For example, the left operand a starts at 14.
    const std::string text = std::string("select * from ") + c.from;
    SCOPED_TRACE(text);
    ParseSqlResult r = ParseSql(text);
    ASSERT_THAT(r.Status, IsOk());
    const FromItem& item = FirstItem(*r.Output);
    ASSERT_EQ(item.Type, FromItemTypeJoin);
    const Join& join = *item.Join;
    EXPECT_EQ(join.JoinType, c.type);
    EXPECT_EQ(join.JoinPlacement, c.placement);
    // The join item itself is placed at its left operand, not at the join keyword.
    EXPECT_EQ(join.Placement, 14);
    // A hint of -1 means no hint node is expected at all. This differs from a node whose type is
    // JoinHintTypeNone.
    if (c.hint < 0) {
      EXPECT_EQ(join.JoinHintExpression, nullptr);
      continue;
    }
    ASSERT_NE(join.JoinHintExpression, nullptr);
    EXPECT_EQ(join.JoinHintExpression->JoinType, c.hint);
    EXPECT_EQ(join.JoinHintExpression->ForceJoinOrder, c.force);
  }
  // HASH alone makes a hint placed at HASH.
  ParseSqlResult r = ParseSql("select * from a hash join b on true");
  ASSERT_THAT(r.Status, IsOk());
  // The hint node created for HASH is placed at column 16, where HASH begins.
  EXPECT_EQ(FirstItem(*r.Output).Join->JoinHintExpression->Placement, 16);
}

TEST(FromItemAst, NamesAndOffsets) {
  // The mixed-case table and USING names here check that the stored names come out lowercased.
  ParseSqlResult r = ParseSql("select * from T join U using (Id, NAME)");
  ASSERT_THAT(r.Status, IsOk());
  const JoinCondition& condition = *FirstItem(*r.Output).Join->JoinCondition;
  ASSERT_EQ(condition.Type, JoinConditionTypeUsing);
  ASSERT_EQ(condition.Using.size(), 2u);
  EXPECT_EQ(condition.Using[0]->Column, "id");
  EXPECT_EQ(condition.Using[1]->Column, "name");
  // Offset 34 is where NAME begins, after "Id, ". Each USING entry keeps its own position.
  EXPECT_EQ(condition.Using[1]->Placement, 34);

  // WITH OFFSET after UNNEST is placed at WITH, after a table at its alias.
  r = ParseSql("select * from unnest(x) as V with offset as O");
  ASSERT_THAT(r.Status, IsOk());
  const FromItem& array = FirstItem(*r.Output);
  EXPECT_EQ(array.Type, FromItemTypeArray);
  // An UNNEST source has a path with no table name. Its alias and offset alias are stored
  // lowercased.
  EXPECT_EQ(array.FromPath->TableName, nullptr);
  EXPECT_EQ(array.FromPath->Alias, "v");
  ASSERT_NE(array.FromPath->WithOffset, nullptr);
  EXPECT_EQ(array.FromPath->WithOffset->Alias, "o");
  EXPECT_EQ(array.FromPath->WithOffset->Placement, 29);

  r = ParseSql("select * from t with offset as o");
  ASSERT_THAT(r.Status, IsOk());
  // For a table, the offset node sits at 31, the start of the alias o, rather than at WITH (16).
  EXPECT_EQ(FirstItem(*r.Output).FromPath->WithOffset->Placement, 31);

  // A two-part name is one of the service's tables in HalvaneMode.
  SqlParserOptions halvane;
  halvane.HalvaneMode = true;
  r = ParseSql("select * from `db.Orders`@{force_index=MyIndex}", halvane);
  ASSERT_THAT(r.Status, IsOk());
  const FromPath& path = *FirstItem(*r.Output).FromPath;
  // The backticked name is split at the dot into two lowercased elements. The index hint is
  // lowercased too.
  EXPECT_THAT(path.TableName->Elements, ElementsAre("db", "orders"));
  EXPECT_EQ(path.TableHint, "myindex");
}

// WITH OFFSET and its alias are part of the structural hash.
TEST(FromPath, WithOffsetIsHashed) {
  // Every pair of these five texts must hash differently. The list includes a plain alias against
  // an offset alias with the same name.
  std::vector<uint64_t> hashes;
  for (const char* text :
       {"select * from t1", "select * from t1 with offset", "select * from t1 with offset as o",
        "select * from t1 with offset as p", "select * from t1 as o"}) {
    ParseSqlResult r = ParseSql(text);
    ASSERT_THAT(r.Status, IsOk());
    hashes.push_back(r.Output->Statements[0]->GetHash());
  }
  for (size_t i = 0; i < hashes.size(); ++i) {
    for (size_t j = i + 1; j < hashes.size(); ++j) EXPECT_NE(hashes[i], hashes[j]) << i << " " << j;
  }
  // Parsing the same text again must give the same hash as the first parse. This shows the hash
  // depends only on the tree, not on the parse instance.
  EXPECT_EQ(ParseSql("select * from t1 with offset as o").Output->Statements[0]->GetHash(),
            hashes[2]);
}

// A table path mapper that moves every user table under "v2_".
class PrefixMapper : public TablePathMapper {
 public:
  common::Result<std::unique_ptr<Path>> MapTablePath(const Path& path,
                                                     const common::ExecutionContext&) override {
    // For paths with more than one part, an empty pointer is returned. The expected text below
    // keeps information_schema.tables as written.
    if (path.GetNumElements() != 1) return std::unique_ptr<Path>();
    // The new path keeps the original's origin and only prefixes its single element.
    return std::make_unique<Path>(path.Origin(),
                                  std::vector<std::string>{"v2_" + path.Elements[0]});
  }
};

TEST(FromPath, TableAccessAndMapping) {
  SqlParserOptions options = CheckingOptions();
  // The report is filled only when this option is set.
  options.EnableTableAccessReport = true;
  // The tables here sit in a join, a joined sub-query and an EXISTS sub-query. UNNEST of a literal
  // array is also used.
  ParseSqlResult r = ParseSql(
      "select * from a join (select * from b) s on true, unnest([1]) x where exists (select 1 "
      "from c)",
      options);
  ASSERT_THAT(r.Status, IsOk());
  // Each of the three tables is recorded once as a read, wherever it appears. The UNNEST of a
  // literal adds no entry.
  EXPECT_THAT(r.Output->TableAccess.Accesses,
              UnorderedElementsAre(Pair("a", ElementsAre(AccessTypeRead)),
                                   Pair("b", ElementsAre(AccessTypeRead)),
                                   Pair("c", ElementsAre(AccessTypeRead))));

  SqlParserOptions mapping;
  // Both the flag and a mapper are set. The canonical text printed by ToSql then shows the mapped
  // name in place of a.
  mapping.MapTablePaths = true;
  mapping.TablePathMapper = std::make_shared<PrefixMapper>();
  r = ParseSql("select * from a join information_schema.tables on true", mapping);
  ASSERT_THAT(r.Status, IsOk());
  EXPECT_THAT(r.Output->Statements[0]->ToSql(),
              IsOkAndHolds("select *\nfrom v2_a\ninner join information_schema.tables\n  on true"));
}

}  // namespace
}  // namespace halvane::sql
