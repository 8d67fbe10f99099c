// The table names of a schema reply become the keys of the map of column
// names that completion asks for (GetColumnNamesForTables), through the
// schema and through the console's view of it. A peer who has read the code
// must not be able to pile them into one bucket of a table whose hash
// everyone knows. Each case asks a schema read from a reply of 20,000 tables
// whose names libstdc++'s unseeded string hash puts into one bucket of such
// a table, and one of as many ordinary names of the same length: for the
// same column names, the crafted schema in at most a few times as long.
// Under the sanitizers each takes about a tenth of a second; with the old
// map the crafted schema took 3.1 s against 0.07 s.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/colliding_names.h"
#include "common/database_schema.h"
#include "common/matchers.h"
#include "common/schema_json.h"

namespace halvane::common {
namespace {

using ::halvane::testing::FloodBoundSeconds;
using ::halvane::testing::IsOk;
using ::halvane::testing::OrdinaryNames;
using ::halvane::testing::Seconds;
using ::halvane::testing::StdHashCollidingNames;

constexpr size_t kTables = 20000;

// A schema reply's "schema" member: one table per name, each with the
// column "c".
std::string Reply(const std::vector<std::string>& names) {
  std::string text = R"({"default_schemata":{"tables":[)";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ',';
    text += R"({"name":")" + names[i] + R"(","columns":[{"name":"c"}]})";
  }
  return text + R"(]},"information_schemata":{"tables":[]}})";
}

TEST(GetColumnNamesForTables, TableNamesOfAReplyTakeAboutAsLongAsOthers) {
  const std::vector<std::string> crafted = StdHashCollidingNames("table", kTables);
  const std::vector<std::string> control = OrdinaryNames("table", kTables);
  ASSERT_EQ(crafted.size(), control.size()) << "the library's hash is not the one modelled";
  auto schema_of = [](const std::vector<std::string>& names) -> DatabaseSchemaPtr {
    Result<ServerDatabaseSchema> reply = ServerDatabaseSchemaFromText(Reply(names));
    EXPECT_THAT(reply, IsOk());
    return reply.ok() ? reply->ToCommonType() : NewDatabaseSchema();
  };
  const DatabaseSchemaPtr crafted_schema = schema_of(crafted);
  const DatabaseSchemaPtr control_schema = schema_of(control);
  struct Case {
    const char* label;
    DatabaseSchemaFetcherPtr crafted;
    DatabaseSchemaFetcherPtr control;
  };
  const Case cases[] = {
      {"the schema", crafted_schema, control_schema},
      {"the console's view of it", NewFrontendDatabaseSchema(crafted_schema),
       NewFrontendDatabaseSchema(control_schema)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Result<ColumnNamesByTable> control_read = ColumnNamesByTable();
    Result<ColumnNamesByTable> crafted_read = ColumnNamesByTable();
    const double control_seconds =
        Seconds([&] { control_read = c.control->GetColumnNamesForTables({}); });
    const double crafted_seconds =
        Seconds([&] { crafted_read = c.crafted->GetColumnNamesForTables({}); });
    for (const auto& [names, got] :
         {std::pair(&control, &control_read), std::pair(&crafted, &crafted_read)}) {
      ASSERT_THAT(*got, IsOk());
      ASSERT_EQ((*got)->size(), names->size());
      for (const std::string& name : *names) {
        auto it = (*got)->find(name);
        ASSERT_NE(it, (*got)->end()) << name;
        EXPECT_EQ(it->second, std::vector<std::string>{"c"});
      }
    }
    EXPECT_LE(crafted_seconds, FloodBoundSeconds(control_seconds))
        << "control " << control_seconds << " s";
  }
}

}  // namespace
}  // namespace halvane::common
