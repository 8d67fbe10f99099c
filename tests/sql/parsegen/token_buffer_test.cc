// TokenBuffer: the moves the parser makes (LT, LA, consume, seek) give what
// the runtime's token stream gives over the same text, at every position,
// whether or not the text has tokens off the default channel.
#include "sql/parsegen/token_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/parsegen/case_changing_stream.h"
#include "sql/parsegen/lexer_simulator.h"

namespace halvane::parsegen {
namespace {

// A lexer over its own copy of a text.
struct Lexed {
  explicit Lexed(const std::string& text) : input(text), stream(&input), lexer(&stream) {
    lexer.removeErrorListeners();
  }
  CodePointStream input;
  CaseChangingStream stream;
  BundleLexer lexer;
};

// The index of `token` in its stream, or -1 for none.
long IndexOf(const antlr4::Token* token) {
  return token == nullptr ? -1 : static_cast<long>(token->getTokenIndex());
}

// Compares `buffer` with `plain` at their current positions.
void ExpectSameLookahead(TokenBuffer& buffer, antlr4::CommonTokenStream& plain) {
  ASSERT_EQ(buffer.index(), plain.index());
  for (ssize_t k = -4; k <= 5; ++k) {
    SCOPED_TRACE("k = " + std::to_string(k));
    EXPECT_EQ(IndexOf(buffer.LT(k)), IndexOf(plain.LT(k)));
    if (k != 0 && plain.LT(k) != nullptr) {
      EXPECT_EQ(buffer.LA(k), plain.LA(k));
    }
  }
}

TEST(TokenBuffer, MovesAsTheRuntimeStream) {
  const std::string texts[] = {
      "select a, b from t where x between 1 and 2",
      "select 1",
      "",
      // Comments go to a hidden channel.
      "select a -- last\n, b /* two */ from t # end",
      "/* only a comment */",
      "select a%b",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Lexed ours(text);
    Lexed theirs(text);
    TokenBuffer buffer(&ours.lexer, &ours.input);
    antlr4::CommonTokenStream plain(&theirs.lexer);
    buffer.fill();
    plain.fill();
    ASSERT_EQ(buffer.size(), plain.size());

    // Forward, one token at a time, up to the end of input.
    buffer.seek(0);
    plain.seek(0);
    while (true) {
      ExpectSameLookahead(buffer, plain);
      if (plain.LA(1) == antlr4::Token::EOF) break;
      buffer.consume();
      plain.consume();
    }
    EXPECT_THROW(buffer.consume(), antlr4::IllegalStateException);

    // Every position, and past the end.
    for (size_t i = 0; i <= plain.size() + 2; ++i) {
      SCOPED_TRACE("seek " + std::to_string(i));
      buffer.seek(i);
      plain.seek(i);
      ExpectSameLookahead(buffer, plain);
    }
  }
}

// A new source drops the tokens; until they are all lexed again the buffer
// reads through the runtime's moves, which lex as they go.
TEST(TokenBuffer, NewSourceStartsAfresh) {
  Lexed first("select a from t");
  Lexed second("select b, c");
  TokenBuffer buffer(&first.lexer, &first.input);
  buffer.fill();
  buffer.seek(3);
  buffer.setTokenSource(&second.lexer);
  EXPECT_EQ(buffer.LT(1)->getText(), "select");
  buffer.consume();
  EXPECT_EQ(buffer.LT(1)->getText(), "b");
  EXPECT_EQ(buffer.LA(2), HalvaneSql::COMMA);
  buffer.fill();
  buffer.seek(100);
  EXPECT_EQ(buffer.LA(1), antlr4::Token::EOF);
  EXPECT_EQ(buffer.LT(-1)->getText(), "c");
}

}  // namespace
}  // namespace halvane::parsegen
