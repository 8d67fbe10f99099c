// The lexer: modes, token choice between competing rules, token patterns,
// comments and recognition errors, read through the case-changing stream.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_test_util.h"
#include "sql/parsegen/case_changing_stream.h"
#include "sql/parsegen/grammar.h"
#include "sql/parsegen/parse_bundle.h"

namespace halvane::parsegen {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::LexAll;
using testing::Lexed;
using testing::TokenNames;

// Token texts in stream order, ending with the EOF token, whose text is "<EOF>".
std::vector<std::string> Texts(const Lexed& lexed) {
  std::vector<std::string> texts;
  for (antlr4::Token* token : lexed.tokens) texts.push_back(token->getText());
  return texts;
}

// Formats each error as "line:column message"; columns count from 0, so the quote in "select 'abc"
// reports as 1:7.
std::vector<std::string> ErrorTexts(const Lexed& lexed) {
  std::vector<std::string> texts;
  for (const SyntaxError& e : lexed.errors) {
    texts.push_back(std::to_string(e.line) + ":" + std::to_string(e.column) + " " + e.message);
  }
  return texts;
}

// One input text with the tokens it must produce, with no lexer errors, and the mode the lexer is
// left in.
struct TokenCase {
  std::string text;
  // Every list ends with "EOF", since the token stream holds the end token as well.
  std::vector<std::string> tokens;  // symbolic names, "~" for the hidden channel
  // A statement that ends with its semicolon returns to kModeDefault; "select 1; select 2" stays
  // in kModeSpanner because the second statement has none.
  size_t mode;                      // lexer mode at the end
};

// The statement's first word chooses the mode, and each mode has its own rules, so the same text
// can lex differently: "table" is IDENT after select but DQL_TABLE after show.
TEST(HalvaneSqlLexer, TokensAndModes) {
  const TokenCase cases[] = {
      {"SELECT * FROM t;",
       {"SELECT", "STAR", "FROM", "IDENT", "SPANNER_SEMICOLON", "EOF"},
       kModeDefault},
      {"select 1; select 2",
       {"SELECT", "INT_LITERAL", "SPANNER_SEMICOLON", "SELECT", "INT_LITERAL", "EOF"},
       kModeSpanner},
      {"(select 1) union all (select 2)",
       {"DEFAULT_LPAREN", "SPANNER_SELECT", "INT_LITERAL", "RPAREN", "UNION", "ALL", "LPAREN",
        "SPANNER_SELECT", "INT_LITERAL", "RPAREN", "EOF"},
       kModeSpanner},
      {"help;", {"HELP", "SEMICOLON", "EOF"}, kModeDefault},
      {"start transaction;", {"START", "TRANSACTION", "DQL_SEMICOLON", "EOF"}, kModeDefault},
      {"show table users", {"SHOW", "DQL_TABLE", "DQL_IDENT", "EOF"}, kModeDql},
      {"show databases;", {"SHOW", "DATABASES", "DQL_SEMICOLON", "EOF"}, kModeDefault},
      {"create database my-db;",
       {"CREATE", "DATABASE", "DDL_DATABASE_NAME_IDENT", "DDL_SEMICOLON", "EOF"},
       kModeDefault},
      {"alter table t drop column c;",
       {"ALTER", "TABLE", "DDL_IDENT", "DDL_DROP", "COLUMN", "DDL_IDENT", "DDL_SEMICOLON", "EOF"},
       kModeDefault},
      {"update t set a = 2 where true",
       {"UPDATE", "IDENT", "SET", "IDENT", "OP_EQUALS", "INT_LITERAL", "WHERE", "TRUE", "EOF"},
       kModeSpanner},
      // A word that merely begins with a statement word is cut after it.
      {"selection from t", {"SELECT", "IDENT", "FROM", "IDENT", "EOF"}, kModeSpanner},
      // Keywords of another mode are names here; a longer word is a name.
      {"select table, dates, Date from t",
       {"SELECT", "IDENT", "COMMA", "IDENT", "COMMA", "DATE", "FROM", "IDENT", "EOF"},
       kModeSpanner},
      // Numbers.
      {"select 1.5, 1., .5, 1e5, 1.5e-3, 0x1F, 1e, t.5, t.c5",
       {"SELECT", "FLOAT_LITERAL", "COMMA", "FLOAT_LITERAL", "COMMA", "FLOAT_LITERAL",
        "COMMA",  "FLOAT_LITERAL", "COMMA", "FLOAT_LITERAL", "COMMA", "INT_LITERAL",
        "COMMA",  "INT_LITERAL",   "IDENT", "COMMA",         "IDENT", "FLOAT_LITERAL",
        "COMMA",  "IDENT",         "DOT",   "IDENT",         "EOF"},
       kModeSpanner},
      // Operators: no shift token, "||" is two bars, "<>" and "!=" are one.
      {"select a<<b>>c||d<>e!=f<=g>=h",
       {"SELECT",       "IDENT",
        "LESSTHAN",     "LESSTHAN",
        "IDENT",        "GREATERTHAN",
        "GREATERTHAN",  "IDENT",
        "OP_BITWISEOR", "OP_BITWISEOR",
        "IDENT",        "OP_NOTEQUALTO",
        "IDENT",        "OP_NOTEQUALTO",
        "IDENT",        "OP_LESSTHANOREQUALTO",
        "IDENT",        "OP_GREATERTHANOREQUALTO",
        "IDENT",        "EOF"},
       kModeSpanner},
      // Comments win where they start, also right after an operand.
      {"select a--b\n;",
       {"SELECT", "IDENT", "~SPANNER_SINGLE_LINE_COMMENT", "SPANNER_SEMICOLON", "EOF"},
       kModeDefault},
      {"select 1 -- c\n;",
       {"SELECT", "INT_LITERAL", "~SPANNER_SINGLE_LINE_COMMENT", "SPANNER_SEMICOLON", "EOF"},
       kModeDefault},
      {"select 1 # c\r;",
       {"SELECT", "INT_LITERAL", "~SPANNER_SINGLE_LINE_COMMENT2", "SPANNER_SEMICOLON", "EOF"},
       kModeDefault},
      {"select a/*b", {"SELECT", "IDENT", "~SPANNER_MULTILINE_COMMENT", "EOF"}, kModeSpanner},
      {"/* x */ help -- y",
       {"~MULTILINE_COMMENT", "HELP", "~SINGLE_LINE_COMMENT", "EOF"},
       kModeDefault},
      {"create /* a */ table # b\n t",
       {"CREATE", "~DDL_MULTILINE_COMMENT", "TABLE", "~DDL_SINGLE_LINE_COMMENT2", "DDL_IDENT",
        "EOF"},
       kModeDdl},
      {"show --x\n tables", {"SHOW", "~DQL_SINGLE_LINE_COMMENT", "TABLES", "EOF"}, kModeDql},
      // String prefixes and quotes.
      {"select b'x', R'x', bb'x', rb\"y\", '''a'b''', '', 'it\\'s', \"\"\"q\"\"\"",
       {"SELECT", "STRING_LITERAL", "COMMA", "STRING_LITERAL", "COMMA", "STRING_LITERAL", "COMMA",
        "STRING_LITERAL", "COMMA", "LONG_STRING_LITERAL", "COMMA", "STRING_LITERAL", "COMMA",
        "STRING_LITERAL", "COMMA", "LONG_STRING_LITERAL", "EOF"},
       kModeSpanner},
      // Names, parameters and hints.
      {"select `a.b_1`, @p, x@{force_index=i}",
       {"SELECT", "ESCAPED_IDENT", "COMMA", "PARAMETER", "COMMA", "IDENT", "HINT_START",
        "FORCE_INDEX", "OP_EQUALS", "IDENT", "HINT_END", "EOF"},
       kModeSpanner},
      // DDL identifiers compete at equal length; keywords win.
      {"create ab abc ab_ a.b 123 key keys my--db 1abc `x` Ab_",
       {"CREATE", "DDL_IDENT", "DDL_DATABASE_NAME_IDENT", "DDL_NAME_IDENT", "DDL_IDENT",
        "DDL_INT_LITERAL", "KEY", "DDL_DATABASE_NAME_IDENT", "DDL_DATABASE_NAME_IDENT", "DDL_IDENT",
        "DDL_ESCAPED_IDENT", "DDL_NAME_IDENT", "EOF"},
       kModeDdl},
      {"show table foo.bar_1", {"SHOW", "DQL_TABLE", "DQL_IDENT", "EOF"}, kModeDql},
      {"show status nodes", {"SHOW", "STATUS", "NODES", "EOF"}, kModeDql},
      {"", {"EOF"}, kModeDefault},
      {"\t\r\n ", {"EOF"}, kModeDefault},
  };
  // A new bundle for each case, so that no mode or token is carried over from the case before.
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.text);
    ParseBundle bundle(c.text);
    Lexed lexed = LexAll(bundle);
    EXPECT_THAT(TokenNames(lexed), ElementsAreArray(c.tokens));
    EXPECT_THAT(ErrorTexts(lexed), ElementsAre());
    EXPECT_EQ(lexed.mode, c.mode);
  }
}

// Keywords are matched in any case, yet each token's text keeps the case as typed, from "SeLeCt"
// through "Foo".
TEST(HalvaneSqlLexer, TokenTextsKeepTheCaseTyped) {
  ParseBundle bundle("SeLeCt MyTable, 'AbC' FROM `X.y`; Show TABLE Foo");
  Lexed lexed = LexAll(bundle);
  EXPECT_THAT(TokenNames(lexed),
              ElementsAre("SELECT", "IDENT", "COMMA", "STRING_LITERAL", "FROM", "ESCAPED_IDENT",
                          "SPANNER_SEMICOLON", "SHOW", "DQL_TABLE", "DQL_IDENT", "EOF"));
  EXPECT_THAT(Texts(lexed), ElementsAre("SeLeCt", "MyTable", ",", "'AbC'", "FROM", "`X.y`", ";",
                                        "Show", "TABLE", "Foo", "<EOF>"));
}

// Indexes count code points, not bytes: "é" takes one place, so the comma sits at 10 and x at 14;
// the column restarts after the line break, putting x at 2:2.
TEST(HalvaneSqlLexer, TokenPositionsCountCharacters) {
  ParseBundle bundle("select 'é',\n  x");
  Lexed lexed = LexAll(bundle);
  ASSERT_THAT(TokenNames(lexed), ElementsAre("SELECT", "STRING_LITERAL", "COMMA", "IDENT", "EOF"));
  antlr4::Token* x = lexed.tokens[3];
  EXPECT_EQ(x->getStartIndex(), 14u);
  EXPECT_EQ(x->getLine(), 2u);
  EXPECT_EQ(x->getCharPositionInLine(), 2u);
  EXPECT_EQ(lexed.tokens[2]->getStartIndex(), 10u);
  EXPECT_EQ(lexed.tokens[1]->getText(), "'é'");
}

// Like TokenCase, except that errors are expected; tokens lists only what survives the failed
// characters.
struct ErrorCase {
  std::string text;
  std::vector<std::string> tokens;
  std::vector<std::string> errors;  // "line:column message"
};

// Each error reports the position where the rejected text starts and the rejected text itself;
// that text is dropped, and lexing resumes after it.
TEST(HalvaneSqlLexer, RecognitionErrors) {
  const ErrorCase cases[] = {
      {"select 'abc", {"SELECT", "EOF"}, {"1:7 token recognition error at: ''abc'"}},
      {"select a%b", {"SELECT", "IDENT", "IDENT", "EOF"}, {"1:8 token recognition error at: '%'"}},
      // A character that began a possible token is dropped with the one that broke it.
      {"select a!b, c",
       {"SELECT", "IDENT", "COMMA", "IDENT", "EOF"},
       {"1:8 token recognition error at: '!b'"}},
      {"select a\fb",
       {"SELECT", "IDENT", "IDENT", "EOF"},
       {"1:8 token recognition error at: '\f'"}},
      {"select é", {"SELECT", "EOF"}, {"1:7 token recognition error at: 'é'"}},
      {"select @1, @p",
       {"SELECT", "COMMA", "PARAMETER", "EOF"},
       {"1:7 token recognition error at: '@1'"}},
      // Mode 0 has no token for "set" or for a hint.
      {"set x = 1",
       {"EOF"},
       {"1:0 token recognition error at: 'set'", "1:4 token recognition error at: 'x'",
        "1:6 token recognition error at: '='", "1:8 token recognition error at: '1'"}},
      {"@{a} select 1",
       {"SELECT", "INT_LITERAL", "EOF"},
       {"1:0 token recognition error at: '@'", "1:1 token recognition error at: '{'",
        "1:2 token recognition error at: 'a}'"}},
      // Back-quoted names hold only letters, digits, "_" and ".".
      {"select `a b`",
       {"SELECT", "IDENT", "EOF"},
       {"1:7 token recognition error at: '`a '", "1:11 token recognition error at: '`'"}},
      {"help\n  %", {"HELP", "EOF"}, {"2:2 token recognition error at: '%'"}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    ParseBundle bundle(c.text);
    Lexed lexed = LexAll(bundle);
    EXPECT_THAT(TokenNames(lexed), ElementsAreArray(c.tokens));
    EXPECT_THAT(ErrorTexts(lexed), ElementsAreArray(c.errors));
    // Errors from the lexer carry no token type, because no token was made for the rejected text.
    for (const SyntaxError& e : lexed.errors) EXPECT_FALSE(e.token_type.has_value());
  }
}

// Without the lower-casing stream only lower-case keywords would be found.
TEST(HalvaneSqlLexer, NeedsTheLowerCasingStream) {
  // errors is a count only; the messages are not compared.
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
    size_t errors;
  };
  // Upper-case "SELECT" finds no token in the first mode, so the case yields only EOF and 7
  // errors; lower-case "select" enters the statement mode, where "FROM" is no keyword but lexes as
  // a name.
  const Case cases[] = {
      {"SELECT a", {"EOF"}, 7},
      {"select a FROM t", {"SELECT", "IDENT", "IDENT", "IDENT", "EOF"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The lexer reads the raw stream directly, with no case-changing stream in between.
    CodePointStream input(c.text);
    HalvaneSqlLexer lexer(&input);
    // Drops the listeners the lexer had, so that only the collector added next receives its
    // errors.
    lexer.removeErrorListeners();
    SyntaxErrorCollector errors;
    lexer.addErrorListener(&errors);
    antlr4::CommonTokenStream tokens(&lexer);
    tokens.fill();
    // Built by hand rather than by LexAll, since LexAll takes a ParseBundle; the vocabulary must
    // be set for TokenNames to turn types into names.
    Lexed lexed;
    for (antlr4::Token* token : tokens.getTokens()) lexed.tokens.push_back(token);
    lexed.vocabulary = &lexer.getVocabulary();
    EXPECT_THAT(TokenNames(lexed), ElementsAreArray(c.tokens));
    EXPECT_EQ(errors.errors().size(), c.errors);
  }
}

}  // namespace
}  // namespace halvane::parsegen
