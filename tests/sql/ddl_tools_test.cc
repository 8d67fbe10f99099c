/*
 * Tests the DDL tools that turn CREATE TABLE and CREATE INDEX texts into a database schema and
 * turn a table record back into statements. DDLsToDatabaseSchema parses and applies its texts in
 * order. It stops at the first text that fails and still returns the schema holding what came
 * before. AddDDLsToDatabaseSchema applies every statement of each text to an existing schema, and
 * ApplyDDL applies one parsed statement. TableSchemaToCreateTableStatement yields the table's
 * create statement followed by one statement per secondary index.
 */
#include "sql/ddl_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/database_schema.h"
#include "common/matchers.h"
#include "sql/parser.h"
#include "sql/tree/ddl_node.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::IsOkAndHolds;
using ::halvane::testing::ReturnableFromEmptyBraces;
using ::testing::StartsWith;

// Uses EXPECT rather than ASSERT so a failed listing marks the test but still returns an empty
// list, letting the caller's comparison run and report too.
std::vector<std::string> TableNames(const common::DatabaseSchema& schema) {
  auto names = schema.GetTableNames();
  EXPECT_THAT(names, IsOk());
  return names.ok() ? *names : std::vector<std::string>{};
}

TEST(DDLsToDatabaseSchema, TablesThenIndexes) {
  static_assert(!ReturnableFromEmptyBraces<DDLSchemaResult>);
  DDLSchemaResult r = DDLsToDatabaseSchema({
      "CREATE TABLE orders (id INT64 NOT NULL, amount FLOAT64) PRIMARY KEY (id)",
      "CREATE INDEX orders_by_amount ON orders (amount DESC)",
  });
  // The schema is built from scratch, so it has an empty Name and only the tables the texts
  // create.
  ASSERT_THAT(r.Status, IsOk());
  ASSERT_NE(r.Schema, nullptr);
  EXPECT_EQ(r.Schema->Name, "");
  EXPECT_EQ(TableNames(*r.Schema), (std::vector<std::string>{"orders"}));
  auto index = r.Schema->GetIndexFromName("orders_by_amount");
  ASSERT_THAT(index, IsOk());
  ASSERT_NE(*index, nullptr);
  // DESC in the index text becomes DirectionDesc on the first key part.
  EXPECT_TRUE((*index)->Keys[0]->DirectionDesc);
  // information_schema.columns is found although no text created it, so a new schema already
  // carries it.
  auto info = r.Schema->GetTableFromPath({"information_schema", "columns"}, {});
  ASSERT_THAT(info, IsOk());
  EXPECT_NE(*info, nullptr);
}

// The index names table t before any text has created it, so the first text fails and the second
// is never applied.
TEST(DDLsToDatabaseSchema, FirstFailingTextStops) {
  DDLSchemaResult early = DDLsToDatabaseSchema({
      "CREATE INDEX ix ON t (a)",
      "CREATE TABLE t (a INT64) PRIMARY KEY (a)",
  });
  // The failure is kNotFound, and the schema still comes back non-null and empty.
  EXPECT_THAT(early.Status,
              IsErrorWith(common::ErrorKind::kNotFound, "Could not find table named t"));
  ASSERT_NE(early.Schema, nullptr);
  EXPECT_TRUE(TableNames(*early.Schema).empty());

  // T and t name the same table here, so the second text fails with kAlreadyExists and u, after
  // it, is never applied.
  DDLSchemaResult twice = DDLsToDatabaseSchema({
      "CREATE TABLE t (a INT64) PRIMARY KEY (a)",
      "CREATE TABLE T (b INT64) PRIMARY KEY (b)",
      "CREATE TABLE u (a INT64) PRIMARY KEY (a)",
  });
  EXPECT_THAT(twice.Status,
              IsErrorWith(common::ErrorKind::kAlreadyExists, "Table already exists in schema"));
  // Only the first t survives, with its own column a and not b.
  EXPECT_EQ(TableNames(*twice.Schema), (std::vector<std::string>{"t"}));
  EXPECT_EQ(twice.Schema->DefaultSchemata->Tables[0]->GetColumnNames(),
            (std::vector<std::string>{"a"}));

  // A parse error comes as ParseSql gives it.
  DDLSchemaResult bad = DDLsToDatabaseSchema({"CREATE TABLE t (a INT64)"});
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.Status.error().IsParseError());
  EXPECT_THAT(bad.Status.error().parse_error().Description, StartsWith("parse error : "));
}

// DDL as a database lists it: upper case, a comma after the last column,
// no blank before a key list, DDL words as plain column names.
TEST(DDLsToDatabaseSchema, ReadsTheDatabasesOwnForm) {
  // Upper-case names, trailing commas, PRIMARY KEY with no blank, and columns named Date, Key and
  // Storing all parse. The names are stored in lower case.
  DDLSchemaResult r = DDLsToDatabaseSchema({
      "CREATE TABLE Users (\n  UserId STRING(36) NOT NULL,\n  Email STRING(MAX),\n"
      "  Date DATE,\n  Key BYTES(1024),\n) PRIMARY KEY(UserId)",
      "CREATE TABLE KeyValues (\n  Key STRING(MAX) NOT NULL,\n  Value BYTES(MAX),\n"
      ") PRIMARY KEY(Key)",
      "CREATE TABLE Items (\n  UserId STRING(36) NOT NULL,\n  Key INT64 NOT NULL,\n"
      "  Storing ARRAY<STRING(MAX)>,\n  Note STRING(MAX),\n) PRIMARY KEY(UserId, Key DESC),\n"
      "  INTERLEAVE IN PARENT Users ON DELETE CASCADE",
      "CREATE UNIQUE INDEX ItemsByKey ON Items(Key) STORING (UserId, Note)",
      "CREATE TABLE BlobStoring (\n  Key STRING(MAX) NOT NULL,\n  Instance STRING(MAX),\n"
      ") PRIMARY KEY(Key)",
      "CREATE INDEX BlobStoringByInstance ON BlobStoring(Instance, Key)",
  });
  ASSERT_THAT(r.Status, IsOk());
  EXPECT_EQ(TableNames(*r.Schema),
            (std::vector<std::string>{"users", "keyvalues", "items", "blobstoring"}));
  const common::TableSchemaPtr users = r.Schema->DefaultSchemata->Tables[0];
  EXPECT_EQ(users->GetColumnNames(), (std::vector<std::string>{"userid", "email", "date", "key"}));
  // STRING(36) keeps its length of 36 on the column's data type.
  EXPECT_EQ(users->Columns[0]->DataType->Length, 36);
  EXPECT_TRUE(users->Columns[0]->NotNull);
  EXPECT_EQ(users->GetPrimaryKeyNames(), (std::vector<std::string>{"userid"}));
  const common::TableSchemaPtr kv = r.Schema->DefaultSchemata->Tables[1];
  EXPECT_EQ(kv->GetColumnNames(), (std::vector<std::string>{"key", "value"}));
  EXPECT_EQ(kv->GetPrimaryKeyNames(), (std::vector<std::string>{"key"}));
  const common::TableSchemaPtr items = r.Schema->DefaultSchemata->Tables[2];
  EXPECT_EQ(items->GetColumnNames(),
            (std::vector<std::string>{"userid", "key", "storing", "note"}));
  // Key DESC in the primary key marks the second key part, at index 1, as descending.
  EXPECT_TRUE(items->PrimaryKey[1]->DirectionDesc);
  // The interleave parent's name is lowered like every other name, and ON DELETE CASCADE sets its
  // flag.
  EXPECT_EQ(items->InterleaveName, "users");
  EXPECT_TRUE(items->InterleaveOnDeleteCascade);
  ASSERT_EQ(items->SecondaryIndices.size(), 1u);
  // The unique index lands on items, and its STORING list keeps the order of the text.
  EXPECT_EQ(items->SecondaryIndices[0]->Storing, (std::vector<std::string>{"userid", "note"}));
  const common::TableSchemaPtr blobs = r.Schema->DefaultSchemata->Tables[3];
  ASSERT_EQ(blobs->SecondaryIndices.size(), 1u);
  // Element 1 is the table's only index. Key parts written without a direction come out as asc,
  // and both column names come out quoted.
  EXPECT_THAT(
      TableSchemaToCreateTableStatement(blobs)[1]->ToSql(),
      IsOkAndHolds(
          "create index blobstoringbyinstance\non blobstoring (`instance` asc, `key` asc)"));
}

// One text holds three statements separated by semicolons, and all three are applied in order.
TEST(AddDDLsToDatabaseSchema, AppliesEveryStatementOfAText) {
  auto schema = common::NewDatabaseSchema();
  EXPECT_THAT(AddDDLsToDatabaseSchema(
                  *schema, {"create table a (x int64) primary key (x); create table b (y int64) "
                            "primary key (y); create index b_by_y on b (y)"}),
              IsOk());
  EXPECT_EQ(TableNames(*schema), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(schema->DefaultSchemata->Tables[1]->SecondaryIndices.size(), 1u);

  // A statement the tools cannot apply is reported, never skipped.
  EXPECT_THAT(
      AddDDLsToDatabaseSchema(*schema, {"create table c (x int64) primary key (x); drop table a"}),
      IsErrorWith(common::ErrorKind::kInvalidArgument, "don't know how to handle"));
  // c was added before drop table was refused, so statements applied ahead of a refusal stay in
  // the schema.
  EXPECT_EQ(TableNames(*schema), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ApplyDDL, OnlyCreateStatementsChangeTheSchema) {
  auto schema = common::NewDatabaseSchema();
  // help parses as a statement but not as DDL, so ApplyDDL refuses it with kInvalidArgument.
  auto query = ParseSql("help");
  ASSERT_THAT(query.Status, IsOk());
  EXPECT_THAT(ApplyDDL(*schema, *query.Output->Statements[0]),
              IsErrorWith(common::ErrorKind::kInvalidArgument, "Not a DDL statement"));

  auto ddl = ParseSql(
      "create table t (a string(10)) primary key (a); create index ix on t (a); drop table t; "
      "drop index ix; alter table t drop column a; create database dbx");
  ASSERT_THAT(ddl.Status, IsOk());
  const auto& statements = ddl.Output->Statements;
  EXPECT_THAT(ApplyDDL(*schema, *statements[0]), IsOk());
  EXPECT_THAT(ApplyDDL(*schema, *statements[1]), IsOk());
  // Drop table, drop index, alter table and create database each get the same kInvalidArgument
  // refusal. None of them removes t or sets the schema's Name.
  for (size_t i = 2; i < statements.size(); ++i) {
    SCOPED_TRACE(statements[i]->ToSql().value());
    EXPECT_THAT(ApplyDDL(*schema, *statements[i]),
                IsErrorWith(common::ErrorKind::kInvalidArgument, "don't know how to handle"));
  }
  EXPECT_EQ(TableNames(*schema), (std::vector<std::string>{"t"}));
  EXPECT_EQ(schema->Name, "");
  // Reapplying the create index finds ix already on t and fails with kAlreadyExists.
  EXPECT_THAT(ApplyDDL(*schema, *statements[1]),
              IsErrorWith(common::ErrorKind::kAlreadyExists, "Index ix already exists."));

  // The schema holds its own records, not the statements'.
  const common::TableSchemaPtr stored = schema->DefaultSchemata->Tables[0];
  // Both pointers differ, so later changes to the parsed statements cannot reach the schema.
  EXPECT_NE(stored, statements[0]->Get<CreateTableStatement>()->Schema);
  EXPECT_NE(stored->SecondaryIndices[0], statements[1]->Get<CreateIndexStatement>()->Index);
}

TEST(TableSchemaToCreateTableStatement, TableThenItsIndexes) {
  DDLSchemaResult r = DDLsToDatabaseSchema({
      "create table t (id int64 not null, `key` string(max), v array<int64>) primary key (id), "
      "interleave in parent p",
      "create unique index t_by_key on t (`key` desc) storing (v)",
      "create null_filtered index t_by_v on t (v)",
  });
  // The parent is not in the schema; the tools do not ask for it.
  ASSERT_THAT(r.Status, IsOk());
  // Parent p is named but absent from the schema, and applying the texts still succeeds.
  const common::TableSchemaPtr table = r.Schema->DefaultSchemata->Tables[0];
  auto statements = TableSchemaToCreateTableStatement(table);
  ASSERT_EQ(statements.size(), 3u);
  EXPECT_EQ(statements[0]->Type, StatementTypeCreateTable);
  // Unlike ApplyDDL, this statement points at the schema's record itself rather than a copy.
  EXPECT_EQ(statements[0]->Get<CreateTableStatement>()->Schema, table);  // the record itself
  EXPECT_EQ(statements[0]->GetQuery(), nullptr);
  // The output spells out what the text left implicit: asc on the primary key, and on delete no
  // action after the interleave clause.
  EXPECT_THAT(statements[0]->ToSql(),
              IsOkAndHolds("create table t (\n  id int64 not null,\n  `key` string(max),\n  v "
                           "array<int64>)\n"
                           "primary key (id asc),\ninterleave in parent p\non delete no action"));
  EXPECT_EQ(statements[1]->Type, StatementTypeCreateIndex);
  EXPECT_THAT(statements[1]->ToSql(),
              IsOkAndHolds("create unique index t_by_key\non t (`key` desc)\nstoring (v)"));
  EXPECT_THAT(statements[2]->ToSql(),
              IsOkAndHolds("create null_filtered index t_by_v\non t (v asc)"));
  // A null record yields no statements rather than an error.
  EXPECT_TRUE(TableSchemaToCreateTableStatement(nullptr).empty());
  // Without an input text to point into, a refusal stays a plain error.
  EXPECT_THAT(statements[0]->ApplySchemaChange(*r.Schema),
              IsErrorWith(common::ErrorKind::kAlreadyExists, "Table already exists in schema"));
}

// A record made outside the parser can hold names the parser never makes.
TEST(TableSchemaToCreateTableStatement, NamesFromElsewhere) {
  // A hand-built record keeps the mixed-case name Key as written. The output quotes it in both the
  // column list and the key.
  auto table = std::make_shared<common::TableSchema>();
  table->Name = "t";
  table->Columns.push_back(common::NewColumnDefinition("Key", common::DataTypeInt64));
  table->PrimaryKey.push_back(std::make_shared<common::KeyPart>(common::KeyPart{"Key", false}));
  auto statements = TableSchemaToCreateTableStatement(table);
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_THAT(statements[0]->ToSql(),
              IsOkAndHolds("create table t (\n  `Key` int64)\nprimary key (`Key` asc)"));

  // The statement made above reads the shared record, so this column pushed afterwards shows up in
  // its next ToSql.
  table->Columns.push_back(common::NewColumnDefinition("`odd", common::DataTypeInt64));
  // The text that failed never comes out, neither as text nor as tokens.
  EXPECT_THAT(statements[0]->ToSql(),
              IsErrorWith(common::ErrorKind::kInternal, "invalid column name `odd"));
  EXPECT_THAT(statements[0]->ToEnrichedSql(),
              IsErrorWith(common::ErrorKind::kInternal, "invalid column name `odd"));
}

}  // namespace
}  // namespace halvane::sql
