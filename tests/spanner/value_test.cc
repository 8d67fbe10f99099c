#include "spanner/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>

#include "common/format.h"
#include "common/json_reader.h"
#include "common/matchers.h"
#include "spanner/column_decoder.h"

namespace halvane::spanner {
namespace {

using common::DataTypePtr;
using common::ErrorKind;
using common::NewArrayDataType;
using common::NewDataType;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using Json = nlohmann::json;

DataTypePtr StructOf(std::vector<std::pair<std::string, DataTypePtr>> fields) {
  auto t = NewDataType(common::DataTypeStruct);
  for (auto& [name, type] : fields) {
    auto f = std::make_shared<common::StructType>();
    f->Name = name;
    f->Type = type;
    t->StructTypes.push_back(f);
  }
  return t;
}

// Each value, its wire form, and back.
TEST(ValueCodec, WireFormsRoundTrip) {
  const double inf = std::numeric_limits<double>::infinity();
  auto point = StructOf(
      {{"x", NewDataType(common::DataTypeInt64)}, {"", NewDataType(common::DataTypeString)}});
  struct Case {
    const char* label;
    Value value;
    const char* wire;
  };
  const Case cases[] = {
      {"int64 max", Value::Int64(INT64_MAX), R"("9223372036854775807")"},
      {"int64 min", Value::Int64(INT64_MIN), R"("-9223372036854775808")"},
      {"float", Value::Float64(1.5), "1.5"},
      {"float shortest", Value::Float64(0.1), "0.1"},
      {"nan", Value::Float64(std::nan("")), R"("NaN")"},
      {"inf", Value::Float64(inf), R"("Infinity")"},
      {"-inf", Value::Float64(-inf), R"("-Infinity")"},
      {"bool", Value::Bool(false), "false"},
      {"string", Value::String("it's \"q\" \xc3\xa9"), R"("it's \"q\" é")"},
      {"bytes", Value::Bytes(std::string("\x00\xff\x10", 3)), R"("AP8Q")"},
      {"empty bytes", Value::Bytes(""), R"("")"},
      {"date", Value::FromDate({2024, 2, 29}), R"("2024-02-29")"},
      {"year 1", Value::FromTimestamp({-62135596800, 0}), R"("0001-01-01T00:00:00Z")"},
      {"micros", Value::FromTimestamp({1700000000, 123456000}), R"("2023-11-14T22:13:20.123456Z")"},
      {"nanos", Value::FromTimestamp({0, 1}), R"("1970-01-01T00:00:00.000000001Z")"},
      {"array",
       Value::Array(NewDataType(common::DataTypeInt64),
                    {Value::Int64(1), Value::Null(NewDataType(common::DataTypeInt64))}),
       R"(["1",null])"},
      {"struct", Value::Struct(point, {Value::Int64(7), Value::String("a")}), R"(["7","a"])"},
      {"null", Value::Null(NewDataType(common::DataTypeTimestamp)), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto wire = EncodeValue(c.value);
    ASSERT_THAT(wire, IsOk());
    EXPECT_EQ(wire->dump(), Json::parse(c.wire).dump());
    auto back = DecodeValue(*wire, c.value.type());
    ASSERT_THAT(back, IsOk());
    EXPECT_TRUE(*back == c.value);
  }
}

TEST(ValueCodec, DecodeRefusesValuesThatDoNotFit) {
  struct Case {
    const char* label;
    const char* wire;
    DataTypePtr type;
    const char* message;
  };
  auto int64 = NewDataType(common::DataTypeInt64);
  const Case cases[] = {
      {"int64 too large", R"("9223372036854775808")", int64, "Invalid INT64 value."},
      {"int64 with plus", R"("+1")", int64, "Invalid INT64 value."},
      {"int64 fraction", R"("1.0")", int64, "Invalid INT64 value."},
      {"int64 as float", "1.5", int64, "Invalid INT64 value: not a decimal integer."},
      {"float word", R"("nan")", NewDataType(common::DataTypeFloat64),
       "Invalid FLOAT64 value: not a number."},
      {"bool as number", "1", NewDataType(common::DataTypeBool),
       "Invalid BOOL value: not true or false."},
      {"bytes not base64", R"("a*b")", NewDataType(common::DataTypeBytes),
       "Invalid BYTES value: not base64."},
      {"date not a day", R"("2023-02-29")", NewDataType(common::DataTypeDate),
       "Invalid DATE value: no such date."},
      {"struct too short", R"(["1"])", StructOf({{"a", int64}, {"b", int64}}),
       "Invalid STRUCT value: not a list of one value per field."},
      {"array element", R"(["1","x"])", NewArrayDataType(common::DataTypeInt64),
       "Invalid INT64 value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THAT(DecodeValue(Json::parse(c.wire), c.type),
                IsErrorWith(ErrorKind::kInvalidArgument, c.message));
  }
}

TEST(ValueCodec, StringsMustBeUtf8) {
  EXPECT_THAT(EncodeValue(Value::String("a\xff")),
              IsErrorWith(ErrorKind::kInvalidArgument,
                          "Invalid STRING value: the text is not valid UTF-8."));
  // Bytes carry anything.
  EXPECT_THAT(EncodeValue(Value::Bytes("a\xff")), IsOk());
}

TEST(Timestamp, ParsesRfc3339) {
  struct Case {
    const char* text;
    int64_t seconds;
    int32_t nanos;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0},
      {"1970-01-01T00:00:00.5Z", 0, 500000000},
      {"1970-01-01T00:00:00.123456789Z", 0, 123456789},
      {"1969-12-31T23:59:59.999999999Z", -1, 999999999},
      {"0001-01-01T00:00:00Z", -62135596800, 0},
      {"9999-12-31T23:59:59.999999999Z", 253402300799, 999999999},
      {"1970-01-01T01:00:00+01:00", 0, 0},
      {"1970-01-01t00:00:00-00:30", 1800, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseTimestamp(c.text);
    ASSERT_THAT(t, IsOk());
    EXPECT_EQ(t->seconds, c.seconds);
    EXPECT_EQ(t->nanos, c.nanos);
  }
  for (const char* bad :
       {"1970-01-01T00:00:00", "1970-01-01 00:00:00Z", "1970-01-01T00:00:00.Z",
        "1970-01-01T00:00:00.1234567890Z", "70-01-01T00:00:00Z", "1970-01-01T00:00:00+0100"}) {
    SCOPED_TRACE(bad);
    EXPECT_THAT(ParseTimestamp(bad), IsErrorWith(ErrorKind::kInvalidArgument,
                                                 "Invalid TIMESTAMP value: expected RFC 3339, "
                                                 "YYYY-MM-DDTHH:MM:SS[.fraction]Z."));
  }
  EXPECT_THAT(ParseTimestamp("1970-02-30T00:00:00Z"),
              IsErrorWith(ErrorKind::kInvalidArgument, "Invalid TIMESTAMP value: no such time."));
  EXPECT_THAT(ParseTimestamp("1970-01-01T23:59:60Z"),
              IsErrorWith(ErrorKind::kInvalidArgument, "Invalid TIMESTAMP value: no such time."));
  EXPECT_THAT(ParseTimestamp("0001-01-01T00:00:00+00:01"),
              IsErrorWith(ErrorKind::kInvalidArgument,
                          "Invalid TIMESTAMP value: outside 0001-01-01 to 9999-12-31."));
  EXPECT_THAT(FormatTimestamp({0, 1000000000}),
              IsErrorWith(ErrorKind::kInvalidArgument,
                          "Invalid TIMESTAMP value: outside 0001-01-01 to 9999-12-31."));
}

TEST(TypeCodec, WireFormsRoundTrip) {
  auto nested = NewArrayDataType(common::DataTypeInt64);
  auto st = StructOf({{"a", nested}, {"", NewDataType(common::DataTypeBytes)}});
  auto wire = EncodeType(*st);
  ASSERT_THAT(wire, IsOk());
  EXPECT_EQ(
      wire->dump(),
      R"({"code":"STRUCT","structType":{"fields":[{"name":"a","type":{"arrayElementType":{"code":"INT64"},"code":"ARRAY"}},{"name":"","type":{"code":"BYTES"}}]}})");
  auto back = DecodeType(*wire);
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ((*back)->DDLString(), st->DDLString());

  EXPECT_THAT(
      DecodeType(Json::parse(R"({"code":"NUMERIC"})")),
      IsErrorWith(ErrorKind::kInvalidArgument, "The type code \"NUMERIC\" is not supported."));
  EXPECT_THAT(DecodeType(Json::parse(R"({"code":"ARRAY"})")),
              IsErrorWith(ErrorKind::kInvalidArgument, "An array type has no element type."));
  EXPECT_THAT(EncodeType(*NewDataType(common::DataTypeAny)),
              IsErrorWith(ErrorKind::kInvalidArgument, "The type any has no Cloud Spanner form."));
}

// A type is read from its text as from its document: the last of a
// repeated member counts, members the code does not call for are left, names
// and codes decode their escapes, blanks anywhere; a type that does not read
// gives the same error whatever else it holds, the first by the order of its
// fields.
TEST(ColumnDecoder, ATypeReadsFromItsTextAsFromItsDocument) {
  struct Case {
    const char* label;
    std::string text;
    const char* type;   // its DDL text, when it reads
    const char* error;  // otherwise
  };
  auto nested = [](int depth) {
    std::string out;
    for (int i = 0; i < depth; ++i) out += R"({"code":"ARRAY","arrayElementType":)";
    return out + R"({"code":"INT64"})" + std::string(depth, '}');
  };
  const Case cases[] = {
      {"a scalar", R"({"code":"BYTES"})", "bytes(0)", nullptr},
      {"blanks", " {\n \"code\" :\t\"ARRAY\" , \"arrayElementType\" : { \"code\":\"DATE\" } } ",
       "array<date>", nullptr},
      {"escapes in names and codes",
       R"({"c\u006fde":"\u0053TRUCT","structType":{"fields":[)"
       R"({"n\u0061me":"\u00e9\n","type":{"code":"BOOL"}}]}})",
       "struct<bool>", nullptr},
      {"a repeated code", R"({"code":"INT64","code":"BOOL"})", "bool", nullptr},
      {"a repeated element",
       R"({"code":"ARRAY","arrayElementType":5,)"
       R"("arrayElementType":{"code":"BOOL"}})",
       "array<bool>", nullptr},
      {"an element the code does not call for", R"({"code":"INT64","arrayElementType":5})", "int64",
       nullptr},
      {"fields the code does not call for",
       R"({"structType":{"fields":[{"name":5}]},"code":"DATE"})", "date", nullptr},
      {"members of its own", R"({"code":"PROTO","protoTypeFqn":"a.B","typeAnnotation":"X"})",
       "string(0)", nullptr},
      {"a struct without fields", R"({"code":"STRUCT"})", "struct", nullptr},
      {"null fields", R"({"code":"STRUCT","structType":{"fields":null}})", "struct", nullptr},
      {"a structType that is no object", R"({"code":"STRUCT","structType":5})", "struct", nullptr},
      {"repeated fields",
       R"({"code":"STRUCT","structType":{"fields":5,"fields":[)"
       R"({"type":{"code":"INT64"}},{"name":null,"type":{"code":"DATE"}}]}})",
       "struct<int64, date>", nullptr},
      {"a code absent or null is none known", R"({"code":null})", "string(0)", nullptr},
      {"32 arrays deep", nested(32), nullptr, nullptr},
      {"33 arrays deep", nested(33), nullptr, "The type nests too deeply."},
      {"not an object", "5", nullptr, "A type is not an object with a code."},
      {"null", "null", nullptr, "A type is not an object with a code."},
      {"a code that is no string", R"({"code":["INT64"]})", nullptr,
       "A type is not an object with a code."},
      {"an array without its element", R"({"code":"ARRAY"})", nullptr,
       "An array type has no element type."},
      {"a null element", R"({"code":"ARRAY","arrayElementType":null})", nullptr,
       "A type is not an object with a code."},
      {"fields that are no list", R"({"code":"STRUCT","structType":{"fields":{}}})", nullptr,
       "Struct fields are not a list."},
      {"a field that is no object", R"({"code":"STRUCT","structType":{"fields":[5]}})", nullptr,
       "A struct field has no type."},
      {"a field without a type", R"({"code":"STRUCT","structType":{"fields":[{"name":"a"}]}})",
       nullptr, "A struct field has no type."},
      {"a name that is no string, before a bad type",
       R"({"code":"STRUCT","structType":{"fields":[{"type":{"code":7},"name":1}]}})", nullptr,
       "A struct field name is not a string."},
      {"the first bad field",
       R"({"code":"STRUCT","structType":{"fields":[{"type":{"code":"INT64"}},)"
       R"({"type":{"code":"ARRAY"}},{"name":2,"type":{"code":"INT64"}}]}})",
       nullptr, "An array type has no element type."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_THAT(common::CheckJson(c.text), IsOk());
    for (const bool document : {false, true}) {
      auto decoder = document ? ColumnDecoder::FromWire(Json::parse(c.text))
                              : ColumnDecoder::FromWireText(c.text);
      if (c.error != nullptr) {
        EXPECT_THAT(decoder, IsErrorWith(ErrorKind::kInvalidArgument, c.error));
        continue;
      }
      ASSERT_THAT(decoder, IsOk());
      if (c.type != nullptr) {
        EXPECT_EQ(decoder->type()->DDLString(), c.type);
      }
    }
  }
  auto field = ColumnDecoder::FromWireText(
      R"({"code":"STRUCT","structType":{"fields":[{"name":"a\u00e9\"","type":{"code":"INT64"}}]}})");
  ASSERT_THAT(field, IsOk());
  EXPECT_EQ(field->type()->StructTypes[0]->Name, "a\xc3\xa9\"");
}

// The scalar records of types read from the service's word are one per type
// for the process, shared by every column and field and never changed; a
// type outside the schema model has a record of its own, so that a value of
// it reads as that type only through a decoder made from the service's word.
TEST(ColumnDecoder, ScalarRecordsAreSharedByEveryType) {
  auto type = [](const char* text) {
    auto decoder = ColumnDecoder::FromWireText(text);
    EXPECT_THAT(decoder, IsOk());
    return decoder.ok() ? decoder->type() : nullptr;
  };
  const auto int64 = type(R"({"code":"INT64"})");
  const auto pair =
      type(R"({"code":"STRUCT","structType":{"fields":[{"name":"a","type":{"code":"INT64"}},)"
           R"({"name":"b","type":{"code":"ARRAY","arrayElementType":{"code":"INT64"}}}]}})");
  EXPECT_EQ(pair->StructTypes[0]->Type, int64);
  EXPECT_EQ(pair->StructTypes[1]->Type->ArrayType, int64);
  EXPECT_EQ(type(R"({"code":"NUMERIC"})"), type(R"({"code":"NUMERIC"})"));
  EXPECT_EQ(type(R"({"code":"PROTO"})"), type(R"({"code":"ENUM"})"));
  EXPECT_NE(type(R"({"code":"NUMERIC"})"), type(R"({"code":"STRING"})"));
  EXPECT_NE(type(R"({"code":"JSON"})"), type(R"({"code":"PROTO"})"));
  EXPECT_NE(type(R"({"code":"FLOAT32"})"), type(R"({"code":"FLOAT64"})"));
  // Through a decoder of the schema model's type they read as the model's:
  // a FLOAT32 as FLOAT64, JSON text as a string, as the values' wire forms
  // read back.
  auto float32 = ColumnDecoder::FromType(type(R"({"code":"FLOAT32"})"));
  ASSERT_THAT(float32, IsOk());
  auto d = float32->DecodeText("0.1");
  ASSERT_THAT(d, IsOk());
  EXPECT_EQ(d->float64_value(), 0.1);
  auto unknown = ColumnDecoder::FromType(type(R"({"code":"PROTO"})"));
  ASSERT_THAT(unknown, IsOk());
  auto text = unknown->DecodeText(R"("{\"a\":1}")");
  ASSERT_THAT(text, IsOk());
  EXPECT_EQ(text->string_value(), R"({"a":1})");
  auto numeric = ColumnDecoder::FromType(type(R"({"code":"NUMERIC"})"));
  ASSERT_THAT(numeric, IsOk());
  EXPECT_THAT(numeric->DecodeText("1"),
              IsErrorWith(ErrorKind::kInvalidArgument, "Invalid STRING value: not a string."));
}

// Types the schema model lacks still decode, so one column never costs the
// whole result.
TEST(ColumnDecoder, EveryTypeOfTheDatabaseDecodes) {
  struct Case {
    const char* label;
    const char* type;
    const char* wire;
    const char* model_type;
    Value value;
  };
  auto text = [](const char* s) { return Value::String(s); };
  auto texts = [](std::vector<Value> v) {
    return Value::Array(NewDataType(common::DataTypeString), std::move(v));
  };
  const Case cases[] = {
      {"numeric", R"({"code":"NUMERIC"})", R"("-123.456000001")", "string", text("-123.456000001")},
      {"json", R"({"code":"JSON"})", R"("{\"a\":[1,2]}")", "string", text(R"({"a":[1,2]})")},
      {"float32 rounds to a float", R"({"code":"FLOAT32"})", "0.1", "float64",
       Value::Float64(static_cast<float>(0.1))},
      {"float32 infinity", R"({"code":"FLOAT32"})", R"("-Infinity")", "float64",
       Value::Float64(-std::numeric_limits<double>::infinity())},
      {"unknown type keeps its JSON text", R"({"code":"PROTO","protoTypeFqn":"a.B"})",
       R"("CgR0ZXN0")", "string", text(R"("CgR0ZXN0")")},
      {"unknown type, any JSON", R"({"code":"INTERVAL"})", R"({"m":[1,2]})", "string",
       text(R"({"m":[1,2]})")},
      {"array of numeric", R"({"code":"ARRAY","arrayElementType":{"code":"NUMERIC"}})",
       R"(["1",null])", "array<string>",
       texts({text("1"), Value::Null(NewDataType(common::DataTypeString))})},
      {"null of an unknown type", R"({"code":"UUID"})", "null", "string",
       Value::Null(NewDataType(common::DataTypeString))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto decoder = ColumnDecoder::FromWire(Json::parse(c.type));
    ASSERT_THAT(decoder, IsOk());
    EXPECT_EQ(decoder->type()->ErrorString(), c.model_type);
    Json wire = Json::parse(c.wire);
    auto value = decoder->Decode(wire);
    ASSERT_THAT(value, IsOk());
    EXPECT_TRUE(*value == c.value);
  }

  auto row = ColumnDecoder::FromWire(Json::parse(
      R"({"code":"STRUCT","structType":{"fields":[{"type":{"code":"JSON"}},{"name":"f","type":{"code":"FLOAT32"}}]}})"));
  ASSERT_THAT(row, IsOk());
  EXPECT_EQ(row->type()->ErrorString(), "struct<string, float64>");
  Json wire = Json::parse(R"(["[]", 1.5])");
  auto value = row->Decode(wire);
  ASSERT_THAT(value, IsOk());
  EXPECT_EQ(value->elements()[0].string_value(), "[]");

  Json number = Json::parse("12.5");
  auto numeric = ColumnDecoder::FromWire(Json::parse(R"({"code":"NUMERIC"})"));
  ASSERT_THAT(numeric, IsOk());
  EXPECT_THAT(numeric->Decode(number),
              IsErrorWith(ErrorKind::kInvalidArgument, "Invalid NUMERIC value: not a string."));
}

// A value is read from its text as the JSON parser reads it, blanks and
// escapes included; what follows it is not read.
TEST(ColumnDecoder, ReadsAValueFromItsText) {
  struct Case {
    const char* label;
    const char* type;
    const char* text;
    const char* expected;  // the value's wire form
  };
  const std::string zeros(400, '0');
  const std::string tiny = "-0." + zeros + "1,";
  const std::string large = "1" + zeros + "e-10,";
  const Case cases[] = {
      {"blanks", R"({"code":"ARRAY","arrayElementType":{"code":"INT64"}})", R"( [ "1" , null ] ,)",
       R"(["1",null])"},
      {"escapes", R"({"code":"STRING"})", R"("a\"b\u00e9\/\n",)", R"("a\"bé/\n")"},
      {"struct",
       R"({"code":"STRUCT","structType":{"fields":[{"name":"x","type":{"code":"BOOL"}},)"
       R"({"name":"y","type":{"code":"FLOAT64"}}]}})",
       R"([ true , 1e2 ]])", R"([true,100.0])"},
      {"a large integer as a float", R"({"code":"FLOAT64"})", "18446744073709551616]",
       "1.8446744073709552e19"},
      {"below a double's range", R"({"code":"FLOAT64"})", "1e-400,", "0.0"},
      {"below it without an exponent", R"({"code":"FLOAT64"})", tiny.c_str(), "-0.0"},
      {"below it, a long exponent", R"({"code":"FLOAT64"})", "-1e-99999999999999999999]", "-0.0"},
      // The exponents at the ends of 64 bits, beside a first digit after
      // the point or before it.
      {"below it, the least exponent", R"({"code":"FLOAT64"})", "0.1e-9223372036854775808,", "0.0"},
      {"below it, the least exponent and a sign", R"({"code":"FLOAT64"})",
       "-0.001E-9223372036854775808]", "-0.0"},
      {"an array and a struct below it",
       R"({"code":"ARRAY","arrayElementType":{"code":"STRUCT","structType":{"fields":[)"
       R"({"name":"x","type":{"code":"FLOAT64"}},{"name":"y","type":{"code":"FLOAT32"}}]}}})",
       "[[0.5e-9223372036854775808,10e-9223372036854775808]]", "[[0.0,0.0]]"},
      {"an unknown type", R"({"code":"INTERVAL"})", R"({ "m" : [ 1 , -0 ] } ,)",
       R"("{\"m\":[1,-0.0]}")"},
      {"null of an array", R"({"code":"ARRAY","arrayElementType":{"code":"INT64"}})", "null,",
       "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto decoder = ColumnDecoder::FromWire(Json::parse(c.type));
    ASSERT_THAT(decoder, IsOk());
    auto value = decoder->DecodeText(c.text);
    ASSERT_THAT(value, IsOk());
    auto wire = EncodeValue(*value);
    ASSERT_THAT(wire, IsOk());
    EXPECT_EQ(*wire, Json::parse(c.expected));
  }
  // A number past a double's range is no JSON the parser reads (the service
  // writes infinities as text), so nothing reads it as infinity.
  auto float64 = ColumnDecoder::FromType(NewDataType(common::DataTypeFloat64));
  ASSERT_THAT(float64, IsOk());
  for (const std::string& past :
       {std::string("-1e400,"), large, std::string("1e99999999999999999999"),
        std::string("10e9223372036854775807,"), std::string("-0.1e+9223372036854775807,")}) {
    SCOPED_TRACE(past);
    EXPECT_FALSE(common::CheckJson(past.substr(0, past.find(','))).ok());
    EXPECT_THAT(float64->DecodeText(past),
                IsErrorWith(ErrorKind::kInvalidArgument, "invalid JSON"));
  }
  auto int64 = ColumnDecoder::FromType(NewDataType(common::DataTypeInt64));
  ASSERT_THAT(int64, IsOk());
  EXPECT_THAT(
      int64->DecodeText("-9223372036854775809"),
      IsErrorWith(ErrorKind::kInvalidArgument, "Invalid INT64 value: not a decimal integer."));
  EXPECT_THAT(int64->DecodeText("[1]"), IsErrorWith(ErrorKind::kInvalidArgument,
                                                    "Invalid INT64 value: not a decimal integer."));
}

// The text a value of a type not known here must read as: its document as
// the JSON reader makes it (ParseWireJson), written out.
std::string DocumentText(std::string_view text) {
  auto document = ParseWireJson(text);
  EXPECT_THAT(document, IsOk());
  return document.ok() ? document->dump(-1, ' ', false, Json::error_handler_t::replace) : "";
}

// Reads `text` as a value of a type not known here: alone, as an element of
// an array and as a field of a struct; each must be DocumentText(text).
void ExpectReadAsItsDocument(const std::string& text) {
  SCOPED_TRACE(text);
  ASSERT_THAT(common::CheckJson(text), IsOk());
  const std::string expected = DocumentText(text);
  struct Place {
    const char* type;
    std::string text;
  };
  const Place places[] = {
      {R"({"code":"PROTO"})", text + ","},
      {R"({"code":"ARRAY","arrayElementType":{"code":"PROTO"}})", "[ " + text + " , null ]"},
      {R"({"code":"STRUCT","structType":{"fields":[{"name":"p","type":{"code":"INTERVAL"}},)"
       R"({"name":"n","type":{"code":"INT64"}}]}})",
       "[" + text + R"(,"7"])"},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.type);
    auto decoder = ColumnDecoder::FromWire(Json::parse(place.type));
    ASSERT_THAT(decoder, IsOk());
    auto value = decoder->DecodeText(place.text);
    ASSERT_THAT(value, IsOk());
    const Value& v =
        value->type()->BaseType == common::DataTypeString ? *value : value->elements()[0];
    if (text == "null") {
      EXPECT_TRUE(v.is_null());
    } else {
      EXPECT_EQ(v.string_value(), expected);
    }
  }
}

// A value of a type this layer does not know is its JSON text as the JSON
// reader's document of it writes it, whatever it holds: numbers as the
// library writes what it reads (a negative zero as -0.0, integers past 64
// bits as floats), strings with their escapes as it writes them, each
// object's members in order of their names' bytes with the last of a
// repeated name kept, and no blanks.
TEST(ColumnDecoder, AValueOfATypeNotKnownIsItsJsonText) {
  const std::string deep =
      std::string(200, '[') + R"({"b":[1,{"a":-0}],"a":{}})" + std::string(200, ']');
  const std::string texts[] = {
      // Numbers.
      "-0",
      "0",
      "-0.0",
      "-0e0",
      "1e5",
      "1E5",
      "0.1e-400",
      "-1e-400",
      "0.1e-9223372036854775808",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "1.0",
      "2.50",
      "1e15",
      "1e16",
      "1e21",
      "123456789012345678",
      "-1.5e-7",
      "0.1",
      "5e-324",
      "1e-310",
      "2.2250738585072014e-308",
      "1.7976931348623157e308",
      "[0, -0, 1.0, 1e-7, 99999999999999999999, -12]",
      // Strings.
      R"("")",
      R"("CgNhYmM=")",
      R"("a\u00e9\/\n\"\\")",
      R"("\u0000")",
      R"("\u001f\u007f\u0080")",
      R"("\b\f\n\r\t")",
      R"("\ud83d\ude00 and 😀")",
      R"("/ and \/")",
      R"("é\u00E9")",
      R"("\u0022\u005c\u002f")",
      R"("a\u2028b")",
      // Literals.
      "true",
      "false",
      "null",
      // Lists and objects, empty, nested, with blanks.
      "[]",
      "{}",
      " [ ] ",
      " { } ",
      "[[],{},[[]],{\"a\":{}}]",
      R"( { "m" : [ 1 , -0 ] } )",
      "\t[\n1\r,\n\"x\" ]",
      // Repeated names: the last counts, in its own place of the order.
      R"({"b": 1, "a": [true, null], "b": 3})",
      R"({"a":1,"\u0061":2})",
      R"({"a":{"x":1,"x":2},"a":{"y":[{"z":1,"z":{}}]}})",
      // Names that sort by their bytes.
      R"({"é":1,"z":2,"Z":3,"a\u0000b":4,"a":5,"":6,"\u00e9":7,"A":8,"~":9})",
      R"({"b\"":1,"b\\":2,"b":3,"b\n":4})",
      // Objects in lists in objects, deep.
      R"([{"k":[{"k":[{"k":{"k":{}}}]}]},{"j":null}])",
      deep,
  };
  for (const std::string& text : texts) ExpectReadAsItsDocument(text);
  // A number past a double's range is no JSON the reader takes.
  EXPECT_FALSE(common::CheckJson("1E400").ok());
  EXPECT_FALSE(common::CheckJson("[-1e400]").ok());
}

// JSON made at random, with blanks, escapes, repeated names and numbers of
// every form, reads as its document writes it.
TEST(ColumnDecoder, RandomJsonOfATypeNotKnownIsItsJsonText) {
  std::mt19937 random(20240607);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  auto blanks = [&] {
    static const char* const kBlanks[] = {"", "", "", " ", "\n", "\t ", "\r\n  "};
    return std::string(kBlanks[pick(std::size(kBlanks))]);
  };
  auto digits = [&](size_t n, bool leading) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
      out += static_cast<char>('0' + ((leading && i == 0) ? 1 + pick(9) : pick(10)));
    }
    return out;
  };
  auto number = [&] {
    std::string out = pick(3) == 0 ? "-" : "";
    const size_t whole = 1 + pick(pick(4) == 0 ? 25 : 4);
    out += whole == 1 ? digits(1, false) : digits(whole, true);
    if (pick(3) == 0) out += "." + digits(1 + pick(20), false);
    if (pick(3) == 0) {
      out += pick(2) == 0 ? "e" : "E";
      if (pick(2) == 0) out += pick(2) == 0 ? "-" : "+";
      out += std::to_string(pick(pick(2) == 0 ? 20 : 330));
    }
    return out;
  };
  auto string = [&] {
    static const char* const kPieces[] = {
        "a",   "Z",   "é",       "😀",       "\\n",     "\\\"",    "\\\\",
        "\\/", "/",   "\\u0000", "\\u001F", "\\u00e9", "\\u20AC", "\\ud83d\\ude00",
        "\\b", "\\t", " ",       "~",       "\\u0041", "\\uFFFF", "\x7f",
    };
    std::string out = "\"";
    for (size_t n = pick(6); n > 0; --n) out += kPieces[pick(std::size(kPieces))];
    return out + "\"";
  };
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    switch (depth >= 4 ? pick(4) : pick(7)) {
      case 0:
        return number();
      case 1:
        return string();
      case 2: {
        static const char* const kWords[] = {"null", "true", "false"};
        return kWords[pick(3)];
      }
      case 3:
        return number();
      case 4:
      case 5: {
        std::string out = "[" + blanks();
        for (size_t n = pick(5), i = 0; i < n; ++i) {
          out += (i == 0 ? "" : "," + blanks()) + value(depth + 1) + blanks();
        }
        return out + "]";
      }
      default: {
        // Few names, so that they repeat, some written with escapes.
        static const char* const kNames[] = {"\"a\"",        "\"\\u0061\"", "\"b\"",
                                             "\"\"",         "\"é\"",       "\"\\u00e9\"",
                                             "\"a\\u0000\"", "\"B\"",       "\"ab\""};
        std::string out = "{" + blanks();
        for (size_t n = pick(6), i = 0; i < n; ++i) {
          out += (i == 0 ? "" : "," + blanks()) + kNames[pick(std::size(kNames))] + blanks() + ":" +
                 blanks() + value(depth + 1) + blanks();
        }
        return out + "}";
      }
    }
  };
  for (int i = 0; i < 3000; ++i) {
    const std::string text = value(0);
    // A number past a double's range is not JSON; leave it out.
    if (!common::CheckJson(text).ok()) continue;
    ExpectReadAsItsDocument(text);
    if (::testing::Test::HasFailure()) break;
  }
}

// The least budget with which `decoder` reads `text`, and the value it
// reads; whatever budget it is given, it reads exactly when it is at least
// that.
size_t LeastBudget(const ColumnDecoder& decoder, const std::string& text) {
  auto reads = [&](size_t budget) { return decoder.DecodeText(text, &budget).ok(); };
  size_t low = 0, high = 64 * text.size() + 4096;
  EXPECT_TRUE(reads(high));
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (reads(mid)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

// A value of a type not known here is charged for what it takes before it
// takes it, and given back what it frees: the text it gives as it grows, the
// members of its objects as they are found. So the least budget it reads
// with is at least the text it holds and a few times its text at most; one
// byte less refuses it, naming its budget.
TEST(ColumnDecoder, AValueOfATypeNotKnownIsChargedForWhatItTakes) {
  auto decoder = ColumnDecoder::FromWire(Json::parse(R"({"code":"PROTO"})"));
  ASSERT_THAT(decoder, IsOk());
  auto repeat = [](const std::string& item, size_t n, const char* open, const char* close) {
    std::string out = open;
    for (size_t i = 0; i < n; ++i) out += (i == 0 ? "" : ",") + item;
    return out + close;
  };
  std::string keys;
  for (int i = 0; i < 500; ++i) keys += (i == 0 ? "" : ",") + common::Format(R"("k{}":{})", i, i);
  const std::string texts[] = {
      "\"" + std::string(1000, 'x') + "\"",
      repeat(R"("")", 1000, "[", "]"),
      repeat("[]", 1000, "[", "]"),
      repeat("{}", 1000, "[", "]"),
      "{" + keys + "}",
      repeat(R"({"a":[1,{"b":{}}],"a":2})", 100, "[ ", " ]"),
      repeat("1e15", 100, "[", "]"),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    auto whole = decoder->DecodeText(text);
    ASSERT_THAT(whole, IsOk());
    const size_t least = LeastBudget(*decoder, text);
    EXPECT_GE(least, whole->string_value().size());
    EXPECT_LE(least, 8 * text.size());
    size_t budget = least;
    auto value = decoder->DecodeText(text, &budget);
    ASSERT_THAT(value, IsOk());
    EXPECT_EQ(value->string_value(), whole->string_value());
    budget = least - 1;
    auto short_by_one = decoder->DecodeText(text, &budget);
    EXPECT_THAT(short_by_one,
                IsErrorWith(ErrorKind::kService, "The value is larger than its budget."));
    if (!short_by_one.ok()) {
      EXPECT_EQ(short_by_one.error().code(), common::StatusCode::kResourceExhausted);
    }
    std::printf("%zu bytes of text: least budget %zu\n", text.size(), least);
  }
  // A short text is held in its value: it takes nothing more.
  EXPECT_EQ(LeastBudget(*decoder, R"("short")"), 0u);
}

// The service writes a negative zero as -0; it keeps its sign, in FLOAT64
// and FLOAT32 columns and their arrays, and nothing else changes.
TEST(ParseWireJson, ANegativeZeroKeepsItsSign) {
  auto reply = ParseWireJson(
      R"({"a":-0,"b":[-0,0,-0.0,-0e0,-0.5,-10],"s":"-0 \"-0\" \\","t":"\\\\"   ,"c":-0})");
  ASSERT_THAT(reply, IsOk());
  const Json& r = *reply;
  EXPECT_TRUE(r["a"].is_number_float() && std::signbit(r["a"].get<double>()));
  EXPECT_TRUE(std::signbit(r["b"][0].get<double>()));
  EXPECT_FALSE(std::signbit(r["b"][1].get<double>()));
  EXPECT_TRUE(std::signbit(r["b"][2].get<double>()));
  EXPECT_TRUE(std::signbit(r["b"][3].get<double>()));
  EXPECT_EQ(r["b"][4], -0.5);
  EXPECT_TRUE(r["b"][5].is_number_integer());
  EXPECT_EQ(r["s"], R"(-0 "-0" \)");
  EXPECT_EQ(r["t"], R"(\\)");
  EXPECT_TRUE(std::signbit(r["c"].get<double>()));
  EXPECT_THAT(ParseWireJson("[-01]"), ::testing::Not(IsOk()));
  // The sign of an exponent is no number's.
  auto exponents = ParseWireJson("[1e-0,2E-0,-0e-0]");
  ASSERT_THAT(exponents, IsOk());
  EXPECT_EQ((*exponents)[0], 1.0);
  EXPECT_EQ((*exponents)[1], 2.0);
  EXPECT_TRUE(std::signbit((*exponents)[2].get<double>()));

  struct Case {
    const char* type;
    const char* wire;
  };
  const Case cases[] = {
      {R"({"code":"FLOAT64"})", "-0"},
      {R"({"code":"FLOAT32"})", "-0"},
      {R"({"code":"ARRAY","arrayElementType":{"code":"FLOAT32"}})", "[-0]"},
      {R"({"code":"ARRAY","arrayElementType":{"code":"FLOAT64"}})", "[-0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.wire);
    auto decoder = ColumnDecoder::FromWire(Json::parse(c.type));
    ASSERT_THAT(decoder, IsOk());
    auto wire = ParseWireJson(c.wire);
    ASSERT_THAT(wire, IsOk());
    auto value = decoder->Decode(*wire);
    ASSERT_THAT(value, IsOk());
    const Value& v =
        value->type()->BaseType == common::DataTypeArray ? value->elements()[0] : *value;
    EXPECT_TRUE(std::signbit(v.float64_value()));
  }
}

TEST(FromParameterValue, TypesFollowTheKindOfValue) {
  auto t = FromParameterValue(common::ParameterValue(std::vector<int64_t>{1, 2}));
  ASSERT_THAT(t, IsOk());
  EXPECT_EQ(t->type()->DDLString(), "array<int64>");
  EXPECT_EQ(t->elements().size(), 2u);

  auto before_epoch =
      FromParameterValue(common::ParameterValue(common::Timestamp(std::chrono::nanoseconds(-1))));
  ASSERT_THAT(before_epoch, IsOk());
  EXPECT_EQ(before_epoch->timestamp_value(), (Timestamp{-1, 999999999}));

  EXPECT_THAT(
      FromParameterValue(common::ParameterValue(1.5f)),
      IsErrorWith(ErrorKind::kInvalidArgument, "The parameter's kind of value has no SQL type."));
}

}  // namespace
}  // namespace halvane::spanner
