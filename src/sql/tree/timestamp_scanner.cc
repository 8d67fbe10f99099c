#include "sql/tree/timestamp_scanner.h"

#include <re2/re2.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "absl/time/civil_time.h"
#include "common/format.h"

namespace halvane::sql {

const char REGEX_TIMESTAMP[] =
    R"(^(?P<year>[0-9]{4})\-(?P<month>[0-9]{1,2})\-(?P<day>[0-9]{1,2})( (?P<hour>[0-9]{1,2}):)"
    R"((?P<minute>[0-9]{1,2}):(?P<second>[0-9]{1,2})(\.(?P<subsecond>[0-9]{1,6}))?)?)"
    R"(((?P<offsetsign>[\-+])(?P<offsethours>[0-9]{1,2})(:(?P<offsetminutes>[0-9]{1,2}))?)"
    R"(| (?P<timezone>[a-zA-Z_/]+))?)";

namespace {

const re2::RE2& TimestampRegex() {
  static const re2::RE2* re = new re2::RE2(REGEX_TIMESTAMP);
  return *re;
}

// The decimal value of a group; `field` names it in the message.
common::Result<int64_t> ParseField(std::string_view group, std::string_view field) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(group.data(), group.data() + group.size(), value);
  if (ec == std::errc() && end == group.data() + group.size() && !group.empty()) return value;
  const char* why = ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
  return common::Error::InvalidArgument(
      common::Format("Failed to parse {} from timestamp field {}: {}", field, group, why));
}

// Whether `name` is a file of the time-zone database, where the loader looks.
bool InZoneDatabase(const std::string& name) {
  const char* dir = std::getenv("TZDIR");
  std::error_code ignored;
  return std::filesystem::is_regular_file(
      std::filesystem::path(dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo") / name,
      ignored);
}

common::Result<absl::TimeZone> LoadZone(const std::string& name) {
  absl::TimeZone zone;
  // The loader opens any path it is given; a name from a query must stay a
  // name inside the database. It also keeps every name it was asked about,
  // found or not, for the life of the process: asking only about the
  // database's own files bounds that memory whatever names queries bring.
  const bool refused = name.empty() || name.front() == '/' ||
                       name.find("..") != std::string::npos ||
                       (name != "UTC" && !InZoneDatabase(name));
  if (refused || !absl::LoadTimeZone(name, &zone)) {
    return common::Error::InvalidArgument(
        common::Format("Failed to parse timezone {}: unknown time zone {}", name, name));
  }
  return zone;
}

}  // namespace

common::Result<TimestampValue> TimestampStringToTimestamp(std::string_view text) {
  const re2::RE2& re = TimestampRegex();
  const int groups = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> match(groups);
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::ANCHOR_START,
                match.data(), groups)) {
    return common::Error::InvalidArgument(common::Format(
        "Timestamp '{}' cannot be parsed. {}", text,
        "Timestamps should be in the pattern: 'YYYY-[M]M-[D]D [[H]H:[M]M:[S]S[.DDDDDD]] "
        "[timezone]'."));
  }
  auto group = [&](const char* name) -> std::string_view {
    const re2::StringPiece& piece = match[re.NamedCapturingGroups().at(name)];
    return piece.data() == nullptr ? std::string_view()
                                   : std::string_view(piece.data(), piece.size());
  };
  // The time fields are optional: absent means 0.
  auto field = [&](const char* name, std::string_view what,
                   bool optional) -> common::Result<int64_t> {
    const std::string_view g = group(name);
    if (optional && g.empty()) return int64_t{0};
    return ParseField(g, what);
  };

  struct Field {
    const char* group;
    const char* name;
    bool optional;
  };
  constexpr Field kFields[] = {
      {"year", "year", false}, {"month", "month", false},  {"day", "day", false},
      {"hour", "hour", true},  {"minute", "minute", true}, {"second", "second", true},
  };
  int64_t values[std::size(kFields)];
  for (size_t i = 0; i < std::size(kFields); ++i) {
    HV_ASSIGN_OR_RETURN(auto v, field(kFields[i].group, kFields[i].name, kFields[i].optional));
    values[i] = v;
  }

  int64_t nanos = 0;
  if (const std::string_view sub = group("subsecond"); !sub.empty()) {
    HV_ASSIGN_OR_RETURN(auto v, ParseField(sub, "subsecond"));
    int64_t scale = 1000;  // nanoseconds per microsecond
    for (size_t d = sub.size(); d < 6; ++d) scale *= 10;
    nanos = v * scale;
  }

  // Out-of-range fields carry over: civil time normalises them.
  const absl::CivilSecond civil(values[0], values[1], values[2], values[3], values[4], values[5]);

  TimestampValue out;
  if (const std::string_view hours = group("offsethours"); !hours.empty()) {
    HV_ASSIGN_OR_RETURN(auto h, ParseField(hours, "offset hours"));
    int64_t offset = h * 3600;
    if (const std::string_view minutes = group("offsetminutes"); !minutes.empty()) {
      HV_ASSIGN_OR_RETURN(auto m, ParseField(minutes, "offset minutes"));
      offset += m * 60;
    }
    if (group("offsetsign") == "-") offset = -offset;
    // Computed from UTC so that any offset the pattern admits is exact; the
    // zone object itself only covers offsets of less than a day.
    out.Time = absl::FromCivil(civil, absl::UTCTimeZone()) - absl::Seconds(offset);
    out.Location = absl::FixedTimeZone(static_cast<int>(offset));
  } else if (const std::string_view zone = group("timezone"); !zone.empty()) {
    HV_ASSIGN_OR_RETURN(auto loaded, LoadZone(std::string(zone)));
    out.Location = loaded;
    out.Time = absl::FromCivil(civil, out.Location);
  } else {
    out.Location = absl::UTCTimeZone();
    out.Time = absl::FromCivil(civil, out.Location);
  }
  out.Time += absl::Nanoseconds(nanos);
  return out;
}

}  // namespace halvane::sql
