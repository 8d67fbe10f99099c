// FROM clause, joins, hints, names, WHERE and CASE: item shapes and join
// nesting in bracketed form, accepted and refused texts, and the parts of
// FROM items, hints and CASE nodes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_test_util.h"
#include "sql/parsegen/grammar.h"

namespace halvane::parsegen {
namespace {

using testing::ExpectAccepted;
using testing::ExpectRefused;
using testing::Parsed;
using testing::ParseText;
using testing::Shape;

// Reaches the select of the first statement by a fixed chain; callers check for errors first.
HalvaneSql::Select_Context* FirstSelect(const Parsed& parsed) {
  return parsed.root->statement_list()
      ->statement(0)
      ->query_statement()
      ->query_expression()
      ->select_();
}

// "select 1 from " + items. An empty "()" is the optional alias node, which is
// there even when no alias is written. Joins without a condition nest to the
// right; a condition closes the innermost open join; a comma binds loosest.
TEST(HalvaneSqlFrom, Shapes) {
  struct Case {
    std::string items;
    std::string shape;
  };
  // In these rows an alias without AS appears as the bare name, and a keyword such as date may
  // still serve as an alias. A table hint sits between the name and the alias. WITH OFFSET carries
  // its own optional alias node, so "t with offset" shows two "()". A join type comes before a
  // join method, as in "left hash join". In "a join b join c on x on y" the first ON closes the
  // b-c join and the second closes the join with a.
  const Case cases[] = {
      {"t", "(t ())"},
      {"a.b.c", "((a . b . c) ())"},
      {"date.hour", "((date . hour) ())"},
      {"`a.b.c`", "(`a.b.c` ())"},
      {"t x", "(t x)"},
      {"t as x", "(t (as x))"},
      {"t as date", "(t (as date))"},
      {"t@{force_index=idx} as x with offset as o",
       "(t (@{ force_index = idx }) (as x) with offset (as o))"},
      {"t with offset", "(t () with offset ())"},
      {"t with offset o", "(t () with offset o)"},
      {"t with offset as o", "(t () with offset (as o))"},
      {"unnest(arr) as x with offset as o", "((unnest ( arr )) (as x) with offset (as o))"},
      {"unnest()", "((unnest ( )) ())"},
      {"unnest(a)@{force_index=i}", "((unnest ( a )) (@{ force_index = i }) ())"},
      {"(select 1)", "(( (select 1) ) ())"},
      {"(select 1) s", "(( (select 1) ) s)"},
      {"(select 1) as s", "(( (select 1) ) (as s))"},
      {"(select 1 union all select 2 order by 1 limit 1)",
       "(( ((select 1) (union all) ((select 2) (order by 1) (limit 1))) ) ())"},
      {"t@{force_index=_base_table}", "(t (@{ force_index = _base_table }) ())"},
      {"a inner join b", "((a ()) inner join (b ()))"},
      {"a cross join b", "((a ()) cross join (b ()))"},
      {"a full join b", "((a ()) full join (b ()))"},
      {"a full outer join b", "((a ()) (full outer) join (b ()))"},
      {"a left join b", "((a ()) left join (b ()))"},
      {"a left outer join b", "((a ()) (left outer) join (b ()))"},
      {"a right join b", "((a ()) right join (b ()))"},
      {"a right outer join b", "((a ()) (right outer) join (b ()))"},
      {"a left hash join b", "((a ()) left hash join (b ()))"},
      {"a join @{join_type=hash_join, force_join_order=true} b",
       "((a ()) join (@{ (join_type = hash_join) , (force_join_order = true) }) (b ()))"},
      {"a join @{join_type=loop_join, join_type=apply_join} b",
       "((a ()) join (@{ (join_type = loop_join) , (join_type = apply_join) }) (b ()))"},
      {"a hash join @{join_type=hash_join} b",
       "((a ()) hash join (@{ (join_type = hash_join) }) (b ()))"},
      {"a hash join b", "((a ()) hash join (b ()))"},
      {"a join b on a.x = b.x and a.y = 1",
       "((a ()) join (b ()) (on (((a . x) = (b . x)) and ((a . y) = 1))))"},
      {"a join b using (a)", "((a ()) join (b ()) (using ( a )))"},
      {"a join b using (a, b)", "((a ()) join (b ()) (using ( (a , b) )))"},
      {"a cross join b on true", "((a ()) cross join (b ()) (on true))"},
      {"a join (select 1) s on true", "((a ()) join (( (select 1) ) s) (on true))"},
      {"a join unnest(x) u on true", "((a ()) join ((unnest ( x )) u) (on true))"},
      {"a join b with offset as o on true", "((a ()) join (b () with offset (as o)) (on true))"},
      {"a join b join c", "((a ()) join ((b ()) join (c ())))"},
      {"a cross join b cross join c", "((a ()) cross join ((b ()) cross join (c ())))"},
      {"a join b on x join c on y", "(((a ()) join (b ()) (on x)) join (c ()) (on y))"},
      {"a join b join c on x on y", "((a ()) join ((b ()) join (c ()) (on x)) (on y))"},
      {"a join b join c on x", "((a ()) join ((b ()) join (c ()) (on x)))"},
      {"a, b join c", "((a ()) , ((b ()) join (c ())))"},
      {"a join b, c", "(((a ()) join (b ())) , (c ()))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    // The prefix fixes the select list, so only the FROM items vary between cases.
    Parsed p = ParseText("select 1 from " + c.items);
    ASSERT_THAT(p.ErrorTexts(), ::testing::IsEmpty());
    // Only the from_item_list is rendered, which leaves the FROM keyword out of the shape.
    EXPECT_EQ(Shape(FirstSelect(p)->from()->from_item_list()), c.shape);
  }
}

TEST(HalvaneSqlFrom, Accepted) {
  // These cover CASE with and without a base expression and with nested CASE, plus aliases on
  // UPDATE and DELETE targets.
  const char* texts[] = {
      "select case when a then 1 end",
      "select case x when 1 then 'a' when 2 then 'b' else 'c' end",
      "select case when a then 1 else 2 end",
      "select case case when a then b end when c then d end",
      "update t x set a = 1 where true",
      "delete from t as x where true",
  };
  for (const char* text : texts) ExpectAccepted(text);
}

TEST(HalvaneSqlFrom, Refused) {
  struct Case {
    std::string text;
    // Columns count from zero. In "select 1 from t@{force_index=i, force_index=j}" the ',' is at
    // column 30, so a table hint takes one key only. In "select 1 from (a join b)" the 'a' is at
    // column 15, because a bracketed FROM item must be a query. In "select 1 from t as x@{...}"
    // the '@{' is at column 20, because the hint must come before the alias.
    std::string first_error;
  };
  const Case cases[] = {
      {"select 1 from", "1:13 mismatched input '<EOF>' expecting {..."},
      {"select 1 from 1", "1:14 mismatched input '1' expecting {..."},
      {"select 1 from 'x'", "1:14 mismatched input ''x'' expecting {..."},
      {"select 1 from @p", "1:14 mismatched input '@p' expecting {..."},
      {"select 1 from where", "1:14 mismatched input 'where' expecting {..."},
      {"select 1 from a,", "1:16 mismatched input '<EOF>' expecting {..."},
      {"select 1 from a..b", "1:15 mismatched input '.' expecting <EOF>"},
      {"select 1 from a.", "1:15 extraneous input '.' expecting <EOF>"},
      {"select 1 from t as", "1:18 missing {..."},
      {"select 1 from t as x y", "1:21 extraneous input 'y' expecting <EOF>"},
      {"select 1 from t as where", "1:19 missing {..."},
      {"select 1 from t as x@{force_index=idx}", "1:20 mismatched input '@{' expecting <EOF>"},
      {"select 1 from t with", "1:20 missing 'offset' at '<EOF>'"},
      {"select 1 from (select 1)@{force_index=i}", "1:24 mismatched input '@{' expecting <EOF>"},
      {"select 1 from (select 1) with offset", "1:25 mismatched input 'with' expecting <EOF>"},
      {"select 1 from (a join b)", "1:15 mismatched input 'a' expecting {'select', '('}"},
      {"select 1 from t@{force_index=i, force_index=j}", "1:30 missing '}' at ','"},
      {"select 1 from t@{join_type=hash_join}",
       "1:17 mismatched input 'join_type' expecting 'force_index'"},
      {"select 1 from t@{force_join_order=true}",
       "1:17 mismatched input 'force_join_order' expecting 'force_index'"},
      {"select 1 from a outer join b", "1:16 mismatched input 'outer' expecting <EOF>"},
      {"select 1 from a inner outer join b",
       "1:22 extraneous input 'outer' expecting {'join', 'hash'}"},
      {"select 1 from a natural join b", "1:16 mismatched input 'natural' expecting <EOF>"},
      {"select 1 from a hash left join b", "1:21 extraneous input 'left' expecting 'join'"},
      {"select 1 from a join @{} b",
       "1:23 mismatched input '}' expecting {'force_join_order', 'join_type'}"},
      {"select 1 from a join @{force_join_order=1} b",
       "1:40 mismatched input '1' expecting {'true', 'false'}"},
      {"select 1 from a @{force_join_order=true} join b",
       "1:18 mismatched input 'force_join_order' expecting 'force_index'"},
      {"select 1 from a join @{force_index=i} b",
       "1:23 mismatched input 'force_index' expecting {'force_join_order', 'join_type'}"},
      {"select 1 from a join b using a", "1:29 missing '(' at 'a'"},
      {"select 1 from a join b using ()", "1:30 missing {..."},
      {"select 1 from a join b using (t.a)", "1:31 mismatched input '.' expecting ')'"},
      {"select 1 from a join b on true using (a)", "1:31 mismatched input 'using' expecting <EOF>"},
      {"select 1 from t where", "1:21 mismatched input '<EOF>' expecting {..."},
      {"select 1 from t where a, b", "1:23 mismatched input ',' expecting <EOF>"},
      {"select case end", "1:12 mismatched input 'end' expecting {..."},
      {"select case x end", "1:14 mismatched input 'end' expecting 'when'"},
      {"select case else 1 end", "1:12 extraneous input 'else' expecting {..."},
      {"select case when a then 1",
       "1:25 extraneous input '<EOF>' expecting {'else', 'end', 'when'}"},
      {"select case when a then 1 else 2 else 3 end",
       "1:33 mismatched input 'else' expecting 'end'"},
      {"select t.*.x", "1:10 mismatched input '.' expecting <EOF>"},
      {"update t@{force_index=i} set a = 1 where true",
       "1:8 mismatched input '@{' expecting 'set'"},
      {"delete t with offset where true", "1:9 mismatched input 'with' expecting 'where'"},
  };
  for (const Case& c : cases) ExpectRefused(c.text, c.first_error);
}

TEST(HalvaneSqlFrom, TableItemParts) {
  // Two items: the first has a hint, an alias and WITH OFFSET without an alias; the second has no
  // hint and an offset alias only.
  Parsed p =
      ParseText("select 1 from t@{force_index=_base_table} as x with offset, u with offset o");
  ASSERT_TRUE(p.ok());
  HalvaneSql::From_item_listContext* items = FirstSelect(p)->from()->from_item_list();
  ASSERT_EQ(items->from_item().size(), 2u);

  HalvaneSql::From_itemContext* t = items->from_item(0);
  EXPECT_EQ(t->table_name()->path()->ident(0)->getText(), "t");
  // One optional_alias node is for the table alias and one for WITH OFFSET, in that order, and
  // both exist even when empty.
  ASSERT_EQ(t->optional_alias().size(), 2u);
  EXPECT_EQ(t->optional_alias(0)->table_alias()->getText(), "x");
  EXPECT_NE(t->optional_alias(0)->AS(), nullptr);
  EXPECT_EQ(t->optional_alias(1)->table_alias(), nullptr);  // WITH OFFSET without alias
  // An empty alias node has no children at all.
  EXPECT_EQ(t->optional_alias(1)->children.size(), 0u);
  EXPECT_NE(t->WITH(), nullptr);
  EXPECT_NE(t->OFFSET(), nullptr);
  // The hint value always arrives as an ident, also for _base_table.
  HalvaneSql::Table_hint_expressionContext* hint = t->table_hint_expression();
  ASSERT_NE(hint, nullptr);
  EXPECT_NE(hint->table_hint_key()->FORCE_INDEX(), nullptr);
  ASSERT_NE(hint->ident(), nullptr);
  EXPECT_NE(hint->ident()->BASE_TABLE(), nullptr);
  // The _base_table token belongs to the ident, not to the hint node itself.
  EXPECT_EQ(hint->BASE_TABLE(), nullptr);

  HalvaneSql::From_itemContext* u = items->from_item(1);
  // Here the table alias is empty and the offset alias is "o", the reverse of item t.
  EXPECT_EQ(u->optional_alias(0)->table_alias(), nullptr);
  EXPECT_EQ(u->optional_alias(1)->table_alias()->getText(), "o");
  EXPECT_EQ(u->table_hint_expression(), nullptr);
}

TEST(HalvaneSqlFrom, JoinNodeParts) {
  Parsed p = ParseText(
      "select 1 from a left outer hash join @{join_type=loop_join, force_join_order=false} "
      "(select 1) s using (x, y)");
  ASSERT_TRUE(p.ok());
  // The join is itself a from_item whose two operands are from_item children: a table and a
  // subquery with alias s.
  HalvaneSql::From_itemContext* join = FirstSelect(p)->from()->from_item_list()->from_item(0);
  ASSERT_NE(join->JOIN(), nullptr);
  ASSERT_EQ(join->from_item().size(), 2u);
  EXPECT_EQ(join->from_item(0)->table_name()->getText(), "a");
  EXPECT_NE(join->from_item(1)->query_expression(), nullptr);
  EXPECT_EQ(join->from_item(1)->optional_alias(0)->table_alias()->getText(), "s");
  EXPECT_NE(join->join_type()->LEFT(), nullptr);
  EXPECT_NE(join->join_type()->OUTER(), nullptr);
  EXPECT_NE(join->join_method()->HASH(), nullptr);
  // A join node has no table name and no alias nodes of its own.
  EXPECT_EQ(join->table_name(), nullptr);
  EXPECT_EQ(join->optional_alias().size(), 0u);
  // The join node's start token is its left operand's first token.
  EXPECT_EQ(join->getStart()->getText(), "a");
  // Rule index 58 for join nodes and their operands alike.
  EXPECT_EQ(join->getRuleIndex(), join->from_item(0)->getRuleIndex());

  HalvaneSql::Join_hint_expressionContext* hint = join->join_hint_expression();
  ASSERT_EQ(hint->join_hint_keyvalue().size(), 2u);
  HalvaneSql::Join_hint_keyvalueContext* type = hint->join_hint_keyvalue(0);
  // Each hint pair has three children: the key, '=' and the value, which is also the pair's stop
  // token.
  EXPECT_EQ(type->children.size(), 3u);
  EXPECT_EQ(type->getStop()->getType(), kTokenLoopJoin);
  EXPECT_EQ(type->TRUE(), nullptr);
  EXPECT_NE(hint->join_hint_keyvalue(1)->FALSE(), nullptr);

  HalvaneSql::Join_conditionContext* condition = join->join_condition();
  // USING fills short_column_name_list and leaves ON unset.
  EXPECT_EQ(condition->ON(), nullptr);
  EXPECT_NE(condition->USING(), nullptr);
  ASSERT_EQ(condition->short_column_name_list()->short_column_name().size(), 2u);
  EXPECT_EQ(condition->short_column_name_list()->short_column_name(1)->getText(), "y");
}

TEST(HalvaneSqlFrom, UnnestItem) {
  Parsed p = ParseText("select 1 from unnest(arr) as x with offset as o, unnest()");
  ASSERT_TRUE(p.ok());
  HalvaneSql::From_item_listContext* items = FirstSelect(p)->from()->from_item_list();
  // The unnested expression is the unnest node's child; for "unnest()" it is nullptr.
  EXPECT_EQ(items->from_item(0)->unnest()->expression()->getText(), "arr");
  EXPECT_EQ(items->from_item(0)->optional_alias(1)->table_alias()->getText(), "o");
  EXPECT_EQ(items->from_item(1)->unnest()->expression(), nullptr);
}

// The base and ELSE expressions share the node's expression list and are told
// apart by their position against the first WHEN.
TEST(HalvaneSqlFrom, ConditionalParts) {
  // The expressions field lists the base and ELSE expressions in text order, and whens is the
  // number of WHEN branches.
  struct Case {
    std::string text;
    std::vector<std::string> expressions;
    size_t whens;
  };
  const Case cases[] = {
      {"case when a then 1 end", {}, 1},
      {"case x when 1 then 'a' when 2 then 'b' else 'c' end", {"x", "'c'"}, 2},
      {"case when a then 1 else 2 end", {"2"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = ParseText("select " + c.text);
    ASSERT_TRUE(p.ok());
    HalvaneSql::ConditionalContext* conditional =
        FirstSelect(p)->select_column_list()->select_column(0)->expression()->conditional();
    ASSERT_NE(conditional, nullptr);
    std::vector<std::string> expressions;
    // The WHEN and THEN expressions live in when_then nodes, so they are not part of this list.
    for (auto* e : conditional->expression()) expressions.push_back(e->getText());
    EXPECT_EQ(expressions, c.expressions);
    ASSERT_EQ(conditional->when_then().size(), c.whens);
    // Each branch holds two expressions: the condition and the result.
    EXPECT_EQ(conditional->when_then(0)->expression().size(), 2u);
  }
}

TEST(HalvaneSqlFrom, PathElements) {
  // "a.b.*" is a select column whose path stops before the star, while the table name mixes a
  // back-quoted ident with a keyword.
  Parsed p = ParseText("select a.b.* from `x.y`.date");
  ASSERT_TRUE(p.ok());
  HalvaneSql::PathContext* star = FirstSelect(p)->select_column_list()->select_column(0)->path();
  // The path keeps two idents and one DOT, so the dot before '*' is not part of it.
  EXPECT_EQ(star->ident().size(), 2u);
  EXPECT_EQ(star->DOT().size(), 1u);
  HalvaneSql::PathContext* table =
      FirstSelect(p)->from()->from_item_list()->from_item(0)->table_name()->path();
  ASSERT_EQ(table->ident().size(), 2u);
  // The back-quoted `x.y` stays a single escaped ident and is not split at its dot.
  EXPECT_NE(table->ident(0)->ESCAPED_IDENT(), nullptr);
  EXPECT_NE(table->ident(1)->DATE(), nullptr);
  // The column is counted from zero: '`' is at 18, the closing '`' at 22 and the dot after it at
  // 23.
  EXPECT_EQ(table->DOT(0)->getSymbol()->getCharPositionInLine(), 23u);
}

}  // namespace
}  // namespace halvane::parsegen
