// Memory of the Spanner layer's streamed reads: one part of a result of 60
// MiB in the shapes that cost most per byte (values of a few bytes each),
// read row by row through RowReader; one part of 60 MiB that is one row of
// one long array; and a row of many columns whose values
// come one to a part of 50 MiB each, 20 parts in all. Each read runs in a
// child process, against a scripted service on 127.0.0.1 in this one, and
// reports its peak heap (its own operator new) and peak resident memory.
//
//   spanner_memory_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "child_run.h"
#include "net/http_stream.h"
#include "spanner/heap_counter.h"
#include "spanner/rest_connection.h"
#include "spanner/row_reader.h"
#include "spanner/scripted_service.h"
#include "spanner/streamed_parts.h"

namespace {

using halvane::testing::ScriptedService;
namespace t = halvane::testing;
namespace spanner = halvane::spanner;

constexpr int64_t kMiB = 1 << 20;
constexpr char kPath[] = "s:executeStreamingSql";

struct Outcome {
  double peak_heap = 0;  // bytes
  double max_rss = 0;    // bytes
  double seconds = 0;
  int64_t rows = 0;
  bool failed = false;
  char message[160] = {0};
};

// Reads the service's reply in a child process, row by row, keeping none.
Outcome ReadInChild(const std::string& url, spanner::RowReader::Options options = {}) {
  return halvane::bench::RunInChild<Outcome>([&] {
    Outcome out;
    spanner::ClientOptions settings;
    settings.endpoint = url;
    auto connection = spanner::RestConnection::Make(settings);
    const int64_t before = halvane::testing::HeapBytesInUse();
    halvane::testing::ResetHeapPeak();
    const auto start = std::chrono::steady_clock::now();
    {
      auto reader = spanner::RowReader::Start(
          [&](const std::string&) {
            return (*connection)->OpenStream(kPath, nlohmann::json::object(), {});
          },
          options, nullptr);
      halvane::common::Status end = halvane::common::OkStatus();
      if (!reader.ok()) {
        end = reader.error();
      } else {
        while (true) {
          auto row = (*reader)->Next();
          if (!row.ok()) {
            end = row.error();
            break;
          }
          if (!row->has_value()) break;
          ++out.rows;
        }
      }
      if (!end.ok()) {
        out.failed = true;
        std::snprintf(out.message, sizeof(out.message), "%s", end.error().message().c_str());
      }
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.peak_heap = static_cast<double>(halvane::testing::HeapPeakBytes() - before);
    return out;
  });
}

void Report(benchmark::State& state, const Outcome& out, double part_bytes) {
  state.counters["part_MiB"] = part_bytes / kMiB;
  state.counters["peak_heap_MiB"] = out.peak_heap / kMiB;
  state.counters["max_rss_MiB"] = out.max_rss / kMiB;
  state.counters["heap_per_byte"] = out.peak_heap / part_bytes;
  state.counters["rows"] = static_cast<double>(out.rows);
  state.counters["read_s"] = out.seconds;
  if (out.failed) state.SetLabel(out.message);
}

struct Shape {
  const char* type;
  const char* value;
};
const Shape kShapes[] = {
    {R"({"code":"ARRAY","arrayElementType":{"code":"INT64"}})", "[]"},
    {R"({"code":"INT64"})", R"("1")"},
    {R"({"code":"BOOL"})", "true"},
    {R"({"code":"STRING"})", "null"},
    {R"({"code":"STRING"})", R"("a")"},
    {R"({"code":"FLOAT64"})", "0"},
};

// One part of 60 MiB of one shape, one column.
void BM_PartOfShape(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  const std::string value = shape.value;
  const int64_t count = 60 * kMiB / static_cast<int64_t>(value.size() + 1);
  ScriptedService service;
  auto pieces = t::RepeatedPart(t::StreamMetadata(shape.type, 1), value, count);
  const auto bytes = static_cast<double>(t::PieceBytes(pieces));
  state.SetLabel(std::string(value) + " x " + std::to_string(count));
  Outcome out;
  for (auto _ : state) {
    service.SetReplies(std::string("/v1/") + kPath, {{200, pieces, false}});
    out = ReadInChild(service.url());
  }
  Report(state, out, bytes);
}
BENCHMARK(BM_PartOfShape)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kSecond);

// One part of 60 MiB whose one row is one array of small elements of a
// shape: its values read into many times the text, so the row bound ends it.
void BM_OneLongArray(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  size_t elements = 0;
  auto pieces = t::OneArrayPart(shape.type, shape.value, 60 * kMiB, &elements);
  ScriptedService service;
  Outcome out;
  for (auto _ : state) {
    service.SetReplies(std::string("/v1/") + kPath, {{200, pieces, false}});
    out = ReadInChild(service.url());
  }
  Report(state, out, static_cast<double>(t::PieceBytes(pieces)));
  if (!out.failed) state.SetLabel(std::to_string(elements) + " elements");
}
BENCHMARK(BM_OneLongArray)->DenseRange(1, 5)->Iterations(1)->Unit(benchmark::kSecond);

// A part of N MiB that only states its columns (as many as fit), and one
// row of NULLs.
void BM_ManyColumns(benchmark::State& state) {
  // A field of 37 bytes and a value of 5.
  const auto columns = static_cast<size_t>(state.range(0) * kMiB / 42);
  ScriptedService service;
  auto pieces = t::RepeatedPart(t::StreamMetadata(R"({"code":"STRING"})", columns), "null",
                                static_cast<int64_t>(columns));
  Outcome out;
  for (auto _ : state) {
    service.SetReplies(std::string("/v1/") + kPath, {{200, pieces, false}});
    out = ReadInChild(service.url());
  }
  Report(state, out, static_cast<double>(t::PieceBytes(pieces)));
  state.SetLabel(std::to_string(columns) + " columns");
}
BENCHMARK(BM_ManyColumns)->Arg(4)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

// A part that states columns each of a type of its own, and one row of
// NULLs: the results of t::kOwnTypeResults, as report and export queries
// give them; then 160,000 columns of types not known here, each its own, and
// 40,000 columns each a struct of its own of ten structs, as a hostile peer
// sends them.
void BM_OwnTypeColumns(benchmark::State& state) {
  const auto which = static_cast<size_t>(state.range(0));
  const size_t results = std::size(t::kOwnTypeResults);
  std::string metadata, label;
  size_t columns = 0;
  if (which < results) {
    const t::OwnTypeResult& result = t::kOwnTypeResults[which];
    metadata = t::OwnTypeColumns(result);
    columns = result.columns;
    label = result.label;
  } else if (which == results) {
    columns = 160000;
    metadata = t::UnknownTypeColumns(columns);
    label = "160,000 columns of types not known here, each its own";
  } else {
    columns = 40000;
    metadata = t::StructOfStructsColumns(columns);
    label = "40,000 columns, each a struct of ten structs";
  }
  ScriptedService service;
  auto pieces = t::RepeatedPart(metadata, "null", static_cast<int64_t>(columns));
  Outcome out;
  for (auto _ : state) {
    service.SetReplies(std::string("/v1/") + kPath, {{200, pieces, false}});
    out = ReadInChild(service.url());
  }
  Report(state, out, static_cast<double>(metadata.size()));
  state.counters["columns_MB"] = static_cast<double>(metadata.size()) / 1e6;
  if (!out.failed) state.SetLabel(label);
}
BENCHMARK(BM_OwnTypeColumns)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kSecond);

// A value of a type this layer does not know (PROTO) of `count` items: a
// list of empty strings, an object of short names ("0":0, "1":0, ...), a
// list of empty lists, a list of empty objects.
std::string NotKnownValue(int64_t shape, size_t count) {
  std::string value = shape == 1 ? "{" : "[";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) value += ',';
    switch (shape) {
      case 0:
        value += R"("")";
        break;
      case 1:
        value += '"' + std::to_string(i) + R"(":0)";
        break;
      case 2:
        value += "[]";
        break;
      default:
        value += "{}";
        break;
    }
  }
  return value + (shape == 1 ? "}" : "]");
}

// The most items of a shape that the reader of 9491d76 to 03ebe99 read within
// the row bound: it charged a list's or object's document 64 bytes for each
// of its values (items, not names) and its text, and then the text it gave.
size_t LargestReadBefore(int64_t shape) {
  const size_t budget = spanner::kMaxRowBytes - sizeof(spanner::Value);
  auto charge = [&](size_t n) {
    const size_t text = NotKnownValue(shape, n).size();
    return 64 * (n + 1) + 2 * text;
  };
  size_t low = 0, high = 8000000;
  while (low < high) {
    const size_t mid = low + (high - low + 1) / 2;
    if (charge(mid) <= budget) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

// One part of one row of one such value: the most items the reader before
// read, one more, and about 60 MiB of text.
void BM_ValueOfATypeNotKnown(benchmark::State& state) {
  const int64_t shape = state.range(0);
  const int64_t size = state.range(1);
  const size_t count = size < 2 ? LargestReadBefore(shape) + static_cast<size_t>(size)
                                : 60 * kMiB / (shape == 1 ? 12 : 3);
  const std::string value = NotKnownValue(shape, count);
  ScriptedService service;
  std::vector<ScriptedService::Piece> pieces = {{R"({"result":{"metadata":)" +
                                                     t::StreamMetadata(R"({"code":"PROTO"})", 1) +
                                                     R"(,"values":[)" + value + "]}}\n",
                                                 nullptr}};
  Outcome out;
  for (auto _ : state) {
    service.SetReplies(std::string("/v1/") + kPath, {{200, pieces, false}});
    out = ReadInChild(service.url());
  }
  Report(state, out, static_cast<double>(value.size()));
  if (!out.failed) state.SetLabel(std::to_string(count) + " items");
}
BENCHMARK(BM_ValueOfATypeNotKnown)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Args({2, 2})
    ->Args({3, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A row of 100,000 STRING columns whose values come one to a part of 50 MiB,
// 20 parts: past the row bound the read ends.
void BM_RowInParts(benchmark::State& state) {
  constexpr size_t kColumns = 100000;
  const std::string value = "\"" + std::string(50 * kMiB, 'x') + "\"";
  ScriptedService service;
  std::vector<ScriptedService::Piece> pieces = {
      {R"({"result":{"metadata":)" + t::StreamMetadata(R"({"code":"STRING"})", kColumns) + "}}\n",
       nullptr},
      {R"({"result":{"values":[)" + value + "]}}\n", nullptr, 20}};
  Outcome out;
  for (auto _ : state) {
    service.SetReplies(std::string("/v1/") + kPath, {{200, pieces, false}});
    out = ReadInChild(service.url());
  }
  Report(state, out, static_cast<double>(value.size()));
  state.counters["sent_MiB"] = static_cast<double>(service.sent_bytes()) / kMiB;
}
BENCHMARK(BM_RowInParts)->Iterations(1)->Unit(benchmark::kSecond);

// 1,000,000 parts of one row each, a resume token on every Nth (each token
// new), read as a read-only query is (resumable): what tokens cost an honest
// read. Compare /1 with /1000 in one run.
void BM_OneRowParts(benchmark::State& state) {
  const int64_t every = state.range(0);
  const auto pieces = t::OneRowParts(1000000, every);
  ScriptedService service;
  spanner::RowReader::Options options;
  options.resumable = true;
  Outcome out;
  for (auto _ : state) {
    service.SetReplies(std::string("/v1/") + kPath, {{200, pieces, false}});
    out = ReadInChild(service.url(), options);
  }
  Report(state, out, static_cast<double>(t::PieceBytes(pieces)));
  state.SetLabel("a token every " + std::to_string(every) + " parts");
}
BENCHMARK(BM_OneRowParts)->Arg(1)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
