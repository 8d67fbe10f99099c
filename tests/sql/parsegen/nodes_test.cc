// Parse-tree nodes and listeners: accessors that find nothing, the tree
// walker's events, and nodes of rules that reported an error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_test_util.h"
#include "sql/parsegen/grammar.h"

namespace halvane::parsegen {
namespace {

using ::testing::ElementsAre;
using testing::Parsed;
using testing::ParseText;

// Each list accessor checks its index against the children it finds; one past the end, or any
// larger index, gives null rather than an error.
TEST(ParseTreeNodes, ListAccessorsOutOfRangeAreNull) {
  Parsed p = ParseText("help; about");
  ASSERT_TRUE(p.ok());
  HalvaneSql::Statement_listContext* list = p.root->statement_list();
  ASSERT_EQ(list->statement().size(), 2u);
  EXPECT_EQ(list->statement(1)->getText(), "about");
  EXPECT_EQ(list->statement(2), nullptr);
  // The cast makes the largest size_t, so this checks that the bound comparison does not wrap
  // around.
  EXPECT_EQ(list->statement(static_cast<size_t>(-1)), nullptr);
  // Only one separator stands between the two statements, so index 1 finds none.
  EXPECT_EQ(list->semicolon(1), nullptr);
  // Statement 0 is "help", which holds no query, so its query child is absent.
  EXPECT_EQ(list->statement(0)->query_statement(), nullptr);
  EXPECT_EQ(p.root->getRuleIndex(), HalvaneSql::RuleStart);
  // The root has no parent, and each child context points back to the node that holds it.
  EXPECT_EQ(p.root->parent, nullptr);
  EXPECT_EQ(list->parent, p.root);
}

TEST(ParseTreeNodes, TextJoinsTokensWithoutHiddenOnes) {
  Parsed p = ParseText("select  a /* c */ +\n b -- d\n from t");
  ASSERT_TRUE(p.ok());
  // Spaces and both kinds of comment are skipped, and token texts are joined with nothing between
  // them, so "select  a" becomes "selecta".
  EXPECT_EQ(p.root->statement_list()->getText(), "selecta+bfromt");
  // The root also holds the end-of-file token, whose text is "<EOF>".
  EXPECT_EQ(p.root->getText(), "selecta+bfromt<EOF>");
}

// Records the table and column names the way the front end's capture pass
// does: only two exit events overridden.
class NameListener : public HalvaneSqlBaseListener {
 public:
  // An exit event comes after the rule's own tokens, so a qualified name such as "t.b" is read
  // whole.
  void exitTable_name(HalvaneSql::Table_nameContext* ctx) override {
    events.push_back("table " + ctx->getText());
  }
  void exitColumn_name(HalvaneSql::Column_nameContext* ctx) override {
    events.push_back("column " + ctx->getText());
  }
  // Filled in walk order; the test compares it as it stands.
  std::vector<std::string> events;
};

TEST(HalvaneSqlBaseListener, OverriddenExitEventsInTextOrder) {
  Parsed p = ParseText("select a, t.b from t join u on a = u.c; insert into v (x) select y from w");
  ASSERT_TRUE(p.ok());
  NameListener listener;
  antlr4::tree::ParseTreeWalker::DEFAULT.walk(&listener, p.root);
  // The walk follows the text: select-list columns come before the tables of FROM, and the join
  // condition's columns come after both tables.
  EXPECT_THAT(listener.events,
              ElementsAre("column a", "column t.b", "table t", "table u", "column a", "column u.c",
                          "table v", "column y", "table w"));
}

// Exit events come after those of all descendants.
class OrderListener : public HalvaneSqlBaseListener {
 public:
  void enterEveryRule(antlr4::ParserRuleContext* ctx) override {
    // `names` must hold a name for every rule index before the walk starts, since each rule's
    // index is looked up here.
    events.push_back("enter " + names[ctx->getRuleIndex()]);
  }
  void exitEveryRule(antlr4::ParserRuleContext* ctx) override {
    events.push_back("exit " + names[ctx->getRuleIndex()]);
  }
  void visitTerminal(antlr4::tree::TerminalNode* node) override {
    events.push_back("token " + node->getText());
  }
  void visitErrorNode(antlr4::tree::ErrorNode* node) override {
    events.push_back("error " + node->getText());
  }
  std::vector<std::string> names;
  std::vector<std::string> events;
};

TEST(HalvaneSqlBaseListener, WalkOrder) {
  Parsed p = ParseText("help about");
  OrderListener listener;
  // The parser's rule names are indexed by rule index, which is the order enterEveryRule and
  // exitEveryRule read them in.
  listener.names = p.bundle->parser().getRuleNames();
  antlr4::tree::ParseTreeWalker::DEFAULT.walk(&listener, p.root);
  // "about" is extraneous input, so it becomes an error node under start, after statement_list has
  // exited and before the end-of-file token.
  EXPECT_THAT(
      listener.events,
      ElementsAre("enter start", "enter statement_list", "enter statement", "enter dql_statement",
                  "token help", "exit dql_statement", "exit statement", "exit statement_list",
                  "error about", "token <EOF>", "exit start"));
}

// A listener of another grammar gets no rule-specific call.
class ForeignListener : public antlr4::tree::ParseTreeListener {
 public:
  // Only the four generic callbacks are defined, so this listener has none of the grammar's rule
  // methods.
  void visitTerminal(antlr4::tree::TerminalNode*) override {}
  void visitErrorNode(antlr4::tree::ErrorNode*) override {}
  void enterEveryRule(antlr4::ParserRuleContext*) override {}
  void exitEveryRule(antlr4::ParserRuleContext*) override {}
};

class CountingListener : public HalvaneSqlBaseListener {
 public:
  void enterStart(HalvaneSql::StartContext*) override { ++enters; }
  void exitStart(HalvaneSql::StartContext*) override { ++exits; }
  int enters = 0;
  int exits = 0;
};

TEST(ParseTreeNodes, EnterAndExitRuleDispatchOnListenerType) {
  Parsed p = ParseText("help");
  ForeignListener foreign;
  // Given a listener of another type, enterRule and exitRule make no rule-specific call.
  p.root->enterRule(&foreign);
  p.root->exitRule(&foreign);
  CountingListener counting;
  p.root->enterRule(&counting);
  p.root->exitRule(&counting);
  // Only the grammar's own listener gets the rule-specific calls, one for each call made.
  EXPECT_EQ(counting.enters, 1);
  EXPECT_EQ(counting.exits, 1);
}

// A rule that reported an error is still a node of its type, holding what
// was parsed and the error nodes of the recovery.
TEST(ParseTreeNodes, NodesOfFailedRules) {
  Parsed p = ParseText("select a from t where");
  EXPECT_THAT(
      p.ErrorTexts(),
      ElementsAre(::testing::StartsWith("1:21 mismatched input '<EOF>' expecting {'struct', ")));
  HalvaneSql::Select_Context* select =
      p.root->statement_list()->statement(0)->query_statement()->query_expression()->select_();
  // WHERE was read before input ran out, so its node and token are present.
  ASSERT_NE(select->where(), nullptr);
  EXPECT_NE(select->where()->WHERE(), nullptr);
  HalvaneSql::ExpressionContext* missing = select->where()->expression();
  ASSERT_NE(missing, nullptr);
  // The expression that failed keeps its exception and has no children.
  EXPECT_NE(missing->exception, nullptr);
  EXPECT_TRUE(missing->children.empty());

  // Inline recovery conjures the missing token as an error node.
  Parsed conjured = ParseText("start");
  HalvaneSql::Dql_statementContext* start =
      conjured.root->statement_list()->statement(0)->dql_statement();
  ASSERT_NE(start->TRANSACTION(), nullptr);
  // The conjured token's node is an error node, not a plain terminal.
  EXPECT_TRUE(antlrcpp::is<antlr4::tree::ErrorNode*>(start->TRANSACTION()));
  EXPECT_EQ(start->TRANSACTION()->getText(), "<missing 'transaction'>");
}

TEST(ParseTreeNodes, ToStringTreeNamesRules) {
  Parsed p = ParseText("help");
  // Given the parser, toStringTree names each rule instead of showing its index.
  EXPECT_EQ(p.root->toStringTree(&p.bundle->parser()),
            "(start (statement_list (statement (dql_statement help))) <EOF>)");
}

}  // namespace
}  // namespace halvane::parsegen
