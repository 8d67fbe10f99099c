// Token texts: what completion offers for tokens without a literal, and how
// syntax errors name expected tokens.
#include "sql/parsegen/token_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sql/parsegen/grammar.h"
#include "sql/parsegen/parse_bundle.h"

namespace halvane::parsegen {
namespace {

using ::testing::Contains;

// The bundle, given an empty text, is built on first call and never deleted. The returned
// reference therefore stays valid for every later test.
const antlr4::dfa::Vocabulary& SqlVocabulary() {
  static ParseBundle* bundle = new ParseBundle("");
  return bundle->parser().getVocabulary();
}

std::string Lower(std::string text) {
  // Each char goes through unsigned char, because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Each override key must be the lower-cased symbolic name of a token that has no literal. The
// count pins the table at 51 entries, so an added or dropped override fails here.
TEST(TokenSymbolOverrides, NameTokensWithoutLiterals) {
  const antlr4::dfa::Vocabulary& vocabulary = SqlVocabulary();
  std::set<std::string> symbols;
  for (size_t t = 0; t <= vocabulary.getMaxTokenType(); ++t) {
    if (vocabulary.getLiteralName(t).empty()) {
      symbols.insert(Lower(vocabulary.getSymbolicName(t)));
    }
  }
  for (const auto& [symbol, text] : TokenSymbolOverrides()) {
    EXPECT_THAT(symbols, Contains(symbol));
  }
  EXPECT_EQ(TokenSymbolOverrides().size(), 51u);
}

// Tokens of different modes that share a literal print the same quoted text, such as both selects
// and both '('. Tokens without a literal print a placeholder by kind, so all four identifier
// tokens show as <name>.
TEST(TokenDisplayName, TextAsTypedOrAPlaceholder) {
  struct Case {
    size_t token;
    const char* shown;
  };
  const Case cases[] = {
      {kTokenSelect, "'select'"},
      {kTokenSpannerSelect, "'select'"},
      {kTokenInsert, "'insert'"},
      {kTokenDefaultLparen, "'('"},
      {kTokenLparen, "'('"},
      {kTokenComma, "','"},
      {kTokenNull, "'null'"},
      {kTokenOpNotequalto, "'!='"},
      {kTokenDdlRparen, "')'"},
      {kTokenDdlInt64, "'int64'"},
      {kTokenDqlTable, "'table'"},
      {kTokenHintStart, "'@{'"},
      {kTokenIdent, "<name>"},
      {kTokenEscapedIdent, "<name>"},
      {kTokenDdlIdent, "<name>"},
      {kTokenDqlIdent, "<name>"},
      {kTokenIntLiteral, "<integer>"},
      {kTokenFloatLiteral, "<float>"},
      {kTokenStringLiteral, "<string>"},
      {kTokenLongStringLiteral, "<string>"},
      {kTokenParameter, "<parameter>"},
      {kTokenEof, "<EOF>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(TokenDisplayName(SqlVocabulary(), c.token), c.shown);
  }
}

// Blanks and comments never reach the parser, so no error expects them.
TEST(TokenDisplayName, NoTokenShowsAnInternalName) {
  const antlr4::dfa::Vocabulary& vocabulary = SqlVocabulary();
  for (size_t t = 1; t <= vocabulary.getMaxTokenType(); ++t) {
    const std::string symbol = Lower(vocabulary.getSymbolicName(t));
    if (symbol.find("whitespace") != std::string::npos ||
        symbol.find("comment") != std::string::npos) {
      continue;
    }
    const std::string shown = TokenDisplayName(vocabulary, t);
    SCOPED_TRACE(vocabulary.getSymbolicName(t) + " " + shown);
    // Three characters is the shortest quoted text, a quote, one character and a quote.
    ASSERT_GE(shown.size(), 3u);
    const bool quoted = shown.front() == '\'' && shown.back() == '\'';
    const bool placeholder = shown.front() == '<' && shown.back() == '>';
    EXPECT_TRUE(quoted || placeholder);
    // Lower case, plus an underscore only where the literal has one, ensures no symbolic name such
    // as DDL_INT64 leaks into a message.
    EXPECT_EQ(shown, Lower(shown));
    EXPECT_EQ(shown.find('_') != std::string::npos,
              Lower(vocabulary.getLiteralName(t)).find('_') != std::string::npos);
  }
}

// The set is ordered by token type, and EOF (-1 in antlr4) sorts first, so {Rparen, Comma, Eof}
// prints as "{<EOF>, ',', ')'}". Equal texts collapse to one. Braces appear only when more than
// one name remains, so Ident with EscapedIdent prints as a bare <name>.
TEST(ExpectedTokensDisplay, EachNameOnceInTokenOrder) {
  const antlr4::dfa::Vocabulary& vocabulary = SqlVocabulary();
  struct Case {
    std::vector<size_t> tokens;
    const char* shown;
  };
  const Case cases[] = {
      {{kTokenLparen}, "'('"},
      {{kTokenIdent, kTokenEscapedIdent}, "<name>"},
      {{kTokenSelect, kTokenDefaultLparen, kTokenSpannerSelect, kTokenLparen}, "{'select', '('}"},
      {{kTokenRparen, kTokenComma, kTokenEof}, "{<EOF>, ',', ')'}"},
  };
  for (const Case& c : cases) {
    antlr4::misc::IntervalSet set;
    for (size_t t : c.tokens) set.add(static_cast<ssize_t>(t));
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(ExpectedTokensDisplay(set, vocabulary), c.shown);
  }
}

}  // namespace
}  // namespace halvane::parsegen
