#include "sql/parsegen/lexer_simulator.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "parse_test_util.h"
#include "sql/parsegen/case_changing_stream.h"
#include "sql/parsegen/grammar.h"

namespace halvane::parsegen {
namespace {

// Texts across the lexer's modes, with characters past ASCII (looked up
// without the rows), comments, lexer errors and unfinished tokens.
const char* const kTexts[] = {
    "select a, b.c from t as x where a >= 1 and b <> 'x' order by 1 desc limit 10",
    "SELECT `Naïve`, 'é☃', b\"\\x00\", r'\\d', 1.5e3, 0x1F -- comment\n/* more */ FROM t",
    ("create table t (id int64 not null, s string(max)) primary key (id); "
     "insert into t (id) values (1); show tables; describe t; select 1"),
    "select a%b from t; select #; select 'unterminated",
    "alter table t add column c array<struct<a int64, b string(10)>>; drop index i",
    "",
};

// Type, channel, place and text of every token, one line each.
std::string Describe(const std::vector<antlr4::Token*>& tokens) {
  std::string out;
  for (const antlr4::Token* token : tokens) {
    out += std::to_string(token->getType()) + " " + std::to_string(token->getChannel()) + " " +
           std::to_string(token->getStartIndex()) + "-" + std::to_string(token->getStopIndex()) +
           " " + std::to_string(token->getLine()) + ":" +
           std::to_string(token->getCharPositionInLine()) + " " + token->getText() + "\n";
  }
  return out;
}

// The tokens of the runtime's own simulator, over the same streams.
std::string RuntimeTokens(const std::string& text) {
  CodePointStream input(text);
  CaseChangingStream stream(&input);
  HalvaneSqlLexer lexer(&stream);
  lexer.removeErrorListeners();
  antlr4::CommonTokenStream tokens(&lexer);
  tokens.fill();
  return Describe(tokens.getTokens());
}

std::string BundleTokens(const std::string& text) {
  ParseBundle bundle(text);
  return Describe(testing::LexAll(bundle).tokens);
}

// Every token as the runtime's simulator makes it, on the first lexing and
// once the rows are filled.
TEST(LexerSimulator, TokensAsTheRuntimeMakesThem) {
  for (int round = 0; round < 2; ++round) {
    for (const char* text : kTexts) {
      SCOPED_TRACE(text);
      EXPECT_EQ(BundleTokens(text), RuntimeTokens(text));
    }
  }
}

// Lexers on several threads share the DFA and its rows while they fill them.
TEST(LexerSimulator, ThreadsShareTheRows) {
  std::vector<std::string> expected;
  for (const char* text : kTexts) expected.push_back(RuntimeTokens(text));
  constexpr int kThreads = 4;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < std::size(kTexts); ++i) {
          if (BundleTokens(kTexts[(i + t) % std::size(kTexts)]) !=
              expected[(i + t) % std::size(kTexts)]) {
            ++wrong[t];
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace halvane::parsegen
