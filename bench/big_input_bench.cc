// Big inputs: peak memory and CPU time of parsing and checking one statement
// of about 1 MB (a chain of "+", an OR chain, an INSERT of 50,000 rows, a
// select list of 20,000 items), each in a process of its own, beside the
// peer parser on the same text (BM_BigStatement); and the CPU time of the
// program reading piped input of N lines against the same text on one line:
// one statement spread over the lines, lines of a statement that never ends,
// and a statement a line (BM_PipedLines, BM_PipedUnended,
// BM_PipedStatements).
//
//   big_input_bench [--memefish=PATH] [benchmark flags]
//
// With --memefish the peer's harness (memefish-bench -mode check) runs on
// the same file in turn with ours, and each row prints both ratios.
// HALVANE_CLI=path times another build of the program in the piped rows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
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
#include "halvane-cli/heap_settings.h"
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
  bool ok = false;  // it ran and exited
  int status = -1;
  double cpu_seconds = 0;
  double peak_mib = 0;
};

// Runs `argv` with standard output to /dev/null (and standard input from
// `input` when given) and returns its CPU time and peak resident memory.
// `env` replaces the environment when not empty.
ChildRun Run(const std::vector<std::string>& argv, const std::string& input = "",
             const std::vector<std::string>& env = {}) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!input.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  }
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(),
                                  env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ChildRun run;
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.ok = WIFEXITED(status);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

// Writes `text` and a line feed to a file of its own and returns its path.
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
  ParseSqlResult result =
      ParseSql(text, SubmitOptions(common::NewFrontendDatabaseSchema(common::ServerDevSchema())));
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
    if (!ours.ok || ours.status != 0) {
      state.SkipWithError("our parse failed");
      break;
    }
    ours_s.push_back(ours.cpu_seconds);
    ours_mib.push_back(ours.peak_mib);
    state.SetIterationTime(ours.cpu_seconds);
    if (!g_memefish.empty()) {
      const ChildRun peer = Run({g_memefish, "-mode", "check", "-in", path});
      if (!peer.ok || peer.status != 0) {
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
  struct Text {
    const char* name;
    std::string text;
    int iterations;  // the peer takes minutes on a long chain of "+"
  };
  const Text texts[] = {
      {"plus_chain", PlusChain(1'000'000), 1},
      {"or_chain", OrChain(1'000'000), 3},
      {"insert_50000_rows", InsertRows(50'000), 5},
      {"select_list_20000", SelectList(20'000), 5},
  };
  for (const Text& t : texts) {
    benchmark::RegisterBenchmark((std::string("BM_BigStatement/") + t.name).c_str(),
                                 BM_BigStatement, std::string(t.name), t.text)
        ->UseManualTime()
        ->Iterations(t.iterations)
        ->Unit(benchmark::kMillisecond);
  }
}

// ---- piped input ----

const char* Program() {
  const char* other = std::getenv("HALVANE_CLI");
  return other != nullptr && *other != '\0' ? other : HALVANE_CLI_PATH;
}

// The program reading `input` piped in, as a script would give it, against
// a port where nothing listens: each statement is parsed, checked and
// refused at once by the network. Returns its CPU time.
ChildRun RunPiped(const std::string& input) {
  char home[] = "/tmp/big-input-home-XXXXXX";
  if (::mkdtemp(home) == nullptr) return {};
  const std::string config = std::string(home) + "/config.json";
  const ChildRun run =
      Run({Program(), "--http", "-D", "127.0.0.1", "--port", "1", "-c", config}, input,
          {std::string("HOME=") + home, "NO_PROXY=*", "PATH=/usr/bin:/bin"});
  std::remove(config.c_str());
  ::rmdir(home);
  return run;
}

// `lines` against the same text on one line, in turn: the time is the one
// over lines; the counters hold both medians and their ratio.
void BM_Piped(benchmark::State& state, const std::string& name, const std::string& lines) {
  std::string one_line = lines;
  std::replace(one_line.begin(), one_line.end(), '\n', ' ');
  const std::string over_lines = WriteTemp(name + "_lines", lines);
  const std::string on_one_line = WriteTemp(name + "_one_line", one_line);
  std::vector<double> spread, single;
  for (auto _ : state) {
    const ChildRun a = RunPiped(over_lines);
    const ChildRun b = RunPiped(on_one_line);
    if (!a.ok || !b.ok) {
      state.SkipWithError("the program did not run");
      break;
    }
    spread.push_back(a.cpu_seconds);
    single.push_back(b.cpu_seconds);
    state.SetIterationTime(a.cpu_seconds);
  }
  std::remove(over_lines.c_str());
  std::remove(on_one_line.c_str());
  state.counters["one_line_s"] = Median(single);
  state.counters["lines_s"] = Median(spread);
  state.counters["ratio"] = Median(spread) / Median(single);
}

void RegisterPiped() {
  for (int lines : {10'000, 100'000}) {
    // One statement of `lines` lines.
    std::string statement = "select 1";
    for (int i = 0; i < lines; ++i) statement += "\n + " + std::to_string(i % 10);
    statement += ";";
    // Lines of a statement that never ends.
    std::string unended;
    for (int i = 0; i < lines; ++i) unended += "select 1\n";
    unended.pop_back();
    // A statement a line, each run on its own.
    std::string many;
    for (int i = 0; i < lines; ++i) many += "select " + std::to_string(i % 10) + ";\n";
    const std::pair<const char*, std::string> runs[] = {
        {"BM_PipedLines", statement},
        {"BM_PipedUnended", unended},
        {"BM_PipedStatements", many},
    };
    for (const auto& [run, text] : runs) {
      const std::string name = std::string(run) + "/" + std::to_string(lines);
      benchmark::RegisterBenchmark(name.c_str(), BM_Piped, std::string(run) + std::to_string(lines),
                                   text)
          ->UseManualTime()
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace
}  // namespace halvane::sql

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--parse-file") == 0) {
    halvane::cli::KeepHeapBetweenKeyPresses();  // the heap as the program sets it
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
  halvane::sql::RegisterPiped();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
