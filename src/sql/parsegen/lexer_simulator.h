// The parse bundle's lexer simulator: the runtime's, with its DFA edges for
// ASCII characters read without a lock.
//
// The runtime looks every character's edge up in a hash map under a lock
// that every lexer of the process shares. This simulator keeps a copy of the
// edges it has read in dense rows of atomic pointers, one row per DFA state,
// and reads them from there. Its DFA (one per lexer mode) lives for the whole
// process and is never cleared, so a state and an edge, once published,
// stay valid; a row is only ever filled in, never changed.
//
// The bundle's lexer runs on it and calls it directly: the runtime's lexer
// finds its simulator by a cast that walks the class hierarchy, five times a
// token.
//
// Thread rules: a lexer and its simulator belong to one bundle, and so to one
// thread; the DFA and the rows are shared by every bundle's lexer.
#pragma once

#include <cstddef>
#include <memory>

#include "antlr4-runtime.h"
#include "sql/parsegen/grammar.h"

namespace halvane::parsegen {

class LexerSimulator : public antlr4::atn::LexerATNSimulator {
 public:
  // Requires: `lexer` is a lexer of the SQL grammar and outlives the
  // simulator.
  explicit LexerSimulator(antlr4::Lexer* lexer);

 protected:
  antlr4::dfa::DFAState* getExistingTargetState(antlr4::dfa::DFAState* s, size_t t) override;
};

class BundleLexer : public HalvaneSqlLexer {
 public:
  // Requires: `input` outlives the lexer.
  explicit BundleLexer(antlr4::CharStream* input);

  // As the runtime's, with the simulator at hand.
  std::unique_ptr<antlr4::Token> nextToken() override;
  size_t getLine() const override;
  size_t getCharPositionInLine() override;

 private:
  LexerSimulator* simulator_;  // the lexer's; it deletes it
};

}  // namespace halvane::parsegen
