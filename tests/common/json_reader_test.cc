/*
 * Checks the JSON reading helpers against nlohmann::json itself. Typed reads of values and members
 * run on both json and ordered_json. Parse errors must name a byte offset. CheckJson must match
 * the library parser's verdict, and not report a later error byte, over many edge-case texts. The
 * document builder's keep callbacks must see the same events and build the same document as the
 * library's callback parser. Nesting bounds are checked at the default and at a smaller limit.
 */
#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/json_reference.h"
#include "common/matchers.h"

namespace halvane::common {
namespace {

using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::Logged;
using ::halvane::testing::NegativeZeroAsFloat;
using ::halvane::testing::RowsOfData;
using ::halvane::testing::WithoutDiscarded;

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
  // Only integers that fit int64_t read: 2^63 and 2^64−1 are out of range, while 5.0 and 5e2 are
  // the wrong type though whole. On any fault out keeps its 0.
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
  // The failed read leaves s unchanged.
  EXPECT_EQ(s, "x");
}

TYPED_TEST(JsonReaderTest, MembersAbsentOrNullLeaveTheValue) {
  auto object = TypeParam::parse(R"({"n":null,"i":7,"s":5})");
  int64_t i = 3;
  // An absent member and a null member both succeed without writing, so i keeps 3.
  EXPECT_TRUE(ReadJsonMember(object, "missing", i));
  EXPECT_TRUE(ReadJsonMember(object, "n", i));
  EXPECT_EQ(i, 3);
  EXPECT_TRUE(ReadJsonMember(object, "i", i));
  EXPECT_EQ(i, 7);
  std::string s = "kept";
  // A member of the wrong type fails and still leaves s unchanged.
  EXPECT_FALSE(ReadJsonMember(object, "s", s));
  EXPECT_EQ(s, "kept");
  // Looking up a member of a non-object gives nullptr.
  EXPECT_EQ(FindJsonMember(TypeParam::parse("[1]"), "i"), nullptr);
}

TEST(ParseJson, ErrorsNameThePositionNeverTheText) {
  // Only the offset is named, never the input's text. Byte 25 is the closing brace after the
  // trailing comma.
  EXPECT_THAT(ParseJson(R"({"token":"token_secret",})"),
              IsErrorWith(ErrorKind::kInvalidArgument, "invalid JSON at byte 25"));
  EXPECT_THAT(ParseOrderedJson(""),
              IsErrorWith(ErrorKind::kInvalidArgument, "invalid JSON at byte 1"));
  // The 0xff byte at offset 7 is not valid UTF-8 inside a string.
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
    // PrintToString shows NUL and high bytes escaped in the trace.
    SCOPED_TRACE(::testing::PrintToString(text));
    // Stays 0 when the library accepts the text.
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
    // Both must agree on accepting; INT_MAX lets the bound below pass for any byte CheckJson
    // names.
    ASSERT_EQ(checked.ok(), reader_byte == 0);
    // The reader finds a token out of place once it has read it whole: the
    // byte named is where the text first is not JSON, never after the
    // reader's.
    if (checked.ok()) continue;
    int byte = 0;
    // The offset is read back out of the message, which must have exactly this form.
    ASSERT_EQ(std::sscanf(checked.error().message().c_str(), "invalid JSON at byte %d", &byte), 1);
    EXPECT_LE(byte, reader_byte);
    EXPECT_GE(byte, 1);
  }
}

// ---------------------------------------------------------------------------
// The document builder against the JSON reader's own callback builder

using Json = nlohmann::json;
using Event = Json::parse_event_t;

struct KeepCase {
  const char* label;
  JsonKeep keep;
};

std::vector<KeepCase> KeepCases(int* rows) {
  // Builds a callback that refuses only events of kind wanted for which refuse holds, and keeps
  // every other event.
  auto at = [](Event wanted, std::function<bool(int depth, const Json& value)> refuse) {
    return [wanted, refuse](int depth, Event event, Json& value) {
      return event != wanted || !refuse(depth, value);
    };
  };
  return {
      {"keeps all", [](int, Event, Json&) { return true; }},
      {"refuses the key x", at(Event::key, [](int, const Json& v) { return v == "x"; })},
      {"refuses keys at depth 2", at(Event::key, [](int d, const Json&) { return d == 2; })},
      {"refuses the value 2", at(Event::value, [](int, const Json& v) { return v == 2; })},
      {"refuses values at depth 0", at(Event::value, [](int d, const Json&) { return d == 0; })},
      {"refuses objects at their start at depth 1",
       at(Event::object_start, [](int d, const Json&) { return d == 1; })},
      {"refuses lists at their start at depth 1",
       at(Event::array_start, [](int d, const Json&) { return d == 1; })},
      {"refuses every list at its start",
       at(Event::array_start, [](int, const Json&) { return true; })},
      {"refuses every start at depth 0",
       [](int d, Event e, Json&) {
         // Refuses object and list starts at depth 0 and keeps everything else.
         return d != 0 || (e != Event::object_start && e != Event::array_start);
       }},
      {"refuses objects with a member drop at their end",
       at(Event::object_end, [](int, const Json& v) { return v.contains("drop"); })},
      {"refuses lists of two at their end",
       at(Event::array_end, [](int, const Json& v) { return v.size() == 2; })},
      {"refuses every end at depth 0",
       [](int d, Event e, Json&) {
         return d != 0 || (e != Event::object_end && e != Event::array_end);
       }},
      {"makes a list its length at its end",
       [](int, Event e, Json& v) {
         // Replaces the finished list with its element count, so [1,2] becomes 2.
         if (e == Event::array_end) v = v.size();
         return true;
       }},
      {"makes -0 a negative zero", NegativeZeroAsFloat()},
      {"keeps two rows of data", RowsOfData(2, rows)},
  };
}

// Texts with repeated keys (before, at and past the point where an ordered
// object indexes its keys), the members the callbacks above refuse, at every
// depth and under each other.
std::vector<std::string> BuilderTexts() {
  // Scalars, empty containers, repeated keys in either order and with changing value kinds, and
  // the key x, value 2 and members drop and data that the callbacks single out.
  std::vector<std::string> texts = {
      "2",
      "-0",
      R"("x")",
      "null",
      "[]",
      "{}",
      "[2]",
      R"({"x":1})",
      R"({"a":1,"a":2})",
      R"({"a":2,"a":1})",
      R"({"a":1,"b":2,"a":3})",
      R"({"x":1,"x":2})",
      R"({"a":{},"a":[2],"a":3})",
      R"({"a":[1,2],"b":{},"a":{"drop":1}})",
      R"([{"a":[1,2,{"b":2}]},[2,[2]],{"x":{"x":2}}])",
      R"([[1,2],[3],[[4,5]],{"drop":0},{"k":0}])",
      R"({"x":{"y":[1,2]},"y":[{"x":1}],"z":{"x":[2],"w":{"drop":[]}}})",
      R"({"a":2,"b":{},"c":2,"d":[]})",
      R"({"b":{},"a":2})",
      R"({"drop":{"drop":{"drop":1}}})",
      R"([[[[2]]],{"a":{"b":{"c":[1,2]}}},-0,0,-0.0,[-0,{"z":-0}]])",
      R"({"data":[[1],[2],[3],4,{"a":1},null],"x":1,"data2":[1,2,3]})",
      R"({"data":{"a":1,"b":[1],"c":{"d":1},"e":2},"x":{"data":[1,2,3]}})",
      R"({"data":[1,2],"data":[3,4,5]})",
      R"({"data":[[1,2],[3,4],[5,6]],"success":true})",
      R"([{"x":1,"x":2,"y":{"x":[{"x":3}]}}])",
      R"([[],[[]],[{}],{"a":[]},{"a":{}}])",
  };
  // Wide objects: a key repeated before, at and after the index's start.
  for (const int width : {15, 16, 17, 40}) {
    // Example: width 15 with repeat 7 gives k7 three times (7, an object, then "last"). Repeat 30
    // adds a new key k30 and repeats k0.
    for (const int repeat : {0, 7, 15, 16, 30}) {
      std::string t = "{";
      for (int i = 0; i < width; ++i) t += Format("\"k{}\":{},", i, i);
      // Doubled braces are literal in Format, so for repeat 7 the text ends
      // "k7":{"again":[2]},"k7":"last"}.
      t += Format("\"k{}\":{{\"again\":[2]}},\"k{}\":\"last\"}}", repeat, repeat % width);
      texts.push_back(t);
    }
  }
  return texts;
}

TEST(ParseJson, KeepCallbackSeesWhatTheReadersCallbackSees) {
  for (const std::string& text : BuilderTexts()) {
    int ours_rows = 0, theirs_rows = 0;
    // Separate case lists give each parser its own callbacks and rows counter, so the two runs
    // share no captured state.
    const std::vector<KeepCase> ours_cases = KeepCases(&ours_rows);
    const std::vector<KeepCase> theirs_cases = KeepCases(&theirs_rows);
    for (size_t c = 0; c < ours_cases.size(); ++c) {
      SCOPED_TRACE(std::string(ours_cases[c].label) + ": " + text);
      // Reset for each case, since both counters live across the whole inner loop.
      ours_rows = theirs_rows = 0;
      std::vector<std::string> ours_seen, theirs_seen;
      // Logged records the events its callback sees into the vector, so both parsers' sequences
      // can be compared.
      auto ours = ParseJson(text, kMaxJsonDepth, Logged(ours_cases[c].keep, ours_seen));
      const Json theirs = Json::parse(text, Logged(theirs_cases[c].keep, theirs_seen));
      ASSERT_THAT(ours, IsOk());
      // The reader leaves "discarded" in place of some members it dropped
      // (a value refused after its key was kept, a list refused at its end
      // in an object): we leave them out.
      EXPECT_EQ(ours->dump(), WithoutDiscarded(theirs).dump());
      EXPECT_EQ(ours_seen, theirs_seen);
      EXPECT_EQ(ours_rows, theirs_rows);
    }
  }
}

TEST(ParseJson, NegativeZeroRewriteReachesTheDocument) {
  auto read = ParseJson(R"([-0,0,{"a":-0}])", kMaxJsonDepth, NegativeZeroAsFloat());
  ASSERT_THAT(read, IsOk());
  // Only -0 becomes a float negative zero, dumped as -0.0; plain 0 stays an integer.
  EXPECT_EQ(read->dump(), R"([-0.0,0,{"a":-0.0}])");
}

TEST(ParseOrderedJson, ReadsWhatTheReaderReads) {
  for (const std::string& text : BuilderTexts()) {
    SCOPED_TRACE(text);
    auto ours = ParseOrderedJson(text);
    ASSERT_THAT(ours, IsOk());
    // A repeated key keeps the place of its first member and its last value.
    EXPECT_EQ(ours->dump(), nlohmann::ordered_json::parse(text).dump());
  }
}

TEST(ParseJson, NestingIsBounded) {
  // nested(3) is [[[]]].
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_THAT(ParseJson(nested(kMaxJsonDepth)), IsOk());
  // The message names 256, the default bound, one level below this text's depth.
  EXPECT_THAT(ParseJson(nested(kMaxJsonDepth + 1)),
              IsErrorWith(ErrorKind::kInvalidArgument, "JSON nested more than 256 levels deep"));
  // An explicit bound of 10 replaces the default, both in the check and in the message.
  EXPECT_THAT(ParseOrderedJson(nested(100000), 10),
              IsErrorWith(ErrorKind::kInvalidArgument, "JSON nested more than 10 levels deep"));
}

}  // namespace
}  // namespace halvane::common
