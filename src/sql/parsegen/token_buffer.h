// The parse bundle's token stream: the runtime's buffered stream, able to lex
// ahead to a given token, which the parenthesis shortcut needs to find where a
// group closes. Belongs to one bundle, and so to one thread.
//
// Once the whole text is lexed and no token is off the default channel (no
// comments), which is how the first pass of every parse reads it, the
// moves the parser and its prediction make at every token (LT, LA,
// consume, seek) index the buffer directly; they give what the runtime's
// give, which otherwise serve.
//
// Written against internals of the ANTLR 4.9 C++ runtime (the members of the
// buffered token stream that it reads and the moves that it replaces), which
// other releases change without notice; the build takes no other release
// (cmake/antlr4_runtime.cmake).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "antlr4-runtime.h"
#include "sql/parsegen/case_changing_stream.h"
#include "sql/parsegen/compact_token.h"
#include "sql/parsegen/grammar_constants.h"
#include "sql/parsegen/node_pool.h"

namespace halvane::parsegen {

class TokenBuffer : public antlr4::CommonTokenStream {
 public:
  // Requires: `text` is the stream `source` reads, and outlives the buffer.
  TokenBuffer(antlr4::TokenSource* source, CodePointStream* text)
      : CommonTokenStream(source), text_(text) {}

  // Room for `count` tokens, so that lexing does not grow the buffer one
  // step at a time.
  void Reserve(size_t count) {
    _tokens.reserve(count);
    types_.reserve(count);
  }

  // Whether the token at `index` exists, lexing up to it.
  bool Reach(size_t index) {
    lazyInit();
    return sync(index);
  }

  // The type of the token at `index` as lexed, and whether that token is on
  // the default channel; read without a virtual call.
  // Requires: the token at `index` is lexed.
  size_t TypeAt(size_t index) const { return Wide(types_[index]); }
  bool OnDefaultChannel(size_t index) const {
    return hidden_ == 0 || _tokens[index]->getChannel() == antlr4::Token::DEFAULT_CHANNEL;
  }

  antlr4::Token* LT(ssize_t k) override {
    if (!dense_) return CommonTokenStream::LT(k);
    if (k > 0) return _tokens[Ahead(k)].get();
    const auto back = static_cast<size_t>(-k);
    return k == 0 || back > _p ? nullptr : _tokens[_p - back].get();
  }

  size_t LA(ssize_t i) override {
    if (!dense_ || i <= 0) return CommonTokenStream::LA(i);
    return Wide(types_[Ahead(i)]);
  }

  void consume() override {
    if (!dense_) return CommonTokenStream::consume();
    if (_p + 1 >= _tokens.size()) throw antlr4::IllegalStateException("cannot consume EOF");
    ++_p;
  }

  void seek(size_t index) override {
    if (!dense_) return CommonTokenStream::seek(index);
    _p = std::min(index, _tokens.size() - 1);
  }

  // Drops the tokens, as the runtime's does.
  void setTokenSource(antlr4::TokenSource* source) override {
    dense_ = false;
    hidden_ = 0;
    types_.clear();
    CommonTokenStream::setTokenSource(source);
  }

  // The texts of the tokens in `interval`, joined, as the runtime gives
  // them, but read from the text directly: a syntax error's message holds
  // the text from where a prediction began, which after deep nesting is
  // long, and one message per level is made. Like the runtime's, it lexes
  // only up to the interval's end, so the lexer's reports of later text
  // still come after the message being made.
  std::string getText(const antlr4::misc::Interval& interval) override {
    lazyInit();
    if (interval.a < 0 || interval.b < 0) return "";
    const size_t start = static_cast<size_t>(interval.a);
    sync(static_cast<size_t>(interval.b));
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
      if (typeid(fetched) == typeid(CompactToken)) {
        static_cast<CompactToken*>(token.get())->SetTokenIndex(_tokens.size());
      } else if (typeid(fetched) == typeid(PooledToken)) {
        static_cast<PooledToken*>(token.get())->setTokenIndex(_tokens.size());
      } else if (auto* writable = dynamic_cast<antlr4::WritableToken*>(token.get())) {
        writable->setTokenIndex(_tokens.size());
      }
      const size_t type = token->getType();
      if (token->getChannel() != antlr4::Token::DEFAULT_CHANNEL) ++hidden_;
      _tokens.push_back(std::move(token));
      types_.push_back(type == antlr4::Token::EOF ? kEofType : static_cast<uint16_t>(type));
      if (type == antlr4::Token::EOF) {
        _fetchedEOF = true;
        dense_ = hidden_ == 0;
        return i + 1;
      }
    }
    return n;
  }

 private:
  CodePointStream* text_;
  // The type of each token as lexed (a token's type is never changed after
  // that), for LA; the end of input as kEofType.
  static constexpr uint16_t kEofType = UINT16_MAX;
  static_assert(kMaxTokenType < kEofType);
  static size_t Wide(uint16_t type) { return type == kEofType ? antlr4::Token::EOF : type; }
  std::vector<uint16_t> types_;
  size_t hidden_ = 0;  // tokens lexed off the default channel
  // Every token is lexed, up to the end of input, and on the default
  // channel: a position is a token index, and past the end is the end.
  bool dense_ = false;

  // The index LT(k) gives, for k > 0, in a dense buffer.
  size_t Ahead(ssize_t k) const {
    return std::min(_p + static_cast<size_t>(k) - 1, _tokens.size() - 1);
  }
};

}  // namespace halvane::parsegen
