// What values read from their text take in memory against what they are
// charged, and how the heap counter the memory tests use counts a block.
// Part of the memory tests' program (heap_counter.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/matchers.h"
#include "spanner/column_decoder.h"
#include "spanner/heap_budget.h"
#include "spanner/heap_counter.h"
#include "spanner/result_stream.h"
#include "spanner/streamed_parts.h"
#include "spanner/value_charge.h"

namespace halvane::spanner {
namespace {

using ::halvane::testing::IsOk;
namespace t = ::halvane::testing;

// The counter counts what glibc gives a block, and the layer's charge of a
// block is never less, for blocks of every size: those glibc takes from its
// heap and those it may map (128 KiB and more). Without the sanitizers the
// counter's figure is glibc's own, and the model of it used under them
// agrees with it. Strings made at their size or grown to it from nothing
// hold no more than StringHeapBytes says, their short ones in themselves.
TEST(HeapCounter, CountsBlocksAsGlibcGivesThemAndChargesBoundThem) {
  for (size_t n = 0; n < (size_t{1} << 20); n += (n < 4096 ? 1 : 4093)) {
    ASSERT_GE(HeapBytes(n), t::GlibcUsableBytes(n) + 8) << n;
  }
  const size_t sizes[] = {0,    1,      8,      24,     25,     40,     100,     1000,
                          4096, 130000, 131000, 131048, 131072, 200000, 1 << 20, 5 << 20};
  for (const size_t n : sizes) {
    SCOPED_TRACE(n);
    void* p = std::malloc(n);
    ASSERT_NE(p, nullptr);
    if (t::CountsGlibcItself()) {
      // A block glibc maps takes whole pages; one from its heap is rounded
      // as the model says.
      EXPECT_LE(malloc_usable_size(p), t::GlibcUsableBytes(n));
      if (n + 24 < (size_t{128} << 10)) {
        EXPECT_EQ(malloc_usable_size(p), t::GlibcUsableBytes(n));
      }
    }
    std::free(p);
  }
  for (size_t n = 0; n < 300; ++n) {
    SCOPED_TRACE(n);
    const std::string source(n, 'x');
    auto held = [](auto&& make) {
      const int64_t before = t::HeapBytesInUse();
      t::ResetHeapPeak();
      make();
      return t::HeapPeakBytes() - before;
    };
    const auto bound = static_cast<int64_t>(StringHeapBytes(n));
    EXPECT_LE(held([&] { std::string s(source); }), bound);
    EXPECT_LE(held([&] {
                std::string s;
                s.reserve(n);
              }),
              bound);
    EXPECT_LE(held([&] {
                std::string s;
                s.resize(n);
              }),
              bound);
  }
}

struct EscapedCase {
  const char* label;
  const char* type;
  std::string text;
};

// `item` as many times as fit about `bytes`, between commas, in a list.
std::string ListOf(const std::string& item, size_t bytes) {
  std::string out = "[";
  while (out.size() < bytes) out += (out.size() > 1 ? "," : "") + item;
  return out + "]";
}

// `piece` as many times as fit about `bytes`, in one string.
std::string StringOf(const std::string& piece, size_t bytes, const std::string& tail = "") {
  std::string out = "\"";
  while (out.size() < bytes) out += piece;
  return out + tail + "\"";
}

std::vector<EscapedCase> EscapedCases(size_t bytes) {
  const char* kString = R"({"code":"STRING"})";
  auto array_of = [](const char* code) {
    return common::Format(R"({{"code":"ARRAY","arrayElementType":{{"code":"{}"}}}})", code);
  };
  static const std::string kStrings = array_of("STRING");
  static const std::string kNumerics = array_of("NUMERIC");
  static const std::string kInt64s = array_of("INT64");
  static const std::string kTimestamps = array_of("TIMESTAMP");
  static const std::string kBytesList = array_of("BYTES");
  return {
      {"one escape at the end", kString, StringOf("a", bytes, R"(\n)")},
      {"every character escaped", kString, StringOf(R"(\n)", bytes)},
      {"characters past ASCII as escapes", kString, StringOf(R"(\u00e9)", bytes)},
      {"surrogate pairs", kString, StringOf(R"(\ud83d\ude00)", bytes)},
      {"quotes and backslashes", kString, StringOf(R"(\"\\/)", bytes)},
      {"strings just past a string's own room", kStrings.c_str(),
       ListOf(R"("abcdefghijklmnop\t")", bytes)},
      {"strings that fit a string's own room", kStrings.c_str(), ListOf(R"("\t")", bytes)},
      {"BYTES whose slashes are escaped", R"({"code":"BYTES"})", StringOf(R"(ab\/+)", bytes)},
      {"BYTES without escapes", R"({"code":"BYTES"})", StringOf("ab/+", bytes)},
      {"short BYTES with escapes", kBytesList.c_str(), ListOf(R"("YWJj\/A==")", bytes)},
      {"NUMERIC with escapes", kNumerics.c_str(),
       ListOf(R"("1234567890123456789.5\u0030")", bytes)},
      {"JSON of escaped text", R"({"code":"JSON"})", StringOf(R"({\"a\":\"b\\n\"})", bytes)},
      {"INT64 with escapes", kInt64s.c_str(), ListOf(R"("12345678901234567\u0038")", bytes)},
      {"TIMESTAMP with escapes", kTimestamps.c_str(),
       ListOf(R"("2024-02-29T12:34:56.123456789\u005a")", bytes)},
  };
}

// A string value takes no more memory than it is charged, and is charged
// before each piece is made, whatever escapes it holds: it is decoded from
// its text, as the JSON reader decodes it, into a string charged first (the
// JSON reader's own lexer kept its token and the decoded string, each grown
// by doubling, and the value was charged once made). A string that is read
// for another type's value keeps none of it. Each value reads as the JSON
// reader's document of it does.
TEST(EscapedStrings, TakeNoMoreThanTheirCharge) {
  for (const EscapedCase& c : EscapedCases(96 << 10)) {
    SCOPED_TRACE(c.label);
    auto decoder = ColumnDecoder::FromWire(nlohmann::json::parse(c.type));
    ASSERT_THAT(decoder, IsOk());
    auto value = decoder->DecodeText(c.text);
    ASSERT_THAT(value, IsOk());
    auto from_document = decoder->Decode(nlohmann::json::parse(c.text));
    ASSERT_THAT(from_document, IsOk());
    EXPECT_TRUE(*value == *from_document);

    const t::ValueCharge charge = t::ChargeOf(*decoder, c.text);
    std::printf("%s, %zu bytes: least budget %zu (%.2fx), peak %lld; a byte short: %lld\n", c.label,
                c.text.size(), charge.least,
                static_cast<double>(charge.least) / static_cast<double>(c.text.size()),
                static_cast<long long>(charge.within), static_cast<long long>(charge.past));
    t::ExpectWithinCharge(charge);
  }
}

// A row of two long STRING values, each with one escape and in a part of its
// own: with the least row bound it reads with, reading its values peaks
// within that bound, and with a byte less it is refused, naming the bound;
// the least bound is the one the same row without escapes reads with (the
// JSON reader's lexer, which decoded such strings, took twice their text
// more than they were charged).
TEST(EscapedStrings, ARowOfThemPeaksWithinTheRowBound) {
  constexpr size_t kValueBytes = 6 << 20;
  // The least row bound with which the row whose values end in `tail`
  // reads, and the peak of reading its values with it.
  auto least_bound = [&](const std::string& tail) {
    const std::string value = "\"" + std::string(kValueBytes, 'a') + tail + "\"";
    auto first =
        ReadPartialResultSet(R"({"metadata":)" + t::StreamMetadata(R"({"code":"STRING"})", 2) +
                             R"(,"values":[)" + value + "]}");
    auto second = ReadPartialResultSet(R"({"values":[)" + value + "]}");
    EXPECT_THAT(first, IsOk());
    EXPECT_THAT(second, IsOk());
    // The peak of reading the row's values with `bound`, and whether they
    // read.
    auto read = [&](size_t bound, bool& ok) {
      ResultSetAssembler assembler(kMaxStreamObjectBytes, bound);
      RowQueue rows;
      EXPECT_THAT(assembler.Add(*first, rows), IsOk());
      EXPECT_THAT(assembler.Add(*second, rows), IsOk());
      EXPECT_FALSE(rows.empty());
      const int64_t before = t::HeapBytesInUse();
      t::ResetHeapPeak();
      {
        auto row = assembler.TakeRow(rows);
        ok = row.ok();
        if (ok) {
          EXPECT_EQ((*row)[1].string_value().size(), kValueBytes + (tail == "xy" ? 2 : 1));
        } else {
          EXPECT_THAT(row, t::IsErrorWith(common::ErrorKind::kService,
                                          common::Format("A row of the streamed result is larger "
                                                         "than {} bytes; it was not read.",
                                                         bound)));
        }
      }
      return t::HeapPeakBytes() - before;
    };
    // The bound holds the row's text as well, which its values take more
    // than.
    const t::ValueCharge charge = t::LeastCharge(2 * value.size() + 2, 4 * kValueBytes, read);
    t::ExpectWithinCharge(charge);
    const size_t low = charge.least;
    const int64_t within = charge.within;
    std::printf("two values of %zu bytes ending in %s: least row bound %zu, peak %lld\n",
                kValueBytes, tail.c_str(), low, static_cast<long long>(within));
    return low;
  };
  const size_t plain = least_bound("xy");
  const size_t escaped = least_bound(R"(\n)");
  EXPECT_LE(escaped, plain);
}

}  // namespace
}  // namespace halvane::spanner
