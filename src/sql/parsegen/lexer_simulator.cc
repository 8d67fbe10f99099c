#include "sql/parsegen/lexer_simulator.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace halvane::parsegen {
namespace {

using antlr4::dfa::DFAState;

constexpr size_t kEdges = antlr4::atn::LexerATNSimulator::MAX_DFA_EDGE + 1;

// States of each mode past this many are looked up the runtime's way; the
// lexer's DFA holds a few hundred.
constexpr size_t kRowsPerMode = 4096;

// The edges of one DFA state that have been read, by character.
struct Row {
  explicit Row(const DFAState* state) : owner(state) {}
  const DFAState* const owner;
  std::array<std::atomic<DFAState*>, kEdges> targets{};
};

// The lexer's DFA for every mode, and the rows of its states.
struct SharedDfa {
  explicit SharedDfa(const antlr4::atn::ATN& atn) {
    for (size_t i = 0; i < atn.getNumberOfDecisions(); ++i) {
      decisions.emplace_back(atn.getDecisionState(i), i);
    }
    // The lexer reads decision m's DFA in mode m, and no other: rows are
    // kept for those.
    modes = atn.modeToStartState.size();
    rows = std::make_unique<std::atomic<Row*>[]>(modes * kRowsPerMode);
  }
  // Never destroyed: a lexer may run while the process exits.
  std::vector<antlr4::dfa::DFA> decisions;
  size_t modes = 0;
  antlr4::atn::PredictionContextCache contexts;
  std::unique_ptr<std::atomic<Row*>[]> rows;  // by mode * kRowsPerMode + state number
};

SharedDfa& Dfa(const antlr4::atn::ATN& atn) {
  static SharedDfa* dfa = new SharedDfa(atn);
  return *dfa;
}

}  // namespace

LexerSimulator::LexerSimulator(antlr4::Lexer* lexer)
    : LexerATNSimulator(lexer, lexer->getATN(), Dfa(lexer->getATN()).decisions,
                        Dfa(lexer->getATN()).contexts) {}

DFAState* LexerSimulator::getExistingTargetState(DFAState* s, size_t t) {
  SharedDfa& dfa = Dfa(atn);
  const size_t number = static_cast<size_t>(s->stateNumber);
  if (t >= kEdges || s->stateNumber < 0 || number >= kRowsPerMode || _mode >= dfa.modes) {
    return LexerATNSimulator::getExistingTargetState(s, t);
  }
  std::atomic<Row*>& slot = dfa.rows[_mode * kRowsPerMode + number];
  Row* row = slot.load(std::memory_order_acquire);
  if (row != nullptr && row->owner == s) {
    if (DFAState* target = row->targets[t].load(std::memory_order_acquire)) return target;
  }
  // The runtime's lookup, under its lock, is what publishes the target.
  DFAState* target = LexerATNSimulator::getExistingTargetState(s, t);
  if (target == nullptr) return nullptr;
  if (row == nullptr) {
    auto fresh = std::make_unique<Row>(s);
    if (slot.compare_exchange_strong(row, fresh.get(), std::memory_order_acq_rel)) {
      row = fresh.release();
    }
  }
  if (row->owner == s) row->targets[t].store(target, std::memory_order_release);
  return target;
}

BundleLexer::BundleLexer(antlr4::CharStream* input)
    : HalvaneSqlLexer(input), simulator_(new LexerSimulator(this)) {
  // A recognizer deletes the simulator it is given, and the one it replaces.
  setInterpreter(simulator_);
}

std::unique_ptr<antlr4::Token> BundleLexer::nextToken() {
  // Keeps the token's start in an unbuffered stream until it is made.
  struct Release {
    antlr4::CharStream* input;
    ssize_t marker;
    ~Release() { input->release(marker); }
  } release{_input, _input->mark()};

  while (true) {
    if (hitEOF) {
      emitEOF();
      return std::move(token);
    }
    token.reset();
    channel = antlr4::Token::DEFAULT_CHANNEL;
    tokenStartCharIndex = _input->index();
    tokenStartCharPositionInLine = simulator_->getCharPositionInLine();
    tokenStartLine = simulator_->getLine();
    _text = "";
    do {
      type = antlr4::Token::INVALID_TYPE;
      size_t matched;
      try {
        matched = simulator_->match(_input, mode);
      } catch (antlr4::LexerNoViableAltException& e) {
        notifyListeners(e);
        recover(e);
        matched = SKIP;
      }
      if (_input->LA(1) == antlr4::Token::EOF) hitEOF = true;
      if (type == antlr4::Token::INVALID_TYPE) type = matched;
    } while (type == MORE);
    if (type == SKIP) continue;
    if (token == nullptr) emit();
    return std::move(token);
  }
}

size_t BundleLexer::getLine() const { return simulator_->getLine(); }

size_t BundleLexer::getCharPositionInLine() { return simulator_->getCharPositionInLine(); }

}  // namespace halvane::parsegen
