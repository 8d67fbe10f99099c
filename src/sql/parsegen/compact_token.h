// CompactToken and TokenArena: the tokens of a parse bundle's lexer. A long
// statement holds one token per word and sign at once; the runtime's token
// takes 112 bytes and an allocation of its own, this one 32 bytes in blocks
// of an arena that the bundle frees whole.
//
// A CompactToken has no text of its own (its text is read from the
// character stream, as the runtime's token reads it when none was set) and
// no line and column: the arena computes them from the token's start, as
// the lexer counts them (a line ends at each line feed). Its numbers are
// kept in 32 bits; a token whose text or numbers do not fit is made by the
// lexer's token factory instead.
//
// Thread rules: an arena and its tokens belong to one bundle, and so to one
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "antlr4-runtime.h"

namespace halvane::parsegen {

class CodePointStream;
class TokenArena;

class CompactToken final : public antlr4::Token {
 public:
  std::string getText() const override;
  size_t getType() const override { return type_ == kNoType ? SIZE_MAX : type_; }
  size_t getLine() const override;
  size_t getCharPositionInLine() const override;
  size_t getChannel() const override { return channel_; }
  size_t getTokenIndex() const override { return Wide(index_); }
  size_t getStartIndex() const override { return Wide(start_); }
  size_t getStopIndex() const override { return Wide(stop_); }
  antlr4::TokenSource* getTokenSource() const override;
  antlr4::CharStream* getInputStream() const override;
  std::string toString() const override;

  // Requires: the index fits (a token buffer holds fewer than 2^32 - 1).
  void SetTokenIndex(size_t index) { index_ = Narrow(index); }

  // The arena owns the memory: the token stream's delete gives nothing back.
  static void operator delete(void*) {}

 private:
  friend class TokenArena;
  // Numbers are kept in 32 bits and the type in 16, the runtime's "none"
  // (all bits set) as all bits set.
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint16_t kNoType = UINT16_MAX;
  static bool Fits(size_t value) { return value < kNone || value == SIZE_MAX; }
  static uint32_t Narrow(size_t value) {
    return value == SIZE_MAX ? kNone : static_cast<uint32_t>(value);
  }
  static size_t Wide(uint32_t value) { return value == kNone ? SIZE_MAX : value; }

  CompactToken(const TokenArena* arena, size_t type, size_t channel, size_t start, size_t stop)
      : arena_(arena),
        index_(kNone),
        start_(Narrow(start)),
        stop_(Narrow(stop)),
        type_(type == SIZE_MAX ? kNoType : static_cast<uint16_t>(type)),
        channel_(static_cast<uint8_t>(channel)) {}

  const TokenArena* arena_;
  uint32_t index_;
  uint32_t start_;
  uint32_t stop_;
  uint16_t type_;
  uint8_t channel_;
};

class TokenArena {
 public:
  // Tokens made here come from `source` and read `input`, which shows the
  // characters of `text`. Requires: all three outlive the arena.
  TokenArena(antlr4::TokenSource* source, antlr4::CharStream* input, const CodePointStream* text)
      : source_(source), input_(input), text_(text) {}
  TokenArena(const TokenArena&) = delete;
  TokenArena& operator=(const TokenArena&) = delete;

  // A token with these numbers, or null when one does not fit. `line` and
  // `column` are those of `start`.
  CompactToken* Make(size_t type, size_t channel, size_t start, size_t stop, size_t line,
                     size_t column);

  // Frees every token made.
  // Requires: no token made is used any more.
  void Reset();

  antlr4::TokenSource* source() const { return source_; }
  antlr4::CharStream* input() const { return input_; }
  // The line (from 1) and the column (from 0) of the character at `index`,
  // or of the end of the text.
  size_t LineOf(size_t index) const;
  size_t ColumnOf(size_t index) const;

 private:
  const std::vector<uint32_t>& LineStarts() const;

  // The first tokens, those of most statements, need no allocation.
  static constexpr size_t kInlineTokens = 64;

  antlr4::TokenSource* source_;
  antlr4::CharStream* input_;
  const CodePointStream* text_;
  alignas(alignof(std::max_align_t)) unsigned char inline_[kInlineTokens * 32];  // 32: a token
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  unsigned char* block_ = inline_;   // where tokens are made now
  size_t used_ = 0;                  // tokens made there
  size_t capacity_ = kInlineTokens;  // tokens it holds
  // Where each line begins, made when a line is first asked for.
  mutable std::vector<uint32_t> line_starts_;
};

}  // namespace halvane::parsegen
