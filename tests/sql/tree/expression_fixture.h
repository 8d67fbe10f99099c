// Expressions built from SQL text and checked against one table, for the
// tests of expression, literal, function and CASE nodes: the text
// "select <expression>" is parsed, its one select column is built with the
// tree builder, and checks run in a context that sees the table t.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "common/data_type.h"
#include "common/database_schema.h"
#include "common/matchers.h"
#include "sql/build/builder.h"
#include "sql/parsegen/parse_bundle.h"
#include "sql/parsegen/syntax_error_listener.h"
#include "sql/parser_options.h"
#include "sql/tree/expression_node.h"
#include "sql/tree/type_context.h"

namespace halvane::sql::testing {

// The columns of t: a, b and c int64, f float64, s string, by bytes, flag
// bool, d date, ts timestamp, arr array<int64>, sarr array<string>,
// st struct<x int64, y string>, and ids, an array of such structs.
inline common::DataTypePtr TableTRow() {
  auto row = common::NewDataType(common::DataTypeStruct);
  auto add = [&row](const char* name, common::DataTypePtr type) {
    row->StructTypes.push_back(
        std::make_shared<common::StructType>(common::StructType{name, std::move(type)}));
  };
  for (const char* name : {"a", "b", "c"}) add(name, common::NewDataType(common::DataTypeInt64));
  add("f", common::NewDataType(common::DataTypeFloat64));
  add("s", common::NewDataType(common::DataTypeString));
  add("by", common::NewDataType(common::DataTypeBytes));
  add("flag", common::NewDataType(common::DataTypeBool));
  add("d", common::NewDataType(common::DataTypeDate));
  add("ts", common::NewDataType(common::DataTypeTimestamp));
  add("arr", common::NewArrayDataType(common::DataTypeInt64));
  add("sarr", common::NewArrayDataType(common::DataTypeString));
  auto st = common::NewDataType(common::DataTypeStruct);
  st->StructTypes.push_back(std::make_shared<common::StructType>(
      common::StructType{"x", common::NewDataType(common::DataTypeInt64)}));
  st->StructTypes.push_back(std::make_shared<common::StructType>(
      common::StructType{"y", common::NewDataType(common::DataTypeString)}));
  add("ids", common::NewArrayDataTypeWithDT(st->Copy()));
  add("st", st);
  return row;
}

// A schema with the one table t, for subqueries.
inline common::DatabaseSchemaPtr TableTSchema() {
  auto table = std::make_shared<common::TableSchema>();
  table->Name = "t";
  const common::DataTypePtr row = TableTRow();
  for (const auto& field : row->StructTypes) {
    auto column = std::make_shared<common::ColumnDefinition>();
    column->Name = field->Name;
    column->DataType = field->Type;
    table->Columns.push_back(column);
  }
  auto schema = common::NewDatabaseSchema();
  EXPECT_TRUE(schema->AddTable(table).ok());
  return schema;
}

class ExpressionFixture {
 public:
  ExpressionFixture() : context_(options_, TableTSchema()) {
    auto item = common::NewDataType(common::DataTypeStruct);
    item->StructTypes.push_back(
        std::make_shared<common::StructType>(common::StructType{"t", TableTRow()}));
    EXPECT_TRUE(context_.AddToTypeContext(item).ok());
  }

  // The expression of "select <text>". Positions count from the "s".
  common::Result<std::unique_ptr<Expression>> Build(const std::string& text) {
    const std::string query = "select " + text;
    parsegen::ParseBundle bundle(query);
    auto* errors = bundle.AddErrorListener(std::make_unique<parsegen::SyntaxErrorCollector>());
    auto* statement = bundle.Start()->statement_list()->statement(0);
    if (!errors->empty()) {
      return common::Error::Internal("syntax error in " + query + ": " +
                                     errors->errors()[0].message);
    }
    auto* column = statement->query_statement()
                       ->query_expression()
                       ->select_()
                       ->select_column_list()
                       ->select_column(0);
    EXPECT_NE(column->expression(), nullptr) << query;
    Builder builder(std::make_shared<const std::string>(query));
    return builder.ExpressionAst(column->expression());
  }

  // Builds and type-checks; a build error is returned as it is.
  DataTypeResult Check(const std::string& text) {
    auto built = Build(text);
    if (!built.ok()) return std::move(built).error();
    last_ = std::move(*built);
    return last_->CheckTypes(context_);
  }

  // The canonical text of the expression, type-checked first when asked.
  std::string Sql(const std::string& text, bool check = false) {
    auto built = Build(text);
    if (!built.ok()) return "build error: " + built.error().message();
    if (check) {
      auto type = (*built)->CheckTypes(context_);
      if (!type.ok()) return "check error: " + type.error().message();
    }
    GenerateSqlContext generated;
    (*built)->GenerateSql(generated);
    if (generated.Error().has_value()) return "generation error: " + generated.Error()->message();
    generated.RemoveTrailingWhitespace();
    return generated.String(true);
  }

  // The expression of the last Check.
  Expression* last() { return last_.get(); }
  TypeContext& context() { return context_; }

 private:
  SqlParserOptions options_;
  TypeContext context_;
  std::unique_ptr<Expression> last_;
};

}  // namespace halvane::sql::testing
