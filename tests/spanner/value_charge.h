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

// The least budget in [low, high) with which `read(budget, ok)` reads (it
// sets `ok` and returns the heap's peak), halving; `high` must read.
template <typename Read>
ValueCharge LeastCharge(size_t low, size_t high, Read&& read) {
  ValueCharge out;
  bool ok = false;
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

// A read that takes no more than it is charged and is charged first: it
// reads with the least budget and peaks within it, and with a byte less it
// is refused having taken less.
inline void ExpectWithinCharge(const ValueCharge& charge) {
  EXPECT_TRUE(charge.read_within);
  EXPECT_LE(charge.within, static_cast<int64_t>(charge.least));
  EXPECT_FALSE(charge.read_past);
  EXPECT_LT(charge.past, static_cast<int64_t>(charge.least));
}

inline ValueCharge ChargeOf(const spanner::ColumnDecoder& decoder, std::string_view text) {
  return LeastCharge(0, 16 * text.size() + 4096, [&](size_t budget, bool& ok) {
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
  });
}

}  // namespace halvane::testing
