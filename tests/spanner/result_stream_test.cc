#include "spanner/result_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/matchers.h"

namespace halvane::spanner {
namespace {

using common::ErrorKind;
using common::StatusCode;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using Json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Feeds `text` in pieces of `step` bytes; the objects found.
std::vector<std::string> SplitInSteps(const std::string& text, size_t step, common::Status& end) {
  JsonSequenceSplitter splitter;
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); i += step) {
    end = splitter.Feed(std::string_view(text).substr(i, step), out);
    if (!end.ok()) return out;
  }
  end = splitter.Finish();
  return out;
}

TEST(JsonSequenceSplitter, BothFormsAtEveryCut) {
  const std::string a = R"({"values":["a}b","c\"{[","\\"],"n":{"x":[1,{}]}})";
  const std::string b = R"({"values":[]})";
  struct Case {
    const char* label;
    std::string text;
  };
  const Case cases[] = {
      {"array", "[" + a + ",\n" + b + "]"},
      {"array with blanks", " [ \r\n" + a + " , " + b + " ] \n"},
      {"one after another", a + "\n" + b + "\n"},
      {"one after another, no blanks", a + b},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t{1}, size_t{2}, size_t{7}, c.text.size()}) {
      SCOPED_TRACE(std::string(c.label) + ", step " + std::to_string(step));
      common::Status end = common::OkStatus();
      EXPECT_THAT(SplitInSteps(c.text, step, end), ElementsAre(a, b));
      EXPECT_THAT(end, IsOk());
    }
  }
}

TEST(JsonSequenceSplitter, RefusesWhatNoReplyLooksLike) {
  struct Case {
    const char* label;
    const char* text;
    bool at_feed;  // refused as the bytes arrive, not at the end
  };
  const Case cases[] = {
      {"not an object", "[1]", true},
      {"trailing comma", R"([{"a":1},])", true},
      {"missing comma", R"([{"a":1} {"b":2}])", true},
      {"text after the array", R"([{"a":1}] {"b":2})", true},
      {"unfinished object", R"({"a":"}")", false},
      {"unclosed array", R"([{"a":1})", false},
      {"bare word", "null", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JsonSequenceSplitter splitter;
    std::vector<std::string> out;
    common::Status fed = splitter.Feed(c.text, out);
    common::Status end = fed.ok() ? splitter.Finish() : fed;
    ASSERT_FALSE(end.ok());
    if (c.at_feed) {
      EXPECT_THAT(fed, IsErrorWith(ErrorKind::kService,
                                   "The service returned a malformed streamed result."));
    } else {
      // The body ended early: a cut connection, which a read may resume.
      EXPECT_THAT(end, IsErrorWith(ErrorKind::kNetwork,
                                   "The streamed result ended in the middle of a reply."));
    }
  }
}

// An object is refused once it grows past the bound, fed whole or in
// pieces; one just within it passes.
TEST(JsonSequenceSplitter, AnObjectPastTheBoundIsRefused) {
  const std::string fits = R"({"values":[")" + std::string(85, 'x') + R"("]})";
  ASSERT_EQ(fits.size(), 100u);
  for (size_t step : {size_t{1}, size_t{30}, size_t{200}}) {
    SCOPED_TRACE(step);
    JsonSequenceSplitter splitter(100);
    std::vector<std::string> out;
    common::Status end = common::OkStatus();
    const std::string text = fits + "\n" + R"({"values":[")" + std::string(86, 'y') + R"("]})";
    for (size_t i = 0; i < text.size() && end.ok(); i += step) {
      end = splitter.Feed(std::string_view(text).substr(i, step), out);
    }
    EXPECT_THAT(end, IsErrorWith(ErrorKind::kService,
                                 "A part of the streamed result is larger than 100 bytes; it was "
                                 "not read."));
    EXPECT_EQ(end.error().code(), StatusCode::kResourceExhausted);
    EXPECT_THAT(out, ElementsAre(fits));
  }
}

TEST(MergeChunk, FollowsTheReferenceRules) {
  struct Case {
    const char* label;
    const char* value;
    const char* next;
    const char* merged;
  };
  const Case cases[] = {
      {"strings join", R"("ab")", R"("cd")", R"("abcd")"},
      {"list ending in a string", R"(["a","b"])", R"(["c","d"])", R"(["a","bc","d"])"},
      {"list ending in a list", R"([["a"],["b"]])", R"([["c"],["d"]])", R"([["a"],["bc"],["d"]])"},
      {"nested chunk inside a list", R"([["a","b"]])", R"([["c"]])", R"([["a","bc"]])"},
      {"list ending in a number", R"(["1",2])", R"([3])", R"(["1",2,3])"},
      {"list ending in null", R"([null])", R"([null])", R"([null,null])"},
      {"empty list", R"([])", R"(["a"])", R"(["a"])"},
      {"objects", R"({"a":"x","b":["1"]})", R"({"b":["2"],"c":3})",
       R"({"a":"x","b":["12"],"c":3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Json value = Json::parse(c.value), next = Json::parse(c.next);
    ASSERT_THAT(MergeChunk(value, next), IsOk());
    EXPECT_EQ(value, Json::parse(c.merged));
  }
  for (auto [value, next] : {std::pair{"1", "2"}, std::pair{"true", "false"},
                             std::pair{R"("a")", R"(["b"])"}, std::pair{"null", "null"}}) {
    SCOPED_TRACE(value);
    Json v = Json::parse(value), n = Json::parse(next);
    EXPECT_THAT(MergeChunk(v, n), IsErrorWith(ErrorKind::kService,
                                              "The service returned a malformed streamed result."));
  }
}

Json Metadata(const Json& fields) { return {{"rowType", {{"fields", fields}}}}; }

// The rows `parts` make, each row's values as their JSON text.
std::vector<std::string> Assemble(ResultSetAssembler& assembler, const std::vector<Json>& parts) {
  std::deque<Row> rows;
  for (Json part : parts) {
    auto added = assembler.Add(part, rows);
    EXPECT_THAT(added, IsOk());
    if (!added.ok()) break;
  }
  std::vector<std::string> out;
  for (const Row& row : rows) {
    std::string text;
    for (const Value& v : row) {
      auto wire = EncodeValue(v);
      text += (text.empty() ? "" : " ") + (wire.ok() ? wire->dump() : "?");
    }
    out.push_back(text);
  }
  return out;
}

TEST(ResultSetAssembler, RowsCompleteAcrossChunkedValues) {
  const Json fields = {
      {{"name", "s"}, {"type", {{"code", "STRING"}}}},
      {{"name", "a"}, {"type", {{"code", "ARRAY"}, {"arrayElementType", {{"code", "STRING"}}}}}}};
  ResultSetAssembler assembler;
  auto rows = Assemble(
      assembler, {
                     {{"metadata", Metadata(fields)}, {"values", {"ab"}}, {"chunkedValue", true}},
                     {{"values", {"c", {"x", "y"}}}, {"chunkedValue", true}, {"resumeToken", "t1"}},
                     {{"values", {{"z"}}}, {"chunkedValue", true}},
                     {{"values", {{"w", "v"}, "next"}}},
                     {{"values", {Json::array()}}, {"stats", {{"rowCountExact", "2"}}}},
                 });
  EXPECT_THAT(rows, ElementsAre(R"("abc" ["x","yzw","v"])", R"("next" [])"));
  EXPECT_EQ(assembler.resume_token(), "t1");
  EXPECT_EQ(assembler.row_count_exact(), 2);
  EXPECT_FALSE(assembler.mid_row());
  ASSERT_EQ(assembler.fields().size(), 2u);
  EXPECT_EQ(assembler.fields()[1].type->ErrorString(), "array<string>");
}

// A value merged from chunks is bounded as it grows; values that follow one
// another in chunks are each bounded on their own.
TEST(ResultSetAssembler, AChunkedValuePastTheBoundIsRefused) {
  const Json fields = {
      {{"name", "s"}, {"type", {{"code", "STRING"}}}},
      {{"name", "a"}, {"type", {{"code", "ARRAY"}, {"arrayElementType", {{"code", "STRING"}}}}}}};
  auto part = [](Json values, bool chunked) {
    return Json{{"values", std::move(values)}, {"chunkedValue", chunked}};
  };
  const std::string ten = "0123456789";
  ResultSetAssembler within(40);
  std::vector<Json> parts = {{{"metadata", Metadata(fields)}}};
  for (int i = 0; i < 10; ++i) {
    parts.push_back(part(Json::array({ten}), true));
    parts.push_back(part(Json::array({ten, Json::array({ten})}), true));
    parts.push_back(part(Json::array({Json::array({ten})}), false));
  }
  EXPECT_EQ(Assemble(within, parts).size(), 10u);

  struct Case {
    const char* label;
    std::vector<Json> parts;
  };
  const Case cases[] = {
      {"a string",
       {part(Json::array({ten + ten + ten + "x"}), true), part(Json::array({ten}), true)}},
      {"a list",
       {part(Json::array({"s", Json::array({ten + ten})}), true),
        part(Json::array({Json::array({ten, ten})}), false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResultSetAssembler assembler(40);
    std::deque<Row> rows;
    Json head = {{"metadata", Metadata(fields)}};
    ASSERT_THAT(assembler.Add(head, rows), IsOk());
    common::Status last = common::OkStatus();
    for (Json p : c.parts) {
      last = assembler.Add(p, rows);
      if (!last.ok()) break;
    }
    EXPECT_THAT(last, IsErrorWith(ErrorKind::kService,
                                  "A value of the streamed result is larger than 40 bytes; it was "
                                  "not read."));
  }
}

TEST(ResultSetAssembler, ARowInProgressIsRestored) {
  const Json fields = {{{"name", "s"}, {"type", {{"code", "STRING"}}}},
                       {{"name", "n"}, {"type", {{"code", "INT64"}}}}};
  ResultSetAssembler assembler;
  std::deque<Row> rows;
  Json first = {{"metadata", Metadata(fields)}, {"values", {"ab"}}, {"chunkedValue", true}};
  ASSERT_THAT(assembler.Add(first, rows), IsOk());
  auto saved = assembler.SavePartial();
  EXPECT_TRUE(assembler.mid_row());
  Json lost = {{"values", {"LOST", "1"}}};
  ASSERT_THAT(assembler.Add(lost, rows), IsOk());
  rows.clear();
  assembler.RestorePartial(saved);
  EXPECT_THAT(Assemble(assembler, {{{"values", {"c", "7"}}}}), ElementsAre(R"("abc" "7")"));
}

TEST(ResultSetAssembler, MalformedSetsAreRefused) {
  const Json one = {{{"name", "n"}, {"type", {{"code", "INT64"}}}}};
  struct Case {
    const char* label;
    std::vector<Json> parts;
    const char* message;
  };
  const Case cases[] = {
      {"values before the columns",
       {{{"values", {"1"}}}},
       "The service returned a malformed result set without columns."},
      {"values without columns",
       {{{"metadata", Metadata(Json::array())}, {"values", {"1"}}}},
       "The service returned a malformed streamed result."},
      {"chunked number",
       {{{"metadata", Metadata(one)}, {"values", {"1"}}, {"chunkedValue", true}},
        {{"values", {2}}}},
       "The service returned a malformed streamed result."},
      {"value that does not fit",
       {{{"metadata", Metadata(one)}, {"values", {"x"}}}},
       "Invalid INT64 value."},
      {"values not a list",
       {{{"metadata", Metadata(one)}, {"values", "1"}}},
       "The service returned a malformed streamed result."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResultSetAssembler assembler;
    std::deque<Row> rows;
    common::Status last = common::OkStatus();
    for (Json part : c.parts) {
      last = assembler.Add(part, rows);
      if (!last.ok()) break;
    }
    ASSERT_FALSE(last.ok());
    EXPECT_EQ(last.error().message(), c.message);
  }
}

}  // namespace
}  // namespace halvane::spanner
