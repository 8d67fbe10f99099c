/*
 * Checks the two-way mapping between date-part codes and their lower-case words. It also checks
 * the comma-separated lists of valid parts that each function family prints in its messages.
 */
#include <gtest/gtest.h>

#include "sql/tree/function_node.h"

namespace halvane::sql {
namespace {

TEST(DatePart, WordsAndCodes) {
  const char* words[] = {"nanosecond", "microsecond", "millisecond", "second", "minute",  "hour",
                         "dayofweek",  "day",         "dayofyear",   "week",   "isoweek", "month",
                         "quarter",    "year",        "isoyear",     "date"};
  // words is indexed by code, so the loop checks every code from 0 to DatePartDate in both
  // directions.
  for (int code = 0; code <= DatePartDate; ++code) {
    SCOPED_TRACE(words[code]);
    EXPECT_EQ(DatePartFromString(words[code]), code);
    EXPECT_EQ(DatePartToString(code), words[code]);
  }
  EXPECT_EQ(DatePartFromString("fortnight"), std::nullopt);
  EXPECT_EQ(DatePartFromString("HOUR"), std::nullopt);  // callers lower-case first
  // Codes outside 0 to 15 map to the empty string rather than failing.
  EXPECT_EQ(DatePartToString(-1), "");
  EXPECT_EQ(DatePartToString(16), "");
}

// Messages list the valid parts in code order, so every run prints the same.
TEST(DatePart, ListsInCodeOrder) {
  // Each list skips the parts its family refuses but keeps table order. For example,
  // TimestampTruncParts leaves out dayofweek, dayofyear, isoweek, isoyear and date.
  EXPECT_EQ(datePartList(TimestampIntervalParts),
            "nanosecond, microsecond, millisecond, second, minute, hour");
  EXPECT_EQ(datePartList(TimestampTruncParts),
            "nanosecond, microsecond, millisecond, second, minute, hour, day, week, month, "
            "quarter, year");
  EXPECT_EQ(datePartList(DateExtractParts),
            "dayofweek, day, dayofyear, week, isoweek, month, quarter, year, isoyear");
  EXPECT_EQ(datePartList(TimestampExtractParts),
            "nanosecond, microsecond, millisecond, second, minute, hour, dayofweek, day, "
            "dayofyear, week, isoweek, month, quarter, year, isoyear, date");
}

}  // namespace
}  // namespace halvane::sql
