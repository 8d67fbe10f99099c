// Small schemas shared by the syntax-tree and driver tests.
#pragma once

#include <gmock/gmock.h>

#include <memory>

#include "common/database_schema.h"
#include "common/matchers.h"

namespace halvane::sql::testing {

// orders(id int64) with the index orders_by_id.
inline common::DatabaseSchemaPtr OrdersSchema() {
  auto schema = common::NewDatabaseSchema();
  auto table = std::make_shared<common::TableSchema>();
  table->Name = "orders";
  table->Columns.push_back(common::NewColumnDefinition("id", common::DataTypeInt64));
  EXPECT_THAT(schema->AddTable(table), ::halvane::testing::IsOk());
  auto index = std::make_shared<common::IndexSchema>();
  index->Name = "orders_by_id";
  index->TableName = "orders";
  EXPECT_THAT(schema->AddIndex(index), ::halvane::testing::IsOk());
  return schema;
}

}  // namespace halvane::sql::testing
