#include "sql/parsegen/lexer_simulator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace halvane::parsegen {

using antlr4::dfa::DFAState;

namespace {

constexpr size_t kEdges = antlr4::atn::LexerATNSimulator::MAX_DFA_EDGE + 1;

// States past these are looked up the runtime's way; the lexer's DFA holds
// a few hundred states over its four modes.
constexpr size_t kMaxModes = 8;
constexpr size_t kMaxStateNumber = 4096;
constexpr size_t kMaxStates = 4096;

// A state's compact number; two values stand for no state.
using StateId = uint16_t;
constexpr StateId kUnknown = 0;  // the runtime has not given this edge yet
constexpr StateId kError = 1;    // no token goes on with this character
constexpr StateId kFirstState = 2;
static_assert(kMaxStates <= std::numeric_limits<StateId>::max());

// What CaseChangingStream shows of an ASCII character; nothing else has an
// edge in the DFA.
constexpr std::array<unsigned char, kEdges> kLowered = [] {
  std::array<unsigned char, kEdges> lowered{};
  for (size_t c = 0; c < kEdges; ++c) {
    lowered[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return lowered;
}();

// The actions of an accepting state, when each can simply be run on the
// lexer (none depends on the position); else `plain` is false.
constexpr size_t kMaxActions = 4;
struct Actions {
  bool plain;
  size_t count;
  std::array<antlr4::atn::LexerAction*, kMaxActions> list;
};

// The table of SharedLexerDfa, in zero-filled static storage: a process
// touches only the rows of the states it meets. Plain arrays, read and
// written through std::atomic_ref: an array of std::atomic would be
// initialised by a constructor, which may run over all of it.
struct Table {
  size_t count;  // numbers given, past kFirstState
  StateId ids[kMaxModes][kMaxStateNumber];
  DFAState* state[kMaxStates];
  bool accept[kMaxStates];
  Actions actions[kMaxStates];
  StateId at_end[kMaxStates];
  StateId next[kMaxStates][kEdges];
};
Table table;

template <typename T>
T Load(T& at, std::memory_order order) {
  return std::atomic_ref<T>(at).load(order);
}
template <typename T>
void Store(T& at, T value, std::memory_order order) {
  std::atomic_ref<T>(at).store(value, order);
}

}  // namespace

// The edges of the lexer's DFA that the runtime has given, as a table by
// compact state number and character: a character costs one load instead
// of a hash lookup under a lock.
//
// Invariants:
// 1. A DFA state and an edge, once given by the runtime, never change: the
//    DFA is never cleared and without predicates a target depends on its
//    state and character only.
// 2. An id is published (ids, release) only after its state, accept flag
//    and actions are stored; an edge only after the id of its target.
// 3. Zero is no entry.
struct SharedLexerDfa {
  explicit SharedLexerDfa(const antlr4::atn::ATN& atn) {
    for (size_t i = 0; i < atn.getNumberOfDecisions(); ++i) {
      decisions.emplace_back(atn.getDecisionState(i), i);
    }
    // The lexer reads decision m's DFA in mode m, and no other. With a
    // predicate a target would depend on more than its state and character
    // (invariant 1): then no mode is walked here.
    modes = std::min(atn.modeToStartState.size(), kMaxModes);
    for (const antlr4::atn::ATNState* state : atn.states) {
      if (state == nullptr) continue;
      for (size_t i = 0; i < state->transitions.size(); ++i) {
        if (state->transitions[i]->getSerializationType() == antlr4::atn::Transition::PREDICATE) {
          modes = 0;
        }
      }
    }
  }

  // The compact number of `s` of `mode`'s DFA, or kUnknown when it has
  // none and `make` is false or the table is full.
  StateId Id(size_t mode, const DFAState* s, bool make) {
    if (s == antlr4::atn::ATNSimulator::ERROR.get()) return kError;
    const size_t number = static_cast<size_t>(s->stateNumber);
    if (s->stateNumber < 0 || number >= kMaxStateNumber || mode >= modes) return kUnknown;
    StateId& slot = edges.ids[mode][number];
    StateId id = Load(slot, std::memory_order_acquire);
    if (id == kUnknown && make) {
      const size_t fresh =
          kFirstState +
          std::atomic_ref<size_t>(edges.count).fetch_add(1, std::memory_order_relaxed);
      if (fresh >= kMaxStates) return kUnknown;
      Store(edges.state[fresh], const_cast<DFAState*>(s), std::memory_order_relaxed);
      Store(edges.accept[fresh], s->isAcceptState, std::memory_order_relaxed);
      edges.actions[fresh] = ActionsOf(*s);
      // A lost race leaves a number unused.
      id = static_cast<StateId>(fresh);
      StateId expected = kUnknown;
      if (!std::atomic_ref<StateId>(slot).compare_exchange_strong(expected, id,
                                                                  std::memory_order_acq_rel)) {
        id = expected;
      }
    }
    if (id == kUnknown || Load(edges.state[id], std::memory_order_relaxed) != s) return kUnknown;
    return id;
  }

  // The runtime runs a state's actions through its executor, which copies
  // each and casts it to find position-dependent ones, for every token.
  static Actions ActionsOf(const DFAState& s) {
    Actions actions{true, 0, {}};
    if (s.lexerActionExecutor == nullptr) return actions;
    // The executor lives with the state, and keeps its actions alive.
    for (const auto& action : s.lexerActionExecutor->getLexerActions()) {
      if (actions.count == kMaxActions || action->isPositionDependent()) {
        actions.plain = false;
        break;
      }
      actions.list[actions.count++] = action.get();
    }
    return actions;
  }

  DFAState* State(StateId id) const {
    return id == kError ? antlr4::atn::ATNSimulator::ERROR.get()
                        : Load(edges.state[id], std::memory_order_relaxed);
  }

  // Records the runtime's target of `s` on character `t` of `mode`.
  void Learn(size_t mode, const DFAState* s, size_t t, const DFAState* target) {
    if (target == nullptr || (t >= kEdges && t != antlr4::Token::EOF)) return;
    const StateId from = Id(mode, s, true);
    const StateId to = Id(mode, target, true);
    if (from == kUnknown || to == kUnknown) return;
    StateId& edge = t == antlr4::Token::EOF ? edges.at_end[from] : edges.next[from][t];
    Store(edge, to, std::memory_order_release);
  }

  // Never destroyed: a lexer may run while the process exits.
  std::vector<antlr4::dfa::DFA> decisions;
  size_t modes = 0;
  antlr4::atn::PredictionContextCache contexts;
  Table& edges = table;  // the one table (invariant 3)
};

namespace {

SharedLexerDfa& Dfa(const antlr4::atn::ATN& atn) {
  static SharedLexerDfa* dfa = new SharedLexerDfa(atn);
  return *dfa;
}

}  // namespace

LexerSimulator::LexerSimulator(antlr4::Lexer* lexer)
    : LexerATNSimulator(lexer, lexer->getATN(), Dfa(lexer->getATN()).decisions,
                        Dfa(lexer->getATN()).contexts),
      dfa_(&Dfa(lexer->getATN())) {}

DFAState* LexerSimulator::getExistingTargetState(DFAState* s, size_t t) {
  if (t < kEdges) {
    const StateId from = dfa_->Id(_mode, s, false);
    if (from != kUnknown) {
      const StateId to = Load(dfa_->edges.next[from][t], std::memory_order_acquire);
      if (to != kUnknown) return dfa_->State(to);
    }
  }
  // The runtime's lookup, under its lock.
  DFAState* target = LexerATNSimulator::getExistingTargetState(s, t);
  dfa_->Learn(_mode, s, t, target);
  return target;
}

DFAState* LexerSimulator::computeTargetState(antlr4::CharStream* input, DFAState* s, size_t t) {
  DFAState* target = LexerATNSimulator::computeTargetState(input, s, t);
  // The runtime keeps no edge for the end of input and would compute it for
  // every last token.
  dfa_->Learn(_mode, s, t, target);
  return target;
}

size_t LexerSimulator::Match(CodePointStream& text, antlr4::CharStream* input, size_t mode) {
  // The runtime's execATN and failOrAccept, over the table.
  const char32_t* const chars = text.characters().data();
  const size_t size = text.characters().size();
  // Locals, so the loop does not read them again after every atomic load.
  Table& edges = dfa_->edges;
  const size_t start = text.position();
  const size_t start_line = _line;
  const size_t start_column = _charPositionInLine;
  auto by_runtime = [&] {
    text.set_position(start);
    _line = start_line;
    _charPositionInLine = start_column;
    return LexerATNSimulator::match(input, mode);
  };
  _mode = mode;
  const DFAState* s0 = mode < dfa_->modes ? dfa_->decisions[mode].s0 : nullptr;
  StateId s = s0 != nullptr ? dfa_->Id(mode, s0, false) : kUnknown;
  if (s == kUnknown) return by_runtime();

  size_t at = start;
  size_t line = start_line;
  size_t column = start_column;
  StateId accepted = kUnknown;
  size_t accepted_at = 0;
  size_t accepted_line = 0;
  size_t accepted_column = 0;
  if (Load(edges.accept[s], std::memory_order_relaxed)) {
    accepted = s;
    accepted_at = at;
    accepted_line = line;
    accepted_column = column;
  }
  while (true) {
    const bool at_end = at == size;
    StateId target;
    if (at_end) {
      target = Load(edges.at_end[s], std::memory_order_acquire);
    } else if (chars[at] < kEdges) {
      target = Load(edges.next[s][kLowered[chars[at]]], std::memory_order_acquire);
    } else {
      target = kUnknown;
    }
    if (target == kUnknown) return by_runtime();
    if (target == kError) break;
    if (!at_end) {
      if (chars[at] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
      ++at;
    }
    if (Load(edges.accept[target], std::memory_order_relaxed)) {
      accepted = target;
      accepted_at = at;
      accepted_line = line;
      accepted_column = column;
      if (at_end) break;
    }
    s = target;
  }
  // No token here: the runtime reports it, or gives the end of input.
  if (accepted == kUnknown) return by_runtime();

  const DFAState* state = dfa_->State(accepted);
  _startIndex = start;
  text.set_position(accepted_at);
  _line = accepted_line;
  _charPositionInLine = accepted_column;
  const Actions& actions = edges.actions[accepted];
  if (!actions.plain) {
    state->lexerActionExecutor->execute(_recog, input, start);
  } else {
    for (size_t i = 0; i < actions.count; ++i) actions.list[i]->execute(_recog);
  }
  return state->prediction;
}

BundleLexer::BundleLexer(antlr4::CharStream* input)
    : HalvaneSqlLexer(input), simulator_(new LexerSimulator(this)), text_(nullptr) {
  // A recognizer deletes the simulator it is given, and the one it replaces.
  setInterpreter(simulator_);
  // Once a bundle, not once a token.
  if (auto* changing = dynamic_cast<CaseChangingStream*>(input)) {
    text_ = dynamic_cast<CodePointStream*>(changing->wrapped());
  }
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
    tokenStartCharIndex = text_ != nullptr ? text_->position() : _input->index();
    tokenStartCharPositionInLine = simulator_->getCharPositionInLine();
    tokenStartLine = simulator_->getLine();
    _text = "";
    do {
      type = antlr4::Token::INVALID_TYPE;
      size_t matched;
      try {
        matched = text_ != nullptr ? simulator_->Match(*text_, _input, mode)
                                   : simulator_->match(_input, mode);
      } catch (antlr4::LexerNoViableAltException& e) {
        notifyListeners(e);
        recover(e);
        matched = SKIP;
      }
      if (text_ != nullptr ? text_->position() == text_->characters().size()
                           : _input->LA(1) == antlr4::Token::EOF) {
        hitEOF = true;
      }
      if (type == antlr4::Token::INVALID_TYPE) type = matched;
    } while (type == MORE);
    if (type == SKIP) continue;
    if (token == nullptr) emit();
    return std::move(token);
  }
}

antlr4::Token* BundleLexer::emit() {
  if (arena_ != nullptr && _text.empty()) {
    if (CompactToken* made = arena_->Make(type, channel, tokenStartCharIndex, getCharIndex() - 1,
                                          tokenStartLine, tokenStartCharPositionInLine)) {
      emit(std::unique_ptr<antlr4::Token>(made));
      return made;
    }
  }
  return HalvaneSqlLexer::emit();
}

antlr4::Token* BundleLexer::emitEOF() {
  if (arena_ != nullptr) {
    const size_t index = _input->index();
    if (CompactToken* made = arena_->Make(antlr4::Token::EOF, antlr4::Token::DEFAULT_CHANNEL, index,
                                          index - 1, getLine(), getCharPositionInLine())) {
      emit(std::unique_ptr<antlr4::Token>(made));
      return made;
    }
  }
  return HalvaneSqlLexer::emitEOF();
}

size_t BundleLexer::getLine() const { return simulator_->getLine(); }

size_t BundleLexer::getCharPositionInLine() { return simulator_->getCharPositionInLine(); }

}  // namespace halvane::parsegen
