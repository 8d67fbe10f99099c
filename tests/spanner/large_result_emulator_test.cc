// A 100 MiB result read from the real emulator, and the memory it takes: a
// program of its own, so that the other tests stay quick and its memory
// figures are its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/matchers.h"
#include "spanner/emulator_fixture.h"
#include "spanner/heap_counter.h"
#include "spanner/large_rows.h"
#include "spanner/spanner_client.h"

namespace halvane::spanner {
namespace {

using common::ExecutionContext;
using ::halvane::testing::EmulatorTest;
using ::halvane::testing::IsOk;
namespace t = ::halvane::testing;

constexpr int64_t kRows = 100;
constexpr int64_t kMiB = 1 << 20;

// Memory is the most the program held through operator new while reading,
// beyond what it held before (see heap_counter.h for why not the resident
// size).
TEST_F(EmulatorTest, AHundredMebibytesPassThroughBoundedMemory) {
  CreateDatabase({t::kLargeTable});
  ASSERT_THAT(t::WriteLargeRows(client_, kRows), IsOk());
  const int64_t result_bytes = kRows * static_cast<int64_t>(t::kRowBytes);

  // Counted row by row: memory stays bounded whatever the size.
  int64_t before = t::HeapBytesInUse();
  t::ResetHeapPeak();
  {
    auto reader = client_.ReadRows(t::kLargeQuery, {}, "", ExecutionContext());
    ASSERT_THAT(reader, IsOk());
    int64_t id = 0;
    while (true) {
      auto row = (*reader)->Next();
      ASSERT_THAT(row, IsOk());
      if (!row->has_value()) break;
      ASSERT_TRUE(t::IsLargeRow(**row, id)) << id;
      ++id;
    }
    EXPECT_EQ(id, kRows);
  }
  const int64_t counting = t::HeapPeakBytes() - before;
  EXPECT_LT(counting, 32 * kMiB);

  // Collected: the rows themselves, and not much more.
  before = t::HeapBytesInUse();
  t::ResetHeapPeak();
  auto all = client_.UnparsedQuery(t::kLargeQuery);
  const int64_t collecting = t::HeapPeakBytes() - before;
  ASSERT_THAT(all, IsOk());
  EXPECT_LT(collecting, 3 * result_bytes);
  ASSERT_EQ(all->rows.size(), static_cast<size_t>(kRows));
  for (int64_t id = 0; id < kRows; ++id) {
    EXPECT_TRUE(t::IsLargeRow(all->rows[static_cast<size_t>(id)], id)) << id;
  }
  std::printf("result %lld MiB; peak while counting rows %.1f MiB, while collecting %.1f MiB\n",
              static_cast<long long>(result_bytes / kMiB), counting / double(kMiB),
              collecting / double(kMiB));
}

}  // namespace
}  // namespace halvane::spanner
