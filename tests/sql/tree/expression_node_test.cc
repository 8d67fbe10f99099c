/*
 * Checks expression and literal nodes: canonical SQL text and its layout, type checking against
 * table t, the errors raised and where they are placed, hashes, aggregate coverage and labels.
 * Most cases go through ExpressionFixture, which parses "select <text>", so the expression's first
 * character is column 7. Some nodes are built by hand with At and IntExpr to reach states the
 * parser does not produce. This file's Sql treats any generation error as a test failure and keeps
 * trailing whitespace.
 */
#include "sql/tree/expression_node.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/matchers.h"
#include "sql/tree/expression_fixture.h"
#include "sql/tree/function_node.h"
#include "sql/tree/node_checks.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::halvane::testing::IsParseErrorAt;
using testing::ExpressionFixture;

NodeOrigin At(int64_t placement) {
  static const auto query = std::make_shared<const std::string>("select 1");
  return NodeOrigin{query, placement, 0};
}

// Builds an int64 Literal and wraps it in an Expression of literal type. This is the form
// isLiteralIntExpression recognises.
std::unique_ptr<Expression> IntExpr(int64_t value) {
  auto literal = std::make_unique<Literal>(At(0), common::NewDataType(common::DataTypeInt64));
  literal->Int = value;
  auto e = std::make_unique<Expression>(At(0), ExpressionTypeLiteral);
  e->Literal = std::move(literal);
  return e;
}

std::string Sql(const AstNode& node) {
  GenerateSqlContext context;
  node.GenerateSql(context);
  EXPECT_FALSE(context.Error().has_value()) << context.Error()->message();
  return context.String(true);
}

// ErrorString of a checked type, or the error's message.
std::string TypeText(const DataTypeResult& type) {
  // The "error: " prefix keeps an error from ever comparing equal to a type name.
  if (!type.ok()) return "error: " + type.error().message();
  return common::ErrorString(*type);
}

TEST(Literal, IntegersPrintInDecimal) {
  // The extremes are included; each value must be written in decimal with its sign, exactly as
  // std::to_string writes it.
  for (int64_t v : {int64_t{0}, int64_t{31}, int64_t{-7}, INT64_MIN, INT64_MAX}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(Sql(*IntExpr(v)), std::to_string(v));
  }
}

TEST(Literal, DatePartPrintsItsWord) {
  Literal part(At(0), common::NewDataType(common::DataTypeDatePart));
  part.Int = DatePartDayOfWeek;
  EXPECT_EQ(Sql(part), "dayofweek");
  // Code 99 has no word. Generation leaves an internal error in the context, and its message
  // carries the code.
  part.Int = 99;
  GenerateSqlContext context;
  part.GenerateSql(context);
  ASSERT_TRUE(context.Error().has_value());
  EXPECT_EQ(context.Error()->kind(), common::ErrorKind::kInternal);
  EXPECT_EQ(context.Error()->message(), "unknown date part 99");
}

TEST(Expression, IsLiteralIntExpression) {
  // Only an int literal yields its value; the path expression yields nullopt.
  EXPECT_EQ(IntExpr(3)->isLiteralIntExpression(), 3);
  Expression path(At(0), ExpressionTypePath);
  path.Path = std::make_unique<Path>(At(0), std::vector<std::string>{"a"});
  EXPECT_EQ(path.isLiteralIntExpression(), std::nullopt);
  EXPECT_TRUE(path.isPathExpression());
  EXPECT_TRUE(testing::NodesDefineOperations(*IntExpr(1)));
}

// Different spellings reduce to one canonical form. Keywords are lower-case, <> becomes !=, and
// unary minus is joined to its operand unless two minus signs would touch. Hex and leading-zero
// integers print in decimal, a bare tuple prints as struct(...), bytes prefixes print as br, and
// date and timestamp literals switch to double quotes. Outside WHERE, an and/or chain breaks one
// term per line inside parentheses that open on a new line, and CASE breaks per clause.
TEST(Expression, CanonicalText) {
  struct Case {
    const char* input;
    const char* sql;
  };
  const Case cases[] = {
      {"a <> 1", "a != 1"},
      {"NOT flag", "not flag"},
      {"- a", "-a"},
      // Two minus signs in a row would start a comment.
      {"- -1", "- -1"},
      {"- - a", "- -a"},
      {"- -a * b", "- -a * b"},
      {"- -9223372036854775808", "- -9223372036854775808"},
      {"-(-a)", "-(-a)"},
      {"~-1", "~-1"},
      {"~a", "~a"},
      {"a IS NOT NULL", "a is not null"},
      {"flag IS NOT TRUE", "flag is not true"},
      {"a NOT BETWEEN 1 AND 2", "a not between 1 and 2"},
      {"a NOT IN (1, 2)", "a not in (1, 2)"},
      {"a NOT LIKE b", "a not like b"},
      {"(a)", "(a)"},
      {"(a + b) * c", "(a + b) * c"},
      {"a << 2 >> 1", "a << 2 >> 1"},
      {"a & b | c ^ 1", "a & b | c ^ 1"},
      {"@p", "@p"},
      {"arr[OFFSET(1)]", "arr[offset(1)]"},
      {"a IN UNNEST(arr)", "a in unnest(arr)"},
      {"CASE WHEN flag THEN 1 END + 1", "(case\n  when flag\n    then 1\nend) + 1"},
      {"a AND b", "a and b"},
      {"a = 1 AND b = 2 OR c = 3", "\n(a = 1\n  and b = 2\n  or c = 3)"},
      // Parentheses that the layout writes anyway are not doubled.
      {"(a = 1 AND b = 2 OR c = 3)", "\n(a = 1\n  and b = 2\n  or c = 3)"},
      {"(CASE WHEN flag THEN 1 END)", "(case\n  when flag\n    then 1\nend)"},
      {"((a))", "(a)"},
      {"[1, 2]", "[1, 2]"},
      {"[]", "[]"},
      {"(1 AS a, 2 AS B)", "struct(1 as a, 2 as B)"},
      {"STRUCT<x INT64, y ARRAY<INT64>>(1, [2])", "struct<x int64, y array<int64>>(1, [2])"},
      {"1.50", "1.50"},
      {"\"a\"", "\"a\""},
      {"Rb'''x'''", "br'''x'''"},
      {"date '2020-01-05'", "date \"2020-01-05\""},
      {"TIMESTAMP \"2021-01-31 10:00:00+05:30\"", "timestamp \"2021-01-31 10:00:00+05:30\""},
      {"TRUE", "true"},
      {"NULL", "null"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"010", "10"},
      {"0x1F", "31"},
  };
  ExpressionFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(f.Sql(c.input), c.sql);
  }
}

// Printing, reparsing the printed text and printing again must give the same text, both unchecked
// and after type checking, which may add array element types.
TEST(Expression, CanonicalTextRoundTrips) {
  const char* const corpus[] = {
      "a + b * c - (a - b) / 2",
      "-a - -1 + ~b",
      "- -a - - -1",
      "NOT flag AND (a = 1 OR b <> 2) AND c BETWEEN 1 AND 3",
      "a NOT IN (1, 2, 3) OR s NOT LIKE 'x%' OR flag IS NOT FALSE",
      "a << 1 | b >> 2 & c ^ 3",
      "(arr[OFFSET(a + 1)]) + (arr[ordinal(1)])",
      "((a = 1 AND b = 2) OR c = 3) AND (flag OR flag)",
      "flag = (flag AND flag OR flag)",
      "([1, 2.5, a][OFFSET(0)]) = (ARRAY<FLOAT64>[f][ordinal(1)])",
      "(1 AS x, 'y' AS y, [b'z'], STRUCT<INT64, STRING>(a, s))",
      "date '2020-01-05' < d AND timestamp '2021-01-31 10:00:00' > ts",
      "a IN UNNEST(arr) AND b NOT IN UNNEST([1, 2])",
      "CASE a WHEN 1 THEN 'x' WHEN 2 THEN 'y' ELSE s END",
      "IF(flag, CAST(a AS STRING), s) = s OR EXTRACT(YEAR FROM d) > 1",
      "[('aaaaaaaaaaaa', 1), ('bbbbbbbbbbbbb', 2), ('c', 3)]",
      "concat(s, 'aaaaaaaaaaaa', 'bbbbbbbbbbbbbbbb', 'cccccccccccccccc')",
      "@p IS NULL OR @q = 1",
      "[r'a\\b', '''x'''] IS NULL OR B\"\"\"x\"\"\" IS NULL",
  };
  ExpressionFixture f;
  for (const char* text : corpus) {
    SCOPED_TRACE(text);
    for (bool check : {false, true}) {
      const std::string once = f.Sql(text, check);
      // Fixture failures come back as text containing " error". This is checked first, so that an
      // error message cannot round-trip to itself and pass.
      EXPECT_EQ(once.find(" error"), std::string::npos) << once;
      EXPECT_EQ(f.Sql(once, check), once);
    }
  }
}

TEST(Expression, LogicalBlocksNestAndRestoreTheFlag) {
  ExpressionFixture f;
  auto built = f.Build("(a = 1 OR b = 2) AND c IN (1, 2) AND flag");
  ASSERT_THAT(built, IsOk());
  GenerateSqlContext context;
  // WHERE layout puts each term of the top-level and chain on its own line, with no enclosing
  // parentheses.
  context.SetInWhereClause();
  (*built)->GenerateSql(context);
  // In WHERE the chain opens no parentheses of its own; the written ones stay.
  EXPECT_EQ(context.String(true), "(a = 1\n  or b = 2)\nand c in (1, 2)\nand flag");
  // After the nested chains are written, the context must no longer report being inside a big
  // logical block. Otherwise the flag would leak into whatever is generated next.
  EXPECT_FALSE(context.IsInBigLogicalExpressionBlock());
}

// Before checking, an array literal has no written type. After CheckTypes, the inferred element
// type is printed in front of it. The empty array, the array of NULL and the array of structs stay
// bare. A mix of int and float widens to float64.
TEST(Literal, ArrayTypeIsWrittenAfterChecking) {
  struct Case {
    const char* input;
    const char* checked_sql;
    const char* type;
  };
  const Case cases[] = {
      {"[1, 2]", "array<int64>[1, 2]", "array<int64>"},
      {"[1, 2.5]", "array<float64>[1, 2.5]", "array<float64>"},
      {"[]", "[]", "array<>"},
      {"[NULL]", "[null]", "array<null>"},
      {"[st]", "[st]", "array<struct<int64, string>>"},
      {"ARRAY<FLOAT64>[1]", "array<float64>[1]", "array<float64>"},
      {"[flag]", "array<bool>[flag]", "array<bool>"},
  };
  ExpressionFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(f.Sql(c.input, /*check=*/true), c.checked_sql);
    EXPECT_EQ(TypeText(f.Check(c.input)), c.type);
    // A second check takes the stored element type.
    EXPECT_EQ(TypeText(f.last()->CheckTypes(f.context())), c.type);
  }
}

// The 35-byte limit is checked from both sides. As the comments below count them, the sum covers
// only the element texts.
TEST(Literal, ArrayLayoutPastThirtyFiveBytes) {
  ExpressionFixture f;
  // Three elements of 12 bytes: 36 on one line, one per line.
  EXPECT_EQ(f.Sql("[100000000000, 100000000001, 100000000002]"),
            "[\n  100000000000,\n  100000000001,\n  100000000002]");
  // Three of 11 bytes: 33, one line.
  EXPECT_EQ(f.Sql("[10000000000, 10000000001, 10000000002]"),
            "[10000000000, 10000000001, 10000000002]");
}

// These literals are built by hand with no element type, or with one of base none, and they must
// still print and finish checking. With no element type, checking infers int64 from the element.
// With a base-none element type, the entry is compared against it and refused, and that type
// prints as an empty name in the message. Empty arrays pass in both cases.
TEST(Literal, ArraysWithoutElementTypeNeverStop) {
  ExpressionFixture f;
  // An element type of base none, as an empty untyped array gets, and a
  // missing one.
  for (common::DataTypePtr element :
       {common::NewDataType(common::DataTypeNone), common::DataTypePtr()}) {
    SCOPED_TRACE(element == nullptr ? "no element type" : "element of base none");
    auto type = common::NewDataType(common::DataTypeArray);
    type->ArrayType = element;
    Literal literal(At(7), type);
    literal.ExpressionList.push_back(IntExpr(1));
    EXPECT_EQ(Sql(literal), "[1]");
    auto checked = literal.CheckTypes(f.context());
    if (element == nullptr) {
      EXPECT_EQ(TypeText(checked), "array<int64>");
    } else {
      EXPECT_THAT(checked,
                  IsParseErrorAt(0, 0, "Found an entry of type int64 in an array of type ."));
    }
    Literal empty(At(7), common::NewArrayDataTypeWithDT(element));
    EXPECT_EQ(Sql(empty), "[]");
    EXPECT_THAT(empty.CheckTypes(f.context()), IsOk());
  }
}

// Layout limits count UTF-8 bytes, so a non-ASCII string breaks the line sooner than its character
// count suggests.
TEST(Literal, LayoutLengthsCountBytes) {
  ExpressionFixture f;
  // Each element is 12 characters (24 in all) but 22 bytes: 44, one per line.
  EXPECT_EQ(f.Sql("['éééééééééé', 'éééééééééé']"), "[\n  'éééééééééé',\n  'éééééééééé']");
  // Three strings of 12 characters (36) break; three of 11 (33) do not.
  EXPECT_EQ(f.Sql("['aaaaaaaaaa', 'bbbbbbbbbb', 'cccccccccc']", /*check=*/true),
            "array<string>[\n  'aaaaaaaaaa',\n  'bbbbbbbbbb',\n  'cccccccccc']");
  // These three 11-byte strings total 33 bytes and stay on one line even with the array<string>
  // prefix, so the prefix that checking adds is not counted toward the limit.
  EXPECT_EQ(f.Sql("['aaaaaaaaa', 'bbbbbbbbb', 'ccccccccc']", /*check=*/true),
            "array<string>['aaaaaaaaa', 'bbbbbbbbb', 'ccccccccc']");
}

TEST(Literal, StructLayoutPastFiftyBytes) {
  ExpressionFixture f;
  // Fields of 10 + 10 + 10 + 10 + 10 bytes stay; one more byte breaks.
  EXPECT_EQ(f.Sql("(1000000000, 1000000001, 1000000002, 1000000003, 1000000004)"),
            "struct(1000000000, 1000000001, 1000000002, 1000000003, 1000000004)");
  // The struct( prefix and the separators are not counted: the first line is far longer than 50
  // characters yet stays whole. Only the field texts sum to 50, and 51 after the change.
  EXPECT_EQ(f.Sql("(1000000000, 1000000001, 1000000002, 1000000003, 10000000004)"),
            "struct(\n  1000000000,\n  1000000001,\n  1000000002,\n  1000000003,\n  "
            "10000000004)");
}

TEST(GetSqlLength, NestedLayoutsMeasureEachNodeOnce) {
  // 40 levels of arrays would take 2^40 generations if every level measured
  // its elements afresh.
  std::string text = "1";
  for (int i = 0; i < 40; ++i) text = "[" + text + ", 2]";
  ExpressionFixture f;
  const std::string sql = f.Sql(text);
  // The check only confirms that the output is complete, with all 40 brackets and the innermost
  // pair intact. Speed is guarded by the test finishing at all.
  EXPECT_EQ(std::count(sql.begin(), sql.end(), '['), 40) << sql.substr(0, 200);
  EXPECT_NE(sql.find("[1, 2]"), std::string::npos);
}

// Types print in ErrorString form, lower-case and without struct field names. Mixed int and float
// arithmetic, and any division, give float64. IN UNNEST results are bool. An unbound parameter
// checks as null, yet adding it to an int64 gives int64.
TEST(Expression, TypeChecks) {
  struct Case {
    const char* input;
    const char* type;
  };
  const Case cases[] = {
      {"a", "int64"},
      {"t.s", "string"},
      {"a + f", "float64"},
      {"1 / 2", "float64"},
      {"-a", "int64"},
      {"a IS NULL", "bool"},
      {"a BETWEEN 1 AND 2.5", "bool"},
      {"a IN (1, 2.5)", "bool"},
      {"(1 AS a, 2.5 AS b)", "struct<int64, float64>"},
      {"(1 AS a, 'x' AS b)", "struct<int64, string>"},
      {"b'abc'", "bytes"},
      {"'abc'", "string"},
      {"date '2020-01-05'", "date"},
      {"timestamp '2021-01-31'", "timestamp"},
      {"STRUCT<x INT64, y FLOAT64>(1, 2)", "struct<int64, float64>"},
      {"@p", "null"},
      {"arr[OFFSET(0)]", "int64"},
      {"sarr[ordinal(1)]", "string"},
      {"ids[OFFSET(0)]", "struct<int64, string>"},
      {"a IN UNNEST([1, 2])", "bool"},
      {"d IN UNNEST([ts])", "bool"},
      {"b IN UNNEST(ids)", "bool"},
      {"a NOT IN UNNEST(arr)", "bool"},
      {"@p + 1", "int64"},
  };
  ExpressionFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(TypeText(f.Check(c.input)), c.type);
  }
}

TEST(Expression, TypeErrors) {
  // Positions count from the "s" of "select ".
  struct Case {
    const char* input;
    int col;
    const char* message;
  };
  // Most errors sit at the expression's start (column 7). Others point at the offending part: the
  // backquoted path at 11, UNNEST at 12, the first bad element of a typed array at 23, and the
  // first mismatching field of a typed struct. Unknown names are reported lower-cased, and a
  // struct mismatch message lists the found type only up to the first mismatch, then "...".
  const Case cases[] = {
      {"zz", 7, "Could not find 'zz'. Is it a column?"},
      {"1 + `Zz.Q`", 11, "Could not find 'zz.q'. Is it a column?"},
      {"'a' = 1", 7,
       "Your query attempts to do an operation 'string = int64', which is invalid because of "
       "the input types. Valid signatures for that operator are (comparable = comparable)."},
      {"[1, 'a']", 7,
       "Error creating array literal: Types int64 and string do not share the same supertype."},
      {"[[1]]", 7, "Arrays of arrays are not legal types."},
      {"arr[1]", 7,
       "Your query attempts to access an array without using the offset() or ordinal() "
       "functions. Arrays can be referenced like 'array[offset(int64)]'."},
      {"s IN UNNEST([1])", 7,
       "Your query attempts to do an operation 'string in array<int64>', which is invalid "
       "because of the input types. Valid signatures for that operator are (comparable in "
       "array)."},
      {"1 IN UNNEST([STRUCT()])", 12, "IN UNNEST() needs an array of values to compare with."},
      {"[arr]", 7, "Arrays of arrays are not legal types."},
      {"ARRAY<ARRAY<INT64>>[]", 7, "Arrays of arrays are not legal types."},
      {"ARRAY<INT64>[1, 1.5]", 23, "Found an entry of type float64 in an array of type int64."},
      {"STRUCT<INT64, STRING>(1)", 7, "STRUCT type was declared with 2 types but found 1 fields."},
      {"STRUCT<a INT64>(1 AS b)", 23,
       "Cannot assign names with a struct literal if it already has a type definition."},
      {"STRUCT<INT64, INT64, INT64>(1, 1.5, 2)", 38,
       "STRUCT type declaration of struct<int64, int64, int64> does not match found type "
       "struct<int64, float64, ...>."},
  };
  ExpressionFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_THAT(f.Check(c.input), IsParseErrorAt(0, c.col, c.message));
  }
}

TEST(Expression, NamesInMessagesAreNotFormats) {
  ExpressionFixture f;
  // The name contains % and {}, which must reach the message literally and never be read as a
  // format pattern.
  Expression e(At(7), ExpressionTypePath);
  e.Path = std::make_unique<Path>(At(7), std::vector<std::string>{"a%s{}"});
  EXPECT_THAT(e.CheckTypes(f.context()),
              IsParseErrorAt(0, 7, "Could not find 'a%s{}'. Is it a column?"));
}

// arr[name(1)], built by hand.
std::unique_ptr<Expression> Access(ExpressionFixture& f, const char* array, const char* name) {
  // The index is a generic function call named by the caller, so any function name can stand where
  // offset or ordinal goes.
  auto e = std::make_unique<Expression>(At(7), ExpressionTypeArrayAccess);
  auto built = f.Build(array);
  EXPECT_THAT(built, IsOk());
  e->Operands.push_back(std::move(*built));
  auto call = std::make_unique<Function>(At(7), FunctionTypeGeneric, name);
  call->Arguments.push_back(IntExpr(1));
  auto index = std::make_unique<Expression>(At(7), ExpressionTypeFunction);
  index->Function = std::move(call);
  e->Operands.push_back(std::move(index));
  return e;
}

// offset and ordinal index an array and give its element type. An array of unknown element type
// yields null. Any other wrapper name is refused, and so is an array operand that is not of array
// type. A hand-built access with a single operand gets the message about multiple arguments.
TEST(Expression, ArrayAccessNeedsOffsetOrOrdinal) {
  ExpressionFixture f;
  EXPECT_EQ(TypeText(Access(f, "arr", "offset")->CheckTypes(f.context())), "int64");
  EXPECT_EQ(TypeText(Access(f, "sarr", "ordinal")->CheckTypes(f.context())), "string");
  EXPECT_EQ(TypeText(Access(f, "ids", "offset")->CheckTypes(f.context())), "struct<int64, string>");
  // An element of an array whose element type is unknown is checked as NULL.
  EXPECT_EQ(TypeText(Access(f, "[]", "offset")->CheckTypes(f.context())), "null");
  EXPECT_EQ(Sql(*Access(f, "arr", "offset")), "arr[offset(1)]");
  EXPECT_THAT(Access(f, "arr", "abs")->CheckTypes(f.context()),
              IsParseErrorAt(0, 7,
                             "Your query attempts to access an array without using the offset() "
                             "or ordinal() functions. Arrays can be referenced like "
                             "'array[offset(int64)]'."));
  EXPECT_THAT(Access(f, "a", "offset")->CheckTypes(f.context()),
              IsParseErrorAt(0, 7,
                             "Your query attempts to access an array element of a non-array "
                             "type: int64. Arrays can be referenced like "
                             "'array[offset(int64)]'."));
  Expression lone(At(7), ExpressionTypeArrayAccess);
  lone.Operands.push_back(IntExpr(1));
  EXPECT_THAT(lone.CheckTypes(f.context()),
              IsParseErrorAt(0, 7,
                             "Your query attempts to use an array access pattern with multiple "
                             "arguments. Arrays can be referenced like 'array[offset(int64)]'."));
}

TEST(Expression, Subqueries) {
  struct Case {
    const char* input;
    const char* type;
  };
  // Scalar and IN subqueries take one column, and SELECT AS STRUCT folds several columns into one
  // struct. ARRAY subqueries wrap the column type, and EXISTS is bool whatever it selects. An IN
  // subquery compares its left side with the selected column's type.
  const Case cases[] = {
      {"(SELECT a FROM t)", "int64"},
      {"(SELECT AS STRUCT a, s FROM t)", "struct<int64, string>"},
      {"ARRAY(SELECT s FROM t)", "array<string>"},
      {"ARRAY(SELECT AS STRUCT a, s FROM t)", "array<struct<int64, string>>"},
      {"EXISTS(SELECT a, b FROM t)", "bool"},
      {"a IN (SELECT b FROM t)", "bool"},
      {"a NOT IN (SELECT f FROM t)", "bool"},
  };
  ExpressionFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(TypeText(f.Check(c.input)), c.type);
  }
  struct Refused {
    const char* input;
    int col;
    const char* message;
  };
  // The two-column IN subquery is placed at its SELECT (column 13); the other refusals sit at the
  // expression's start.
  const Refused refused[] = {
      {"(SELECT a, b FROM t)", 7,
       "You cannot select more than a single column in a scalar or IN subquery."},
      {"a IN (SELECT a, b FROM t)", 13,
       "You cannot select more than a single column in a scalar or IN subquery."},
      {"ARRAY(SELECT a, b FROM t)", 7,
       "You can only return a single column value in an array subquery. If you need multiple "
       "columns try SELECT AS STRUCT."},
      {"a IN (SELECT s FROM t)", 7,
       "Your query attempts to do an operation 'int64 in string', which is invalid because of "
       "the input types. Valid signatures for that operator are (comparable in comparable)."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.input);
    EXPECT_THAT(f.Check(c.input), IsParseErrorAt(0, c.col, c.message));
  }
  // A subquery prints with its later clauses on new lines, indented two spaces, even inside a
  // larger expression.
  EXPECT_EQ(f.Sql("(SELECT a FROM t)"), "(select a\n  from t)");
  EXPECT_EQ(f.Sql("EXISTS(SELECT a FROM t) AND a IN (SELECT b FROM t)"),
            "exists(select a\n  from t) and a in (select b\n  from t)");
  EXPECT_EQ(f.Sql("ARRAY(SELECT a FROM t)"), "array(select a\n  from t)");
}

TEST(Expression, HashIncludesLiteralValues) {
  ExpressionFixture f;
  // Hashes follow the built tree, not the spelling. Spacing and extra parentheses do not count,
  // and neither do quote style or trailing zeros of an equal value. Each literal value, field name
  // and parameter name does count, and string and bytes with the same text hash differently.
  auto hash = [&f](const char* text) {
    auto built = f.Build(text);
    EXPECT_THAT(built, IsOk());
    return built.ok() ? (*built)->GetHash() : 0;
  };
  EXPECT_EQ(hash("a + 1"), hash("(a + 1)"));
  EXPECT_EQ(hash("a + 1"), hash("a+1"));
  EXPECT_NE(hash("a + 1"), hash("a + 2"));
  EXPECT_NE(hash("1.5"), hash("2.5"));
  EXPECT_EQ(hash("1.5"), hash("1.50"));
  EXPECT_NE(hash("TRUE"), hash("FALSE"));
  EXPECT_NE(hash("[1, 2]"), hash("[1, 3]"));
  EXPECT_NE(hash("(1 AS a)"), hash("(1 AS b)"));
  EXPECT_NE(hash("@p"), hash("@q"));
  EXPECT_EQ(hash("'a'"), hash("\"a\""));
  EXPECT_NE(hash("'a'"), hash("'b'"));
  EXPECT_NE(hash("'a'"), hash("b'a'"));
  EXPECT_NE(hash("date '2020-01-05'"), hash("date '2020-01-06'"));
  EXPECT_NE(hash("timestamp '2020-01-05'"), hash("timestamp '2020-01-06'"));
}

TEST(Expression, UncoveredPath) {
  ExpressionFixture f;
  // Column a is marked covered by itself, and a + 2 by the hash of its whole expression.
  auto a = f.context().ResolveColumn(Path(NodeOrigin{}, {"a"}));
  ASSERT_TRUE(a.ok() && a->has_value());
  f.context().AddAggCoveredColumn(**a);
  auto covered = f.Build("a + 2");
  ASSERT_THAT(covered, IsOk());
  f.context().AddAggCoveredHash((*covered)->GetHash());

  struct Case {
    const char* input;
    const char* uncovered;  // "" for none
  };
  // GetUncoveredPath reports a path that is not covered. It reaches into arithmetic, arrays,
  // struct fields, function arguments and IS NULL. Parameters, literals, subqueries and count(b)
  // report none. For arr[OFFSET(b)] it reports arr, the operand before the index, and a qualified
  // path prints as written.
  const Case cases[] = {
      {"a * 3", ""},
      {"a + b", "b"},
      {"b + 2", "b"},
      {"(a + 2) * c", "c"},
      {"@p", ""},
      {"(SELECT b FROM t)", ""},
      {"[a, b]", "b"},
      {"(1 AS x, c AS y)", "c"},
      {"[1, 2]", ""},
      {"t.b IS NULL", "t.b"},
      {"arr[OFFSET(b)]", "arr"},
      {"abs(b)", "b"},
      {"count(b)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto built = f.Build(c.input);
    ASSERT_THAT(built, IsOk());
    const Path* path = (*built)->GetUncoveredPath(f.context());
    EXPECT_EQ(path == nullptr ? "" : path->String(), c.uncovered);
  }
  // A covered expression hash covers the whole expression.
  auto same = f.Build("(a + 2)");
  ASSERT_THAT(same, IsOk());
  // Extra parentheses leave the hash unchanged, so (a + 2) is matched by the covered hash.
  EXPECT_EQ((*same)->GetUncoveredPath(f.context()), nullptr);
}

TEST(Expression, ChildrenAndLabels) {
  ExpressionFixture f;
  auto built = f.Build("a NOT BETWEEN 1 AND (2, 3)");
  ASSERT_THAT(built, IsOk());
  Expression& e = **built;
  // Label replaces operands with x and keeps the operator words; the access below shows the first
  // child is the tested operand itself.
  EXPECT_EQ(e.Label(), "x not between x");
  ASSERT_EQ(e.GetChildren().size(), 3u);
  EXPECT_EQ(e.GetChildren()[0], e.Operands[0].get());
  EXPECT_TRUE(testing::NodesDefineOperations(e));
  auto negate = f.Build("NOT flag");
  ASSERT_THAT(negate, IsOk());
  EXPECT_EQ((*negate)->Label(), "not x");
  auto after = f.Build("a IS NULL");
  ASSERT_THAT(after, IsOk());
  EXPECT_EQ((*after)->Label(), "x is null");
  // A bare path has an empty label.
  EXPECT_EQ(f.Build("a").value()->Label(), "");
}

}  // namespace
}  // namespace halvane::sql
