// Lexing alone, as the parse bundle lexes a text (decoded, lower-cased
// lookahead, every token buffered), beside the runtime's own lexer over the
// same streams. Warm: the lexer's DFA is filled before timing.
//
//   lex_bench [--corpus-file=PATH] [benchmark flags]
//
// PATH holds one statement a line (the peer parser's corpus); without it a
// few statements of each lexer mode are timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "sql/parsegen/case_changing_stream.h"
#include "sql/parsegen/grammar.h"
#include "sql/parsegen/lexer_simulator.h"

namespace halvane::parsegen {
namespace {

const std::vector<std::string> kBuiltIn = {
    "select f.id, b.col_string from data_foo f join data_bar b on f.id = b.id where b.col_bool",
    "insert into data_foo (id, col_int, col_string) values (1, 2, 'three'), (4, 5, 'six')",
    "create table things (id int64 not null, name string(max)) primary key (id)",
    "show tables",
};

template <typename Lexer>
size_t LexAll(const std::string& text) {
  CodePointStream input(text);
  CaseChangingStream stream(&input);
  Lexer lexer(&stream);
  lexer.removeErrorListeners();
  antlr4::CommonTokenStream tokens(&lexer);
  tokens.fill();
  return tokens.size();
}

template <typename Lexer>
void BM_Lex(benchmark::State& state, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) LexAll<Lexer>(text);
  size_t characters = 0;
  for (const std::string& text : texts) characters += text.size();
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(LexAll<Lexer>(text));
  }
  state.counters["per_stmt"] = benchmark::Counter(
      static_cast<double>(texts.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * characters));
}

}  // namespace
}  // namespace halvane::parsegen

int main(int argc, char** argv) {
  std::vector<std::string> texts = halvane::parsegen::kBuiltIn;
  constexpr std::string_view kFileFlag = "--corpus-file=";
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, kFileFlag.size()) != kFileFlag) {
      rest.push_back(argv[i]);
      continue;
    }
    std::ifstream in(std::string(arg.substr(kFileFlag.size())));
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[i] + kFileFlag.size());
      return 2;
    }
    texts.clear();
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) texts.push_back(line);
    }
  }
  benchmark::RegisterBenchmark("BM_FileLexWarm",
                               halvane::parsegen::BM_Lex<halvane::parsegen::BundleLexer>, texts)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_FileLexRuntimeWarm",
                               halvane::parsegen::BM_Lex<halvane::parsegen::HalvaneSqlLexer>, texts)
      ->Unit(benchmark::kMicrosecond);
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
