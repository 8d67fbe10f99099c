/*
 * Checks how the expression builder turns parsed SQL into Expression nodes, and what ParseSql then
 * reports and prints for them. The first tests build single expressions through ExpressionFixture
 * and inspect node type, operator, operands and placement. One test walks a parse tree down to a
 * select column and runs Builder on it directly to show its nesting-depth bound. The rest go
 * through ParseSql via shared helpers that compare error positions and messages, canonical text
 * that must read back the same, accepted texts and result row types. Positions are zero-based line
 * and column throughout.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/matchers.h"
#include "sql/build/builder.h"
#include "sql/check_cases.h"
#include "sql/query_fixture.h"
#include "sql/tree/expression_fixture.h"
#include "sql/tree/function_node.h"
#include "sql/tree/operator.h"
#include "sql/tree/select_node.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::halvane::testing::IsParseErrorAt;
using testing::ExpressionFixture;

// Positions count from the "s" of "select ", so the expression starts at 7.
TEST(ExpressionAst, DispatchRows) {
  // op is compared only when it is not negative, so rows for nodes that are not operators use -1.
  // operands counts the node's own Operands: these hold IN list values and BETWEEN bounds, but not
  // function arguments.
  struct Case {
    const char* input;
    int type;
    int op;  // -1: not an operator
    size_t operands;
    int64_t placement;
  };
  // Parentheses add no node, so ( a ) is a plain path placed at its a, offset 9. An IN list counts
  // the left side plus each value, so (1, 2, 3) gives 4 operands.
  const Case cases[] = {
      {"1", ExpressionTypeLiteral, -1, 0, 7},
      {"- a", ExpressionTypeOperatorBefore, OP_MINUS, 1, 7},
      {"~5", ExpressionTypeOperatorBefore, OP_BITWISENOT, 1, 7},
      {"not a", ExpressionTypeOperatorBefore, OP_NOT, 1, 7},
      {"a << 2", ExpressionTypeOperatorMiddle, OP_BITWISELEFTSHIFT, 2, 7},
      {"a >> 2", ExpressionTypeOperatorMiddle, OP_BITWISERIGHTSHIFT, 2, 7},
      {"a in unnest(arr)", ExpressionTypeOperatorMiddle, OP_INUNNEST, 2, 7},
      {"a not in unnest(arr)", ExpressionTypeOperatorMiddle, OP_NOTINUNNEST, 2, 7},
      {"a * b", ExpressionTypeOperatorMiddle, OP_MULTIPLY, 2, 7},
      {"a / b", ExpressionTypeOperatorMiddle, OP_DIVIDE, 2, 7},
      {"a + b", ExpressionTypeOperatorMiddle, OP_PLUS, 2, 7},
      {"a - b", ExpressionTypeOperatorMiddle, OP_MINUS, 2, 7},
      {"a & b", ExpressionTypeOperatorMiddle, OP_BITWISEAND, 2, 7},
      {"a ^ b", ExpressionTypeOperatorMiddle, OP_BITWISEXOR, 2, 7},
      {"a | b", ExpressionTypeOperatorMiddle, OP_BITWISEOR, 2, 7},
      {"a = b", ExpressionTypeOperatorMiddle, OP_EQUALS, 2, 7},
      {"a < b", ExpressionTypeOperatorMiddle, OP_LESSTHAN, 2, 7},
      {"a > b", ExpressionTypeOperatorMiddle, OP_GREATERTHAN, 2, 7},
      {"a <= b", ExpressionTypeOperatorMiddle, OP_LESSTHANOREQUALTO, 2, 7},
      {"a >= b", ExpressionTypeOperatorMiddle, OP_GREATERTHANOREQUALTO, 2, 7},
      {"a != b", ExpressionTypeOperatorMiddle, OP_NOTEQUALTO, 2, 7},
      {"a <> b", ExpressionTypeOperatorMiddle, OP_NOTEQUALTO, 2, 7},
      {"a and b", ExpressionTypeOperatorMiddle, OP_AND, 2, 7},
      {"a or b", ExpressionTypeOperatorMiddle, OP_OR, 2, 7},
      {"s like 'x%'", ExpressionTypeOperatorMiddle, OP_LIKE, 2, 7},
      {"s not like 'x%'", ExpressionTypeOperatorMiddle, OP_NOTLIKE, 2, 7},
      {"a between 1 and 2", ExpressionTypeOperatorMiddle, OP_BETWEEN, 3, 7},
      {"a not between 1 and 2", ExpressionTypeOperatorMiddle, OP_NOTBETWEEN, 3, 7},
      {"a is null", ExpressionTypeOperatorAfter, OP_ISNULL, 1, 7},
      {"a is not null", ExpressionTypeOperatorAfter, OP_ISNOTNULL, 1, 7},
      {"a is true", ExpressionTypeOperatorAfter, OP_ISTRUE, 1, 7},
      {"a is not true", ExpressionTypeOperatorAfter, OP_ISNOTTRUE, 1, 7},
      {"a is false", ExpressionTypeOperatorAfter, OP_ISFALSE, 1, 7},
      {"a is not false", ExpressionTypeOperatorAfter, OP_ISNOTFALSE, 1, 7},
      {"a in (1, 2, 3)", ExpressionTypeOperatorMiddle, OP_IN, 4, 7},
      {"a not in (1)", ExpressionTypeOperatorMiddle, OP_NOTIN, 2, 7},
      {"t.a", ExpressionTypePath, -1, 0, 7},
      {"arr[offset(1)]", ExpressionTypeArrayAccess, -1, 2, 7},
      {"abs(a)", ExpressionTypeFunction, -1, 0, 7},
      {"case when a then 1 end", ExpressionTypeConditional, -1, 0, 7},
      {"( a )", ExpressionTypePath, -1, 0, 9},
      {"a in (select b from t)", ExpressionTypeOperatorMiddle, OP_INSUBQUERY, 2, 7},
      {"a not in (select b from t)", ExpressionTypeOperatorMiddle, OP_NOTINSUBQUERY, 2, 7},
      {"(select b from t)", ExpressionTypeSubquery, -1, 0, 7},
      {"exists(select b from t)", ExpressionTypeExistsSubquery, -1, 0, 7},
      {"array(select b from t)", ExpressionTypeArraySubquery, -1, 0, 7},
      {"@p", ExpressionTypeParameter, -1, 0, 7},
  };
  // One fixture serves every row, and SCOPED_TRACE tags each failure with the input that caused
  // it.
  ExpressionFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Build returns a status or the built node; the node is dereferenced only after the OK
    // assertion.
    auto built = f.Build(c.input);
    ASSERT_THAT(built, IsOk());
    const Expression& e = **built;
    EXPECT_EQ(e.Type, c.type);
    if (c.op >= 0) {
      EXPECT_EQ(e.Operator, c.op);
    }
    EXPECT_EQ(e.Operands.size(), c.operands);
    EXPECT_EQ(e.Placement, c.placement);
  }
}

TEST(ExpressionAst, PartsOfTheRows) {
  ExpressionFixture f;
  {
    // The outer node is the multiply; its first operand is the parenthesised sum, which keeps
    // HasParentheses instead of gaining a node of its own.
    auto e = f.Build("(a + b) * c");
    ASSERT_THAT(e, IsOk());
    const Expression& plus = *(*e)->Operands[0];
    EXPECT_EQ(plus.Operator, OP_PLUS);
    EXPECT_TRUE(plus.HasParentheses);
    EXPECT_EQ(plus.Placement, 8);  // the a inside the parentheses
  }
  {
    auto e = f.Build("a not in (select b from t)");
    ASSERT_THAT(e, IsOk());
    // The subquery node is placed at its keyword rather than at the opening parenthesis at 16.
    const Expression& sub = *(*e)->Operands[1];
    EXPECT_EQ(sub.Type, ExpressionTypeSubquery);
    EXPECT_EQ(sub.Placement, 17);  // select
    EXPECT_NE(sub.Subquery, nullptr);
  }
  {
    auto e = f.Build("a in unnest(arr)");
    ASSERT_THAT(e, IsOk());
    // The right side of IN UNNEST is a function node placed at unnest, offset 12, with its one
    // argument in Function->Arguments, not in Operands.
    const Expression& unnest = *(*e)->Operands[1];
    EXPECT_EQ(unnest.Type, ExpressionTypeFunction);
    EXPECT_EQ(unnest.Placement, 12);
    ASSERT_NE(unnest.Function, nullptr);
    EXPECT_EQ(unnest.Function->Name, "unnest");
    EXPECT_EQ(unnest.Function->Arguments.size(), 1u);
  }
  {
    auto e = f.Build("arr[offset(1)]");
    ASSERT_THAT(e, IsOk());
    // Array access keeps offset(...) as a function node in its second operand.
    const Expression& index = *(*e)->Operands[1];
    ASSERT_NE(index.Function, nullptr);
    EXPECT_EQ(index.Function->Name, "offset");
  }
  {
    auto e = f.Build("@Param");
    ASSERT_THAT(e, IsOk());
    // The parameter name is stored without the @ and keeps its case, unlike the path segments
    // below, which are folded to lower case.
    EXPECT_EQ((*e)->Parameter, "Param");
  }
  {
    auto e = f.Build("T.Some_Col");
    ASSERT_THAT(e, IsOk());
    EXPECT_EQ((*e)->Path->Elements, (std::vector<std::string>{"t", "some_col"}));
  }
}

// A minus followed by an unparenthesised integer literal folds into one literal placed at the
// minus, even with a space between them. Folding is what makes INT64_MIN reachable, since its
// magnitude alone is out of range. -010 reads as decimal ten, not octal.
TEST(ExpressionAst, NegativeIntegerLiteralsFold) {
  struct Case {
    const char* input;
    int64_t value;
    int64_t placement;
  };
  const Case cases[] = {
      {"-9223372036854775808", INT64_MIN, 7},
      {"- 5", -5, 7},
      {"-0x1F", -31, 7},
      {"-010", -10, 7},
  };
  ExpressionFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto e = f.Build(c.input);
    ASSERT_THAT(e, IsOk());
    EXPECT_EQ((*e)->Type, ExpressionTypeLiteral);
    // isLiteralIntExpression yields the literal's integer value, which is compared with the
    // expected one.
    EXPECT_EQ((*e)->isLiteralIntExpression(), c.value);
    EXPECT_EQ((*e)->Placement, c.placement);
  }
  // A parenthesised literal stays an operand of the minus.
  auto paren = f.Build("-(5)");
  ASSERT_THAT(paren, IsOk());
  EXPECT_EQ((*paren)->Type, ExpressionTypeOperatorBefore);
  EXPECT_TRUE((*paren)->Operands[0]->HasParentheses);
  EXPECT_EQ((*paren)->Operands[0]->isLiteralIntExpression(), 5);
  // a - -1: a binary minus whose right operand is the folded -1.
  auto minus = f.Build("a - -1");
  ASSERT_THAT(minus, IsOk());
  EXPECT_EQ((*minus)->Type, ExpressionTypeOperatorMiddle);
  EXPECT_EQ((*minus)->Operands[1]->isLiteralIntExpression(), -1);
  // The folded literal prints back with the space before its minus, so the text stays a - -1.
  EXPECT_EQ(f.Sql("a - -1"), "a - -1");
}

TEST(ExpressionAst, ShapesWithoutANode) {
  ExpressionFixture f;
  // Errors are placed at the offending token. In a + +b this is the second plus at 11, and for an
  // empty IN list it is the opening parenthesis, at 12 and 16.
  EXPECT_THAT(f.Build("+1"), IsParseErrorAt(0, 7, "The unary plus operator is not supported."));
  EXPECT_THAT(f.Build("a + +b"),
              IsParseErrorAt(0, 11, "The unary plus operator is not supported."));
  EXPECT_THAT(f.Build("1 in ()"), IsParseErrorAt(0, 12, "An IN list needs at least one value."));
  EXPECT_THAT(f.Build("a not in ()"),
              IsParseErrorAt(0, 16, "An IN list needs at least one value."));
}

TEST(ExpressionAst, NestingPastTheLimitIsAPositionedError) {
  // Sixty opening parentheses starting at offset 7, one literal, then sixty closing ones.
  const std::string query = "select " + std::string(60, '(') + "1" + std::string(60, ')');
  parsegen::ParseBundle bundle(query);
  // Walks the parse tree down to the first select column so Builder can run on that expression
  // without ParseSql.
  auto* column = bundle.Start()
                     ->statement_list()
                     ->statement(0)
                     ->query_statement()
                     ->query_expression()
                     ->select_()
                     ->select_column_list()
                     ->select_column(0);
  // max_depth caps how many nesting levels the builder enters; the first parenthesis is at 7, so
  // the refusal lands at 57.
  Builder shallow(std::make_shared<const std::string>(query), /*max_depth=*/50);
  // The 51st level is the 51st parenthesis.
  EXPECT_THAT(shallow.ExpressionAst(column->expression()),
              IsParseErrorAt(0, 7 + 50, "nested too deeply"));
  // Built without a max_depth argument, all 60 levels pass, and the parentheses leave only the
  // literal 1.
  Builder deep(std::make_shared<const std::string>(query));
  auto built = deep.ExpressionAst(column->expression());
  ASSERT_THAT(built, IsOk());
  EXPECT_EQ((*built)->isLiteralIntExpression(), 1);
  // The guard is released on every way out: the same builder builds again.
  EXPECT_THAT(deep.ExpressionAst(column->expression()), IsOk());
}

using ::halvane::testing::IsParseErrorAt;
using testing::Canonical;
using testing::Check;

// What the expression builder does, seen through ParseSql.
TEST(ParseSqlExpressions, ShapesWithoutANodeAndUnreadableNumbers) {
  testing::ExpectErrors({
      {"select +1", 0, 7, "The unary plus operator is not supported."},
      {"select 1 in ()", 0, 12, "An IN list needs at least one value."},
      {"select 9223372036854775808", 0, 7,
       "Could not parse integer 9223372036854775808: the value is outside the range of int64"},
      {"select a from t;\nselect -0x8000000000000001", 1, 7,
       "Could not parse integer -0x8000000000000001: the value is outside the range of int64"},
  });
  // 1e400 is beyond the range of float64. StatementIndex is zero-based, so the second statement
  // reports 1.
  ParseSqlResult second = Check("select 1; select 1e400");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.Status.error().parse_error().StatementIndex, 1);
}

TEST(ParseSqlExpressions, LiteralTextCannotEndItsLiteral) {
  // Written back as timestamp "...", this text would read table a while the
  // check saw only t.
  testing::ExpectErrors({
      {"select timestamp '2020-01-05\" as x, name from a --' from t", 0, 7,
       "Could not parse timestamp 2020-01-05\" as x, name from a --: a timestamp cannot "
       "contain a double quote or a line break"},
  });
  // Cut where the string really closes, this text would read table a.
  testing::ExpectErrors({
      {"select 'a\\\\' as q, ' from a --' as r", 0, 7,
       "String literal 'a\\\\' closes before the end of 'a\\\\' as q, '."},
  });
  // Timestamps written with single or triple quotes print with double quotes, which is why the
  // literal's own text may not hold one.
  testing::ExpectCanonicalRoundTrip({
      {"select timestamp '2020-01-05T10:00:00Z', timestamp '''2020-01-05 UTC'''",
       "select\n  timestamp \"2020-01-05T10:00:00Z\",\n  timestamp \"2020-01-05 UTC\""},
  });
}

TEST(ParseSqlExpressions, NumbersPrintAsTheirValue) {
  // Integers print as their decimal value, so a leading zero is dropped and both hex spellings
  // become 31. The float keeps its trailing zero as written.
  EXPECT_EQ(Canonical("select 010, 09, 0x1F, 0X1f, 1.50, -9223372036854775808"),
            "select\n  10,\n  9,\n  31,\n  31,\n  1.50,\n  -9223372036854775808");
}

TEST(ParseSqlExpressions, NegationOfANegativeKeepsItsSpace) {
  // "--" would comment out the rest of the line, and with it the column.
  testing::ExpectCanonicalRoundTrip({
      {"select - -1 as x, a from t", "select\n  - -1 as x,\n  a\nfrom t"},
      {"select - -a, - - -1 from t", "select\n  - -a,\n  - - -1\nfrom t"},
      // The inner "-0" is the literal 0; "-0" would read back as that alone.
      {"select - -0, - -0x0, -0", "select\n  -(0),\n  -(0),\n  0"},
  });
}

// The AND after a BETWEEN's high bound joins the BETWEEN to what follows; the
// low bound takes no AND or OR unless written in parentheses.
TEST(ParseSqlExpressions, BetweenBoundsEndAtTheirAnd) {
  testing::ExpectCanonicalRoundTrip({
      {"select a from t where x between 1 and 2 and flag",
       "select a\nfrom t\nwhere\n  x between 1 and 2\n  and flag"},
      {"select a from t where not x between 1 and 2 and flag or y not between 0 and 9 and z "
       "between 3 and 4",
       "select a\nfrom t\nwhere\n  not x between 1 and 2\n  and flag\n  or y not between 0 and "
       "9\n  and z between 3 and 4"},
      {"select flag between (false and true) and flag from t",
       "select flag between (false and true) and flag\nfrom t"},
  });
  // Twelve BETWEENs joined by AND, the later ones using bounds i and i + 1; the whole chain must
  // check without error.
  std::string chain = "select a from t where x between 0 and 1";
  for (int i = 1; i < 12; ++i) {
    chain += " and x between " + std::to_string(i) + " and " + std::to_string(i + 1);
  }
  EXPECT_THAT(Check(chain).Status, ::halvane::testing::IsOk());
  // An OR inside an unparenthesised low bound is a syntax error placed at the or, offset 26.
  testing::ExpectErrors({
      {"select flag between false or true and true from t", 0, 26,
       "parse error : mismatched input 'or' expecting 'and'"},
  });
}

TEST(ParseSqlExpressions, BackQuotedNamesKeepTheirQuotes) {
  // One back-quoted name loses its quotes; written bare, a reserved word or a
  // leading digit would no longer read as a name.
  testing::ExpectCanonicalRoundTrip({
      {"select * from `select`", "select *\nfrom `select`"},
      {"select * from `Order`", "select *\nfrom `order`"},
      {"select * from `information_schema.select`", "select *\nfrom `information_schema.select`"},
      {"select `select`, `1abc`, `from`.* from t",
       "select\n  `select`,\n  `1abc`,\n  `from`.*\nfrom t"},
      {"select a from t order by `select` desc", "select a\nfrom t\norder by `select` desc"},
      {"select a from t group by `limit`", "select a\nfrom t\ngroup by `limit`"},
      {"select `t`.`select`, `day`, `information_schema.tables` from t",
       "select\n  `t.select`,\n  day,\n  information_schema.tables\nfrom t"},
  });
}

// Aliases, USING names, index hints and field names are names without their
// back-quotes; the text back-quotes one only where it needs it.
TEST(ParseSqlExpressions, BackQuotedNamesAreNames) {
  // Each text back-quotes an alias, USING name, index hint or field name and later refers to it
  // unquoted, so the quotes cannot be part of the name.
  testing::ExpectAccepted({
      "select a as `xx` from t order by xx",
      "select * from t1 as `q` where q.x = 1",
      "select * from a join b using (`id`)",
      "select * from t@{force_index=`t_by_b`}",
      "select `t`.`a`, `t.a`, `T`.a from t",
      "select s.x from (select x from t1) as `s`",
      "select v.p from unnest([struct(1 as `p`)]) as `v`",
  });
  // Names that need no quotes print bare and lower case, as `Q` and `T_by_b` do. A FROM subquery
  // opens on its own line with its select indented.
  testing::ExpectCanonicalRoundTrip({
      {"select a as `xx` from t", "select a as xx\nfrom t"},
      {"select a as `select`, b as `1b`, c as `a.b` from t",
       "select\n  a as `select`,\n  b as `1b`,\n  c as `a.b`\nfrom t"},
      {"select * from t1 as `Q`, (select 1) as `from`",
       "select *\nfrom t1 as q,\n(\n  select 1) as `from`"},
      {"select * from a join b using (`id`, `select`)",
       "select *\nfrom a\ninner join b\n  using (id, `select`)"},
      {"select * from t@{force_index=`T_by_b`}, u@{force_index=`select`}",
       "select *\nfrom t@{force_index=t_by_b},\nu@{force_index=`select`}"},
      {"select struct(1 as `from`, 2 as `x`)", "select struct(1 as `from`, 2 as x)"},
      {"select cast(x as struct<`from` int64, `y` string>) from t",
       "select cast(x as struct<`from` int64, y string>)\nfrom t"},
      {"update t as `u` set a = 1 where true", "update t as u\nset a = 1\nwhere true"},
  });
}

// Every message of the expression and literal checks, placed in the
// statement as typed.
TEST(ParseSqlExpressions, CheckMessagesAndPositions) {
  // Most messages are placed at the start of the faulty expression, but some point at the part to
  // blame. The float entry of a typed array is at 23, the mismatched struct field at 46, and the
  // first field of a named struct literal at 38.
  testing::ExpectErrors({
      {"select a from t\nwhere zz = 1", 1, 6, "Could not find 'zz'. Is it a column?"},
      {"select id from a, b", 0, 7,
       "The reference to 'id' is ambiguous because it could reference multiple tables: a, b."},
      {"select 1 + 'a'", 0, 7,
       "Your query attempts to do an operation 'int64 + string', which is invalid because of "
       "the input types. Valid signatures for that operator are (int64 + int64), "
       "(float64 + int64), (int64 + float64), (float64 + float64)."},
      {"select a, a[offset(0)] from t", 0, 10,
       "Your query attempts to access an array element of a non-array type: int64. Arrays can be "
       "referenced like 'array[offset(int64)]'."},
      {"select arr[1] from t", 0, 7,
       "Your query attempts to access an array without using the offset() or ordinal() "
       "functions. Arrays can be referenced like 'array[offset(int64)]'."},
      {"select (select a, b from t)", 0, 7,
       "You cannot select more than a single column in a scalar or IN subquery."},
      {"select a from t where a in (select a, b from t)", 0, 28,
       "You cannot select more than a single column in a scalar or IN subquery."},
      {"select array(select a, b from t)", 0, 7,
       "You can only return a single column value in an array subquery. If you need multiple "
       "columns try SELECT AS STRUCT."},
      {"select 1, [arr] from t", 0, 10, "Arrays of arrays are not legal types."},
      {"select array<array<int64>>[]", 0, 7, "Arrays of arrays are not legal types."},
      {"select [1, 'a']", 0, 7,
       "Error creating array literal: Types int64 and string do not share the same supertype."},
      {"select array<int64>[1, 1.5]", 0, 23,
       "Found an entry of type float64 in an array of type int64."},
      {"select a from t where struct<int64, string>(1) is null", 0, 22,
       "STRUCT type was declared with 2 types but found 1 fields."},
      {"select a from t where struct<int64, int64>(1, 'x') is null", 0, 46,
       "STRUCT type declaration of struct<int64, int64> does not match found type "
       "struct<int64, string>."},
      {"select a from t where struct<a int64>(1 as b) is null", 0, 38,
       "Cannot assign names with a struct literal if it already has a type definition."},
      {"select x in unnest(['a']) from t", 0, 7,
       "Your query attempts to do an operation 'int64 in array<string>', which is invalid "
       "because of the input types. Valid signatures for that operator are (comparable in "
       "array)."},
  });
  // Counterparts that pass: an integer fits a float64 array element and a float64 struct field,
  // and EXISTS may select several columns.
  testing::ExpectAccepted({
      "select array<float64>[1]",
      "select exists(select a, b from t)",
      "select x in unnest([1, 2]) from t",
      "select a from t where struct<x float64, y string>(1, 'a') is null",
      "select a from t where (1 as a, 'x' as b) is not null",
  });
}

TEST(ParseSqlExpressions, LongLiteralsOnePartPerLineAtTheirIndentation) {
  testing::ExpectCanonicalRoundTrip({
      // Three elements of 12 bytes (36) break, one level below the select
      // list; three of 11 (33) do not.
      {"select ['aaaaaaaaaa', 'bbbbbbbbbb', 'cccccccccc'] from t",
       "select [\n    'aaaaaaaaaa',\n    'bbbbbbbbbb',\n    'cccccccccc']\nfrom t"},
      {"select ['aaaaaaaaa', 'bbbbbbbbb', 'ccccccccc'] from t",
       "select ['aaaaaaaaa', 'bbbbbbbbb', 'ccccccccc']\nfrom t"},
      // Fields of 51 bytes break; 50 do not.
      {"select a from t where (1000000000, 1000000001, 1000000002, 1000000003, 10000000004) "
       "is null",
       "select a\nfrom t\nwhere struct(\n  1000000000,\n  1000000001,\n  1000000002,\n  "
       "1000000003,\n  10000000004) is null"},
      {"select a from t where (1000000000, 1000000001, 1000000002, 1000000003, 1000000004) "
       "is null",
       "select a\nfrom t\nwhere struct(1000000000, 1000000001, 1000000002, 1000000003, "
       "1000000004) is null"},
  });
}

TEST(ParseSqlExpressions, GroupByCoverageComparesLiteralValues) {
  // Grouped expressions are matched by their literal values, so a + 2 is not covered by GROUP BY a
  // + 1 and the bare a at 7 is reported. In the array, y is reported at 11 because only x is
  // grouped.
  testing::ExpectErrors({
      {"SELECT a + 2 FROM t GROUP BY a + 1", 0, 7,
       "You're attempting to select a in this query, which is neither aggregated nor grouped."},
      {"SELECT [x, y] FROM t GROUP BY x", 0, 11,
       "You're attempting to select y in this query, which is neither aggregated nor grouped."},
  });
  // a + 1 is covered by a+1 written without spaces, and a parameter beside an aggregate needs no
  // grouping.
  testing::ExpectAccepted({"SELECT a + 1 FROM t GROUP BY a + 1",
                           "SELECT (a + 1) * 2 FROM t GROUP BY a+1",
                           "SELECT 'x' = b FROM t GROUP BY 'x' = b", "SELECT @p, COUNT(*) FROM t"});
}

// An empty array fits every array, whose type it takes; alone it keeps an
// element of no type, and its elements are checked as NULL is.
TEST(ParseSqlExpressions, EmptyArrayTakesTheOtherSidesType) {
  // Each pair is a text and its row type as name and type, with _ for an unnamed column. UNION ALL
  // takes column names from its first branch, and an empty array takes the other branch's type.
  testing::ExpectRowTypes({
      {"select coalesce(arr, []) from t", "_ array<int64>"},
      {"select coalesce([], arr) from t", "_ array<int64>"},
      {"select if(flag, arr, []) from t", "_ array<int64>"},
      {"select case when flag then arr else [] end from t", "_ array<int64>"},
      {"select case when flag then [] else arr end from t", "_ array<int64>"},
      {"select arr from t union all select [] from t", "arr array<int64>"},
      {"select [] from t union all select arr from t", "_ array<int64>"},
      {"select a from t where a in unnest([]) and a not in unnest([null])", "a int64"},
      {"select cast([] as array<int64>)", "_ array<int64>"},
      {"select []", "_ array<>"},
      {"select [][offset(0)]", "_ null"},
      {"select x from unnest([]) as x", "x null"},
  });
  // Comparing with an empty array is refused: = does not match array<> against array<int64>.
  testing::ExpectErrors({
      {"select [1] = []", 0, 7,
       "Your query attempts to do an operation 'array<int64> = array<>', which is invalid "
       "because of the input types. Valid signatures for that operator are (comparable = "
       "comparable)."},
  });
  // The empty array prints back as written inside the call.
  EXPECT_EQ(Canonical("select coalesce(arr, []) from t"), "select coalesce(arr, [])\nfrom t");
}

TEST(ParseSqlExpressions, DeepNestingEndsInAResultOrAPositionedError) {
  // Builds n opening and closing parentheses around 1, so that unbalanced texts can be made too.
  auto nested = [](int n, int closing) {
    return "select " + std::string(n, '(') + "1" + std::string(closing, ')');
  };
  ParseSqlResult built = Check(nested(900, 900));
  ASSERT_THAT(built.Status, IsOk());
  // Nine hundred levels build and print back as a single pair of parentheses.
  EXPECT_EQ(built.Output->FormattedSql[0], "select (1)");

  // The 1001st parenthesis passes the bound, whatever follows.
  const std::string refused[] = {
      nested(10000, 10000),
      nested(10000, 9999),
      nested(10000, 10000) + " from",
      nested(2000, 2000),
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text.substr(text.size() - 10));
    // Each text fails at column 1007, the 1001st opening parenthesis (7 + 1000). This holds
    // whether the closing parentheses match, fall short or are followed by more text, and also at
    // 2000 levels; the trace shows each text's last ten characters.
    EXPECT_THAT(Check(text).Status, IsParseErrorAt(0, 1007, "parse error : nested too deeply"));
  }
}

}  // namespace
}  // namespace halvane::sql
