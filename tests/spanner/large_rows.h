// Rows of long strings and long arrays for the tests of large results:
// each row's content follows from its id, so a test can check a row it
// reads without keeping what it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "spanner/spanner_client.h"

namespace halvane::testing {

inline constexpr char kLargeTable[] =
    "CREATE TABLE big (id INT64 NOT NULL, s STRING(MAX), a ARRAY<STRING(MAX)>) PRIMARY KEY (id)";
inline constexpr char kLargeQuery[] = "SELECT id, s, a FROM big ORDER BY id";

// One row: a string of kTextBytes and kElements strings of kElementBytes,
// 1 MiB in all.
inline constexpr size_t kTextBytes = 768 << 10;
inline constexpr size_t kElements = 256;
inline constexpr size_t kElementBytes = 1 << 10;
inline constexpr size_t kRowBytes = kTextBytes + kElements * kElementBytes;

// `size` bytes (at most kTextBytes) that differ with `seed` from the first
// byte on.
inline std::string LargeText(int64_t seed, size_t size) {
  static const std::string cycle = [] {
    std::string letters(kTextBytes + 26, ' ');
    for (size_t i = 0; i < letters.size(); ++i) letters[i] = static_cast<char>('a' + i % 26);
    return letters;
  }();
  return cycle.substr(static_cast<size_t>(seed) * 7 % 26, size);
}

inline spanner::Row LargeRow(int64_t id) {
  std::vector<spanner::Value> elements;
  for (size_t j = 0; j < kElements; ++j) {
    elements.push_back(
        spanner::Value::String(LargeText(id * 1000 + static_cast<int64_t>(j) + 1, kElementBytes)));
  }
  return {spanner::Value::Int64(id), spanner::Value::String(LargeText(id, kTextBytes)),
          spanner::Value::Array(common::NewDataType(common::DataTypeString), std::move(elements))};
}

// Whether `row` is the row LargeRow(id) wrote.
inline bool IsLargeRow(const spanner::Row& row, int64_t id) {
  if (row.size() != 3 || row[0].is_null() || row[0].int64_value() != id) return false;
  if (row[1].is_null() || row[1].string_value() != LargeText(id, kTextBytes)) return false;
  if (row[2].is_null() || row[2].elements().size() != kElements) return false;
  for (size_t j = 0; j < kElements; ++j) {
    const spanner::Value& e = row[2].elements()[j];
    if (e.is_null() ||
        e.string_value() != LargeText(id * 1000 + static_cast<int64_t>(j) + 1, kElementBytes)) {
      return false;
    }
  }
  return true;
}

// Writes rows 0 to count-1, about 10 MiB in each commit.
inline common::Status WriteLargeRows(spanner::SpannerClient& client, int64_t count) {
  constexpr int64_t kRowsPerCommit = 10;
  for (int64_t first = 0; first < count; first += kRowsPerCommit) {
    std::vector<spanner::Row> rows;
    for (int64_t id = first; id < std::min(count, first + kRowsPerCommit); ++id) {
      rows.push_back(LargeRow(id));
    }
    HV_RETURN_IF_ERROR(client.InsertAll("big", {"id", "s", "a"}, rows, common::ExecutionContext()));
  }
  return common::OkStatus();
}

}  // namespace halvane::testing
