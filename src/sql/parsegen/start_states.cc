/*
 * Rebuilds a decision's SLL start configuration set from the generated number table. A Reader
 * walks the numbers from the decision's offset in three sections: prediction contexts, precedence
 * predicates, then configurations that refer to both by index. Each section starts with its count.
 */
#include "sql/parsegen/start_states.h"

#include <vector>

namespace halvane::parsegen {
namespace {

#include "start_states_table.inc"

using antlr4::atn::ATNConfig;
using antlr4::atn::ATNConfigSet;
using antlr4::atn::PredictionContext;
using antlr4::atn::SemanticContext;

// Reads the table's numbers in order.
class Reader {
 public:
  explicit Reader(uint32_t offset) : at_(kTableData + offset) {}
  uint32_t Next() { return *at_++; }

 private:
  const uint32_t* at_;
};

// The table writes the empty return state as kStartEmptyReturn; every other value is a real state
// number.
size_t ReturnState(uint32_t value) {
  return value == kStartEmptyReturn ? PredictionContext::EMPTY_RETURN_STATE : value;
}

}  // namespace

std::unique_ptr<ATNConfigSet> PrecomputedStartState(const antlr4::atn::ATN& atn, size_t decision) {
  // Null when the table's state and decision counts differ from this automaton, when the decision
  // is out of range, or when the table leaves it out, so the caller computes the set itself.
  if (atn.states.size() != kTableAtnStates || atn.getNumberOfDecisions() != kTableDecisions ||
      decision >= kTableDecisions || kTableOffsets[decision] == kStartAbsent) {
    return nullptr;
  }
  Reader in(kTableOffsets[decision]);

  // Slot 0 holds EMPTY, so the ids the table gives from 1 match vector positions. A parent id can
  // only name a context read earlier.
  std::vector<std::shared_ptr<PredictionContext>> contexts{PredictionContext::EMPTY};
  auto parent = [&](uint32_t id) -> std::shared_ptr<PredictionContext> {
    return id == kStartNoParent ? nullptr : contexts[id];
  };
  for (uint32_t n = in.Next(); n > 0; --n) {
    if (in.Next() == kStartSingleton) {
      auto up = parent(in.Next());
      contexts.push_back(
          antlr4::atn::SingletonPredictionContext::create(up, ReturnState(in.Next())));
      continue;
    }
    // Array context: its size, then that many parent and return pairs.
    const uint32_t size = in.Next();
    std::vector<std::shared_ptr<PredictionContext>> parents;
    std::vector<size_t> returns;
    for (uint32_t i = 0; i < size; ++i) {
      parents.push_back(parent(in.Next()));
      returns.push_back(ReturnState(in.Next()));
    }
    contexts.push_back(std::make_shared<antlr4::atn::ArrayPredictionContext>(parents, returns));
  }

  // Slot 0 stands for no predicate, and the table's predicate ids count from 1.
  std::vector<std::shared_ptr<SemanticContext>> predicates{SemanticContext::NONE};
  for (uint32_t n = in.Next(); n > 0; --n) {
    predicates.push_back(
        std::make_shared<SemanticContext::PrecedencePredicate>(static_cast<int>(in.Next())));
  }

  auto set = std::make_unique<ATNConfigSet>(/*fullCtx=*/false);
  // Five numbers per configuration. For example, 57 2 3 0 1 gives state 57, alternative 2, the
  // third context read, no predicate, and a reachesIntoOuterContext of 1.
  for (uint32_t n = in.Next(); n > 0; --n) {
    antlr4::atn::ATNState* state = atn.states[in.Next()];
    const uint32_t alt = in.Next();
    const uint32_t context = in.Next();
    const uint32_t predicate = in.Next();
    auto config = std::make_shared<ATNConfig>(state, alt, contexts[context], predicates[predicate]);
    config->reachesIntoOuterContext = in.Next();
    set->add(config);
  }
  return set;
}

}  // namespace halvane::parsegen
