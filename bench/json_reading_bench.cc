// JSON texts of many objects from a peer, read on the paths that read them:
// the console's reply to a statement (HalvaneClient::Sql against an
// in-process fake service), the Spanner layer's streamed part (read,
// assembled and its row taken) with a value of a type it does not know that
// is a list of `{}` or an object of `"kN":{}` members, the metadata of one
// STRUCT column of many fields, and the configuration file with many keys
// of its own (loaded, and saved back). Each at two sizes or more, to show
// how the time grows with the count.
//
//   json_reading_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "cli/client.h"
#include "cli/config.h"
#include "cli/console_printer.h"
#include "common/fake_service.h"
#include "spanner/result_stream.h"

namespace {

namespace cli = halvane::cli;
namespace spanner = halvane::spanner;
using halvane::testing::FakeService;

class SilentPrinter : public cli::consolePrinter {
 public:
  void Errorf(std::string_view) override {}
  void Printf(std::string_view) override {}
  void Println(std::string_view) override {}
};

// `count` copies of `item` (with {N} put for its index) between commas.
std::string Repeated(std::string_view item, int64_t count) {
  std::string out;
  for (int64_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    const std::string index = std::to_string(i);
    for (size_t at = 0; at < item.size(); ++at) {
      if (item.substr(at, 3) == "{N}") {
        out += index;
        at += 2;
      } else {
        out += item[at];
      }
    }
  }
  return out;
}

// One row of one column whose value is a list of range(0) `{}`.
void BM_ConsoleReplyOfObjects(benchmark::State& state) {
  FakeService service;
  const std::string body =
      FakeService::SqlReplyBody({"v"}, {"json"}, "[[" + Repeated("{}", state.range(0)) + "]]");
  service.SetReply("POST", "/sql", {200, body, {}, 0});
  SilentPrinter printer;
  auto client =
      cli::NewHalvaneClient(service.host(), service.port(), /*http=*/true, "", false, printer, 0);
  for (auto _ : state) {
    auto reply = client->Sql("SELECT 1", "");
    if (!reply.ok() || reply->Data.size() != 1 ||
        reply->Data[0].size() != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("reply not read");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ConsoleReplyOfObjects)
    ->Arg(40000)
    ->Arg(160000)
    ->Arg(320000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A streamed part of one column of `type` and one row whose one value is
// `value`, read, assembled and its row taken. The columns are bounded at
// `columns_room_bytes` beside 4 times their text.
void ReadPart(benchmark::State& state, const std::string& type, const std::string& value,
              size_t columns_room_bytes = spanner::kColumnsRoomBytes) {
  const std::string part = R"({"metadata":{"rowType":{"fields":[{"name":"c","type":)" + type +
                           R"(}]}},"values":[)" + value + "]}";
  for (auto _ : state) {
    auto text = spanner::ReadPartialResultSet(part, columns_room_bytes);
    if (!text.ok()) {
      state.SkipWithError(text.error().message().c_str());
      return;
    }
    spanner::ResultSetAssembler assembler;
    spanner::RowQueue rows;
    if (auto added = assembler.Add(std::move(*text), rows); !added.ok()) {
      state.SkipWithError(added.error().message().c_str());
      return;
    }
    auto row = assembler.TakeRow(rows);
    if (!row.ok()) {
      state.SkipWithError(row.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(row->size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * part.size()));
}

void BM_SpannerProtoListOfObjects(benchmark::State& state) {
  ReadPart(state, R"({"code":"PROTO"})", "[" + Repeated("{}", state.range(0)) + "]");
}
BENCHMARK(BM_SpannerProtoListOfObjects)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_SpannerProtoObjectOfMembers(benchmark::State& state) {
  ReadPart(state, R"({"code":"PROTO"})", "{" + Repeated(R"("k{N}":{})", state.range(0)) + "}");
}
BENCHMARK(BM_SpannerProtoObjectOfMembers)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_SpannerStructMetadata(benchmark::State& state) {
  const std::string type = R"({"code":"STRUCT","structType":{"fields":[)" +
                           Repeated(R"({"name":"f{N}","type":{"code":"INT64"}})", state.range(0)) +
                           "]}}";
  // A type of its own for every field takes more than the columns' bound
  // allows at these counts: the bound is raised to time the reading.
  ReadPart(state, type, "[" + Repeated("null", state.range(0)) + "]", size_t{1} << 30);
}
BENCHMARK(BM_SpannerStructMetadata)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

// A configuration file of the four fields and range(0) keys of its own.
std::string ConfigFile(int64_t keys) {
  const std::string path =
      std::filesystem::temp_directory_path() / ("json_reading_bench_" + std::to_string(getpid()));
  std::ofstream(path) << R"({"token":"","timing":false,)" + Repeated(R"("k{N}":0)", keys) + "}";
  return path;
}

void BM_ConfigLoad(benchmark::State& state) {
  const std::string path = ConfigFile(state.range(0));
  for (auto _ : state) {
    auto [config, status] = cli::LoadCliConfig(path);
    if (!status.ok() || config.OtherKeys.size() != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("configuration not read");
      break;
    }
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ConfigLoad)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_ConfigSave(benchmark::State& state) {
  const std::string path = ConfigFile(state.range(0));
  auto [config, status] = cli::LoadCliConfig(path);
  for (auto _ : state) {
    if (!status.ok() || !config.Save().ok()) {
      state.SkipWithError("configuration not saved");
      break;
    }
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ConfigSave)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
