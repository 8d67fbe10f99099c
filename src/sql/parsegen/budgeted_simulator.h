// The parse bundle's prediction: the runtime's parser simulator with a work
// budget for full-context predictions, a memo of them (full_context_memo.h)
// and the parenthesis shortcut (paren_shortcut.h).
//
// On a text with a syntax error LL prediction can still take seconds (its
// cost grows as n^2 or n^3 with the nesting or the length of a join chain),
// so the LL pass has a budget for its full-context predictions, where that
// cost lies. Past it the pass goes on with SLL prediction, beginning with the
// prediction under way. Ordinary texts stay far below the budget; past it the
// errors are still LL's up to that point, and SLL's after it, which differ
// only where SLL settles an ambiguity otherwise (even with no budget at all,
// the last error, the one the front end shows, was LL's on 6,000 erroneous
// statements tried).
//
// Thread rules: belongs to one parser, and so to one thread; it shares the
// automaton and a generation of the DFA caches (prediction_cache.h) with
// other parsers, which the runtime guards.
//
// Written against internals of the ANTLR 4.9 C++ runtime (the parser
// simulator's protected prediction steps and the DFA states they fill), which
// other releases change without notice; the build takes no other release
// (cmake/antlr4_runtime.cmake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sql/parsegen/grammar.h"
#include "sql/parsegen/paren_shortcut.h"
#include "sql/parsegen/prediction_cache.h"

namespace halvane::parsegen {

// Counts the closure steps of full-context predictions, and past a budget
// switches to SLL prediction for the rest of the parse. The prediction under
// way then ends as SLL would have ended it.
class BudgetedSimulator : public antlr4::atn::ParserATNSimulator {
 public:
  // Predicts with the DFA caches of `cache`, which outlives it.
  BudgetedSimulator(antlr4::Parser* parser, PredictionCache& cache);

  // Counts from zero against `budget`.
  void StartCounting(uint64_t budget) {
    work_ = 0;
    budget_ = budget;
    exhausted_ = false;
  }
  uint64_t work() const { return work_; }
  bool exhausted() const { return exhausted_; }

  void set_use_memo(bool use) { use_memo_ = use; }
  uint64_t replayed() const { return replayed_; }

  ParenShortcut& shortcut() { return shortcut_; }
  const ParenShortcut& shortcut() const { return shortcut_; }

  // Answers from the shared DFA when its edges already lead to a plain
  // accept state, as nearly every prediction of a warm parse does; anything
  // else (a missing edge, an error, predicates, full context) is left to
  // the runtime, which walks the same edges again. The runtime's own walk
  // allocates its clean-up action on the heap three times per prediction.
  size_t adaptivePredict(antlr4::TokenStream* input, size_t decision,
                         antlr4::ParserRuleContext* outer) override;

 protected:
  // Full-context prediction: LL only while the budget lasts. It may be given
  // up only where it advances by one token, before anything of that step is
  // built: nothing of it reaches the shared DFA caches, which never hold
  // full-context results.
  size_t execATNWithFullContext(antlr4::dfa::DFA& dfa, antlr4::dfa::DFAState* d,
                                antlr4::atn::ATNConfigSet* s0, antlr4::TokenStream* input,
                                size_t start_index, antlr4::ParserRuleContext* outer) override;

  std::unique_ptr<antlr4::atn::ATNConfigSet> computeReachSet(antlr4::atn::ATNConfigSet* closure,
                                                             size_t t, bool full_ctx) override;

  // Called with full context only right before execATNWithFullContext, for
  // the set it starts from. A prediction found in the memo is charged to the
  // budget as if made again, so the budget runs out exactly where it would;
  // the empty set returned is never read. Without full context the set is
  // read from the table the build computed (start_states.h).
  std::unique_ptr<antlr4::atn::ATNConfigSet> computeStartState(antlr4::atn::ATNState* p,
                                                               antlr4::RuleContext* ctx,
                                                               bool full_ctx) override;

  // Counts the states the cache gains.
  antlr4::dfa::DFAState* addDFAState(antlr4::dfa::DFA& dfa, antlr4::dfa::DFAState* d) override;

  void closure_(Ref<antlr4::atn::ATNConfig> const& config, antlr4::atn::ATNConfigSet* configs,
                antlr4::atn::ATNConfig::Set& busy, bool collect_predicates, bool full_ctx,
                int depth, bool treat_eof_as_epsilon) override;

 private:
  PredictionCache& cache_;
  uint64_t work_ = 0;
  uint64_t budget_ = UINT64_MAX;
  bool exhausted_ = false;
  // The set the current full-context prediction started from; its caller
  // owns it.
  const antlr4::atn::ATNConfigSet* full_ctx_start_ = nullptr;
  // The memo: the answer found for the prediction under way, or what the
  // prediction under way will be kept under.
  bool use_memo_ = true;
  std::optional<size_t> replay_alt_;
  uint64_t replayed_ = 0;
  bool recording_ = false;
  std::string memo_key_;
  std::vector<size_t> recorded_tokens_;
  uint64_t work_at_start_ = 0;

  // The prediction of `decision` read from the DFA alone, or nullopt when
  // the runtime must make it. Leaves the input where it found it.
  std::optional<size_t> PredictFromDfa(antlr4::TokenStream* input, size_t decision);

  ParenShortcut shortcut_;
};

}  // namespace halvane::parsegen
