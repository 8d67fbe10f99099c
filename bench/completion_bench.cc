// Cost of Tab completion and of the parse of a submitted text, against a
// schema of 50 tables of 20 columns. Tab runs the completion engine alone on
// the text before the cursor, with the key press's budgets; each call is
// timed, and the p50 and p99 of the calls are reported per text size (1 KB
// to 64 KB) beside those of a warm ParseSql of the same text, as Enter parses
// it, so that the ratio holds on a loaded machine; for a query that stops in
// its WHERE clause and for a chain of set operations. The program keeps its heap
// as the console does; --default-heap runs with glibc's defaults instead.
//
//   taskset -c 3 build/release/bench/completion_bench [--default-heap]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/database_schema.h"
#include "console_options.h"
#include "halvane-cli/heap_settings.h"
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

// The p50 and p99 of `ms` as counters `name`_p50_ms and `name`_p99_ms.
void Percentiles(benchmark::State& state, const std::string& name, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters[name + "_p50_ms"] = ms[ms.size() / 2];
  state.counters[name + "_p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// A chain of set operations of about `size` bytes, every operator with ALL
// and with DISTINCT in turn, that stops after the last operator, as at a Tab.
std::string SetOperationsOfSize(size_t size) {
  static const char* const kOperators[] = {" union all ",     " intersect distinct ",
                                           " except all ",    " union distinct ",
                                           " intersect all ", " except distinct "};
  std::string text = "select 1";
  for (int i = 0; text.size() < size - 32; ++i) {
    text += kOperators[i % 6];
    text += "select " + std::to_string(i);
  }
  return text + " union all ";
}

// Tab in the console: the completion engine and ranking on the text before
// the cursor, with the key press's budgets; and, in the same iteration, the
// warm parse of the same text as Enter makes it. Each call is timed on its own; the iteration's
// time is Tab's. `offered` is the length of Tab's last list, `cut` the number of calls whose time
// budget ended the work (they offered nothing).
void TimeTab(benchmark::State& state, const std::string& text) {
  const SqlParserOptions options = SubmitOptions(Schema());
  std::vector<double> tab;
  std::vector<double> parse;
  size_t offered = 0;
  size_t cut = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::vector<Suggestion> list = GetSuggestions(text, Schema().get(), {}, kKeyPressBudgets);
    tab.push_back(MillisecondsSince(start));
    state.SetIterationTime(tab.back() / 1e3);
    offered = list.size();
    if (list.empty()) ++cut;
    benchmark::DoNotOptimize(list);
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ParseSql(text, options));
    parse.push_back(MillisecondsSince(start));
  }
  Percentiles(state, "tab", tab);
  Percentiles(state, "parse", parse);
  state.counters["ratio_p50"] = state.counters["tab_p50_ms"] / state.counters["parse_p50_ms"];
  state.counters["ratio_p99"] = state.counters["tab_p99_ms"] / state.counters["parse_p99_ms"];
  state.counters["offered"] = static_cast<double>(offered);
  state.counters["cut"] = static_cast<double>(cut);
  state.SetLabel(std::to_string(text.size()) + " B");
}

void BM_Tab(benchmark::State& state) {
  TimeTab(state, QueryOfSize(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_Tab)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Arg(8192)
    ->Arg(16384)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tab)->Arg(65536)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TabSetOperations(benchmark::State& state) {
  TimeTab(state, SetOperationsOfSize(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_TabSetOperations)
    ->Arg(2048)
    ->Arg(8192)
    ->Arg(16384)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabSetOperations)
    ->Arg(65536)
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Tab after an alias and a dot, with and without a typed part of the
// column: the engine runs once more on the text before the alias, to learn
// that a column begins there.
void BM_TabQualified(benchmark::State& state) {
  const std::string text =
      std::string("select * from orders o join customers c on o.customer_id = ") +
      (state.range(0) == 0 ? "c." : "c.colu");
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetSuggestions(text, Schema().get(), {}, kKeyPressBudgets));
  }
  state.SetLabel(text.substr(text.rfind(' ') + 1));
}
BENCHMARK(BM_TabQualified)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Enter in the console: a finished statement, parsed as the console submits
// it.
void BM_EnterParseSql(benchmark::State& state) {
  const std::string text = QueryOfSize(static_cast<size_t>(state.range(0))) + "ount > 0;";
  const SqlParserOptions options = SubmitOptions(Schema());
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

// Deep nestings of other kinds, about 9 KB each, at a Tab.
void BM_DeepNesting(benchmark::State& state) {
  static const char* const kOpeners[] = {"-(", "date_add(", "(1 between ", "case when true then ("};
  const std::string opener = kOpeners[state.range(0)];
  std::string text = "select ";
  while (text.size() < 9000) text += opener;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetSuggestions(text, Schema().get(), {}, kKeyPressBudgets));
  }
  state.SetLabel(opener);
}
BENCHMARK(BM_DeepNesting)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halvane::sql

int main(int argc, char** argv) {
  bool default_heap = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--default-heap") == 0) {
      default_heap = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (!default_heap) halvane::cli::KeepHeapBetweenKeyPresses();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
