// The schema named "empty" and the local development schema with its rows.
// The information_schema tables they share are built in
// information_schemata.cc.
#include "common/builtin_schemas.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/table_schema.h"

namespace halvane::common {
namespace {

// Builds a primary-key or index part from the column name alone; every other field of the KeyPart
// keeps its default.
KeyPartPtr Ascending(std::string column) {
  auto part = std::make_shared<KeyPart>();
  part->ColumnName = std::move(column);
  return part;
}

// A foo table has "col_date" and a not-null "col_int"; a bar table has
// neither. Every table gets records of its own.
TableSchemaPtr DevTable(std::string name, bool foo) {
  // The columns are pushed in the same order in which DevRows builds each row's values, so that
  // the value at index i belongs to column i.
  auto t = std::make_shared<TableSchema>();
  t->Name = std::move(name);
  t->Columns.push_back(NewColumnDefinition("id", DataTypeInt64));
  t->Columns.push_back(foo ? NewColDef("col_int", DataTypeInt64, true)
                           : NewColumnDefinition("col_int", DataTypeInt64));
  auto col_string = std::make_shared<ColumnDefinition>();
  col_string->Name = "col_string";
  // A bounded string of 32 bytes, not MAX, so its DDL text is "string(32)" and SizeInBytes gives
  // 32.
  col_string->DataType = NewDataTypeString(DataTypeString, false, 32);
  t->Columns.push_back(std::move(col_string));
  t->Columns.push_back(NewColumnDefinition("col_float", DataTypeFloat64));
  t->Columns.push_back(NewColumnDefinition("col_bool", DataTypeBool));
  t->Columns.push_back(NewColumnDefinition("col_timestamp", DataTypeTimestamp));
  // col_date comes last, which is why DevRows appends the date text after all the other values.
  if (foo) t->Columns.push_back(NewColumnDefinition("col_date", DataTypeDate));
  t->PrimaryKey.push_back(Ascending("id"));
  return t;
}

// The index copies the table's current Name, so the table has to be named before this is called.
void AddColIntIndex(TableSchema& table, std::string index_name) {
  auto index = std::make_shared<IndexSchema>();
  index->Name = std::move(index_name);
  index->TableName = table.Name;
  index->Keys.push_back(Ascending("col_int"));
  table.SecondaryIndices.push_back(std::move(index));
}

DatabaseSchemaPtr BuildServerDevSchema() {
  auto foo = DevTable("data_foo", true);
  AddColIntIndex(*foo, "index1");
  auto foo_pinecrow = DevTable("data_foo_pinecrow", true);
  AddColIntIndex(*foo_pinecrow, "index1_pinecrow");

  auto out = NewDatabaseSchema();
  // The tables are listed in the order ServerDevSchema promises, and the two bar tables are built
  // in place without an index.
  out->DefaultSchemata->Tables = {std::move(foo), DevTable("data_bar", false),
                                  std::move(foo_pinecrow), DevTable("data_bar_pinecrow", false)};
  return out;
}

std::vector<std::vector<ParameterValue>> DevRows(bool foo) {
  std::vector<std::vector<ParameterValue>> rows;
  // Six rows, with id 1 to 6. Odd ids get 123, 838.134 and true, and even ids get 124, 123.134 and
  // false; row 2, for example, is 2, 124, "string2", 123.134, false and the current time.
  for (int64_t i = 1; i <= 6; ++i) {
    const bool odd = i % 2 == 1;
    std::vector<ParameterValue> row = {
        ParameterValue(i),
        ParameterValue(int64_t{odd ? 123 : 124}),
        ParameterValue(std::string("string") + std::to_string(i)),
        ParameterValue(odd ? 838.134 : 123.134),
        ParameterValue(odd),
        ParameterValue(Timestamp(std::chrono::system_clock::now())),
    };
    if (foo) row.emplace_back(std::string("2010-01-02"));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

DatabaseSchemaPtr EmptyDatabaseSchema() {
  // Built on the first call, with function-local static initialisation run once even if several
  // threads call at the same time. The heap object is never deleted, so the handle can still be
  // returned during static destruction.
  static const DatabaseSchemaPtr* schema = [] {
    auto s = NewDatabaseSchema();
    s->Name = "empty";
    return new DatabaseSchemaPtr(std::move(s));
  }();
  return *schema;
}

DatabaseSchemaPtr ServerDevSchema() {
  static const DatabaseSchemaPtr* schema = new DatabaseSchemaPtr(BuildServerDevSchema());
  return *schema;
}

const RawTableData& ServerDevData() {
  // DevRows runs once per table and reads the clock once per row, so the timestamps may differ
  // between rows and between tables.
  static const RawTableData* data = new RawTableData{
      {"data_foo", DevRows(true)},
      {"data_bar", DevRows(false)},
      {"data_foo_pinecrow", DevRows(true)},
      {"data_bar_pinecrow", DevRows(false)},
  };
  return *data;
}

}  // namespace halvane::common
