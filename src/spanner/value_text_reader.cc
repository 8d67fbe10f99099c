/*
 * Reads one value from its JSON text without building a JSON document, choosing a path by the
 * first character at pos_: null, true/false, a string, a list or a number. Each type node's
 * WireKind, looked up only when wire_ is set, decides how a token fits: NUMERIC and JSON keep
 * their string text, FLOAT32 is rounded to float, and types not known here keep their raw JSON
 * text through json_text_. Each allocation a value makes is charged to budget_ before it is made.
 * pos_ ends just past each value read, so ReadList reads each item through Read and carries on
 * from there.
 */
#include "spanner/value_text_reader.h"

#include <absl/strings/escaping.h>

#include <charconv>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "common/format.h"
#include "common/json_reader.h"
#include "spanner/json_text.h"

namespace halvane::spanner {

using common::DataType;
using common::DataTypePtr;
using common::Error;
using common::Result;
namespace jt = json_text;

namespace {

constexpr size_t kNone = std::string_view::npos;

Error Invalid() { return Error::InvalidArgument("invalid JSON"); }

Error BadValue(const DataType& type, std::string_view why) {
  // WireTypeCode gives null for a base type missing from its table, which shows as "?" in the
  // message.
  const char* code = WireTypeCode(type.BaseType);
  return Error::InvalidArgument(common::Format("Invalid {} value: {}.", code ? code : "?", why));
}

// Whether a node of `kind` reads as the schema model's type `t`.
bool IsModel(const DataType& type, WireKind kind, common::BaseDataType t) {
  // A FLOAT32 node is a FLOAT64 record, so it passes a FLOAT64 check; NUMERIC, JSON and
  // unknown-type nodes never pass, so they fall through to Mismatch.
  return (kind == WireKind::kModel || kind == WireKind::kFloat32) && type.BaseType == t;
}

// A wire value of the wrong kind.
Error Mismatch(const DataType& type, WireKind kind) {
  if (kind == WireKind::kNumeric) {
    return Error::InvalidArgument("Invalid NUMERIC value: not a string.");
  }
  if (kind == WireKind::kJson) return Error::InvalidArgument("Invalid JSON value: not a string.");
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

Result<int64_t> ParseInt64Text(std::string_view text) {
  int64_t v = 0;
  // from_chars must consume the whole text, so "12x" or " 12" fails, and a value past int64's
  // range fails with result_out_of_range.
  if (text.empty() || text.front() == '+') return Error::InvalidArgument("Invalid INT64 value.");
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Error::InvalidArgument("Invalid INT64 value.");
  }
  return v;
}

}  // namespace

Result<Value> ValueTextReader::Read(const DataTypePtr& type) {
  return ReadValue(type, KindOf(*type));
}

Value ValueTextReader::Float(const DataTypePtr& type, WireKind kind, double d) {
  // The float's double is stored, so 0.1 becomes 0.100000001490116...; NaN and the infinities pass
  // through unchanged.
  if (kind == WireKind::kFloat32) d = static_cast<float>(d);
  return Value(type, d);
}

Result<Value> ValueTextReader::ReadValue(const DataTypePtr& type, WireKind kind) {
  pos_ = jt::SkipBlanks(text_, pos_);
  if (pos_ >= text_.size()) return Invalid();
  // Only null starts with 'n' in valid JSON. It is checked before the unknown-type branch, so null
  // reads as NULL for any type.
  if (text_[pos_] == 'n') {
    if (!Literal("null")) return Invalid();
    return Value(type, std::monostate());
  }
  if (kind == WireKind::kJsonText) {
    size_t end = 0;
    // json_text_ shares the budget pointer, so it charges the kept text itself, and it sets end
    // past the value.
    HV_ASSIGN_OR_RETURN(auto text, json_text_.Write(text_, pos_, end));
    pos_ = end;
    return Value(type, Value::Rep(std::in_place_type<std::string>, std::move(text)));
  }
  switch (text_[pos_]) {
    case 't':
    case 'f': {
      const bool b = text_[pos_] == 't';
      if (!Literal(b ? "true" : "false")) return Invalid();
      if (!IsModel(*type, kind, common::DataTypeBool)) return Mismatch(*type, kind);
      return Value(type, b);
    }
    case '"': {
      const size_t end = jt::ValueEnd(text_, pos_);
      const std::string_view token = text_.substr(pos_, end - pos_);
      pos_ = end;
      // A token shorter than two characters, or one without a closing quote, is an unterminated
      // string.
      if (token.size() < 2 || token.back() != '"') return Invalid();
      return FromString(type, kind, token);
    }
    case '[':
      return ReadList(type, kind);
    case '{':
      // No model type reads from an object, since a STRUCT travels as a positional list.
      return Mismatch(*type, kind);
    default:
      // Any other first character is tried as a number; ParseNumber refuses anything that is not
      // one.
      return ReadNumber(type, kind);
  }
}

bool ValueTextReader::Literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

Result<Value> ValueTextReader::FromString(const DataTypePtr& type, WireKind kind,
                                          std::string_view token) {
  // The string's text: its token's content where it has no escape, read
  // where it stands; else decoded as the JSON reader decodes it, into a
  // string charged first, which a value of a text type keeps. It decodes to
  // no more bytes than its token holds.
  std::string_view s = token.substr(1, token.size() - 2);
  std::string decoded;
  size_t decoded_bytes = 0;  // charged for `decoded`
  const bool escaped = s.find('\\') != std::string_view::npos;
  if (escaped) {
    decoded_bytes = StringHeapBytes(s.size());
    HV_RETURN_IF_ERROR(Spend(decoded_bytes));
    jt::DecodeString(token, decoded);
    s = decoded;
  }
  auto text = [&]() -> Result<Value> {
    if (!escaped) {
      HV_RETURN_IF_ERROR(Spend(StringHeapBytes(s.size())));
      decoded.assign(s);
    }
    return Value(type, Value::Rep(std::in_place_type<std::string>, std::move(decoded)));
  };
  // NUMERIC and JSON keep the string as given, unparsed, as a STRING does.
  if (kind == WireKind::kNumeric || kind == WireKind::kJson) return text();
  if (type->BaseType == common::DataTypeString) return text();
  // Any other type reads the text and keeps none of it.
  auto read = [&]() -> Result<Value> {
    switch (type->BaseType) {
      case common::DataTypeInt64: {
        HV_ASSIGN_OR_RETURN(auto v, ParseInt64Text(s));
        return Value(type, v);
      }
      case common::DataTypeFloat64:
        // Only these three words are accepted as strings; a quoted "1.5" is refused, because
        // finite floats travel as numbers.
        if (s == "NaN") return Float(type, kind, std::numeric_limits<double>::quiet_NaN());
        if (s == "Infinity") return Float(type, kind, std::numeric_limits<double>::infinity());
        if (s == "-Infinity") return Float(type, kind, -std::numeric_limits<double>::infinity());
        return Mismatch(*type, kind);
      case common::DataTypeBytes: {
        // The decoder sizes its output at 3 bytes for each 4 and 1 for each
        // left over, then cuts the padding off.
        HV_RETURN_IF_ERROR(Spend(StringHeapBytes(3 * (s.size() / 4) + s.size() % 4)));
        // For example, 8 base64 characters are charged 6 bytes and 6 characters 3 + 2 = 5. This
        // charge stays with the kept bytes.
        std::string bytes;
        if (!absl::Base64Unescape(absl::string_view(s.data(), s.size()), &bytes)) {
          return Mismatch(*type, kind);
        }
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
  };
  auto v = read();
  // This line is reached only for types that keep no text, so the scratch string's charge is
  // returned whether or not reading succeeded. The text types returned earlier and keep their
  // charge.
  budget_.GiveBack(decoded_bytes);
  return v;
}

Result<Value> ValueTextReader::ReadNumber(const DataTypePtr& type, WireKind kind) {
  const size_t end = jt::ValueEnd(text_, pos_);
  const std::string_view token = text_.substr(pos_, end - pos_);
  pos_ = end;
  jt::Number number;
  if (!jt::ParseNumber(token, number)) return Invalid();
  const bool float64 = IsModel(*type, kind, common::DataTypeFloat64);
  const bool int64 = IsModel(*type, kind, common::DataTypeInt64);
  // Integers written with a minus sign arrive as int64_t and others as uint64_t, so a zero here
  // can only have been written "-0".
  if (const auto* i = std::get_if<int64_t>(&number)) {
    // Written with a minus sign: "-0" is a negative zero, which a FLOAT64
    // keeps.
    if (float64) return Float(type, kind, *i == 0 ? -0.0 : static_cast<double>(*i));
    if (int64) return Value(type, *i);
  } else if (const auto* u = std::get_if<uint64_t>(&number)) {
    if (float64) return Float(type, kind, static_cast<double>(*u));
    // A bare number is also accepted for INT64, but 9223372036854775808 and above are refused.
    if (int64 && *u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Value(type, static_cast<int64_t>(*u));
    }
  } else if (float64) {
    // A number with a fraction or exponent reads only as a float; 1.0 for INT64 is a mismatch.
    return Float(type, kind, std::get<double>(number));
  }
  return Mismatch(*type, kind);
}

Result<Value> ValueTextReader::ReadList(const DataTypePtr& type, WireKind kind) {
  const bool array = IsModel(*type, kind, common::DataTypeArray);
  if (!array && !IsModel(*type, kind, common::DataTypeStruct)) return Mismatch(*type, kind);
  std::vector<Value> items;
  size_t item = jt::FirstItem(text_, pos_);
  // The list is made at its size at once: the items are counted first, so
  // that a long array costs its items and no spare room, and one past the
  // budget is refused before it is made.
  size_t count = 0;
  // Each item is skipped by its text's end without being read, so counting costs no allocation.
  for (size_t at = item; at != kNone; at = jt::NextItem(text_, jt::ValueEnd(text_, at))) {
    ++count;
  }
  // A struct needs exactly one item per field; two items for three fields is a mismatch.
  if (!array && count != type->StructTypes.size()) return Mismatch(*type, kind);
  HV_RETURN_IF_ERROR(Spend(VectorHeapBytes<Value>(count)));
  items.reserve(count);
  // For an empty list, pos_ moves from '[' past the blanks and the ']'; otherwise it moves to the
  // first item.
  pos_ = item == kNone ? jt::SkipBlanks(text_, pos_ + 1) + 1 : item;
  while (item != kNone) {
    HV_ASSIGN_OR_RETURN(auto v,
                        Read(array ? type->ArrayType : type->StructTypes[items.size()]->Type));
    items.push_back(std::move(v));
    item = jt::NextItem(text_, pos_);
    // After the last item, pos_ skips the blanks and moves past the closing ']'.
    pos_ = item == kNone ? jt::SkipBlanks(text_, pos_) + 1 : item;
  }
  return Value(type, std::move(items));
}

common::Status ValueTextReader::Spend(size_t bytes) {
  // Nothing is taken when the budget refuses, so the caller gets RESOURCE_EXHAUSTED with the
  // budget unchanged by this request.
  if (!budget_.Take(bytes)) return OverBudget("value");
  return common::OkStatus();
}

}  // namespace halvane::spanner
