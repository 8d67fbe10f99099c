// The memory the console's client takes for a reply to a statement: its rows
// move out of the reply's document, so they are held once, whatever their
// shape. Replies come from the tests' fake service on 127.0.0.1, or go
// straight to DecodeSqlResponse. A program of its own: it counts its heap
// through its own operator new (spanner/heap_counter.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/client.h"
#include "cli/console_printer.h"
#include "cli/result_table.h"
#include "common/fake_service.h"
#include "common/json_reader.h"
#include "common/matchers.h"
#include "spanner/heap_counter.h"

namespace halvane::cli {
namespace {

using ::halvane::testing::FakeService;
using ::halvane::testing::IsOk;
namespace t = ::halvane::testing;
using Json = nlohmann::json;

constexpr double kMiB = 1 << 20;

class SilentPrinter : public consolePrinter {
 public:
  void Errorf(std::string_view) override {}
  void Printf(std::string_view) override {}
  void Println(std::string_view) override {}
};

// `count` copies of `item` between commas.
std::string Repeated(std::string_view item, size_t count) {
  std::string out;
  out.reserve((item.size() + 1) * count);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += item;
  }
  return out;
}

// A reply's "data" of `rows` rows, each of `values` copies of `value`.
struct Shape {
  const char* label;
  std::string value;
  size_t rows;
  size_t values;

  // What holding the first `kept` rows takes beyond their values' own
  // blocks: a row's record (its list's three pointers) and its list of
  // value records, at its size.
  int64_t RowsOwn(size_t kept) const {
    const size_t n = std::min(rows, kept);
    return static_cast<int64_t>(n * sizeof(std::vector<Json>) + n * values * sizeof(Json));
  }
  std::string Data() const {
    return "[" + Repeated("[" + Repeated(value, values) + "]", rows) + "]";
  }
  std::string Body() const { return FakeService::SqlReplyBody({"v"}, {"json"}, Data()); }
};

// The shapes that cost most per byte of the reply's text: values of a few
// bytes, each a node of the document, some with a block of their own.
// About 256 KiB of text each; the console keeps kMaxRows rows.
const Shape kShapes[] = {
    {"one row of empty objects", "{}", 1, 87000},
    {"one row of empty lists", "[]", 1, 87000},
    {"one row of empty strings", R"("")", 1, 87000},
    {"one row of short strings", R"("abc")", 1, 43000},
    {"one row of nulls", "null", 1, 52000},
    {"one row of digits", "0", 1, 130000},
    {"rows of empty objects", "{}", kMaxRows, 870},
    {"rows of nulls", "null", kMaxRows, 520},
    {"many empty rows", "", 87000, 0},
    {"many rows of one empty list", "[]", 52000, 1},
};

// What a document of `text` takes: the most while it is read, and what it
// holds once read.
struct DocumentBytes {
  int64_t peak = 0;
  int64_t held = 0;
};

DocumentBytes Document(const std::string& text) {
  const int64_t before = t::HeapBytesInUse();
  t::ResetHeapPeak();
  auto doc = common::ParseJson(text);
  EXPECT_THAT(doc, IsOk());
  return {t::HeapPeakBytes() - before, t::HeapBytesInUse() - before};
}

// The rows of `shape` as the reply holds them: the first `kept`, and the
// count of all.
void ExpectRows(const SqlResponse& reply, const Shape& shape, size_t kept) {
  EXPECT_EQ(reply.RowCount, shape.rows);
  ASSERT_EQ(reply.Data.size(), std::min(shape.rows, kept));
  for (const auto& row : reply.Data) ASSERT_EQ(row.size(), shape.values);
  if (shape.values > 0) {
    EXPECT_EQ(reply.Data.back().back(), Json::parse(shape.value));
  }
}

// Decoding takes the reply's document and holds each row once: beside the
// document, it takes no more than each row's record and its list of value
// records made again at its size (the room the list grew into while it was
// read is given back), whatever the values hold.
TEST(ReplyMemory, DecodingMovesTheRowsOutOfTheDocument) {
  // Rows past kMaxRows reach DecodeSqlResponse when it is called by itself.
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.label);
    const std::string body = shape.Body();
    auto doc = common::ParseJson(body);
    ASSERT_THAT(doc, IsOk());
    const int64_t before = t::HeapBytesInUse();
    t::ResetHeapPeak();
    {
      auto reply = DecodeSqlResponse(std::move(*doc));
      ASSERT_THAT(reply, IsOk());
      ExpectRows(*reply, shape, shape.rows);
    }
    const int64_t extra = t::HeapPeakBytes() - before;
    std::printf("%-28s text %6.2f MiB, decoding's peak beside the document %6.2f MiB\n",
                shape.label, body.size() / kMiB, extra / kMiB);
    EXPECT_LE(extra, shape.RowsOwn(shape.rows) + 4096);
  }
}

// A reply read by the client, from the service's bytes to the rows it
// returns: the rows are held once. The peak is within what the document
// takes while it is read, the reply's text (the client's, as it arrives,
// and the service's copies of it in this process), the rows' lists made
// again at their size and a little; holding the rows twice takes the
// document once more. The table printed of the rows is shown beside it.
TEST(ReplyMemory, AReplyIsHeldOnceWhileItIsRead) {
  FakeService service;
  SilentPrinter printer;
  auto client =
      NewHalvaneClient(service.host(), service.port(), /*http=*/true, "", false, printer, 0);
  service.SetReply("POST", "/sql", {200, Shape{"warm", "0", 1, 1}.Body(), {}, 0});
  ASSERT_THAT(client->Sql("SELECT 1", ""), IsOk());

  double worst = 0;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.label);
    const std::string body = shape.Body();
    const DocumentBytes document = Document(body);
    service.SetReply("POST", "/sql", {200, body, {}, 0});
    const int64_t before = t::HeapBytesInUse();
    t::ResetHeapPeak();
    int64_t read_peak = 0;
    {
      auto reply = client->Sql("SELECT 1", "");
      ASSERT_THAT(reply, IsOk());
      ExpectRows(*reply, shape, kMaxRows);
      read_peak = t::HeapPeakBytes() - before;
      printHalvaneRows(*reply, printer);
    }
    const int64_t printed_peak = t::HeapPeakBytes() - before;
    const double text = static_cast<double>(body.size());
    std::printf(
        "%-28s text %4.2f MiB, document %5.2f MiB (%5.2f MiB while read); read: %5.2f MiB "
        "(%4.1fx its text); printed: %5.2f MiB (%4.1fx)\n",
        shape.label, text / kMiB, document.held / kMiB, document.peak / kMiB, read_peak / kMiB,
        read_peak / text, printed_peak / kMiB, printed_peak / text);
    worst = std::max(worst, read_peak / text);
    EXPECT_LE(read_peak, document.peak + 4 * static_cast<int64_t>(body.size()) +
                             shape.RowsOwn(kMaxRows) + (64 << 10));
  }
  std::printf("the most a reply's read took: %.1f times its text\n", worst);
}

}  // namespace
}  // namespace halvane::cli
