// Parse speed: ParseSql with the console's options on ordinary statements,
// cold (the first call in a fresh process) and warm; the grammar parse alone;
// and inputs a user can paste that once took seconds (deep nesting, long
// chains of joins).
//
// The cold figure comes from child processes: this program runs itself with
// --cold-child, and the child times its own first calls.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/builtin_schemas.h"
#include "common/database_schema.h"
#include "console_options.h"
#include "sql/large_stack.h"
#include "sql/parsegen/parse_bundle.h"
#include "sql/parsegen/prediction_cache.h"
#include "sql/parser.h"

namespace halvane::sql {
namespace {

// Ordinary statements over the development schema: queries with joins and
// sub-queries, DML, DDL and console statements.
// clang-format off
const char* const kCorpus[] = {
    "select id, col_string from data_foo where col_int > 10 order by id limit 20;",
    "select f.id, b.col_string from data_foo f join data_bar b on f.id = b.id where b.col_bool;",
    "select f.col_int, count(*) as n from data_foo as f left join data_bar as b using (id) "
        "group by f.col_int having count(*) > 1 order by n desc;",
    "select id from data_foo where col_int in (select col_int from data_bar where col_float < 2.5);",
    "select * from data_foo where exists (select 1 from data_bar b where b.id = data_foo.id);",
    "select id, case when col_int < 0 then 'neg' when col_int = 0 then 'zero' else 'pos' end "
        "from data_foo;",
    "select cast(col_int as string), coalesce(col_string, 'none'), length(col_string) "
        "from data_bar;",
    "select id from data_foo union all select id from data_bar except distinct "
        "select id from data_foo_pinecrow;",
    "select x from unnest([1, 2, 3]) as x with offset as o where o > 0;",
    "select a.id, c.col_date from data_foo a join data_bar b on a.id = b.id "
        "join data_foo_pinecrow c on c.id = a.id where a.col_timestamp < current_timestamp();",
    "select (select max(col_int) from data_bar) as m, id from data_foo@{force_index=index1};",
    "select id from data_foo where col_string like 'a%' and col_int between 1 and 10 "
        "or col_bool is null;",
    "insert into data_foo (id, col_int, col_string) values (1, 2, 'three'), (4, 5, 'six');",
    "insert data_bar (id, col_int) select id, col_int from data_foo where col_int > 3;",
    "update data_foo set col_int = col_int + 1, col_string = 'x' where id = 7;",
    "delete from data_bar where col_bool = false and col_float > 100.0;",
    "create table things (id int64 not null, name string(max), tags array<string(64)>, "
        "made timestamp) primary key (id);",
    "create unique index things_by_name on things (name desc) storing (made);",
    "alter table data_foo add column col_extra bytes(16);",
    "drop index index1;",
    "show tables;",
    "start transaction;",
};
// clang-format on
constexpr size_t kCorpusSize = std::size(kCorpus);
static_assert(kCorpusSize >= 20);

// The development schema as the console holds a fetched one.
const common::DatabaseSchemaFetcherPtr& DevSchema() {
  static const common::DatabaseSchemaFetcherPtr kSchema =
      common::NewFrontendDatabaseSchema(common::ServerDevSchema());
  return kSchema;
}

std::string Repeat(std::string_view part, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += part;
  return out;
}

std::string NestedParentheses(int n) { return "select " + Repeat("(", n) + "1" + Repeat(")", n); }
std::string NestedSubqueries(int n) {
  return "select " + Repeat("(select ", n) + "1" + Repeat(")", n);
}
std::string JoinChain(int joins) {
  std::string text = "select * from t0";
  for (int i = 1; i <= joins; ++i) text += " join t" + std::to_string(i);
  return text;
}
std::string UnionChain(int unions) { return "select 1" + Repeat(" union all select 1", unions); }

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// In a child process: times the process's first ParseSql call, then a first
// pass over the whole corpus, and prints both in seconds.
int RunColdChild(bool suggestions) {
  SqlParserOptions options = ConsoleOptions(DevSchema());
  options.EnableSuggestion = suggestions;
  auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(ParseSql(kCorpus[0], options));
  double first = SecondsSince(start);
  start = std::chrono::steady_clock::now();
  for (const char* text : kCorpus) benchmark::DoNotOptimize(ParseSql(text, options));
  double pass = SecondsSince(start);
  std::printf("%.9f %.9f\n", first, pass);
  return 0;
}

// Statements of random shape over the development schema: nested
// expressions of every operator kind, function calls, sub-queries, joins and
// clauses, and DML around them. Distinct shapes, not merely distinct names,
// are what add states to the parser's prediction caches.
class ShapeGenerator {
 public:
  explicit ShapeGenerator(uint32_t seed) : random_(seed) {}

  std::string Statement() {
    switch (Pick(6)) {
      case 0:
        return "insert into data_foo (id, col_int) values (" + Expression(2) + ", " +
               Expression(2) + ");";
      case 1:
        return "update data_foo set col_int = " + Expression(3) + " where " + Expression(3) + ";";
      case 2:
        return "delete from data_bar where " + Expression(4) + ";";
      default:
        return Query(2) + ";";
    }
  }

 private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  template <size_t N>
  const char* OneOf(const char* const (&items)[N]) {
    return items[Pick(N)];
  }

  std::string Query(int depth) {
    static const char* const kTables[] = {"data_foo", "data_bar", "data_foo_pinecrow"};
    static const char* const kJoins[] = {" join ", " left join ", " cross join ", " inner join "};
    std::string text = "select ";
    for (size_t i = 0, n = 1 + Pick(3); i < n; ++i) {
      text += (i > 0 ? ", " : "") + Expression(depth + 1);
      if (Pick(3) == 0) text += " as c" + std::to_string(i);
    }
    text += std::string(" from ") + OneOf(kTables) + " t0";
    for (size_t i = 1, n = Pick(3); i <= n; ++i) {
      text += OneOf(kJoins) + std::string(OneOf(kTables)) + " t" + std::to_string(i);
      if (text.find("cross", text.size() - 40) == std::string::npos) {
        text += Pick(2) == 0 ? " on " + Expression(1) : " using (id)";
      }
    }
    if (Pick(2) == 0) text += " where " + Expression(depth + 1);
    if (Pick(4) == 0) text += " group by " + Expression(0);
    if (Pick(3) == 0) text += std::string(" order by ") + Expression(0) + (Pick(2) ? " desc" : "");
    if (Pick(3) == 0) text += " limit " + std::to_string(Pick(100));
    if (depth > 0 && Pick(6) == 0)
      text += (Pick(2) ? " union all " : " except distinct ") + Query(0);
    return text;
  }

  std::string Expression(int depth) {
    static const char* const kColumns[] = {"id",         "col_int",  "col_string",
                                           "col_float",  "col_bool", "t0.id",
                                           "t0.col_int", "col_date", "col_timestamp"};
    static const char* const kLiterals[] = {"1", "2.5", "'x'", "true", "null", "b'y'", "-3"};
    static const char* const kBinary[] = {" + ",    " - ",  " * ",  " / ",  " = ",   " < ",
                                          " > ",    " <= ", " >= ", " != ", " and ", " or ",
                                          " like ", " | ",  " & ",  " ^ ",  " << "};
    static const char* const kFunctions[] = {"length", "coalesce", "max",    "count",
                                             "upper",  "abs",      "ifnull", "concat"};
    if (depth <= 0) return Pick(2) == 0 ? OneOf(kColumns) : OneOf(kLiterals);
    const int d = depth - 1;
    switch (Pick(12)) {
      case 0:
        return "(" + Expression(d) + ")";
      case 1:
        return Expression(d) + " between " + Expression(d) + " and " + Expression(d);
      case 2:
        return Expression(d) + (Pick(2) ? " not in (" : " in (") + Expression(d) + ", " +
               Expression(d) + ")";
      case 3:
        return Expression(d) + (Pick(2) ? " is null" : " is not true");
      case 4:
        return std::string(Pick(2) ? "not " : "-") + Expression(d);
      case 5:
        return std::string(OneOf(kFunctions)) + "(" + Expression(d) +
               (Pick(2) ? ", " + Expression(d) : "") + ")";
      case 6:
        return "cast(" + Expression(d) + (Pick(2) ? " as string)" : " as int64)");
      case 7:
        return "case when " + Expression(d) + " then " + Expression(d) + " else " + Expression(d) +
               " end";
      case 8:
        return depth > 1 ? (Pick(2) ? "exists (" : "(") + Query(0) + ")" : Expression(d);
      case 9:
        return "[" + Expression(d) + ", " + Expression(d) + "][offset(" + Expression(0) + ")]";
      default:
        return Expression(d) + OneOf(kBinary) + Expression(d);
    }
  }

  std::mt19937 random_;
};

// Heap in use, in MiB.
double HeapMiB() { return static_cast<double>(mallinfo2().uordblks) / (1 << 20); }

// In this process: parses `statements` statements of random shape with the
// console's options and prints the heap in use after each step, so that a
// long session's growth of the prediction caches shows, beside the estimate
// of the current cache generation.
int RunCacheGrowth(int statements) {
  const SqlParserOptions options = ConsoleOptions(DevSchema());
  ShapeGenerator shapes(42);
  for (const char* text : kCorpus) benchmark::DoNotOptimize(ParseSql(text, options));
  auto generation = [] {
    parsegen::ParseBundle probe("");
    return static_cast<double>(
               parsegen::PredictionCache::Current(probe.parser().getATN())->estimated_bytes()) /
           (1 << 20);
  };
  std::printf("statements  heap_MiB  cache_estimate_MiB  seconds\n");
  std::printf("%10d  %8.1f  %18.1f  %7.1f\n", 0, HeapMiB(), generation(), 0.0);
  const auto start = std::chrono::steady_clock::now();
  int done = 0;
  for (int target : {1'000, 10'000, 30'000, 100'000, 300'000, 1'000'000}) {
    target = std::min(target, statements);
    for (; done < target; ++done) benchmark::DoNotOptimize(ParseSql(shapes.Statement(), options));
    std::printf("%10d  %8.1f  %18.1f  %7.1f\n", done, HeapMiB(), generation(), SecondsSince(start));
    std::fflush(stdout);
    if (done == statements) break;
  }
  return 0;
}

std::string SelfPath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

// Argument 1: with the console's suggestions; 0: without.
void BM_ParseSqlCold(benchmark::State& state) {
  std::string command = "'";
  command += SelfPath();
  command += state.range(0) != 0 ? "' --cold-child" : "' --cold-child-no-suggestions";
  double pass_total = 0;
  for (auto _ : state) {
    FILE* child = ::popen(command.c_str(), "r");
    double first = 0, pass = 0;
    bool read = child != nullptr && std::fscanf(child, "%lf %lf", &first, &pass) == 2;
    if (child != nullptr) ::pclose(child);
    if (!read) {
      state.SkipWithError("the cold child gave no figures");
      return;
    }
    state.SetIterationTime(first);
    pass_total += pass;
  }
  // The first pass over the corpus, per statement: every DFA cache starts
  // empty.
  state.counters["first_pass_per_stmt_us"] =
      benchmark::Counter(pass_total * 1e6 / kCorpusSize, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ParseSqlCold)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

void BM_ParseSqlWarm(benchmark::State& state) {
  const std::string text = kCorpus[state.range(0)];
  const SqlParserOptions options = ConsoleOptions(DevSchema());
  for (auto _ : state) benchmark::DoNotOptimize(ParseSql(text, options));
  state.SetLabel(text.substr(0, 40));
}
BENCHMARK(BM_ParseSqlWarm)
    ->DenseRange(0, kCorpusSize - 1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// Parse, build, check and print one statement, without suggestions; the
// label says whether the grammar parse needed its second, full-LL pass.
void BM_ParseSqlWarmNoSuggestions(benchmark::State& state) {
  const std::string text = kCorpus[state.range(0)];
  SqlParserOptions options = ConsoleOptions(DevSchema());
  options.EnableSuggestion = false;
  for (auto _ : state) benchmark::DoNotOptimize(ParseSql(text, options));
  parsegen::ParseBundle bundle(text);
  bundle.Start();
  state.SetLabel((bundle.statistics().reparsed_with_full_ll ? "LL  " : "SLL ") +
                 text.substr(0, 40));
}
BENCHMARK(BM_ParseSqlWarmNoSuggestions)
    ->DenseRange(0, kCorpusSize - 1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

void CorpusCounter(benchmark::State& state) {
  state.counters["per_stmt"] = benchmark::Counter(
      kCorpusSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParseSqlCorpusWarm(benchmark::State& state) {
  const SqlParserOptions options = ConsoleOptions(DevSchema());
  for (auto _ : state) {
    for (const char* text : kCorpus) benchmark::DoNotOptimize(ParseSql(text, options));
  }
  CorpusCounter(state);
}
BENCHMARK(BM_ParseSqlCorpusWarm)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// Parse, build, check and print, without the suggestions the console also
// asks for.
void BM_ParseSqlCorpusWarmNoSuggestions(benchmark::State& state) {
  SqlParserOptions options = ConsoleOptions(DevSchema());
  options.EnableSuggestion = false;
  int failed = 0;
  for (const char* text : kCorpus) failed += ParseSql(text, options).ok() ? 0 : 1;
  for (auto _ : state) {
    for (const char* text : kCorpus) benchmark::DoNotOptimize(ParseSql(text, options));
  }
  CorpusCounter(state);
  // Statements whose builders are still missing stop early with an error.
  state.SetLabel(std::to_string(failed) + " of " + std::to_string(kCorpusSize) + " refused");
}
BENCHMARK(BM_ParseSqlCorpusWarmNoSuggestions)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The switch onto the large stack and back, which every ParseSql call pays.
void BM_RunOnLargeStack(benchmark::State& state) {
  int calls = 0;
  for (auto _ : state) RunOnLargeStack([&] { ++calls; });
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_RunOnLargeStack)->UseRealTime()->MeasureProcessCPUTime();

// Only the grammar: lexing and parsing into a parse tree, no syntax tree.
void BM_GrammarParseCorpusWarm(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* text : kCorpus) {
      parsegen::ParseBundle bundle(text);
      benchmark::DoNotOptimize(bundle.Start());
    }
  }
  CorpusCounter(state);
}
BENCHMARK(BM_GrammarParseCorpusWarm)->UseRealTime()->Unit(benchmark::kMicrosecond);

// What the console's submit does with such a text; then the same without
// suggestions, and the grammar parse alone.
void BM_Pathological(benchmark::State& state, const std::string& text) {
  const SqlParserOptions options = ConsoleOptions(DevSchema());
  for (auto _ : state) benchmark::DoNotOptimize(ParseSql(text, options));
}
void BM_PathologicalNoSuggestions(benchmark::State& state, const std::string& text) {
  SqlParserOptions options = ConsoleOptions(DevSchema());
  options.EnableSuggestion = false;
  for (auto _ : state) benchmark::DoNotOptimize(ParseSql(text, options));
}
void BM_PathologicalGrammar(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    parsegen::ParseBundle bundle(text);
    benchmark::DoNotOptimize(bundle.Start());
  }
}

// Registered for each text; past the nesting bound, parentheses_2000 and
// deeper are refused with "nested too deeply".
void RegisterPathological() {
  // One closing parenthesis short, as while typing: a syntax error.
  auto unclosed = [](int n) { return NestedParentheses(n).substr(0, 7 + n + 1 + n - 1); };
  const std::pair<const char*, std::string> texts[] = {
      {"parentheses_400", NestedParentheses(400)},
      {"parentheses_400_unclosed", unclosed(400)},
      {"parentheses_400_then_error", NestedParentheses(400) + " from"},
      {"parentheses_900", NestedParentheses(900)},
      {"parentheses_2000", NestedParentheses(2000)},
      {"parentheses_10000", NestedParentheses(10000)},
      {"parentheses_10000_unclosed", unclosed(10000)},
      {"parentheses_10000_then_error", NestedParentheses(10000) + " from"},
      {"joins_100_then_error", JoinChain(100) + " on"},
      {"joins_50", JoinChain(50)},
      {"joins_100", JoinChain(100)},
      {"joins_300", JoinChain(300)},
      {"joins_1000", JoinChain(1000)},
      {"unions_300", UnionChain(300)},
      {"unions_1000", UnionChain(1000)},
      {"subqueries_100", NestedSubqueries(100)},
      {"subqueries_300", NestedSubqueries(300)},
  };
  const std::pair<const char*, void (*)(benchmark::State&, const std::string&)> runs[] = {
      {"BM_Pathological", BM_Pathological},
      {"BM_PathologicalNoSuggestions", BM_PathologicalNoSuggestions},
      {"BM_PathologicalGrammar", BM_PathologicalGrammar},
  };
  for (const auto& [run_name, run] : runs) {
    for (const auto& [text_name, text] : texts) {
      benchmark::RegisterBenchmark((std::string(run_name) + "/" + text_name).c_str(), run, text)
          ->UseRealTime()
          ->MeasureProcessCPUTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// Chains of operators and long lists, each at 10, 100 and 1,000 times its
// smallest size: parse, type checks and canonical text without suggestions,
// whose time should grow linearly.
void RegisterChains() {
  struct Chain {
    const char* name;
    std::string head;
    std::string link;  // repeated, each time with a digit after it
    std::string tail;
    int base;
  };
  const std::string where = "select 1 from unnest([1]) as a where a = 0";
  const Chain chains[] = {
      {"or", where, " or a = ", "", 10},
      {"and", where, " and a != ", "", 10},
      {"plus", "select 0", " + ", "", 10},
      {"bitwise_or", "select 0", " | ", "", 10},
      {"in_list", "select 1 from unnest([1]) as a where a in (0", ", ", ")", 10},
      {"select_list", "select 0", ", -", "", 5},
      {"union_all", "select 0", " union all select ", "", 1},
  };
  for (const Chain& chain : chains) {
    for (int scale : {1, 10, 100, 1000}) {
      const int links = chain.base * scale;
      std::string text = chain.head;
      for (int i = 1; i <= links; ++i) text += chain.link + std::to_string(i % 10);
      text += chain.tail;
      const std::string name = std::string("BM_Chain/") + chain.name + "/" + std::to_string(links);
      benchmark::RegisterBenchmark(name.c_str(), BM_PathologicalNoSuggestions, text)
          ->UseRealTime()
          ->MeasureProcessCPUTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// Nestings that once cost prediction n^2 or more before reaching the bound,
// unclosed as while typing: at 1,000 levels some are within the bound, past
// it all are refused before any prediction. With the console's options and
// without suggestions.
void RegisterNestings() {
  const std::pair<const char*, std::string> forms[] = {
      {"negated_group", "-("},
      {"date_add", "date_add("},
      {"between", "(1 between "},
      {"case", "case when true then ("},
  };
  for (const auto& [form, part] : forms) {
    for (int levels : {1000, 3000, 24000}) {
      const std::string text = "select " + Repeat(part, levels);
      const std::pair<const char*, void (*)(benchmark::State&, const std::string&)> runs[] = {
          {"BM_Nesting", BM_Pathological},
          {"BM_NestingNoSuggestions", BM_PathologicalNoSuggestions},
      };
      for (const auto& [run_name, run] : runs) {
        const std::string name = std::string(run_name) + "/" + form + "/" + std::to_string(levels);
        benchmark::RegisterBenchmark(name.c_str(), run, text)
            ->UseRealTime()
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

// The statements of a file, one a line (the peer parser's corpus), timed as
// its harness times them: warm, the mean per statement over the whole file.
// ParseSql as Enter calls it: parse, build, check and print, without the
// suggestions, rule captures and coloured nodes that nothing reads there.
void BM_FileWarmNoSuggestions(benchmark::State& state, const std::vector<std::string>& texts) {
  const SqlParserOptions options = SubmitOptions(DevSchema());
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(ParseSql(text, options));
  }
  state.counters["per_stmt"] = benchmark::Counter(
      static_cast<double>(texts.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void BM_FileGrammarWarm(benchmark::State& state, const std::vector<std::string>& texts) {
  for (auto _ : state) {
    for (const std::string& text : texts) {
      parsegen::ParseBundle bundle(text);
      benchmark::DoNotOptimize(bundle.Start());
    }
  }
  state.counters["per_stmt"] = benchmark::Counter(
      static_cast<double>(texts.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Each statement of the file alone, as the harness's warm mode times them.
void BM_FileStatementWarmNoSuggestions(benchmark::State& state, const std::string& text) {
  const SqlParserOptions options = SubmitOptions(DevSchema());
  for (auto _ : state) benchmark::DoNotOptimize(ParseSql(text, options));
}

// Registers the file's benchmarks; false when it cannot be read.
bool RegisterFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::vector<std::string> texts;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) texts.push_back(line);
  }
  benchmark::RegisterBenchmark("BM_FileWarmNoSuggestions", BM_FileWarmNoSuggestions, texts)
      ->UseRealTime()
      ->MeasureProcessCPUTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_FileGrammarWarm", BM_FileGrammarWarm, texts)
      ->UseRealTime()
      ->MeasureProcessCPUTime()
      ->Unit(benchmark::kMicrosecond);
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string name = "BM_FileStatementWarmNoSuggestions/" + std::to_string(i);
    benchmark::RegisterBenchmark(name.c_str(), BM_FileStatementWarmNoSuggestions, texts[i])
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}

}  // namespace
}  // namespace halvane::sql

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--cold-child") == 0) {
    return halvane::sql::RunColdChild(true);
  }
  if (argc == 2 && std::strcmp(argv[1], "--cold-child-no-suggestions") == 0) {
    return halvane::sql::RunColdChild(false);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--cache-growth") == 0) {
    return halvane::sql::RunCacheGrowth(argc == 3 ? std::atoi(argv[2]) : 1'000'000);
  }
  // --corpus-file=PATH: only the statements of that file.
  constexpr std::string_view kFileFlag = "--corpus-file=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kFileFlag)) continue;
    if (!halvane::sql::RegisterFile(std::string(arg.substr(kFileFlag.size())))) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  halvane::sql::RegisterPathological();
  halvane::sql::RegisterChains();
  halvane::sql::RegisterNestings();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
