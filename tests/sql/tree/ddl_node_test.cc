/*
 * Checks the drop table and drop index nodes. It covers the syntax rule on dotted table paths,
 * lookups against the OrdersSchema fixture during type checking, the SQL text, tokens and hashes
 * the nodes produce, their table accessors, and how applying them changes a schema in place.
 * DropTable shares one query string between the statement origin and the name's path, so an error
 * on the name can be placed by its offset in that text.
 */
#include "sql/tree/ddl_node.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/database_schema.h"
#include "common/matchers.h"
#include "sql/parser_options.h"
#include "sql/schema_fixture.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::halvane::testing::IsOkAndHolds;
using ::halvane::testing::IsParseErrorAt;

using ::halvane::sql::testing::OrdersSchema;

// The query text is passed in, so the name's placement can point at a real offset inside it.
NodeOrigin At(const std::shared_ptr<const std::string>& q, int64_t placement) {
  return NodeOrigin{q, placement, 0};
}

// name_at is the byte offset of the name within sql. The name is split into a path whose origin
// sits at that offset, while the statement itself starts at offset 0.
std::unique_ptr<DropTableStatement> DropTable(const std::string& sql, int64_t name_at,
                                              const std::string& name) {
  auto q = std::make_shared<const std::string>(sql);
  return std::make_unique<DropTableStatement>(At(q, 0), SplitPath(name, At(q, name_at)));
}

// Without HalvaneMode, a path of more than one segment is refused. The error sits at the statement
// origin (0, 0), not at the name. With HalvaneMode the same node passes, and a one-segment name
// passes in either mode.
TEST(DropTableStatement, SegmentsOnlyInHalvaneMode) {
  SqlParserOptions plain, halvane;
  halvane.HalvaneMode = true;
  auto dotted = DropTable("drop table db.orders", 11, "db.orders");
  EXPECT_THAT(dotted->CheckSyntax(plain),
              IsParseErrorAt(0, 0,
                             "Cannot drop table 'db.orders' because it has multiple segments in "
                             "its path name."));
  EXPECT_THAT(dotted->CheckSyntax(halvane), IsOk());
  EXPECT_THAT(DropTable("drop table orders", 11, "orders")->CheckSyntax(plain), IsOk());
}

TEST(DropTableStatement, CheckTypesFindsTableIgnoringCase) {
  SqlParserOptions options;
  TypeContext context = NewTypeContext(options, OrdersSchema());
  // The table is found although the case differs, and a successful check yields a null type
  // pointer.
  auto found = DropTable("drop table ORDERS", 11, "ORDERS")->CheckTypes(context);
  ASSERT_THAT(found, IsOk());
  EXPECT_EQ(*found, nullptr);
  EXPECT_THAT(DropTable("help;\ndrop table nope", 17, "nope")->CheckTypes(context),
              IsParseErrorAt(1, 11, "Could not find table 'nope' to drop."));
}

TEST(DropIndexStatement, MissingIndexIsPlacedAtItsName) {
  SqlParserOptions options;
  TypeContext context = NewTypeContext(options, OrdersSchema());
  auto q = std::make_shared<const std::string>("drop index nope");
  // DropIndexStatement takes the name's offset as its own argument. A missing index is reported
  // there, at column 11 and raw Placement 11, instead of at the statement start.
  DropIndexStatement missing(At(q, 0), "nope", 11);
  auto r = missing.CheckTypes(context);
  EXPECT_THAT(r, IsParseErrorAt(0, 11, "Could not find index 'nope' to drop."));
  EXPECT_EQ(r.error().parse_error().Placement, 11);
  // The fixture defines an index named orders_by_id, so this drop type-checks.
  EXPECT_THAT(DropIndexStatement(At(q, 0), "orders_by_id", 11).CheckTypes(context), IsOk());
}

TEST(DropStatements, SqlHashAndTable) {
  auto table = DropTable("drop table db.orders", 11, "db.orders");
  // Wrapping the node in a SqlStatement and calling ToSql gives back the statement text.
  EXPECT_THAT(SqlStatement(NodeOrigin{}, StatementTypeDropTable, std::move(table)).ToSql(),
              IsOkAndHolds("drop table db.orders"));
  GenerateSqlContext c;
  DropTable("x", 0, "db.orders")->GenerateSql(c);
  // The dotted path is emitted as one identifier token, not one token per segment.
  EXPECT_EQ(c.Nodes().back(), (EnrichedSqlNode{EnrichedSqlNodeTypeIdent, "db.orders"}));

  auto q = std::make_shared<const std::string>("drop index ix");
  EXPECT_THAT(SqlStatement(At(q, 0), StatementTypeDropIndex,
                           std::make_unique<DropIndexStatement>(At(q, 0), "ix", 11))
                  .ToSql(),
              IsOkAndHolds("drop index ix"));

  // Hashes ignore query text and placement but depend on the path and on the index name.
  EXPECT_EQ(DropTable("a", 0, "a.b")->GetHash(), DropTable("zz a", 3, "a.b")->GetHash());
  EXPECT_NE(DropTable("a", 0, "a.b")->GetHash(), DropTable("a", 0, "a.c")->GetHash());
  EXPECT_NE(DropIndexStatement(At(q, 0), "a", 0).GetHash(),
            DropIndexStatement(At(q, 0), "b", 0).GetHash());

  // A drop table node exposes its table. HasTable is true, the access type is
  // AccessTypeDeleteTable, and SetTable replaces the path. A drop index node reports no table.
  auto drop = DropTable("drop table t", 11, "t");
  EXPECT_TRUE(HasTable(*drop));
  EXPECT_EQ(drop->GetTableAccessType(), AccessTypeDeleteTable);
  drop->SetTable(SplitPath("p.t"));
  EXPECT_EQ(drop->GetTable()->String(), "p.t");
  EXPECT_FALSE(HasTable(*std::make_unique<DropIndexStatement>(At(q, 0), "ix", 11)));
}

TEST(DropStatements, ApplySchemaChange) {
  auto schema = OrdersSchema();
  auto q = std::make_shared<const std::string>("drop index x");
  SqlStatement drop_index(At(q, 0), StatementTypeDropIndex,
                          std::make_unique<DropIndexStatement>(At(q, 0), "ORDERS_BY_ID", 11));
  EXPECT_THAT(drop_index.ApplySchemaChange(*schema), IsOk());
  // The first apply removed the index from the schema, so the second apply fails. Unlike
  // CheckTypes, this error sits at the statement origin (0, 0) and keeps the name's case as
  // written.
  EXPECT_THAT(drop_index.ApplySchemaChange(*schema),
              IsParseErrorAt(0, 0, "Could not find index named ORDERS_BY_ID."));

  SqlStatement drop_table(At(q, 0), StatementTypeDropTable, DropTable("drop table t", 11, "t"));
  EXPECT_THAT(drop_table.ApplySchemaChange(*schema),
              IsParseErrorAt(0, 0, "Could not find table t."));
  SqlStatement drop_orders(At(q, 0), StatementTypeDropTable,
                           DropTable("drop table orders", 11, "orders"));
  EXPECT_THAT(drop_orders.ApplySchemaChange(*schema), IsOk());
  // No tables remain after dropping orders, which shows the fixture held only that one table.
  auto names = schema->GetTableNames();
  ASSERT_THAT(names, IsOk());
  EXPECT_TRUE(names->empty());
}

}  // namespace
}  // namespace halvane::sql
