#include "spanner/result_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "common/format.h"
#include "common/matchers.h"
#include "spanner/json_text.h"
#include "spanner/streamed_parts.h"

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
      // The body ended as a whole one does (a cut is the transport's error),
      // its text did not: sent again, it would most likely end so again.
      EXPECT_THAT(end, IsErrorWith(ErrorKind::kService,
                                   "The service returned a malformed streamed result: it ended "
                                   "before its text was whole."));
    }
    EXPECT_EQ(end.error().code(), StatusCode::kInternal);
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

struct MergeCase {
  const char* label;
  const char* value;
  const char* next;
  const char* merged;
};
const MergeCase kMerges[] = {
    {"strings join", R"("ab")", R"("cd")", R"("abcd")"},
    {"list ending in a string", R"(["a","b"])", R"(["c","d"])", R"(["a","bc","d"])"},
    {"list ending in a list", R"([["a"],["b"]])", R"([["c"],["d"]])", R"([["a"],["bc"],["d"]])"},
    {"nested chunk inside a list", R"([["a","b"]])", R"([["c"]])", R"([["a","bc"]])"},
    {"list ending in a number", R"(["1",2])", R"([3])", R"(["1",2,3])"},
    {"list ending in null", R"([null])", R"([null])", R"([null,null])"},
    {"empty list", R"([])", R"(["a"])", R"(["a"])"},
    {"empty continuation", R"(["a"])", R"([])", R"(["a"])"},
    {"blanks", R"( [ "a" , [ "b" ] ] )", R"([ [ "c" , "d" ] , "e" ])", R"(["a",["bc","d"],"e"])"},
    {"escapes", R"(["a\"","b\\"])", R"(["\\c","\u0041"])", R"(["a\"","b\\\\c","A"])"},
    // Objects that are not merged, beside chunks that are: read as they came.
    {"list ending in an object, empty continuation", R"([1,{"a":"x"}])", R"([])",
     R"([1,{"a":"x"}])"},
    {"object before the string that goes on", R"([{"a":["x"]},"b"])", R"(["c",{"d":1}])",
     R"([{"a":["x"]},"bc",{"d":1}])"},
    {"object in the list that goes on", R"([[{"a":"x"},"b"]])", R"([["c"]])",
     R"([[{"a":"x"},"bc"]])"},
    {"strings holding braces", R"("{\"a\":")", R"("[1]}")", R"("{\"a\":[1]}")"},
};
// Kinds that differ, scalars that go on, and objects: the service sends
// none, and two to merge are refused wherever they stand, however small.
const std::pair<const char*, const char*> kUnmergeable[] = {
    {"1", "2"},
    {"true", "false"},
    {R"("a")", R"(["b"])"},
    {"null", "null"},
    {R"(["a"])", "{}"},
    {"{}", "{}"},
    {R"({"a":"x","b":["1"]})", R"({"b":["2"],"c":3})"},
    {R"([1,{"a":"x"}])", R"([{"a":"y"},2])"},
    {R"([1,{"a":"x"}])", R"([2])"},
    {R"([["a",{"b":["c"]}]])", R"([[{"b":["d"]}]])"},
};

// The row of a reply merges chunks in its text, however many chunks a value
// comes in.
TEST(RowBuilder, MergesChunksInTheirText) {
  for (const MergeCase& c : kMerges) {
    SCOPED_TRACE(c.label);
    RowBuilder row(1 << 20, 1 << 20);
    ASSERT_THAT(row.Append(c.value, true), IsOk());
    ASSERT_THAT(row.Continue(c.next, false), IsOk());
    auto taken = row.Take();
    EXPECT_EQ(Json::parse(taken->text), Json::parse(c.merged));
  }
  for (auto [value, next] : kUnmergeable) {
    SCOPED_TRACE(value);
    RowBuilder row(1 << 20, 1 << 20);
    ASSERT_THAT(row.Append(value, true), IsOk());
    EXPECT_THAT(
        row.Continue(next, false),
        IsErrorWith(ErrorKind::kService, "The service returned a malformed streamed result."));
  }
  // One list in many chunks, cut at every depth, beside a value before it.
  const char* chunks[] = {R"([["a"]])", R"([["b","c"]])", R"([["d"],"e"])", R"(["f",["g",["h"]]])",
                          R"([[[]]])",  R"([[["i"],1]])", R"([])"};
  RowBuilder row(1 << 20, 1 << 20);
  ASSERT_THAT(row.Append(R"("first")", false), IsOk());
  ASSERT_THAT(row.Append(chunks[0], true), IsOk());
  for (size_t i = 1; i < std::size(chunks); ++i) {
    SCOPED_TRACE(chunks[i]);
    ASSERT_THAT(row.Continue(chunks[i], i + 1 < std::size(chunks)), IsOk());
  }
  auto taken = row.Take();
  ASSERT_EQ(taken->starts.size(), 2u);
  EXPECT_EQ(Json::parse(taken->text.substr(taken->starts[1])),
            Json::parse(R"([["ab","cd"],"ef",["g",["hi"],1]])"));
}

Json Metadata(const Json& fields) { return {{"rowType", {{"fields", fields}}}}; }

// Adds one part, given as JSON, as its text comes.
common::Status AddPart(ResultSetAssembler& assembler, const Json& part, RowQueue& rows) {
  HV_ASSIGN_OR_RETURN(auto text, ReadPartialResultSet(part.dump()));
  return assembler.Add(std::move(text), rows);
}

// Reads every row of `rows`, each as its values' JSON text.
std::vector<std::string> RowTexts(const ResultSetAssembler& assembler, RowQueue& rows) {
  std::vector<std::string> out;
  while (!rows.empty()) {
    auto row = assembler.TakeRow(rows);
    EXPECT_THAT(row, IsOk());
    if (!row.ok()) break;
    std::string text;
    for (const Value& v : *row) {
      auto wire = EncodeValue(v);
      text += (text.empty() ? "" : " ") + (wire.ok() ? wire->dump() : "?");
    }
    out.push_back(text);
  }
  return out;
}

// The rows `parts` make, each row's values as their JSON text.
std::vector<std::string> Assemble(ResultSetAssembler& assembler, const std::vector<Json>& parts) {
  RowQueue rows;
  for (const Json& part : parts) {
    auto added = AddPart(assembler, part, rows);
    EXPECT_THAT(added, IsOk());
    if (!added.ok()) break;
  }
  return RowTexts(assembler, rows);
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
    RowQueue rows;
    ASSERT_THAT(AddPart(assembler, {{"metadata", Metadata(fields)}}, rows), IsOk());
    common::Status last = common::OkStatus();
    for (const Json& p : c.parts) {
      last = AddPart(assembler, p, rows);
      if (!last.ok()) break;
    }
    EXPECT_THAT(last, IsErrorWith(ErrorKind::kService,
                                  "A value of the streamed result is larger than 40 bytes; it was "
                                  "not read."));
  }
}

// A stream resumed from a token goes on with the row that was in progress
// at the token, whatever came after it: chunks merged into it, or the row
// completed and handed out.
TEST(ResultSetAssembler, ARowInProgressIsRestored) {
  const Json fields = {
      {{"name", "s"}, {"type", {{"code", "STRING"}}}},
      {{"name", "a"}, {"type", {{"code", "ARRAY"}, {"arrayElementType", {{"code", "STRING"}}}}}}};
  struct Case {
    const char* label;
    std::vector<Json> lost;  // parts after the token, lost with the stream
  };
  const Case cases[] = {
      {"nothing", {}},
      {"a chunk merged", {{{"values", {{"LOST"}}}, {"chunkedValue", true}}}},
      {"the row ended and the next begun", {{{"values", {{"LOST", "x"}, "y"}}}}},
      {"rows ended", {{{"values", {{"LOST"}, "y", {"z"}, "w"}}, {"chunkedValue", true}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResultSetAssembler assembler;
    RowQueue rows;
    ASSERT_THAT(AddPart(assembler,
                        {{"metadata", Metadata(fields)},
                         {"values", {"r1", {"a", "b"}, "r2", {"c", "d"}}},
                         {"chunkedValue", true}},
                        rows),
                IsOk());
    assembler.MarkResumePoint();
    EXPECT_TRUE(assembler.mid_row());
    for (const Json& part : c.lost) ASSERT_THAT(AddPart(assembler, part, rows), IsOk());
    EXPECT_THAT(RowTexts(assembler, rows), ::testing::Not(::testing::IsEmpty()));
    assembler.RewindToResumePoint();
    EXPECT_THAT(Assemble(assembler, {{{"values", {{"e"}, "r3", Json::array()}}}}),
                ElementsAre(R"("r2" ["c","de"])", R"("r3" [])"));
    // Again from the same token.
    assembler.RewindToResumePoint();
    assembler.RewindToResumePoint();
    EXPECT_THAT(Assemble(assembler, {{{"values", {{"f"}, "r3", Json::array()}}}}),
                ElementsAre(R"("r2" ["c","df"])", R"("r3" [])"));
  }
}

// A part gets the result further with its columns the first time, a value
// begun, text added to a chunked value or a row completed; one that brings
// none of these is filler, whatever it holds.
TEST(ResultSetAssembler, SaysWhetherAPartGotTheResultFurther) {
  const Json fields = {
      {{"name", "s"}, {"type", {{"code", "STRING"}}}},
      {{"name", "a"}, {"type", {{"code", "ARRAY"}, {"arrayElementType", {{"code", "STRING"}}}}}}};
  const Json chunk = {{"chunkedValue", true}};
  auto values = [](Json v, const Json& more = Json::object()) {
    Json part = more;
    part["values"] = std::move(v);
    return part;
  };
  struct Step {
    const char* label;
    Json part;
    bool brought;
  };
  const Step steps[] = {
      {"the columns", {{"metadata", Metadata(fields)}}, true},
      {"nothing", Json::object(), false},
      {"no values", values(Json::array()), false},
      {"the columns again", {{"metadata", Metadata(fields)}, {"values", Json::array()}}, false},
      {"a token alone", {{"resumeToken", "t1"}}, false},
      {"a value begun", values({"a"}, chunk), true},
      {"an empty chunk", values({""}, chunk), false},
      {"text added", values({"b"}, chunk), true},
      {"an empty last chunk, the row not whole", values({""}), false},
      {"a list begun", values({{"x"}}, chunk), true},
      {"an empty list", values({Json::array()}, chunk), false},
      {"an empty string in a list", values({{""}}, chunk), false},
      {"an empty last chunk that completes the row", values({Json::array()}), true},
      {"a whole row", values({"c", {"y"}}), true},
  };
  ResultSetAssembler assembler;
  RowQueue rows;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    auto text = ReadPartialResultSet(step.part.dump());
    ASSERT_THAT(text, IsOk());
    bool brought = !step.brought;
    ASSERT_THAT(assembler.Add(*std::move(text), rows, &brought), IsOk());
    EXPECT_EQ(brought, step.brought);
  }
  EXPECT_THAT(RowTexts(assembler, rows), ElementsAre(R"("ab" ["x"])", R"("c" ["y"])"));
}

// Whatever is wrong with a reply, the service wrote it: the error is never
// the caller's (INVALID_ARGUMENT) but the service's, INTERNAL. A value of
// the wrong kind for its column names the column.
TEST(ResultSetAssembler, MalformedSetsAreRefused) {
  const Json one = {{{"name", "n"}, {"type", {{"code", "INT64"}}}}};
  auto column = [](Json type) { return Metadata({{{"name", "c"}, {"type", std::move(type)}}}); };
  auto array_of = [](Json element) {
    return Json{{"code", "ARRAY"}, {"arrayElementType", std::move(element)}};
  };
  const Json pair = {{"code", "STRUCT"},
                     {"structType",
                      {{"fields",
                        {{{"name", "a"}, {"type", {{"code", "INT64"}}}},
                         {{"name", "b"}, {"type", {{"code", "STRING"}}}}}}}}};
  Json deep = {{"code", "INT64"}};
  for (int i = 0; i < 40; ++i) deep = array_of(std::move(deep));
  struct Case {
    const char* label;
    std::vector<Json> parts;
    const char* message;
  };
  const Case cases[] = {
      {"INT64 as a float",
       {{{"metadata", column({{"code", "INT64"}})}, {"values", {1.0}}}},
       "The service returned a malformed value in column 1 (c): invalid INT64 value: not a "
       "decimal integer."},
      {"BOOL as text",
       {{{"metadata", column({{"code", "BOOL"}})}, {"values", {"true"}}}},
       "The service returned a malformed value in column 1 (c): invalid BOOL value: not true or "
       "false."},
      {"STRING as a number",
       {{{"metadata", column({{"code", "STRING"}})}, {"values", {5}}}},
       "The service returned a malformed value in column 1 (c): invalid STRING value: not a "
       "string."},
      {"ARRAY as text",
       {{{"metadata", column(array_of({{"code", "INT64"}}))}, {"values", {"[\"1\"]"}}}},
       "The service returned a malformed value in column 1 (c): invalid ARRAY value: not a list."},
      {"STRUCT of the wrong arity",
       {{{"metadata", column(pair)}, {"values", {{"1"}}}}},
       "The service returned a malformed value in column 1 (c): invalid STRUCT value: not a list "
       "of one value per field."},
      {"FLOAT64 as a boolean",
       {{{"metadata", column({{"code", "FLOAT64"}})}, {"values", {true}}}},
       "The service returned a malformed value in column 1 (c): invalid FLOAT64 value: not a "
       "number."},
      {"no such date",
       {{{"metadata", column({{"code", "DATE"}})}, {"values", {"2024-02-30"}}}},
       "The service returned a malformed value in column 1 (c): invalid DATE value: no such date."},
      {"a column without a name",
       {{{"metadata", Metadata({{{"type", {{"code", "INT64"}}}}})}, {"values", {"1", "x"}}}},
       "The service returned a malformed value in column 1: invalid INT64 value."},
      {"a type nested too deeply",
       {{{"metadata", column(deep)}}},
       "The service returned a malformed column type: the type nests too deeply."},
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
       "The service returned a malformed value in column 1 (n): invalid INT64 value."},
      {"values not a list",
       {{{"metadata", Metadata(one)}, {"values", "1"}}},
       "The service returned a malformed streamed result."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResultSetAssembler assembler;
    RowQueue rows;
    common::Status last = common::OkStatus();
    for (const Json& part : c.parts) {
      last = AddPart(assembler, part, rows);
      if (!last.ok()) break;
    }
    // A value is read only when its row is.
    while (last.ok() && !rows.empty()) {
      auto row = assembler.TakeRow(rows);
      if (!row.ok()) last = row.error();
    }
    ASSERT_FALSE(last.ok());
    EXPECT_EQ(last.error().message(), c.message);
    EXPECT_EQ(last.error().kind(), ErrorKind::kService);
    EXPECT_EQ(last.error().code(), StatusCode::kInternal);
  }
}

// A row whose values come in several parts is bounded as a whole, whether
// it grows by whole values or by chunks of its last one.
// Parts that hold no value (a result without columns, a part before the
// columns) add no row, in either form.
TEST(ResultSetAssembler, PartsWithoutValuesAddNoRow) {
  const Json one = {{{"name", "a"}, {"type", {{"code", "INT64"}}}}};
  const std::vector<std::vector<Json>> cases = {
      {{{"values", Json::array()}}, {{"metadata", Metadata(one)}, {"values", Json::array()}}},
      {{{"metadata", Metadata(Json::array())}, {"values", Json::array()}}},
  };
  for (const auto& parts : cases) {
    ResultSetAssembler assembler;
    EXPECT_THAT(Assemble(assembler, parts), ::testing::IsEmpty());
  }
  for (const char* rows : {"[]", "[[]]", "[[],[]]"}) {
    SCOPED_TRACE(rows);
    auto read =
        ReadResultSet(R"({"metadata":{"rowType":{"fields":[]}},"rows":)" + std::string(rows) + "}");
    ASSERT_THAT(read, IsOk());
    ResultSetAssembler assembler;
    RowQueue queue;
    EXPECT_THAT(assembler.Add(*std::move(read), queue), IsOk());
    EXPECT_TRUE(queue.empty());
  }
}

TEST(ResultSetAssembler, ARowPastItsBoundIsRefused) {
  const Json fields = {{{"name", "a"}, {"type", {{"code", "STRING"}}}},
                       {{"name", "b"}, {"type", {{"code", "STRING"}}}},
                       {{"name", "c"}, {"type", {{"code", "STRING"}}}}};
  const std::string twenty(20, 'x'), ten(10, 'y');
  struct Case {
    const char* label;
    std::vector<Json> parts;
    bool refused;
  };
  const Case cases[] = {
      {"within", {{{"values", {twenty}}}, {{"values", {twenty}}}, {{"values", {"y"}}}}, false},
      {"values in parts of their own",
       {{{"values", {twenty}}}, {{"values", {twenty}}}, {{"values", {twenty}}}},
       true},
      {"a chunk of the last value",
       {{{"values", {twenty, ten}}, {"chunkedValue", true}},
        {{"values", {ten}}, {"chunkedValue", true}},
        {{"values", {ten}}, {"chunkedValue", true}}},
       true},
      // One part's whole rows are bounded by the part.
      {"a row within one part", {{{"values", {twenty, twenty, twenty}}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResultSetAssembler assembler(40, 50);
    RowQueue rows;
    common::Status last = AddPart(assembler, {{"metadata", Metadata(fields)}}, rows);
    for (const Json& part : c.parts) {
      if (last.ok()) last = AddPart(assembler, part, rows);
    }
    if (c.refused) {
      EXPECT_THAT(last, IsErrorWith(ErrorKind::kService,
                                    "A row of the streamed result is larger than 50 bytes; it "
                                    "was not read."));
    } else {
      // One row put together (its values, read into memory, are past the
      // bound of 50 bytes: the next test's matter).
      EXPECT_THAT(last, IsOk());
      ASSERT_FALSE(rows.empty());
      rows.pop_front();
      EXPECT_TRUE(rows.empty());
    }
  }
}

// What a row's values read into memory is bounded, whatever their types:
// strings, lists, the JSON text of a type this layer does not know (charged
// as it is written, numbers as long as they are written, and the members of
// its objects as they are found), and the values themselves, many columns of
// small ones too. Under the bound each reads.
TEST(ResultSetAssembler, ARowsValuesAreBoundedInMemoryWhateverTheirTypes) {
  constexpr size_t kBound = 4096;
  auto repeat = [](const std::string& item, size_t n, const char* open, const char* close) {
    std::string out = open;
    for (size_t i = 0; i < n; ++i) out += (i == 0 ? "" : ",") + item;
    return out + close;
  };
  struct Case {
    const char* label;
    const char* type;
    size_t columns;
    std::string within, past;  // one value's text
  };
  const std::string proto = R"({"code":"PROTO"})";
  std::string keys;
  for (int i = 0; i < 1000; ++i) keys += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\":1";
  const Case cases[] = {
      {"a string", R"({"code":"STRING"})", 1, "\"" + std::string(3000, 'x') + "\"",
       "\"" + std::string(5000, 'x') + "\""},
      {"bytes", R"({"code":"BYTES"})", 1, "\"" + std::string(4000, 'A') + "\"",
       "\"" + std::string(6000, 'A') + "\""},
      {"NUMERIC's text", R"({"code":"NUMERIC"})", 1, "\"" + std::string(3000, '1') + "\"",
       "\"" + std::string(5000, '1') + "\""},
      {"an array of integers", R"({"code":"ARRAY","arrayElementType":{"code":"INT64"}})", 1,
       repeat(R"("1")", 20, "[", "]"), repeat(R"("1")", 100, "[", "]")},
      {"a string of a type not known here", proto.c_str(), 1, "\"" + std::string(3000, 'x') + "\"",
       "\"" + std::string(5000, 'x') + "\""},
      {"a list of lists of a type not known here", proto.c_str(), 1, repeat("[]", 20, "[", "]"),
       repeat("[]", 2000, "[", "]")},
      // 9e15 is written 9000000000000000.0: 1,500 bytes of text, 5,700 written.
      {"a list of numbers of a type not known here", proto.c_str(), 1, repeat("9e15", 20, "[", "]"),
       repeat("9e15", 300, "[", "]")},
      {"an object of a type not known here", proto.c_str(), 1, repeat(R"("a":1)", 1, "{", "}"),
       "{" + keys + "}"},
      {"many columns", R"({"code":"INT64"})", 20, R"("1")", R"("1")"},
      {"more columns", R"({"code":"INT64"})", 80, R"("1")", R"("1")"},
  };
  for (const Case& c : cases) {
    for (const bool past : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (past ? ", past the bound" : ", within it"));
      // "many columns" is within the bound, "more columns" past it, with
      // the same value.
      const bool refused = c.columns > 1 ? c.columns > 40 : past;
      const Json type = Json::parse(c.type);
      Json fields = Json::array();
      for (size_t i = 0; i < c.columns; ++i) fields.push_back({{"name", "v"}, {"type", type}});
      const std::string& value = past ? c.past : c.within;
      std::string values;
      for (size_t i = 0; i < c.columns; ++i) values += (i == 0 ? "" : ",") + value;
      auto part = ReadPartialResultSet(R"({"metadata":)" + Metadata(fields).dump() +
                                       R"(,"values":[)" + values + "]}");
      ASSERT_THAT(part, IsOk());
      ResultSetAssembler assembler(kMaxStreamObjectBytes, kBound);
      RowQueue rows;
      ASSERT_THAT(assembler.Add(*std::move(part), rows), IsOk());
      auto row = assembler.TakeRow(rows);
      if (!refused) {
        EXPECT_THAT(row, IsOk());
        continue;
      }
      EXPECT_THAT(row, IsErrorWith(ErrorKind::kService,
                                   "A row of the streamed result is larger than 4096 bytes; it "
                                   "was not read."));
      if (!row.ok()) {
        EXPECT_EQ(row.error().code(), StatusCode::kResourceExhausted);
      }
    }
  }
}

// The columns a result states are read into memory bounded in step with
// their text (4 times it, and here 64 KiB more), in either form of the
// reply: many columns of one type, or of types each its own as report and
// export queries give them, read; types that each take far more than their
// text are refused before they are made.
TEST(ReadPartialResultSet, ColumnsAreBoundedInStepWithTheirText) {
  constexpr size_t kExtra = 64 << 10;
  using ::halvane::testing::JoinedFields;
  using ::halvane::testing::RowTypeOf;
  auto one_struct = [](const std::string& struct_fields) {
    return RowTypeOf(R"({"type":{"code":"STRUCT","structType":{"fields":[)" + struct_fields +
                     "]}}}");
  };
  struct Case {
    const char* label;
    std::string metadata;
    bool refused;
  };
  const Case cases[] = {
      {"20,000 columns of one type",
       RowTypeOf(
           JoinedFields(20000, [](size_t) { return R"({"name":"c","type":{"code":"INT64"}})"; })),
       false},
      {"200 columns, each an array of structs of 10 fields named for it",
       ::halvane::testing::OwnTypeColumns(200, 10, true, true), false},
      {"60 columns, each an array of structs of 60 fields named for it",
       ::halvane::testing::OwnTypeColumns(60, 60, true, true), false},
      {"1,000 columns, each STRUCT<a_i INT64, b STRING>",
       ::halvane::testing::OwnTypeColumns(1000, 2, false, false), false},
      {"one struct of 1,000 fields of types not known here",
       one_struct(JoinedFields(
           1000, [](size_t i) { return R"({"type":{"code":"X)" + std::to_string(i) + R"("}})"; })),
       false},
      {"5,000 columns, each of a type not known here of its own",
       ::halvane::testing::UnknownTypeColumns(5000), true},
      {"one struct of 2,000 structs",
       one_struct(JoinedFields(2000, [](size_t) { return R"({"type":{"code":"STRUCT"}})"; })),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const bool whole : {false, true}) {
      auto read = whole ? ReadResultSet(R"({"metadata":)" + c.metadata + "}", kExtra)
                        : ReadPartialResultSet(R"({"metadata":)" + c.metadata + "}", kExtra);
      if (!c.refused) {
        ASSERT_THAT(read, IsOk());
        EXPECT_FALSE(read->metadata->fields.empty());
        continue;
      }
      EXPECT_THAT(read, IsErrorWith(ErrorKind::kService,
                                    common::Format("The columns of the result would take more "
                                                   "than {} bytes in memory, 4 times the text "
                                                   "that states them and 65536 bytes more; they "
                                                   "were not read.",
                                                   4 * c.metadata.size() + kExtra)));
      if (!read.ok()) {
        EXPECT_EQ(read.error().code(), StatusCode::kResourceExhausted);
      }
    }
  }
  // With the default room, 16 MiB, the last reads.
  EXPECT_THAT(ReadPartialResultSet(R"({"metadata":)" + cases[std::size(cases) - 1].metadata + "}"),
              IsOk());
}

// Columns whose types are stated alike, but for the blanks between their
// tokens, share one decoder and one type record; types that differ in a
// name or a code, even one written with an escape, do not.
TEST(ReadPartialResultSet, ColumnsOfTypesStatedAlikeShareTheirType) {
  const std::string metadata =
      R"({"rowType":{"fields":[)"
      R"({"name":"a","type":{"code":"STRUCT","structType":{"fields":[{"name":"x","type":{"code":"INT64"}}]}}},)"
      R"({"name":"b","type": { "code" : "STRUCT" , "structType" : { "fields" : [ { "name" : "x" , "type" : { "code" : "INT64" } } ] } } },)"
      R"({"name":"c","type":{"code":"STRUCT","structType":{"fields":[{"name":"y","type":{"code":"INT64"}}]}}},)"
      R"({"name":"d","type":{"code":"STRUCT","structType":{"fields":[{"name":"\u0078","type":{"code":"INT64"}}]}}},)"
      R"({"name":"e","type":{"code":"STRUCT","structType":{"fields":[{"name":"x ","type":{"code":"INT64"}}]}}})"
      "]}}";
  auto read = ReadPartialResultSet(R"({"metadata":)" + metadata + "}");
  ASSERT_THAT(read, IsOk());
  const Columns& columns = *read->metadata;
  ASSERT_EQ(columns.fields.size(), 5u);
  EXPECT_THAT(columns.decoder_of, ElementsAre(0, 0, 1, 2, 3));
  EXPECT_EQ(columns.decoders.size(), 4u);
  EXPECT_EQ(columns.fields[0].type, columns.fields[1].type);
  EXPECT_NE(columns.fields[0].type, columns.fields[2].type);
  EXPECT_EQ(columns.fields[3].type->StructTypes[0]->Name, "x");
  EXPECT_EQ(columns.fields[4].type->StructTypes[0]->Name, "x ");
}

// A part's values are found, not read, in either form of the stream,
// whatever blanks it holds; its error, or a part that is not one, is
// reported.
TEST(ReadPartialResultSet, FindsTheValuesInEitherForm) {
  const char* forms[] = {
      R"({"values":["a",["b",{"c":1}],null,"d\"]"],"resumeToken":"t"})",
      R"({"result": {"values" : [ "a" , [ "b" , { "c" : 1 } ] ,
          null , "d\"]" ] , "resumeToken" : "t" } })",
      R"({"resumeToken":"t","values":["x"],"\u0076alues":["a",["b",{"c":1}],null,"d\"]"]})",
  };
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    auto part = ReadPartialResultSet(form);
    ASSERT_THAT(part, IsOk());
    EXPECT_EQ(part->head, (Json{{"resumeToken", "t"}}));
    ASSERT_NE(part->values, nullptr);
    std::vector<Json> values;
    for (uint32_t start : part->values->starts) {
      std::string_view text = part->values->text;
      values.push_back(Json::parse(text.substr(start, json_text::ValueEnd(text, start) - start)));
    }
    EXPECT_EQ(Json(values), Json::parse(R"(["a",["b",{"c":1}],null,"d\"]"])"));
  }
  auto none = ReadPartialResultSet(R"({"values":null,"metadata":{}})");
  ASSERT_THAT(none, IsOk());
  EXPECT_EQ(none->values, nullptr);
  // What the layer does not read is not read into a document.
  auto other = ReadPartialResultSet(
      R"({"junk":[[1],{"a":2}],"stats":{"queryPlan":{"n":[3]},"rowCountExact":"2"},"values":[]})");
  ASSERT_THAT(other, IsOk());
  EXPECT_EQ(other->head, (Json{{"stats", {{"rowCountExact", "2"}}}}));

  EXPECT_THAT(ReadPartialResultSet(R"({"error":{"code":5,"message":"gone","details":[{}]}})"),
              IsErrorWith(ErrorKind::kService, "gone"));
  for (const char* malformed :
       {R"({"values":"a"})", R"({"values":[1,]})", "[1]", R"({"values":["a\u00"]})"}) {
    SCOPED_TRACE(malformed);
    EXPECT_THAT(
        ReadPartialResultSet(malformed),
        IsErrorWith(ErrorKind::kService, "The service returned a malformed streamed result."));
  }
}

// A whole reply's rows are found the same way, each a list of one value per
// column.
TEST(ReadResultSet, FindsTheValuesOfEveryRow) {
  const std::string metadata =
      R"("metadata":{"rowType":{"fields":[{"name":"a","type":{"code":"INT64"}},)"
      R"({"name":"b","type":{"code":"STRING"}}]}})";
  auto read = ReadResultSet("{" + metadata + R"(,"rows":[["1","x"], [ "2" , null ]]})");
  ASSERT_THAT(read, IsOk());
  ASSERT_NE(read->values, nullptr);
  EXPECT_EQ(read->values->starts.size(), 4u);
  auto empty = ReadResultSet("");
  ASSERT_THAT(empty, IsOk());
  EXPECT_EQ(empty->values, nullptr);

  for (const char* rows : {R"([["1"]])", R"([["1","x","y"]])", R"(["1","x"])"}) {
    SCOPED_TRACE(rows);
    EXPECT_THAT(
        ReadResultSet("{" + metadata + R"(,"rows":)" + rows + "}"),
        IsErrorWith(ErrorKind::kService, "The service returned a malformed result set row."));
  }
  auto broken = ReadResultSet(R"({"rows":[)");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().code(), StatusCode::kInternal);
  EXPECT_THAT(broken.error().message(),
              ::testing::StartsWith("The Spanner reply is not valid JSON: invalid JSON at byte"));
}

}  // namespace
}  // namespace halvane::spanner
