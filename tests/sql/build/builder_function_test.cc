/*
 * Tests for the builder's function, UNNEST and CASE nodes, followed by end-to-end checks through
 * ParseSql. Each builder test parses a SQL text with a ParseBundle and finds the first rule
 * context of the wanted kind by a pre-order walk. It hands that context to a Builder made over the
 * same text, then compares the node's fields and the SQL the node generates. Built keeps the text,
 * the bundle and the builder together, so the contexts found in the bundle outlive the calls that
 * use them. The last three tests go through the query fixture and compare canonical text, messages
 * with their line and column, and accepted queries.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/matchers.h"
#include "sql/build/builder.h"
#include "sql/parsegen/parse_bundle.h"
#include "sql/query_fixture.h"
#include "sql/tree/function_node.h"

namespace halvane::sql {
namespace {

using HalvaneSql = parsegen::HalvaneSql;
using ::halvane::testing::IsOk;

// The first node of type T in pre-order below `tree`, or null.
template <typename T>
T* FindFirst(antlr4::tree::ParseTree* tree) {
  // dynamic_cast yields null for a node of another type, so the node itself is tried before any
  // child; a match at the root wins over a deeper one.
  if (auto* found = dynamic_cast<T*>(tree)) return found;
  // Children are walked left to right and the first hit returns at once, so the result is the
  // leftmost outermost match in source order; in "select arr[OFFSET(1)]" that is the OFFSET call.
  for (antlr4::tree::ParseTree* child : tree->children) {
    if (T* found = FindFirst<T>(child)) return found;
  }
  // Null when no node of type T lies below; Find turns this into a failed expectation.
  return nullptr;
}

// Parses `text` and builds its first node of rule context T with `build`.
struct Built {
  // Declared first on purpose: members are initialised in declaration order, not initialiser-list
  // order, and bundle and builder both read text in their initialisers.
  std::string text;
  // Owns the parse tree; every context pointer returned by Find points into it and is valid only
  // while this Built lives.
  std::unique_ptr<parsegen::ParseBundle> bundle;
  std::unique_ptr<Builder> builder;

  explicit Built(std::string t)
      : text(std::move(t)),
        bundle(std::make_unique<parsegen::ParseBundle>(text)),
        builder(std::make_unique<Builder>(std::make_shared<const std::string>(text))) {}

  template <typename T>
  T* Find() {
    T* node = FindFirst<T>(bundle->Start());
    // EXPECT, not ASSERT, because ASSERT only works in functions returning void; the null still
    // goes back to the caller.
    EXPECT_NE(node, nullptr) << text;
    return node;
  }
};

// Renders a node into a fresh context with no indentation and returns the text.
std::string Sql(const AstNode& node) {
  GenerateSqlContext context;
  node.GenerateSql(context);
  // The streamed message is evaluated only when the expectation fails, that is only when Error()
  // holds a value, so dereferencing it here does not touch an empty optional.
  EXPECT_FALSE(context.Error().has_value()) << context.Error()->message();
  return context.String(true);
}

// Names fold to lowercase and COUNT(*) counts no arguments. DATE_ADD(d, INTERVAL 3 DAY) has two
// arguments and takes DAY from the interval. sum(*) is still built as a count-star call; it is
// refused only later, when types are checked (see Messages below). A date part of 0 means none.
TEST(FunctionAst, Forms) {
  struct Case {
    const char* text;
    int type;
    const char* name;
    size_t arguments;
    int date_part;
    const char* sql;  // the canonical text of the call
  };
  const Case cases[] = {
      {"select COUNT(*) from t", FunctionTypeCountStar, "count", 0, 0, "count(*)"},
      {"select Sum(x) from t", FunctionTypeGeneric, "sum", 1, 0, "sum(x)"},
      {"select sum(*) from t", FunctionTypeCountStar, "sum", 0, 0, "sum(*)"},
      {"select current_timestamp()", FunctionTypeGeneric, "current_timestamp", 0, 0,
       "current_timestamp()"},
      {"select extract(dayofweek from d) from t", FunctionTypeExtract, "extract", 1,
       DatePartDayOfWeek, "extract(dayofweek from d)"},
      {"select EXTRACT(YEAR FROM ts AT TIME ZONE 'UTC') from t", FunctionTypeExtract, "extract", 1,
       DatePartYear, "extract(year from ts at time zone 'UTC')"},
      {"select extract(date from ts) from t", FunctionTypeExtract, "extract", 1, DatePartDate,
       "extract(date from ts)"},
      {"select DATE_ADD(d, INTERVAL 3 DAY) from t", FunctionTypeInterval, "date_add", 2,
       DatePartDay, "date_add(d, interval 3 day)"},
      {"select date_sub(d, interval 1 quarter) from t", FunctionTypeInterval, "date_sub", 2,
       DatePartQuarter, "date_sub(d, interval 1 quarter)"},
      {"select timestamp_add(t, interval 2 hour) from t", FunctionTypeInterval, "timestamp_add", 2,
       DatePartHour, "timestamp_add(t, interval 2 hour)"},
      {"select timestamp_sub(t, interval 5 minute) from t", FunctionTypeInterval, "timestamp_sub",
       2, DatePartMinute, "timestamp_sub(t, interval 5 minute)"},
      {"select date_diff(a, b, week) from t", FunctionTypeDateDiff, "date_diff", 2, DatePartWeek,
       "date_diff(a, b, week)"},
      {"select date_trunc(d, month) from t", FunctionTypeDateTrunc, "date_trunc", 1, DatePartMonth,
       "date_trunc(d, month)"},
      {"select IF(c, 1, 2) from t", FunctionTypeGeneric, "if", 3, 0, "if(c, 1, 2)"},
      {"select arr[OFFSET(1)] from t", FunctionTypeGeneric, "offset", 1, 0, "offset(1)"},
      // Without INTERVAL these words are ordinary generic calls.
      {"select date_add(a, b) from t", FunctionTypeGeneric, "date_add", 2, 0, "date_add(a, b)"},
      {"select DATE(x) from t", FunctionTypeGeneric, "date", 1, 0, "date(x)"},
      {"select timestamp_trunc(ts, HOUR) from t", FunctionTypeGeneric, "timestamp_trunc", 2, 0,
       "timestamp_trunc(ts, hour)"},
      {"select cast(x as int64) from t", FunctionTypeCast, "cast", 1, 0, "cast(x as int64)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Built built(c.text);
    // The first FunctionContext in pre-order is the outermost call, which for every case here is
    // the one under test.
    auto* ctx = built.Find<HalvaneSql::FunctionContext>();
    ASSERT_NE(ctx, nullptr);
    // FunctionAst returns a Result holding an owning pointer, hence the IsOk check before the
    // double dereference below.
    auto function = built.builder->FunctionAst(ctx);
    ASSERT_THAT(function, IsOk());
    const Function& f = **function;
    EXPECT_EQ(f.Type, c.type);
    EXPECT_EQ(f.Name, c.name);
    EXPECT_EQ(f.Arguments.size(), c.arguments);
    EXPECT_EQ(f.DatePart, c.date_part);
    // Placement is the byte offset of the call's first token in the whole statement; for "select
    // COUNT(*) from t" that is 7, and for "select arr[OFFSET(1)]" it is 7 + 4 = 11.
    EXPECT_EQ(f.Placement, static_cast<int64_t>(ctx->getStart()->getStartIndex()));
    EXPECT_EQ(Sql(f), c.sql);
  }
}

// The expression dispatch wraps calls and CASE in expressions of their kind,
// placed at the expression.
TEST(FunctionAst, StandsInExpressions) {
  // The first column is the binary sum 1 + ABS(x); the second is a CASE inside written
  // parentheses.
  Built built("select 1 + ABS(x), (case when a then 1 end) from t");
  auto* column = built.Find<HalvaneSql::Select_column_listContext>();
  ASSERT_NE(column, nullptr);
  auto sum = built.builder->ExpressionAst(column->select_column(0)->expression());
  ASSERT_THAT(sum, IsOk());
  // The sum has the literal 1 as operand 0 and the call as operand 1.
  ASSERT_EQ((*sum)->Operands.size(), 2u);
  const Expression& call = *(*sum)->Operands[1];
  EXPECT_EQ(call.Type, ExpressionTypeFunction);
  ASSERT_NE(call.Function, nullptr);
  EXPECT_EQ(call.Function->Name, "abs");
  // "select " is 7 bytes and "1 + " is 4 more, so ABS starts at 11; the wrapping expression takes
  // the call's position.
  EXPECT_EQ(call.Placement, 11);

  auto conditional = built.builder->ExpressionAst(column->select_column(1)->expression());
  ASSERT_THAT(conditional, IsOk());
  EXPECT_EQ((*conditional)->Type, ExpressionTypeConditional);
  // The flag records the parentheses written around the CASE in the query text.
  EXPECT_TRUE((*conditional)->HasParentheses);
  ASSERT_NE((*conditional)->Conditional, nullptr);
  // CASE writes its own parentheses; the written ones are not doubled.
  EXPECT_EQ(Sql(**conditional), "(case\n  when a\n    then 1\nend)");
}

TEST(FunctionAst, CastTargetKeepsItsShape) {
  // The field name A is written in upper case to show folding in a cast target.
  Built built("select cast(x as array<struct<A int64, b string>>) from t");
  auto function = built.builder->FunctionAst(built.Find<HalvaneSql::FunctionContext>());
  ASSERT_THAT(function, IsOk());
  const common::DataTypePtr& type = (*function)->CastDataType;
  ASSERT_NE(type, nullptr);
  // ErrorString leaves the field names out, while the generated SQL below keeps them.
  EXPECT_EQ(type->ErrorString(), "array<struct<int64, string>>");
  ASSERT_EQ(type->ArrayType->StructTypes.size(), 2u);
  EXPECT_EQ(type->ArrayType->StructTypes[0]->Name, "a");  // field names fold
  EXPECT_EQ(type->ArrayType->StructTypes[1]->Name, "b");
  EXPECT_EQ(Sql(**function), "cast(x as array<struct<a int64, b string>>)");
}

TEST(FunctionAst, ExtractZoneIsKept) {
  // The zone is written as a double-quoted string; ToString gives its content without the quotes.
  Built built("select extract(hour from ts at time zone \"America/New_York\") from t");
  auto function = built.builder->FunctionAst(built.Find<HalvaneSql::FunctionContext>());
  ASSERT_THAT(function, IsOk());
  ASSERT_NE((*function)->ExtractTimeZone, nullptr);
  EXPECT_EQ((*function)->ExtractTimeZone->ToString(), "America/New_York");
  // Without AT TIME ZONE the zone pointer stays null rather than pointing at an empty string.
  Built plain("select extract(hour from ts) from t");
  function = plain.builder->FunctionAst(plain.Find<HalvaneSql::FunctionContext>());
  ASSERT_THAT(function, IsOk());
  EXPECT_EQ((*function)->ExtractTimeZone, nullptr);
}

TEST(UnnestAst, OneArgumentOrNone) {
  Built one("select * from unnest([1, 2])");
  // UnnestContext, not FunctionContext: UNNEST in FROM has its own rule and its own builder
  // method.
  auto* ctx = one.Find<HalvaneSql::UnnestContext>();
  auto function = one.builder->UnnestAst(ctx);
  ASSERT_THAT(function, IsOk());
  EXPECT_EQ((*function)->Type, FunctionTypeUnnest);
  EXPECT_EQ((*function)->Name, "unnest");
  EXPECT_EQ((*function)->Arguments.size(), 1u);
  // "select * from " is 14 bytes, so UNNEST starts at 14.
  EXPECT_EQ((*function)->Placement, 14);

  // An empty UNNEST is accepted by the builder with no arguments; checking it is not this test's
  // concern.
  Built none("select * from unnest()");
  function = none.builder->UnnestAst(none.Find<HalvaneSql::UnnestContext>());
  ASSERT_THAT(function, IsOk());
  EXPECT_TRUE((*function)->Arguments.empty());
  EXPECT_EQ(Sql(**function), "unnest()");
}

// The one direct expression of a CASE is its operand when it stands before
// the first WHEN, else the ELSE result.
TEST(ConditionalAst, OperandOrElseByPosition) {
  // An empty string in operand or otherwise means that part is absent. The third case keeps the
  // written parentheses around x in the operand.
  struct Case {
    const char* text;
    int type;
    const char* operand;  // canonical text, or empty for none
    const char* otherwise;
    size_t branches;
  };
  const Case cases[] = {
      {"select case x when 1 then 2 end from t", ConditionalTypeCompare, "x", "", 1},
      {"select case when a then 1 else 2 end from t", ConditionalTypeEvaluate, "", "2", 1},
      {"select case (x) when 1 then 2 when 3 then 4 else 5 end from t", ConditionalTypeCompare,
       "(x)", "5", 2},
      {"select case when a then 1 when b then 2 end from t", ConditionalTypeEvaluate, "", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Built built(c.text);
    auto* ctx = built.Find<HalvaneSql::ConditionalContext>();
    auto conditional = built.builder->ConditionalAst(ctx);
    ASSERT_THAT(conditional, IsOk());
    const Conditional& k = **conditional;
    EXPECT_EQ(k.Type, c.type);
    // Compares canonical text, with "" standing for a missing operand, so an absent and a present
    // part cannot be confused.
    EXPECT_EQ(k.Expression != nullptr ? Sql(*k.Expression) : "", c.operand);
    EXPECT_EQ(k.Else != nullptr ? Sql(*k.Else) : "", c.otherwise);
    EXPECT_EQ(k.WhenThens.size(), c.branches);
    // Every text starts with "select ", so the CASE keyword is always at offset 7.
    EXPECT_EQ(k.Placement, 7);  // the CASE token
    // Each text writes "when" in lower case, so find gives the first WHEN token's offset.
    EXPECT_EQ(k.WhenThens[0]->Placement, static_cast<int64_t>(std::string(c.text).find("when")));
  }
}

TEST(ConditionalAst, CanonicalText) {
  Built built("SELECT CASE x WHEN 1 THEN 'a' ELSE 'b' END FROM t");
  auto conditional = built.builder->ConditionalAst(built.Find<HalvaneSql::ConditionalContext>());
  ASSERT_THAT(conditional, IsOk());
  GenerateSqlContext context;
  // One indentation level adds two spaces to every line after the first; compare "(case\n  when a"
  // at level 0 with "    when 1" here, and "end)" moving two spaces in.
  context.IncrementIndentation();  // as a select column
  (*conditional)->GenerateSql(context);
  EXPECT_EQ(context.String(true), "(case x\n    when 1\n      then 'a'\n    else 'b'\n  end)");
}

// ---- through ParseSql, checked against QuerySchema ----

TEST(FunctionsThroughParseSql, CanonicalText) {
  // Quoted, the a19 argument is 21 bytes and the b18 argument 20, so the long call's arguments
  // total 21 + 20 = 41 and the short call's 20 + 20 = 40, the separator not counted.
  const std::string a19(19, 'a');
  const std::string b18(18, 'b');
  // 41 bytes of arguments break, 40 do not.
  const std::string long_call = "SELECT concat('" + a19 + "', '" + b18 + "') FROM t";
  // When broken, each argument goes on its own line, four spaces in, and the closing parenthesis
  // stays on the last argument's line.
  const std::string long_sql = "select concat(\n    '" + a19 + "',\n    '" + b18 + "')\nfrom t";
  const std::string short_call = "SELECT concat('" + b18 + "', '" + b18 + "') FROM t";
  const std::string short_sql = "select concat('" + b18 + "', '" + b18 + "')\nfrom t";
  for (const testing::CanonicalCase& c : std::vector<testing::CanonicalCase>{
           {"SELECT TIMESTAMP_TRUNC(ts, Hour) FROM t", "select timestamp_trunc(ts, hour)\nfrom t"},
           {"SELECT IF(flag, a, c) FROM t", "select if(flag, a, c)\nfrom t"},
           {long_call.c_str(), long_sql.c_str()},
           {short_call.c_str(), short_sql.c_str()},
       }) {
    testing::ExpectCanonical(c);
  }
}

TEST(FunctionsThroughParseSql, Messages) {
  // Each entry is text, zero-based line, zero-based column and message. Column 7 is the call after
  // "SELECT "; foo is at 10 after "SELECT a, ". In the two GROUP BY cases the column points at ts
  // inside the call, 23 and 25, because a key with another date part or zone does not cover it.
  testing::ExpectErrors({
      {"SELECT abs(b) FROM t", 0, 7,
       "There is no function with signature 'abs(string)'. Valid function signatures are: "
       "abs(int64), abs(float64)."},
      {"SELECT a, foo(a) FROM t", 0, 10, "No function named foo."},
      {"SELECT strpos(b, 'a') FROM t", 0, 7, "No function named strpos."},
      {"SELECT sum(*) FROM t", 0, 7, "Argument * can only be used in COUNT(*)"},
      {"SELECT atan(TRUE, 1, 2)", 0, 7,
       "There is no function with signature 'atan(bool, int64, int64)'. Valid function "
       "signatures are: atan(int64), atan(float64)."},
      {"SELECT abs(NULL, 'x', TRUE)", 0, 7,
       "There is no function with signature 'abs(null, string, bool)'. Valid function "
       "signatures are: abs(int64), abs(float64)."},
      {"SELECT concat() FROM t", 0, 7,
       "There is no function with signature 'concat()'. Valid function signatures are: "
       "concat(string...), concat(bytes...)."},
      {"SELECT TIMESTAMP_TRUNC(ts, fortnight) FROM t", 0, 7,
       "'fortnight' is not a valid date part. Valid date parts in this context are: nanosecond, "
       "microsecond, millisecond, second, minute, hour, day, week, month, quarter, year"},
      {"SELECT TIMESTAMP_DIFF(ts, ts, DAY) FROM t", 0, 7,
       "'day' is not valid for this function. Valid date parts in this context are: nanosecond, "
       "microsecond, millisecond, second, minute, hour"},
      {"SELECT EXTRACT(HOUR FROM d) FROM t", 0, 7,
       "Cannot extract hour from a date. Valid time parts are: dayofweek, day, dayofyear, week, "
       "isoweek, month, quarter, year, isoyear."},
      {"SELECT CASE WHEN 1 THEN 'a' END FROM t", 0, 7,
       "The WHEN values in a CASE statement without a comparison variable must be BOOL "
       "expressions."},
      {"SELECT CASE a WHEN 'a' THEN 1 END FROM t", 0, 7,
       "The comparison values used in a CASE WHEN must all match: Types int64 and string do not "
       "share the same supertype."},
      {"SELECT CASE WHEN flag THEN 1 ELSE 'a' END FROM t", 0, 7,
       "The output values used in a CASE must all match: Types int64 and string do not share the "
       "same supertype."},
      // Grouping by one date part does not cover another, nor one zone another.
      {"SELECT TIMESTAMP_TRUNC(ts, DAY) FROM t GROUP BY TIMESTAMP_TRUNC(ts, HOUR)", 0, 23,
       "You're attempting to select ts in this query, which is neither aggregated nor grouped."},
      {"SELECT EXTRACT(HOUR FROM ts AT TIME ZONE 'UTC') FROM t "
       "GROUP BY EXTRACT(HOUR FROM ts AT TIME ZONE 'America/New_York')",
       0, 25,
       "You're attempting to select ts in this query, which is neither aggregated nor grouped."},
  });
}

TEST(FunctionsThroughParseSql, Accepted) {
  // Date part case and the quote style of a zone do not stop a selected call from matching its
  // GROUP BY key. NULL passes as an argument to abs, coalesce and count.
  testing::ExpectAccepted({
      "SELECT TIMESTAMP_TRUNC(ts, HOUR) FROM t GROUP BY TIMESTAMP_TRUNC(ts, hour)",
      "SELECT EXTRACT(HOUR FROM ts AT TIME ZONE 'UTC') FROM t "
      "GROUP BY EXTRACT(HOUR FROM ts AT TIME ZONE \"UTC\")",
      "SELECT CAST(TIMESTAMP_TRUNC(ts, HOUR) AS STRING) FROM t",
      "SELECT a, max(b) FROM t GROUP BY a",
      "SELECT abs(NULL), coalesce(NULL, a) FROM t",
      "SELECT count(NULL) FROM t",
  });
}

}  // namespace
}  // namespace halvane::sql
