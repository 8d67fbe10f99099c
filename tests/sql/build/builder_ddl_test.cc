// DDL statements end to end through ParseSql: the nodes the builder makes,
// their syntax and type checks with positions, their effect on the checking
// copy of the schema, and their canonical text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/database_schema.h"
#include "common/matchers.h"
#include "sql/check_cases.h"
#include "sql/parser.h"
#include "sql/tree/ddl_node.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::halvane::testing::IsParseErrorAt;

// owner (id key, s string(10), b bytes(max), n, tags array<string(10)>,
// nums array<int64>); child interleaved in owner, with the index
// child_by_cid.
common::DatabaseSchemaPtr OwnerChildSchema() {
  // The owner table's six columns are what EarlierDDLOfTheTextIsApplied expects to find unchanged
  // afterwards. Child is interleaved with ON DELETE CASCADE, so a SET ON DELETE on child passes
  // the check, while the same change on owner is refused.
  return testing::SchemaFromDDL({
      "CREATE TABLE owner (id INT64 NOT NULL, s STRING(10), b BYTES(MAX), n INT64, "
      "tags ARRAY<STRING(10)>, nums ARRAY<INT64>) PRIMARY KEY (id)",
      "CREATE TABLE child (id INT64, cid INT64) PRIMARY KEY (id, cid), "
      "INTERLEAVE IN PARENT owner ON DELETE CASCADE",
      "CREATE INDEX child_by_cid ON child (cid)",
  });
}

// ParseSql, run with these options, checks each statement against the given schema. The shared
// pointer is moved into CheckingOptions rather than copied again.
SqlParserOptions Checking(common::DatabaseSchemaPtr schema) {
  return testing::CheckingOptions(std::move(schema));
}

// The node of the one statement of a successful parse.
template <typename T>
const T* Only(const ParseSqlResult& r) {
  // EXPECT rather than ASSERT, because a helper returning a value cannot use ASSERT; the test goes
  // on, and each caller's ASSERT_NE on the returned pointer stops it instead.
  EXPECT_THAT(r.Status, IsOk());
  // A failed parse or a statement count other than one gives nullptr, so the caller never reads
  // Statements[0] of a bad result.
  if (!r.ok() || r.Output->Statements.size() != 1) return nullptr;
  return r.Output->Statements[0]->Get<T>();
}

TEST(CreateTableStatementAst, BuildsTheTableRecord) {
  // Mixed-case names, hex and MAX lengths, an array type and a DESC key together exercise every
  // part of the table record in one statement.
  auto r = ParseSql(
      "CREATE TABLE Users (Id INT64 NOT NULL, Name STRING(MAX), Data BYTES(0x10), "
      "Tags ARRAY<STRING(64)>) PRIMARY KEY (Id DESC)");
  const auto* create = Only<CreateTableStatement>(r);
  ASSERT_NE(create, nullptr);
  const common::TableSchema& table = *create->Schema;
  // Identifiers are folded to lower case in the record: Users becomes users and Id becomes id.
  EXPECT_EQ(table.Name, "users");
  ASSERT_EQ(table.Columns.size(), 4u);
  EXPECT_EQ(table.GetColumnNames(), (std::vector<std::string>{"id", "name", "data", "tags"}));
  EXPECT_TRUE(table.Columns[0]->NotNull);
  EXPECT_EQ(table.Columns[0]->DataType->BaseType, common::DataTypeInt64);
  EXPECT_FALSE(table.Columns[1]->NotNull);
  EXPECT_TRUE(table.Columns[1]->DataType->LengthMax);
  EXPECT_EQ(table.Columns[2]->DataType->BaseType, common::DataTypeBytes);
  // The hex length 0x10 is stored as 16 and printed back in decimal as bytes(16).
  EXPECT_EQ(table.Columns[2]->DataType->Length, 16);
  EXPECT_EQ(table.Columns[3]->DataType->DDLString(), "array<string(64)>");
  ASSERT_EQ(table.PrimaryKey.size(), 1u);
  EXPECT_EQ(table.PrimaryKey[0]->ColumnName, "id");
  EXPECT_TRUE(table.PrimaryKey[0]->DirectionDesc);
  EXPECT_TRUE(table.InterleaveName.empty());
  EXPECT_TRUE(table.SecondaryIndices.empty());
  EXPECT_EQ(r.Output->Statements[0]->GetStatementFamily(), StatementFamilyDDL);
  // The canonical form puts each column on its own two-space-indented line, closes the column list
  // on the last column, and keeps the key direction.
  EXPECT_EQ(r.Output->FormattedSql[0],
            "create table users (\n"
            "  id int64 not null,\n"
            "  name string(max),\n"
            "  data bytes(16),\n"
            "  tags array<string(64)>)\n"
            "primary key (id desc)");
}

TEST(CreateTableStatementAst, LengthsReadAsDecimalOrHex) {
  struct Case {
    const char* type;
    int64_t length;
    bool max;
  };
  const Case cases[] = {
      {"STRING(010)", 10, false}, {"BYTES(09)", 9, false},  {"STRING(0x1F)", 31, false},
      {"BYTES(0)", 0, false},     {"STRING(max)", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto r = ParseSql(std::string("create table t (a ") + c.type + ") primary key (a)");
    const auto* create = Only<CreateTableStatement>(r);
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->Schema->Columns[0]->DataType->Length, c.length);
    EXPECT_EQ(create->Schema->Columns[0]->DataType->LengthMax, c.max);
  }
  EXPECT_THAT(ParseSql("create table t (a STRING(99999999999999999999)) primary key (a)").Status,
              IsParseErrorAt(0, 25,
                             "Could not parse integer 99999999999999999999: the value is outside "
                             "the range of int64"));
}

TEST(CreateTableStatementAst, BackQuotedNamesAndInterleave) {
  // Back-quoting keeps `Key` a name, yet it is still lower-cased; the parent name P is folded to p
  // as well.
  auto r = ParseSql(
      "create table C (p int64, `Key` int64) primary key (p, `Key` desc), interleave in parent P");
  const auto* create = Only<CreateTableStatement>(r);
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->Schema->Columns[1]->Name, "key");
  EXPECT_EQ(create->Schema->PrimaryKey[1]->ColumnName, "key");
  EXPECT_EQ(create->Schema->InterleaveName, "p");
  EXPECT_FALSE(create->Schema->InterleaveOnDeleteCascade);
  // Without an ON DELETE clause the canonical text spells out "on delete no action", and a key
  // with no direction prints as "asc".
  EXPECT_EQ(r.Output->FormattedSql[0],
            "create table c (\n"
            "  p int64,\n"
            "  `key` int64)\n"
            "primary key (p asc, `key` desc),\n"
            "interleave in parent p\n"
            "on delete no action");

  struct Case {
    const char* on_delete;
    bool cascade;
  };
  // Only an explicit CASCADE sets the flag; NO ACTION and an omitted clause both leave it false.
  for (const Case& c :
       {Case{" ON DELETE CASCADE", true}, Case{" ON DELETE NO ACTION", false}, Case{"", false}}) {
    SCOPED_TRACE(c.on_delete);
    auto with = ParseSql(std::string("CREATE TABLE c (a INT64) PRIMARY KEY (a), INTERLEAVE IN "
                                     "PARENT P") +
                         c.on_delete);
    const auto* table = Only<CreateTableStatement>(with);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Schema->InterleaveOnDeleteCascade, c.cascade);
  }
}

TEST(CreateIndexStatementAst, BuildsTheIndexRecord) {
  // UNIQUE and NULL_FILTERED are combined here; the plain statement below shows the defaults when
  // both are left out.
  auto r =
      ParseSql("CREATE UNIQUE NULL_FILTERED INDEX Ix ON T (a) STORING (B, c), INTERLEAVE IN P");
  const auto* create = Only<CreateIndexStatement>(r);
  ASSERT_NE(create, nullptr);
  const common::IndexSchema& index = *create->Index;
  EXPECT_EQ(index.Name, "ix");
  EXPECT_EQ(index.TableName, "t");
  EXPECT_TRUE(index.Unique);
  EXPECT_TRUE(index.NullFiltered);
  ASSERT_EQ(index.Keys.size(), 1u);
  EXPECT_EQ(index.Keys[0]->ColumnName, "a");
  // A key column given without a direction is stored as ascending.
  EXPECT_FALSE(index.Keys[0]->DirectionDesc);
  EXPECT_EQ(index.Storing, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(index.Interleave, "p");

  auto plain_result = ParseSql("create index ix on t (a)");
  const auto* plain = Only<CreateIndexStatement>(plain_result);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->Index->Unique);
  EXPECT_TRUE(plain->Index->Storing.empty());
  EXPECT_TRUE(plain->Index->Interleave.empty());
}

TEST(AlterTableStatementAst, BuildsTheChange) {
  // HalvaneMode is what lets the two-segment table name a.b through;
  // DDLStatements.MultiSegmentNamesOutsideHalvaneMode shows the refusal without it.
  SqlParserOptions halvane = DefaultSqlParserOptions();
  halvane.HalvaneMode = true;
  auto r = ParseSql("ALTER TABLE a.b DROP COLUMN C", halvane);
  const auto* alter = Only<AlterTableStatement>(r);
  ASSERT_NE(alter, nullptr);
  EXPECT_EQ(alter->TableName->Elements, (std::vector<std::string>{"a", "b"}));
  // Placements are zero-based offsets into the text. "ALTER TABLE " is 12 characters long, so a.b
  // starts at 12. Counting on through "a.b DROP COLUMN " puts C at 28.
  EXPECT_EQ(alter->TableName->Placement, 12);
  EXPECT_EQ(alter->ParsedTableAlteration->Type, common::TableAlterationTypeDropColumn);
  EXPECT_EQ(alter->ParsedTableAlteration->ColumnName, "c");
  EXPECT_EQ(alter->ParsedTableAlteration->ColumnPlacement, 28);

  auto add_result = ParseSql("alter table t add column `Key` int64");
  const auto* add = Only<AlterTableStatement>(add_result);
  ASSERT_NE(add, nullptr);
  // GetTableAlteration turns the parsed change into a common::TableAlteration, the form that
  // carries a ColumnDefinition for ADD COLUMN.
  const common::TableAlteration change = add->ParsedTableAlteration->GetTableAlteration();
  EXPECT_EQ(change.Type, common::TableAlterationTypeAddColumn);
  ASSERT_NE(change.ColumnDefinition, nullptr);
  EXPECT_EQ(change.ColumnDefinition->Name, "key");
  // The column definition's placement, 25, is the offset of the opening back-quote of `Key`, just
  // after "alter table t add column ".
  EXPECT_EQ(add->ParsedTableAlteration->ParsedColumnDefinition->Placement, 25);

  auto cascade_result = ParseSql("alter table t set on delete cascade");
  const auto* cascade = Only<AlterTableStatement>(cascade_result);
  ASSERT_NE(cascade, nullptr);
  EXPECT_EQ(cascade->ParsedTableAlteration->Type, common::TableAlterationTypeSetOnDelete);
  EXPECT_TRUE(cascade->ParsedTableAlteration->OnDeleteCascade);
}

TEST(CreateDatabaseStatementAst, LowerCasesTheName) {
  // A bare database name may contain a hyphen and digits; it is lower-cased like the other names.
  auto r = ParseSql("CREATE DATABASE My-Db1");
  const auto* create = Only<CreateDatabaseStatement>(r);
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->Name, "my-db1");
  EXPECT_EQ(r.Output->FormattedSql[0], "create database my-db1");
}

// Canonical text of each form; the text parsed again prints the same and
// hashes alike.
TEST(DDLStatements, CanonicalTextRoundTrip) {
  // Each pair holds a source text and its expected canonical text. Besides the exact print, the
  // helper reparses the canonical text and requires the same print and the same hash.
  testing::ExpectCanonicalRoundTrip({
      {"CREATE TABLE c (p INT64) PRIMARY KEY (p), INTERLEAVE IN PARENT P ON DELETE CASCADE",
       "create table c (\n  p int64)\nprimary key (p asc),\ninterleave in parent p\n"
       "on delete cascade"},
      {"create table t (a date, b timestamp, c bool, d float64, e array<bytes(max)> not null,) "
       "primary key (a, b desc)",
       "create table t (\n  a date,\n  b timestamp,\n  c bool,\n  d float64,\n"
       "  e array<bytes(max)> not null)\nprimary key (a asc, b desc)"},
      {"CREATE UNIQUE INDEX ix ON t (a DESC) STORING (b), INTERLEAVE IN p",
       "create unique index ix\non t (a desc)\nstoring (b),\ninterleave in p"},
      {"CREATE UNIQUE NULL_FILTERED INDEX Ix ON T (a) STORING (B, c), INTERLEAVE IN P",
       "create unique null_filtered index ix\non t (a asc)\nstoring (b, c),\ninterleave in p"},
      {"create null_filtered index ix on t (`key`, b)",
       "create null_filtered index ix\non t (`key` asc, b asc)"},
      // Every word of the DDL mode stays back-quoted, INSTANCE included.
      {"create table t (`Instance` int64, `column` bool) primary key (`instance` desc)",
       "create table t (\n  `instance` int64,\n  `column` bool)\nprimary key (`instance` desc)"},
      // So does a reserved word of queries, which the service refuses bare.
      {"create table t (a int64, `Select` int64, `order` string(max)) primary key (`select`)",
       "create table t (\n  a int64,\n  `select` int64,\n  `order` string(max))\n"
       "primary key (`select` asc)"},
      {"alter table t add column `limit` bool", "alter table t\nadd column `limit` bool"},
      {"ALTER TABLE t DROP COLUMN x", "alter table t\ndrop column x"},
      {"ALTER TABLE t SET ON DELETE CASCADE", "alter table t\nset on delete cascade"},
      {"alter table t set on delete no action", "alter table t\nset on delete no action"},
      {"ALTER TABLE t ADD COLUMN `Key` STRING(10) NOT NULL",
       "alter table t\nadd column `key` string(10) not null"},
      {"ALTER TABLE t ALTER COLUMN c ARRAY<BYTES(MAX)>",
       "alter table t\nalter column c array<bytes(max)>"},
      {"CREATE DATABASE abc", "create database abc"},
      {"DROP TABLE Orders", "drop table orders"},
      {"DROP INDEX Ix", "drop index ix"},
  });
}

TEST(DDLStatements, HashesTellChangesApart) {
  // A failed parse is reported by the EXPECT and hashes as 0, so the comparisons below still run.
  auto hash = [](const char* text) {
    auto r = ParseSql(text);
    EXPECT_THAT(r.Status, IsOk());
    return r.ok() ? r.Output->Statements[0]->GetHash() : 0;
  };
  // Each pair differs in a single detail: key direction, UNIQUE, add versus alter column, the
  // column name, the ON DELETE action, or the database name. The hash must reflect that detail.
  EXPECT_NE(hash("create table t (a int64) primary key (a)"),
            hash("create table t (a int64) primary key (a desc)"));
  EXPECT_NE(hash("create index i on t (a)"), hash("create unique index i on t (a)"));
  EXPECT_NE(hash("alter table t add column a int64"), hash("alter table t alter column a int64"));
  EXPECT_NE(hash("alter table t drop column a"), hash("alter table t drop column b"));
  EXPECT_NE(hash("alter table t set on delete cascade"),
            hash("alter table t set on delete no action"));
  EXPECT_NE(hash("create database abc"), hash("create database abd"));
}

TEST(DDLStatements, MultiSegmentNamesOutsideHalvaneMode) {
  // Each text must parse in HalvaneMode and be refused with its message under default options. The
  // check covers the table name of CREATE TABLE, CREATE INDEX, ALTER TABLE and DROP TABLE.
  testing::ExpectRefusedOutsideHalvaneMode({
      {"create table a.b (x int64) primary key (x)",
       "Cannot create table 'a.b' because it has multiple segments in its path name."},
      {"create index ix on a.b (x)",
       "Cannot create index on table 'a.b' because the table name has multiple segments in its "
       "path name."},
      {"alter table a.b drop column c",
       "Cannot alter table 'a.b' because it has multiple segments in its path name."},
      {"drop table a.b",
       "Cannot drop table 'a.b' because it has multiple segments in its path name."},
  });
  // Only the dotted CREATE TABLE below uses these options. The index statement is parsed with the
  // defaults and still passes.
  SqlParserOptions halvane = DefaultSqlParserOptions();
  halvane.HalvaneMode = true;
  // Index names, parents and STORING names are never checked.
  EXPECT_THAT(ParseSql("create index a.ix on t (x) storing (a.b), interleave in p.q").Status,
              IsOk());
  auto dotted = ParseSql("create table a.b (x int64) primary key (x)", halvane);
  const auto* create = Only<CreateTableStatement>(dotted);
  ASSERT_NE(create, nullptr);
  // The segments are kept joined by a dot in the table record's name.
  EXPECT_EQ(create->Schema->Name, "a.b");
}

TEST(AlterTableStatement, ChecksAgainstTheSchema) {
  // A case with a line, a column and a message must fail there with that message; a case with only
  // text must pass the check. Positions point at the table or column name being checked, for
  // example column 29 after "alter table owner add column ".
  testing::ExpectChecks(
      {
          {"alter table nope add column c int64", 0, 12, "Could not find table 'nope' to alter."},
          {"alter table owner add column c int64 not null", 0, 29,
           "Cannot add a new column with NOT NULL set. You must first add the column then alter it "
           "to NOT NULL."},
          {"alter table owner add column s int64 not null", 0, 29,
           "Cannot add a new column with NOT NULL set. You must first add the column then alter it "
           "to NOT NULL."},
          {"alter table owner add column S int64", 0, 29,
           "Column 's' already exists on table 'owner'."},
          {"alter table OWNER add column c int64"},
          {"alter table owner alter column nope int64", 0, 31,
           "Could not find column 'nope' on table 'owner'."},
          {"alter table owner alter column n string(max)", 0, 31,
           "Can only alter a column type from STRING or BYTES."},
          {"alter table owner alter column s int64", 0, 31,
           "Can only alter a column type to STRING or BYTES."},
          {"alter table owner alter column tags array<int64>", 0, 31,
           "Can only alter a column type to STRING or BYTES."},
          {"alter table owner alter column nums array<string(10)>", 0, 31,
           "Can only alter a column type from STRING or BYTES."},
          {"alter table owner alter column tags string(10)", 0, 31,
           "Can only alter a column type from STRING or BYTES."},
          {"alter table owner alter column s bytes(max)"},
          {"alter table owner alter column b string(1)"},
          {"alter table owner alter column tags array<bytes(10)>"},
          {"alter table owner alter column n int64 not null"},
          {"alter table owner alter column s string(20) not null"},
          {"help;\nalter table owner\n  drop column id", 2, 14,
           "Cannot drop column 'id' because it is part of the primary key of table 'owner'."},
          {"help;\nalter table owner\n  drop column nope", 2, 14,
           "Could not find column 'nope' on table 'owner'."},
          {"alter table owner drop column N"},
          {"alter table owner set on delete cascade", 0, 0,
           "Cannot change ON DELETE setting of a non-interleaved table."},
          {"alter table child set on delete no action"},
      },
      [] { return Checking(OwnerChildSchema()); });
}

TEST(DropStatements, ChecksAgainstTheSchema) {
  // One schema serves all three parses. The third still finds child_by_cid, which shows the
  // earlier parses did not change it.
  auto schema = OwnerChildSchema();
  // Dropping child removes child_by_cid from the checking copy, so the following DROP INDEX fails
  // at column 29, where "drop index" begins.
  EXPECT_THAT(ParseSql("drop table Child; drop index CHILD_BY_CID", Checking(schema)).Status,
              IsParseErrorAt(0, 29, "Could not find index 'child_by_cid' to drop."));
  EXPECT_THAT(ParseSql("help;\n  drop index nope", Checking(schema)).Status,
              IsParseErrorAt(1, 13, "Could not find index 'nope' to drop."));
  EXPECT_THAT(ParseSql("drop index child_by_cid; drop table child", Checking(schema)).Status,
              IsOk());
}

// Later statements of a text are checked against the schema as the DDL
// before them leaves it, ALTER and DROP included; the caller's schema stays.
TEST(DDLStatements, EarlierDDLOfTheTextIsApplied) {
  // Every schema handed to ExpectChecks is kept, so the loop below can confirm that none was
  // changed by its parse.
  std::vector<common::DatabaseSchemaPtr> schemas;
  testing::ExpectChecks(
      {
          {"alter table owner add column c int64;\nalter table owner alter column c string(max)", 1,
           31, "Can only alter a column type from STRING or BYTES."},
          {"alter table owner add column c int64; alter table owner drop column c"},
          {"alter table owner drop column n;\nalter table owner alter column n int64", 1, 31,
           "Could not find column 'n' on table 'owner'."},
          // DROP TABLE finds the table as its check does, ignoring case.
          {"drop table Owner;\ndrop table owner", 1, 11, "Could not find table 'owner' to drop."},
          {"drop index child_by_cid;\ndrop index child_by_cid", 1, 11,
           "Could not find index 'child_by_cid' to drop."},
          {"create table t2 (x int64) primary key (x); alter table t2 add column y int64"},
          {"create table t2 (x int64) primary key (x); create index ix on t2 (x); drop index ix"},
          {"create database other; alter table owner drop column n"},
          // A change that cannot be applied is its statement's error.
          {"help;\ncreate index ix on nope (a); help", 1, 0, "Could not find table named nope"},
          {"create table OWNER (x int64) primary key (x); help", 0, 0,
           "Table already exists in schema"},
          {"create index child_by_cid on child (id); help", 0, 0,
           "Index child_by_cid already exists."},
      },
      [&] {
        schemas.push_back(OwnerChildSchema());
        return Checking(schemas.back());
      });
  // After every case the caller's schema still holds owner and child, and owner keeps its six
  // columns. Tables[0] is owner, the first table the DDL creates.
  for (const auto& schema : schemas) {
    auto names = schema->GetTableNames();
    ASSERT_THAT(names, IsOk());
    EXPECT_EQ(*names, (std::vector<std::string>{"owner", "child"}));
    EXPECT_EQ(schema->DefaultSchemata->Tables[0]->Columns.size(), 6u);
  }
}

// The schema gets its own records: a later ALTER COLUMN does not rewrite
// the column an earlier statement added, nor the caller's schema.
TEST(DDLStatements, LaterAlterLeavesEarlierStatementsAlone) {
  auto schema = OwnerChildSchema();
  // Column c and table t2 are each changed by a later ALTER COLUMN in the same text. The canonical
  // text of the statements that created them must still show string(10).
  auto r = ParseSql(
      "alter table owner add column c string(10); alter table owner alter column c bytes(max); "
      "create table t2 (d string(10)) primary key (d); alter table t2 alter column d bytes(max); "
      "help",
      Checking(schema));
  ASSERT_THAT(r.Status, IsOk());
  EXPECT_EQ(r.Output->FormattedSql[0], "alter table owner\nadd column c string(10)");
  EXPECT_EQ(r.Output->FormattedSql[2], "create table t2 (\n  d string(10))\nprimary key (d asc)");
  // The caller's owner table is read back to confirm it keeps its original column type.
  EXPECT_EQ(schema->DefaultSchemata->Tables[0]->GetColumn("s")->DataType->DDLString(),
            "string(10)");
}

TEST(DDLStatements, ApplySchemaChangeToAnotherSchema) {
  // Without checking options the ALTER parses even though no table t exists. Applying it
  // afterwards to an empty schema is where the missing table is found, at position 0,0.
  auto alter = ParseSql("alter table t add column c int64");
  ASSERT_THAT(alter.Status, IsOk());
  auto empty = common::NewDatabaseSchema();
  EXPECT_THAT(alter.Output->Statements[0]->ApplySchemaChange(*empty),
              IsParseErrorAt(0, 0, "Could not find table t to apply table alter."));

  // The schema model's own refusal, as the statement's error.
  auto set = ParseSql("alter table owner set on delete cascade");
  // ApplySchemaChange passes the schema model's refusal through as a parse error at 0,0; its
  // wording differs from the checker's message for the same change.
  ASSERT_THAT(set.Status, IsOk());
  auto schema = OwnerChildSchema();
  EXPECT_THAT(set.Output->Statements[0]->ApplySchemaChange(*schema),
              IsParseErrorAt(0, 0, "Cannot change ON DELETE on a non-interleaved table."));

  // CREATE DATABASE names the schema and keeps only the information tables.
  auto database = ParseSql("create database fresh");
  ASSERT_THAT(database.Status, IsOk());
  // Applying CREATE DATABASE renames the schema, drops owner and child from the table list, and
  // leaves information_schema.tables reachable by path.
  EXPECT_THAT(database.Output->Statements[0]->ApplySchemaChange(*schema), IsOk());
  EXPECT_EQ(schema->Name, "fresh");
  EXPECT_TRUE(schema->GetTableNames()->empty());
  auto info = schema->GetTableFromPath({"information_schema", "tables"}, {});
  ASSERT_THAT(info, IsOk());
  EXPECT_NE(*info, nullptr);
}

TEST(DDLStatements, TableAccess) {
  SqlParserOptions options;
  // The report is filled only when EnableTableAccessReport is set; no schema is given, so the
  // names need not exist.
  options.EnableTableAccessReport = true;
  auto r = ParseSql(
      "create table t (a int64) primary key (a); create index ix on u (a); "
      "alter table v drop column c",
      options);
  ASSERT_THAT(r.Status, IsOk());
  const TableAccessReport& report = r.Output->TableAccess;
  // at() throws for a missing name, which fails the test, so each table must appear in the report.
  EXPECT_EQ(report.Accesses.at("t"), (std::vector<AccessType>{AccessTypeCreateTable}));
  // CREATE INDEX is recorded as an alter access on the indexed table u, not as an access of its
  // own kind.
  EXPECT_EQ(report.Accesses.at("u"), (std::vector<AccessType>{AccessTypeAlterTable}));
  EXPECT_EQ(report.Accesses.at("v"), (std::vector<AccessType>{AccessTypeAlterTable}));
}

}  // namespace
}  // namespace halvane::sql
