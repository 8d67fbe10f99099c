// Memory of the console's reply to a statement: HalvaneClient::Sql reads a
// reply of one shape from the tests' fake service, and the result table is
// printed of it. Each read runs in a child process, against the service in
// this one, and reports its peak heap (its own operator new) while the reply
// is read and while its table is printed, its peak resident memory, and the
// seconds of the read.
//
//   console_reply_memory_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "child_run.h"
#include "cli/client.h"
#include "cli/console_printer.h"
#include "cli/result_table.h"
#include "common/fake_service.h"
#include "spanner/heap_counter.h"

namespace {

namespace cli = halvane::cli;
namespace t = halvane::testing;
using halvane::testing::FakeService;

constexpr double kMiB = 1 << 20;

class SilentPrinter : public cli::consolePrinter {
 public:
  void Errorf(std::string_view) override {}
  void Printf(std::string_view) override {}
  void Println(std::string_view) override {}
};

struct Outcome {
  double read_peak = 0;     // bytes
  double printed_peak = 0;  // bytes
  double max_rss = 0;       // bytes
  double seconds = 0;
  bool failed = false;
  char message[160] = {0};
};

// Reads the service's reply in a child process and prints its table.
Outcome ReadInChild(const FakeService& service) {
  return halvane::bench::RunInChild<Outcome>([&] {
    Outcome out;
    SilentPrinter printer;
    auto client =
        cli::NewHalvaneClient(service.host(), service.port(), /*http=*/true, "", false, printer, 0);
    const int64_t before = t::HeapBytesInUse();
    t::ResetHeapPeak();
    const auto start = std::chrono::steady_clock::now();
    {
      auto reply = client->Sql("SELECT 1", "");
      out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      out.read_peak = static_cast<double>(t::HeapPeakBytes() - before);
      if (reply.ok()) {
        cli::printHalvaneRows(*reply, printer);
      } else {
        out.failed = true;
        std::snprintf(out.message, sizeof(out.message), "%s", reply.error().message().c_str());
      }
    }
    out.printed_peak = static_cast<double>(t::HeapPeakBytes() - before);
    return out;
  });
}

// The values of one row, each a few bytes: the shapes that cost most per
// byte of the reply's text.
constexpr std::string_view kValues[] = {"{}", "[]", R"("")", R"("abc")", "null", "0"};

// One row of range(1) copies of kValues[range(0)].
void BM_ConsoleReplyOfOneRow(benchmark::State& state) {
  const std::string_view value = kValues[state.range(0)];
  const auto count = static_cast<size_t>(state.range(1));
  std::string row = "[[";
  row.reserve(2 + count * (value.size() + 1) + 2);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) row += ',';
    row += value;
  }
  row += "]]";
  FakeService service;
  const std::string body = FakeService::SqlReplyBody({"v"}, {"json"}, row);
  row = std::string();
  service.SetReply("POST", "/sql", {200, body, {}, 0});
  Outcome out;
  for (auto _ : state) out = ReadInChild(service);
  const auto text = static_cast<double>(body.size());
  state.counters["reply_MiB"] = text / kMiB;
  state.counters["read_peak_MiB"] = out.read_peak / kMiB;
  state.counters["read_per_byte"] = out.read_peak / text;
  state.counters["printed_peak_MiB"] = out.printed_peak / kMiB;
  state.counters["printed_per_byte"] = out.printed_peak / text;
  state.counters["max_rss_MiB"] = out.max_rss / kMiB;
  state.counters["read_s"] = out.seconds;
  state.SetLabel(out.failed ? std::string(out.message)
                            : std::string(value) + " x " + std::to_string(count));
}
BENCHMARK(BM_ConsoleReplyOfOneRow)
    ->Args({0, 1280000})
    ->Args({0, 5120000})
    ->Args({1, 5120000})
    ->Args({2, 5120000})
    ->Args({3, 3072000})
    ->Args({4, 3072000})
    ->Args({5, 7680000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
