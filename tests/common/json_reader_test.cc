#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "common/format.h"
#include "common/matchers.h"

namespace halvane::common {
namespace {

using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;

// Both DOM kinds read the same values the same way.
template <typename J>
class JsonReaderTest : public ::testing::Test {};
using DomKinds = ::testing::Types<nlohmann::json, nlohmann::ordered_json>;
TYPED_TEST_SUITE(JsonReaderTest, DomKinds);

TYPED_TEST(JsonReaderTest, IntegersTakeOnlyJsonIntegersInTheSignedRange) {
  struct Case {
    const char* text;
    JsonFault fault;
    int64_t value;
  };
  const Case cases[] = {
      {"0", JsonFault::kNone, 0},
      {"-1", JsonFault::kNone, -1},
      {"9223372036854775807", JsonFault::kNone, INT64_MAX},
      {"-9223372036854775808", JsonFault::kNone, INT64_MIN},
      {"9223372036854775808", JsonFault::kOutOfRange, 0},
      {"18446744073709551615", JsonFault::kOutOfRange, 0},
      {"5.0", JsonFault::kWrongType, 0},
      {"5e2", JsonFault::kWrongType, 0},
      {"\"5\"", JsonFault::kWrongType, 0},
      {"true", JsonFault::kWrongType, 0},
      {"null", JsonFault::kWrongType, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t out = 0;
    EXPECT_EQ(ReadJsonValue(TypeParam::parse(c.text), out), c.fault);
    EXPECT_EQ(out, c.value);
  }
}

TYPED_TEST(JsonReaderTest, BooleansAndStringsTakeOnlyTheirOwnType) {
  bool b = false;
  EXPECT_EQ(ReadJsonValue(TypeParam::parse("true"), b), JsonFault::kNone);
  EXPECT_TRUE(b);
  EXPECT_EQ(ReadJsonValue(TypeParam::parse("1"), b), JsonFault::kWrongType);
  EXPECT_EQ(ReadJsonValue(TypeParam::parse("\"true\""), b), JsonFault::kWrongType);
  std::string s;
  EXPECT_EQ(ReadJsonValue(TypeParam::parse("\"x\""), s), JsonFault::kNone);
  EXPECT_EQ(s, "x");
  EXPECT_EQ(ReadJsonValue(TypeParam::parse("5"), s), JsonFault::kWrongType);
  EXPECT_EQ(s, "x");
}

TYPED_TEST(JsonReaderTest, MembersAbsentOrNullLeaveTheValue) {
  auto object = TypeParam::parse(R"({"n":null,"i":7,"s":5})");
  int64_t i = 3;
  EXPECT_TRUE(ReadJsonMember(object, "missing", i));
  EXPECT_TRUE(ReadJsonMember(object, "n", i));
  EXPECT_EQ(i, 3);
  EXPECT_TRUE(ReadJsonMember(object, "i", i));
  EXPECT_EQ(i, 7);
  std::string s = "kept";
  EXPECT_FALSE(ReadJsonMember(object, "s", s));
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(FindJsonMember(TypeParam::parse("[1]"), "i"), nullptr);
}

TEST(ParseJson, ErrorsNameThePositionNeverTheText) {
  EXPECT_THAT(ParseJson(R"({"token":"token_secret",})"),
              IsErrorWith(ErrorKind::kInvalidArgument, "invalid JSON at byte 25"));
  EXPECT_THAT(ParseOrderedJson(""),
              IsErrorWith(ErrorKind::kInvalidArgument, "invalid JSON at byte 1"));
  EXPECT_THAT(ParseJson("{\"a\":\"\xff\"}"),
              IsErrorWith(ErrorKind::kInvalidArgument, "invalid JSON at byte 7"));
}

// CheckJson takes what the JSON reader takes and refuses what it refuses,
// at the same byte where the reader says one.
TEST(CheckJson, AcceptsWhatTheReaderAccepts) {
  // clang-format off
  const std::string cases[] = {
      // Structure and blanks.
      "", " ", "1", " [ 1 , 2 ] ", "[1,]", "[,1]", "[1 2]", "{}", "{,}", R"({"a"})", R"({"a":})",
      R"({"a":1,})", R"({"a":1 "b":2})", R"({"a":1,"b":[{}]})", R"({1:2})", "[]]", "[[]", "1 2",
      "\t\r\n1\n", "\f1", "[1]x",
      // The reader takes a NUL byte where a token may begin for the end.
      std::string("[1]\0x", 5), std::string("[1\0]", 4), std::string("\0", 1),
      std::string("\"\0\"", 3), std::string("tr\0ue", 5), std::string("1\0", 2),
      // A byte-order mark, whole or not.
      "\xEF\xBB\xBF[1]", "\xEF\xBB[1]", "\xEF[1]", " \xEF\xBB\xBF[1]",
      // Literals.
      "true", "false", "null", "tru", "nul", "truex", "True", "[true,false,null]",
      // Numbers.
      "-", "-0", "0", "01", "-01", "1.", ".5", "1.5", "1e", "1e+", "1E-5", "1e5", "-1.5e308",
      "1.7976931348623157e308", "1.7976931348623159e308", "1e309", "-1e309", "1e-400",
      "0.1e-9223372036854775808", "2e9223372036854775807", "1e99999999999999999999",
      "-1e-99999999999999999999", "18446744073709551615", "18446744073709551616",
      "-9223372036854775809", "1" + std::string(400, '0'), "0." + std::string(400, '0') + "1",
      "+1", "0x10", "1.0e+0", "-0.0",
      // Strings: escapes and the characters they may hold.
      R"("")", R"("a\"b\\c\/d\be\ff\ng\rh\ti")", R"("\x")", R"("\u00e9")", R"("\u00E9")",
      R"("\u00g9")", R"("\u00")", R"("\ud83d\ude00")", R"("\ud83d")", R"("\ud83dx")",
      R"("\ud83d\u0041")", R"("\ude00")", R"("\ud83d\ud83d")", "\"a", "\"\\", "\"\x01\"",
      "\"\x1f\"", "\"\x7f\"", "\"\t\"", "\"\n\"",
      // UTF-8 at the edges of what it allows.
      "\"\xC2\x80\"", "\"\xC1\xBF\"", "\"\xDF\xBF\"", "\"\xE0\xA0\x80\"", "\"\xE0\x9F\xBF\"",
      "\"\xED\x9F\xBF\"", "\"\xED\xA0\x80\"", "\"\xEF\xBF\xBF\"", "\"\xF0\x90\x80\x80\"",
      "\"\xF0\x8F\xBF\xBF\"", "\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"",
      "\"\xF5\x80\x80\x80\"", "\"\x80\"", "\"\xC2\"", "\"\xE1\x80\"", "\"\xF1\x80\x80\"",
      "\"\xFF\"", "\"\xC2\x41\"",
  };
  // clang-format on
  for (const std::string& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    int reader_byte = 0;
    try {
      nlohmann::json parsed = nlohmann::json::parse(text);
      (void)parsed;
    } catch (const nlohmann::json::parse_error& e) {
      reader_byte = static_cast<int>(e.byte);
    } catch (const nlohmann::json::exception&) {
      reader_byte = INT_MAX;  // a number past a double's range, at no byte
    }
    const Status checked = CheckJson(text);
    ASSERT_EQ(checked.ok(), reader_byte == 0);
    // The reader finds a token out of place once it has read it whole: the
    // byte named is where the text first is not JSON, never after the
    // reader's.
    if (checked.ok()) continue;
    int byte = 0;
    ASSERT_EQ(std::sscanf(checked.error().message().c_str(), "invalid JSON at byte %d", &byte), 1);
    EXPECT_LE(byte, reader_byte);
    EXPECT_GE(byte, 1);
  }
}

TEST(ParseJson, NestingIsBounded) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_THAT(ParseJson(nested(kMaxJsonDepth)), IsOk());
  EXPECT_THAT(ParseJson(nested(kMaxJsonDepth + 1)),
              IsErrorWith(ErrorKind::kInvalidArgument, "JSON nested more than 256 levels deep"));
  EXPECT_THAT(ParseOrderedJson(nested(100000), 10),
              IsErrorWith(ErrorKind::kInvalidArgument, "JSON nested more than 10 levels deep"));
}

}  // namespace
}  // namespace halvane::common
