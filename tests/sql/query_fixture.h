// A small schema and helpers for the end-to-end query tests: texts go through
// ParseSql and come back as canonical text, row types or errors.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/database_schema.h"
#include "common/matchers.h"
#include "sql/parser.h"
#include "sql/tree/node_checks.h"

namespace halvane::sql::testing {

struct ColumnSpec {
  std::string name;
  common::DataTypePtr type;
};

inline common::DataTypePtr Type(common::BaseDataType base) { return common::NewDataType(base); }

inline void AddTestTable(common::DatabaseSchema& schema, const std::string& name,
                         std::vector<ColumnSpec> columns, std::vector<std::string> indexes = {}) {
  auto table = std::make_shared<common::TableSchema>();
  table->Name = name;
  for (auto& c : columns) {
    auto column = std::make_shared<common::ColumnDefinition>();
    column->Name = c.name;
    column->DataType = c.type;
    table->Columns.push_back(column);
  }
  EXPECT_THAT(schema.AddTable(table), ::halvane::testing::IsOk());
  for (const auto& index_name : indexes) {
    auto index = std::make_shared<common::IndexSchema>();
    index->Name = index_name;
    index->TableName = name;
    EXPECT_THAT(schema.AddIndex(index), ::halvane::testing::IsOk());
  }
}

// t(a, b, c, x, y, z, id, d, ts, arr, flag) with the index t_by_b; t1(x, y);
// a(id, name, x); b(id, score, y); c(id, y); u(id float64, b, arr). Every id is
// int64 but u's.
inline common::DatabaseSchemaPtr QuerySchema() {
  using common::DataTypeInt64;
  auto schema = common::NewDatabaseSchema();
  AddTestTable(*schema, "t",
               {{"a", Type(DataTypeInt64)},
                {"b", common::NewDataTypeString(common::DataTypeString, true, 0)},
                {"c", Type(common::DataTypeFloat64)},
                {"x", Type(DataTypeInt64)},
                {"y", Type(DataTypeInt64)},
                {"z", Type(DataTypeInt64)},
                {"id", Type(DataTypeInt64)},
                {"d", Type(common::DataTypeDate)},
                {"ts", Type(common::DataTypeTimestamp)},
                {"arr", common::NewArrayDataType(DataTypeInt64)},
                {"flag", Type(common::DataTypeBool)}},
               {"t_by_b"});
  AddTestTable(*schema, "t1",
               {{"x", Type(DataTypeInt64)},
                {"y", common::NewDataTypeString(common::DataTypeString, false, 10)}});
  AddTestTable(*schema, "a",
               {{"id", Type(DataTypeInt64)},
                {"name", common::NewDataTypeString(common::DataTypeString, true, 0)},
                {"x", Type(DataTypeInt64)}});
  AddTestTable(*schema, "b",
               {{"id", Type(DataTypeInt64)},
                {"score", Type(common::DataTypeFloat64)},
                {"y", Type(DataTypeInt64)}});
  AddTestTable(*schema, "c", {{"id", Type(DataTypeInt64)}, {"y", Type(DataTypeInt64)}});
  AddTestTable(*schema, "u",
               {{"id", Type(common::DataTypeFloat64)},
                {"b", Type(DataTypeInt64)},
                {"arr", common::NewArrayDataType(DataTypeInt64)}});
  return schema;
}

// Formatting and type checking against QuerySchema (or `schema`).
inline SqlParserOptions CheckingOptions(common::DatabaseSchemaFetcherPtr schema = QuerySchema()) {
  SqlParserOptions options;
  options.FormatQuery = true;
  options.CheckTypes = true;
  options.DatabaseSchema = std::move(schema);
  return options;
}

inline ParseSqlResult Check(const std::string& text) { return ParseSql(text, CheckingOptions()); }

// The canonical text of the first statement, formatted without a schema;
// the error text when the parse fails.
inline std::string Canonical(const std::string& text) {
  ParseSqlResult r = ParseSql(text);
  if (!r.ok()) return "error: " + r.Status.error().ToString();
  if (r.Output->FormattedSql.empty()) return "no statement";
  return r.Output->FormattedSql[0];
}

// "name type, ..." of a row type, for compact expectations.
inline std::string RowString(const common::DataTypePtr& row) {
  if (row == nullptr) return "null";
  std::string out;
  for (const auto& field : row->StructTypes) {
    if (!out.empty()) out += ", ";
    out += field->Name.empty() ? "_" : field->Name;
    out += " " + common::ErrorString(field->Type);
  }
  return out;
}

// Expectations over tables of texts, each case under its own trace.
struct CanonicalCase {
  const char* text;
  const char* canonical;
  bool valid = true;  // also passes the type check against QuerySchema
};

// The canonical text; for a valid text also a clean check whose every node
// prints and hashes itself.
inline void ExpectCanonical(const CanonicalCase& c) {
  SCOPED_TRACE(c.text);
  EXPECT_EQ(Canonical(c.text), c.canonical);
  if (!c.valid) return;
  ParseSqlResult checked = Check(c.text);
  EXPECT_THAT(checked.Status, ::halvane::testing::IsOk());
  if (checked.ok()) {
    EXPECT_TRUE(NodesDefineOperations(*checked.Output->Statements[0]));
  }
}

struct ErrorCase {
  const char* text;
  int64_t row;
  int64_t col;
  const char* message;
};
struct RowCase {
  const char* text;
  const char* row;  // RowString of the query's row type
};

inline void ExpectErrors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(Check(c.text).Status, ::halvane::testing::IsParseErrorAt(c.row, c.col, c.message));
  }
}

inline void ExpectAccepted(const std::vector<const char*>& texts) {
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_THAT(Check(text).Status, ::halvane::testing::IsOk());
  }
}

inline void ExpectRowTypes(const std::vector<RowCase>& cases) {
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.text);
    ParseSqlResult r = Check(c.text);
    ASSERT_THAT(r.Status, ::halvane::testing::IsOk());
    EXPECT_EQ(RowString(r.Output->ColumnTypes[0]), c.row);
  }
}

}  // namespace halvane::sql::testing
