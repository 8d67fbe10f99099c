/*
 * Checks the built-in schemas and the data that goes with them. Describe flattens a table into
 * text: each column with its DDL type and not-null flag, then the key, an interleave marker and
 * each index. A whole schema can then be compared with one EXPECT_EQ, and a failure shows as a
 * readable text diff. The tests check that the accessors hand back one shared object on every
 * call, that a copy of the empty schema is independent of it, that lookups by path, table name and
 * index name find the right objects, and what rows the dev data holds.
 */
#include "common/builtin_schemas.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "common/matchers.h"

namespace halvane::common {
namespace {

using ::halvane::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A default-built context for the lookups that take one.
const ExecutionContext kCtx;

// One line per column ("name ddl-type [not null]"), then the key and the
// indexes, so a whole table compares as one text.
std::string Describe(const TableSchema& t) {
  std::string out = t.Name + "\n";
  for (const auto& c : t.Columns) {
    out += "  " + c->Name + " " + c->DataType->DDLString() + (c->NotNull ? " not null" : "") + "\n";
  }
  out += "  key";
  for (const auto& k : t.PrimaryKey) out += " " + k->ColumnName + (k->DirectionDesc ? " desc" : "");
  out += "\n";
  // Interleaving is shown only as a marker, so the parent name and the cascade flag themselves are
  // not compared.
  if (!t.InterleaveName.empty() || t.InterleaveOnDeleteCascade) out += "  interleaved\n";
  for (const auto& i : t.SecondaryIndices) {
    out += "  index " + i->Name + " on " + i->TableName + ":";
    for (const auto& k : i->Keys) out += " " + k->ColumnName + (k->DirectionDesc ? " desc" : "");
    if (i->Unique) out += " unique";
    if (i->NullFiltered) out += " null_filtered";
    // Storing columns and an index's interleave are likewise reduced to one marker.
    if (!i->Storing.empty() || !i->Interleave.empty()) out += " storing/interleave";
    out += "\n";
  }
  return out;
}

std::string Describe(const Schemata& s) {
  std::string out;
  // Tables appear in the order of s.Tables, so the expected text fixes their order too.
  for (const auto& t : s.Tables) out += Describe(*t);
  return out;
}

TEST(InformationSchemata, ReproducesTheServiceTables) {
  // "indexes" repeats "index_state" (first with its own string(100) type) and
  // keys on "column_name", which it does not have: the service's table as is.
  EXPECT_EQ(Describe(*InformationSchemata()),
            "schemata\n"
            "  catalog_name string(0) not null\n"
            "  schema_name string(0) not null\n"
            "  effective_timestamp int64\n"
            "  key catalog_name schema_name\n"
            "tables\n"
            "  table_catalog string(0) not null\n"
            "  table_schema string(0) not null\n"
            "  table_name string(0) not null\n"
            "  parent_table_name string(0)\n"
            "  on_delete_action string(0)\n"
            "  key table_catalog table_schema table_name\n"
            "columns\n"
            "  table_catalog string(0) not null\n"
            "  table_schema string(0) not null\n"
            "  table_name string(0) not null\n"
            "  column_name string(0) not null\n"
            "  ordinal_position int64 not null\n"
            "  column_default bytes(0)\n"
            "  data_type string(0)\n"
            "  is_nullable string(0)\n"
            "  spanner_type string(0)\n"
            "  key table_catalog table_schema table_name column_name\n"
            "indexes\n"
            "  table_catalog string(0) not null\n"
            "  table_schema string(0) not null\n"
            "  table_name string(0) not null\n"
            "  index_name string(0) not null\n"
            "  index_type string(0) not null\n"
            "  parent_table_name string(0) not null\n"
            "  is_unique bool not null\n"
            "  is_null_filtered bool not null\n"
            "  index_state string(100) not null\n"
            "  index_state string(0) not null\n"
            "  key table_catalog table_schema table_name index_name index_type column_name\n"
            "index_columns\n"
            "  table_catalog string(0) not null\n"
            "  table_schema string(0) not null\n"
            "  table_name string(0) not null\n"
            "  index_name string(0) not null\n"
            "  index_type string(0) not null\n"
            "  column_name string(0) not null\n"
            "  ordinal_position int64\n"
            "  column_ordering string(0)\n"
            "  is_nullable string(0)\n"
            "  spanner_type string(0)\n"
            "  key table_catalog table_schema table_name index_name index_type column_name\n");
}

TEST(InformationSchemata, BuiltOnceAndShared) {
  // These compare pointers, so each call yields the same object, and both database schemas point
  // at it.
  EXPECT_EQ(InformationSchemata(), InformationSchemata());
  EXPECT_EQ(EmptyDatabaseSchema()->InformationSchemata, InformationSchemata());
  EXPECT_EQ(ServerDevSchema()->InformationSchemata, InformationSchemata());
}

TEST(EmptyDatabaseSchema, NamedEmptyWithNoTables) {
  auto s = EmptyDatabaseSchema();
  EXPECT_EQ(s, EmptyDatabaseSchema());
  EXPECT_EQ(s->Name, "empty");
  ASSERT_NE(s->DefaultSchemata, nullptr);
  EXPECT_THAT(*s->GetTableNames(), IsEmpty());
  // A schema with no tables still counts as populated.
  EXPECT_TRUE(s->IsPopulated());
  EXPECT_EQ(s->GetCurrentSchema(), s);

  // The path asks for "INDEXES" and finds the table named "indexes", so this lookup does not
  // depend on upper case.
  auto r = s->GetTableFromPath({"information_schema", "INDEXES"}, kCtx);
  ASSERT_THAT(r, IsOk());
  ASSERT_NE(*r, nullptr);
  EXPECT_EQ((*r)->Name, "indexes");
}

TEST(EmptyDatabaseSchema, CopiesDoNotChangeTheSharedSchema) {
  // Adding a table to the copy must leave the shared schema's table list empty.
  auto copy = EmptyDatabaseSchema()->Copy();
  auto t = std::make_shared<TableSchema>();
  t->Name = "t";
  ASSERT_THAT(copy->AddTable(t), IsOk());
  EXPECT_THAT(*copy->GetTableNames(), ElementsAre("t"));
  EXPECT_THAT(*EmptyDatabaseSchema()->GetTableNames(), IsEmpty());
}

TEST(ServerDevSchema, Tables) {
  auto s = ServerDevSchema();
  EXPECT_EQ(s, ServerDevSchema());
  EXPECT_EQ(s->Name, "");
  EXPECT_TRUE(s->IsPopulated());
  // data_foo's col_int is not null where data_bar's is not. data_foo also has col_date, so foo
  // tables have 7 columns and bar tables 6, which the data test relies on.
  const std::string foo_columns =
      "  id int64\n"
      "  col_int int64 not null\n"
      "  col_string string(32)\n"
      "  col_float float64\n"
      "  col_bool bool\n"
      "  col_timestamp timestamp\n"
      "  col_date date\n"
      "  key id\n";
  const std::string bar_columns =
      "  id int64\n"
      "  col_int int64\n"
      "  col_string string(32)\n"
      "  col_float float64\n"
      "  col_bool bool\n"
      "  col_timestamp timestamp\n"
      "  key id\n";
  // The pinecrow tables repeat the column lists of their counterparts but have their own index
  // name.
  EXPECT_EQ(Describe(*s->DefaultSchemata),
            "data_foo\n" + foo_columns + "  index index1 on data_foo: col_int\n" +  //
                "data_bar\n" + bar_columns +                                        //
                "data_foo_pinecrow\n" + foo_columns +
                "  index index1_pinecrow on data_foo_pinecrow: col_int\n" +  //
                "data_bar_pinecrow\n" + bar_columns);
}

TEST(ServerDevSchema, Lookups) {
  auto s = ServerDevSchema();
  auto t = s->GetTableFromName("data_foo_pinecrow", kCtx);
  ASSERT_THAT(t, IsOk());
  ASSERT_NE(*t, nullptr);
  ASSERT_EQ((*t)->SecondaryIndices.size(), 1u);
  EXPECT_EQ((*t)->SecondaryIndices[0]->Name, "index1_pinecrow");

  // The index is found by name across the schema's tables, without naming data_foo.
  auto i = s->GetIndexFromName("index1");
  ASSERT_THAT(i, IsOk());
  ASSERT_NE(*i, nullptr);
  EXPECT_EQ((*i)->TableName, "data_foo");
}

TEST(ServerDevData, SixRowsPerTableInColumnOrder) {
  const auto& data = ServerDevData();
  // Comparing addresses checks that every call returns a reference to the same object.
  EXPECT_EQ(&data, &ServerDevData());
  ASSERT_EQ(data.size(), 4u);
  for (const char* table : {"data_foo", "data_bar", "data_foo_pinecrow", "data_bar_pinecrow"}) {
    SCOPED_TRACE(table);
    ASSERT_TRUE(data.contains(table));
    const auto& rows = data.at(table);
    // The width of each row comes from the schema: 7 for the foo tables and 6 for the bar tables.
    auto columns = (*ServerDevSchema()->GetTableFromName(table, kCtx))->Columns.size();
    ASSERT_EQ(rows.size(), 6u);
    for (int64_t i = 1; i <= 6; ++i) {
      SCOPED_TRACE(i);
      const auto& row = rows[i - 1];
      ASSERT_EQ(row.size(), columns);
      // Rows alternate by id. Row 1 holds 123, "string1", 838.134 and true; row 2 holds 124,
      // "string2", 123.134 and false.
      const bool odd = i % 2 == 1;
      EXPECT_EQ(std::get<int64_t>(row[0]), i);
      EXPECT_EQ(std::get<int64_t>(row[1]), odd ? 123 : 124);
      EXPECT_EQ(std::get<std::string>(row[2]), "string" + std::to_string(i));
      EXPECT_EQ(std::get<double>(row[3]), odd ? 838.134 : 123.134);
      EXPECT_EQ(std::get<bool>(row[4]), odd);
      EXPECT_TRUE(std::holds_alternative<Timestamp>(row[5]));
      // Only the foo tables have col_date, their seventh column.
      if (columns == 7) {
        EXPECT_EQ(std::get<std::string>(row[6]), "2010-01-02");
      }
    }
  }
}

}  // namespace
}  // namespace halvane::common
