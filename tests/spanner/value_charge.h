// The least budget with which a decoder reads a value, found by halving, and
// what the heap (heap_counter.h) held at the most reading it with that
// budget and with a byte less: a value that takes no more memory than it is
// charged, and is charged before it takes it, peaks within the least budget
// it reads with, and is refused with a byte less having taken less.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "spanner/column_decoder.h"
#include "spanner/heap_counter.h"

namespace halvane::testing {

struct ValueCharge {
  size_t least = 0;    // the least budget it reads with
  int64_t within = 0;  // the peak with it
  int64_t past = 0;    // the peak with a byte less, when it is refused
  bool read_within = false;
  bool read_past = false;
};

inline ValueCharge ChargeOf(const spanner::ColumnDecoder& decoder, std::string_view text) {
  // The peak of a read with `budget`, and whether it read.
  auto read = [&](size_t budget, bool& ok) {
    const int64_t before = HeapBytesInUse();
    ResetHeapPeak();
    {
      auto value = decoder.DecodeText(text, &budget);
      ok = value.ok();
      if (!ok) {
        EXPECT_EQ(value.error().code(), common::StatusCode::kResourceExhausted);
      }
    }
    return HeapPeakBytes() - before;
  };
  ValueCharge out;
  bool ok = false;
  size_t low = 0, high = 16 * text.size() + 4096;
  read(high, ok);
  EXPECT_TRUE(ok);
  if (!ok) return out;
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    read(mid, ok);
    if (ok) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  out.least = low;
  out.within = read(low, out.read_within);
  if (low > 0) out.past = read(low - 1, out.read_past);
  return out;
}

}  // namespace halvane::testing
