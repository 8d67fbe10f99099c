// Which syntax error ParseSql reports when a text has several: the last in
// the order the parser runtime reports them, lexer reports coming as the
// parser asks for their tokens. Held against a plain runtime parse (the
// runtime's lexer and token stream, the grammar's parser, LL prediction)
// of mutated statements with two errors or more.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sql/parsegen/bundle_parser.h"
#include "sql/parsegen/case_changing_stream.h"
#include "sql/parsegen/grammar.h"
#include "sql/parsegen/syntax_error_listener.h"
#include "sql/parser.h"

namespace halvane::sql {
namespace {

// The errors of a plain runtime parse, in the order reported.
std::vector<parsegen::SyntaxError> RuntimeErrors(const std::string& text) {
  parsegen::CodePointStream input(text);
  parsegen::CaseChangingStream stream(&input);
  parsegen::HalvaneSqlLexer lexer(&stream);
  antlr4::CommonTokenStream tokens(&lexer);
  parsegen::BundleParser parser(&tokens);
  parsegen::SyntaxErrorCollector errors;
  lexer.removeErrorListeners();
  parser.removeErrorListeners();
  lexer.addErrorListener(&errors);
  parser.addErrorListener(&errors);
  parser.start();
  return errors.errors();
}

// Statements of every family, each then mutated.
const char* const kBases[] = {
    "select date_add(d, interval 1 day), extract(year from ts) from t;",
    "select a, b from t where a = 1 and b like 'x%' order by a desc limit 3;",
    "select f.id, b.col from foo f join bar b on f.id = b.id where b.ok;",
    "select x from unnest([1, 2, 3]) as x with offset as o where o > 0;",
    "select case when a < 0 then 'n' else 'p' end, cast(b as string) from t;",
    "select (select max(c) from u) as m from t@{force_index=i1} group by m;",
    "insert into t (a, b) values (1, 'two'), (3, \"four\");",
    "update t set a = a + 1, b = 'x' where id in (1, 2, 3);",
    "delete from t where a between 1 and 10 or b is null;",
    "create table t (id int64 not null, s string(max)) primary key (id);",
    "create unique index i on t (s desc) storing (x);",
    "alter table t add column c bytes(16); show tables; start transaction;",
};

// Characters a user may mistype, lexer errors among them.
constexpr char kInserted[] = "();,.'\"`#$!?\\@[]{}<>=|&^~*-+ \nxSELECT1";

std::string Mutate(std::string text, std::mt19937& random) {
  auto pick = [&random](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  for (size_t i = 0, n = 2 + pick(3); i < n && !text.empty(); ++i) {
    const size_t at = pick(text.size());
    switch (pick(3)) {
      case 0:
        text.erase(at, 1 + pick(3));
        break;
      case 1:
        text.insert(at, 1, kInserted[pick(sizeof(kInserted) - 1)]);
        break;
      default:
        text[at] = kInserted[pick(sizeof(kInserted) - 1)];
        break;
    }
  }
  return text;
}

// The message of a syntax error quotes the text where its prediction began;
// making it must not lex on, or a later lexer error would come first.
TEST(ParseSqlErrorOrder, LexerErrorAfterASyntaxErrorIsTheLast) {
  const std::string text = "select date_add(d, ; interval 1 day), extract(year from ts) from t;";
  const std::vector<parsegen::SyntaxError> expected = RuntimeErrors(text);
  ASSERT_GE(expected.size(), 2u);
  EXPECT_FALSE(expected.back().token_type.has_value());  // the lexer's
  const ParseSqlResult result = ParseSql(text);
  ASSERT_TRUE(!result.ok() && result.Status.error().IsParseError());
  const common::SqlParseError& got = result.Status.error().parse_error();
  EXPECT_EQ(got.Description, "parse error : " + expected.back().message);
  EXPECT_EQ(got.Row, static_cast<int64_t>(expected.back().line) - 1);
  EXPECT_EQ(got.Col, static_cast<int64_t>(expected.back().column));
}

TEST(ParseSqlErrorOrder, LastReportOfTheRuntimeOrderOnMutatedTexts) {
  std::mt19937 random(34);
  int compared = 0;
  int with_lexer_errors = 0;
  for (int round = 0; round < 100; ++round) {
    for (const char* base : kBases) {
      const std::string text = Mutate(base, random);
      const std::vector<parsegen::SyntaxError> expected = RuntimeErrors(text);
      if (expected.size() < 2) continue;
      ++compared;
      bool lexer_error = false;
      for (const parsegen::SyntaxError& e : expected) lexer_error |= !e.token_type.has_value();
      with_lexer_errors += lexer_error ? 1 : 0;
      const ParseSqlResult result = ParseSql(text);
      ASSERT_FALSE(result.ok()) << text;
      ASSERT_TRUE(result.Status.error().IsParseError()) << text;
      const common::SqlParseError& got = result.Status.error().parse_error();
      const parsegen::SyntaxError& last = expected.back();
      EXPECT_EQ(got.Description, "parse error : " + last.message) << text;
      EXPECT_EQ(got.Row, static_cast<int64_t>(last.line) - 1) << text;
      EXPECT_EQ(got.Col, static_cast<int64_t>(last.column)) << text;
    }
  }
  // The set holds enough texts of each kind to mean something.
  EXPECT_GT(compared, 800);
  EXPECT_GT(with_lexer_errors, 500);
}

}  // namespace
}  // namespace halvane::sql
