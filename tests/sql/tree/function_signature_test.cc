/*
 * Pins down the generic function signature table and its helpers: each row's name, position,
 * signature listing and a call it accepts, plus the name sets around it. It also covers the result
 * types and messages of getFunctionType, the formatting of getFunctionErrorString, and how
 * matchTypes treats each wildcard entry. Argument lists are written as short type texts, which
 * TypeFromText and TypesFromText turn into DataTypePtr vectors. This keeps each case on one line
 * and lets a missing type be written as absent.
 */
#include "sql/tree/function_signature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/data_type_fixture.h"
#include "common/matchers.h"

namespace halvane::sql {
namespace {

using common::DataTypePtr;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;

// "int64", "array<string>", "date_part", "null", "struct", "absent".
DataTypePtr TypeFromText(std::string_view text) {
  // absent stands for an argument with no type, that is, a null DataTypePtr.
  if (text == "absent") return nullptr;
  if (text.starts_with("array<")) {
    // Strips the array< prefix and the closing bracket, then recurses. For array<int64>, of size
    // 12, substr(6, 5) is int64.
    return common::NewArrayDataTypeWithDT(TypeFromText(text.substr(6, text.size() - 7)));
  }
  if (text == "struct") {
    // struct is always a one-field struct whose field a is int64, which messages print as
    // struct<int64>.
    return common::testing::Struct({{"a", common::NewDataType(common::DataTypeInt64)}});
  }
  // Other texts go through the base-type name map. at throws std::out_of_range for a name not in
  // it, which fails the test with an exception.
  return common::NewDataType(common::StringToBaseDataType().at(std::string(text)));
}

// Comma-separated type texts; "" is no argument.
std::vector<DataTypePtr> TypesFromText(std::string_view text) {
  std::vector<DataTypePtr> out;
  while (!text.empty()) {
    // Without a further comma, substr(0, npos) takes the rest and text becomes empty, ending the
    // loop. So date,int64 gives two types and an empty text gives none.
    const size_t comma = text.find(',');
    // Parts are not trimmed, which is why the tables put no spaces after commas.
    out.push_back(TypeFromText(text.substr(0, comma)));
    text = comma == std::string_view::npos ? "" : text.substr(comma + 1);
  }
  return out;
}

// Builds the full getFunctionType message. valid is empty for a function with no signatures, so
// the message then ends with are: followed directly by the period.
std::string NoSignature(std::string_view call, std::string_view valid) {
  return "There is no function with signature '" + std::string(call) +
         "'. Valid function signatures are: " + std::string(valid) + ".";
}

// Every row in table order: its name, its signatures as messages list them,
// a call of its last argument list (wildcards filled with a fitting type)
// and the type of that call.
struct RowCase {
  const char* name;
  // The text that functionSignatureToString must give for the row, empty for current_timestamp.
  const char* signatures;
  // Wildcards are filled with a fitting type, so any becomes string. Several rows call their last
  // signature, for example string_agg with bytes,bytes.
  const char* call;
  const char* result;
};
// clang-format off
const RowCase kRows[] = {
    {"any_value", "any_value(any)",
     "string", "string"},
    {"array_agg", "array_agg(any_except_array)",
     "string", "array<string>"},
    {"avg", "avg(int64), avg(float64)",
     "float64", "float64"},
    {"bit_and", "bit_and(int64)",
     "int64", "int64"},
    {"bit_or", "bit_or(int64)",
     "int64", "int64"},
    {"bit_xor", "bit_xor(int64)",
     "int64", "int64"},
    {"count", "count(any)",
     "string", "int64"},
    {"logical_and", "logical_and(bool)",
     "bool", "bool"},
    {"logical_or", "logical_or(bool)",
     "bool", "bool"},
    {"max", "max(any_except_container)",
     "date", "date"},
    {"min", "min(any_except_container)",
     "date", "date"},
    {"string_agg", "string_agg(string), string_agg(string, string), string_agg(bytes), string_agg(bytes, bytes)",
     "bytes,bytes", "bytes"},
    {"sum", "sum(int64), sum(float64)",
     "float64", "float64"},
    {"abs", "abs(int64), abs(float64)",
     "float64", "float64"},
    {"sign", "sign(int64), sign(float64)",
     "float64", "float64"},
    {"is_inf", "is_inf(int64), is_inf(float64)",
     "float64", "bool"},
    {"is_nan", "is_nan(int64), is_nan(float64)",
     "float64", "bool"},
    {"ieee_divide", "ieee_divide(int64, int64), ieee_divide(int64, float64), ieee_divide(float64, int64), ieee_divide(float64, float64)",
     "float64,float64", "float64"},
    {"sqrt", "sqrt(int64), sqrt(float64)",
     "float64", "float64"},
    {"pow", "pow(int64, int64), pow(int64, float64), pow(float64, int64), pow(float64, float64)",
     "float64,float64", "float64"},
    {"power", "power(int64, int64), power(int64, float64), power(float64, int64), power(float64, float64)",
     "float64,float64", "float64"},
    {"exp", "exp(int64), exp(float64)",
     "float64", "float64"},
    {"ln", "ln(int64), ln(float64)",
     "float64", "float64"},
    {"log", "log(int64), log(float64), log(int64, int64), log(int64, float64), log(float64, int64), log(float64, float64)",
     "float64,float64", "float64"},
    {"log10", "log10(int64), log10(float64)",
     "float64", "float64"},
    {"greatest", "greatest(int64...), greatest(float64...)",
     "float64", "float64"},
    {"least", "least(int64...), least(float64...)",
     "float64", "float64"},
    {"div", "div(int64, int64)",
     "int64,int64", "int64"},
    {"mod", "mod(int64, int64)",
     "int64,int64", "int64"},
    {"round", "round(int64), round(float64), round(int64, int64), round(float64, int64)",
     "float64,int64", "float64"},
    {"trunc", "trunc(int64), trunc(float64), trunc(int64, int64), trunc(float64, int64)",
     "float64,int64", "float64"},
    {"ceil", "ceil(int64), ceil(float64)",
     "float64", "float64"},
    {"ceiling", "ceiling(int64), ceiling(float64)",
     "float64", "float64"},
    {"floor", "floor(int64), floor(float64)",
     "float64", "float64"},
    {"cos", "cos(int64), cos(float64)",
     "float64", "float64"},
    {"cosh", "cosh(int64), cosh(float64)",
     "float64", "float64"},
    {"acos", "acos(int64), acos(float64)",
     "float64", "float64"},
    {"acosh", "acosh(int64), acosh(float64)",
     "float64", "float64"},
    {"sin", "sin(int64), sin(float64)",
     "float64", "float64"},
    {"sinh", "sinh(int64), sinh(float64)",
     "float64", "float64"},
    {"asin", "asin(int64), asin(float64)",
     "float64", "float64"},
    {"asinh", "asinh(int64), asinh(float64)",
     "float64", "float64"},
    {"tan", "tan(int64), tan(float64)",
     "float64", "float64"},
    {"tanh", "tanh(int64), tanh(float64)",
     "float64", "float64"},
    {"atan", "atan(int64), atan(float64)",
     "float64", "float64"},
    {"atanh", "atanh(int64), atanh(float64)",
     "float64", "float64"},
    {"atan2", "atan2(int64, int64), atan2(int64, float64), atan2(float64, int64), atan2(float64, float64)",
     "float64,float64", "float64"},
    {"byte_length", "byte_length(string), byte_length(bytes)",
     "bytes", "int64"},
    {"char_length", "char_length(string)",
     "string", "int64"},
    {"character_length", "character_length(string)",
     "string", "int64"},
    {"concat", "concat(string...), concat(bytes...)",
     "bytes", "bytes"},
    {"ends_with", "ends_with(string, string), ends_with(bytes, bytes)",
     "bytes,bytes", "bool"},
    {"length", "length(string), length(bytes)",
     "bytes", "int64"},
    {"lower", "lower(string), lower(bytes)",
     "bytes", "bytes"},
    {"ltrim", "ltrim(string), ltrim(string, string), ltrim(bytes, bytes)",
     "bytes,bytes", "bytes"},
    {"regexp_contains", "regexp_contains(string, string), regexp_contains(bytes, bytes)",
     "bytes,bytes", "bool"},
    {"regexp_extract", "regexp_extract(string, string), regexp_extract(bytes, bytes)",
     "bytes,bytes", "bytes"},
    {"regexp_extract_all", "regexp_extract_all(string, string), regexp_extract_all(bytes, bytes)",
     "bytes,bytes", "array<bytes>"},
    {"regexp_replace", "regexp_replace(string, string, string), regexp_replace(bytes, bytes, bytes)",
     "bytes,bytes,bytes", "bytes"},
    {"replace", "replace(string, string, string), replace(bytes, bytes, bytes)",
     "bytes,bytes,bytes", "bytes"},
    {"rtrim", "rtrim(string), rtrim(string, string), rtrim(bytes, bytes)",
     "bytes,bytes", "bytes"},
    {"starts_with", "starts_with(string, string), starts_with(bytes, bytes)",
     "bytes,bytes", "bool"},
    {"substr", "substr(string, int64), substr(string, int64, int64), substr(bytes, int64), substr(bytes, int64, int64)",
     "bytes,int64,int64", "bytes"},
    {"trim", "trim(string), trim(string, string), trim(bytes, bytes)",
     "bytes,bytes", "bytes"},
    {"upper", "upper(string), upper(bytes)",
     "bytes", "bytes"},
    {"array_length", "array_length(array)",
     "array<int64>", "int64"},
    {"offset", "offset(int64)",
     "int64", "int64"},
    {"ordinal", "ordinal(int64)",
     "int64", "int64"},
    {"extract", "extract(time_part from date), extract(time_part from timestamp), extract(time_part from timestamp at time zone string)",
     "timestamp", "int64"},
    {"date", "date(int64, int64, int64), date(timestamp), date(timestamp, string)",
     "timestamp,string", "date"},
    {"date_add", "date_add(date, int64)",
     "date,int64", "date"},
    {"date_sub", "date_sub(date, int64)",
     "date,int64", "date"},
    {"date_diff", "date_diff(date, date)",
     "date,date", "int64"},
    {"date_trunc", "date_trunc(date)",
     "date", "date"},
    {"date_from_unix_date", "date_from_unix_date(int64)",
     "int64", "date"},
    {"format_date", "format_date(string, date)",
     "string,date", "string"},
    {"parse_date", "parse_date(string, string)",
     "string,string", "date"},
    {"unix_date", "unix_date(date)",
     "date", "int64"},
    {"current_timestamp", "",
     "", "timestamp"},
    {"string", "string(timestamp), string(timestamp, string)",
     "timestamp,string", "string"},
    {"timestamp", "timestamp(string), timestamp(string, string), timestamp(date), timestamp(date, string)",
     "date,string", "timestamp"},
    {"timestamp_add", "timestamp_add(timestamp, int64)",
     "timestamp,int64", "timestamp"},
    {"timestamp_sub", "timestamp_sub(timestamp, int64)",
     "timestamp,int64", "timestamp"},
    {"timestamp_diff", "timestamp_diff(timestamp, timestamp, date_part)",
     "timestamp,timestamp,date_part", "int64"},
    {"timestamp_trunc", "timestamp_trunc(timestamp, date_part), timestamp_trunc(timestamp, date_part, string)",
     "timestamp,date_part,string", "timestamp"},
    {"format_timestamp", "format_timestamp(string, timestamp), format_timestamp(string, timestamp, string)",
     "string,timestamp,string", "string"},
    {"timestamp_seconds", "timestamp_seconds(int64)",
     "int64", "timestamp"},
    {"timestamp_millis", "timestamp_millis(int64)",
     "int64", "timestamp"},
    {"timestamp_micros", "timestamp_micros(int64)",
     "int64", "timestamp"},
    {"unix_millis", "unix_millis(timestamp)",
     "timestamp", "int64"},
    {"unix_micros", "unix_micros(timestamp)",
     "timestamp", "int64"},
    {"if", "if(bool, any, any)",
     "bool,string,string", "string"},
    {"ifnull", "ifnull(any, any)",
     "string,string", "string"},
    {"nullif", "nullif(any_except_struct, any_except_struct)",
     "bytes,bytes", "bytes"},
    {"coalesce", "coalesce(any...)",
     "string", "string"},
};
// clang-format on

TEST(FunctionSignatures, EveryRowInTableOrder) {
  const auto rows = functionSignatures();
  ASSERT_EQ(rows.size(), std::size(kRows));
  for (size_t i = 0; i < rows.size(); ++i) {
    const RowCase& c = kRows[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows[i].Name, c.name);
    // nameToFunctionSignature returns the address of the very row in the table, checked against
    // &rows[i].
    EXPECT_EQ(nameToFunctionSignature(c.name), &rows[i]);
    EXPECT_EQ(functionSignatureToString(rows[i]), c.signatures);
    EXPECT_TRUE(GenericFunctionNames().contains(c.name));
    const std::vector<DataTypePtr> types = TypesFromText(c.call);
    // Each row's own call must type to its listed result.
    auto type = getFunctionType(c.name, types);
    ASSERT_THAT(type, IsOk());
    EXPECT_EQ((*type)->ErrorString(), c.result);
  }
}

TEST(FunctionSignatures, NameSets) {
  // The generic name set is larger than the table. strpos and unix_seconds are known names with no
  // row, so nameToFunctionSignature gives nullptr for them.
  EXPECT_EQ(GenericFunctionNames().size(), 97u);
  EXPECT_TRUE(GenericFunctionNames().contains("strpos"));
  EXPECT_TRUE(GenericFunctionNames().contains("unix_seconds"));
  EXPECT_EQ(nameToFunctionSignature("strpos"), nullptr);
  EXPECT_EQ(nameToFunctionSignature("ABS"), nullptr);  // callers pass lower case
  // Only count, ifnull and coalesce are listed as taking NULL arguments.
  EXPECT_THAT(allowsNullArgs(), ::testing::UnorderedElementsAre("count", "ifnull", "coalesce"));
  // The aggregate names are exactly the first thirteen rows of kRows.
  EXPECT_THAT(aggregationFunctionNames(),
              ::testing::UnorderedElementsAre("any_value", "array_agg", "avg", "bit_and", "bit_or",
                                              "bit_xor", "count", "logical_and", "logical_or",
                                              "max", "min", "string_agg", "sum"));
}

TEST(GetFunctionType, TypesAndMessages) {
  struct Case {
    const char* name;
    const char* call;
    const char* result;  // the type's text, or empty when `message` is expected
    std::string message;
  };
  // greatest(int64, float64) widens to float64, while greatest(int64) stays int64, and
  // coalesce(null, int64) gives int64. max rejects arrays, array_agg rejects nested arrays, and
  // concat needs all string or all bytes arguments. current_timestamp has no signatures, so its
  // message ends with an empty list.
  const Case cases[] = {
      // Exact and matched lookups.
      {"abs", "int64", "int64", ""},
      {"abs", "string", "", NoSignature("abs(string)", "abs(int64), abs(float64)")},
      {"max", "string", "string", ""},
      {"max", "array<int64>", "", NoSignature("max(array<int64>)", "max(any_except_container)")},
      {"greatest", "int64,float64", "float64", ""},
      {"greatest", "int64", "int64", ""},
      {"greatest", "string,string", "",
       NoSignature("greatest(string, string)", "greatest(int64...), greatest(float64...)")},
      {"coalesce", "null,int64", "int64", ""},
      {"ifnull", "int64,float64", "float64", ""},
      {"if", "bool,int64,float64", "float64", ""},
      {"if", "int64,int64,int64", "", NoSignature("if(int64, int64, int64)", "if(bool, any, any)")},
      {"nullif", "struct,struct", "",
       NoSignature("nullif(struct<int64>, struct<int64>)",
                   "nullif(any_except_struct, any_except_struct)")},
      {"array_agg", "int64", "array<int64>", ""},
      {"array_agg", "array<int64>", "",
       NoSignature("array_agg(array<int64>)", "array_agg(any_except_array)")},
      {"regexp_extract_all", "string,string", "array<string>", ""},
      {"concat", "string,string,string", "string", ""},
      {"concat", "string,bytes", "",
       NoSignature("concat(string, bytes)", "concat(string...), concat(bytes...)")},
      {"current_timestamp", "", "timestamp", ""},
      {"current_timestamp", "int64", "", NoSignature("current_timestamp(int64)", "")},
      {"date_add", "date,int64", "date", ""},
      {"timestamp_diff", "timestamp,timestamp,date_part", "int64", ""},
      {"extract", "string", "",
       NoSignature("extract(string)",
                   "extract(time_part from date), extract(time_part from timestamp), "
                   "extract(time_part from timestamp at time zone string)")},
      // NULL arguments end the check once the name and count are known.
      {"abs", "null", "null", ""},
      {"if", "bool,null,int64", "null", ""},
      {"count", "null", "int64", ""},
      {"abs", "null,string,bool", "",
       NoSignature("abs(null, string, bool)", "abs(int64), abs(float64)")},
      {"strpos", "null,string", "", "No function named strpos."},
      {"unix_seconds", "timestamp", "", "No function named unix_seconds."},
      {"foo", "", "", "No function named foo."},
      // Found by name and types, never by a hash that atan2(1, 2) shares.
      {"atan", "bool,int64,int64", "",
       NoSignature("atan(bool, int64, int64)", "atan(int64), atan(float64)")},
      {"atan2", "int64,int64", "float64", ""},
      // A result typed by the arguments needs an argument.
      {"concat", "", "", NoSignature("concat()", "concat(string...), concat(bytes...)")},
      {"greatest", "", "", NoSignature("greatest()", "greatest(int64...), greatest(float64...)")},
      {"coalesce", "", "", NoSignature("coalesce()", "coalesce(any...)")},
      {"count", "", "", NoSignature("count()", "count(any)")},
      // An argument without a type never yields a call without one.
      {"any_value", "absent", "", NoSignature("any_value()", "any_value(any)")},
      {"coalesce", "absent", "", NoSignature("coalesce()", "coalesce(any...)")},
      {"abs", "absent", "", NoSignature("abs()", "abs(int64), abs(float64)")},
  };
  // A NULL argument makes the result null once the name and argument count fit, except for count,
  // which stays int64. A count mismatch such as abs(null, string, bool) still fails. A variadic or
  // any-typed call with no argument fails because its result type comes from an argument. An
  // absent type prints as nothing, so abs(absent) reads abs().
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "(" + c.call + ")");
    auto type = getFunctionType(c.name, TypesFromText(c.call));
    // An empty message means success, and the type must be non-null before its text is read.
    if (c.message.empty()) {
      ASSERT_THAT(type, IsOk());
      ASSERT_NE(*type, nullptr);
      EXPECT_EQ((*type)->ErrorString(), c.result);
    } else {
      // Failures must carry kInvalidArgument together with the exact text.
      EXPECT_THAT(type, IsErrorWith(common::ErrorKind::kInvalidArgument, c.message));
    }
  }
}

TEST(GetFunctionType, MatchingResultIsTheFirstArgumentsType) {
  const std::vector<DataTypePtr> types = {common::NewDataType(common::DataTypeInt64)};
  auto type = getFunctionType("abs", types);
  ASSERT_THAT(type, IsOk());
  // The returned type must compare equal to the first argument's own DataTypePtr.
  EXPECT_EQ(*type, types[0]);
}

TEST(GetFunctionErrorString, ShowsOnlyLiteralArgumentTypes) {
  // DataTypeNone prints as an empty slot, so a non-literal first argument followed by a string
  // gives timestamp_trunc(, string). No arguments give timestamp_trunc().
  const common::BaseDataType args[] = {common::DataTypeNone, common::DataTypeString};
  EXPECT_EQ(getFunctionErrorString("timestamp_trunc", args),
            NoSignature("timestamp_trunc(, string)",
                        "timestamp_trunc(timestamp, date_part), "
                        "timestamp_trunc(timestamp, date_part, string)"));
  EXPECT_EQ(getFunctionErrorString("timestamp_diff", {}),
            NoSignature("timestamp_diff()", "timestamp_diff(timestamp, timestamp, date_part)"));
}

TEST(MatchTypes, Wildcards) {
  struct Case {
    const char* type;
    common::BaseDataType entry;
    bool matches;
  };
  // Any accepts even arrays. NotContainer refuses null as well as struct. NotArray and NotStruct
  // each refuse only their own kind among the cases tried. Comparable takes a struct but not an
  // array. An absent type fails Comparable.
  const Case cases[] = {
      {"int64", common::DataTypeInt64, true},
      {"float64", common::DataTypeInt64, false},
      {"array<int64>", common::DataTypeAny, true},
      {"timestamp", common::DataTypeNotContainer, true},
      {"null", common::DataTypeNotContainer, false},
      {"struct", common::DataTypeNotContainer, false},
      {"struct", common::DataTypeNotArray, true},
      {"array<int64>", common::DataTypeNotArray, false},
      {"struct", common::DataTypeNotStruct, false},
      {"array<int64>", common::DataTypeNotStruct, true},
      {"struct", common::DataTypeComparable, true},
      {"array<int64>", common::DataTypeComparable, false},
      {"date_part", common::DataTypeDatePart, true},
      {"absent", common::DataTypeComparable, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + common::String(c.entry));
    EXPECT_EQ(matchTypes(TypeFromText(c.type), c.entry), c.matches);
  }
}

}  // namespace
}  // namespace halvane::sql
