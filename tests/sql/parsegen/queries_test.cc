// Queries and DML statements: accepted and refused texts, where set
// operations, ORDER BY and LIMIT attach, and the parts of INSERT, UPDATE and
// DELETE.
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

// Each text goes through ParseText's default two-stage parse. A text therefore also fails if the
// SLL and full-LL outcomes differ, or if the LL work budget runs out.
TEST(HalvaneSqlQueries, Accepted) {
  const char* texts[] = {
      "select 1",
      "select *",
      "select t.*",
      "select a.b.*",
      "select *, t.*, a.b.*, x",
      "select as struct 1 as a, 2 as b",
      "select distinct as struct a",
      "select all a",
      "select a b, c as d",
      "select date, offset from t",
      "select a from t where b group by c having d",
      "select a from t having d",
      "select 1 union all select 2",
      "select 1 union distinct select 2",
      "select 1 intersect all select 2",
      "select 1 intersect distinct select 2",
      "select 1 except all select 2",
      "select 1 except distinct select 2",
      "(select 1)",
      "((select 1) order by 1 limit 1) limit 2",
      "(select 1) union all (select 2)",
      "select a from t limit 10",
      "select a from t limit 0x10",
      "select a from t limit 10 offset 5",
      "select a from t order by a, b desc, c asc",
      "insert t (a) values (1)",
      "insert into t (a, b) values (1, default), (2, 3)",
      "insert into t (a) select x from u",
      "update t as x set x.a = default, b = b + 1 where true",
      "delete t where true",
      "delete from t x where x.a = 1",
      "select instance from instance",
      "select `select` from `from`",
  };
  // ExpectAccepted reports with EXPECT, so every refused text in the list is reported, not just
  // the first.
  for (const char* text : texts) ExpectAccepted(text);
}

// Columns in first_error are zero-based. In "select * x", the x sits at column 9.
TEST(HalvaneSqlQueries, Refused) {
  struct Case {
    std::string text;
    std::string first_error;
  };
  // An entry ending in "..." checks only a prefix. The "@{force_index=i}" case fails in the lexer
  // at column 0, before the parser sees a token.
  const Case cases[] = {
      {"select * x", "1:9 extraneous input 'x' expecting <EOF>"},
      {"select t.*.x", "1:10 mismatched input '.' expecting <EOF>"},
      {"select t.* x", "1:11 extraneous input 'x' expecting <EOF>"},
      {"select as struct distinct a", "1:17 extraneous input 'distinct' expecting {..."},
      {"select as a", "1:10 missing 'struct' at 'a'"},
      {"select a from t where b having d group by c",
       "1:33 mismatched input 'group' expecting <EOF>"},
      {"select a from t group by c where b", "1:27 mismatched input 'where' expecting <EOF>"},
      {"select 1 union select 2", "1:15 missing {'all', 'distinct'} at 'select'"},
      {"select 1 except select 2", "1:16 missing {'all', 'distinct'} at 'select'"},
      {"select a from t limit 1 order by a", "1:24 mismatched input 'order' expecting <EOF>"},
      {"()", "1:1 mismatched input ')' expecting {'select', '('}"},
      {"(1)", "1:1 mismatched input '1' expecting {'select', '('}"},
      {"select a from t limit @p", "1:16 mismatched input 'limit' expecting <EOF>"},
      {"select a from t limit 1 + 1", "1:24 mismatched input '+' expecting <EOF>"},
      {"select a from t offset 5", "1:23 extraneous input '5' expecting <EOF>"},
      {"select a from t limit 1, 2", "1:23 mismatched input ',' expecting <EOF>"},
      {"select (select 1 union all select 2)", "1:17 missing ')' at 'union'"},
      {"select (select a from t order by a)", "1:24 missing ')' at 'order'"},
      {"select (select a from t limit 1)", "1:24 missing ')' at 'limit'"},
      {"insert into t values (1)", "1:14 extraneous input 'values' expecting '('"},
      {"insert into t () values (1)", "1:15 missing {..."},
      {"insert into t (a) values ()", "1:26 mismatched input ')' expecting {..."},
      {"insert into t (a) values (1),", "1:29 mismatched input '<EOF>' expecting '('"},
      {"insert into t (a) (select x from u)",
       "1:18 extraneous input '(' expecting {'select', 'values'}"},
      {"insert into t (a) select x from u union all select 1",
       "1:34 mismatched input 'union' expecting <EOF>"},
      {"insert into t (a) values (1) (2)", "1:29 mismatched input '(' expecting <EOF>"},
      {"update t set a = 1", "1:18 mismatched input '<EOF>' expecting 'where'"},
      {"delete from t", "1:13 mismatched input '<EOF>' expecting 'where'"},
      {"delete t", "1:8 mismatched input '<EOF>' expecting 'where'"},
      {"@{force_index=i} select 1", "1:0 token recognition error at: '@'"},
      {"update t set a = 1 where b = 2, c", "1:30 mismatched input ',' expecting <EOF>"},
      {"select 1 select 2", "1:9 mismatched input 'select' expecting <EOF>"},
      {"select", "1:6 mismatched input '<EOF>' expecting {..."},
      {"select 1 from", "1:13 mismatched input '<EOF>' expecting {..."},
  };
  // Each case checks only the first error. Later errors from recovery are not compared.
  for (const Case& c : cases) ExpectRefused(c.text, c.first_error);
}

// Query expressions in bracketed form: a set-operation chain nests to the
// right, and ORDER BY and LIMIT go to the innermost query that can take them.
TEST(HalvaneSqlQueries, SetOperationShapes) {
  struct Case {
    std::string text;
    std::string shape;
  };
  // Parenthesis tokens print as their own text inside Shape's brackets. "(select a union all
  // select b) order by x limit 5" therefore opens "(( ((select a) ..." and closes ") (order by x)
  // (limit 5))". The "(t ())" in the last case is a rule node with no children.
  const Case cases[] = {
      {"select a union all select b except distinct select c",
       "((select a) (union all) ((select b) (except distinct) (select c)))"},
      {"select a except all select b union distinct select c",
       "((select a) (except all) ((select b) (union distinct) (select c)))"},
      {"select a union all select b order by x limit 5",
       "((select a) (union all) ((select b) (order by x) (limit 5)))"},
      {"(select a union all select b) order by x limit 5",
       "(( ((select a) (union all) (select b)) ) (order by x) (limit 5))"},
      {"select a union all select b limit 1 order by x",
       "((select a) (union all) ((select b) (limit 1)) (order by x))"},
      {"select a limit 1 union all select b", "(((select a) (limit 1)) (union all) (select b))"},
      {"((select 1) order by 1 limit 1) limit 2",
       "(( (( (select 1) ) (order by 1) (limit 1)) ) (limit 2))"},
      {"select a from t where b group by c having d",
       "(select a (from (t ())) (where b) (group by c) (having d))"},
  };
  for (const Case& c : cases) {
    // Labels any failure below with the text being checked.
    SCOPED_TRACE(c.text);
    Parsed p = ParseText(c.text);
    // ASSERT returns from the whole test body, so one refused text stops the remaining cases.
    ASSERT_TRUE(p.ok());
    // A single statement is reached through statement_list, statement(0), query_statement and then
    // query_expression.
    HalvaneSql::Query_expressionContext* query =
        p.root->statement_list()->statement(0)->query_statement()->query_expression();
    EXPECT_EQ(Shape(query), c.shape);
  }
}

// The chain nests to the right. The outer node holds "select a", UNION ALL, and a right operand
// that holds the EXCEPT DISTINCT part.
TEST(HalvaneSqlQueries, SetOperationNodes) {
  Parsed p = ParseText("select a union all select b except distinct select c order by x");
  ASSERT_TRUE(p.ok());
  HalvaneSql::Query_expressionContext* query =
      p.root->statement_list()->statement(0)->query_statement()->query_expression();
  ASSERT_EQ(query->query_expression().size(), 2u);
  EXPECT_NE(query->query_expression(0)->select_(), nullptr);
  EXPECT_NE(query->set_op()->UNION(), nullptr);
  EXPECT_NE(query->set_op()->ALL(), nullptr);
  // ORDER BY is not on the outer node or the middle one, because it goes to the innermost right
  // query, "select c".
  EXPECT_EQ(query->order_by(), nullptr);
  HalvaneSql::Query_expressionContext* right = query->query_expression(1);
  EXPECT_NE(right->set_op()->EXCEPT(), nullptr);
  EXPECT_NE(right->set_op()->DISTINCT(), nullptr);
  EXPECT_EQ(right->order_by(), nullptr);
  EXPECT_NE(right->query_expression(1)->order_by(), nullptr);
  // A set-operation node starts where its left operand starts.
  EXPECT_EQ(right->getStart()->getText(), "select");
  // Offset 19 is a character index into the text: "select a union all " spans 0 to 18, so the
  // second "select" starts at 19.
  EXPECT_EQ(right->getStart()->getStartIndex(), 19u);
}

// The outer query's opening parenthesis comes as a DEFAULT_LPAREN token and the inner one as
// LPAREN. Code that reads a parenthesised query has to check both accessors.
TEST(HalvaneSqlQueries, ParenthesisedQueryOpensWithEitherParenthesis) {
  Parsed p = ParseText("((select 1))");
  ASSERT_TRUE(p.ok());
  HalvaneSql::Query_expressionContext* outer =
      p.root->statement_list()->statement(0)->query_statement()->query_expression();
  EXPECT_NE(outer->DEFAULT_LPAREN(), nullptr);
  EXPECT_EQ(outer->LPAREN(), nullptr);
  HalvaneSql::Query_expressionContext* inner = outer->query_expression(0);
  EXPECT_NE(inner->LPAREN(), nullptr);
  EXPECT_NE(inner->query_expression(0)->select_()->SPANNER_SELECT(), nullptr);
}

TEST(HalvaneSqlQueries, SelectParts) {
  Parsed p = ParseText("select distinct *, t.*, a.b.*, x y, z as w from t limit 10 offset 0x5");
  ASSERT_TRUE(p.ok());
  HalvaneSql::Query_expressionContext* query =
      p.root->statement_list()->statement(0)->query_statement()->query_expression();
  HalvaneSql::Select_Context* select = query->select_();
  EXPECT_NE(select->SELECT(), nullptr);
  EXPECT_NE(select->DISTINCT(), nullptr);
  HalvaneSql::Select_column_listContext* columns = select->select_column_list();
  ASSERT_EQ(columns->select_column().size(), 5u);
  EXPECT_NE(columns->select_column(0)->STAR(), nullptr);
  // For "t.*", path() holds only the prefix before ".*", so its text is "t".
  EXPECT_EQ(columns->select_column(1)->path()->getText(), "t");
  EXPECT_EQ(columns->select_column(2)->path()->getText(), "a.b");
  EXPECT_NE(columns->select_column(2)->STAR(), nullptr);
  EXPECT_EQ(columns->select_column(3)->ident()->getText(), "y");
  EXPECT_EQ(columns->select_column(3)->AS(), nullptr);
  EXPECT_NE(columns->select_column(4)->AS(), nullptr);
  // LIMIT keeps both of its INT_LITERALs, the count first and then the OFFSET value. The hex
  // literal keeps its written form "0x5".
  ASSERT_EQ(query->limit()->INT_LITERAL().size(), 2u);
  EXPECT_EQ(query->limit()->INT_LITERAL(0)->getText(), "10");
  EXPECT_EQ(query->limit()->INT_LITERAL(1)->getText(), "0x5");
}

TEST(HalvaneSqlQueries, InsertParts) {
  Parsed p = ParseText("insert into t (a, b) values (1, default), (2, 3)");
  ASSERT_TRUE(p.ok());
  HalvaneSql::Insert_statementContext* insert =
      p.root->statement_list()->statement(0)->insert_statement();
  ASSERT_NE(insert, nullptr);
  EXPECT_NE(insert->INTO(), nullptr);
  EXPECT_EQ(insert->table_name()->getText(), "t");
  EXPECT_EQ(insert->ident_list()->ident().size(), 2u);
  // Character offsets in line: "insert into t " covers 0 to 13, so "(" is at 14, and "a, b" puts
  // ")" at 19.
  EXPECT_EQ(insert->LPAREN(0)->getSymbol()->getCharPositionInLine(), 14u);
  EXPECT_EQ(insert->RPAREN(0)->getSymbol()->getCharPositionInLine(), 19u);
  ASSERT_EQ(insert->expression_default_list().size(), 2u);
  HalvaneSql::Expression_default_listContext* first = insert->expression_default_list(0);
  // A DEFAULT item carries no expression, so code reading values must test DEFAULT() before
  // expression().
  EXPECT_NE(first->expression_default(1)->DEFAULT(), nullptr);
  EXPECT_EQ(first->expression_default(1)->expression(), nullptr);
  // getText() joins token texts without the skipped whitespace, so "2, 3" reads back as "2,3".
  EXPECT_EQ(insert->expression_default_list(1)->getText(), "2,3");
  // The node's own commas are the ones between value rows.
  ASSERT_EQ(insert->COMMA().size(), 1u);
  EXPECT_EQ(insert->COMMA(0)->getSymbol()->getCharPositionInLine(), 40u);
  EXPECT_EQ(insert->select_(), nullptr);
}

// Both statements share one text, split by ';' into statement(0) and statement(1) of the same
// statement_list.
TEST(HalvaneSqlQueries, UpdateAndDeleteParts) {
  Parsed p =
      ParseText("update t as x set x.a = default, b = b + 1 where true; delete t y where y.a = 1");
  ASSERT_TRUE(p.ok());
  HalvaneSql::Update_statementContext* update =
      p.root->statement_list()->statement(0)->update_statement();
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->table_reference()->table_name()->getText(), "t");
  EXPECT_EQ(update->table_reference()->optional_alias()->table_alias()->getText(), "x");
  ASSERT_EQ(update->update_item_list()->update_item().size(), 2u);
  // The target "x.a" is a path of two idents: the alias and the column.
  EXPECT_EQ(update->update_item_list()->update_item(0)->path()->ident().size(), 2u);
  EXPECT_NE(update->update_item_list()->update_item(0)->expression_default()->DEFAULT(), nullptr);
  EXPECT_EQ(update->expression()->getText(), "true");

  HalvaneSql::Delete_statementContext* del =
      p.root->statement_list()->statement(1)->delete_statement();
  ASSERT_NE(del, nullptr);
  // FROM is optional in DELETE, and its accessor is null when the word is left out.
  EXPECT_EQ(del->FROM(), nullptr);
  EXPECT_EQ(del->table_reference()->optional_alias()->table_alias()->getText(), "y");
  // getText() drops the spaces here as well, so "y.a = 1" reads back as "y.a=1".
  EXPECT_EQ(del->expression()->getText(), "y.a=1");
}

}  // namespace
}  // namespace halvane::parsegen
