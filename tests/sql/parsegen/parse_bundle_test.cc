// ParseBundle and SyntaxErrorCollector: the runtime's messages with their
// positions, trees that outlive the parse call, texts that are not valid
// UTF-8, the lexer mode after a failed parse and the nesting bound.
#include "sql/parsegen/parse_bundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "parse_test_util.h"
#include "sql/parsegen/syntax_error_listener.h"

namespace halvane::parsegen {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Parsed;
using testing::ParseText;
using ::testing::StartsWith;

// Each kind of message the lexer and the default error strategy produce.
TEST(ParseBundle, ReportsTheRuntimeMessagesWithPositions) {
  struct Case {
    std::string text;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"select a%b", {"1:8 token recognition error at: '%'"}},
      {"help about", {"1:5 extraneous input 'about' expecting <EOF>"}},
      {"drop t", {"1:5 missing {TABLE, 'index', DATABASE, INSTANCE} at 't'"}},
      {"create foo", {"1:7 no viable alternative at input 'createfoo'"}},
      {"select 1 union\n  select 2", {"2:2 missing {'all', 'distinct'} at 'select'"}},
      {"create table t\n(a int64) primary key (a),",
       {"2:26 mismatched input '<EOF>' expecting 'interleave'"}},
      // Columns count characters, not bytes.
      {"select 'é' ü", {"1:11 token recognition error at: 'ü'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = ParseText(c.text);
    EXPECT_THAT(p.ErrorTexts(), ::testing::ElementsAreArray(c.errors));
  }
}

TEST(SyntaxErrorCollector, KeepsEveryReportInOrder) {
  Parsed p = ParseText("select a%b from; help");
  ASSERT_EQ(p.errors->errors().size(), 2u);
  const SyntaxError& lexer = p.errors->errors()[0];
  EXPECT_EQ(lexer.line, 1u);
  EXPECT_EQ(lexer.column, 8u);
  EXPECT_FALSE(lexer.token_type.has_value());
  const SyntaxError& parser = p.errors->errors()[1];
  EXPECT_EQ(parser.column, 15u);
  EXPECT_THAT(parser.message, StartsWith("mismatched input ';' expecting {'unnest', "));
  EXPECT_EQ(parser.token_type, kTokenSpannerSemicolon);
}

TEST(ParseBundle, EmptyTextGivesAnErrorAndARoot) {
  for (const char* text : {"", "  \n", "-- only a comment"}) {
    SCOPED_TRACE(text);
    Parsed p = ParseText(text);
    ASSERT_EQ(p.errors->errors().size(), 1u);
    EXPECT_THAT(p.errors->errors()[0].message, StartsWith("mismatched input '<EOF>' expecting"));
    ASSERT_NE(p.root, nullptr);
    EXPECT_NE(p.root->statement_list(), nullptr);
  }
}

// The runtime's own input stream throws on such bytes; here each invalid byte
// is one U+FFFD character, which no token accepts.
TEST(ParseBundle, InvalidUtf8NeverThrows) {
  const std::string texts[] = {
      "select \xFF",
      "select 'a\xC0\xAF'",
      "\xE2\x82",
      "select a from t where b = '\xED\xA0\x80'",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Parsed p = ParseText(text);
    EXPECT_NE(p.root, nullptr);
  }
  Parsed stray = ParseText("select \xFF");
  EXPECT_THAT(stray.ErrorTexts(), ElementsAre("1:7 token recognition error at: '\xEF\xBF\xBD'",
                                              StartsWith("1:8 mismatched input '<EOF>'")));
  // Inside a string literal the replacement character is ordinary content.
  Parsed literal = ParseText("select 'a\xC0\xAF'");
  EXPECT_THAT(literal.ErrorTexts(), IsEmpty());
}

std::unique_ptr<ParseBundle> ParseInFunction(const std::string& text) {
  auto bundle = std::make_unique<ParseBundle>(std::string(text));
  bundle->Start();
  return bundle;
}

// Under AddressSanitizer: the tree, its tokens and their texts are read after
// the function that parsed has returned and the text it was given is gone.
TEST(ParseBundle, TreeStaysReadableWhileTheBundleLives) {
  std::unique_ptr<ParseBundle> bundle;
  {
    std::string text = "SELECT Name, t.Age FROM People t WHERE t.Age > 30; SHOW TABLES";
    bundle = ParseInFunction(text);
    text.assign(text.size(), 'x');
  }
  HalvaneSql::StartContext* root = bundle->root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(bundle->Start(), root);
  HalvaneSql::Select_Context* select =
      root->statement_list()->statement(0)->query_statement()->query_expression()->select_();
  EXPECT_EQ(select->select_column_list()->select_column(1)->getText(), "t.Age");
  EXPECT_EQ(select->from()->from_item_list()->from_item(0)->table_name()->getText(), "People");
  antlr4::Token* where = select->where()->WHERE()->getSymbol();
  EXPECT_EQ(where->getText(), "WHERE");
  EXPECT_EQ(where->getStartIndex(), 33u);
  std::vector<std::string> texts;
  for (antlr4::Token* token : bundle->tokens().getTokens()) texts.push_back(token->getText());
  EXPECT_EQ(texts.front(), "SELECT");
  EXPECT_EQ(texts.back(), "<EOF>");
  EXPECT_EQ(root->getText(), "SELECTName,t.AgeFROMPeopletWHEREt.Age>30;SHOWTABLES<EOF>");
}

TEST(ParseBundle, TwoParsesOfOneTextGiveEqualTrees) {
  const char* text =
      "select a, (b + c) * d from x join y on x.k = y.k where e in (1, 2) order by a limit 3";
  Parsed first = ParseText(text);
  Parsed second = ParseText(text);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first.root->toStringTree(&first.bundle->parser()),
            second.root->toStringTree(&second.bundle->parser()));
}

// The front end reads the mode to guess the family of an unfinished statement.
TEST(ParseBundle, LexerModeAfterTheParse) {
  struct Case {
    std::string text;
    size_t mode;
  };
  const Case cases[] = {
      {"help", kModeDefault},    {"select a from", kModeSpanner},
      {"(select", kModeSpanner}, {"create table t (", kModeDdl},
      {"show table", kModeDql},  {"select 1; drop table t;", kModeDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = ParseText(c.text);
    EXPECT_EQ(p.bundle->lexer_mode(), c.mode);
  }
}

// Nesting past the bound ends the parse with a positioned error instead of
// exhausting the stack; below it nothing changes.
TEST(ParseBundle, NestingBound) {
  std::string within = "select ";
  for (int i = 0; i < 900; ++i) within += "~";
  within += "1";
  Parsed ok = ParseText(within);
  EXPECT_THAT(ok.ErrorTexts(), IsEmpty());

  struct Case {
    std::string label;
    std::string open;
    std::string middle;
    std::string close;
    int count;
  };
  const Case cases[] = {
      {"prefix operators", "- ", "1", "", 50000},
      {"subqueries", "(select ", "1", ")", 2000},
      {"array literals", "[", "1", "]", 2000},
      {"array types", "array<", "int64", ">", 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text = "select ";
    for (int i = 0; i < c.count; ++i) text += c.open;
    text += c.middle;
    for (int i = 0; i < c.count; ++i) text += c.close;
    Parsed p = ParseText(text);
    ASSERT_FALSE(p.errors->empty());
    const SyntaxError& last = p.errors->errors().back();
    EXPECT_EQ(last.message, "nested too deeply");
    EXPECT_EQ(last.line, 1u);
    EXPECT_LT(last.column, text.size());
    ASSERT_NE(p.root, nullptr);
    EXPECT_EQ(p.root->getRuleIndex(), HalvaneSql::RuleStart);
  }
}

}  // namespace
}  // namespace halvane::parsegen
