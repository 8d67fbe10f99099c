// Names from a statement's text and from a schema become keys of hash tables
// on the way through ParseSql and completion: the tables a text names (its
// captures and its access report), the column names of every table that
// completion offers, the values of a query's parameters and, by structural
// hash, its GROUP BY expressions. None may let a peer who has read the code
// pile the keys into one bucket of a table whose hash everyone knows, where
// each key walks a chain of all the others.
//
// Each path reads names crafted for one bucket of the old tables
// (libstdc++'s unseeded string hash; the FNV structural hash, which such a
// table took as its own hash) and a control of as many ordinary names of the
// same length, to the same answer; the crafted names may take at most a few
// times as long. Under the sanitizers each run takes from half a second to
// two seconds either way; the old tables' figures are beside each row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/builtin_schemas.h"
#include "common/colliding_names.h"
#include "common/database_schema.h"
#include "common/format.h"
#include "common/hash.h"
#include "common/matchers.h"
#include "sql/complete/suggestion.h"
#include "sql/parser.h"
#include "sql/schema_fixture.h"
#include "sql/tree/expression_node.h"
#include "sql/tree/node_kind.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::FloodBoundSeconds;
using ::halvane::testing::Seconds;

// The sets of names the paths read. Each is made once: finding crafted
// names takes a second or so.
enum class NameSet {
  // 30,000 table names, for a table of 30,000: a table grows by doubling,
  // so a third of the keys walk chains of 20,000 to 30,000.
  kTables,
  // 40,000 parameter names, for a table of the first 20,000: the others
  // are looked up there and not found, each walking the whole chain.
  kParameters,
  // 20,000 names whose parameter expressions' structural hashes are for a
  // table of the first 10,000, as kParameters.
  kParameterHashes,
};

constexpr size_t kTables = 30000;
constexpr size_t kParameters = 40000;
constexpr size_t kParameterValues = 20000;  // the table of kParameters
constexpr size_t kParameterHashes = 20000;
constexpr size_t kGroupedBy = 10000;  // the table of kParameterHashes

// The structural hash of @name folds the name after the parts every
// parameter expression shares (Expression::ComputeHash).
uint64_t ParameterHashOuter() {
  return common::HashCombine(
      {HashSeed(NodeKind::Expression), common::HashInt(ExpressionTypeParameter)});
}

std::vector<std::string> MakeNames(NameSet set, bool crafted) {
  using ::halvane::testing::FnvCollidingNames;
  using ::halvane::testing::OrdinaryNames;
  using ::halvane::testing::StdHashCollidingNames;
  switch (set) {
    case NameSet::kTables:
      return crafted ? StdHashCollidingNames("table", kTables) : OrdinaryNames("table", kTables);
    case NameSet::kParameters:
      return crafted ? StdHashCollidingNames("param", kParameters, kParameterValues)
                     : OrdinaryNames("param", kParameters);
    case NameSet::kParameterHashes:
      return crafted
                 ? FnvCollidingNames(ParameterHashOuter(), "group", kParameterHashes, kGroupedBy)
                 : OrdinaryNames("group", kParameterHashes);
  }
  return {};
}

const std::vector<std::string>& Names(NameSet set, bool crafted) {
  static auto* made = new std::map<std::pair<NameSet, bool>, std::vector<std::string>>();
  auto [it, added] = made->try_emplace({set, crafted});
  if (added) it->second = MakeNames(set, crafted);
  return it->second;
}

std::string Join(std::span<const std::string> names, std::string_view before,
                 std::string_view between) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += between;
    out += before;
    out += names[i];
  }
  return out;
}

// A list of names, told briefly: a failing case must not print them all.
std::string Digest(const std::vector<std::string>& names) {
  if (names.empty()) return "no names";
  return common::Format("{} names, {} to {}, FNV {:x}", names.size(), names.front(), names.back(),
                        common::HashString(Join(names, "", ",")));
}

// An error, told briefly: its message quotes the whole text.
std::string Brief(const ParseSqlResult& r) { return r.Status.error().ToString().substr(0, 200); }

// A schema of one table per name, each with the column "c", as a schema
// reply can carry it (AddTable's check for a repeated name is not on the
// way).
common::DatabaseSchemaPtr SchemaOfTables(const std::vector<std::string>& names) {
  auto schema = common::NewDatabaseSchema();
  for (const std::string& name : names) {
    auto table = std::make_shared<common::TableSchema>();
    table->Name = name;
    table->Columns.push_back(common::NewColumnDefinition("c", common::DataTypeInt64));
    schema->DefaultSchemata->Tables.push_back(table);
  }
  return schema;
}

size_t CountOfKind(const std::vector<Suggestion>& list, int kind) {
  return static_cast<size_t>(std::count_if(
      list.begin(), list.end(), [kind](const Suggestion& s) { return s.SuggestionType == kind; }));
}

using Run = std::function<std::string()>;

struct FloodPath {
  const char* label;
  NameSet names;
  // Makes, outside the clock, the run of the path over `names`; the run says
  // what it read, which must be `expected`.
  std::function<Run(const std::vector<std::string>& names)> prepare;
  std::function<std::string(const std::vector<std::string>& names)> expected;
};

void ExpectNoFlood(const FloodPath& path) {
  SCOPED_TRACE(path.label);
  const std::vector<std::string>& crafted = Names(path.names, true);
  const std::vector<std::string>& control = Names(path.names, false);
  ASSERT_EQ(crafted.size(), control.size()) << "the library's hash is not the one modelled";
  std::string control_read;
  std::string crafted_read;
  Run control_run = path.prepare(control);
  Run crafted_run = path.prepare(crafted);
  const double control_seconds = Seconds([&] { control_read = control_run(); });
  const double crafted_seconds = Seconds([&] { crafted_read = crafted_run(); });
  EXPECT_EQ(control_read, path.expected(control));
  EXPECT_EQ(crafted_read, path.expected(crafted));
  EXPECT_LE(crafted_seconds, FloodBoundSeconds(control_seconds))
      << "control " << control_seconds << " s";
}

// The names of the statement "select * from <every name>".
Run SelectFromEach(const std::vector<std::string>& names, SqlParserOptions options,
                   std::function<std::string(const SqlParserOutput&)> read) {
  return [text = "select * from " + Join(names, "", ", "), options, read] {
    ParseSqlResult r = ParseSql(text, options);
    return r.ok() ? read(*r.Output) : Brief(r);
  };
}

// Old tables, under the sanitizers: crafted against control, in seconds.
const FloodPath kTablePaths[] = {
    // uniqueStrings' set: 6.0 against 1.2.
    {"table names a statement captures", NameSet::kTables,
     [](const std::vector<std::string>& names) {
       SqlParserOptions options;
       options.SkipMainParser = true;
       return SelectFromEach(names, options, [](const SqlParserOutput& out) {
         return Digest(out.Captures.TableNames);
       });
     },
     Digest},
    // TableAccessReport::Accesses: 8.1 against 1.7.
    {"tables in the access report", NameSet::kTables,
     [](const std::vector<std::string>& names) {
       SqlParserOptions options;
       options.EnableTableAccessReport = true;
       options.SkipRuleCaptures = true;
       return SelectFromEach(names, options, [](const SqlParserOutput& out) {
         std::vector<std::string> tables = out.TableAccess.GetTableList();
         std::sort(tables.begin(), tables.end());
         return Digest(tables);
       });
     },
     [](std::vector<std::string> names) {
       std::sort(names.begin(), names.end());
       return Digest(names);
     }},
    // ColumnNamesByTable: 6.0 against 0.5.
    {"completion of every table's columns", NameSet::kTables,
     [](const std::vector<std::string>& names) -> Run {
       common::DatabaseSchemaPtr schema = SchemaOfTables(names);
       return [schema, text = "select * from " + names[0] + " where "] {
         std::vector<Suggestion> list = GetSuggestions(text, schema.get(), {});
         return common::Format("{} columns", CountOfKind(list, SuggestionTypeColumnName));
       };
     },
     [](const std::vector<std::string>& names) {
       return common::Format("{} columns", names.size());
     }},
};

const FloodPath kParameterPaths[] = {
    // TypeContext's GROUP BY hashes: 8.4 against 0.8.
    {"parameters a query groups by and selects", NameSet::kParameterHashes,
     [](const std::vector<std::string>& names) -> Run {
       SqlParserOptions options;
       options.DatabaseSchema = testing::OrdersSchema();
       options.CheckTypes = true;
       options.SkipRuleCaptures = true;
       const std::span<const std::string> grouped(names.data(), kGroupedBy);
       const std::span<const std::string> selected(names.data() + kGroupedBy,
                                                   names.size() - kGroupedBy);
       return [options, text = "select " + Join(selected, "@", ", ") +
                               ", count(*) from orders group by " + Join(grouped, "@", ", ")] {
         ParseSqlResult r = ParseSql(text, options);
         return r.ok() ? std::string("ok") : Brief(r);
       };
     },
     [](const std::vector<std::string>&) { return std::string("ok"); }},
    // SqlParserOptions::Parameters: 11.3 against 1.0.
    {"parameters a query selects, a few of those with values", NameSet::kParameters,
     [](const std::vector<std::string>& names) -> Run {
       // Every 100th name with a value, and all those without.
       std::vector<std::string> selected;
       for (size_t i = 0; i < kParameterValues; i += 100) selected.push_back(names[i]);
       selected.insert(selected.end(), names.begin() + kParameterValues, names.end());
       return [&names, text = "select " + Join(selected, "@", ", ")] {
         SqlParserOptions options;
         options.DatabaseSchema = common::EmptyDatabaseSchema();
         options.CheckTypes = true;
         options.SkipRuleCaptures = true;
         for (size_t i = 0; i < kParameterValues; ++i) options.Parameters[names[i]] = int64_t{1};
         ParseSqlResult r = ParseSql(text, options);
         if (!r.ok()) return Brief(r);
         size_t int64_columns = 0;
         for (const common::StructTypePtr& column : r.Output->ColumnTypes.at(0)->StructTypes) {
           if (column->Type->BaseType == common::DataTypeInt64) ++int64_columns;
         }
         return common::Format("{} of {} columns int64", int64_columns,
                               r.Output->ColumnTypes.at(0)->StructTypes.size());
       };
     },
     [](const std::vector<std::string>& names) {
       return common::Format("{} of {} columns int64", kParameterValues / 100,
                             kParameterValues / 100 + names.size() - kParameterValues);
     }},
};

TEST(HashFlood, TableNamesOfATextOrASchema) {
  for (const FloodPath& path : kTablePaths) ExpectNoFlood(path);
}

TEST(HashFlood, ParametersOfAText) {
  // The structural hash is what the crafted names were made for.
  Expression probe(NodeOrigin{}, ExpressionTypeParameter);
  probe.Parameter = "p";
  ASSERT_EQ(probe.GetHash(), common::HashCombine({ParameterHashOuter(), common::HashString("p")}));
  for (const FloodPath& path : kParameterPaths) ExpectNoFlood(path);
}

}  // namespace
}  // namespace halvane::sql
