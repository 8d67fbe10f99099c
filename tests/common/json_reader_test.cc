#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <string>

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
