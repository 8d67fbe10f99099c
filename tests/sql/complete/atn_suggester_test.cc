#include "sql/complete/atn_suggester.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sql/complete/deadline.h"
#include "sql/complete/suggestion.h"
#include "sql/complete/viable_prefix.h"
#include "sql/parsegen/parse_bundle.h"

namespace halvane::sql {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

std::vector<std::string> Displays(const ANTLRSuggesterOutput& out) {
  std::vector<std::string> displays;
  for (const ANTLRSuggestion& s : out.Suggestions) displays.push_back(s.Display);
  return displays;
}

std::vector<std::string> Appends(const ANTLRSuggesterOutput& out) {
  std::vector<std::string> appends;
  for (const ANTLRSuggestion& s : out.Suggestions) appends.push_back(s.Append);
  return appends;
}

const ANTLRSuggestion* Find(const ANTLRSuggesterOutput& out, const std::string& display) {
  for (const ANTLRSuggestion& s : out.Suggestions) {
    if (s.Display == display) return &s;
  }
  return nullptr;
}

// Default-channel token types of a text, without the end of input.
std::vector<size_t> TokenTypes(const std::string& text) {
  parsegen::ParseBundle bundle(text);
  bundle.tokens().fill();
  std::vector<size_t> types;
  for (antlr4::Token* t : bundle.tokens().getTokens()) {
    if (t->getChannel() == antlr4::Token::DEFAULT_CHANNEL && t->getType() != antlr4::Token::EOF) {
      types.push_back(t->getType());
    }
  }
  return types;
}

const antlr4::atn::ATN& SqlAtn() {
  static parsegen::ParseBundle* bundle = new parsegen::ParseBundle("");
  return bundle->parser().getATN();
}

TEST(RunANTLRSuggest, EmptyTextOffersStatementStarts) {
  ANTLRSuggesterOutput out = runAntlrSqlSuggester("");
  EXPECT_EQ(out.Fragment, "");
  EXPECT_FALSE(out.AppendRules);
  EXPECT_EQ(out.Whitespace, "");
  EXPECT_THAT(Displays(out), Contains("select"));
  EXPECT_THAT(Displays(out), Contains("create"));
  EXPECT_THAT(Displays(out), Contains("show"));
  // Nothing precedes the first word, so nothing gets a blank.
  for (const std::string& append : Appends(out)) EXPECT_NE(append[0], ' ') << append;
}

TEST(RunANTLRSuggest, TrailingIdentifierIsTheFragment) {
  ANTLRSuggesterOutput out = runAntlrSqlSuggester("select * from us");
  EXPECT_EQ(out.Fragment, "us");
  EXPECT_TRUE(out.AppendRules);
  EXPECT_EQ(out.Whitespace, " ");
  // A table name may begin where "us" begins.
  EXPECT_THAT(out.SuggestedRules, ElementsAre(parsegen::kRuleTableName));
  // Tokens after "us" taken as a whole word come with a blank.
  const ANTLRSuggestion* where = Find(out, "where");
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(where->Append, " where");
  EXPECT_FALSE(where->Completion);
  EXPECT_EQ(where->LastToken, parsegen::kTokenFrom);  // the popped word is not in the list

  ANTLRSuggesterOutput blank = runAntlrSqlSuggester("select * from us ");
  EXPECT_EQ(blank.Fragment, "");
  EXPECT_FALSE(blank.AppendRules);
  EXPECT_THAT(blank.SuggestedRules, IsEmpty());
  ASSERT_NE(Find(blank, "where"), nullptr);
  EXPECT_EQ(Find(blank, "where")->Append, "where");
  EXPECT_EQ(Find(blank, "where")->LastToken, parsegen::kTokenIdent);
}

TEST(RunANTLRSuggest, KeywordAtTheEndIsNoFragment) {
  ANTLRSuggesterOutput out = runAntlrSqlSuggester("select * from t where");
  EXPECT_EQ(out.Fragment, "");
  EXPECT_FALSE(out.AppendRules);
  EXPECT_THAT(out.SuggestedRules, ElementsAre(parsegen::kRuleColumnName));
  ASSERT_FALSE(out.Suggestions.empty());
  for (const ANTLRSuggestion& s : out.Suggestions) EXPECT_EQ(s.Append, " " + s.Display);
}

TEST(RunANTLRSuggest, KeywordWhereOnlyANameFitsBeginsTheName) {
  ANTLRSuggesterOutput out = runAntlrSqlSuggester("select * from Or");
  EXPECT_EQ(out.Fragment, "or");
  EXPECT_TRUE(out.AppendRules);
  EXPECT_THAT(out.SuggestedRules, ElementsAre(parsegen::kRuleTableName));
  ASSERT_NE(Find(out, "where"), nullptr);
  EXPECT_EQ(Find(out, "where")->Append, " where");
  // Where a keyword fits, or no name either, the keyword stays one.
  for (const char* text : {"select a from t where a = 1 or", "select a from t where a = 1 select",
                           "select * from or "}) {
    SCOPED_TRACE(text);
    ANTLRSuggesterOutput kept = runAntlrSqlSuggester(text);
    EXPECT_EQ(kept.Fragment, "");
    EXPECT_FALSE(kept.AppendRules);
  }
}

TEST(RunANTLRSuggest, CaseOfKeywordsDoesNotMatter) {
  ANTLRSuggesterOutput upper = runAntlrSqlSuggester("SELECT * FROM T WH");
  ANTLRSuggesterOutput lower = runAntlrSqlSuggester("select * from t wh");
  EXPECT_EQ(upper.Fragment, "wh");
  EXPECT_EQ(Appends(upper), Appends(lower));
  const ANTLRSuggestion* where = Find(upper, "where");
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(where->Append, "ere");
  EXPECT_TRUE(where->Completion);
}

TEST(RunANTLRSuggest, UntokenizableRestIsTheFragment) {
  struct Case {
    const char* text;
    const char* fragment;
    bool enclosed;  // in an unclosed string
  };
  const Case cases[] = {
      {"select 'abc", "'abc", true},
      // The last lexer error counts, on its own line.
      {"select a\nfrom t where x = 'ab", "'ab", true},
      {"select `b` from t where x = 'AB", "'ab", true},
      {"select a from t where `x", "`x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ANTLRSuggesterOutput out = runAntlrSqlSuggester(c.text);
    EXPECT_EQ(out.Fragment, c.fragment);
    EXPECT_TRUE(out.AppendRules);
    EXPECT_EQ(out.Enclosed, c.enclosed);
    // No keyword continues a quote, and no whole word follows it.
    EXPECT_THAT(out.Suggestions, IsEmpty());
  }
}

TEST(RunANTLRSuggest, NothingInsideAComment) {
  struct Case {
    const char* text;
    bool offered;  // where is offered
  };
  const Case cases[] = {
      {"select * from t -- where next", false}, {"select * from t # where next", false},
      {"select * from t /* open", false},       {"select * from us --", false},
      {"select * from t -- café", false},       {"select * from t /* closed */", true},
      {"select * from t /**/", true},           {"select * from t -- line\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ANTLRSuggesterOutput out = runAntlrSqlSuggester(c.text);
    EXPECT_EQ(Find(out, "where") != nullptr, c.offered);
    if (!c.offered) {
      EXPECT_THAT(out.Suggestions, IsEmpty());
      EXPECT_THAT(out.SuggestedRules, IsEmpty());
    }
  }
}

TEST(RunANTLRSuggest, DuplicateTextsGiveOneEntry) {
  // After "(" both DEFAULT_LPAREN and LPAREN may come; they read the same.
  const std::vector<std::string> displays = Displays(runAntlrSqlSuggester("("));
  EXPECT_EQ(std::count(displays.begin(), displays.end(), "("), 1);
  EXPECT_EQ(std::count(displays.begin(), displays.end(), "select"), 1);
}

TEST(RunANTLRSuggest, TokensWithoutWordsAreNeverOffered) {
  struct Case {
    const char* text;
    std::vector<std::string> want;  // exactly these, in any order
  };
  const Case cases[] = {
      // DQL_IDENT lies past the literal-name table: its symbolic name is no word.
      {"show table ", {";", "status", "nodes"}},
      {"show config ", {";", "status", "nodes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(Displays(runAntlrSqlSuggester(c.text)),
                ::testing::UnorderedElementsAreArray(c.want));
  }
  // Literals and names the user makes up have an empty override.
  for (const std::string& display : Displays(runAntlrSqlSuggester("select a from t where a = "))) {
    EXPECT_EQ(display.find("literal"), std::string::npos) << display;
    EXPECT_NE(display, "ident");
    EXPECT_NE(display, "parameter");  // typed, the word would name a column
  }
}

TEST(RunANTLRSuggest, SkipPrefixTokensGetNoBlank) {
  for (const char* text : {"select * from t", "select * from t "}) {
    SCOPED_TRACE(text);
    ANTLRSuggesterOutput out = runAntlrSqlSuggester(text);
    const ANTLRSuggestion* hint = Find(out, "@{");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->Append, "@{");
  }
}

// The walk offers what any caller of a rule may take next; the check keeps
// what some parse of this text takes.
TEST(RunANTLRSuggest, CheckKeepsWhatSomeParseTakes) {
  struct Case {
    const char* text;
    std::vector<std::string> offered;
    std::vector<std::string> not_offered;
  };
  std::vector<Case> cases = {
      // A finished condition goes on with AND, ORDER BY or LIMIT.
      {"select a, b from t where a = 1 ", {"and", "or", "order", "limit", "group"}, {"where"}},
      {"select a ", {"and", "from", "order", "limit", "as"}, {"on"}},
      // BETWEEN needs its AND before anything else.
      {"select a from t where b between 1 ", {"and", "+"}, {"group", ";", "limit"}},
      // Inside an open parenthesis the statement cannot end.
      {"select count(*), lower(name ", {")", ",", "and"}, {"from", ";", "where"}},
      {"insert into t ", {"(", "."}, {";", "int64", "select"}},
      {"update t set a ", {"="}, {",", "where", ";"}},
  };
  // Each parenthesis may open an expression or a query: the parses multiply,
  // the stacks they share do not.
  const std::string nested = "select " + std::string(200, '(') + "a ";
  cases.push_back({nested.c_str(), {")", "+", "and"}, {";", "from"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> displays = Displays(runAntlrSqlSuggester(c.text));
    for (const std::string& d : c.offered) EXPECT_THAT(displays, Contains(d));
    for (const std::string& d : c.not_offered) EXPECT_THAT(displays, Not(Contains(d)));
  }
}

// The walk takes the first path through the tokens; after a ")" that path
// may be one that closes another rule's parenthesis. What the parses of the
// text take next comes as well.
TEST(RunANTLRSuggest, AfterAParenthesisWhatTheParsesTake) {
  struct Case {
    const char* text;
    std::vector<std::string> offered;
    std::vector<std::string> not_offered;
  };
  const Case cases[] = {
      {"select lower(name) ", {"from", "where", "as", ",", "and", "+"}, {"on", ")"}},
      {"select cast(a as string) ", {"from", ","}, {")"}},
      {"select (1) ", {"from", "as", "+"}, {")"}},
      {"insert into t (a, b) ", {"values", "select"}, {";", ")"}},
      {"select * from t where (a = 1) ", {"and", "or", "order", "limit"}, {"from", ")"}},
      {"select a from t where a in (1, 2) ", {"and", "or", "group"}, {")"}},
      {"select * from (select 1) ", {"where", "join", "as", ","}, {")", "from"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> displays = Displays(runAntlrSqlSuggester(c.text));
    for (const std::string& d : c.offered) EXPECT_THAT(displays, Contains(d));
    for (const std::string& d : c.not_offered) EXPECT_THAT(displays, Not(Contains(d)));
  }
  // So are the rules that begin there: a column after a select-list comma or
  // an IN list's parenthesis, never a table.
  struct RuleCase {
    const char* text;
    std::vector<size_t> rules;
  };
  const RuleCase rule_cases[] = {
      {"select cast(a as string), ", {parsegen::kRuleColumnName}},
      {"select (1), ", {parsegen::kRuleColumnName}},
      {"select a from t where a in (", {parsegen::kRuleColumnName}},
      {"select a from t group by a having count(*) > ", {parsegen::kRuleColumnName}},
      {"select * from t, (select 1) x, ", {parsegen::kRuleTableName}},
  };
  for (const RuleCase& c : rule_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(runAntlrSqlSuggester(c.text).SuggestedRules,
                ::testing::UnorderedElementsAreArray(c.rules));
  }

  // A word typed after the parenthesis is completed from the same offer.
  ANTLRSuggesterOutput out = runAntlrSqlSuggester("select lower(name) fr");
  const ANTLRSuggestion* from = Find(out, "from");
  ASSERT_NE(from, nullptr);
  EXPECT_EQ(from->Append, "om");
  EXPECT_TRUE(from->Completion);
}

TEST(RunANTLRSuggest, CompletionsAreCheckedWhereTheFragmentStands) {
  ANTLRSuggesterOutput out = runAntlrSqlSuggester("select a from t where a = 1 o");
  std::vector<std::string> completions;
  for (const ANTLRSuggestion& s : out.Suggestions) {
    if (s.Completion) completions.push_back(s.Display + "|" + s.Append);
  }
  // ON and OFFSET are no words after a condition.
  EXPECT_THAT(completions, UnorderedElementsAre("or|r", "order|rder"));
}

TEST(RunANTLRSuggest, TextNoParseTakesKeepsTheWalksOffer) {
  // "1 a" parses in no way, so the check knows nothing and drops nothing.
  ANTLRSuggesterOutput out = runAntlrSqlSuggester("select a from t where a = 1 a ");
  EXPECT_THAT(Displays(out), Contains("and"));
}

// The work budgets grow with the text; past the check's nothing is offered.
// Chains of joins with conditions, of bare joins and of set operations (where
// each right operand may hold the rest of the chain) are answered in full at
// any length.
TEST(RunANTLRSuggest, PastTheCheckBudgetNothingIsOffered) {
  const std::string text = "select a, b from t where a = 1 ";
  ANTLRSuggesterInput input = sqlSuggesterInput(text);
  ANTLRSuggesterOutput full = RunANTLRSuggest(input);
  EXPECT_FALSE(full.BudgetSpent);
  EXPECT_THAT(Displays(full), IsSupersetOf({"and", "order"}));
  input.CheckWork = {10, 0};
  ANTLRSuggesterOutput cut = RunANTLRSuggest(input);
  EXPECT_TRUE(cut.BudgetSpent);
  EXPECT_THAT(cut.Suggestions, IsEmpty());
  EXPECT_THAT(cut.SuggestedRules, IsEmpty());

  struct Chain {
    const char* link;
    std::vector<std::string> offered;
  };
  const Chain chains[] = {{" join t on a = b", {"join", "and", "where"}},
                          {" union all select 1", {"union", "from"}},
                          {" join t", {"join", "on", "where"}}};
  for (const Chain& c : chains) {
    SCOPED_TRACE(c.link);
    std::string text = "select * from t";
    for (int i = 0; i < 300; ++i) text += c.link;
    ANTLRSuggesterOutput long_chain = runAntlrSqlSuggester(text + " ");
    EXPECT_FALSE(long_chain.BudgetSpent);
    EXPECT_THAT(Displays(long_chain), IsSupersetOf(c.offered));
  }
}

// A chain of n set operations parses as any nesting of its operands, and
// each nested operand may take its own ORDER BY and LIMIT: n + 1 of them at
// most. The check keeps every nesting apart, so it knows where that ends,
// and still does a bounded amount of work per token however long the chain.
TEST(ViablePrefix, ChainsOfSetOperationsAndJoinsCostTheSamePerLink) {
  const std::vector<size_t> limit = TokenTypes("select 1 limit 1");
  const size_t kLimit = limit[2];
  const size_t kUnion = TokenTypes("select 1 union all select 1")[2];
  for (int links : {3, 500}) {
    SCOPED_TRACE(links);
    std::string text = "select 1";
    for (int i = 0; i < links; ++i) text += " union all select 1";
    for (int i = 0; i < links; ++i) text += " limit 1";
    std::vector<size_t> tokens = TokenTypes(text);
    ViablePrefix check(SqlAtn(), 0, 200 * tokens.size());
    for (size_t type : tokens) check.Consume(type);
    EXPECT_TRUE(check.CanTake(kLimit));
    check.Consume(kLimit);
    check.Consume(limit[3]);
    EXPECT_TRUE(check.viable());
    EXPECT_FALSE(check.CanTake(kLimit));
    EXPECT_TRUE(check.CanTake(kUnion));
  }

  const char* const links[] = {" union all select 1",
                               " intersect distinct (select 1)",
                               " except all select a from t",
                               " join t",
                               " left join t",
                               " union distinct (select 1 limit 1)"};
  for (const char* link : links) {
    SCOPED_TRACE(link);
    std::string text = "select * from t";
    for (int i = 0; i < 2000; ++i) text += link;
    std::vector<size_t> tokens = TokenTypes(text);
    ViablePrefix check(SqlAtn(), 0, 200 * tokens.size());
    for (size_t type : tokens) check.Consume(type);
    EXPECT_TRUE(check.viable());
  }
}

TEST(RunANTLRSuggest, StrayCommaAfterLimitEndsQuickly) {
  const std::string text = "select a, b from t where a = 1 order by a limit 1,";
  EXPECT_THAT(runAntlrSqlSuggester(text).Suggestions, IsEmpty());
  // Each (state, token) pair at most once: a few thousand states, where
  // trying every path visits hundreds of millions.
  ATNWalkResult walk = FindSuggestState(SqlAtn(), 0, TokenTypes(text));
  EXPECT_EQ(walk.outcome, ATNWalkResult::kNoPath);
  EXPECT_LT(walk.work, SqlAtn().states.size() * (TokenTypes(text).size() + 1));
  EXPECT_LT(walk.work, 20000u);
}

TEST(RunANTLRSuggest, PastTheBudgetNothingIsOffered) {
  const std::vector<size_t> tokens = TokenTypes("select a from t where b = 1");
  ATNWalkResult full = FindSuggestState(SqlAtn(), 0, tokens);
  ASSERT_EQ(full.outcome, ATNWalkResult::kFound);
  ATNWalkResult cut = FindSuggestState(SqlAtn(), 0, tokens, full.work - 1);
  EXPECT_EQ(cut.outcome, ATNWalkResult::kBudgetExhausted);
  EXPECT_EQ(cut.work, full.work - 1);
  ATNWalkResult exact = FindSuggestState(SqlAtn(), 0, tokens, full.work);
  EXPECT_EQ(exact.outcome, ATNWalkResult::kFound);
  EXPECT_EQ(exact.state, full.state);

  ANTLRSuggesterInput input = sqlSuggesterInput("select a from t where b = 1 ");
  input.WalkWork = {10, 0};
  ANTLRSuggesterOutput out = RunANTLRSuggest(input);
  EXPECT_TRUE(out.BudgetSpent);
  EXPECT_THAT(out.Suggestions, IsEmpty());
}

// A run that is out of time offers nothing, as one past its work budgets
// does, whether the walk or the check stopped.
TEST(RunANTLRSuggest, PastItsTimeItStops) {
  const Deadline::Clock::time_point past = Deadline::Clock::now() - std::chrono::seconds(1);
  Deadline never;
  Deadline passed(past);
  Deadline later = Deadline::After(std::chrono::hours(1));
  EXPECT_FALSE(never.Passed());
  EXPECT_TRUE(passed.Passed());
  EXPECT_FALSE(later.Passed());

  const std::vector<size_t> tokens = TokenTypes("select a from t where b = 1");
  ASSERT_EQ(FindSuggestState(SqlAtn(), 0, tokens).outcome, ATNWalkResult::kFound);
  Deadline walk_deadline(past);
  EXPECT_EQ(
      FindSuggestState(SqlAtn(), 0, tokens, kDefaultWalkBudget.For(tokens.size()), &walk_deadline)
          .outcome,
      ATNWalkResult::kBudgetExhausted);
  Deadline check_deadline(past);
  ViablePrefix check(SqlAtn(), 0, kDefaultCheckBudget.For(tokens.size()), &check_deadline);
  for (size_t type : tokens) check.Consume(type);
  EXPECT_FALSE(check.viable());
  EXPECT_TRUE(check.exhausted());

  ANTLRSuggesterInput input = sqlSuggesterInput("select a from t where b = 1 ");
  ASSERT_THAT(Displays(RunANTLRSuggest(input)), Contains("and"));
  input.TimeBudget = std::chrono::nanoseconds(0);
  ANTLRSuggesterOutput out = RunANTLRSuggest(input);
  EXPECT_TRUE(out.BudgetSpent);
  EXPECT_THAT(out.Suggestions, IsEmpty());
  EXPECT_THAT(GetSuggestions("select a from t where b = 1 ", nullptr, {},
                             {.Time = std::chrono::nanoseconds(0)}),
              IsEmpty());
}

// Deep nestings of every kind end within the work budgets, with or without
// a time budget (each took seconds of a parse, or of the walk, before).
TEST(RunANTLRSuggest, DeepNestingsEnd) {
  for (const char* opener : {"-(", "date_add(", "(1 between ", "case when true then (", "("}) {
    SCOPED_TRACE(opener);
    std::string text = "select ";
    while (text.size() < 3000) text += opener;
    EXPECT_THAT(Displays(runAntlrSqlSuggester(text)), Not(Contains("from")));
    while (text.size() < 9000) text += opener;
    EXPECT_THAT(GetSuggestions(text, nullptr, {}, kKeyPressBudgets).size(), ::testing::Lt(100u));
  }
}

// The walk as first designed: recursion with a set of the states passed
// since the last consumed token, and no memory of failed states.
class ReferenceWalk {
 public:
  ReferenceWalk(const antlr4::atn::ATN& atn, const std::vector<size_t>& tokens, size_t budget)
      : atn_(atn), tokens_(tokens), budget_(budget) {}

  // The state found, or none; `finished` is false when the budget ran out.
  std::optional<size_t> Run(bool* finished) {
    std::vector<bool> path(atn_.states.size(), false);
    std::optional<size_t> found;
    bool ok = Find(0, 0, path, found);
    *finished = steps_ <= budget_;
    return ok ? found : std::nullopt;
  }

 private:
  bool Find(size_t state, size_t i, std::vector<bool>& path, std::optional<size_t>& found) {
    if (i == tokens_.size()) {
      found = state;
      return true;
    }
    if (path[state] || ++steps_ > budget_) return false;
    path[state] = true;
    bool ok = false;
    for (const antlr4::atn::Transition* t : atn_.states[state]->transitions) {
      switch (t->getSerializationType()) {
        case antlr4::atn::Transition::ATOM:
        case antlr4::atn::Transition::SET:
          if (t->label().contains(tokens_[i])) {
            std::vector<bool> fresh(atn_.states.size(), false);
            ok = Find(t->target->stateNumber, i + 1, fresh, found);
          }
          break;
        default:
          ok = Find(t->target->stateNumber, i, path, found);
      }
      if (ok) break;
    }
    path[state] = false;
    return ok;
  }

  const antlr4::atn::ATN& atn_;
  const std::vector<size_t>& tokens_;
  size_t budget_;
  size_t steps_ = 0;
};

TEST(FindSuggestState, FindsThePathTheFullSearchFinds) {
  const char* corpus[] = {
      "select a, b from t where a = 1 and b like 'x%' order by a desc limit 10 offset 2;",
      "select count(*), lower(name) from orders o join customers c on o.cid = c.id "
      "left join x using (id) where o.amount between 1 and 10 group by a having count(*) > 1;",
      "insert into t (a, b) values (1, 'x'), (2, default);",
      "update t set a = a + 1, b = null where id in (select id from u);",
      "delete from t where exists (select 1 from u where u.id = t.id);",
      "create table t (id int64 not null, name string(max)) primary key (id desc);",
      "create unique index idx on t (a, b desc) storing (c); show table orders; help;",
      "select cast(a as string), if(a, b, c), case when a then b else c end from t "
      "where a is not null and c[offset(0)] = 1",
      "select * from (select a from t union all select b from u) as x cross join "
      "unnest([1,2,3]) as y with offset as z",
      "select a from t limit 1, 2",
  };
  size_t compared = 0;
  for (const char* text : corpus) {
    const std::vector<size_t> all = TokenTypes(text);
    for (size_t n = 0; n <= all.size(); ++n) {
      const std::vector<size_t> tokens(all.begin(), all.begin() + n);
      SCOPED_TRACE(std::string(text) + " @" + std::to_string(n));
      bool finished = false;
      std::optional<size_t> want = ReferenceWalk(SqlAtn(), tokens, 200000).Run(&finished);
      if (!finished) continue;
      ++compared;
      ATNWalkResult got = FindSuggestState(SqlAtn(), 0, tokens);
      ASSERT_EQ(got.outcome == ATNWalkResult::kFound, want.has_value());
      if (want.has_value()) {
        EXPECT_EQ(got.state, *want);
      }
    }
  }
  // Most prefixes finish within the reference's budget.
  EXPECT_GT(compared, 250u);
}

}  // namespace
}  // namespace halvane::sql
