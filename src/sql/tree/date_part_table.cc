// The date-part words by code, and the lists of valid parts that messages
// show.
#include <array>
#include <string_view>

#include "sql/tree/function_node.h"

namespace halvane::sql {
namespace {

// clang-format off
constexpr std::array<std::string_view, 16> kDatePartWords = {
    "nanosecond",   // DatePartNanosecond
    "microsecond",  // DatePartMicrosecond
    "millisecond",  // DatePartMillisecond
    "second",       // DatePartSecond
    "minute",       // DatePartMinute
    "hour",         // DatePartHour
    "dayofweek",    // DatePartDayOfWeek
    "day",          // DatePartDay
    "dayofyear",    // DatePartDayOfYear
    "week",         // DatePartWeek
    "isoweek",      // DatePartIsoWeek
    "month",        // DatePartMonth
    "quarter",      // DatePartQuarter
    "year",         // DatePartYear
    "isoyear",      // DatePartIsoYear
    "date",         // DatePartDate
};
// clang-format on
static_assert(kDatePartWords.size() == DatePartDate + 1);

static_assert(!DateExtractParts.Contains(DatePartHour) &&
              DateExtractParts.Contains(DatePartDayOfWeek) &&
              DateExtractParts.Contains(DatePartIsoYear) &&
              !DateExtractParts.Contains(DatePartDate));
static_assert(TimestampTruncParts.Bits() == 0x3abf);

}  // namespace

std::optional<int> DatePartFromString(std::string_view word) {
  for (size_t code = 0; code < kDatePartWords.size(); ++code) {
    if (kDatePartWords[code] == word) return static_cast<int>(code);
  }
  return std::nullopt;
}

std::string DatePartToString(int64_t code) {
  if (code < 0 || code >= static_cast<int64_t>(kDatePartWords.size())) return "";
  return std::string(kDatePartWords[code]);
}

std::string datePartList(DatePartSet parts) {
  std::string out;
  for (size_t code = 0; code < kDatePartWords.size(); ++code) {
    if (!parts.Contains(static_cast<int64_t>(code))) continue;
    if (!out.empty()) out += ", ";
    out += kDatePartWords[code];
  }
  return out;
}

}  // namespace halvane::sql
