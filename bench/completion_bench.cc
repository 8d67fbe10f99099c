// Cost of Tab completion, and of the suggestions every submitted text pays
// for, on texts of about 100 bytes, 1 KB and 2 KB against a schema of 50
// tables of 20 columns.
//
//   build/release/bench/completion_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "common/database_schema.h"
#include "console_options.h"
#include "sql/complete/suggestion.h"
#include "sql/parser.h"

namespace halvane::sql {
namespace {

common::DatabaseSchemaPtr FiftyTables() {
  auto schema = common::NewDatabaseSchema();
  for (int t = 0; t < 50; ++t) {
    auto table = std::make_shared<common::TableSchema>();
    table->Name = t == 0 ? "orders" : t == 1 ? "customers" : "table_" + std::to_string(t);
    table->Columns.push_back(common::NewColumnDefinition("id", common::DataTypeInt64));
    table->Columns.push_back(common::NewColumnDefinition("amount", common::DataTypeInt64));
    table->Columns.push_back(common::NewColumnDefinition("customer_id", common::DataTypeInt64));
    for (int c = 3; c < 20; ++c) {
      table->Columns.push_back(
          common::NewColumnDefinition("column_" + std::to_string(c), common::DataTypeString));
    }
    (void)schema->AddTable(table);
  }
  return schema;
}

const common::DatabaseSchemaPtr& Schema() {
  static const common::DatabaseSchemaPtr kSchema = FiftyTables();
  return kSchema;
}

// A query of about `size` bytes that stops in a partly typed column name of
// its WHERE clause, as at a Tab.
std::string QueryOfSize(size_t size) {
  std::string text =
      "select o.id, o.amount, c.column_3 from orders o join customers c on o.customer_id = c.id "
      "where ";
  const std::string tail = "o.am";
  for (int i = 0; text.size() + tail.size() < size; ++i) {
    text += "o.amount > " + std::to_string(i) + " and ";
  }
  return text + tail;
}

// The completion engine and ranking alone.
void BM_GetSuggestions(benchmark::State& state) {
  const std::string text = QueryOfSize(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetSuggestions(text, Schema().get(), {}));
  }
  state.SetLabel(std::to_string(text.size()) + " B");
}
BENCHMARK(BM_GetSuggestions)->Arg(100)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// Tab in the console: ParseSql on the text before the cursor.
void BM_TabParseSql(benchmark::State& state) {
  const std::string text = QueryOfSize(static_cast<size_t>(state.range(0)));
  const SqlParserOptions options = ConsoleOptions(Schema());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseSql(text, options));
  }
  state.SetLabel(std::to_string(text.size()) + " B");
}
// ParseSql works on a thread of its own: wall time is the figure.
BENCHMARK(BM_TabParseSql)
    ->Arg(100)
    ->Arg(1024)
    ->Arg(2048)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Enter in the console: a finished statement, parsed with suggestions on.
void BM_EnterParseSql(benchmark::State& state) {
  const std::string text = QueryOfSize(static_cast<size_t>(state.range(0))) + "ount > 0;";
  const SqlParserOptions options = ConsoleOptions(Schema());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseSql(text, options));
  }
  state.SetLabel(std::to_string(text.size()) + " B");
}
BENCHMARK(BM_EnterParseSql)
    ->Arg(100)
    ->Arg(1024)
    ->Arg(2048)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A text that no path of the ATN consumes: the walk gives up.
void BM_StrayCommaAfterLimit(benchmark::State& state) {
  const std::string text = "select a, b from t where a = 1 order by a limit 1,";
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetSuggestions(text, Schema().get(), {}));
  }
}
BENCHMARK(BM_StrayCommaAfterLimit)->Unit(benchmark::kMillisecond);

// Texts that parse in many ways: every parenthesis may open an expression or
// a query.
void BM_NestedParentheses(benchmark::State& state) {
  const std::string text = "select " + std::string(static_cast<size_t>(state.range(0)), '(') + "a";
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetSuggestions(text, Schema().get(), {}));
  }
}
BENCHMARK(BM_NestedParentheses)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halvane::sql

BENCHMARK_MAIN();
