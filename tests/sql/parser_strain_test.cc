// ParseSql on texts that strain it: nesting past its bound, long chains and
// lists, trees deeper than a small stack, long statement lists, and calls on
// several threads or after refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/builtin_schemas.h"
#include "common/database_schema.h"
#include "common/matchers.h"
#include "sql/parser.h"
#include "sql/schema_fixture.h"
#include "sql/tree/console_node.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const common::SqlParseError& ParseErrorOf(const ParseSqlResult& r) {
  return r.Status.error().parse_error();
}

using ::halvane::sql::testing::OrdersSchema;

// The console's options over the orders schema.
SqlParserOptions OrdersConsoleOptions() {
  SqlParserOptions options = DefaultSqlParserOptions();
  options.DatabaseSchema = OrdersSchema();
  options.CheckTypes = true;
  options.EnableSuggestion = true;
  return options;
}

// All a call answers, as one text: its error, canonical SQL and suggestions.
std::string Answer(const std::string& text, const SqlParserOptions& options) {
  ParseSqlResult r = ParseSql(text, options);
  std::string out = r.ok() ? "ok" : r.Status.error().ToString();
  if (r.Output != nullptr) {
    for (const std::string& sql : r.Output->FormattedSql) out += "\n" + sql;
    for (const Suggestion& s : r.Output->Suggestions) out += "\n> " + s.DisplayText;
  }
  return out;
}

TEST(ParseSql, DeepNestingIsRefusedWithPosition) {
  const int depth = 20000;
  const std::string text =
      "help; " + std::string(depth, '(') + "select 1" + std::string(depth, ')');
  auto r = ParseSql(text);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.Output->Statements.empty());
  EXPECT_THAT(ParseErrorOf(r).Description, HasSubstr("parse error : nested too deeply"));
  EXPECT_GT(ParseErrorOf(r).Placement, 6);
  EXPECT_LT(ParseErrorOf(r).Placement, 6 + depth);

  // Nesting well inside the bound parses; the parentheses make no node.
  const std::string moderate = std::string(200, '(') + "select 1" + std::string(200, ')');
  auto parsed = ParseSql(moderate);
  ASSERT_THAT(parsed.Status, IsOk());
  EXPECT_EQ(parsed.Output->FormattedSql[0], "select 1");
}

// A syntax error after deep nesting or a long chain of joins once kept the
// console busy for seconds; it comes back with its position, suggestions
// included.
TEST(ParseSql, SyntaxErrorAfterADeepOrLongText) {
  struct Case {
    std::string text;
    int col;
    std::string message;  // a prefix
  };
  std::string joins = "select * from t0";
  for (int i = 1; i <= 100; ++i) joins += " join t" + std::to_string(i);
  const Case cases[] = {
      {"select " + std::string(400, '(') + "1" + std::string(400, ')') + " from", 813,
       "parse error : mismatched input '<EOF>' expecting {'unnest', "},
      {joins + " on", 911, "parse error : mismatched input '<EOF>' expecting {'struct', "},
  };
  SqlParserOptions options = DefaultSqlParserOptions();
  options.EnableSuggestion = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto r = ParseSql(c.text, options);
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.Status.error().IsParseError());
    EXPECT_EQ(ParseErrorOf(r).Row, 0);
    EXPECT_EQ(ParseErrorOf(r).Col, c.col);
    EXPECT_THAT(ParseErrorOf(r).Description, StartsWith(c.message));
    ASSERT_NE(r.Output, nullptr);
    EXPECT_FALSE(r.Output->Suggestions.empty());
  }
}

// Chains of operators and long lists are no nesting: each kind parses,
// type-checks and prints at a size near the largest that takes under a
// second under the sanitizers, and its canonical text keeps every link.
struct ChainCase {
  std::string kind;
  std::string head;
  std::string link;  // repeated, each time with a digit after it
  std::string tail;
  int links;
  std::string printed_link;  // once per link in the canonical text
};

class ParseSqlChains : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ParseSqlChains, ParseCheckAndPrint) {
  const ChainCase& c = GetParam();
  std::string text = c.head;
  for (int i = 1; i <= c.links; ++i) text += c.link + std::to_string(i % 10);
  text += c.tail;
  SqlParserOptions options = DefaultSqlParserOptions();
  options.CheckTypes = true;
  options.DatabaseSchema = common::EmptyDatabaseSchema();
  auto r = ParseSql(text, options);
  ASSERT_THAT(r.Status, IsOk());
  ASSERT_EQ(r.Output->FormattedSql.size(), 1u);
  const std::string& canonical = r.Output->FormattedSql[0];
  int found = 0;
  for (size_t at = canonical.find(c.printed_link); at != std::string::npos;
       at = canonical.find(c.printed_link, at + 1)) {
    ++found;
  }
  EXPECT_EQ(found, c.links);
}

const std::string kWhereA = "select 1 from unnest([1]) as a where a = 0";
INSTANTIATE_TEST_SUITE_P(
    EachKind, ParseSqlChains,
    ::testing::Values(
        ChainCase{"Or", kWhereA, " or a = ", "", 5000, "or a = "},
        ChainCase{"And", kWhereA, " and a != ", "", 5000, "and a != "},
        ChainCase{"Plus", "select 0", " + ", "", 10000, " + "},
        ChainCase{"BitwiseOr", "select 0", " | ", "", 10000, " | "},
        ChainCase{"InList", "select 1 from unnest([1]) as a where a in (0", ", ", ")", 10000, ", "},
        ChainCase{"SelectList", "select 0", ", -", "", 5000, ","},
        ChainCase{"UnionAll", "select 0", " union all select ", "", 2000, "union all"}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return info.param.kind; });

// A tree as deep as a long chain is freed and printed on a stack of its own,
// whoever holds it: here a thread with a small stack.
TEST(ParseSql, DeepTreesAreFreedAndPrintedOnAnyStack) {
  std::string text = "select 1 from unnest([1]) as a where a = 0";
  for (int i = 1; i < 5000; ++i) text += " or a = 1";
  auto r = std::make_unique<ParseSqlResult>(ParseSql(text));
  ASSERT_THAT(r->Status, IsOk());
  const std::string expected = r->Output->FormattedSql[0];

  std::string printed;
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, size_t{128} << 10), 0);
  struct Work {
    std::unique_ptr<ParseSqlResult> result;
    std::string printed;
  } work{std::move(r), ""};
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* w = static_cast<Work*>(p);
                  w->printed = w->result->Output->Statements[0]->ToSql().value();
                  w->result.reset();
                  return nullptr;
                },
                &work),
            0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(work.printed, expected);
  EXPECT_EQ(work.result, nullptr);
}

TEST(ParseSql, LongStatementList) {
  std::string text;
  const int n = 5000;
  for (int i = 0; i < n; ++i) text += "help;\n";
  auto r = ParseSql(text);
  ASSERT_THAT(r.Status, IsOk());
  ASSERT_EQ(r.Output->Statements.size(), static_cast<size_t>(n));
  EXPECT_EQ(r.Output->Statements.back()->StatementIndex, n - 1);
  EXPECT_EQ(r.Output->Statements.back()->Placement, 6 * (n - 1));
}

TEST(ParseSql, ConcurrentCallsKeepTheirOwnState) {
  auto work = [](int id, std::vector<std::string>* failures) {
    const std::string name = "inst" + std::to_string(id);
    std::string text;
    for (int i = 0; i <= id; ++i) text += "help; ";
    text += "drop instance " + name;
    for (int round = 0; round < 20; ++round) {
      auto r = ParseSql(text);
      if (!r.ok() || r.Output->Statements.size() != static_cast<size_t>(id + 2)) {
        failures->push_back(text);
        continue;
      }
      const auto& last = r.Output->Statements.back();
      if (*last->GetQuery() != text || last->StatementIndex != id + 1 ||
          last->Get<DropInstanceStatement>()->Name != name) {
        failures->push_back(text);
      }
    }
  };
  std::vector<std::vector<std::string>> failures(6);
  std::vector<std::thread> threads;
  for (int id = 0; id < 6; ++id) threads.emplace_back(work, id, &failures[id]);
  for (auto& t : threads) t.join();
  for (const auto& f : failures) EXPECT_TRUE(f.empty()) << f.front();
}

// Calls at once on several threads answer exactly as calls one at a time:
// statements, errors of every stage (including those found by the second
// prediction pass) and suggestions.
TEST(ParseSql, ConcurrentCallsAnswerAsCallsOneAtATime) {
  const std::string texts[] = {
      "help; show tables",
      "drop table orders; drop index orders_by_id",
      "create table t (a int64) primary key (a); drop table t",
      "select a from",
      "select a%b from t",
      "select 1",
      "drop table missing",
      "select * from orders o join ",
  };
  const SqlParserOptions options = OrdersConsoleOptions();
  auto answer = [&options](const std::string& text) { return Answer(text, options); };
  std::vector<std::string> want;
  for (const std::string& text : texts) want.push_back(answer(text));

  constexpr size_t kThreads = 8;
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::vector<std::thread> threads;
  for (size_t id = 0; id < kThreads; ++id) {
    threads.emplace_back([&, id] {
      for (size_t i = 0; i < 3 * std::size(texts); ++i) {
        size_t k = (id + i) % std::size(texts);
        if (answer(texts[k]) != want[k]) wrong[id].push_back(texts[k]);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& w : wrong) EXPECT_THAT(w, ::testing::IsEmpty());
}

// A thread's large stack serves every call it makes: after a text refused
// for its depth (which unwinds a thousand frames by exception) and after a
// syntax error, calls answer exactly as the first calls of a fresh process.
TEST(ParseSql, CallsAfterRefusalsAnswerAsInAFreshProcess) {
  const std::string probes[] = {
      "select o.id from orders o where o.id > 1 order by o.id",
      "select a from",
      "help; drop table orders",
  };
  const SqlParserOptions options = OrdersConsoleOptions();
  auto answers = [&] {
    std::string out;
    for (const std::string& text : probes) out += Answer(text, options) + "\n---\n";
    return out;
  };

  // A child that parses nothing else first.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    const std::string out = answers();
    const bool written = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  std::string fresh;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;) fresh.append(buf, n);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string deep = "select " + std::string(1500, '(') + "1" + std::string(1500, ')');
  auto refused = ParseSql(deep, options);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(ParseErrorOf(refused).Description, HasSubstr("nested too deeply"));
  auto wrong = ParseSql("select from where;", options);
  ASSERT_FALSE(wrong.ok());
  EXPECT_THAT(ParseErrorOf(wrong).Description, StartsWith("parse error : "));
  EXPECT_EQ(answers(), fresh);
}

}  // namespace
}  // namespace halvane::sql
