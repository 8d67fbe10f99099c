// The parse bundle's lexer simulator: the runtime's, with its DFA edges for
// ASCII characters read without a lock.
//
// The runtime looks every character's edge up in a hash map under a lock
// that every lexer of the process shares. This simulator keeps a copy of the
// edges it has read in a table by compact state number and character, and
// reads them from there. Its DFA (one per lexer mode) lives for the whole
// process and is never cleared, so a state and an edge, once published,
// stay valid; an entry is only ever filled in, never changed.
//
// The bundle's lexer runs on it and calls it directly: the runtime's lexer
// finds its simulator by a cast that walks the class hierarchy, five times a
// token. Over a decoded text it walks the rows itself (Match), with no call
// per character; whatever the rows do not hold yet is left to the runtime,
// which matches that token again from its start, so every token, error and
// position is the runtime's.
//
// Thread rules: a lexer and its simulator belong to one bundle, and so to one
// thread; the DFA and the rows are shared by every bundle's lexer.
//
// Written against internals of the ANTLR 4.9 C++ runtime (the lexer
// simulator's protected edge lookups and its DFA states), which other releases
// change without notice; the build takes no other release
// (cmake/antlr4_runtime.cmake).
#pragma once

#include <cstddef>
#include <memory>

#include "antlr4-runtime.h"
#include "sql/parsegen/case_changing_stream.h"
#include "sql/parsegen/compact_token.h"
#include "sql/parsegen/grammar.h"

namespace halvane::parsegen {

struct SharedLexerDfa;

class LexerSimulator : public antlr4::atn::LexerATNSimulator {
 public:
  // Requires: `lexer` is a lexer of the SQL grammar and outlives the
  // simulator.
  explicit LexerSimulator(antlr4::Lexer* lexer);

  // As match(input, mode), reading the characters from `text`.
  // Requires: `input` is the stream the lexer reads and shows `text`
  // lower-cased as CaseChangingStream does.
  size_t Match(CodePointStream& text, antlr4::CharStream* input, size_t mode);

 protected:
  antlr4::dfa::DFAState* getExistingTargetState(antlr4::dfa::DFAState* s, size_t t) override;
  // Keeps the target at the end of input beside the state's row: the
  // runtime keeps no edge for it and would compute it for every last token.
  antlr4::dfa::DFAState* computeTargetState(antlr4::CharStream* input, antlr4::dfa::DFAState* s,
                                            size_t t) override;

 private:
  SharedLexerDfa* dfa_;  // process-wide
};

class BundleLexer : public HalvaneSqlLexer {
 public:
  // Requires: `input` outlives the lexer.
  explicit BundleLexer(antlr4::CharStream* input);

  // As the runtime's, with the simulator at hand.
  std::unique_ptr<antlr4::Token> nextToken() override;
  size_t getLine() const override;
  size_t getCharPositionInLine() override;

  // Tokens are made in `arena` from now on, where they fit (compact_token.h),
  // else by the token factory. Requires: the arena outlives every token
  // made in it, and whoever holds them.
  void SetTokenArena(TokenArena* arena) { arena_ = arena; }

  // The runtime's, with the token made in the arena.
  using HalvaneSqlLexer::emit;
  antlr4::Token* emit() override;
  antlr4::Token* emitEOF() override;

 private:
  LexerSimulator* simulator_;  // the lexer's; it deletes it
  CodePointStream* text_;      // what `input` shows, when it is a CaseChangingStream over one
  TokenArena* arena_ = nullptr;
};

}  // namespace halvane::parsegen
