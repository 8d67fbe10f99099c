// The text of a TIMESTAMP literal as a point in time:
// YYYY-[M]M-[D]D [[H]H:[M]M:[S]S[.DDDDDD]] followed by a numeric offset
// (+05:30, -08) or, after one blank, a time-zone name from the system's
// time-zone database. The pattern is compiled once; parsing is safe on any
// thread.
#pragma once

#include <string_view>

#include "absl/time/time.h"
#include "common/result.h"

namespace halvane::sql {

// The timestamp's pattern, anchored at the start only: text after the longest
// part it matches is ignored.
extern const char REGEX_TIMESTAMP[];

struct TimestampValue {
  absl::Time Time;
  absl::TimeZone Location;  // the fixed offset, the named zone, or UTC
};

// Parses the text of a TIMESTAMP literal (without quotes). Field values out of
// their usual range carry over into the next larger unit. A text that does not
// start like the pattern, and a zone that the database does not know, are
// invalid-argument errors. Zone names starting with "/" or containing ".."
// are refused without opening any file.
common::Result<TimestampValue> TimestampStringToTimestamp(std::string_view text);

}  // namespace halvane::sql
