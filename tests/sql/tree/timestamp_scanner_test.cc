/*
 * Exercises TimestampStringToTimestamp, which reads text in the pattern YYYY-[M]M-[D]D with
 * optional time, fraction and zone into a Time and a Location, ignoring what follows the pattern.
 * The tests cover offsets, named zones and carried-over fields, refusal messages for off-pattern
 * text and for unknown or path-like zones, and lookup through TZDIR. They also cover how the
 * expression builder wraps a refused TIMESTAMP literal and writes an accepted one back.
 */
#include "sql/tree/timestamp_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "absl/time/civil_time.h"
#include "common/matchers.h"
#include "sql/tree/expression_fixture.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::IsParseErrorAt;

using common::ErrorKind;

// Omitted time fields mean midnight UTC.
absl::Time Utc(int64_t y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  return absl::FromCivil(absl::CivilSecond(y, m, d, hh, mm, ss), absl::UTCTimeZone());
}

TEST(TimestampStringToTimestamp, AcceptedForms) {
  struct Case {
    const char* text;
    absl::Time want;
    int offset_seconds;  // of the location at that time
  };
  // An offset is subtracted from the local reading: 10:00+05:30 is 04:30 UTC with an offset of
  // 5*3600+30*60 = 19800 seconds, and 2021-01-31+01 is 23:00 on the 30th.
  const Case cases[] = {
      {"2021-01-31", Utc(2021, 1, 31), 0},
      {"2021-01-31 10:00:00", Utc(2021, 1, 31, 10), 0},
      {"2021-1-5 1:2:3", Utc(2021, 1, 5, 1, 2, 3), 0},
      {"2021-01-31 10:00:00.5", Utc(2021, 1, 31, 10) + absl::Milliseconds(500), 0},
      {"2021-01-31 10:00:00.000123", Utc(2021, 1, 31, 10) + absl::Microseconds(123), 0},
      // Only six fraction digits belong to the pattern; the rest is ignored.
      {"2021-01-31 10:00:00.1234567", Utc(2021, 1, 31, 10) + absl::Microseconds(123456), 0},
      {"2021-01-31 10:00:00+05:30", Utc(2021, 1, 31, 4, 30), 19800},
      {"2021-01-31 10:00:00-08", Utc(2021, 1, 31, 18), -28800},
      {"2021-01-31+01", Utc(2021, 1, 30, 23), 3600},
      {"2021-01-31 10:00:00 UTC", Utc(2021, 1, 31, 10), 0},
      {"2021-01-31 10:00:00 America/New_York", Utc(2021, 1, 31, 15), -18000},
      {"2021-07-01 10:00:00 America/New_York", Utc(2021, 7, 1, 14), -14400},
      // The T separator is not part of the pattern: the date alone is read.
      {"2021-01-31T10:00:00", Utc(2021, 1, 31), 0},
      {"2021-01-31 10:00:00 UTC, then more", Utc(2021, 1, 31, 10), 0},
      // Out-of-range fields carry over.
      {"2021-13-01", Utc(2022, 1, 1), 0},
      {"2021-04-31", Utc(2021, 5, 1), 0},
      {"2021-01-31 24:00:00", Utc(2021, 2, 1), 0},
      {"2021-01-31 10:61:61", Utc(2021, 1, 31, 11, 2, 1), 0},
      // An offset beyond a day is still exact.
      {"2021-01-31 10:00:00+99", Utc(2021, 1, 27, 7), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = TimestampStringToTimestamp(c.text);
    ASSERT_THAT(parsed, IsOk());
    // Fields roll forward instead of failing: 10:61:61 becomes 11:02:01, and +99 moves 10:00 back
    // four days and three hours, to 07:00 on the 27th.
    EXPECT_EQ(parsed->Time, c.want);
    // The offset is read at the parsed instant, so one named zone gives -18000 in January and
    // -14400 in July.
    EXPECT_EQ(parsed->Location.At(parsed->Time).offset, c.offset_seconds);
  }
  auto named = TimestampStringToTimestamp("2021-01-31 10:00:00 America/New_York");
  ASSERT_THAT(named, IsOk());
  EXPECT_EQ(named->Location.name(), "America/New_York");
}

TEST(TimestampStringToTimestamp, TextOutsideThePatternIsRefused) {
  // The pattern must begin the text exactly, and the message quotes the text as given.
  for (const char* text : {"21-01-31", "", "2021/01/31", " 2021-01-31", "{}%s"}) {
    SCOPED_TRACE(text);
    EXPECT_THAT(TimestampStringToTimestamp(text),
                IsErrorWith(ErrorKind::kInvalidArgument,
                            std::string("Timestamp '") + text +
                                "' cannot be parsed. Timestamps should be in the pattern: "
                                "'YYYY-[M]M-[D]D [[H]H:[M]M:[S]S[.DDDDDD]] [timezone]'."));
  }
}

TEST(TimestampStringToTimestamp, UnknownOrPathLikeZonesAreRefused) {
  struct Case {
    const char* text;
    const char* zone;
  };
  const Case cases[] = {
      {"2021-01-31 10:00:00 Mars/Base", "Mars/Base"},
      {"2021-01-31 America", "America"},  // a directory of the database
      // Absolute paths are never opened, not even a real zone file's.
      {"2021-01-31 /usr/share/zoneinfo/UTC", "/usr/share/zoneinfo/UTC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(
        TimestampStringToTimestamp(c.text),
        IsErrorWith(ErrorKind::kInvalidArgument, std::string("Failed to parse timezone ") + c.zone +
                                                     ": unknown time zone " + c.zone));
  }
}

// Names are looked up where the loader looks: TZDIR when set.
TEST(TimestampStringToTimestamp, ZonesComeFromTheDatabaseDirectory) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "qa-zones";
  std::filesystem::create_directories(dir / "Test");
  // This copies a zone file from the system database under a made-up name, so the test needs that
  // file on the machine.
  std::filesystem::copy_file("/usr/share/zoneinfo/Asia/Kolkata", dir / "Test" / "Zone",
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(setenv("TZDIR", dir.c_str(), 1), 0);
  auto found = TimestampStringToTimestamp("2021-01-31 10:00:00 Test/Zone");
  auto elsewhere = TimestampStringToTimestamp("2021-01-31 10:00:00 Europe/Paris");
  auto utc = TimestampStringToTimestamp("2021-01-31 10:00:00 UTC");
  // All three lookups run before TZDIR is removed and before any assertion on them can return
  // early, so the variable never outlives the test body.
  unsetenv("TZDIR");

  ASSERT_THAT(found, IsOk());
  // 10:00 in the copied zone, five and a half hours ahead of UTC, is 04:30 UTC.
  EXPECT_EQ(found->Time, Utc(2021, 1, 31, 4, 30));
  EXPECT_THAT(elsewhere, IsErrorWith(ErrorKind::kInvalidArgument,
                                     "Failed to parse timezone Europe/Paris: unknown time zone "
                                     "Europe/Paris"));
  ASSERT_THAT(utc, IsOk());
  EXPECT_EQ(utc->Time, Utc(2021, 1, 31, 10));
}

// TIMESTAMP literals of a query: a refusal is wrapped and placed at the
// keyword; an accepted text is written back as typed.
TEST(TimestampStringToTimestamp, LiteralsOfAQuery) {
  struct Case {
    const char* text;  // after "select "
    int col;
    const char* message;
  };
  // col marks the TIMESTAMP keyword: 7 right after "select ", and 12 after "ts < ". The message
  // puts "Could not parse timestamp" and the text before the scanner's own error.
  const Case refused[] = {
      {"timestamp '2021-01-31 10:00:00 Mars/Base'", 7,
       "Could not parse timestamp 2021-01-31 10:00:00 Mars/Base: Failed to parse timezone "
       "Mars/Base: unknown time zone Mars/Base"},
      {"ts < TIMESTAMP '2021-01-31 /dev/stdin'", 12,
       "Could not parse timestamp 2021-01-31 /dev/stdin: Failed to parse timezone /dev/stdin: "
       "unknown time zone /dev/stdin"},
      {"timestamp '{}%s'", 7,
       "Could not parse timestamp {}%s: Timestamp '{}%s' cannot be parsed. Timestamps should be "
       "in the pattern: 'YYYY-[M]M-[D]D [[H]H:[M]M:[S]S[.DDDDDD]] [timezone]'."},
  };
  testing::ExpressionFixture f;
  for (const Case& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(f.Build(c.text), IsParseErrorAt(0, c.col, c.message));
  }
  // Text past the pattern is ignored, and sent as typed.
  for (const char* text :
       {"2021-01-31 10:00:00 America/New_York", "2021-01-31T10:00:00", "2021-1-5 1:2:3.5-08"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(f.Sql(std::string("timestamp '") + text + "'", /*check=*/true),
              std::string("timestamp \"") + text + "\"");
  }
}

}  // namespace
}  // namespace halvane::sql
