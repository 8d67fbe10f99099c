// Table-driven statement tests through ParseSql, shared by the statement
// families: schemas written as DDL, checks that accept a text or refuse it
// at a row and column, canonical texts that read back the same, and the
// multi-segment table refusal outside HalvaneMode.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/matchers.h"
#include "sql/ddl_tools.h"
#include "sql/parser.h"
#include "sql/tree/node_checks.h"

namespace halvane::sql::testing {

// A schema built from DDL texts; the test fails when one does not apply.
inline common::DatabaseSchemaPtr SchemaFromDDL(const std::vector<std::string>& ddls) {
  DDLSchemaResult built = DDLsToDatabaseSchema(ddls);
  EXPECT_THAT(built.Status, ::halvane::testing::IsOk());
  return built.Schema;
}

// Canonical text and type checks against `schema`.
inline SqlParserOptions CheckingOptions(common::DatabaseSchemaPtr schema) {
  SqlParserOptions options = DefaultSqlParserOptions();
  options.CheckTypes = true;
  options.DatabaseSchema = std::move(schema);
  return options;
}

struct CheckCase {
  const char* text;
  int64_t row = 0;
  int64_t col = 0;
  const char* message = nullptr;  // null: accepted
};

// Parses each case with the options `options` makes for it (a fresh schema
// each time, when it makes one).
inline void ExpectChecks(const std::vector<CheckCase>& cases,
                         const std::function<SqlParserOptions()>& options) {
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ParseSql(c.text, options());
    if (c.message == nullptr) {
      EXPECT_THAT(r.Status, ::halvane::testing::IsOk());
    } else {
      EXPECT_THAT(r.Status, ::halvane::testing::IsParseErrorAt(c.row, c.col, c.message));
    }
  }
}

struct SqlCase {
  const char* text;
  const char* sql;  // the canonical text
};

// Each text prints as its canonical text, which parsed again prints the same
// and hashes alike; every node kind defines its own operations.
inline void ExpectCanonicalRoundTrip(const std::vector<SqlCase>& cases) {
  for (const SqlCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto first = ParseSql(c.text);
    ASSERT_THAT(first.Status, ::halvane::testing::IsOk());
    EXPECT_EQ(first.Output->FormattedSql[0], c.sql);
    auto again = ParseSql(first.Output->FormattedSql[0]);
    ASSERT_THAT(again.Status, ::halvane::testing::IsOk());
    EXPECT_EQ(again.Output->FormattedSql[0], c.sql);
    EXPECT_EQ(again.Output->Statements[0]->GetHash(), first.Output->Statements[0]->GetHash());
    EXPECT_TRUE(NodesDefineOperations(*first.Output->Statements[0]));
  }
}

struct RefusalCase {
  const char* text;
  const char* message;
};

// Each text, as the second statement of a text, is refused at its start
// outside HalvaneMode and accepted in it.
inline void ExpectRefusedOutsideHalvaneMode(const std::vector<RefusalCase>& cases) {
  SqlParserOptions halvane = DefaultSqlParserOptions();
  halvane.HalvaneMode = true;
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(ParseSql(std::string("help;\n") + c.text).Status,
                ::halvane::testing::IsParseErrorAt(1, 0, c.message));
    EXPECT_THAT(ParseSql(c.text, halvane).Status, ::halvane::testing::IsOk());
  }
}

}  // namespace halvane::sql::testing
