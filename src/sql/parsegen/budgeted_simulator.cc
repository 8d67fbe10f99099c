/*
 * Extends the runtime's parser simulator with cheaper paths and a work limit. adaptivePredict
 * first walks the existing DFA through a per-thread edge memo and leaves the runtime to handle
 * anything the DFA cannot answer alone. Full-context prediction costs one unit per closure step;
 * past the budget it is abandoned by an exception and answered as SLL would answer it.
 * Full-context results are recorded per thread with the tokens they read and replayed when the
 * same key and tokens recur. The overrides share work_, recording_ and replay_alt_, and rely on
 * the runtime calling computeStartState with full context just before execATNWithFullContext.
 */
#include "sql/parsegen/budgeted_simulator.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "sql/parsegen/edge_memo.h"
#include "sql/parsegen/full_context_memo.h"
#include "sql/parsegen/start_states.h"

namespace halvane::parsegen {
namespace {

// Thrown out of a full-context prediction when the LL pass goes over its
// budget; caught where that prediction began.
struct LlWorkExhausted {};

}  // namespace

BudgetedSimulator::BudgetedSimulator(antlr4::Parser* parser, PredictionCache& cache)
    : ParserATNSimulator(parser, parser->getATN(), cache.decisions(), cache.contexts()),
      cache_(cache),
      shortcut_(atn) {}

antlr4::dfa::DFAState* BudgetedSimulator::addDFAState(antlr4::dfa::DFA& dfa,
                                                      antlr4::dfa::DFAState* d) {
  antlr4::dfa::DFAState* added = ParserATNSimulator::addDFAState(dfa, d);
  // Only a state the runtime kept as new (not an equal one it already had) and not the error state
  // is reported, with its configuration count, 0 when it has none.
  if (added == d && d != ERROR.get()) cache_.Added(d->configs == nullptr ? 0 : d->configs->size());
  return added;
}

size_t BudgetedSimulator::adaptivePredict(antlr4::TokenStream* input, size_t decision,
                                          antlr4::ParserRuleContext* outer) {
  // Three tiers, cheapest first: the shortcut, then the DFA walk, then the runtime's full
  // prediction, which also builds the DFA states the walk lacks.
  if (shortcut_.Applies(input, decision)) return shortcut_.Predict(*this, input, decision, outer);
  if (std::optional<size_t> alt = PredictFromDfa(input, decision)) return *alt;
  return ParserATNSimulator::adaptivePredict(input, decision, outer);
}

std::optional<size_t> BudgetedSimulator::PredictFromDfa(antlr4::TokenStream* input,
                                                        size_t decision) {
  antlr4::dfa::DFA& dfa = decisionToDFA[decision];
  EdgeMemo& memo = EdgeMemo::ThisThread();
  memo.Use(cache_.generation());
  antlr4::dfa::DFAState* state = nullptr;
  if (dfa.isPrecedenceDfa()) {
    // A precedence DFA's start states hang off s0, one edge per
    // precedence level; the runtime adds them under the edge lock.
    const auto precedence = static_cast<size_t>(parser->getPrecedence());
    state = memo.Find(dfa.s0, precedence);
    if (state == nullptr) {
      _edgeLock.readLock();
      state = dfa.getPrecedenceStartState(parser->getPrecedence());
      _edgeLock.readUnlock();
      if (state != nullptr) memo.Add(dfa.s0, precedence, state);
    }
  } else {
    state = dfa.s0;
  }
  // With no start state yet, the runtime must compute it.
  if (state == nullptr) return std::nullopt;
  // In SLL mode a state marked for full context is walked like any other.
  const bool full_context_allowed = getPredictionMode() != antlr4::atn::PredictionMode::SLL;
  const size_t start = input->index();
  // The walk consumes tokens only to look ahead; the input goes back to `start` on every exit, so
  // the runtime's fallback sees the same position.
  const ssize_t marker = input->mark();
  std::optional<size_t> alt;
  size_t t = input->LA(1);
  while (true) {
    antlr4::dfa::DFAState* next = memo.Find(state, t);
    if (next == nullptr) {
      next = getExistingTargetState(state, t);
      // A missing or error edge leaves the answer, or the syntax error, to the runtime.
      if (next == nullptr || next == ERROR.get()) break;
      memo.Add(state, t, next);
    }
    state = next;
    if (state->requiresFullContext && full_context_allowed) break;
    if (state->isAcceptState) {
      // Predicates need the outer context, which this walk does not have, so such a state is left
      // to the runtime. Example: a walk over two tokens ending in an accept state without
      // predicates whose prediction is 2 returns 2 and leaves the input at `start`.
      if (state->predicates.empty()) alt = state->prediction;
      break;
    }
    // EOF is never consumed; LA keeps returning it.
    if (t != antlr4::Token::EOF) {
      input->consume();
      t = input->LA(1);
    }
  }
  input->seek(start);
  input->release(marker);
  return alt;
}

size_t BudgetedSimulator::execATNWithFullContext(antlr4::dfa::DFA& dfa, antlr4::dfa::DFAState* d,
                                                 antlr4::atn::ATNConfigSet* s0,
                                                 antlr4::TokenStream* input, size_t start_index,
                                                 antlr4::ParserRuleContext* outer) {
  // A replay was set up by computeStartState for this very prediction; it is cleared so the next
  // full-context prediction runs normally.
  if (replay_alt_.has_value()) {
    const size_t alt = *replay_alt_;
    replay_alt_.reset();
    return alt;
  }
  // Remembered so that computeReachSet, unwinding past the budget, does not delete the set the
  // caller owns.
  full_ctx_start_ = s0;
  try {
    const size_t alt =
        ParserATNSimulator::execATNWithFullContext(dfa, d, s0, input, start_index, outer);
    // The entry carries only the work this pass spent, which a replay charges again.
    if (recording_) {
      FullContextMemo::ThisThread().Add(std::move(memo_key_),
                                        {std::move(recorded_tokens_), alt, work_ - work_at_start_});
      recording_ = false;
    }
    return alt;
  } catch (const LlWorkExhausted&) {
    recording_ = false;
  }
  // What SLL prediction answers in the state that asked for full context:
  // the least of the conflicting alternatives, among those whose
  // predicates hold when there are any.
  if (d->predicates.empty()) return d->prediction;
  // The LL pass moved the input; predicates are evaluated from the decision's start. If none hold,
  // the error is raised as the runtime raises it; otherwise the least alternative is chosen.
  input->seek(start_index);
  antlrcpp::BitSet alts = evalSemanticContext(d->predicates, outer, true);
  if (alts.count() == 0) throw noViableAlt(input, outer, d->configs.get(), start_index, false);
  return alts.nextSetBit(0);
}

std::unique_ptr<antlr4::atn::ATNConfigSet> BudgetedSimulator::computeReachSet(
    antlr4::atn::ATNConfigSet* closure, size_t t, bool full_ctx) {
  // Checked once per reach step, so a pass can overrun the budget by at most the closure work of
  // one step.
  if (full_ctx && work_ > budget_) {
    exhausted_ = true;
    setPredictionMode(antlr4::atn::PredictionMode::SLL);
    // The runtime's full-context loop (4.9) holds each set after its first
    // by a plain pointer and frees it only after this call returns.
    if (closure != full_ctx_start_) delete closure;
    throw LlWorkExhausted();
  }
  // The tokens the LL pass reads, in order, become part of the memo entry.
  if (full_ctx && recording_) recorded_tokens_.push_back(t);
  return ParserATNSimulator::computeReachSet(closure, t, full_ctx);
}

std::unique_ptr<antlr4::atn::ATNConfigSet> BudgetedSimulator::computeStartState(
    antlr4::atn::ATNState* p, antlr4::RuleContext* ctx, bool full_ctx) {
  // Any start computation first drops an unfinished recording from an earlier pass.
  recording_ = false;
  if (full_ctx && shortcut_.in_view()) throw ViewNeedsFullContext();
  if (!full_ctx) {
    // Without an outer context the grammar alone decides the set: the build
    // computed it (start_states.h).
    const bool outerless =
        ctx == nullptr || ctx == &antlr4::ParserRuleContext::EMPTY || ctx->parent == nullptr;
    if (outerless && _dfa != nullptr && p == atn.getDecisionState(_dfa->decision)) {
      // Only the decision's own start state without an outer context is precomputed; anything
      // else, or no precomputed set, goes to the runtime.
      if (auto known = PrecomputedStartState(atn, _dfa->decision)) return known;
    }
    return ParserATNSimulator::computeStartState(p, ctx, full_ctx);
  }
  if (!use_memo_) return ParserATNSimulator::computeStartState(p, ctx, full_ctx);
  std::string key = FullContextMemo::Key(_dfa->decision, parser->getPrecedence(), ctx);
  const FullContextMemo::Entry* hit = FullContextMemo::ThisThread().Find(key, *_input, _startIndex);
  // A hit is replayed only if its recorded work fits what remains. Example: budget 1000, work 900
  // and a hit that cost 150 do not fit, since 150 exceeds 100, so the pass runs for real and meets
  // the limit. Checking work_ <= budget_ first keeps the subtraction from wrapping.
  if (hit != nullptr && work_ <= budget_ && hit->work <= budget_ - work_) {
    work_ += hit->work;
    replay_alt_ = hit->alt;
    ++replayed_;
    // An empty full-context set; execATNWithFullContext ignores it and returns replay_alt_.
    return std::make_unique<antlr4::atn::ATNConfigSet>(true);
  }
  memo_key_ = std::move(key);
  recorded_tokens_.clear();
  // The start mark lets the entry carry only this pass's work.
  work_at_start_ = work_;
  recording_ = true;
  return ParserATNSimulator::computeStartState(p, ctx, full_ctx);
}

void BudgetedSimulator::closure_(Ref<antlr4::atn::ATNConfig> const& config,
                                 antlr4::atn::ATNConfigSet* configs,
                                 antlr4::atn::ATNConfig::Set& busy, bool collect_predicates,
                                 bool full_ctx, int depth, bool treat_eof_as_epsilon) {
  // Only full-context closure counts against the budget; each call that reaches this override adds
  // one unit.
  if (full_ctx) ++work_;
  ParserATNSimulator::closure_(config, configs, busy, collect_predicates, full_ctx, depth,
                               treat_eof_as_epsilon);
}

}  // namespace halvane::parsegen
