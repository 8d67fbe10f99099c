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
// Thread rules: a simulator belongs to one lexer, and so to one thread; the
// DFA and the rows are shared by every bundle's lexer.
#pragma once

#include <cstddef>

#include "antlr4-runtime.h"

namespace halvane::parsegen {

class LexerSimulator : public antlr4::atn::LexerATNSimulator {
 public:
  // Requires: `lexer` is a lexer of the SQL grammar and outlives the
  // simulator.
  explicit LexerSimulator(antlr4::Lexer* lexer);

 protected:
  antlr4::dfa::DFAState* getExistingTargetState(antlr4::dfa::DFAState* s, size_t t) override;
};

}  // namespace halvane::parsegen
