// JSON texts of many objects from a peer, read on the paths that read them:
// the console's reply to a statement (HalvaneClient::Sql against an
// in-process fake service), the Spanner layer's streamed part (read,
// assembled and its row taken) with a value of a type it does not know that
// is a list of `{}` or an object of `"kN":{}` members, the metadata of one
// STRUCT column of many fields, the metadata of many columns whose types
// were chosen to share a bucket of a table of fixed seed, and the
// configuration file with many keys of its own (loaded, and saved back).
// Each at two sizes or more, to show how the time grows with the count.
//
//   json_reading_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "cli/client.h"
#include "cli/config.h"
#include "cli/console_printer.h"
#include "common/fake_service.h"
#include "spanner/crafted_column_types.h"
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

// A streamed part (range(2) = 0) or a whole reply (1) stating range(0)
// columns, each of a type of its own, and a row of NULLs: types chosen
// (range(1) = 1) so that their hashes as this layer once hashed a type's
// text fall in one bucket of its table of types, or the control of the same
// bytes (0). The types are found once for each count, before the first
// timing: 65,000 take a few seconds.
void BM_ColumnTypesChosenToShareABucket(benchmark::State& state) {
  static std::map<int64_t, halvane::testing::TypeTexts> made;
  const int64_t n = state.range(0);
  if (made.find(n) == made.end()) made[n] = halvane::testing::MakeTypeTexts(static_cast<size_t>(n));
  const auto& types = state.range(1) == 1 ? made[n].crafted : made[n].control;
  const bool whole = state.range(2) == 1;
  const std::string metadata = R"({"metadata":)" + halvane::testing::Metadata(types);
  const std::string nulls = halvane::testing::NullRow(types.size());
  const std::string text =
      whole ? metadata + R"(,"rows":[)" + nulls + "]}" : metadata + R"(,"values":)" + nulls + "}";
  for (auto _ : state) {
    auto read = whole ? spanner::ReadResultSet(text) : spanner::ReadPartialResultSet(text);
    if (!read.ok()) {
      state.SkipWithError(read.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(read->metadata->fields.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ColumnTypesChosenToShareABucket)
    ->ArgNames({"types", "crafted", "whole"})
    ->ArgsProduct({{16000, 65000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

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
