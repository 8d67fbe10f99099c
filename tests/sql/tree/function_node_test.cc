/*
 * Checks the Function and Conditional tree nodes without a parser: syntax checks on names, type
 * checks against a context holding table t, hashing, canonical SQL text, child order and the
 * search for paths not covered by aggregation. The helpers build nodes by hand and give each kind
 * its own placement in kQuery: 7 for calls, 11 for CASE, 12 for branches and 9 for parameters.
 * That lets IsParseErrorAt prove which node a message is placed at. CheckTypes rewrites date-part
 * words among the arguments into literals, so tests that hash or print such calls run CheckTypes
 * first.
 */
#include "sql/tree/function_node.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/data_type_fixture.h"
#include "common/matchers.h"
#include "sql/parser_options.h"
#include "sql/tree/expression_node.h"
#include "sql/tree/node_checks.h"
#include "sql/tree/string_literal.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

using common::DataTypePtr;
using ::halvane::testing::IsOk;
using ::halvane::testing::IsParseErrorAt;

// Every node sits in this text at its own placement, so that messages show
// which node they were placed at.
const auto kQuery = std::make_shared<const std::string>(
    "select the function under test, its arguments and the case branches");

// All nodes share the one kQuery string, so the placement alone tells nodes apart in a message.
NodeOrigin At(int64_t placement) { return NodeOrigin{kQuery, placement, 0}; }

// Builds a single-segment path such as column a of t. The default placement 1 is shared by all
// columns unless a caller passes its own, as the uncovered-path checks do for s and d.
std::unique_ptr<Expression> Col(std::string name, int64_t placement = 1) {
  auto e = std::make_unique<Expression>(At(placement), ExpressionTypePath);
  e->Path = std::make_unique<Path>(At(placement), std::vector<std::string>{std::move(name)});
  return e;
}

// Fills both Int and Bool from one value, so the same helper makes integer and boolean literals.
// Lit(DataTypeBool, 1) is TRUE, and Lit(DataTypeNull) gives a NULL literal whose Int stays 0 and
// Bool false.
std::unique_ptr<Expression> Lit(common::BaseDataType type, int64_t value = 0) {
  auto literal = std::make_unique<Literal>(At(2), common::NewDataType(type));
  literal->Int = value;
  literal->Bool = value != 0;
  auto e = std::make_unique<Expression>(At(2), ExpressionTypeLiteral);
  e->Literal = std::move(literal);
  return e;
}
std::unique_ptr<Expression> Int(int64_t value) { return Lit(common::DataTypeInt64, value); }

template <typename... E>
std::vector<std::unique_ptr<Expression>> Args(E... arguments) {
  std::vector<std::unique_ptr<Expression>> out;
  (out.push_back(std::move(arguments)), ...);
  return out;
}

std::unique_ptr<Function> Call(int type, std::string name,
                               std::vector<std::unique_ptr<Expression>> arguments,
                               int date_part = 0) {
  // Every call sits at placement 7, which is why the message checks expect IsParseErrorAt(0, 7,
  // ...). date_part stays 0 for call kinds that do not use it.
  auto f = std::make_unique<Function>(At(7), type, std::move(name));
  f->Arguments = std::move(arguments);
  f->DatePart = date_part;
  return f;
}
std::unique_ptr<Function> Generic(std::string name,
                                  std::vector<std::unique_ptr<Expression>> arguments) {
  return Call(FunctionTypeGeneric, std::move(name), std::move(arguments));
}

// Turns a call into an expression so it can be passed as another call's argument, as the nested
// cast check does.
std::unique_ptr<Expression> Wrap(std::unique_ptr<Function> node) {
  auto e = std::make_unique<Expression>(At(3), ExpressionTypeFunction);
  e->Function = std::move(node);
  return e;
}

std::unique_ptr<StringLiteral> Zone(std::string text) {
  // Holds the time zone of EXTRACT ... AT TIME ZONE. It is kept outside Arguments, and GetChildren
  // is shown not to list it.
  auto zone = std::make_unique<StringLiteral>(At(5));
  zone->String = std::move(text);
  return zone;
}

std::unique_ptr<Conditional> CaseOf(
    std::unique_ptr<Expression> operand,
    std::vector<std::pair<std::unique_ptr<Expression>, std::unique_ptr<Expression>>> branches,
    std::unique_ptr<Expression> otherwise = nullptr) {
  // The operand decides the CASE form. With an operand it is the compare form (CASE a WHEN 1 ...);
  // without one it is the evaluate form, whose WHEN values must be bool.
  auto c = std::make_unique<Conditional>(
      At(11), operand != nullptr ? ConditionalTypeCompare : ConditionalTypeEvaluate);
  c->Expression = std::move(operand);
  for (auto& [when, then] : branches) {
    // Each branch gets placement 12, distinct from the conditional's 11. CASE messages placed at
    // 11 therefore belong to the whole CASE rather than to a branch.
    c->WhenThens.push_back(std::make_unique<WhenThen>(At(12), std::move(when), std::move(then)));
  }
  c->Else = std::move(otherwise);
  return c;
}

std::string Sql(const AstNode& node, int depth = 0) {
  GenerateSqlContext context;
  // Each step adds one indentation level. Depth 1 renders the node as if it were a select column,
  // which adds two spaces per level in the layout checks.
  for (int i = 0; i < depth; ++i) context.IncrementIndentation();
  node.GenerateSql(context);
  // The streamed message is only evaluated when the expectation fails, which is exactly when
  // Error() holds a value to dereference.
  EXPECT_FALSE(context.Error().has_value()) << context.Error()->message();
  // Trailing whitespace is stripped so that expected texts end at their last visible character.
  context.RemoveTrailingWhitespace();
  return context.String(true);
}

// A context that sees the columns of t: a int64, f float64, s string,
// d date, ts timestamp, b bool, arr array<int64>, rows array<struct<x
// int64, y string>>.
class FunctionTypes : public ::testing::Test {
 protected:
  // Builds the columns listed above as one struct and registers it under the name t. The ASSERT
  // stops the test if registration fails, since every path lookup depends on it.
  void SetUp() override {
    auto n = [](common::BaseDataType t) { return common::NewDataType(t); };
    columns_ = common::testing::Struct(
        {{"a", n(common::DataTypeInt64)},
         {"f", n(common::DataTypeFloat64)},
         {"s", n(common::DataTypeString)},
         {"d", n(common::DataTypeDate)},
         {"ts", n(common::DataTypeTimestamp)},
         {"b", n(common::DataTypeBool)},
         {"arr", common::NewArrayDataType(common::DataTypeInt64)},
         {"rows", common::NewArrayDataTypeWithDT(common::testing::Struct(
                      {{"x", n(common::DataTypeInt64)}, {"y", n(common::DataTypeString)}}))}});
    ASSERT_THAT(context_.AddToTypeContext(common::testing::Struct({{"t", columns_}})), IsOk());
  }

  // Members are initialised in declaration order, so options_ must stay above context_, whose
  // initialiser reads it.
  SqlParserOptions options_ = DefaultSqlParserOptions();
  TypeContext context_ = NewTypeContext(options_, options_.DatabaseSchema);
  // Kept so that tests which make a fresh context can register the same t again.
  DataTypePtr columns_;
};

// ---- syntax ----

TEST(FunctionSyntax, NamesAndCountStar) {
  struct Case {
    int type;
    const char* name;
    const char* message;  // empty when accepted
  };
  // strpos passes this check although it has no signatures; it fails only once types are checked.
  // The name a%s{} shows that the name is copied verbatim into the message. The COUNT(*) form is
  // accepted only under the name count.
  const Case cases[] = {
      {FunctionTypeGeneric, "abs", ""},
      {FunctionTypeGeneric, "strpos", ""},  // known name without signatures
      {FunctionTypeGeneric, "foo", "No function named foo."},
      {FunctionTypeGeneric, "a%s{}", "No function named a%s{}."},
      {FunctionTypeCountStar, "count", ""},
      {FunctionTypeCountStar, "sum", "Argument * can only be used in COUNT(*)"},
      {FunctionTypeCast, "cast", ""},
  };
  const SqlParserOptions options = DefaultSqlParserOptions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Function f(At(7), c.type, c.name);
    if (c.message[0] == '\0') {
      EXPECT_THAT(f.CheckSyntax(options), IsOk());
    } else {
      // The error is placed at 7, the placement f was built with.
      EXPECT_THAT(f.CheckSyntax(options), IsParseErrorAt(0, 7, c.message));
    }
  }
}

// ---- types ----

TEST_F(FunctionTypes, GenericCallsTakeTheirSignaturesType) {
  struct Case {
    const char* label;
    std::unique_ptr<Function> call;
    const char* type;
  };
  // Outputs combine to the wider type, so int64 with float64 gives float64, and a NULL argument
  // yields null. Date-part words written as column paths in generic calls, such as SECOND and
  // hour, are taken as date parts rather than looked up in t.
  Case cases[] = {
      {"abs(a)", Generic("abs", Args(Col("a"))), "int64"},
      {"max(s)", Generic("max", Args(Col("s"))), "string"},
      {"greatest(a, f)", Generic("greatest", Args(Col("a"), Col("f"))), "float64"},
      {"if(b, a, f)", Generic("if", Args(Col("b"), Col("a"), Col("f"))), "float64"},
      {"array_agg(a)", Generic("array_agg", Args(Col("a"))), "array<int64>"},
      {"abs(NULL)", Generic("abs", Args(Lit(common::DataTypeNull))), "null"},
      {"date_add(d, a)", Generic("date_add", Args(Col("d"), Col("a"))), "date"},
      {"date_add(d, interval 1 day)",
       Call(FunctionTypeInterval, "date_add", Args(Col("d"), Int(1)), DatePartDay), "date"},
      {"timestamp_sub(ts, interval 5 minute)",
       Call(FunctionTypeInterval, "timestamp_sub", Args(Col("ts"), Int(5)), DatePartMinute),
       "timestamp"},
      {"date_diff(d, d, week)",
       Call(FunctionTypeDateDiff, "date_diff", Args(Col("d"), Col("d")), DatePartWeek), "int64"},
      {"date_trunc(d, month)",
       Call(FunctionTypeDateTrunc, "date_trunc", Args(Col("d")), DatePartMonth), "date"},
      {"timestamp_diff(ts, ts, SECOND)",
       Generic("timestamp_diff", Args(Col("ts"), Col("ts"), Col("SECOND"))), "int64"},
      {"timestamp_trunc(ts, hour, s)",
       Generic("timestamp_trunc", Args(Col("ts"), Col("hour"), Col("s"))), "timestamp"},
      {"count(*)", Call(FunctionTypeCountStar, "count", {}), "int64"},
      {"extract(year from ts)", Call(FunctionTypeExtract, "extract", Args(Col("ts")), DatePartYear),
       "int64"},
      {"extract(date from ts)", Call(FunctionTypeExtract, "extract", Args(Col("ts")), DatePartDate),
       "date"},
      {"extract(dayofweek from d)",
       Call(FunctionTypeExtract, "extract", Args(Col("d")), DatePartDayOfWeek), "int64"},
      {"extract(hour from NULL)",
       Call(FunctionTypeExtract, "extract", Args(Lit(common::DataTypeNull)), DatePartHour), "null"},
      {"unnest(arr)", Call(FunctionTypeUnnest, "unnest", Args(Col("arr"))), "struct<int64>"},
      {"unnest(rows)", Call(FunctionTypeUnnest, "unnest", Args(Col("rows"))),
       "struct<int64, string>"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto type = c.call->CheckTypes(context_);
    ASSERT_THAT(type, IsOk());
    // ErrorString gives the type's text form, for example array<int64> or struct<int64, string>.
    EXPECT_EQ((*type)->ErrorString(), c.type);
  }
}

TEST_F(FunctionTypes, UnnestRowFieldNames) {
  // A plain array unnests to a single unnamed field. An array of structs keeps the struct's field
  // names, x and y, in order.
  auto plain = Call(FunctionTypeUnnest, "unnest", Args(Col("arr")));
  auto type = plain->CheckTypes(context_);
  ASSERT_THAT(type, IsOk());
  EXPECT_EQ((*type)->StructTypes[0]->Name, "");
  auto rows = Call(FunctionTypeUnnest, "unnest", Args(Col("rows")));
  type = rows->CheckTypes(context_);
  ASSERT_THAT(type, IsOk());
  EXPECT_EQ((*type)->StructTypes[0]->Name, "x");
  EXPECT_EQ((*type)->StructTypes[1]->Name, "y");
}

TEST_F(FunctionTypes, MessagesArePlacedAtTheFunction) {
  const std::string no_trunc =
      "There is no function with signature '{}'. Valid function signatures are: "
      "timestamp_trunc(timestamp, date_part), timestamp_trunc(timestamp, date_part, string).";
  // Fills the {} placeholder with the call as shown, replacing the two placeholder characters.
  auto no_trunc_for = [&](const std::string& call) {
    std::string m = no_trunc;
    return m.replace(m.find("{}"), 2, call);
  };
  struct Case {
    const char* label;
    std::unique_ptr<Function> call;
    std::string message;
  };
  // Argument types in these messages show only literals. A path argument such as ts prints as an
  // empty slot, so timestamp_trunc(ts, 5) appears as timestamp_trunc(, int64) and
  // timestamp_trunc(ts) as timestamp_trunc(). Date-part words are lowercased, so DAY becomes
  // 'day'. An unknown word and a known word the function does not take get different messages.
  // strpos fails by name even with a NULL argument.
  Case cases[] = {
      {"abs(s)", Generic("abs", Args(Col("s"))),
       "There is no function with signature 'abs(string)'. Valid function signatures are: "
       "abs(int64), abs(float64)."},
      {"strpos(s, s)", Generic("strpos", Args(Col("s"), Col("s"))), "No function named strpos."},
      {"strpos(NULL, s)", Generic("strpos", Args(Lit(common::DataTypeNull), Col("s"))),
       "No function named strpos."},
      {"abs(NULL, s, b)", Generic("abs", Args(Lit(common::DataTypeNull), Col("s"), Col("b"))),
       "There is no function with signature 'abs(null, string, bool)'. Valid function signatures "
       "are: abs(int64), abs(float64)."},
      {"atan(TRUE, 1, 2)", Generic("atan", Args(Lit(common::DataTypeBool, 1), Int(1), Int(2))),
       "There is no function with signature 'atan(bool, int64, int64)'. Valid function "
       "signatures are: atan(int64), atan(float64)."},
      {"concat()", Generic("concat", {}),
       "There is no function with signature 'concat()'. Valid function signatures are: "
       "concat(string...), concat(bytes...)."},
      {"timestamp_trunc(ts, fortnight)",
       Generic("timestamp_trunc", Args(Col("ts"), Col("fortnight"))),
       "'fortnight' is not a valid date part. Valid date parts in this context are: nanosecond, "
       "microsecond, millisecond, second, minute, hour, day, week, month, quarter, year"},
      {"timestamp_trunc(ts, dayofweek)",
       Generic("timestamp_trunc", Args(Col("ts"), Col("dayofweek"))),
       "'dayofweek' is not valid for this function. Valid date parts in this context are: "
       "nanosecond, microsecond, millisecond, second, minute, hour, day, week, month, quarter, "
       "year"},
      {"timestamp_diff(ts, ts, DAY)",
       Generic("timestamp_diff", Args(Col("ts"), Col("ts"), Col("DAY"))),
       "'day' is not valid for this function. Valid date parts in this context are: nanosecond, "
       "microsecond, millisecond, second, minute, hour"},
      {"timestamp_trunc(ts)", Generic("timestamp_trunc", Args(Col("ts"))),
       no_trunc_for("timestamp_trunc()")},
      {"timestamp_trunc(ts, 5)", Generic("timestamp_trunc", Args(Col("ts"), Int(5))),
       no_trunc_for("timestamp_trunc(, int64)")},
      {"extract(hour from d)", Call(FunctionTypeExtract, "extract", Args(Col("d")), DatePartHour),
       "Cannot extract hour from a date. Valid time parts are: dayofweek, day, dayofyear, week, "
       "isoweek, month, quarter, year, isoyear."},
      {"extract(date from d)", Call(FunctionTypeExtract, "extract", Args(Col("d")), DatePartDate),
       "Cannot extract date from a date. Valid time parts are: dayofweek, day, dayofyear, week, "
       "isoweek, month, quarter, year, isoyear."},
      {"extract(year from s)", Call(FunctionTypeExtract, "extract", Args(Col("s")), DatePartYear),
       "There is no function with signature 'extract(string)'. Valid function signatures are: "
       "extract(time_part from date), extract(time_part from timestamp), extract(time_part from "
       "timestamp at time zone string)."},
      {"unnest()", Call(FunctionTypeUnnest, "unnest", {}), "UNNEST() requires a single argument."},
      {"unnest(a)", Call(FunctionTypeUnnest, "unnest", Args(Col("a"))),
       "UNNEST() should be passed an array or path to an array."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every one of these messages is placed at 7, the call itself, and not at any argument.
    EXPECT_THAT(c.call->CheckTypes(context_), IsParseErrorAt(0, 7, c.message));
  }
}

// Parts whose value has no SQL type are refused where they stand; a
// parameter the caller did not supply types as NULL.
TEST_F(FunctionTypes, ParametersWithoutAType) {
  // This is set after context_ was built, yet the checks below see it. Per the expected message,
  // an int32_t value has no SQL type.
  options_.Parameters["odd"] = int32_t{1};
  auto parameter = [](const char* name) {
    // Parameters sit at 9, so the checks below show the refusal is placed at the parameter, not at
    // the call at 7 or the CASE at 11.
    auto e = std::make_unique<Expression>(At(9), ExpressionTypeParameter);
    e->Parameter = name;
    return e;
  };
  const std::string message = "The value of the query parameter @odd has no SQL type.";
  EXPECT_THAT(Generic("abs", Args(parameter("odd")))->CheckTypes(context_),
              IsParseErrorAt(0, 9, message));
  // A CASE with no operand and no branches still checks its ELSE and refuses there.
  EXPECT_THAT(CaseOf(nullptr, {}, parameter("odd"))->CheckTypes(context_),
              IsParseErrorAt(0, 9, message));
  // A name absent from Parameters is not an error; it types as NULL, which abs accepts.
  auto unsupplied = Generic("abs", Args(parameter("other")))->CheckTypes(context_);
  ASSERT_THAT(unsupplied, IsOk());
  EXPECT_EQ((*unsupplied)->BaseType, common::DataTypeNull);
}

TEST_F(FunctionTypes, CastIsJudgedByTheCastRules) {
  // A cast from int64 to string is accepted and yields the cast's target type.
  auto ok = Call(FunctionTypeCast, "cast", Args(Col("a")));
  ok->CastDataType = common::NewDataType(common::DataTypeString);
  auto type = ok->CheckTypes(context_);
  ASSERT_THAT(type, IsOk());
  EXPECT_EQ(*type, ok->CastDataType);

  auto refused = Call(FunctionTypeCast, "cast", Args(Col("d")));
  refused->CastDataType = common::NewDataType(common::DataTypeBool);
  // Date to bool is refused by the cast rules, with the message at the cast's placement 7.
  EXPECT_THAT(refused->CheckTypes(context_),
              IsParseErrorAt(0, 7, "You cannot cast from date to bool."));

  // The translated date part is checked once; the cast alone judges the rest.
  auto trunc = Generic("timestamp_trunc", Args(Col("ts"), Col("hour")));
  // The inner call's hour word is rewritten into a literal by the first check. Checking twice
  // shows the rewritten argument still passes on the second run.
  auto nested = Call(FunctionTypeCast, "cast", Args(Wrap(std::move(trunc))));
  nested->CastDataType = common::NewDataType(common::DataTypeString);
  EXPECT_THAT(nested->CheckTypes(context_), IsOk());
  EXPECT_THAT(nested->CheckTypes(context_), IsOk());
}

TEST_F(FunctionTypes, DatePartWordBecomesALiteralOnce) {
  auto f = Generic("timestamp_trunc", Args(Col("ts"), Col("HOUR")));
  ASSERT_THAT(f->CheckTypes(context_), IsOk());
  // After the check, argument 1 is no longer a path but a DatePart literal whose Int holds
  // DatePartHour.
  const Expression& part = *f->Arguments[1];
  ASSERT_EQ(part.Type, ExpressionTypeLiteral);
  EXPECT_EQ(part.Literal->DataType->BaseType, common::DataTypeDatePart);
  EXPECT_EQ(part.Literal->Int, DatePartHour);
  // A second check finds the literal in place and types alike.
  auto again = f->CheckTypes(context_);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ((*again)->BaseType, common::DataTypeTimestamp);
  // Printed from the literal, the part comes out lowercase even though it was written HOUR.
  EXPECT_EQ(Sql(*f), "timestamp_trunc(ts, hour)");
}

TEST_F(FunctionTypes, AggregatesMarkTheLevelAndStayOutOfOrderBy) {
  auto sum = Generic("sum", Args(Col("a")));
  // Typing an aggregate marks the context as an aggregation.
  ASSERT_THAT(sum->CheckTypes(context_), IsOk());
  EXPECT_TRUE(context_.IsAggregation);

  TypeContext plain = context_.GetNewTypeContext();
  // t is registered in the fresh context before any path in it is resolved.
  ASSERT_THAT(plain.AddToTypeContext(common::testing::Struct({{"t", columns_}})), IsOk());
  plain.InOrderBy = true;
  auto count = Call(FunctionTypeCountStar, "count", {});
  // COUNT(*) and max alike are refused in ORDER BY of a non-aggregation query, and neither refusal
  // sets IsAggregation.
  EXPECT_THAT(count->CheckTypes(plain),
              IsParseErrorAt(0, 7,
                             "Attempting to use aggregate function count() as an ORDER BY column "
                             "in a non-aggregation query"));
  auto max = Generic("max", Args(Col("a")));
  EXPECT_THAT(max->CheckTypes(plain),
              IsParseErrorAt(0, 7,
                             "Attempting to use aggregate function max() as an ORDER BY column "
                             "in a non-aggregation query"));
  EXPECT_FALSE(plain.IsAggregation);
  // Not an aggregate: no mark.
  auto abs = Generic("abs", Args(Col("a")));
  // A non-aggregate is accepted in the same ORDER BY and leaves the mark unset.
  EXPECT_THAT(abs->CheckTypes(plain), IsOk());
  EXPECT_FALSE(plain.IsAggregation);

  context_.InOrderBy = true;  // an aggregation may order by an aggregate
  // count was refused on plain but passes here, because sum marked context_ as an aggregation
  // above.
  EXPECT_THAT(count->CheckTypes(context_), IsOk());
}

TEST_F(FunctionTypes, CaseTypes) {
  using Branches = std::vector<std::pair<std::unique_ptr<Expression>, std::unique_ptr<Expression>>>;
  // Builds a one-branch list, since Branches holds move-only pairs and cannot be
  // brace-initialised.
  auto branch = [](std::unique_ptr<Expression> when, std::unique_ptr<Expression> then) {
    Branches b;
    b.emplace_back(std::move(when), std::move(then));
    return b;
  };
  struct Case {
    const char* label;
    std::unique_ptr<Conditional> conditional;
    const char* type;
    const char* message;
  };
  // Outputs and comparison values widen to a shared supertype. An int64 THEN with a float64 ELSE
  // gives float64, an int64 operand accepts a float64 WHEN, and a NULL ELSE leaves the output
  // string. The evaluate form wants bool WHEN values and refuses both 1 and NULL.
  Case cases[] = {
      {"case when b then a else f end", CaseOf(nullptr, branch(Col("b"), Col("a")), Col("f")),
       "float64", ""},
      {"case a when 1 then s end", CaseOf(Col("a"), branch(Int(1), Col("s"))), "string", ""},
      {"case a when f then s else NULL end",
       CaseOf(Col("a"), branch(Col("f"), Col("s")), Lit(common::DataTypeNull)), "string", ""},
      {"case when 1 then s end", CaseOf(nullptr, branch(Int(1), Col("s"))), "",
       "The WHEN values in a CASE statement without a comparison variable must be BOOL "
       "expressions."},
      {"case when NULL then s end", CaseOf(nullptr, branch(Lit(common::DataTypeNull), Col("s"))),
       "",
       "The WHEN values in a CASE statement without a comparison variable must be BOOL "
       "expressions."},
      {"case a when s then 1 end", CaseOf(Col("a"), branch(Col("s"), Int(1))), "",
       "The comparison values used in a CASE WHEN must all match: Types int64 and string do not "
       "share the same supertype."},
      {"case when b then a else s end", CaseOf(nullptr, branch(Col("b"), Col("a")), Col("s")), "",
       "The output values used in a CASE must all match: Types int64 and string do not share the "
       "same supertype."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto type = c.conditional->CheckTypes(context_);
    if (c.message[0] == '\0') {
      ASSERT_THAT(type, IsOk());
      EXPECT_EQ((*type)->ErrorString(), c.type);
    } else {
      // CASE messages are placed at 11, the conditional, and not at the branch at 12.
      EXPECT_THAT(type, IsParseErrorAt(0, 11, c.message));
    }
  }
}

TEST_F(FunctionTypes, UncoveredPaths) {
  // Resolving a through t and marking it covered leaves s, d and f uncovered for the checks below.
  auto a = context_.ResolveColumn(*Col("a")->Path);
  ASSERT_TRUE(a.ok() && a->has_value());
  context_.AddAggCoveredColumn(**a);
  auto count = Generic("count", Args(Col("s")));
  // The arguments of the aggregate count report nothing even though s is uncovered.
  EXPECT_EQ(count->GetUncoveredPath(context_), nullptr);
  auto star = Call(FunctionTypeCountStar, "count", {});
  EXPECT_EQ(star->GetUncoveredPath(context_), nullptr);
  auto concat = Generic("concat", Args(Col("a"), Col("s", 4), Col("d")));
  // The first uncovered argument in order wins: a is covered, then s is reported ahead of d.
  const Path* uncovered = concat->GetUncoveredPath(context_);
  ASSERT_NE(uncovered, nullptr);
  EXPECT_EQ(uncovered->String(), "s");

  // CASE looks at its operand, its ELSE, then each branch.
  auto c = CaseOf(Col("a"), {}, Col("d", 5));
  // The branch is added after construction; its WHEN s is uncovered, like the ELSE d.
  c->WhenThens.push_back(std::make_unique<WhenThen>(At(12), Col("s"), Col("f")));
  // With the operand a covered, the ELSE d is found before the branch's s.
  uncovered = c->GetUncoveredPath(context_);
  ASSERT_NE(uncovered, nullptr);
  EXPECT_EQ(uncovered->String(), "d");
  // Once the ELSE is covered too, the search reaches the branch and reports its WHEN value s.
  c->Else = Col("a");
  EXPECT_EQ(c->GetUncoveredPath(context_)->String(), "s");
}

// ---- hashes ----

TEST(FunctionHash, EqualCallsHashAlikeAndEveryFieldTakesPart) {
  // Each call is built fresh, so equal hashes come from equal content and not from a shared
  // object.
  auto hash = [](std::unique_ptr<Function> f) { return f->GetHash(); };
  const uint64_t base = hash(Generic("abs", Args(Col("a"))));
  EXPECT_EQ(base, hash(Generic("abs", Args(Col("a")))));
  // Changing only the argument path, the name or the function kind each changes the hash.
  EXPECT_NE(base, hash(Generic("abs", Args(Col("b")))));
  EXPECT_NE(base, hash(Generic("sign", Args(Col("a")))));
  EXPECT_NE(base, hash(Call(FunctionTypeUnnest, "abs", Args(Col("a")))));

  auto cast = [](common::BaseDataType target) {
    auto f = Call(FunctionTypeCast, "cast", Args(Col("a")));
    f->CastDataType = common::NewDataType(target);
    return f;
  };
  // The cast target and the date part also feed the hash.
  EXPECT_NE(hash(cast(common::DataTypeString)), hash(cast(common::DataTypeFloat64)));
  EXPECT_NE(hash(Call(FunctionTypeInterval, "date_add", Args(Col("d"), Int(1)), DatePartDay)),
            hash(Call(FunctionTypeInterval, "date_add", Args(Col("d"), Int(1)), DatePartWeek)));

  auto extract = [](std::unique_ptr<StringLiteral> zone) {
    auto f = Call(FunctionTypeExtract, "extract", Args(Col("ts")), DatePartHour);
    f->ExtractTimeZone = std::move(zone);
    return f;
  };
  // Equal time-zone text hashes alike, while another zone or no zone at all changes the hash.
  const uint64_t utc = hash(extract(Zone("UTC")));
  EXPECT_EQ(utc, hash(extract(Zone("UTC"))));
  EXPECT_NE(utc, hash(extract(Zone("America/New_York"))));
  EXPECT_NE(utc, hash(extract(nullptr)));
}

TEST_F(FunctionTypes, TranslatedDatePartsHashByTheirPart) {
  // CheckTypes runs before GetHash so the date-part word has become a literal. The hash then
  // follows the part, making day and DAY equal and day and hour different.
  auto trunc = [&](const char* part) {
    auto f = Generic("timestamp_trunc", Args(Col("ts"), Col(part)));
    EXPECT_THAT(f->CheckTypes(context_), IsOk());
    return f->GetHash();
  };
  EXPECT_EQ(trunc("day"), trunc("DAY"));
  EXPECT_NE(trunc("day"), trunc("hour"));
}

TEST(ConditionalHash, EveryPartTakesPart) {
  using Branches = std::vector<std::pair<std::unique_ptr<Expression>, std::unique_ptr<Expression>>>;
  // The WHEN is always b. The operand toggles between a and none, THEN and ELSE vary by path name,
  // and a null otherwise leaves out the ELSE.
  auto make = [](bool operand, const char* then, const char* otherwise) {
    Branches b;
    b.emplace_back(Col("b"), Col(then));
    return CaseOf(operand ? Col("a") : nullptr, std::move(b),
                  otherwise != nullptr ? Col(otherwise) : nullptr)
        ->GetHash();
  };
  const uint64_t base = make(true, "x", "y");
  EXPECT_EQ(base, make(true, "x", "y"));
  // Dropping the operand, changing the THEN or dropping the ELSE each changes the hash.
  EXPECT_NE(base, make(false, "x", "y"));
  EXPECT_NE(base, make(true, "z", "y"));
  EXPECT_NE(base, make(true, "x", nullptr));
}

// ---- canonical text ----

TEST(FunctionSql, Forms) {
  struct Case {
    std::unique_ptr<AstNode> node;
    const char* sql;
  };
  auto cast = Call(FunctionTypeCast, "cast", Args(Col("a")));
  cast->CastDataType = common::NewArrayDataType(common::DataTypeString);
  auto extract = Call(FunctionTypeExtract, "extract", Args(Col("ts")), DatePartYear);
  extract->ExtractTimeZone = Zone("UTC");
  // A cast prints its target after as, and a time zone prints quoted after at time zone. Date
  // parts print lowercase: after the amount for intervals, before from for extract, and as the
  // last argument for date_diff and date_trunc. unnest() prints even with no argument.
  Case cases[] = {
      {std::move(cast), "cast(a as array<string>)"},
      {Call(FunctionTypeCountStar, "count", {}), "count(*)"},
      {Generic("current_timestamp", {}), "current_timestamp()"},
      {Generic("if", Args(Col("b"), Int(1), Int(-2))), "if(b, 1, -2)"},
      {Call(FunctionTypeInterval, "date_add", Args(Col("d"), Int(1)), DatePartDay),
       "date_add(d, interval 1 day)"},
      {Call(FunctionTypeInterval, "timestamp_sub", Args(Col("ts"), Int(5)), DatePartMinute),
       "timestamp_sub(ts, interval 5 minute)"},
      {std::move(extract), "extract(year from ts at time zone 'UTC')"},
      {Call(FunctionTypeExtract, "extract", Args(Col("d")), DatePartDayOfWeek),
       "extract(dayofweek from d)"},
      {Call(FunctionTypeDateDiff, "date_diff", Args(Col("a"), Col("b")), DatePartWeek),
       "date_diff(a, b, week)"},
      {Call(FunctionTypeDateTrunc, "date_trunc", Args(Col("d")), DatePartMonth),
       "date_trunc(d, month)"},
      {Call(FunctionTypeUnnest, "unnest", Args(Col("arr"))), "unnest(arr)"},
      {Call(FunctionTypeUnnest, "unnest", {}), "unnest()"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Sql(*c.node), c.sql);
    EXPECT_TRUE(testing::NodesDefineOperations(*c.node));
  }
}

// Arguments whose one-line text is longer than 40 bytes go one per line,
// one level deeper than the call; the closing parenthesis follows the last.
TEST(FunctionSql, LongArgumentListsBreak) {
  // These lengths show the threshold: 20 + 20 = 40 bytes of argument text stays on one line even
  // with the separator, while 20 + 21 = 41 breaks.
  const std::string a20(20, 'a');
  const std::string b20(20, 'b');
  const std::string b21(21, 'b');
  EXPECT_EQ(Sql(*Generic("concat", Args(Col(a20), Col(b20)))), "concat(" + a20 + ", " + b20 + ")");
  EXPECT_EQ(Sql(*Generic("concat", Args(Col(a20), Col(b21)))),
            "concat(\n  " + a20 + ",\n  " + b21 + ")");
  // At depth 1 the call already sits one level in, so its arguments get four spaces instead of
  // two.
  EXPECT_EQ(Sql(*Generic("concat", Args(Col(a20), Col(b21))), 1),
            "concat(\n    " + a20 + ",\n    " + b21 + ")");
  // The interval amount counts towards the length but keeps its keyword.
  EXPECT_EQ(Sql(*Call(FunctionTypeInterval, "date_add", Args(Col(a20), Col(b21)), DatePartDay)),
            "date_add(\n  " + a20 + ", interval " + b21 + " day)");
}

TEST(ConditionalSql, Layout) {
  using Branches = std::vector<std::pair<std::unique_ptr<Expression>, std::unique_ptr<Expression>>>;
  Branches compare;
  compare.emplace_back(Int(1), Col("x"));
  // At depth 1 the compare form puts WHEN and ELSE four spaces in, THEN six spaces in, and end
  // back at two, with the whole wrapped in parentheses.
  auto c = CaseOf(Col("a"), std::move(compare), Col("y"));
  // As a select column, one level in.
  EXPECT_EQ(Sql(*c, 1), "(case a\n    when 1\n      then x\n    else y\n  end)");

  Branches evaluate;
  evaluate.emplace_back(Col("b"), Int(1));
  evaluate.emplace_back(Col("c"), Int(2));
  auto e = CaseOf(nullptr, std::move(evaluate));
  // At depth 0 the evaluate form keeps case alone on its first line and puts end at the left
  // margin.
  EXPECT_EQ(Sql(*e), "(case\n  when b\n    then 1\n  when c\n    then 2\nend)");
  EXPECT_TRUE(testing::NodesDefineOperations(*e));
  EXPECT_TRUE(testing::NodesDefineOperations(*c));
}

TEST(ConditionalChildren, BranchesThenOperandThenElse) {
  using Branches = std::vector<std::pair<std::unique_ptr<Expression>, std::unique_ptr<Expression>>>;
  Branches b;
  b.emplace_back(Int(1), Col("x"));
  auto c = CaseOf(Col("a"), std::move(b), Col("y"));
  // Children list branches first, then the operand, then the ELSE. The uncovered-path search above
  // visits them in another order: operand, ELSE, then branches.
  const std::vector<AstNode*> children = c->GetChildren();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[0], c->WhenThens[0].get());
  EXPECT_EQ(children[1], c->Expression.get());
  EXPECT_EQ(children[2], c->Else.get());
  auto f = Call(FunctionTypeExtract, "extract", Args(Col("ts")), DatePartHour);
  f->ExtractTimeZone = Zone("UTC");
  // The extract time zone is not listed among the children; only the argument is.
  EXPECT_EQ(f->GetChildren(), std::vector<AstNode*>{f->Arguments[0].get()});
}

}  // namespace
}  // namespace halvane::sql
