/*
 * Builds Spanner values, compares them, and converts them to and from the service's JSON wire
 * form. Each factory pairs a variant payload with a newly made DataType, and FromParameterValue
 * maps parameter variants onto those factories. EncodeType and EncodeValue walk types and values
 * recursively under a depth bound, and DATE and TIMESTAMP go through the formatters. The date and
 * timestamp parsers read fixed-width text and reject impossible calendar fields by building absl
 * civil time and comparing it back. Timestamps are held as seconds from the Unix epoch plus
 * nanoseconds, limited to years 1 through 9999.
 */
#include "spanner/value.h"

#include <absl/strings/escaping.h>
#include <absl/time/civil_time.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "common/format.h"
#include "common/json_reader.h"
#include "common/utf8.h"
#include "spanner/wire_type_reader.h"

namespace halvane::spanner {

using common::DataType;
using common::DataTypePtr;
using common::Error;
using common::Format;
using common::Result;
using Json = nlohmann::json;

namespace {

// Timestamp nanos are kept in [0, kNanosPerSecond); TimestampFromTimePoint and FormatTimestamp
// both depend on this.
constexpr int64_t kNanosPerSecond = 1000000000;

const absl::CivilSecond kEpoch(1970, 1, 1, 0, 0, 0);

// Signed seconds from the Unix epoch, by civil-time difference: times before 1970 give negative
// counts.
int64_t SecondsOf(const absl::CivilSecond& cs) { return cs - kEpoch; }

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
const int64_t kMinSeconds = SecondsOf(absl::CivilSecond(1, 1, 1, 0, 0, 0));
// These bounds apply to ParseTimestamp after the zone offset is removed, and to FormatTimestamp.
const int64_t kMaxSeconds = SecondsOf(absl::CivilSecond(9999, 12, 31, 23, 59, 59));

const char* CodeOf(common::BaseDataType t) { return WireTypeCode(t); }

// Fixed-width decimal digits at text[pos, pos + width).
bool Digits(std::string_view text, size_t pos, size_t width, int& out) {
  // Checked before any read, so a short text fails instead of reading past its end. No sign or
  // blank is taken, so "-1" in a two-digit field fails. For example, Digits("2024-05-06", 5, 2,
  // out) sets out to 5.
  if (pos + width > text.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  out = v;
  return true;
}

// Two null types are equal only to each other. The hash is a cheap first filter, and the DDL text
// keeps a hash collision from making two types equal.
bool SameType(const DataTypePtr& a, const DataTypePtr& b) {
  if (!a || !b) return a == b;
  return a->GetHash() == b->GetHash() && a->DDLString() == b->DDLString();
}

bool SameValue(const Value& a, const Value& b);

// CodeOf is null for a type with no wire code, and the message then shows "?".
Error BadValue(const DataType& type, std::string_view why) {
  return Error::InvalidArgument(
      Format("Invalid {} value: {}.", CodeOf(type.BaseType) ? CodeOf(type.BaseType) : "?", why));
}

Result<Json> EncodeTypeAt(const DataType& type, int depth);
Result<Json> EncodeValueAt(const Value& value, int depth);

// Each array element type and each struct field type is encoded one level deeper, so the depth
// limit bounds the recursion. Struct fields keep their order and pair each name with its type.
Result<Json> EncodeTypeAt(const DataType& type, int depth) {
  if (depth > kMaxWireTypeDepth) return Error::InvalidArgument("The type nests too deeply.");
  const char* code = CodeOf(type.BaseType);
  if (code == nullptr) {
    return Error::InvalidArgument(
        Format("The type {} has no Cloud Spanner form.", type.ErrorString()));
  }
  Json out = {{"code", code}};
  if (type.BaseType == common::DataTypeArray) {
    if (!type.ArrayType) return Error::InvalidArgument("An array type has no element type.");
    HV_ASSIGN_OR_RETURN(auto element, EncodeTypeAt(*type.ArrayType, depth + 1));
    out["arrayElementType"] = std::move(element);
  } else if (type.BaseType == common::DataTypeStruct) {
    Json fields = Json::array();
    for (const auto& field : type.StructTypes) {
      if (!field || !field->Type) return Error::InvalidArgument("A struct field has no type.");
      HV_ASSIGN_OR_RETURN(auto t, EncodeTypeAt(*field->Type, depth + 1));
      fields.push_back({{"name", field->Name}, {"type", std::move(t)}});
    }
    out["structType"] = {{"fields", std::move(fields)}};
  }
  return out;
}

Result<Json> EncodeValueAt(const Value& value, int depth) {
  if (depth > kMaxWireTypeDepth) return Error::InvalidArgument("The value nests too deeply.");
  // This check comes before the type is dereferenced, so a NULL built with Value::Null(nullptr)
  // still encodes as JSON null.
  if (value.is_null()) return Json(nullptr);
  const DataType& type = *value.type();
  switch (type.BaseType) {
    case common::DataTypeBool:
      return Json(value.bool_value());
    case common::DataTypeInt64:
      // INT64 goes out as a decimal string, for example 42 as "42", not as a JSON number.
      return Json(std::to_string(value.int64_value()));
    case common::DataTypeFloat64: {
      double d = value.float64_value();
      // NaN and the infinities have no JSON number form, so they are sent as these strings.
      if (std::isnan(d)) return Json("NaN");
      if (std::isinf(d)) return Json(d > 0 ? "Infinity" : "-Infinity");
      return Json(d);
    }
    case common::DataTypeString:
      // Text that is not valid UTF-8 is refused here, with an error that names the type, before
      // any JSON is built from it.
      if (common::FindInvalidUtf8(value.string_value()) != std::string_view::npos) {
        return BadValue(type, "the text is not valid UTF-8");
      }
      return Json(value.string_value());
    case common::DataTypeBytes:
      return Json(absl::Base64Escape(value.string_value()));
    case common::DataTypeDate: {
      HV_ASSIGN_OR_RETURN(auto text, FormatDate(value.date_value()));
      return Json(std::move(text));
    }
    case common::DataTypeTimestamp: {
      HV_ASSIGN_OR_RETURN(auto text, FormatTimestamp(value.timestamp_value()));
      return Json(std::move(text));
    }
    // Arrays and structs both become JSON lists. Struct fields are placed by position, and their
    // names travel only in the type.
    case common::DataTypeArray:
    case common::DataTypeStruct: {
      Json list = Json::array();
      for (const Value& element : value.elements()) {
        HV_ASSIGN_OR_RETURN(auto e, EncodeValueAt(element, depth + 1));
        list.push_back(std::move(e));
      }
      return list;
    }
    default:
      return Error::InvalidArgument(
          Format("The type {} has no Cloud Spanner form.", type.ErrorString()));
  }
}

// NaN counts as equal to NaN, so every value equals itself. 0.0 and -0.0 are equal through ==. The
// default branch covers arrays and structs by comparing their elements pairwise and recursively.
bool SameValue(const Value& a, const Value& b) {
  if (!SameType(a.type(), b.type()) || a.is_null() != b.is_null()) return false;
  if (a.is_null()) return true;
  switch (a.type()->BaseType) {
    case common::DataTypeBool:
      return a.bool_value() == b.bool_value();
    case common::DataTypeInt64:
      return a.int64_value() == b.int64_value();
    case common::DataTypeFloat64: {
      double x = a.float64_value(), y = b.float64_value();
      return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    case common::DataTypeString:
    case common::DataTypeBytes:
      return a.string_value() == b.string_value();
    case common::DataTypeDate:
      return a.date_value() == b.date_value();
    case common::DataTypeTimestamp:
      return a.timestamp_value() == b.timestamp_value();
    default: {
      const auto& x = a.elements();
      const auto& y = b.elements();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!SameValue(x[i], y[i])) return false;
      }
      return true;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Value

Value Value::Null(DataTypePtr type) { return Value(std::move(type), std::monostate()); }
// Each factory makes a new DataType per value; SameType then compares such types by hash and DDL,
// not by pointer.
Value Value::Bool(bool v) { return Value(common::NewDataType(common::DataTypeBool), v); }
Value Value::Int64(int64_t v) { return Value(common::NewDataType(common::DataTypeInt64), v); }
Value Value::Float64(double v) { return Value(common::NewDataType(common::DataTypeFloat64), v); }
Value Value::String(std::string v) {
  return Value(common::NewDataType(common::DataTypeString),
               Rep(std::in_place_type<std::string>, std::move(v)));
}
Value Value::Bytes(std::string v) {
  return Value(common::NewDataType(common::DataTypeBytes),
               Rep(std::in_place_type<std::string>, std::move(v)));
}
Value Value::FromDate(Date v) { return Value(common::NewDataType(common::DataTypeDate), v); }
Value Value::FromTimestamp(Timestamp v) {
  return Value(common::NewDataType(common::DataTypeTimestamp), v);
}
// The array type is built around the given element type, and the elements are not checked against
// it.
Value Value::Array(DataTypePtr element, std::vector<Value> elements) {
  return Value(common::NewArrayDataTypeWithDT(std::move(element)), std::move(elements));
}
// The struct type is taken as given, and its fields are not checked against the values.
Value Value::Struct(DataTypePtr type, std::vector<Value> fields) {
  return Value(std::move(type), std::move(fields));
}

bool operator==(const Value& a, const Value& b) { return SameValue(a, b); }

Timestamp TimestampFromTimePoint(common::Timestamp t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Division truncates toward zero, so a negative remainder is moved into the seconds. For
  // example, -1 ns first gives s=0 and n=-1, which becomes s=-1 and n=999999999.
  int64_t s = ns / kNanosPerSecond, n = ns % kNanosPerSecond;
  if (n < 0) {
    s -= 1;
    n += kNanosPerSecond;
  }
  return Timestamp{s, static_cast<int32_t>(n)};
}

Result<Value> FromParameterValue(const common::ParameterValue& value) {
  using common::NewDataType;
  // Builds an ARRAY whose element type is given, making each element with `make`; an empty list
  // gives an empty array of that type.
  auto list = [](auto&& items, common::BaseDataType element, auto&& make) {
    std::vector<Value> out;
    for (const auto& item : items) out.push_back(make(item));
    return Value::Array(NewDataType(element), std::move(out));
  };
  auto from_time = [](const common::Timestamp& t) {
    return Value::FromTimestamp(TimestampFromTimePoint(t));
  };
  auto from_bytes = [](const common::Bytes& b) {
    return Value::Bytes(std::string(b.begin(), b.end()));
  };
  return std::visit(
      [&](const auto& v) -> Result<Value> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          // The service infers the type of an untyped NULL.
          return Value::Null(nullptr);
        } else if constexpr (std::is_same_v<T, bool>) {
          return Value::Bool(v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return Value::Int64(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return Value::Float64(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return Value::String(v);
        } else if constexpr (std::is_same_v<T, common::Bytes>) {
          return from_bytes(v);
        } else if constexpr (std::is_same_v<T, common::Timestamp>) {
          return from_time(v);
        } else if constexpr (std::is_same_v<T, std::vector<bool>>) {
          return list(v, common::DataTypeBool, [](bool b) { return Value::Bool(b); });
        } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
          return list(v, common::DataTypeInt64, [](int64_t i) { return Value::Int64(i); });
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
          return list(v, common::DataTypeFloat64, [](double d) { return Value::Float64(d); });
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          return list(v, common::DataTypeString,
                      [](const std::string& s) { return Value::String(s); });
        } else if constexpr (std::is_same_v<T, std::vector<common::Bytes>>) {
          return list(v, common::DataTypeBytes, from_bytes);
        } else if constexpr (std::is_same_v<T, std::vector<common::Timestamp>>) {
          return list(v, common::DataTypeTimestamp, from_time);
        } else {
          // This branch is reached for every other alternative of the parameter variant.
          return Error::InvalidArgument("The parameter's kind of value has no SQL type.");
        }
      },
      value);
}

// ---------------------------------------------------------------------------
// Wire form

Result<Json> EncodeType(const DataType& type) { return EncodeTypeAt(type, 0); }

Result<Json> EncodeValue(const Value& value) { return EncodeValueAt(value, 0); }

Result<Json> ParseWireJson(std::string_view text) {
  // Every value is kept, since the callback returns true, and nesting is bounded by kMaxJsonDepth.
  // UnknownTypeWriter's WriteNumber writes an integer zero as -0.0 to match the document built
  // here.
  return common::ParseJson(text, common::kMaxJsonDepth,
                           [](int, Json::parse_event_t event, Json& value) {
                             // The parser reads "-0" as a signed integer and
                             // "0" as an unsigned one: only the first is
                             // a negative zero.
                             if (event == Json::parse_event_t::value && value.is_number_integer() &&
                                 !value.is_number_unsigned() && value.get<int64_t>() == 0) {
                               value = -0.0;
                             }
                             return true;
                           });
}

// The text must be exactly YYYY-MM-DD, four digits for the year, so 9999 is the highest year.
Result<Date> ParseDate(std::string_view text) {
  Date d;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text, 0, 4, d.year) ||
      !Digits(text, 5, 2, d.month) || !Digits(text, 8, 2, d.day)) {
    return Error::InvalidArgument("Invalid DATE value: expected YYYY-MM-DD.");
  }
  absl::CivilDay day(d.year, d.month, d.day);
  // CivilDay normalizes fields that are out of range: 2023-02-30 becomes 2023-03-02. Comparing
  // back rejects it, and year 0 is refused separately.
  if (d.year < 1 || day.year() != d.year || day.month() != d.month || day.day() != d.day) {
    return Error::InvalidArgument("Invalid DATE value: no such date.");
  }
  return d;
}

Result<std::string> FormatDate(Date d) {
  absl::CivilDay day(d.year, d.month, d.day);
  // Unlike ParseDate, this also bounds the year at 9999, because a Date may be built without
  // passing through the parser.
  if (d.year < 1 || d.year > 9999 || day.year() != d.year || day.month() != d.month ||
      day.day() != d.day) {
    return Error::InvalidArgument("Invalid DATE value: no such date.");
  }
  return Format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

Result<Timestamp> ParseTimestamp(std::string_view text) {
  auto bad = [] {
    return Error::InvalidArgument(
        "Invalid TIMESTAMP value: expected RFC 3339, YYYY-MM-DDTHH:MM:SS[.fraction]Z.");
  };
  int year, month, day, hour, minute, second;
  // The minimum length of 20 guarantees that text[19] exists, whether it holds the fraction's dot
  // or the zone.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':' ||
      !Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) ||
      !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second)) {
    return bad();
  }
  size_t pos = 19;
  int64_t nanos = 0;
  if (text[pos] == '.') {
    size_t start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    size_t width = pos - start;
    if (width == 0 || width > 9) return bad();
    // A fraction of 1 to 9 digits is padded on the right to nine. For example, ".5" gives
    // 500000000 ns and ".000000001" gives 1.
    for (size_t i = 0; i < 9; ++i) {
      nanos = nanos * 10 + (i < width ? text[start + i] - '0' : 0);
    }
  }
  int64_t offset = 0;
  std::string_view zone = text.substr(pos);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else {
    int oh, om;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
        !Digits(zone, 1, 2, oh) || !Digits(zone, 4, 2, om) || oh > 23 || om > 59) {
      return bad();
    }
    // The offset is local time minus UTC, and it is subtracted below. For example, 01:00:00+01:00
    // is 00:00:00Z.
    offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  }
  absl::CivilSecond cs(year, month, day, hour, minute, second);
  // A leap second such as :60 normalizes into the next minute, so it fails this check.
  if (year < 1 || cs.year() != year || cs.month() != month || cs.day() != day ||
      cs.hour() != hour || cs.minute() != minute || cs.second() != second) {
    return Error::InvalidArgument("Invalid TIMESTAMP value: no such time.");
  }
  int64_t seconds = SecondsOf(cs) - offset;
  // The range is checked after the offset is applied, so 0001-01-01T00:30:00+01:00 falls before
  // the minimum and is refused.
  if (seconds < kMinSeconds || seconds > kMaxSeconds) {
    return Error::InvalidArgument("Invalid TIMESTAMP value: outside 0001-01-01 to 9999-12-31.");
  }
  return Timestamp{seconds, static_cast<int32_t>(nanos)};
}

Result<std::string> FormatTimestamp(Timestamp t) {
  if (t.seconds < kMinSeconds || t.seconds > kMaxSeconds || t.nanos < 0 ||
      t.nanos >= kNanosPerSecond) {
    return Error::InvalidArgument("Invalid TIMESTAMP value: outside 0001-01-01 to 9999-12-31.");
  }
  // Adding seconds to the epoch gives the UTC civil time; the output is always written with "Z".
  absl::CivilSecond cs = kEpoch + t.seconds;
  std::string out = Format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", cs.year(), cs.month(), cs.day(),
                           cs.hour(), cs.minute(), cs.second());
  if (t.nanos != 0) {
    std::string fraction = Format("{:09}", t.nanos);
    // Trailing zeros of the nine-digit fraction are dropped: 120000000 ns is written as ".12". A
    // zero fraction is not written at all.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += "." + fraction;
  }
  return out + "Z";
}

}  // namespace halvane::spanner
