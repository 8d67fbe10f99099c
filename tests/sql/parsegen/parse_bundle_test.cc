// ParseBundle and SyntaxErrorCollector: the runtime's messages with their
// positions, trees that outlive the parse call, texts that are not valid
// UTF-8, the lexer mode after a failed parse, the nesting bound and the two
// prediction passes.
#include "sql/parsegen/parse_bundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "parse_test_util.h"
#include "sql/parsegen/syntax_error_listener.h"

namespace halvane::parsegen {
namespace {

using ::testing::ElementsAre;
using testing::FindFirst;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::Parsed;
using testing::ParseText;
using testing::Shape;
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
      {"drop t", {"1:5 missing {'table', 'index', 'database', 'instance'} at 't'"}},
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

std::string Repeat(std::string_view part, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += part;
  return out;
}

// Texts on which full LL prediction takes time growing as n^2 or n^3, and the
// Shape of the statement LL gives for each: a parenthesis, a sub-query or a
// join per level (joins nest to the right).
struct DeepText {
  std::string text;
  std::string shape;
};
DeepText Parentheses(int n) {
  return {"select " + Repeat("(", n) + "1" + Repeat(")", n),
          "(select " + Repeat("(( ", n) + "1" + Repeat(" ))", n) + ")"};
}
DeepText Subqueries(int n) {
  std::string shape = "(select 1)";
  for (int i = 0; i < n; ++i) shape = "(select (( " + shape + " )))";
  return {"select " + Repeat("(select ", n) + "1" + Repeat(")", n), shape};
}
DeepText Joins(int n) {
  DeepText t{"select * from t0", ""};
  for (int i = 1; i <= n; ++i) t.text += " join t" + std::to_string(i);
  std::string chain = "(t" + std::to_string(n) + " ())";
  for (int i = n - 1; i >= 0; --i) chain = "((t" + std::to_string(i) + " ()) join " + chain + ")";
  t.shape = "(select * (from " + chain + "))";
  return t;
}

std::string StatementShape(HalvaneSql::StartContext* root) {
  return Shape(FindFirst(root, HalvaneSql::RuleStatement));
}

// Small enough for LL to parse quickly: ParseText holds the two-stage parse
// against a full-LL one, and the shapes are checked as well.
TEST(ParseBundle, SllPassGivesTheLlTreeOnDeepAndLongTexts) {
  const DeepText texts[] = {
      Parentheses(30), Subqueries(60), Joins(12), {"select " + Repeat("1 + ", 3000) + "1", ""}};
  for (const DeepText& t : texts) {
    SCOPED_TRACE(t.text.substr(0, 40));
    Parsed p = ParseText(t.text);
    EXPECT_THAT(p.ErrorTexts(), IsEmpty());
    EXPECT_FALSE(p.bundle->statistics().reparsed_with_full_ll);
    if (!t.shape.empty()) {
      EXPECT_EQ(StatementShape(p.root), t.shape);
    }
  }
}

// The sizes that took LL seconds (minutes under the sanitizers) are checked
// against the shapes alone.
TEST(ParseBundle, DeepAndLongTextsParseInOnePass) {
  const DeepText texts[] = {Parentheses(400), Subqueries(240), Joins(50), Joins(100)};
  for (const DeepText& t : texts) {
    SCOPED_TRACE(t.text.substr(0, 40));
    ParseBundle bundle(t.text);
    auto* errors = bundle.AddErrorListener(std::make_unique<SyntaxErrorCollector>());
    HalvaneSql::StartContext* root = bundle.Start();
    EXPECT_TRUE(errors->empty());
    EXPECT_FALSE(bundle.statistics().reparsed_with_full_ll);
    EXPECT_EQ(StatementShape(root), t.shape);
  }
}

std::string Unions(int n) { return "select 1" + Repeat(" union all select 1", n); }

std::string LastError(const Parsed& parsed) {
  std::vector<std::string> errors = parsed.ErrorTexts();
  return errors.empty() ? "no error" : errors.back();
}

// A two-stage parse with the given LL work budget (the default when absent),
// not held against LL.
Parsed ParseWithinBudget(const std::string& text, std::optional<uint64_t> budget = std::nullopt) {
  Parsed p;
  ParseOptions options;
  options.ll_work_budget = budget;
  p.bundle = std::make_unique<ParseBundle>(text, options);
  p.errors = p.bundle->AddErrorListener(std::make_unique<SyntaxErrorCollector>());
  p.root = p.bundle->Start();
  return p;
}

// After a syntax error these texts cost LL prediction n^2 or n^3 (seconds at
// the sizes of the next test). Past its budget the LL pass goes on with SLL,
// and ends with LL's last error, the one the front end shows.
TEST(ParseBundle, LlWorkBudgetKeepsTheLastLlError) {
  const std::string texts[] = {
      Joins(15).text + " on",
      Unions(15) + " union",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    Parsed p = ParseWithinBudget(text);
    EXPECT_TRUE(p.bundle->statistics().ll_work_exhausted);
    std::vector<std::string> ll = ParseText(text, Prediction::kFullLL).ErrorTexts();
    ASSERT_THAT(p.ErrorTexts(), Not(IsEmpty()));
    EXPECT_EQ(p.ErrorTexts().front(), ll.front());
    EXPECT_EQ(p.ErrorTexts().back(), ll.back());
  }
}

// The texts that took LL seconds end within the budget, the last step of a
// prediction included, and still give a positioned error.
TEST(ParseBundle, LlWorkBudgetBoundsDeepAndLongTextsWithAnError) {
  struct Case {
    std::string text;
    std::string last_error;  // a prefix
  };
  const Case cases[] = {
      {Joins(100).text + " on", "1:911 mismatched input '<EOF>' expecting {'struct', "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Parsed p = ParseWithinBudget(c.text);
    EXPECT_TRUE(p.bundle->statistics().ll_work_exhausted);
    const uint64_t budget = kLlWorkBase + kLlWorkPerCharacter * c.text.size();
    EXPECT_GT(p.bundle->statistics().ll_work, budget);
    EXPECT_LT(p.bundle->statistics().ll_work, budget + budget / 2);
    ASSERT_THAT(p.ErrorTexts(), Not(IsEmpty()));
    EXPECT_THAT(p.ErrorTexts().back(), StartsWith(c.last_error));
  }
}

// Wherever the budget runs out, between two predictions or inside one that
// looks many tokens ahead with full context, the parse ends with LL's last
// error (and, under LeakSanitizer, the prediction given up frees what it
// held).
TEST(ParseBundle, LlWorkBudgetMayRunOutAnywhere) {
  const std::string texts[] = {
      "select a%b from t0 join t1 join t2 join t3 on",
      Unions(5) + " union",
      "select 1 from a join b using a from",
      "select * from t where (a = 1 and (b = 2 or (c = 3))) or",
      "show nothing;\nselect 1 union select 2 from",
  };
  for (const std::string& text : texts) {
    Parsed ll = ParseText(text, Prediction::kFullLL);
    const uint64_t work = ll.bundle->statistics().ll_work;
    int exhausted = 0;
    for (uint64_t budget = 0; budget <= work; budget += work / 40 + 1) {
      SCOPED_TRACE(::testing::Message() << text << " within " << budget);
      Parsed p = ParseWithinBudget(text, budget);
      exhausted += p.bundle->statistics().ll_work_exhausted ? 1 : 0;
      EXPECT_EQ(LastError(p), LastError(ll));
    }
    EXPECT_GT(exhausted, 0) << text;
  }
}

// Full-context predictions given again from the memo leave everything as
// it is without the memo: trees, errors, tokens, the LL pass's work, and
// where a budget runs out.
TEST(ParseBundle, PredictionsFromTheMemoParseAsWithoutIt) {
  const std::string texts[] = {
      "select * from t where x between 1 and 2 and y not between (select 1) and 3 and z from",
      "select 1 from a join b join c on x = y from",
      "select 1 from a join b join c on x = y on",
      "select 1 from a join b using a from",
      "select a%b from t0 join t1 join t2 join t3 on",
      // The same predictions up to the last token, which decides otherwise.
      "select 1 from a join b join c on",
      "select 1 from a join b join c using",
  };
  auto parse = [](const std::string& text, Prediction prediction, bool memo,
                  std::optional<uint64_t> budget = std::nullopt) {
    Parsed p;
    ParseOptions options;
    options.prediction = prediction;
    options.ll_work_budget = budget;
    options.prediction_memo = memo;
    p.bundle = std::make_unique<ParseBundle>(text, options);
    p.errors = p.bundle->AddErrorListener(std::make_unique<SyntaxErrorCollector>());
    p.root = p.bundle->Start();
    return p;
  };
  for (const std::string& text : texts) {
    for (Prediction prediction : {Prediction::kTwoStage, Prediction::kFullLL}) {
      SCOPED_TRACE(::testing::Message()
                   << text << (prediction == Prediction::kFullLL ? " LL" : ""));
      const Parsed fresh = parse(text, prediction, false);
      ASSERT_GT(fresh.bundle->statistics().ll_work, 0u);
      const Parsed first = parse(text, prediction, true);
      EXPECT_EQ(Outcome(first), Outcome(fresh));
      const Parsed again = parse(text, prediction, true);
      EXPECT_GT(again.bundle->statistics().replayed_predictions, 0u);
      EXPECT_EQ(Outcome(again), Outcome(fresh));
      EXPECT_EQ(again.bundle->statistics().ll_work, fresh.bundle->statistics().ll_work);
    }
    const uint64_t work = parse(text, Prediction::kTwoStage, false).bundle->statistics().ll_work;
    for (uint64_t budget = 0; budget <= work; budget += work / 10 + 1) {
      SCOPED_TRACE(::testing::Message() << text << " within " << budget);
      const Parsed fresh = parse(text, Prediction::kTwoStage, false, budget);
      const Parsed memo = parse(text, Prediction::kTwoStage, true, budget);
      EXPECT_EQ(memo.bundle->statistics().ll_work_exhausted,
                fresh.bundle->statistics().ll_work_exhausted);
      EXPECT_EQ(Outcome(memo), Outcome(fresh));
    }
  }
}

// Parentheses around exactly one group take the first pass no lookahead,
// and the LL pass takes the first pass's alternatives again for the groups
// parsed before its error; trees, errors, tokens and lexer mode stay those of
// a full LL parse (ParseText compares them).
TEST(ParseBundle, ParenthesesPredictedWithoutLookaheadParseAsWithLl) {
  struct Case {
    std::string text;
    bool shortcut;  // some prediction was taken without lookahead
  };
  const Case cases[] = {
      {"select ((1))", true},
      {"select ((1), (2))", true},
      {"select ((1, 2)), ((1) as a), ((a b))", true},
      {"select ( /* c */ (1) -- d\n)", true},
      {"select (((select 1))), ((select 1) + 1)", true},
      {"select 1 in ((1), ((2))), 1 in (((1)))", true},
      {"select struct<a int64>((1)), [((1))]", true},
      {"((select 1)) union all (((select 2)))", false},
      {"select ((1)) from", true},
      {"select ((1) + ((2)) * (3)) from t where ((a)) = ((b)) and", true},
      {"select ((1)) x; select ((2)", true},
      {"select ((1)", false},
      {"select ((1)))", true},
      {"select (())", true},
      {"select ((1) 2)", false},
      {"select ((1);) from t", false},
      {"select , ((1))", false},
      {"select , (((1)))", true},
      {"select , ((((1 +)))), (((2)))", true},
      {"select a %, (((1)) + ((2))), (((3)))", true},
      {Parentheses(5).text + " from", true},
      {Parentheses(20).text + " from", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = ParseText(c.text);
    EXPECT_EQ(p.bundle->statistics().shortcut_predictions > 0, c.shortcut);
  }
}

// Random nestings of every form a parenthesis opens, some cut or with a
// character dropped: each parses as with full LL (ParseText compares tree,
// errors, tokens and lexer mode).
TEST(ParseBundle, RandomParenthesesParseAsWithLl) {
  std::mt19937 random(20261214);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  std::function<std::string(int)> expression = [&](int depth) -> std::string {
    if (depth == 0) return pick(2) == 0 ? "1" : "a";
    const std::string e = expression(depth - 1);
    switch (pick(12)) {
      case 0:
        return "(" + e + ")";
      case 1:
        return "((" + e + "))";
      case 2:
        return "(" + e + ", " + expression(depth - 1) + ")";
      case 3:
        return "(" + e + " as x)";
      case 4:
        return "(" + e + " y)";
      case 5:
        return "(select " + e + ")";
      case 6:
        return "((" + e + ") + 1)";
      case 7:
        return "f(" + e + ")";
      case 8:
        return "[" + e + "]";
      case 9:
        return e + " in ((" + expression(depth - 1) + "))";
      case 10:
        return "(" + e + ") * (" + expression(depth - 1) + ")";
      default:
        return "()";
    }
  };
  const std::string endings[] = {"", " from t", " from", ")", ",", " +", "; select ((1)"};
  for (int i = 0; i < 100; ++i) {
    std::string text = std::string(pick(4) == 0 ? "select , " : "select ") +
                       expression(1 + pick(5)) + endings[pick(7)];
    if (pick(4) == 0) text.erase(static_cast<size_t>(pick(static_cast<int>(text.size()))), 1);
    SCOPED_TRACE(text);
    ParseText(text);
  }
}

// Parentheses whose content begins with a group, "(((1) + 1) + 1)": the
// first pass predicts over the group as if it were one literal.
TEST(ParseBundle, LeftNestedGroupsParseInOnePass) {
  auto chain = [](int n) { return "select " + Repeat("(", n) + "1" + Repeat(" + 1)", n); };
  Parsed small = ParseText(chain(30));
  EXPECT_THAT(small.ErrorTexts(), IsEmpty());
  ParseBundle bundle(chain(400));
  auto* errors = bundle.AddErrorListener(std::make_unique<SyntaxErrorCollector>());
  bundle.Start();
  EXPECT_TRUE(errors->empty());
  EXPECT_FALSE(bundle.statistics().reparsed_with_full_ll);
  EXPECT_EQ(bundle.statistics().shortcut_predictions, 399u);
}

// Groups with groups inside, "(-(...) + f(...))": the first pass predicts
// over the inner groups as if each held one literal, and the tree is LL's.
TEST(ParseBundle, GroupsWithGroupsInsideParseInOnePass) {
  struct Case {
    std::string text;
    bool shortcut;
  };
  const Case cases[] = {
      {"select " + Repeat("-(", 30) + "1" + Repeat(")", 30), true},
      {"select (-(1), (2) + f((3), (4)), (select (5)) as x)", true},
      {"select ((1) as a, (2) b), (x in ((1), (2))), (cast(1 as int64) + (1))", true},
      {"select (case when (a) then (b) else (c) end), ([(1)][offset((0))])", true},
      // A call's "(" is no such decision; EXISTS and ARRAY need their
      // sub-query, so the view fails and prediction reads the text.
      {"select " + Repeat("abs(", 30) + "1" + Repeat(")", 30), false},
      {"select (exists(select (1)), array(select (2)))", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = ParseText(c.text);
    EXPECT_THAT(p.ErrorTexts(), IsEmpty());
    EXPECT_FALSE(p.bundle->statistics().reparsed_with_full_ll);
    EXPECT_EQ(p.bundle->statistics().shortcut_predictions > 0, c.shortcut);
  }
  ParseBundle bundle("select " + Repeat("-(", 1000) + "1" + Repeat(")", 1000));
  auto* errors = bundle.AddErrorListener(std::make_unique<SyntaxErrorCollector>());
  bundle.Start();
  EXPECT_TRUE(errors->empty());
  EXPECT_EQ(bundle.statistics().shortcut_predictions, 999u);
}

// Groups that nothing closes, nested: the first pass ends at the first, and
// the LL pass predicts the nested ones over their own tokens once one
// prediction has found where the text stops being valid. Errors and trees
// are LL's.
TEST(ParseBundle, UnclosedGroupsParseAsWithLl) {
  const std::string texts[] = {
      "select " + Repeat("-(", 20),
      "select " + Repeat("-(", 20) + "1",
      "select " + Repeat("-(", 20) + "1 2",
      "select " + Repeat("(1 between ", 20),
      "select " + Repeat("date_add(", 20),
      "select " + Repeat("(1, ", 20),
      "select " + Repeat("((1) + (", 20),
      "select " + Repeat("(a as b ", 20),
      "select " + Repeat("f((1), ", 20) + "(2)",
      "select (1) + " + Repeat("(-(", 10) + "1)" + Repeat(" from (", 5),
      "select " + Repeat("( /* c */ -(", 10) + " select",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ParseText(text);  // held against a full-LL parse
  }
  Parsed deep = ParseWithinBudget("select " + Repeat("-(", 1000));
  EXPECT_GT(deep.bundle->statistics().shortcut_predictions, 990u);
  EXPECT_EQ(LastError(deep), "1:2007 no viable alternative at input '('");
}

// Deep parentheses after an error: once LL has predicted the outermost "("
// as a parenthesised expression, reading to its ")", the "((...))" inside it
// take no lookahead.
TEST(ParseBundle, LlPassAfterAnErrorPredictsDeepParenthesesOnce) {
  Parsed p = ParseWithinBudget("select , " + Parentheses(900).text.substr(7));
  EXPECT_TRUE(p.bundle->statistics().reparsed_with_full_ll);
  // All but the outermost and the innermost, "(1)".
  EXPECT_EQ(p.bundle->statistics().shortcut_predictions, 898u);
  EXPECT_THAT(p.ErrorTexts(), ElementsAre(StartsWith("1:7 extraneous input ','")));
}

// Deep parentheses followed by an error: the LL pass predicts nothing inside
// them again and stays far from its budget.
TEST(ParseBundle, LlPassAfterDeepParenthesesPredictsThemAgainWithoutLookahead) {
  Parsed p = ParseWithinBudget(Parentheses(400).text + " from");
  EXPECT_TRUE(p.bundle->statistics().reparsed_with_full_ll);
  EXPECT_FALSE(p.bundle->statistics().ll_work_exhausted);
  // 399 "((" in the first pass (the innermost group is predicted as usual),
  // and all 400 groups again in the LL pass.
  EXPECT_EQ(p.bundle->statistics().shortcut_predictions, 399u + 400u);
  EXPECT_THAT(p.ErrorTexts(), ElementsAre(StartsWith("1:813 mismatched input '<EOF>' expecting "
                                                     "{'unnest', ")));
}

// A text nested past the bound is refused at the first token that opens a
// level past it, before any prediction: no pass parses it, and there is no
// tree. Parentheses, brackets, type brackets and CASE are levels.
TEST(ParseBundle, TextsNestedPastTheBoundAreNotParsed) {
  auto nested = [](int n, int closing) {
    return "select " + Repeat("(", n) + "1" + Repeat(")", closing);
  };
  struct Case {
    std::string text;
    std::string last_error;
  };
  const Case cases[] = {
      {nested(10000, 10000), "1:1007 nested too deeply"},
      {nested(10000, 9999), "1:1007 nested too deeply"},
      {nested(10000, 0), "1:1007 nested too deeply"},
      {nested(10000, 10000) + " from", "1:1007 nested too deeply"},
      {"select , " + Repeat("(", 1001) + "1" + Repeat(")", 1001), "1:1009 nested too deeply"},
      {"select a%b, " + Repeat("(", 1001), "1:1012 nested too deeply"},
      {Repeat("(", 1001) + "select 1", "1:1000 nested too deeply"},
      {"select " + Repeat("[", 24000), "1:1007 nested too deeply"},
      // Forms whose prediction once looked ahead through the whole nesting.
      {"select " + Repeat("-(", 24000), "1:2008 nested too deeply"},
      {"select " + Repeat("date_add(", 3000), "1:9015 nested too deeply"},
      {"select " + Repeat("(1 between ", 3000), "1:11007 nested too deeply"},
      // Every CASE and every "(" is a level: the 501st CASE is the 1001st.
      {"select " + Repeat("case when true then (", 3000), "1:10507 nested too deeply"},
      // The cast's "(" and 1,000 ARRAY<: the last "<" is the 1001st level.
      {"select cast(1 as " + Repeat("array<", 1000) + "int64" + Repeat(">", 1000) + ")",
       "1:6016 nested too deeply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 24) + "..." + c.text.substr(c.text.size() - 12));
    Parsed p = ParseWithinBudget(c.text);
    EXPECT_FALSE(p.bundle->statistics().reparsed_with_full_ll);
    EXPECT_EQ(p.bundle->statistics().shortcut_predictions, 0u);
    ASSERT_THAT(p.ErrorTexts(), Not(IsEmpty()));
    EXPECT_EQ(p.ErrorTexts().back(), c.last_error);
    EXPECT_EQ(p.root, nullptr);
  }
}

// Only a syntax error sends the text to the LL pass; lexer errors alone do
// not, and still reach the listeners.
TEST(ParseBundle, SecondPassOnlyAfterASyntaxError) {
  struct Case {
    std::string text;
    bool reparsed;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"select a from t where b", false, {}},
      {"select a%b; select c%d",
       false,
       {"1:8 token recognition error at: '%'", "1:20 token recognition error at: '%'"}},
      {"select a from t where", true, {"1:21 mismatched input '<EOF>' expecting {'struct', ..."}},
      {"select a%b from",
       true,
       {"1:8 token recognition error at: '%'", "1:15 mismatched input '<EOF>' expecting ..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = ParseText(c.text);
    EXPECT_EQ(p.bundle->statistics().reparsed_with_full_ll, c.reparsed);
    std::vector<::testing::Matcher<std::string>> want;
    for (const std::string& e : c.errors) {
      want.push_back(e.ends_with("...") ? StartsWith(e.substr(0, e.size() - 3))
                                        : ::testing::Matcher<std::string>(e));
    }
    EXPECT_THAT(p.ErrorTexts(), ::testing::ElementsAreArray(want));
  }
}

// The bound counts levels of nesting exactly: one level more is refused,
// wherever the levels come from (nesting_scan_test.cc has the counting
// itself).
TEST(ParseBundle, NestingBoundIsExact) {
  struct Case {
    std::string label;
    std::function<std::string(int)> text;  // nested `levels` deep
  };
  const Case cases[] = {
      {"parentheses", [](int n) { return "select " + Repeat("(", n) + "1" + Repeat(")", n); }},
      {"sub-queries", [](int n) { return Repeat("(select ", n) + "1" + Repeat(")", n); }},
      {"CASE",
       [](int n) {
         return "select " + Repeat("case when true then ", n) + "1" + Repeat(" end", n);
       }},
      {"types",
       [](int n) {
         return "select cast(null as " + Repeat("array<", n - 1) + "int64" + Repeat(">", n - 1) +
                ")";
       }},
  };
  for (const Case& c : cases) {
    for (int levels : {kMaxNesting, kMaxNesting + 1}) {
      SCOPED_TRACE(::testing::Message() << c.label << ", " << levels << " levels");
      Parsed p = ParseWithinBudget(c.text(levels));
      if (levels == kMaxNesting) {
        EXPECT_THAT(p.ErrorTexts(), IsEmpty());
      } else {
        EXPECT_THAT(p.ErrorTexts(), ElementsAre(::testing::EndsWith(" nested too deeply")));
      }
    }
  }
}

// Operators of a chain and items of a list are no nesting, however many:
// these texts parse (the chains' full lengths are in ParseSql's tests, which
// run where the stack has room for them).
TEST(ParseBundle, ChainsAndListsAreNoNesting) {
  const std::string texts[] = {
      "select " + Repeat("~", 1200) + "1",
      "select 1" + Repeat(" union all select 1", 1200),
      "select * from t" + Repeat(" join t", 1200),
      "select * from t" + Repeat(" join t on true", 1200),
      "select 1 where a" + Repeat(" or a", 1200),
      "select 1 where a in (1" + Repeat(", 1", 1200) + ")",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 30));
    Parsed p = ParseWithinBudget(text);
    EXPECT_THAT(p.ErrorTexts(), IsEmpty());
  }
}

}  // namespace
}  // namespace halvane::parsegen
