// Values of Cloud Spanner's SQL types and their JSON form on the REST wire.
//
// Wire form: INT64 as a decimal string; FLOAT64 as a number or "NaN",
// "Infinity", "-Infinity" (a number past a double's range is refused, as the
// JSON parser refuses it; one below its smallest is zero); BOOL as true/false; STRING as a string;
// BYTES as base64; DATE as "YYYY-MM-DD"; TIMESTAMP as RFC 3339 in UTC with 0 to 9 fraction digits;
// ARRAY as a list; STRUCT as a positional list; NULL as null. Types are the schema model's DataType
// records (bool to struct); on the wire a type is {"code": "INT64"}, with "arrayElementType" or
// "structType": {"fields": [{"name", "type"}]}.
//
// A Value is a plain value: copies are independent; its type record is shared
// and never changed.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/data_type.h"
#include "common/result.h"

namespace halvane::spanner {

// A point in time as seconds and nanoseconds since 1970-01-01T00:00:00Z, so
// that the whole range Cloud Spanner stores, 0001-01-01 to 9999-12-31, fits.
struct Timestamp {
  int64_t seconds = 0;
  int32_t nanos = 0;  // 0 to 999,999,999

  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// A civil date; valid values lie in 0001-01-01 to 9999-12-31.
struct Date {
  int32_t year = 1970;
  int32_t month = 1;
  int32_t day = 1;

  friend bool operator==(const Date&, const Date&) = default;
};

class ValueTextReader;

class Value {
 public:
  // A NULL of the given type; with no type, a NULL whose type the service
  // infers (parameters only).
  static Value Null(common::DataTypePtr type);
  static Value Bool(bool v);
  static Value Int64(int64_t v);
  static Value Float64(double v);
  static Value String(std::string v);
  static Value Bytes(std::string v);  // any bytes
  static Value FromDate(Date v);
  static Value FromTimestamp(Timestamp v);
  // Requires: every element is NULL or of type `element`.
  static Value Array(common::DataTypePtr element, std::vector<Value> elements);
  // Requires: `type` is a struct and `fields` has one value per field.
  static Value Struct(common::DataTypePtr type, std::vector<Value> fields);

  const common::DataTypePtr& type() const { return type_; }
  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }

  // Requires: not null and the type named.
  bool bool_value() const { return std::get<bool>(v_); }
  int64_t int64_value() const { return std::get<int64_t>(v_); }
  double float64_value() const { return std::get<double>(v_); }
  const std::string& string_value() const { return std::get<std::string>(v_); }  // STRING, BYTES
  Date date_value() const { return std::get<Date>(v_); }
  Timestamp timestamp_value() const { return std::get<Timestamp>(v_); }
  const std::vector<Value>& elements() const { return std::get<std::vector<Value>>(v_); }

  // Same type (by structure) and same value; NaN equals NaN, so that round
  // trips can be compared.
  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class ValueTextReader;  // values read share their column's type record

  using Rep = std::variant<std::monostate, bool, int64_t, double, std::string, Date, Timestamp,
                           std::vector<Value>>;
  Value(common::DataTypePtr type, Rep v) : type_(std::move(type)), v_(std::move(v)) {}

  common::DataTypePtr type_;
  Rep v_;
};

// A point in time of the system clock, to the nanosecond.
Timestamp TimestampFromTimePoint(common::Timestamp t);

// The value of a query parameter as the parser's callers hold it; an error
// for the kinds that have no SQL type.
common::Result<Value> FromParameterValue(const common::ParameterValue& value);

// -- Wire form ---------------------------------------------------------------

// DecodeType and DecodeValue read through a ColumnDecoder (column_decoder.h).
common::Result<nlohmann::json> EncodeType(const common::DataType& type);
// A type of the schema model; any other code is refused.
common::Result<common::DataTypePtr> DecodeType(const nlohmann::json& wire);

// Errors: a STRING that is not valid UTF-8, a date or timestamp out of range.
common::Result<nlohmann::json> EncodeValue(const Value& value);
// Reads a value of `type`; InvalidArgument when the wire value does not fit.
common::Result<Value> DecodeValue(const nlohmann::json& wire, const common::DataTypePtr& type);

// Parses a reply's JSON text. The service writes a FLOAT64 or FLOAT32
// negative zero as the number -0, which a JSON reader takes for the integer
// 0 and so loses the sign: here it reads as the float -0.0.
common::Result<nlohmann::json> ParseWireJson(std::string_view text);

// Text forms used on the wire.
common::Result<Timestamp> ParseTimestamp(std::string_view text);
common::Result<std::string> FormatTimestamp(Timestamp t);  // fraction without trailing zeros
common::Result<Date> ParseDate(std::string_view text);
common::Result<std::string> FormatDate(Date d);

}  // namespace halvane::spanner
