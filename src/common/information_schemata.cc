// The five information_schema tables that every schema made by
// NewDatabaseSchema shares. Built once on first use and never changed.
#include <utility>

#include "common/database_schema.h"

namespace halvane::common {
namespace {

// One column of a built-in table: its name, its base type and whether it is declared not null.
struct ColumnRow {
  const char* name;
  BaseDataType type;
  bool not_null;
};

// Builds a table whose columns and primary key follow the order given; the key names are stored as
// KeyParts without any check against the columns.
TableSchemaPtr MakeTable(const char* name, std::initializer_list<ColumnRow> columns,
                         std::initializer_list<const char*> key) {
  auto t = std::make_shared<TableSchema>();
  t->Name = name;
  for (const auto& c : columns) t->Columns.push_back(NewColDef(c.name, c.type, c.not_null));
  for (const char* k : key) {
    auto part = std::make_shared<KeyPart>();
    part->ColumnName = k;
    t->PrimaryKey.push_back(std::move(part));
  }
  return t;
}

SchemataPtr BuildInformationSchemata() {
  // A short alias so the rows below stay aligned; it is the same type as DataTypeString.
  constexpr BaseDataType S = DataTypeString;
  // The tables are pushed in this order, but lookups go by folded name, so the order only shows in
  // listings.
  auto out = NewSchemata();
  // clang-format off
  out->Tables.push_back(MakeTable("schemata", {
      {"catalog_name",        S,              true},
      {"schema_name",         S,              true},
      {"effective_timestamp", DataTypeInt64,  false},
  }, {"catalog_name", "schema_name"}));

  out->Tables.push_back(MakeTable("tables", {
      {"table_catalog",     S, true},
      {"table_schema",      S, true},
      {"table_name",        S, true},
      {"parent_table_name", S, false},
      {"on_delete_action",  S, false},
  }, {"table_catalog", "table_schema", "table_name"}));

  out->Tables.push_back(MakeTable("columns", {
      {"table_catalog",    S,             true},
      {"table_schema",     S,             true},
      {"table_name",       S,             true},
      {"column_name",      S,             true},
      {"ordinal_position", DataTypeInt64, true},
      {"column_default",   DataTypeBytes, false},
      {"data_type",        S,             false},
      {"is_nullable",      S,             false},
      {"spanner_type",     S,             false},
  }, {"table_catalog", "table_schema", "table_name", "column_name"}));

  // Reproduces the service's table as it is: "index_state" appears twice, and
  // the key names "column_name", which is not one of the columns.
  auto indexes = MakeTable("indexes", {
      {"table_catalog",     S,            true},
      {"table_schema",      S,            true},
      {"table_name",        S,            true},
      {"index_name",        S,            true},
      {"index_type",        S,            true},
      {"parent_table_name", S,            true},
      {"is_unique",         DataTypeBool, true},
      {"is_null_filtered",  DataTypeBool, true},
      {"index_state",       S,            true},
      {"index_state",       S,            true},
  }, {"table_catalog", "table_schema", "table_name", "index_name", "index_type", "column_name"});
  // clang-format on
  indexes->Columns[8]->DataType = NewDataTypeString(DataTypeString, false, 100);
  // Pushed after the column at position 8, the first index_state, has had its type replaced, so
  // the stored table carries that type while the second index_state keeps the plain one.
  out->Tables.push_back(std::move(indexes));

  // clang-format off
  out->Tables.push_back(MakeTable("index_columns", {
      {"table_catalog",    S,             true},
      {"table_schema",     S,             true},
      {"table_name",       S,             true},
      {"index_name",       S,             true},
      {"index_type",       S,             true},
      {"column_name",      S,             true},
      {"ordinal_position", DataTypeInt64, false},
      {"column_ordering",  S,             false},
      {"is_nullable",      S,             false},
      {"spanner_type",     S,             false},
  }, {"table_catalog", "table_schema", "table_name", "index_name", "index_type", "column_name"}));
  // clang-format on
  return out;
}

}  // namespace

// Each call returns the same shared pointer, which is why schemas made by NewDatabaseSchema, and
// their copies, all hold one information list.
SchemataPtr InformationSchemata() {
  // The function-local static makes the first build happen once even when threads race, and the
  // heap pointer is never freed, so the list outlives static destruction.
  static const SchemataPtr* tables = new SchemataPtr(BuildInformationSchemata());
  return *tables;
}

}  // namespace halvane::common
