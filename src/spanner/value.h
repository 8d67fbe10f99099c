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

class ColumnDecoder;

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
  friend class ColumnDecoder;  // decoded values share their column's type record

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

// How the values of one result column are read, made once from the type the
// service states for the column. A database may hold types the schema model
// lacks: NUMERIC and JSON values are read as their text (STRING), FLOAT32 as
// the 32-bit float's value (FLOAT64), and a value of a type this layer does
// not know as its JSON text (STRING), so that such a column never costs the
// whole result. Every value read shares the decoder's type records. A type
// read from the service's word holds one record per scalar type for the
// whole process, shared by every column, field and value and never changed;
// NUMERIC, JSON and FLOAT32 each have a record of their own and the types not
// known here one between them, by which such a decoder tells how their
// values read. Arrays and structs have records of their own.
class ColumnDecoder {
 public:
  // `wire_type` as the service states it ({"code": "ARRAY", ...}).
  static common::Result<ColumnDecoder> FromWire(const nlohmann::json& wire_type);
  // The same from its JSON text, read where it stands, without a document.
  // Requires: `text` is one JSON value (common::CheckJson). With a `budget`,
  // the memory each record of the type takes is counted off it before the
  // record is made; past it nothing more is made (RESOURCE_EXHAUSTED).
  static common::Result<ColumnDecoder> FromWireText(std::string_view text,
                                                    size_t* budget = nullptr);
  // Values of a schema-model type, every node read as the model's.
  static common::Result<ColumnDecoder> FromType(const common::DataTypePtr& type);

  // The schema model's type of the values read.
  const common::DataTypePtr& type() const { return type_; }

  // Reads the value whose JSON text starts `text` (what follows it is not
  // read), making its parts as the text comes, without a document.
  // InvalidArgument when it does not fit the type. Requires: the value is
  // valid JSON (see common::CheckJson); other text fails, as "invalid JSON"
  // or as a value that does not fit. With a `budget`, the memory the value
  // takes is counted off it as it is read, whatever its type: its lists
  // (some 50 bytes an item, however short its text), its strings, and the
  // JSON text of a value of a type unknown here, before each piece of it is
  // made; past it the read ends (RESOURCE_EXHAUSTED).
  common::Result<Value> DecodeText(std::string_view text, size_t* budget = nullptr) const;
  // The same for a value already read as JSON.
  common::Result<Value> Decode(const nlohmann::json& wire) const;

 private:
  friend common::Result<common::DataTypePtr> DecodeType(const nlohmann::json& wire);
  class TextReader;

  static common::Result<ColumnDecoder> FromWireTextOf(std::string_view text, size_t* budget,
                                                      bool model_only);

  common::DataTypePtr type_;
  // Made from the service's word: the nodes that are the records of NUMERIC,
  // JSON, FLOAT32 or a type not known here read as those types. A decoder
  // made from a schema-model type reads every node as the model's.
  bool wire_ = false;
};

// Text forms used on the wire.
common::Result<Timestamp> ParseTimestamp(std::string_view text);
common::Result<std::string> FormatTimestamp(Timestamp t);  // fraction without trailing zeros
common::Result<Date> ParseDate(std::string_view text);
common::Result<std::string> FormatDate(Date d);

}  // namespace halvane::spanner
