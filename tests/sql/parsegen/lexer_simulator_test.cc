#include "sql/parsegen/lexer_simulator.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "parse_test_util.h"
#include "sql/parsegen/case_changing_stream.h"
#include "sql/parsegen/grammar.h"
#include "sql/parsegen/lex_transcript.h"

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
           std::to_string(token->getCharPositionInLine()) + " " + token->getText() + " " +
           token->toString() + "\n";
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

// Texts at the edges of every kind of token, in each mode: where a token
// may stop early and the lexer must go back to its last accepting state,
// where nothing matches, and characters the table has no edge for.
const char* const kTrickyTexts[] = {
    // Keywords in any case, names, and the letters that lower-case to ASCII
    // outside it (Kelvin sign, dotted capital I).
    "SeLeCt Select_1, _x, a1b2, \u212Aey, \u0130d, caf\u00e9, \u00c9t\u00e9 FrOm T",
    "select @{force_index=i} @p @P1 @ @1 @{ } from t",
    // Operators, alone and run together.
    "select a<b, a<=b, a<>b, a!=b, a!b, a>=b, a>b, a<<b, a=>b, ~a, a&b|c^d, a+-b, a*/b, a.b.c",
    // Numbers with dots and exponents, and the forms that stop short.
    ("select 1, 1., .5, 1.5, 1.5e3, 1.5E+3, 1e-5, 1e, 1e+, 1.e5, .e5, 1.2.3, 0x, 0x1F, 0XfG, "
     "09, 1..2"),
    // Strings: quotes, escapes, raw and byte prefixes, long strings.
    R"(select 'a', 'it\'s', 'a\\', "q\"q", b'x', B"y", r'\d', RB'z', bR"w", bb'v', rr"u")",
    R"(select '''one ' two '' three''', """a"b""c""", '''''', b'''x''', r"""y""")",
    "select 'line\nbreak', \"tab\there\"",
    // Unterminated literals, names and comments up to the end.
    "select 'open",
    "select \"open",
    "select '''open '' still",
    "select `open",
    "select 1 /* open comment",
    "select 1 -- comment at the end",
    "select 1 # hash comment\nfrom t",
    "select /**/ 1 /*/ 2 */ /* a */* b",
    // Back-quoted names.
    "select `a.b`, `A_1`, ``, `a b`, `caf\u00e9` from `t`",
    // Stray characters, and bytes that decode to U+FFFD or to NUL.
    "select $, ?, \\, %, {, ! from t",
    "select \xff\xfe, '\xc3', \xe2\x98\x83, a\x00b",
    "\xff",
    // Line ends and blanks: positions after CR, LF and tabs.
    "select\r\n  a,\n\tb\r\n from\n\n t\r",
    // Schema statements: the mode's own names and numbers.
    "CREATE TABLE my-table (a-b INT64, c STRING(MAX), d ARRAY<BYTES(10)>) PRIMARY KEY (a-b DESC)",
    "create database my-db-1; create database a-; create database 1abc; alter table t drop x",
    "create index i on t (a) storing (b), interleave in p; drop table `t.x`; drop index 0x1F",
    // Console statements and their names.
    "show tables; show table a.b; SHOW CONFIG x_y.z; show status; show nodes; show x",
    "start transaction; commit; rollback; help; about; clear; quit; exit; foo",
    // Every statement opener, each leaving its mode with its semicolon.
    "(select 1); insert t values (1); update t set a = 1; delete from t where 1; ;",
    "",
    " \t\n",
};

TEST(LexerSimulator, TrickyTextsLexAsTheRuntimeLexesThem) {
  for (int round = 0; round < 2; ++round) {
    for (const char* text : kTrickyTexts) {
      SCOPED_TRACE(text);
      EXPECT_EQ(LexTranscript(text, LexerKind::kBundle), LexTranscript(text, LexerKind::kRuntime));
    }
  }
}

// A NUL inside the text, which a C string would end at.
TEST(LexerSimulator, NulCharactersLexAsTheRuntimeLexesThem) {
  const std::string text("select a\0b, '\0', \0", 18);
  EXPECT_EQ(LexTranscript(text, LexerKind::kBundle), LexTranscript(text, LexerKind::kRuntime));
}

// The transcript holds what a fault would change: positions, errors, mode.
TEST(LexerSimulator, TranscriptShowsTokensErrorsAndMode) {
  EXPECT_EQ(LexTranscript("select $a\n", LexerKind::kBundle),
            "1 0 0-5 1:0 select\n"
            "error 1:7 token recognition error at: '$'\n"
            "183 0 8-8 1:8 a\n"
            "-1 0 10-9 2:0 <EOF>\n"
            "mode 1\n");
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
