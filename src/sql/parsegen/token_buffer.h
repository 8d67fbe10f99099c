// The parse bundle's token stream: the runtime's buffered stream, able to lex
// ahead to a given token, which the parenthesis shortcut needs to find where a
// group closes. Belongs to one bundle, and so to one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "antlr4-runtime.h"
#include "sql/parsegen/case_changing_stream.h"
#include "sql/parsegen/node_pool.h"

namespace halvane::parsegen {

class TokenBuffer : public antlr4::CommonTokenStream {
 public:
  // Requires: `text` is the stream `source` reads, and outlives the buffer.
  TokenBuffer(antlr4::TokenSource* source, CodePointStream* text)
      : CommonTokenStream(source), text_(text) {}

  // Room for `count` tokens, so that lexing does not grow the buffer one
  // step at a time.
  void Reserve(size_t count) { _tokens.reserve(count); }

  // Whether the token at `index` exists, lexing up to it.
  bool Reach(size_t index) {
    lazyInit();
    return sync(index);
  }

  // The texts of the tokens in `interval`, joined, as the runtime gives
  // them, but read from the text directly: a syntax error's message holds
  // the text from where a prediction began, which after deep nesting is
  // long, and one message per level is made.
  std::string getText(const antlr4::misc::Interval& interval) override {
    lazyInit();
    fill();
    if (interval.a < 0 || interval.b < 0) return "";
    const size_t start = static_cast<size_t>(interval.a);
    const size_t stop = std::min(static_cast<size_t>(interval.b), _tokens.size() - 1);
    std::string out;
    for (size_t i = start; i <= stop; ++i) {
      const antlr4::Token* token = _tokens[i].get();
      if (token->getType() == antlr4::Token::EOF) break;
      out += text_->getText(antlr4::misc::Interval(token->getStartIndex(), token->getStopIndex()));
    }
    return out;
  }
  using CommonTokenStream::getText;

 protected:
  // The runtime's, without its dynamic_cast per token for the bundle's own
  // tokens, whose class is known.
  size_t fetch(size_t n) override {
    if (_fetchedEOF) return 0;
    for (size_t i = 0; i < n; ++i) {
      std::unique_ptr<antlr4::Token> token = _tokenSource->nextToken();
      const antlr4::Token& fetched = *token;
      if (typeid(fetched) == typeid(PooledToken)) {
        static_cast<PooledToken*>(token.get())->setTokenIndex(_tokens.size());
      } else if (auto* writable = dynamic_cast<antlr4::WritableToken*>(token.get())) {
        writable->setTokenIndex(_tokens.size());
      }
      const bool eof = token->getType() == antlr4::Token::EOF;
      _tokens.push_back(std::move(token));
      if (eof) {
        _fetchedEOF = true;
        return i + 1;
      }
    }
    return n;
  }

 private:
  CodePointStream* text_;
};

}  // namespace halvane::parsegen
