// Builders of literals: NULL, booleans, numbers, dates, timestamps, strings,
// and ARRAY and STRUCT literals with their fields.
#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "sql/build/builder.h"
#include "sql/build/parse_children.h"
#include "sql/tree/timestamp_scanner.h"

namespace halvane::sql {
namespace {

// Why an integer text has no int64 value; empty when it has one.
struct IntegerText {
  // Builds literal nodes. LiteralAst checks the node's tokens in a fixed order (NULL, booleans,
  // integers, floats, DATE and TIMESTAMP, plain strings, arrays) and treats anything else as a
  // struct. The text helpers in the unnamed namespace return a value or a reason, and the Builder
  // methods turn a reason into a parse error placed at the token or keyword. Scalar literals share
  // one cached type object per base type through ScalarLiteralType, while array and struct
  // literals get their own type, taken from a declared type when one is written.
  std::optional<int64_t> value;
  // A static string, empty when value is set; otherwise one of the fixed reasons below.
  const char* problem = "";
};

// The value of an integer literal's text, optionally after a "-": decimal
// digits, leading zeros and all, or "0x" and hexadecimal digits.
IntegerText ParseIntegerText(std::string_view text) {
  // A single leading minus is taken here; from_chars into an unsigned value then refuses any
  // further sign.
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  int base = 10;
  // The 0x prefix needs at least one digit after it: a bare "0x" stays decimal and then fails at
  // the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t magnitude = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, magnitude, base);
  constexpr const char* kOutOfRange = "the value is outside the range of int64";
  // Too many digits for uint64 is reported as out of range rather than as an invalid integer.
  if (ec == std::errc::result_out_of_range) return {std::nullopt, kOutOfRange};
  // Trailing characters, or no digits at all, make the text invalid.
  if (ec != std::errc() || stop != end) return {std::nullopt, "it is not a valid integer"};
  constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // of INT64_MIN
  // The limit is one higher for negative numbers: -9223372036854775808 is accepted with magnitude
  // 2^63, while 9223372036854775808 is out of range.
  if (magnitude > (negative ? kMaxMagnitude : kMaxMagnitude - 1)) {
    return {std::nullopt, kOutOfRange};
  }
  // Two's complement wrap gives INT64_MIN for a magnitude of 2^63.
  return {negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude)};
}

// The nearest double of a FLOAT_LITERAL text, read the same in every locale;
// none when its magnitude is beyond the largest double.
std::optional<double> ParseFloatText(const std::string& text) {
  // Created once and kept for the process, so the decimal point is always '.' whatever the current
  // locale.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, c_locale);
  // Text left unread, or an overflow to infinity such as 1e400, gives none; tiny values that round
  // toward zero are not refused here.
  if (end != text.c_str() + text.size() || std::isinf(value)) return std::nullopt;
  return value;
}

// The day of a DATE literal's text: exactly four-digit year, "-", two-digit
// month, "-", two-digit day, a day that the month has. Otherwise none, with
// the reason in `problem`.
std::optional<std::chrono::sys_days> ParseDateText(std::string_view text, std::string& problem) {
  // Reads count digits starting at from and returns false at the first non-digit; callers check
  // the length first, so no index runs past the text.
  auto digits = [&text](size_t from, size_t count, unsigned& value) {
    value = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
  };
  unsigned year = 0;
  unsigned month = 0;
  unsigned day = 0;
  // Length and dashes are checked before the digits; the || order keeps digits from reading past a
  // short text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(0, 4, year) ||
      !digits(5, 2, month) || !digits(8, 2, day)) {
    problem = "a date is written as YYYY-MM-DD";
    return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(year)),
                                        std::chrono::month(month), std::chrono::day(day)};
  // Month 13 fails here as month out of range; a real month with a day it lacks, such as day 30 of
  // month 02, fails the next check as day out of range.
  if (!ymd.month().ok()) {
    problem = "month out of range";
    return std::nullopt;
  }
  if (!ymd.ok()) {
    problem = "day out of range";
    return std::nullopt;
  }
  return std::chrono::sys_days(ymd);
}

}  // namespace

common::DataTypePtr Builder::ScalarLiteralType(common::BaseDataType type) {
  // Types outside the cache's range get a new type object on each call; in range, the first call
  // fills the slot and later calls return that same shared object.
  if (type < 0 || static_cast<size_t>(type) >= scalar_literal_types_.size()) {
    return common::NewDataType(type);
  }
  common::DataTypePtr& shared = scalar_literal_types_[static_cast<size_t>(type)];
  if (shared == nullptr) shared = common::NewDataType(type);
  return shared;
}

common::Result<int64_t> Builder::IntLiteralToInt(antlr4::tree::TerminalNode* node) {
  // The placement is the integer token's own start, which the error uses.
  return IntegerTextToInt(TokenText(node), GetAbstractAstNodeToken(node).Placement);
}

common::Result<int64_t> Builder::IntegerTextToInt(const std::string& text,
                                                  int64_t placement) const {
  IntegerText parsed = ParseIntegerText(text);
  if (parsed.value.has_value()) return *parsed.value;
  // The reason from ParseIntegerText ends the message, as in "Could not parse integer 0xZ: it is
  // not a valid integer".
  return common::Error::Parse(common::NewSqlParseError(*query_, placement, statement_index_,
                                                       "Could not parse integer {}: {}", text,
                                                       parsed.problem));
}

common::Result<std::unique_ptr<Literal>> Builder::LiteralAst(HalvaneSql::LiteralContext* ctx) {
  const NodeOrigin origin = GetAbstractAstNode(ctx);
  auto make = [this, &origin](common::BaseDataType type) {
    return std::make_unique<Literal>(origin, ScalarLiteralType(type));
  };
  // NULL is tested first; the tests below are ordered so that DATE and TIMESTAMP, which also hold
  // a string_literal child, are caught before the plain string case.
  if (Token(ctx, parsegen::kTokenNull) != nullptr) return make(common::DataTypeNull);
  if (Token(ctx, HalvaneSql::TRUE) != nullptr || Token(ctx, HalvaneSql::FALSE) != nullptr) {
    auto literal = make(common::DataTypeBool);
    // The value is true only when the TRUE token is present; FALSE alone gives false.
    literal->Bool = Token(ctx, HalvaneSql::TRUE) != nullptr;
    return literal;
  }
  if (auto* token = Token(ctx, HalvaneSql::INT_LITERAL)) {
    HV_ASSIGN_OR_RETURN(auto value, IntLiteralToInt(token));
    auto literal = make(common::DataTypeInt64);
    literal->Int = value;
    return literal;
  }
  if (auto* token = Token(ctx, HalvaneSql::FLOAT_LITERAL)) {
    // The float literal keeps its source text next to the parsed double.
    const std::string text = TokenText(token);
    std::optional<double> value = ParseFloatText(text);
    if (!value.has_value()) {
      return common::Error::Parse(common::NewSqlParseError(
          *query_, origin.Placement, statement_index_, "Could not parse float {}: {}", text,
          "the value is outside the range of float64"));
    }
    auto literal = make(common::DataTypeFloat64);
    literal->FloatLiteral = std::make_unique<FloatLiteral>(origin, *value, text);
    return literal;
  }
  if (Token(ctx, HalvaneSql::DATE) != nullptr || Token(ctx, HalvaneSql::TIMESTAMP) != nullptr) {
    HV_ASSIGN_OR_RETURN(auto scanned,
                        StringLiteralToString(Child<HalvaneSql::String_literalContext>(ctx)));
    // Both forms read the scanned literal's text through ToString before checking its format.
    const std::string& content = scanned->ToString();
    if (auto* keyword = Token(ctx, HalvaneSql::DATE)) {
      std::string problem;
      // A DATE error is placed at the DATE keyword, not at the literal's start.
      std::optional<std::chrono::sys_days> day = ParseDateText(content, problem);
      if (!day.has_value()) {
        return common::Error::Parse(common::NewSqlParseError(
            *query_, GetAbstractAstNodeToken(keyword).Placement, statement_index_,
            "Could not parse date {}: {}", content, problem));
      }
      auto literal = make(common::DataTypeDate);
      // The date's text is stored between double quotes.
      literal->DateLiteral = std::make_unique<DateLiteral>(origin, "\"" + content + "\"", *day);
      return literal;
    }
    // The timestamp is parsed before the quote check, so a text invalid from its start reports the
    // parser's own message.
    auto parsed = TimestampStringToTimestamp(content);
    const int64_t keyword = GetAbstractAstNodeToken(Token(ctx, HalvaneSql::TIMESTAMP)).Placement;
    if (!parsed.ok()) {
      return common::Error::Parse(common::NewSqlParseError(*query_, keyword, statement_index_,
                                                           "Could not parse timestamp {}: {}",
                                                           content, parsed.error().message()));
    }
    // The scan reads only the start of the text, and the text is written
    // back between double quotes: a quote or a line break after a valid
    // start would end that literal and let the rest run as SQL.
    if (content.find_first_of("\"\r\n") != std::string::npos) {
      return common::Error::Parse(common::NewSqlParseError(
          *query_, keyword, statement_index_, "Could not parse timestamp {}: {}", content,
          "a timestamp cannot contain a double quote or a line break"));
    }
    auto literal = make(common::DataTypeTimestamp);
    literal->TimestampLiteral = std::make_unique<TimestampLiteral>(origin, content, *parsed);
    return literal;
  }
  if (auto* text = Child<HalvaneSql::String_literalContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto scanned, StringLiteralToString(text));
    // IsBytes of the scanned literal chooses between the bytes and string types.
    auto literal = make(scanned->IsBytes ? common::DataTypeBytes : common::DataTypeString);
    literal->StringLiteral = std::move(scanned);
    return literal;
  }
  if (Token(ctx, HalvaneSql::LSQUAREBRACKET) != nullptr) {
    std::vector<std::unique_ptr<Expression>> elements;
    // A missing expression list gives an empty array.
    if (auto* list = Child<HalvaneSql::Expression_listContext>(ctx)) {
      HV_ASSIGN_OR_RETURN(auto built, ExpressionListAst(list));
      elements = std::move(built);
    }
    // Without a declared type the literal has a bare array type, built fresh rather than taken
    // from the scalar cache.
    common::DataTypePtr type = common::NewDataType(common::DataTypeArray);
    if (auto* declared = Child<HalvaneSql::Array_data_typeContext>(ctx)) {
      HV_ASSIGN_OR_RETURN(auto built, toDataTypeArray(declared));
      type = std::move(built);
    }
    auto literal = std::make_unique<Literal>(origin, std::move(type));
    literal->ExpressionList = std::move(elements);
    return literal;
  }
  // (...) or STRUCT<...>(...)
  common::DataTypePtr type = common::NewDataType(common::DataTypeStruct);
  // A declared STRUCT<...> type replaces the bare struct type; the same type goes to both the
  // StructLiteral and the Literal.
  if (auto* declared = Child<HalvaneSql::Struct_data_typeContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto built, toDataTypeStruct(declared));
    type = std::move(built);
  }
  auto record = std::make_unique<StructLiteral>(origin, type);
  // Without a field list the struct has no fields.
  if (auto* fields = Child<HalvaneSql::Struct_field_listContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto built, StructFieldListAst(fields));
    record->Fields = std::move(built);
  }
  auto literal = std::make_unique<Literal>(origin, std::move(type));
  literal->StructLiteral = std::move(record);
  return literal;
}

common::Result<std::vector<std::unique_ptr<StructField>>> Builder::StructFieldListAst(
    HalvaneSql::Struct_field_listContext* ctx) {
  std::vector<std::unique_ptr<StructField>> fields;
  // Fields keep source order; the first failing field ends the list with its error.
  for (HalvaneSql::Struct_fieldContext* f : Children<HalvaneSql::Struct_fieldContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto field, StructFieldAst(f));
    fields.push_back(std::move(field));
  }
  return fields;
}

common::Result<std::unique_ptr<StructField>> Builder::StructFieldAst(
    HalvaneSql::Struct_fieldContext* ctx) {
  HV_ASSIGN_OR_RETURN(auto expression, ExpressionAst(Child<HalvaneSql::ExpressionContext>(ctx)));
  // Field names keep their case, unlike table and column names; a field without an identifier gets
  // an empty name.
  return std::make_unique<StructField>(GetAbstractAstNode(ctx),
                                       IdentToString(Child<HalvaneSql::IdentContext>(ctx), false),
                                       std::move(expression));
}

}  // namespace halvane::sql
