// The memory a streamed read takes, against a scripted service on
// 127.0.0.1: parts of the shapes that cost most per byte, read row by row and
// collected, and a row whose values come in parts of their own. A program of
// its own: it counts its heap through its own operator new (heap_counter.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/format.h"
#include "common/json_reader.h"
#include "common/matchers.h"
#include "net/http_stream.h"
#include "spanner/heap_budget.h"
#include "spanner/heap_counter.h"
#include "spanner/rest_connection.h"
#include "spanner/result_stream.h"
#include "spanner/row_reader.h"
#include "spanner/scripted_service.h"
#include "spanner/streamed_parts.h"
#include "spanner/value_charge.h"

namespace halvane::spanner {
namespace {

using common::ErrorKind;
using common::StatusCode;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::ScriptedService;
namespace t = ::halvane::testing;

constexpr int64_t kMiB = 1 << 20;
constexpr char kPath[] = "s:executeStreamingSql";

class RowReaderMemoryTest : public ::testing::Test {
 protected:
  RowReaderMemoryTest() {
    ClientOptions settings;
    settings.endpoint = service_.url();
    auto connection = RestConnection::Make(settings);
    EXPECT_THAT(connection, IsOk());
    if (connection.ok()) connection_ = *connection;
  }

  common::Result<std::unique_ptr<RowReader>> Read(RowReader::Options options = {}) {
    auto connection = connection_;
    RowReader::Opener opener = [connection](const std::string&) {
      return connection->OpenStream(kPath, nlohmann::json::object(), {});
    };
    return RowReader::Start(opener, options, nullptr);
  }

  // Sends `pieces` and reads the first row of `columns` values; the most the
  // heap held meanwhile beyond what it held before, per byte sent. The whole
  // part is taken in before its first row is handed out.
  double PeakPerByteForFirstRow(const std::vector<ScriptedService::Piece>& pieces, size_t columns) {
    const double part_bytes = static_cast<double>(t::PieceBytes(pieces));
    service_.SetReplies(std::string("/v1/") + kPath, {{200, pieces, false}});
    const int64_t before = t::HeapBytesInUse();
    t::ResetHeapPeak();
    {
      auto reader = Read();
      EXPECT_THAT(reader, IsOk());
      if (!reader.ok()) return 0;
      EXPECT_EQ((*reader)->fields().size(), columns);
      auto row = (*reader)->Next();
      EXPECT_THAT(row, IsOk());
      if (!row.ok() || !row->has_value()) return 0;
      EXPECT_EQ((*row)->size(), columns);
    }
    const double peak = static_cast<double>(t::HeapPeakBytes() - before);
    std::printf("part %.1f MiB, peak %.1f MiB (%.1fx)\n", part_bytes / kMiB, peak / kMiB,
                peak / part_bytes);
    return peak / part_bytes;
  }

  // Sends `pieces` and reads with a row bound of `bound` MiB, which the
  // first row is past; the most the heap held meanwhile beyond what it held
  // before.
  int64_t PeakOfARowPastItsBound(const std::vector<ScriptedService::Piece>& pieces, size_t bound) {
    service_.SetReplies(std::string("/v1/") + kPath, {{200, pieces, false}});
    RowReader::Options options;
    options.max_row_bytes = bound * kMiB;
    const int64_t before = t::HeapBytesInUse();
    t::ResetHeapPeak();
    {
      auto reader = Read(options);
      EXPECT_THAT(reader, IsOk());
      if (!reader.ok()) return 0;
      auto row = (*reader)->Next();
      EXPECT_THAT(row, IsErrorWith(ErrorKind::kService,
                                   common::Format("A row of the streamed result is larger than {} "
                                                  "MiB; it was not read.",
                                                  bound)));
      if (!row.ok()) {
        EXPECT_EQ(row.error().code(), StatusCode::kResourceExhausted);
      }
    }
    return t::HeapPeakBytes() - before;
  }

  ScriptedService service_;
  std::shared_ptr<RestConnection> connection_;
};

// A part of the shapes that cost most per byte: values of a few bytes each.
struct Shape {
  const char* label;
  const char* type;
  const char* value;
  size_t columns;
};
const Shape kShapes[] = {
    {"EmptyArrays", R"({"code":"ARRAY","arrayElementType":{"code":"INT64"}})", "[]", 1},
    {"Int64Strings", R"({"code":"INT64"})", R"("1")", 1},
    {"Booleans", R"({"code":"BOOL"})", "true", 1},
    {"Nulls", R"({"code":"STRING"})", "null", 1},
    {"SmallStrings", R"({"code":"STRING"})", R"("a")", 1},
    {"Numbers", R"({"code":"FLOAT64"})", "0", 1},
    {"EmptyArraysIn16Columns", R"({"code":"ARRAY","arrayElementType":{"code":"INT64"}})", "[]", 16},
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.label; }

class PartShapeTest : public RowReaderMemoryTest, public ::testing::WithParamInterface<Shape> {};

// However a part is made, taking it in costs about its bytes: its rows are
// read one at a time, as they are handed out. Reading every row of it takes
// long under the sanitizers: the first row shows what the part costs, since
// the part is taken in whole before it (the next test reads every row).
TEST_P(PartShapeTest, CostsAboutItsBytes) {
  constexpr int64_t kPartBytes = 2 * kMiB;
  const Shape& shape = GetParam();
  const std::string value = shape.value;
  const auto columns = static_cast<int64_t>(shape.columns);
  const int64_t values = kPartBytes / static_cast<int64_t>(value.size() + 1) / columns * columns;
  auto pieces = t::RepeatedPart(t::StreamMetadata(shape.type, shape.columns), value, values);
  EXPECT_LT(PeakPerByteForFirstRow(pieces, shape.columns), 10);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PartShapeTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.label);
                         });

// A part that states many columns costs about its bytes too, and reads in
// time in proportion to them: each column is read on its own, and a type is
// made once for all its columns.
TEST_F(RowReaderMemoryTest, APartOfManyColumnsCostsAboutItsBytes) {
  // A field of 37 bytes and a value of 5.
  const size_t columns = 2 * kMiB / 42;
  auto pieces = t::RepeatedPart(t::StreamMetadata(R"({"code":"STRING"})", columns), "null",
                                static_cast<int64_t>(columns));
  EXPECT_LT(PeakPerByteForFirstRow(pieces, columns), 10);
}

// Every row of a part read one at a time costs no more than the first; every
// row collected costs the rows and about the part beside them, not a copy of
// its values.
TEST_F(RowReaderMemoryTest, RowsReadOrCollectedHoldNoCopyOfThePart) {
  constexpr size_t kColumns = 8;
  const int64_t values = kMiB / 4 / kColumns * kColumns;
  auto pieces =
      t::RepeatedPart(t::StreamMetadata(R"({"code":"INT64"})", kColumns), R"("1")", values);
  const double part_bytes = static_cast<double>(t::PieceBytes(pieces));
  service_.SetReplies(std::string("/v1/") + kPath, {{200, pieces, false}});

  int64_t before = t::HeapBytesInUse();
  t::ResetHeapPeak();
  {
    auto reader = Read();
    ASSERT_THAT(reader, IsOk());
    int64_t rows = 0;
    while (true) {
      auto row = (*reader)->Next();
      ASSERT_THAT(row, IsOk());
      if (!row->has_value()) break;
      ++rows;
    }
    EXPECT_EQ(rows, values / static_cast<int64_t>(kColumns));
  }
  const double counting = static_cast<double>(t::HeapPeakBytes() - before);
  EXPECT_LT(counting / part_bytes, 10);

  before = t::HeapBytesInUse();
  t::ResetHeapPeak();
  auto reader = Read();
  ASSERT_THAT(reader, IsOk());
  auto all = CollectRows(**reader);
  reader->reset();
  const double peak = static_cast<double>(t::HeapPeakBytes() - before);
  const double held = static_cast<double>(t::HeapBytesInUse() - before);
  ASSERT_THAT(all, IsOk());
  EXPECT_EQ(all->rows.size(), static_cast<size_t>(values) / kColumns);
  EXPECT_LT((peak - held) / part_bytes, 10);
  std::printf("part %.1f MiB: peak row by row %.1f MiB; rows collected %.1f MiB, peak %.1f MiB\n",
              part_bytes / kMiB, counting / kMiB, held / kMiB, peak / kMiB);
}

// One value that is a long array of small elements reads into many times its
// text (a value in memory is some 50 bytes): a row is bounded in memory as
// in text, so past the bound it is refused, having taken about the part and
// the bound, and under it it reads whole.
TEST_F(RowReaderMemoryTest, ALongArrayInOneValueIsBoundedAsARow) {
  struct Case {
    const char* element_type;
    const char* element;
  };
  const Case cases[] = {
      {R"({"code":"INT64"})", R"("1")"},
      {R"({"code":"FLOAT64"})", "0"},
      {R"({"code":"BOOL"})", "true"},
      {R"({"code":"STRING"})", "null"},
      {R"({"code":"STRUCT","structType":{"fields":[{"name":"a","type":{"code":"ARRAY","arrayElementType":{"code":"INT64"}}}]}})",
       "[[]]"},
  };
  constexpr size_t kBoundMiB = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    size_t elements = 0;
    auto pieces = t::OneArrayPart(c.element_type, c.element, kMiB, &elements);
    const auto part_bytes = static_cast<int64_t>(t::PieceBytes(pieces));

    const int64_t peak = PeakOfARowPastItsBound(pieces, kBoundMiB);
    EXPECT_LT(peak, 6 * part_bytes + kBoundMiB * kMiB);
    std::printf("array of %zu: part %.1f MiB, refused past %zu MiB, peak %.1f MiB\n", elements,
                static_cast<double>(part_bytes) / kMiB, kBoundMiB,
                static_cast<double>(peak) / kMiB);

    service_.SetReplies(std::string("/v1/") + kPath, {{200, pieces, false}});
    auto reader = Read();
    ASSERT_THAT(reader, IsOk());
    auto row = (*reader)->Next();
    ASSERT_THAT(row, IsOk());
    ASSERT_TRUE(row->has_value());
    EXPECT_EQ((**row)[0].elements().size(), elements);
  }
}

// A row whose values come one to a part is bounded as it grows: past its
// bound the read ends, naming it, having held about the bound, however much
// more the service would send.
TEST_F(RowReaderMemoryTest, ARowPastItsBoundIsNotReadOn) {
  constexpr size_t kColumns = 1000;
  constexpr size_t kBound = 8 * kMiB;
  const std::string value = "\"" + std::string(kMiB, 'x') + "\"";
  std::vector<ScriptedService::Piece> pieces = {
      {R"({"result":{"metadata":)" + t::StreamMetadata(R"({"code":"STRING"})", kColumns) + "}}\n",
       nullptr},
      {R"({"result":{"values":[)" + value + "]}}\n", nullptr, kColumns}};
  const int64_t peak = PeakOfARowPastItsBound(pieces, kBound / kMiB);
  EXPECT_LT(peak, static_cast<int64_t>(4 * kBound));
  // The service could send a row of 1,000 MiB; about the bound was read.
  EXPECT_LT(service_.sent_bytes(), 4 * kBound + 16 * kMiB);
  std::printf("row bound %zu MiB: peak %.1f MiB, %.1f MiB sent\n", kBound / kMiB,
              static_cast<double>(peak) / kMiB, static_cast<double>(service_.sent_bytes()) / kMiB);
}

// Results whose columns are each of a type of its own, as report and export
// queries give them (a struct per column, or an array of structs, named for
// their column), read through a reader: their columns take about their text
// a few times over, within the bound of 4 times it and the room beside it.
TEST_F(RowReaderMemoryTest, ColumnsOfTypesOfTheirOwnRead) {
  for (const t::OwnTypeResult& c : t::kOwnTypeResults) {
    SCOPED_TRACE(c.label);
    const std::string metadata = t::OwnTypeColumns(c);
    auto pieces = t::RepeatedPart(metadata, "null", static_cast<int64_t>(c.columns));
    service_.SetReplies(std::string("/v1/") + kPath, {{200, pieces, false}});
    const int64_t before = t::HeapBytesInUse();
    t::ResetHeapPeak();
    {
      auto reader = Read();
      ASSERT_THAT(reader, IsOk());
      ASSERT_EQ((*reader)->fields().size(), c.columns);
      auto row = (*reader)->Next();
      ASSERT_THAT(row, IsOk());
      ASSERT_TRUE(row->has_value());
      EXPECT_TRUE((**row)[c.columns - 1].is_null());
    }
    const int64_t peak = t::HeapPeakBytes() - before;
    const auto text = static_cast<int64_t>(metadata.size());
    std::printf("%s: %.2f MB of columns, peak %.1f MiB (%.1fx)\n", c.label,
                static_cast<double>(text) / 1e6, static_cast<double>(peak) / kMiB,
                static_cast<double>(peak) / static_cast<double>(text));
    EXPECT_LT(peak, 4 * text + static_cast<int64_t>(kColumnsRoomBytes));
  }
}

// The columns a result states at the edge of their bound, read as a part:
// with the least room beside 4 times their text with which they read, they
// take no more than that bound at their peak, and with a byte less they are
// refused, naming it. Honest columns need no room at all, however compact
// their fields and however large one struct: types of their own take about
// 3 times their text; hostile ones (a type of its own for every column that
// costs far more than its text) need room in step with their text.
TEST(ColumnsMemory, ColumnsAtTheEdgeOfTheirBound) {
  using t::JoinedFields;
  using t::RowTypeOf;
  auto one_struct = [&](const std::string& struct_fields) {
    return RowTypeOf(R"({"name":"s","type":{"code":"STRUCT","structType":{"fields":[)" +
                     struct_fields + "]}}}");
  };
  struct Case {
    const char* label;
    std::string metadata;
    bool honest;
  };
  const Case cases[] = {
      {"100,000 compact columns of one type",
       RowTypeOf(
           JoinedFields(100000, [](size_t) { return R"({"name":"","type":{"code":"INT64"}})"; })),
       true},
      {"one struct of 80,000 named fields",
       one_struct(JoinedFields(80000,
                               [](size_t i) {
                                 return R"({"name":"f)" + std::to_string(i) +
                                        R"(","type":{"code":"INT64"}})";
                               })),
       true},
      {"one struct of 80,000 unnamed fields",
       one_struct(JoinedFields(80000, [](size_t) { return R"({"type":{"code":"BOOL"}})"; })), true},
      {"one struct of 80,000 unnamed fields of a type not known here",
       one_struct(JoinedFields(80000, [](size_t) { return R"({"type":{"code":"UUID"}})"; })), true},
      {"one struct of 10,000 fields with long names",
       one_struct(JoinedFields(10000,
                               [](size_t i) {
                                 return R"({"name":")" + std::string(40, 'n') + std::to_string(i) +
                                        R"(","type":{"code":"STRING"}})";
                               })),
       true},
      {t::kOwnTypeResults[0].label, t::OwnTypeColumns(t::kOwnTypeResults[0]), true},
      {t::kOwnTypeResults[2].label, t::OwnTypeColumns(t::kOwnTypeResults[2]), true},
      {"5,000 columns, each a struct of one field of its own",
       RowTypeOf(JoinedFields(
           5000,
           [](size_t i) {
             return R"({"name":"","type":{"code":"STRUCT","structType":{"fields":[{"name":"f)" +
                    std::to_string(i) + R"(","type":{"code":"NUMERIC"}}]}}})";
           })),
       true},
      {"5,000 columns of types not known here, each its own", t::UnknownTypeColumns(5000), false},
      {"one struct of 5,000 structs of no fields",
       one_struct(JoinedFields(5000, [](size_t) { return R"({"type":{"code":"STRUCT"}})"; })),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string part = R"({"metadata":)" + c.metadata + "}";
    const auto text = static_cast<int64_t>(c.metadata.size());
    // The peak of a read with `room` beside 4 times the text, or -1 when the
    // columns are refused.
    auto read = [&](size_t room) -> int64_t {
      std::string copy = part;
      const int64_t before = t::HeapBytesInUse();
      t::ResetHeapPeak();
      auto read = ReadPartialResultSet(std::move(copy), room);
      const int64_t peak = t::HeapPeakBytes() - before;
      if (read.ok()) return peak;
      EXPECT_EQ(read.error().code(), StatusCode::kResourceExhausted);
      EXPECT_THAT(read.error().message(),
                  ::testing::StartsWith(common::Format(
                      "The columns of the result would take more than {} bytes in memory",
                      4 * text + static_cast<int64_t>(room))));
      return -1;
    };
    size_t least = 0;
    int64_t peak = read(0);
    if (peak < 0) {
      size_t low = 1, high = 8 * static_cast<size_t>(text);
      ASSERT_GE(read(high), 0);
      while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (read(mid) >= 0) {
          high = mid;
        } else {
          low = mid + 1;
        }
      }
      least = low;
      EXPECT_LT(read(least - 1), 0);
      peak = read(least);
    }
    std::printf("%s: %.2f MB of columns, least room %zu, peak %.1f MiB (%.2fx)\n", c.label,
                static_cast<double>(text) / 1e6, least, static_cast<double>(peak) / kMiB,
                static_cast<double>(peak) / static_cast<double>(text));
    EXPECT_LE(peak, 4 * text + static_cast<int64_t>(least));
    if (c.honest) {
      EXPECT_EQ(least, 0u);
    } else {
      EXPECT_GT(least, 0u);
    }
  }
}

// Replies that only a broken or hostile peer sends, read through a reader:
// each costs memory in step with its bytes, and what would take far more
// than it sent, or be merged from chunks in time out of step with them, is
// refused, naming its bound.
TEST_F(RowReaderMemoryTest, AHostileReplyCostsInStepWithItsBytes) {
  auto part = [](const std::string& members) {
    return ScriptedService::Piece{R"({"result":{)" + members + "}}\n", nullptr};
  };
  auto metadata = [](const char* type) {
    return R"("metadata":)" + t::StreamMetadata(type, 1) + ",";
  };
  // 4 MiB of `item,` in one piece.
  auto repeated = [](const std::string& item) {
    std::string out;
    while (out.size() < 4 * kMiB) out += item + ",";
    return out;
  };
  std::string numbers;
  for (int i = 0; numbers.size() < 4 * kMiB; ++i) numbers += common::Format(R"("n{}":9e15,)", i);
  numbers.pop_back();

  struct Case {
    const char* label;
    std::vector<ScriptedService::Piece> pieces;
    StatusCode code;      // of the read's end
    const char* message;  // how its error begins, or the first value read
    int64_t extra = 0;    // room allowed beside 8 times the bytes sent and 1 MiB
    size_t rows = 1;      // when it reads
  };
  std::vector<Case> cases;
  cases.push_back(
      {"a number below a double's range, its exponent the least of 64 bits",
       {part(metadata(R"({"code":"FLOAT64"})") + R"("values":[0.1e-9223372036854775808])")},
       StatusCode::kOk,
       "0.0"});
  // Written out as it came: its text once more.
  cases.push_back(
      {"a list of empty lists of a type not known here",
       {part(metadata(R"({"code":"PROTO"})") + R"("values":[[)" + repeated("[]") + "[]]]")},
       StatusCode::kOk,
       "\"[[],[],"});
  // Columns are bounded at 4 times the text that states them and 16 MiB: a
  // type of a column's own takes from 1.5 to 3 times its text, one not known
  // here about 5 times, a struct of structs of no fields 7 times.
  cases.push_back({"160,000 columns of types not known here, each its own",
                   {part(R"("metadata":)" + t::UnknownTypeColumns(160000))},
                   StatusCode::kOk,
                   "",
                   16 * kMiB,
                   0});
  cases.push_back({"40,000 columns, each a struct of its own of ten structs",
                   {part(R"("metadata":)" + t::StructOfStructsColumns(40000))},
                   StatusCode::kResourceExhausted,
                   "The columns of the result would take more than ",
                   16 * kMiB});
  std::vector<ScriptedService::Piece> object_chunks = {
      part(metadata(R"({"code":"PROTO"})") + R"("values":[{"a":")" + std::string(4 * kMiB, 'x') +
           R"("}],"chunkedValue":true)")};
  for (int i = 0; i < 100; ++i) {
    object_chunks.push_back(part(R"("values":[{"a":"y"}],"chunkedValue":)" +
                                 std::string(i + 1 < 100 ? "true" : "false")));
  }
  cases.push_back({"an object of a type not known here in 101 chunks", object_chunks,
                   StatusCode::kInternal, "The service returned a malformed streamed result."});
  cases.push_back({"an object of numbers written long once merged",
                   {part(metadata(R"({"code":"PROTO"})") + R"("values":[{)" + numbers +
                         R"(}],"chunkedValue":true)"),
                    part(R"("values":[{"b":1}])")},
                   StatusCode::kInternal,
                   "The service returned a malformed streamed result."});

  // A part that is not JSON is refused, whatever the JSON reader would have
  // quoted of it.
  cases.push_back({"a part that is not JSON: a bad word after a run of blanks",
                   {part(R"("values":[)" + std::string(4 * kMiB, '\n') + "x]")},
                   StatusCode::kInternal,
                   "The service returned a malformed streamed result."});
  cases.push_back({"a part that is not JSON: a bad escape at the end of a long string",
                   {part(R"("values":[")" + std::string(4 * kMiB, 'a') + R"(\q"])")},
                   StatusCode::kInternal,
                   "The service returned a malformed streamed result."});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto bytes = static_cast<int64_t>(t::PieceBytes(c.pieces));
    service_.SetReplies(std::string("/v1/") + kPath, {{200, c.pieces, false}});
    const int64_t before = t::HeapBytesInUse();
    t::ResetHeapPeak();
    QueryResult read;
    {
      auto reader = Read();
      if (reader.ok()) {
        read = CollectRows(**reader);
      } else {
        read.status = reader.error();
      }
    }
    const int64_t peak = t::HeapPeakBytes() - before;
    std::printf("%s: %.1f MiB sent, peak %.1f MiB\n", c.label, static_cast<double>(bytes) / kMiB,
                static_cast<double>(peak) / kMiB);
    EXPECT_LT(peak, 8 * bytes + kMiB + c.extra);
    if (c.code == StatusCode::kOk) {
      ASSERT_THAT(read, IsOk());
      ASSERT_EQ(read->rows.size(), c.rows);
      if (c.rows > 0) {
        auto wire = EncodeValue(read->rows[0][0]);
        ASSERT_THAT(wire, IsOk());
        EXPECT_THAT(wire->dump(), ::testing::StartsWith(c.message));
      }
      continue;
    }
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code(), c.code);
    EXPECT_THAT(read.error().message(), ::testing::StartsWith(c.message));
    EXPECT_TRUE(read->rows.empty());
  }
}

// JSON values of a type this layer does not know, about `bytes` of text
// each, in the shapes that cost most per byte written out: lists of empty
// strings, of empty lists and of empty objects, objects of short names,
// numbers written longer than they came, objects whose members are lists.
std::vector<std::pair<std::string, std::string>> NotKnownValues(size_t bytes) {
  auto repeat = [&](const std::function<std::string(size_t)>& item, const char* open,
                    const char* close) {
    std::string out = open;
    for (size_t i = 0; out.size() < bytes; ++i) out += (i == 0 ? "" : ",") + item(i);
    return out + close;
  };
  return {
      {"a list of empty strings", repeat([](size_t) { return R"("")"; }, "[", "]")},
      {"an object of short names",
       repeat([](size_t i) { return R"(")" + std::to_string(i) + R"(":0)"; }, "{", "}")},
      {"a list of empty lists", repeat([](size_t) { return "[]"; }, "[", "]")},
      {"a list of empty objects", repeat([](size_t) { return "{}"; }, "[", "]")},
      {"a list of numbers written long", repeat([](size_t) { return "1e15"; }, "[", "]")},
      {"an object of lists",
       repeat([](size_t i) { return R"(")" + std::to_string(i) + R"(":[{}])"; }, "{", "}")},
  };
}

// A value of a type this layer does not know takes no more memory than it is
// charged, whatever it holds, and is charged before it takes it: with the
// least budget it reads with it peaks within that budget, and with a byte
// less it is refused having taken less than that. Through a reader, a row of
// one such value just within the row bound reads, and one just past it is
// refused, naming the bound, having taken no more than the bound beside
// what the part it came in costs.
TEST_F(RowReaderMemoryTest, AValueOfATypeNotKnownTakesNoMoreThanItsCharge) {
  auto decoder = ColumnDecoder::FromWire(nlohmann::json{{"code", "PROTO"}});
  ASSERT_THAT(decoder, IsOk());
  for (const auto& [label, text] : NotKnownValues(128 << 10)) {
    SCOPED_TRACE(label);
    const t::ValueCharge charge = t::ChargeOf(*decoder, text);
    t::ExpectWithinCharge(charge);
    const size_t low = charge.least;
    const int64_t within = charge.within;
    const int64_t past = charge.past;
    std::printf(
        "%s, %zu bytes: least budget %zu (%.2fx), peak %lld; a byte short: refused at "
        "%lld\n",
        label.c_str(), text.size(), low,
        static_cast<double>(low) / static_cast<double>(text.size()), static_cast<long long>(within),
        static_cast<long long>(past));

    // The row's bound holds its one value too.
    const size_t least = low + HeapBytes(sizeof(Value));
    std::vector<ScriptedService::Piece> pieces = {{R"({"result":{"metadata":)" +
                                                       t::StreamMetadata(R"({"code":"PROTO"})", 1) +
                                                       R"(,"values":[)" + text + "]}}\n",
                                                   nullptr}};
    const auto part_bytes = static_cast<int64_t>(t::PieceBytes(pieces));
    for (const size_t bound : {least, least - 1}) {
      service_.SetReplies(std::string("/v1/") + kPath, {{200, pieces, false}});
      RowReader::Options options;
      options.max_row_bytes = bound;
      const int64_t before = t::HeapBytesInUse();
      t::ResetHeapPeak();
      {
        auto reader = Read(options);
        ASSERT_THAT(reader, IsOk());
        auto row = (*reader)->Next();
        if (bound == least) {
          ASSERT_THAT(row, IsOk());
          EXPECT_TRUE(row->has_value());
        } else {
          EXPECT_THAT(row, IsErrorWith(ErrorKind::kService,
                                       common::Format("A row of the streamed result is larger "
                                                      "than {} bytes; it was not read.",
                                                      bound)));
        }
      }
      const int64_t peak = t::HeapPeakBytes() - before;
      std::printf("  through a reader, part of %lld bytes, row bound %zu: peak %lld\n",
                  static_cast<long long>(part_bytes), bound, static_cast<long long>(peak));
      // What a part may cost (PartShapeTest: its copies grow with how its
      // bytes arrive), and the bound.
      EXPECT_LT(peak, 10 * part_bytes + static_cast<int64_t>(bound));
    }
  }
}

// Small parts, each one row of one small value, held back for want of a
// resume token: they cost about their bytes too, not a text, an index and a
// run of rows each. Rows held back and handed out at the end read whole.
TEST_F(RowReaderMemoryTest, SmallPartsHeldBackCostAboutTheirBytes) {
  constexpr int64_t kParts = 100000;
  std::vector<ScriptedService::Piece> pieces = {
      {R"({"result":{"metadata":)" + t::StreamMetadata(R"({"code":"INT64"})", 1) + "}}\n", nullptr},
      {R"({"result":{"values":["7"]}})", nullptr, kParts}};
  const double bytes = static_cast<double>(t::PieceBytes(pieces));
  service_.SetReplies(std::string("/v1/") + kPath, {{200, pieces, false}});
  RowReader::Options options;
  options.resumable = true;
  const int64_t before = t::HeapBytesInUse();
  t::ResetHeapPeak();
  int64_t rows = 0;
  {
    auto reader = Read(options);
    ASSERT_THAT(reader, IsOk());
    while (true) {
      auto row = (*reader)->Next();
      ASSERT_THAT(row, IsOk());
      if (!row->has_value()) break;
      EXPECT_EQ((**row)[0].int64_value(), 7);
      ++rows;
    }
  }
  EXPECT_EQ(rows, kParts);
  const double peak = static_cast<double>(t::HeapPeakBytes() - before);
  std::printf("%lld parts, %.1f MiB: peak %.1f MiB (%.1fx)\n", static_cast<long long>(kParts),
              bytes / kMiB, peak / kMiB, peak / bytes);
  EXPECT_LT(peak / bytes, 4);
}

// Text that is not JSON is refused at no cost in step with it, wherever it
// is read (replies of the console's service and of this layer, files): the
// JSON reader's own error would quote what it read of the token at fault,
// tens of times its bytes.
TEST(JsonText, TextThatIsNotJsonIsRefusedAtNoCost) {
  const std::string texts[] = {
      "[" + std::string(4 * kMiB, '\n') + "x]",      "[" + std::string(4 * kMiB, ' ') + "}",
      "[\"" + std::string(4 * kMiB, 'a') + "\\q\"]", "[\"" + std::string(4 * kMiB, 'a') + "\x01\"]",
      "[" + std::string(4 * kMiB, '1') + "x]",       "{\"" + std::string(4 * kMiB, 'k') + "\" 1}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 2) + "..." + text.substr(text.size() - 3));
    t::ResetHeapPeak();
    const int64_t before = t::HeapBytesInUse();
    EXPECT_FALSE(common::ParseJson(text).ok());
    EXPECT_FALSE(common::CheckJson(text).ok());
    EXPECT_LT(t::HeapPeakBytes() - before, 64 << 10);
  }
}

}  // namespace
}  // namespace halvane::spanner
