// Big inputs: peak memory and CPU time of parsing and checking one statement
// of about 1 MB (a chain of "+", an OR chain, an INSERT of 50,000 rows, a
// select list of 20,000 items), each in a process of its own, beside the
// peer parser on the same text; and the cost of a statement spread over many
// lines against the same text on one line, piped into the program.
//
//   big_input_bench [--memefish=PATH] [benchmark flags]
//
// With --memefish the peer's harness (memefish-bench -mode check) runs on
// the same file in turn with ours, and each row prints both ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/builtin_schemas.h"
#include "common/database_schema.h"
#include "console_options.h"
#include "sql/parser.h"

extern char** environ;

namespace halvane::sql {
namespace {

std::string g_memefish;  // the peer's harness, when given

// ---- the texts ----

std::string PlusChain(size_t bytes) {
  std::string text = "select 1";
  while (text.size() + 2 <= bytes) text += "+1";
  return text;
}

std::string OrChain(size_t bytes) {
  std::string text = "select id from data_foo where col_int = 0";
  for (int i = 1; text.size() < bytes; ++i) text += " or col_int = " + std::to_string(i % 1000);
  return text;
}

std::string InsertRows(int rows) {
  std::string text = "insert into data_foo (id, col_int, col_string) values ";
  for (int i = 0; i < rows; ++i) {
    if (i > 0) text += ", ";
    text += "(" + std::to_string(i) + ", " + std::to_string(i % 97) + ", 'v" +
            std::to_string(i % 100) + "')";
  }
  return text;
}

std::string SelectList(int items) {
  std::string text = "select ";
  char item[64];
  for (int i = 0; i < items; ++i) {
    std::snprintf(item, sizeof item, "%supper(coalesce(col_string, 'x')) as name_%05d",
                  i > 0 ? ", " : "", i);
    text += item;
  }
  return text + " from data_foo";
}

// ---- one process per measurement ----

struct ChildRun {
  bool ok = false;
  double cpu_seconds = 0;
  double peak_mib = 0;
};

// Runs `argv` with standard output to /dev/null and returns its CPU time and
// peak resident memory.
ChildRun Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ChildRun run;
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;
  return run;
}

std::string SelfPath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Writes `text` as one line to a file of its own and returns its path.
std::string WriteTemp(const std::string& name, const std::string& text) {
  const char* dir = std::getenv("TMPDIR");
  const std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/big_input_" + name + "_" +
                           std::to_string(::getpid()) + ".sql";
  std::ofstream(path, std::ios::binary) << text << '\n';
  return path;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// In the child: the statement of the file parsed and checked as the console
// submits it (canonical text and type checks against the development
// schema; no suggestions or captured names).
int ParseFileChild(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  SqlParserOptions options =
      ConsoleOptions(common::NewFrontendDatabaseSchema(common::ServerDevSchema()));
  options.EnableSuggestion = false;
  options.SkipRuleCaptures = true;
  options.SkipFormattedNodes = true;
  ParseSqlResult result = ParseSql(text, options);
  if (!result.ok()) {
    std::fprintf(stderr, "%s\n", result.Status.error().message().substr(0, 300).c_str());
    return 1;
  }
  return 0;
}

// One statement, ours and (when given) the peer's in turn, each run in a
// fresh process. The time is ours; the counters hold the medians of both
// and their ratios.
void BM_BigStatement(benchmark::State& state, const std::string& name, const std::string& text) {
  const std::string path = WriteTemp(name, text);
  std::vector<double> ours_s, ours_mib, peer_s, peer_mib;
  for (auto _ : state) {
    const ChildRun ours = Run({SelfPath(), "--parse-file", path});
    if (!ours.ok) {
      state.SkipWithError("our parse failed");
      break;
    }
    ours_s.push_back(ours.cpu_seconds);
    ours_mib.push_back(ours.peak_mib);
    state.SetIterationTime(ours.cpu_seconds);
    if (!g_memefish.empty()) {
      const ChildRun peer = Run({g_memefish, "-mode", "check", "-in", path});
      if (!peer.ok) {
        state.SkipWithError("the peer's run failed");
        break;
      }
      peer_s.push_back(peer.cpu_seconds);
      peer_mib.push_back(peer.peak_mib);
    }
  }
  std::remove(path.c_str());
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["peak_MiB"] = Median(ours_mib);
  if (!peer_s.empty()) {
    state.counters["peer_s"] = Median(peer_s);
    state.counters["peer_MiB"] = Median(peer_mib);
    state.counters["time_ratio"] = Median(ours_s) / Median(peer_s);
    state.counters["mem_ratio"] = Median(ours_mib) / Median(peer_mib);
  }
}

void RegisterBigStatements() {
  const std::pair<const char*, std::string> texts[] = {
      {"plus_chain", PlusChain(1'000'000)},
      {"or_chain", OrChain(1'000'000)},
      {"insert_50000_rows", InsertRows(50'000)},
      {"select_list_20000", SelectList(20'000)},
  };
  for (const auto& [name, text] : texts) {
    benchmark::RegisterBenchmark((std::string("BM_BigStatement/") + name).c_str(), BM_BigStatement,
                                 std::string(name), text)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace halvane::sql

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--parse-file") == 0) {
    return halvane::sql::ParseFileChild(argv[2]);
  }
  constexpr std::string_view kPeerFlag = "--memefish=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kPeerFlag)) continue;
    halvane::sql::g_memefish = std::string(arg.substr(kPeerFlag.size()));
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  halvane::sql::RegisterBigStatements();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
