// Expressions, function forms, literals and data types: operator levels and
// nesting in bracketed form, accepted and refused texts, and how the
// alternatives of a node are told apart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "parse_test_util.h"
#include "sql/parsegen/grammar.h"

namespace halvane::parsegen {
namespace {

using testing::ExpectAccepted;
using testing::ExpectRefused;
using testing::Parsed;
using testing::ParseText;
using testing::Shape;

// The expression of the first select column.
HalvaneSql::ExpressionContext* FirstColumn(const Parsed& parsed) {
  // Walks a fixed chain from the root down to the first select column's expression. Callers check
  // that the error list is empty before calling it.
  return parsed.root->statement_list()
      ->statement(0)
      ->query_statement()
      ->query_expression()
      ->select_()
      ->select_column_list()
      ->select_column(0)
      ->expression();
}

// Higher levels bind tighter; infix forms group to the left; a prefix
// operator's operand takes in the forms of its own level and above.
TEST(HalvaneSqlExpressions, Shapes) {
  // One expression and the bracketed rendering that Shape gives for it.
  struct Case {
    std::string expression;
    // In that rendering a node with more than one child is wrapped in parentheses with its
    // children separated by spaces, and single tokens stand bare.
    std::string shape;
  };
  // Some rows here are easy to misread. "a--b" gives just "a" with no error, so "--" starts a
  // comment. "<<" is rendered as two '<' tokens, with or without a space between them. IN with a
  // bracketed list binds looser than '=', but IN UNNEST binds tighter. A subscript takes the whole
  // expression to its left. offset and date_diff keep their own form only with one argument or a
  // date part; otherwise the arguments become one list node.
  const Case cases[] = {
      {"a - -b", "(a - (- b))"},
      {"- - a", "(- (- a))"},
      {"a--b", "a"},
      {"-1", "(- 1)"},
      {"-a * b", "((- a) * b)"},
      {"-a in unnest(x)", "(- (a in (unnest ( x ))))"},
      {"not a = b", "(not (a = b))"},
      {"not a like b", "(not (a like b))"},
      {"not a and b", "((not a) and b)"},
      {"not not a", "(not (not a))"},
      {"a = not b and c", "((a = (not b)) and c)"},
      {"a and b or c", "((a and b) or c)"},
      {"a or b and c", "(a or (b and c))"},
      {"a - b - c", "((a - b) - c)"},
      {"1 - 2 * 3", "(1 - (2 * 3))"},
      {"a / b / c", "((a / b) / c)"},
      {"a << b + c", "(a < < (b + c))"},
      {"a & b | c ^ d", "((a & b) | (c ^ d))"},
      {"a < b < c", "((a < b) < c)"},
      {"a = b = c", "((a = b) = c)"},
      {"a like b like c", "((a like b) like c)"},
      {"a is null is null", "((a is null) is null)"},
      {"a between b and c", "(a between b and c)"},
      {"a not between b and c", "(a not between b and c)"},
      // The low bound of BETWEEN takes no AND or OR of its own.
      {"a between b and c and d", "((a between b and c) and d)"},
      {"a between b and c and d and e", "(((a between b and c) and d) and e)"},
      {"not a between b and c and d", "((not (a between b and c)) and d)"},
      {"a between (b and c) and d", "(a between (( (b and c) )) and d)"},
      {"a between b and c or d", "((a between b and c) or d)"},
      {"x in ()", "(x in ( ))"},
      {"x in (1)", "(x in ( 1 ))"},
      {"x in (select y from t)", "(x in ( (select y (from (t ()))) ))"},
      {"x in ((select y from t))", "(x in ( (( (select y (from (t ()))) )) ))"},
      {"x in unnest()", "(x in (unnest ( )))"},
      {"x not in unnest(a)", "(x not in (unnest ( a )))"},
      {"a + b in (select c from t)", "(a + (b in ( (select c (from (t ()))) )))"},
      {"a = b in unnest(x)", "(a = (b in (unnest ( x ))))"},
      {"a = b in (1, 2)", "((a = b) in ( (1 , 2) ))"},
      {"a + b[0]", "((a + b) [ 0 ])"},
      {"a or b[0]", "((a or b) [ 0 ])"},
      {"not a[0]", "((not a) [ 0 ])"},
      {"-a[0]", "((- a) [ 0 ])"},
      {"a[0][1]", "((a [ 0 ]) [ 1 ])"},
      {"[1, 2][0]", "(([ (1 , 2) ]) [ 0 ])"},
      {"a[offset(1)]", "(a [ (offset ( 1 )) ])"},
      {"a << b", "(a < < b)"},
      {"a < < b", "(a < < b)"},
      {"a <> b", "(a <> b)"},
      {"a != b", "(a != b)"},
      {"(a)", "(( a ))"},
      {"(a, b)", "(( (a , b) ))"},
      {"(a as x)", "(( (a as x) ))"},
      {"(a x)", "(( (a x) ))"},
      {"()", "(( ))"},
      {"(select 1)", "(( (select 1) ))"},
      {"[]", "([ ])"},
      {"array[1, 2]", "(array [ (1 , 2) ])"},
      {"array<int64>[1]", "((array < int64 >) [ 1 ])"},
      {"array(select x from t)", "(array ( (select x (from (t ()))) ))"},
      {"cast(x as array)", "(cast ( x as array ))"},
      {"cast(x as struct<int64, string>)", "(cast ( x as (struct < (int64 , string) >) ))"},
      {"cast(x as struct<a int64, b string>)",
       "(cast ( x as (struct < ((a int64) , (b string)) >) ))"},
      {"cast(x as struct)", "(cast ( x as struct ))"},
      {"struct<a int64>(5)", "((struct < (a int64) >) ( 5 ))"},
      {"cast(x as array<struct<a array<int64>>>)",
       "(cast ( x as (array < (struct < (a (array < int64 >)) >) >) ))"},
      {"offset(1)", "(offset ( 1 ))"},
      {"date_diff(a, b, day)", "(date_diff ( a , b , day ))"},
      {"offset(1, 2)", "(offset ( (1 , 2) ))"},
      {"date_diff(a, b, hour)", "(date_diff ( (a , b , hour) ))"},
      {"date(ts)", "(date ( ts ))"},
      {"count(*)", "(count ( * ))"},
      {"f()", "(f ( ))"},
      {"date_add(d, interval 1 day)", "(date_add ( d , interval 1 day ))"},
      {"extract(dayofweek from d)", "(extract ( dayofweek from d ))"},
      {"extract(hour from t at time zone 'UTC')", "(extract ( hour from t at time zone 'UTC' ))"},
      {"timestamp_sub(t, interval 1 hour)", "(timestamp_sub ( t , interval 1 hour ))"},
      {"date_trunc(d, month)", "(date_trunc ( d , month ))"},
      {"date_sub(d, interval 2 year)", "(date_sub ( d , interval 2 year ))"},
      {"if(a, b, c)", "(if ( a , b , c ))"},
      {"exists(select 1)", "(exists ( (select 1) ))"},
      {"case when a then 1 end", "(case (when a then 1) end)"},
      {"a not like b", "(a not like b)"},
      {"a not in (1)", "(a not in ( 1 ))"},
      {"a not in (select 1)", "(a not in ( (select 1) ))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    // The prefix makes each expression the first select column, which is what FirstColumn reads.
    Parsed p = ParseText("select " + c.expression);
    // An ASSERT returns from the whole test, so a case that fails to parse stops every case after
    // it.
    ASSERT_THAT(p.ErrorTexts(), ::testing::IsEmpty());
    EXPECT_EQ(Shape(FirstColumn(p)), c.shape);
  }
}

TEST(HalvaneSqlExpressions, Accepted) {
  // These cover keywords used as column names, typed date and timestamp literals, a triple-quoted
  // string, a parameter and IS TRUE and IS FALSE.
  const char* texts[] = {
      "select date, offset, hour, timestamp_add",
      "select date '2020-01-01', timestamp '2020-01-01'",
      "select null, true, false, 1, 1.5, 'a', \"\"\"b\"\"\", @p",
      "select a is not true, a is false",
  };
  for (const char* text : texts) ExpectAccepted(text);
}

TEST(HalvaneSqlExpressions, Refused) {
  struct Case {
    std::string text;
    // The position is line:column with columns counted from zero. In "select a || b" the first '|'
    // is at column 9 and taken as an operator, so the error is the second '|' at column 10. In
    // "select 1 +" the EOF is at column 10.
    std::string first_error;
  };
  const Case cases[] = {
      {"select a[0].b", "1:11 mismatched input '.' expecting <EOF>"},
      {"select a || b", "1:10 extraneous input '|' expecting {..."},
      {"select (select 1 union all select 2)", "1:17 missing ')' at 'union'"},
      {"select (select a from t order by a)", "1:24 missing ')' at 'order'"},
      {"select cast(x as array<>)", "1:22 extraneous input '<>' expecting ')'"},
      {"select cast(x as struct<a int64, string>)", "1:39 mismatched input '>' expecting {..."},
      {"select cast(x as struct<>)", "1:23 extraneous input '<>' expecting ')'"},
      {"select cast(x as string(10))", "1:23 mismatched input '(' expecting ')'"},
      {"select count(distinct x)", "1:13 extraneous input 'distinct' expecting {..."},
      {"select f(*, x)", "1:10 missing ')' at ','"},
      {"select if(a, b)", "1:14 mismatched input ')' expecting ','"},
      {"select safe_cast(x as int64)", "1:19 missing ')' at 'as'"},
      {"select timestamp_add(t, interval 1 week)", "1:35 mismatched input 'week' expecting {..."},
      {"select extract(hour from t at time zone z)",
       "1:40 mismatched input 'z' expecting <string>"},
      {"select a is", "1:11 mismatched input '<EOF>' expecting {'true', 'false', 'null', 'not'}"},
      {"select 1 +", "1:10 mismatched input '<EOF>' expecting {..."},
  };
  for (const Case& c : cases) ExpectRefused(c.text, c.first_error);
}

TEST(HalvaneSqlExpressions, OperatorNodes) {
  // Five columns, one per operator form, read back by index below.
  Parsed p = ParseText("select a not between b and c, x << y, z is not null, w[1], x not in ()");
  ASSERT_TRUE(p.ok());
  HalvaneSql::Select_column_listContext* columns = p.root->statement_list()
                                                       ->statement(0)
                                                       ->query_statement()
                                                       ->query_expression()
                                                       ->select_()
                                                       ->select_column_list();
  HalvaneSql::ExpressionContext* between = columns->select_column(0)->expression();
  // BETWEEN keeps its operand and both bounds as three direct expression children in text order,
  // with NOT on the same node.
  ASSERT_EQ(between->expression().size(), 3u);
  EXPECT_EQ(between->expression(0)->getText(), "a");
  EXPECT_EQ(between->expression(1)->getText(), "b");
  EXPECT_EQ(between->expression(2)->getText(), "c");
  EXPECT_NE(between->NOT(), nullptr);
  EXPECT_NE(between->BETWEEN(), nullptr);

  HalvaneSql::ExpressionContext* shift = columns->select_column(1)->expression();
  // The shift is one node holding two LESSTHAN tokens; asking for a third index gives nullptr, not
  // an error.
  EXPECT_EQ(shift->LESSTHAN().size(), 2u);
  EXPECT_EQ(shift->LESSTHAN(2), nullptr);

  HalvaneSql::ExpressionContext* is = columns->select_column(2)->expression();
  EXPECT_NE(is->IS(), nullptr);
  EXPECT_NE(is->NOT(), nullptr);
  // kTokenNull looks up the NULL token among the node's children, and its text is kept as written.
  ASSERT_NE(is->getToken(kTokenNull, 0), nullptr);
  EXPECT_EQ(is->getToken(kTokenNull, 0)->getText(), "null");

  HalvaneSql::ExpressionContext* subscript = columns->select_column(3)->expression();
  // A subscript's base and index are the node's first and second expressions.
  EXPECT_EQ(subscript->expression(0)->getText(), "w");
  EXPECT_EQ(subscript->expression(1)->getText(), "1");

  HalvaneSql::ExpressionContext* in = columns->select_column(4)->expression();
  EXPECT_NE(in->IN(), nullptr);
  EXPECT_NE(in->LPAREN(), nullptr);
  // The empty form "in ()" is known only by IN and LPAREN; none of the list, query or UNNEST
  // children is there.
  EXPECT_EQ(in->expression_list(), nullptr);
  EXPECT_EQ(in->select_(), nullptr);
  EXPECT_EQ(in->unnest(), nullptr);
}

// A node's alternative is known from which accessors find a child.
TEST(HalvaneSqlExpressions, PrimaryAlternatives) {
  struct Case {
    std::string expression;
    std::string kind;
  };
  const Case cases[] = {
      {"(a)", "parenthesised"},
      {"(select 1)", "scalar subquery"},
      {"(a, b)", "struct literal"},
      {"(a x)", "struct literal"},
      {"()", "struct literal"},
      {"struct<a int64>(5)", "struct literal"},
      {"[1]", "array literal"},
      {"array<int64>[1]", "array literal"},
      {"array(select 1)", "array subquery"},
      {"exists(select 1)", "exists"},
      {"case when a then 1 end", "conditional"},
      {"@p", "parameter"},
      {"t.c", "column"},
      {"date", "column"},
      {"date(ts)", "generic call"},
      {"date '2020-01-01'", "date literal"},
      {"offset(1)", "offset"},
      {"offset(1, 2)", "generic call"},
      {"date_diff(a, b, day)", "date_diff"},
      {"date_diff(a, b, hour)", "generic call"},
  };
  // Each expression is classified only through which accessors return a child, and the label is
  // compared with the expected kind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    Parsed p = ParseText("select " + c.expression);
    ASSERT_THAT(p.ErrorTexts(), ::testing::IsEmpty());
    HalvaneSql::ExpressionContext* e = FirstColumn(p);
    std::string kind;
    // ARRAY and EXISTS are tested before the LPAREN branches because their forms also put a '('
    // around a query on the same node.
    if (e->ARRAY() != nullptr) {
      kind = "array subquery";
    } else if (e->EXISTS() != nullptr) {
      kind = "exists";
    } else if (e->LPAREN() != nullptr && e->select_() != nullptr) {
      kind = "scalar subquery";
    } else if (e->LPAREN() != nullptr && e->expression().size() == 1) {
      kind = "parenthesised";
    } else if (e->conditional() != nullptr) {
      kind = "conditional";
    } else if (e->PARAMETER() != nullptr) {
      kind = "parameter";
    } else if (e->column_name() != nullptr) {
      kind = "column";
    } else if (HalvaneSql::LiteralContext* literal = e->literal()) {
      if (literal->LPAREN() != nullptr) kind = "struct literal";
      if (literal->LSQUAREBRACKET() != nullptr) kind = "array literal";
      if (literal->DATE() != nullptr) kind = "date literal";
    } else if (HalvaneSql::FunctionContext* function = e->function()) {
      // A generic call names its function through ident, even for "date(ts)" and "offset(1, 2)",
      // so the DATE and OFFSET tokens are absent there.
      if (function->ident() != nullptr) {
        kind = "generic call";
        EXPECT_EQ(function->DATE(), nullptr);
        EXPECT_EQ(function->OFFSET(), nullptr);
      }
      // These checks run after the ident branch and overwrite "generic call" when the special
      // token is present.
      if (function->OFFSET() != nullptr) kind = "offset";
      if (function->DATE_DIFF() != nullptr) kind = "date_diff";
    }
    EXPECT_EQ(kind, c.kind);
  }
}

TEST(HalvaneSqlExpressions, DataTypes) {
  Parsed p = ParseText(
      "select cast(a as struct<int64, string>), cast(b as struct<x int64, y array<bool>>), "
      "cast(c as array), cast(d as struct)");
  ASSERT_TRUE(p.ok());
  HalvaneSql::Select_column_listContext* columns = p.root->statement_list()
                                                       ->statement(0)
                                                       ->query_statement()
                                                       ->query_expression()
                                                       ->select_()
                                                       ->select_column_list();
  // A cast is a function node, and its target type is that node's data_type child.
  auto type_of = [&](size_t i) {
    return columns->select_column(i)->expression()->function()->data_type();
  };
  // Unnamed struct fields fill data_type_list and named ones fill struct_type_list, so only one of
  // the two is set.
  HalvaneSql::Struct_data_typeContext* unnamed = type_of(0)->struct_data_type();
  ASSERT_NE(unnamed->data_type_list(), nullptr);
  EXPECT_EQ(unnamed->struct_type_list(), nullptr);
  EXPECT_EQ(unnamed->data_type_list()->data_type().size(), 2u);
  HalvaneSql::Struct_data_typeContext* named = type_of(1)->struct_data_type();
  ASSERT_NE(named->struct_type_list(), nullptr);
  HalvaneSql::Struct_typeContext* y = named->struct_type_list()->struct_type(1);
  EXPECT_EQ(y->ident()->getText(), "y");
  // Field y's type is array<bool>, reached through the array node's element data_type.
  EXPECT_NE(y->data_type()->array_data_type()->data_type()->simple_data_type()->BOOL(), nullptr);
  // A bare "array" has no element type, and a bare "struct" has no '<'.
  EXPECT_EQ(type_of(2)->array_data_type()->data_type(), nullptr);
  EXPECT_EQ(type_of(3)->struct_data_type()->LESSTHAN(), nullptr);
}

}  // namespace
}  // namespace halvane::parsegen
