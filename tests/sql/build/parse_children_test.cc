/*
 * Checks that the cast-free child readers in parse_children agree with the ANTLR runtime's casting
 * accessors on real parse trees. RuleNodes collects every rule node of a parsed text. For each
 * node, the test compares AsTokenNode, AsRuleNode, Tokens, Token, Children and Child against
 * dynamic_cast and the getToken and getRuleContext family, over valid statements and over texts
 * with syntax errors. A separate test ties RuleIndexOf for several context types to the generated
 * rule index constants.
 */
#include "sql/build/parse_children.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sql/parsegen/parse_bundle.h"

namespace halvane::sql {
namespace {

using HalvaneSql = parsegen::HalvaneSql;

// Every rule node of the tree, parents first.
std::vector<antlr4::ParserRuleContext*> RuleNodes(antlr4::tree::ParseTree* root) {
  std::vector<antlr4::ParserRuleContext*> out;
  std::vector<antlr4::tree::ParseTree*> stack{root};
  while (!stack.empty()) {
    antlr4::tree::ParseTree* node = stack.back();
    stack.pop_back();
    // Token and error nodes fail this cast and are skipped, so only rule nodes go on to have their
    // children pushed.
    auto* rule = dynamic_cast<antlr4::ParserRuleContext*>(node);
    if (rule == nullptr) continue;
    out.push_back(rule);
    // Children are pushed in order and popped last first, so siblings come out in reverse, but
    // each parent still comes before its descendants.
    stack.insert(stack.end(), node->children.begin(), node->children.end());
  }
  return out;
}

// Every child of `ctx` read both ways: the cast-free readers answer what the
// runtime's casting accessors answer, for tokens, rules and error nodes.
template <typename T>
void ExpectSameRuleChildren(antlr4::ParserRuleContext* ctx) {
  EXPECT_THAT(Children<T>(ctx), ::testing::ElementsAreArray(ctx->getRuleContexts<T>()));
  // The index counts children of type T, not all children. Running up to children.size() inclusive
  // therefore always reaches at least one index past the last match, where both sides must give
  // null.
  for (size_t i = 0; i <= ctx->children.size(); ++i) {
    EXPECT_EQ(Child<T>(ctx, i), ctx->getRuleContext<T>(i));
  }
}

TEST(ParseChildren, AnswerAsTheGeneratedAccessors) {
  const char* texts[] = {
      "select a, b.c as d from t join u on t.x = u.x where a between 1 and 2 or b in (1, 2)",
      "select * from t where exists (select 1 from u) order by a desc limit 1 offset 2",
      "insert into t (a, b) values (1, 'x'), (2, null)",
      "create table t (a int64 not null, b array<string(10)>) primary key (a, b desc)",
      "select cast(a as int64), case when a then 1 else 2 end, [1, 2][offset(0)] from t",
      // Syntax errors: the tree holds error nodes.
      "select from where , ) x",
      "select (1 + from t",
  };
  // The count is summed over all texts, so the final check only proves that some syntax error put
  // an error node into a tree, and that those children went through the same comparisons.
  size_t error_nodes = 0;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    parsegen::ParseBundle bundle(text);
    antlr4::tree::ParseTree* root = bundle.Start();
    ASSERT_NE(root, nullptr);
    for (antlr4::ParserRuleContext* ctx : RuleNodes(root)) {
      // Only token types that actually occur among the children are checked, each once, including
      // each index past its last occurrence.
      std::set<size_t> token_types;
      for (antlr4::tree::ParseTree* child : ctx->children) {
        auto* terminal = dynamic_cast<antlr4::tree::TerminalNode*>(child);
        EXPECT_EQ(AsTokenNode(child), terminal);
        EXPECT_EQ(AsRuleNode(child), dynamic_cast<antlr4::ParserRuleContext*>(child));
        if (terminal != nullptr) token_types.insert(terminal->getSymbol()->getType());
        if (dynamic_cast<antlr4::tree::ErrorNode*>(child) != nullptr) ++error_nodes;
      }
      for (size_t type : token_types) {
        EXPECT_EQ(Tokens(ctx, type), ctx->getTokens(type));
        for (size_t i = 0; i <= ctx->children.size(); ++i) {
          EXPECT_EQ(Token(ctx, type, i), ctx->getToken(type, i));
        }
      }
      // This runs on every rule node, so nodes with no children of a type check that both sides
      // agree on an empty list and on null.
      ExpectSameRuleChildren<HalvaneSql::ExpressionContext>(ctx);
      ExpectSameRuleChildren<HalvaneSql::IdentContext>(ctx);
      ExpectSameRuleChildren<HalvaneSql::From_itemContext>(ctx);
      ExpectSameRuleChildren<HalvaneSql::Column_definitionContext>(ctx);
    }
  }
  EXPECT_GT(error_nodes, 0u);
}

// RuleIndexOf must give the generated constant for each context type named here.
TEST(ParseChildren, RuleIndexOfEveryKindUsed) {
  EXPECT_EQ(RuleIndexOf<HalvaneSql::ExpressionContext>(), HalvaneSql::RuleExpression);
  EXPECT_EQ(RuleIndexOf<HalvaneSql::Select_Context>(), HalvaneSql::RuleSelect_);
  EXPECT_EQ(RuleIndexOf<HalvaneSql::Query_expressionContext>(), HalvaneSql::RuleQuery_expression);
  EXPECT_EQ(RuleIndexOf<HalvaneSql::Ddl_identContext>(), HalvaneSql::RuleDdl_ident);
}

}  // namespace
}  // namespace halvane::sql
