// Result tables: a reply of 10,000 rows from its JSON text to the printed
// table, and the printing step alone. The table shows kMaxRows rows and a
// line counting the rest, so decoding the reply dominates.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cli/client.h"
#include "cli/console_printer.h"
#include "cli/result_table.h"

namespace halvane::cli {
namespace {

constexpr int kRows = 10000;

// Counts what would reach the terminal and keeps none of it.
class CountingPrinter : public consolePrinter {
 public:
  void Errorf(std::string_view text) override { bytes_ += text.size(); }
  void Printf(std::string_view text) override { bytes_ += text.size(); }
  void Println(std::string_view text) override { bytes_ += text.size() + 1; }
  size_t bytes() const { return bytes_; }

 private:
  size_t bytes_ = 0;
};

// A reply of five typed columns, as the service sends it.
std::string ReplyText() {
  nlohmann::json reply = {
      {"success", true},
      {"column_names", {"id", "name", "price", "active", "created"}},
      {"column_types", {"int64", "string", "float64", "bool", "timestamp"}},
      {"time_ms", 12},
  };
  nlohmann::json data = nlohmann::json::array();
  for (int i = 0; i < kRows; ++i) {
    data.push_back({std::to_string(i), "customer name " + std::to_string(i * 7919 % 10007),
                    i * 0.25, i % 3 == 0, "2024-01-02T03:04:05.123456Z"});
  }
  reply["data"] = std::move(data);
  return reply.dump();
}

void BM_RenderReplyFromText(benchmark::State& state) {
  const std::string text = ReplyText();
  for (auto _ : state) {
    CountingPrinter printer;
    auto reply = DecodeSqlResponse(nlohmann::json::parse(text));
    if (!reply.ok()) {
      state.SkipWithError("reply not decoded");
      return;
    }
    printHalvaneRows(*reply, printer);
    benchmark::DoNotOptimize(printer.bytes());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RenderReplyFromText)->Unit(benchmark::kMillisecond);

void BM_PrintDecodedReply(benchmark::State& state) {
  auto reply = DecodeSqlResponse(nlohmann::json::parse(ReplyText()));
  if (!reply.ok()) {
    state.SkipWithError("reply not decoded");
    return;
  }
  for (auto _ : state) {
    CountingPrinter printer;
    printHalvaneRows(*reply, printer);
    benchmark::DoNotOptimize(printer.bytes());
  }
}
BENCHMARK(BM_PrintDecodedReply)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace halvane::cli

BENCHMARK_MAIN();
