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
#include "spanner/json_text.h"

namespace halvane::spanner {

using common::DataType;
using common::DataTypePtr;
using common::Error;
using common::Format;
using common::Result;
using Json = nlohmann::json;
namespace jt = json_text;

namespace {

// Types nest through arrays and structs; every step here recurses.
constexpr int kMaxTypeDepth = 32;

constexpr int64_t kNanosPerSecond = 1000000000;

const absl::CivilSecond kEpoch(1970, 1, 1, 0, 0, 0);

int64_t SecondsOf(const absl::CivilSecond& cs) { return cs - kEpoch; }

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
const int64_t kMinSeconds = SecondsOf(absl::CivilSecond(1, 1, 1, 0, 0, 0));
const int64_t kMaxSeconds = SecondsOf(absl::CivilSecond(9999, 12, 31, 23, 59, 59));

struct TypeName {
  common::BaseDataType type;
  const char* code;
};
// clang-format off
constexpr TypeName kTypeNames[] = {
    {common::DataTypeBool,      "BOOL"},
    {common::DataTypeInt64,     "INT64"},
    {common::DataTypeFloat64,   "FLOAT64"},
    {common::DataTypeString,    "STRING"},
    {common::DataTypeBytes,     "BYTES"},
    {common::DataTypeDate,      "DATE"},
    {common::DataTypeTimestamp, "TIMESTAMP"},
    {common::DataTypeArray,     "ARRAY"},
    {common::DataTypeStruct,    "STRUCT"},
};
// clang-format on

const char* CodeOf(common::BaseDataType t) {
  for (const TypeName& row : kTypeNames) {
    if (row.type == t) return row.code;
  }
  return nullptr;
}

// Fixed-width decimal digits at text[pos, pos + width).
bool Digits(std::string_view text, size_t pos, size_t width, int& out) {
  if (pos + width > text.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  out = v;
  return true;
}

bool SameType(const DataTypePtr& a, const DataTypePtr& b) {
  if (!a || !b) return a == b;
  return a->GetHash() == b->GetHash() && a->DDLString() == b->DDLString();
}

bool SameValue(const Value& a, const Value& b);

Error BadValue(const DataType& type, std::string_view why) {
  return Error::InvalidArgument(
      Format("Invalid {} value: {}.", CodeOf(type.BaseType) ? CodeOf(type.BaseType) : "?", why));
}

Result<Json> EncodeTypeAt(const DataType& type, int depth);
Result<Json> EncodeValueAt(const Value& value, int depth);

Result<Json> EncodeTypeAt(const DataType& type, int depth) {
  if (depth > kMaxTypeDepth) return Error::InvalidArgument("The type nests too deeply.");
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
  if (depth > kMaxTypeDepth) return Error::InvalidArgument("The value nests too deeply.");
  if (value.is_null()) return Json(nullptr);
  const DataType& type = *value.type();
  switch (type.BaseType) {
    case common::DataTypeBool:
      return Json(value.bool_value());
    case common::DataTypeInt64:
      return Json(std::to_string(value.int64_value()));
    case common::DataTypeFloat64: {
      double d = value.float64_value();
      if (std::isnan(d)) return Json("NaN");
      if (std::isinf(d)) return Json(d > 0 ? "Infinity" : "-Infinity");
      return Json(d);
    }
    case common::DataTypeString:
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

Result<int64_t> ParseInt64Text(std::string_view text) {
  int64_t v = 0;
  if (text.empty() || text.front() == '+') return Error::InvalidArgument("Invalid INT64 value.");
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Error::InvalidArgument("Invalid INT64 value.");
  }
  return v;
}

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
Value Value::Array(DataTypePtr element, std::vector<Value> elements) {
  return Value(common::NewArrayDataTypeWithDT(std::move(element)), std::move(elements));
}
Value Value::Struct(DataTypePtr type, std::vector<Value> fields) {
  return Value(std::move(type), std::move(fields));
}

bool operator==(const Value& a, const Value& b) { return SameValue(a, b); }

Timestamp TimestampFromTimePoint(common::Timestamp t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t s = ns / kNanosPerSecond, n = ns % kNanosPerSecond;
  if (n < 0) {
    s -= 1;
    n += kNanosPerSecond;
  }
  return Timestamp{s, static_cast<int32_t>(n)};
}

Result<Value> FromParameterValue(const common::ParameterValue& value) {
  using common::NewDataType;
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
          return Error::InvalidArgument("The parameter's kind of value has no SQL type.");
        }
      },
      value);
}

// ---------------------------------------------------------------------------
// Wire form

Result<Json> EncodeType(const DataType& type) { return EncodeTypeAt(type, 0); }

Result<DataTypePtr> DecodeType(const Json& wire) {
  HV_ASSIGN_OR_RETURN(
      auto decoder, ColumnDecoder::FromWireTextOf(
                        wire.dump(-1, ' ', false, Json::error_handler_t::replace), nullptr, true));
  return decoder.type();
}

Result<Json> EncodeValue(const Value& value) { return EncodeValueAt(value, 0); }

Result<Value> DecodeValue(const Json& wire, const DataTypePtr& type) {
  HV_ASSIGN_OR_RETURN(auto decoder, ColumnDecoder::FromType(type));
  return decoder.Decode(wire);
}

Result<Json> ParseWireJson(std::string_view text) {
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

// ---------------------------------------------------------------------------
// Column decoders

namespace {

constexpr size_t kNone = std::string_view::npos;

// How a node of a type read from the service's word reads.
enum class Kind {
  kModel,     // as its schema-model type
  kNumeric,   // NUMERIC: its text
  kJson,      // JSON: its text
  kFloat32,   // a float, read as FLOAT64
  kJsonText,  // a type unknown here: the value's JSON text
};

// The scalar records of the types read from the service's word (see
// ColumnDecoder), made once for the process.
struct SharedRecords {
  DataTypePtr model[common::DataTypeTimestamp + 1];  // by code, BOOL to TIMESTAMP
  DataTypePtr numeric = common::NewDataType(common::DataTypeString);
  DataTypePtr json = common::NewDataType(common::DataTypeString);
  DataTypePtr float32 = common::NewDataType(common::DataTypeFloat64);
  DataTypePtr json_text = common::NewDataType(common::DataTypeString);
};

const SharedRecords& Shared() {
  static const SharedRecords* const records = [] {
    auto* out = new SharedRecords();
    for (const TypeName& row : kTypeNames) {
      if (row.type <= common::DataTypeTimestamp) {
        out->model[row.type] = common::NewDataType(row.type);
      }
    }
    return out;
  }();
  return *records;
}

Kind WireKind(const DataType* type) {
  const SharedRecords& shared = Shared();
  if (type == shared.numeric.get()) return Kind::kNumeric;
  if (type == shared.json.get()) return Kind::kJson;
  if (type == shared.float32.get()) return Kind::kFloat32;
  if (type == shared.json_text.get()) return Kind::kJsonText;
  return Kind::kModel;
}

using jt::HeapBytes;
using jt::StringHeapBytes;

// A record std::make_shared makes holds its counts beside it: a vtable
// pointer and two 32-bit counts.
template <typename T>
constexpr size_t SharedRecordBytes() {
  return HeapBytes(sizeof(T) + 16);
}

bool IsNull(std::string_view text, size_t at) { return text.compare(at, 4, "null") == 0; }

Error NotAType() { return Error::InvalidArgument("A type is not an object with a code."); }

// Reads a type from the JSON text the service states it in, where it
// stands, as FromWire's document would (the last of a repeated member
// counts), and makes each record once it is known, counted first. Each
// member is read as it comes, so that the text is read once, but for the
// count of a struct's fields, which makes its list of fields at its size:
// the member of an array or a struct that the type's code does not call for
// is read too, and dropped.
class WireTypeReader {
 public:
  WireTypeReader(std::string_view text, bool model_only, size_t* budget)
      : text_(text), model_only_(model_only), budget_(budget) {}

  // The type whose text starts at `at`, `depth` types deep; `end` is set
  // past its text, whatever the outcome but a budget spent.
  Result<DataTypePtr> TypeAt(size_t at, int depth, size_t& end) {
    if (depth > kMaxTypeDepth) {
      end = jt::ValueEnd(text_, at);
      return Error::InvalidArgument("The type nests too deeply.");
    }
    if (text_[at] != '{') {
      end = jt::ValueEnd(text_, at);
      return NotAType();
    }
    size_t code = kNone;
    std::optional<Result<DataTypePtr>> element, fields;
    end = Members(at, [&](std::string_view key, size_t value) {
      size_t value_end = 0;
      if (jt::StringIs(key, "arrayElementType")) {
        element = TypeAt(value, depth + 1, value_end);
      } else if (jt::StringIs(key, "structType")) {
        fields = StructTypeAt(value, depth, value_end);
      } else {
        if (jt::StringIs(key, "code")) code = value;
        value_end = jt::ValueEnd(text_, value);
      }
      return value_end;
    });
    if (exhausted_) return Exhausted();
    // A code that is absent or null is "", which names no type.
    std::string_view code_text = "\"\"";
    if (code != kNone && !IsNull(text_, code)) {
      if (text_[code] != '"') return NotAType();
      code_text = text_.substr(code, jt::ValueEnd(text_, code) - code);
    }
    for (const TypeName& row : kTypeNames) {
      if (!jt::StringIs(code_text, row.code)) continue;
      if (row.type == common::DataTypeArray) {
        if (!element) return Error::InvalidArgument("An array type has no element type.");
        if (!element->ok()) return std::move(*element).error();
        HV_RETURN_IF_ERROR(Spend(SharedRecordBytes<DataType>()));
        return common::NewArrayDataTypeWithDT(std::move(*element).value());
      }
      if (row.type == common::DataTypeStruct) {
        if (fields) return std::move(*fields);
        HV_RETURN_IF_ERROR(Spend(SharedRecordBytes<DataType>()));
        return common::NewDataType(common::DataTypeStruct);
      }
      return Shared().model[row.type];
    }
    if (model_only_) {
      std::string name;
      jt::DecodeString(code_text, name);
      return Error::InvalidArgument(Format("The type code \"{}\" is not supported.", name));
    }
    if (jt::StringIs(code_text, "NUMERIC")) return Shared().numeric;
    if (jt::StringIs(code_text, "JSON")) return Shared().json;
    if (jt::StringIs(code_text, "FLOAT32")) return Shared().float32;
    return Shared().json_text;
  }

 private:
  static Error Exhausted() {
    return Error::Service(common::StatusCode::kResourceExhausted,
                          "The type is larger than its budget.");
  }

  // Calls `read(key, value)` for each member of the object at `object`, in
  // order, `read` returning where the value ends; where the object ends.
  template <typename Read>
  size_t Members(size_t object, Read&& read) {
    size_t end = object + 1;
    for (size_t item = jt::FirstItem(text_, object); item != kNone;) {
      const size_t key_end = jt::ValueEnd(text_, item);
      const size_t value = jt::SkipBlanks(text_, jt::SkipBlanks(text_, key_end) + 1);
      end = read(text_.substr(item, key_end - item), value);
      if (exhausted_) return end;
      item = jt::NextItem(text_, end);
    }
    return jt::SkipBlanks(text_, end) + 1;
  }

  // A type's "structType": the struct its last "fields" states; none when it
  // states none (a struct of no fields).
  std::optional<Result<DataTypePtr>> StructTypeAt(size_t at, int depth, size_t& end) {
    std::optional<Result<DataTypePtr>> fields;
    if (text_[at] != '{') {
      end = jt::ValueEnd(text_, at);
      return fields;
    }
    end = Members(at, [&](std::string_view key, size_t value) {
      if (!jt::StringIs(key, "fields")) return jt::ValueEnd(text_, value);
      if (IsNull(text_, value)) {
        fields.reset();
        return value + 4;
      }
      size_t value_end = 0;
      fields = FieldsAt(value, depth, value_end);
      return value_end;
    });
    return fields;
  }

  Result<DataTypePtr> FieldsAt(size_t at, int depth, size_t& end) {
    if (text_[at] != '[') {
      end = jt::ValueEnd(text_, at);
      return Error::InvalidArgument("Struct fields are not a list.");
    }
    size_t count = 0;
    size_t last = at + 1;
    for (size_t item = jt::FirstItem(text_, at); item != kNone; item = jt::NextItem(text_, last)) {
      ++count;
      last = jt::ValueEnd(text_, item);
    }
    end = jt::SkipBlanks(text_, last) + 1;
    HV_RETURN_IF_ERROR(Spend(SharedRecordBytes<DataType>() +
                             (count == 0 ? 0 : HeapBytes(count * sizeof(common::StructTypePtr)))));
    auto type = common::NewDataType(common::DataTypeStruct);
    type->StructTypes.reserve(count);
    for (size_t item = jt::FirstItem(text_, at); item != kNone; item = jt::NextItem(text_, last)) {
      auto field = FieldAt(item, depth, last);
      if (exhausted_) return Exhausted();
      if (!field.ok()) return std::move(field).error();
      type->StructTypes.push_back(*std::move(field));
    }
    return type;
  }

  Result<common::StructTypePtr> FieldAt(size_t at, int depth, size_t& end) {
    if (text_[at] != '{') {
      end = jt::ValueEnd(text_, at);
      return Error::InvalidArgument("A struct field has no type.");
    }
    std::optional<Result<DataTypePtr>> type;
    size_t name = kNone;
    end = Members(at, [&](std::string_view key, size_t value) {
      size_t value_end = 0;
      if (jt::StringIs(key, "type")) {
        type = TypeAt(value, depth + 1, value_end);
      } else {
        if (jt::StringIs(key, "name")) name = value;
        value_end = jt::ValueEnd(text_, value);
      }
      return value_end;
    });
    if (exhausted_) return Exhausted();
    if (!type) return Error::InvalidArgument("A struct field has no type.");
    std::string_view name_text;
    if (name != kNone && !IsNull(text_, name)) {
      if (text_[name] != '"') return Error::InvalidArgument("A struct field name is not a string.");
      name_text = text_.substr(name, jt::ValueEnd(text_, name) - name);
    }
    if (!type->ok()) return std::move(*type).error();
    // The name decodes to no more bytes than its text holds.
    HV_RETURN_IF_ERROR(
        Spend(SharedRecordBytes<common::StructType>() + StringHeapBytes(name_text.size())));
    auto field = std::make_shared<common::StructType>();
    if (!name_text.empty()) jt::DecodeString(name_text, field->Name);
    field->Type = std::move(*type).value();
    return field;
  }

  common::Status Spend(size_t bytes) {
    if (budget_ == nullptr) return common::OkStatus();
    if (bytes > *budget_) {
      exhausted_ = true;
      return Exhausted();
    }
    *budget_ -= bytes;
    return common::OkStatus();
  }

  std::string_view text_;
  bool model_only_;
  size_t* budget_;
  bool exhausted_ = false;
};

common::Status CheckModelType(const DataTypePtr& type, int depth) {
  if (depth > kMaxTypeDepth) return Error::InvalidArgument("The type nests too deeply.");
  if (!type) return Error::InvalidArgument("A value has no type.");
  if (CodeOf(type->BaseType) == nullptr) {
    return Error::InvalidArgument(
        Format("The type {} has no Cloud Spanner form.", type->ErrorString()));
  }
  if (type->BaseType == common::DataTypeArray) return CheckModelType(type->ArrayType, depth + 1);
  for (const auto& field : type->StructTypes) {
    HV_RETURN_IF_ERROR(CheckModelType(field ? field->Type : nullptr, depth + 1));
  }
  return common::OkStatus();
}

// A number as the JSON reader reads it: an integer when it has no fraction
// and no exponent and fits, signed when it has a minus sign; a float
// otherwise. A number past a double's range is no JSON the reader takes
// (the service writes infinities as "Infinity" and "-Infinity").
using Number = std::variant<int64_t, uint64_t, double>;

Result<Number> ParseNumber(std::string_view token) {
  auto invalid = [] { return Error::InvalidArgument("invalid JSON"); };
  if (token.empty()) return invalid();
  const char* first = token.data();
  const char* last = first + token.size();
  if (token.find_first_of(".eE") == std::string_view::npos) {
    if (token[0] == '-') {
      int64_t v = 0;
      auto [ptr, ec] = std::from_chars(first, last, v);
      if (ec == std::errc() && ptr == last) return Number(v);
    } else {
      uint64_t v = 0;
      auto [ptr, ec] = std::from_chars(first, last, v);
      if (ec == std::errc() && ptr == last) return Number(v);
    }
  }
  // Whatever the process's locale says a decimal point is.
  double v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ptr != last) return invalid();
  if (ec == std::errc::result_out_of_range && common::JsonNumberBelowDoubleRange(token)) {
    // Below the smallest double: zero, as the JSON reader reads it.
    v = token[0] == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return invalid();
  }
  return Number(v);
}

// Writes `number` as the JSON library writes the value ParseWireJson reads
// it as (a signed zero is -0.0), into `buffer`; where the text ends.
char* WriteNumber(const Number& number, char* buffer, char* buffer_end) {
  if (const auto* i = std::get_if<int64_t>(&number); i != nullptr && *i == 0) {
    return nlohmann::detail::to_chars(buffer, buffer_end, -0.0);
  }
  if (const auto* d = std::get_if<double>(&number)) {
    // The library's own writer of floats, which dump() calls.
    return nlohmann::detail::to_chars(buffer, buffer_end, *d);
  }
  return std::visit([&](auto v) { return std::to_chars(buffer, buffer_end, v).ptr; }, number);
}

}  // namespace

Result<ColumnDecoder> ColumnDecoder::FromWire(const Json& wire_type) {
  return FromWireTextOf(wire_type.dump(-1, ' ', false, Json::error_handler_t::replace), nullptr,
                        false);
}

Result<ColumnDecoder> ColumnDecoder::FromWireText(std::string_view text, size_t* budget) {
  return FromWireTextOf(text, budget, false);
}

Result<ColumnDecoder> ColumnDecoder::FromWireTextOf(std::string_view text, size_t* budget,
                                                    bool model_only) {
  const size_t at = jt::SkipBlanks(text, 0);
  if (at >= text.size()) return NotAType();
  WireTypeReader reader(text, model_only, budget);
  size_t end = 0;
  HV_ASSIGN_OR_RETURN(auto type, reader.TypeAt(at, 0, end));
  ColumnDecoder out;
  out.type_ = std::move(type);
  out.wire_ = true;
  return out;
}

Result<ColumnDecoder> ColumnDecoder::FromType(const DataTypePtr& type) {
  HV_RETURN_IF_ERROR(CheckModelType(type, 0));
  ColumnDecoder out;
  out.type_ = type;
  return out;
}

// ---------------------------------------------------------------------------
// Reading values

// Reads a value from its JSON text, checked whole before (common::CheckJson),
// one token at a time, making each Value as its text comes, without a
// document; the JSON text of a value of a type unknown here is written from
// its text too.
class ColumnDecoder::TextReader {
 public:
  TextReader(std::string_view text, bool wire, size_t* budget)
      : text_(text), wire_(wire), budget_(budget) {}
  // What writing JSON text kept for the next value is given back as it is
  // freed.
  ~TextReader() {
    GiveBack(members_.capacity() * sizeof(ObjectMember) +
             member_value_ends_.capacity() * sizeof(member_value_ends_[0]));
  }
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  Result<Value> Read(const DataTypePtr& type) {
    const Kind kind = KindOf(*type);
    HV_ASSIGN_OR_RETURN(auto v, ReadValue(type, kind));
    // A string read from its text is charged once made: it is no larger
    // than its text. The JSON text of a type unknown here was charged as it
    // was made.
    const common::BaseDataType t = type->BaseType;
    if (kind != Kind::kJsonText && !v.is_null() &&
        (t == common::DataTypeString || t == common::DataTypeBytes)) {
      HV_RETURN_IF_ERROR(Spend(v.string_value().size()));
    }
    return v;
  }

 private:
  // One member of an object whose JSON text is written: where its name and
  // its value start, from the start of the text (which is refused past 4
  // GiB, far past any row).
  struct ObjectMember {
    uint32_t name;
    uint32_t value;
  };

  static Error Invalid() { return Error::InvalidArgument("invalid JSON"); }

  Kind KindOf(const DataType& type) const { return wire_ ? WireKind(&type) : Kind::kModel; }

  static bool IsModel(const DataType& type, Kind kind, common::BaseDataType t) {
    return (kind == Kind::kModel || kind == Kind::kFloat32) && type.BaseType == t;
  }

  // A wire value of the wrong kind.
  static Error Mismatch(const DataType& type, Kind kind) {
    if (kind == Kind::kNumeric) {
      return Error::InvalidArgument("Invalid NUMERIC value: not a string.");
    }
    if (kind == Kind::kJson) return Error::InvalidArgument("Invalid JSON value: not a string.");
    switch (type.BaseType) {
      case common::DataTypeBool:
        return BadValue(type, "not true or false");
      case common::DataTypeInt64:
        return BadValue(type, "not a decimal integer");
      case common::DataTypeFloat64:
        return BadValue(type, "not a number");
      case common::DataTypeBytes:
        return BadValue(type, "not base64");
      case common::DataTypeArray:
        return BadValue(type, "not a list");
      case common::DataTypeStruct:
        return BadValue(type, "not a list of one value per field");
      default:
        return BadValue(type, "not a string");
    }
  }

  // A float of the type, rounded for FLOAT32.
  static Value Float(const DataTypePtr& type, Kind kind, double d) {
    if (kind == Kind::kFloat32) d = static_cast<float>(d);
    return Value(type, d);
  }

  Result<Value> ReadValue(const DataTypePtr& type, Kind kind) {
    pos_ = jt::SkipBlanks(text_, pos_);
    if (pos_ >= text_.size()) return Invalid();
    if (text_[pos_] == 'n') {
      if (!Literal("null")) return Invalid();
      return Value(type, std::monostate());
    }
    if (kind == Kind::kJsonText) return ReadJsonText(type);
    switch (text_[pos_]) {
      case 't':
      case 'f': {
        const bool b = text_[pos_] == 't';
        if (!Literal(b ? "true" : "false")) return Invalid();
        if (!IsModel(*type, kind, common::DataTypeBool)) return Mismatch(*type, kind);
        return Value(type, b);
      }
      case '"': {
        HV_ASSIGN_OR_RETURN(auto s, ReadString());
        return FromString(type, kind, s);
      }
      case '[':
        return ReadList(type, kind);
      case '{':
        return Mismatch(*type, kind);
      default:
        return ReadNumber(type, kind);
    }
  }

  bool Literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Result<std::string> ReadString() {
    const size_t end = jt::ValueEnd(text_, pos_);
    std::string_view token = text_.substr(pos_, end - pos_);
    pos_ = end;
    if (token.size() < 2 || token.back() != '"') return Invalid();
    if (token.find('\\') == std::string_view::npos) {
      return std::string(token.substr(1, token.size() - 2));
    }
    // Escapes are decoded as the parser decodes them.
    HV_ASSIGN_OR_RETURN(auto parsed, common::ParseJson(token));
    if (!parsed.is_string()) return Invalid();
    return std::move(parsed.get_ref<std::string&>());
  }

  Result<Value> FromString(const DataTypePtr& type, Kind kind, std::string& s) {
    auto text = [&] {
      return Value(type, Value::Rep(std::in_place_type<std::string>, std::move(s)));
    };
    if (kind == Kind::kNumeric || kind == Kind::kJson) return text();
    switch (type->BaseType) {
      case common::DataTypeInt64: {
        HV_ASSIGN_OR_RETURN(auto v, ParseInt64Text(s));
        return Value(type, v);
      }
      case common::DataTypeFloat64:
        if (s == "NaN") return Float(type, kind, std::numeric_limits<double>::quiet_NaN());
        if (s == "Infinity") return Float(type, kind, std::numeric_limits<double>::infinity());
        if (s == "-Infinity") return Float(type, kind, -std::numeric_limits<double>::infinity());
        return Mismatch(*type, kind);
      case common::DataTypeString:
        return text();
      case common::DataTypeBytes: {
        std::string bytes;
        if (!absl::Base64Unescape(s, &bytes)) return Mismatch(*type, kind);
        return Value(type, Value::Rep(std::in_place_type<std::string>, std::move(bytes)));
      }
      case common::DataTypeDate: {
        HV_ASSIGN_OR_RETURN(auto d, ParseDate(s));
        return Value(type, d);
      }
      case common::DataTypeTimestamp: {
        HV_ASSIGN_OR_RETURN(auto t, ParseTimestamp(s));
        return Value(type, t);
      }
      default:
        return Mismatch(*type, kind);
    }
  }

  Result<Value> ReadNumber(const DataTypePtr& type, Kind kind) {
    const size_t end = jt::ValueEnd(text_, pos_);
    const std::string_view token = text_.substr(pos_, end - pos_);
    pos_ = end;
    HV_ASSIGN_OR_RETURN(auto number, ParseNumber(token));
    const bool float64 = IsModel(*type, kind, common::DataTypeFloat64);
    const bool int64 = IsModel(*type, kind, common::DataTypeInt64);
    if (const auto* i = std::get_if<int64_t>(&number)) {
      // Written with a minus sign: "-0" is a negative zero, which a FLOAT64
      // keeps.
      if (float64) return Float(type, kind, *i == 0 ? -0.0 : static_cast<double>(*i));
      if (int64) return Value(type, *i);
    } else if (const auto* u = std::get_if<uint64_t>(&number)) {
      if (float64) return Float(type, kind, static_cast<double>(*u));
      if (int64 && *u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return Value(type, static_cast<int64_t>(*u));
      }
    } else if (float64) {
      return Float(type, kind, std::get<double>(number));
    }
    return Mismatch(*type, kind);
  }

  Result<Value> ReadList(const DataTypePtr& type, Kind kind) {
    const bool array = IsModel(*type, kind, common::DataTypeArray);
    if (!array && !IsModel(*type, kind, common::DataTypeStruct)) return Mismatch(*type, kind);
    std::vector<Value> items;
    size_t item = jt::FirstItem(text_, pos_);
    // The list is made at its size at once: the items are counted first, so
    // that a long array costs its items and no spare room, and one past the
    // budget is refused before it is made.
    size_t count = 0;
    for (size_t at = item; at != kNone; at = jt::NextItem(text_, jt::ValueEnd(text_, at))) {
      ++count;
    }
    if (!array && count != type->StructTypes.size()) return Mismatch(*type, kind);
    HV_RETURN_IF_ERROR(Spend(count * sizeof(Value)));
    items.reserve(count);
    pos_ = item == kNone ? jt::SkipBlanks(text_, pos_ + 1) + 1 : item;
    while (item != kNone) {
      HV_ASSIGN_OR_RETURN(auto v,
                          Read(array ? type->ArrayType : type->StructTypes[items.size()]->Type));
      items.push_back(std::move(v));
      item = jt::NextItem(text_, pos_);
      pos_ = item == kNone ? jt::SkipBlanks(text_, pos_) + 1 : item;
    }
    return Value(type, std::move(items));
  }

  // A value of a type unknown here: its JSON text as the JSON reader's
  // document of it writes it (ParseWireJson, then dump(-1, ' ', false,
  // replace)), written from its text: no blanks, the members of each object
  // in order of their names' bytes with the last of a repeated name kept,
  // strings and numbers as the library writes what it reads of them. Every
  // block of memory the text, the members of the objects open and the ends
  // of their values take is charged before it is taken.
  Result<Value> ReadJsonText(const DataTypePtr& type) {
    const size_t start = pos_;
    const size_t end = jt::ValueEnd(text_, start);
    if (end - start > std::numeric_limits<uint32_t>::max()) return OverBudget();
    json_start_ = start;
    HV_RETURN_IF_ERROR(FindMemberValueEnds(start, end));
    std::string out;
    // Most text comes out as long as it came, but for its blanks.
    HV_RETURN_IF_ERROR(Room(out, end - start));
    HV_ASSIGN_OR_RETURN(pos_, WriteJson(out, start, 0));
    return Value(type, Value::Rep(std::in_place_type<std::string>, std::move(out)));
  }

  // Writes the value at `at`; where its text ends.
  Result<size_t> WriteJson(std::string& out, size_t at, int depth) {
    if (at >= text_.size() || depth > common::kMaxJsonDepth) return Invalid();
    switch (text_[at]) {
      case '"': {
        const size_t end = jt::ValueEnd(text_, at);
        if (end - at < 2 || text_[end - 1] != '"') return Invalid();
        HV_RETURN_IF_ERROR(Room(out, end - at));
        jt::AppendWrittenString(out, text_.substr(at, end - at));
        return end;
      }
      case '[':
        return WriteList(out, at, depth);
      case '{':
        return WriteObject(out, at, depth);
      case 't':
      case 'f':
      case 'n': {
        const std::string_view word =
            text_[at] == 't' ? "true" : (text_[at] == 'f' ? "false" : "null");
        if (text_.compare(at, word.size(), word) != 0) return Invalid();
        HV_RETURN_IF_ERROR(Append(out, word));
        return at + word.size();
      }
      default: {
        const size_t end = jt::ValueEnd(text_, at);
        HV_ASSIGN_OR_RETURN(auto number, ParseNumber(text_.substr(at, end - at)));
        char buffer[64];
        char* written = WriteNumber(number, buffer, buffer + sizeof(buffer));
        HV_RETURN_IF_ERROR(Append(out, std::string_view(buffer, written - buffer)));
        return end;
      }
    }
  }

  // Where a list or an object ends whose last item ended at `last`.
  Result<size_t> Close(size_t last, char closing) const {
    const size_t end = jt::SkipBlanks(text_, last);
    if (end >= text_.size() || text_[end] != closing) return Invalid();
    return end + 1;
  }

  Result<size_t> WriteList(std::string& out, size_t at, int depth) {
    HV_RETURN_IF_ERROR(Append(out, "["));
    size_t end = at + 1;
    for (size_t item = jt::FirstItem(text_, at); item != kNone; item = jt::NextItem(text_, end)) {
      if (end != at + 1) HV_RETURN_IF_ERROR(Append(out, ","));
      HV_ASSIGN_OR_RETURN(end, WriteJson(out, item, depth + 1));
    }
    HV_RETURN_IF_ERROR(Append(out, "]"));
    return Close(end, ']');
  }

  Result<size_t> WriteObject(std::string& out, size_t at, int depth) {
    // The members of objects open are kept one after another, each
    // object's behind those of the objects around it.
    const size_t first = members_.size();
    size_t end = at + 1;
    for (size_t item = jt::FirstItem(text_, at); item != kNone; item = jt::NextItem(text_, end)) {
      if (text_[item] != '"') return Invalid();
      const size_t key_end = jt::ValueEnd(text_, item);
      const size_t colon = jt::SkipBlanks(text_, key_end);
      if (colon >= text_.size() || text_[colon] != ':') return Invalid();
      const size_t value = jt::SkipBlanks(text_, colon + 1);
      if (value >= text_.size()) return Invalid();
      HV_RETURN_IF_ERROR(AddMember(
          {static_cast<uint32_t>(item - json_start_), static_cast<uint32_t>(value - json_start_)}));
      end = MemberValueEnd(value);
    }
    HV_ASSIGN_OR_RETURN(end, Close(end, '}'));
    const size_t last = members_.size();
    auto name = [&](const ObjectMember& m) {
      const size_t at = json_start_ + m.name;
      return text_.substr(at, jt::ValueEnd(text_, at) - at);
    };
    // By name, and a repeated name by place: the last of each name is kept.
    std::sort(members_.begin() + static_cast<ptrdiff_t>(first), members_.end(),
              [&](const ObjectMember& a, const ObjectMember& b) {
                const int c = jt::CompareStrings(name(a), name(b));
                return c != 0 ? c < 0 : a.name < b.name;
              });
    HV_RETURN_IF_ERROR(Append(out, "{"));
    bool written = false;
    for (size_t i = first; i < last; ++i) {
      // Objects within add their members behind these, and take them off
      // again, so these are read by place.
      const ObjectMember member = members_[i];
      if (i + 1 < last && jt::CompareStrings(name(member), name(members_[i + 1])) == 0) continue;
      if (written) HV_RETURN_IF_ERROR(Append(out, ","));
      written = true;
      const std::string_view member_name = name(member);
      HV_RETURN_IF_ERROR(Room(out, member_name.size() + 1));
      jt::AppendWrittenString(out, member_name);
      out += ':';
      HV_RETURN_IF_ERROR(WriteJson(out, json_start_ + member.value, depth + 1));
    }
    members_.resize(first);
    HV_RETURN_IF_ERROR(Append(out, "}"));
    return end;
  }

  common::Status AddMember(ObjectMember member) {
    if (members_.size() == members_.capacity()) {
      const size_t old = members_.capacity();
      const size_t capacity = std::max<size_t>(8, 2 * old);
      HV_RETURN_IF_ERROR(Spend(capacity * sizeof(ObjectMember)));
      members_.reserve(capacity);
      GiveBack(old * sizeof(ObjectMember));
    }
    members_.push_back(member);
    return common::OkStatus();
  }

  // Where the member value at `at` ends: a list or an object from the ends
  // found before (FindMemberValueEnds).
  size_t MemberValueEnd(size_t at) const {
    if (text_[at] != '[' && text_[at] != '{') return jt::ValueEnd(text_, at);
    const auto start = static_cast<uint32_t>(at - json_start_);
    auto it = std::lower_bound(member_value_ends_.begin(), member_value_ends_.end(), start,
                               [](const Span& span, uint32_t s) { return span.first < s; });
    if (it == member_value_ends_.end() || it->first != start) return jt::ValueEnd(text_, at);
    return json_start_ + it->second;
  }

  // Finds where each list or object in text_[start, end) that is the value
  // of a member starts and ends. An object's members are found before they
  // are written, in order of name; finding the end of such a value by
  // reading it would read it again for each object around it.
  common::Status FindMemberValueEnds(size_t start, size_t end) {
    static constexpr jt::ByteSet kOpenOrClose("\"[]{}");
    const std::string_view text = text_.substr(0, end);
    // Whether the list or object opening at `open` is a member's value: a
    // colon comes before it.
    auto member_value = [&](size_t open) {
      size_t p = open;
      while (p > start && jt::IsBlank(text[p - 1])) --p;
      return p > start && text[p - 1] == ':';
    };
    member_value_ends_.clear();
    size_t count = 0;
    for (size_t p = kOpenOrClose.Find(text, start); p != kNone; p = kOpenOrClose.Find(text, p)) {
      if (text[p] == '"') {
        p = jt::ValueEnd(text, p);
        continue;
      }
      if ((text[p] == '[' || text[p] == '{') && member_value(p)) ++count;
      ++p;
    }
    if (count == 0) return common::OkStatus();
    if (count > member_value_ends_.capacity()) {
      const size_t old = member_value_ends_.capacity();
      HV_RETURN_IF_ERROR(Spend(count * sizeof(member_value_ends_[0])));
      member_value_ends_.reserve(count);
      GiveBack(old * sizeof(member_value_ends_[0]));
    }
    // The open lists and objects: for each, its place in member_value_ends_,
    // or kNone when it is no member's value.
    std::array<size_t, common::kMaxJsonDepth + 1> open;
    size_t depth = 0;
    for (size_t p = kOpenOrClose.Find(text, start); p != kNone; p = kOpenOrClose.Find(text, p)) {
      const char c = text[p];
      if (c == '"') {
        p = jt::ValueEnd(text, p);
        continue;
      }
      if (c == '[' || c == '{') {
        if (depth == open.size()) return Invalid();
        const bool member = member_value(p);
        open[depth++] = member ? member_value_ends_.size() : kNone;
        if (member) member_value_ends_.emplace_back(static_cast<uint32_t>(p - json_start_), 0);
      } else {
        if (depth == 0) return Invalid();
        if (const size_t i = open[--depth]; i != kNone) {
          member_value_ends_[i].second = static_cast<uint32_t>(p + 1 - json_start_);
        }
      }
      ++p;
    }
    return common::OkStatus();
  }

  // Makes room in `out` for `more` bytes, charging the block it takes.
  common::Status Room(std::string& out, size_t more) {
    const size_t needed = out.size() + more;
    const size_t old = out.capacity();
    if (needed <= old) return common::OkStatus();
    const size_t capacity = std::max(needed, 2 * old);
    HV_RETURN_IF_ERROR(Spend(capacity + 1));
    out.reserve(capacity);
    // A string holds up to 15 bytes in itself.
    if (old > 15) GiveBack(old + 1);
    return common::OkStatus();
  }

  common::Status Append(std::string& out, std::string_view piece) {
    HV_RETURN_IF_ERROR(Room(out, piece.size()));
    out.append(piece);
    return common::OkStatus();
  }

  static Error OverBudget() {
    return Error::Service(common::StatusCode::kResourceExhausted,
                          "The value is larger than its budget.");
  }

  // Takes `bytes` of the caller's budget, if it gave one.
  common::Status Spend(size_t bytes) {
    if (budget_ == nullptr) return common::OkStatus();
    if (bytes > *budget_) return OverBudget();
    *budget_ -= bytes;
    return common::OkStatus();
  }
  // Gives back what a block freed had taken.
  void GiveBack(size_t bytes) {
    if (budget_ != nullptr) *budget_ += bytes;
  }

  std::string_view text_;
  bool wire_;
  size_t* budget_;
  size_t pos_ = 0;
  size_t json_start_ = 0;  // of the JSON text being written
  std::vector<ObjectMember> members_;
  // Where each list or object that is a member's value starts and ends, from
  // the start of the text.
  using Span = std::pair<uint32_t, uint32_t>;
  std::vector<Span> member_value_ends_;
};

Result<Value> ColumnDecoder::DecodeText(std::string_view text, size_t* budget) const {
  return TextReader(text, wire_, budget).Read(type_);
}

Result<Value> ColumnDecoder::Decode(const Json& wire) const {
  return DecodeText(wire.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Result<Date> ParseDate(std::string_view text) {
  Date d;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text, 0, 4, d.year) ||
      !Digits(text, 5, 2, d.month) || !Digits(text, 8, 2, d.day)) {
    return Error::InvalidArgument("Invalid DATE value: expected YYYY-MM-DD.");
  }
  absl::CivilDay day(d.year, d.month, d.day);
  if (d.year < 1 || day.year() != d.year || day.month() != d.month || day.day() != d.day) {
    return Error::InvalidArgument("Invalid DATE value: no such date.");
  }
  return d;
}

Result<std::string> FormatDate(Date d) {
  absl::CivilDay day(d.year, d.month, d.day);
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
    offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  }
  absl::CivilSecond cs(year, month, day, hour, minute, second);
  if (year < 1 || cs.year() != year || cs.month() != month || cs.day() != day ||
      cs.hour() != hour || cs.minute() != minute || cs.second() != second) {
    return Error::InvalidArgument("Invalid TIMESTAMP value: no such time.");
  }
  int64_t seconds = SecondsOf(cs) - offset;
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
  absl::CivilSecond cs = kEpoch + t.seconds;
  std::string out = Format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", cs.year(), cs.month(), cs.day(),
                           cs.hour(), cs.minute(), cs.second());
  if (t.nanos != 0) {
    std::string fraction = Format("{:09}", t.nanos);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += "." + fraction;
  }
  return out + "Z";
}

}  // namespace halvane::spanner
