/*
 * Flattens a parser ATN into flat arrays and keeps one graph per ATN for the life of the process.
 * Of finds or builds the graph under a lock. The constructor walks states in number order, noting
 * each state's rule, its rule-stop flag and the index of its first edge, then adds one Edge per
 * transition; set labels are stored once in sets_ as a bitmap plus their listed order.
 */
#include "sql/complete/atn_graph.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "antlr4-runtime.h"
#include "sql/complete/atn_edges.h"

namespace halvane::sql {

using antlr4::atn::ATN;
using antlr4::atn::ATNState;
using antlr4::atn::Transition;

const AtnGraph& AtnGraph::Of(const ATN& atn) {
  static std::mutex mutex;
  // Never destroyed: a run may go on while the process exits.
  static auto* graphs = new std::unordered_map<const ATN*, std::unique_ptr<AtnGraph>>();
  std::lock_guard<std::mutex> lock(mutex);
  // Keyed by the ATN's address; operator[] inserts a null entry on first lookup, and building
  // under the lock gives every caller the same graph.
  std::unique_ptr<AtnGraph>& graph = (*graphs)[&atn];
  if (graph == nullptr) graph = std::make_unique<AtnGraph>(atn);
  return *graph;
}

AtnGraph::AtnGraph(const ATN& atn) {
  const size_t n = atn.states.size();
  first_.reserve(n + 1);
  rule_stop_.resize(n, false);
  rule_of_.resize(n, 0);
  for (size_t s = 0; s < n; ++s) {
    // Recorded before the null check, so a null state gets an empty edge range; the extra entry
    // pushed after the loop closes the last state's range.
    first_.push_back(static_cast<uint32_t>(edges_.size()));
    ATNState* state = atn.states[s];
    if (state == nullptr) continue;
    rule_stop_[s] = state->getStateType() == ATNState::RULE_STOP;
    rule_of_[s] = state->ruleIndex;
    for (const Transition* t : state->transitions) {
      Edge edge{static_cast<uint32_t>(t->target->stateNumber), Kind::kUnknown, 0, 0, 0};
      switch (t->getSerializationType()) {
        case Transition::EPSILON:
        case Transition::ACTION:
          edge.kind = Kind::kPlain;
          break;
        case Transition::RULE: {
          const auto* rule = static_cast<const antlr4::atn::RuleTransition*>(t);
          edge.kind = Kind::kRule;
          edge.arg = static_cast<uint32_t>(rule->ruleIndex);
          edge.follow = static_cast<uint32_t>(rule->followState->stateNumber);
          edge.precedence = rule->precedence;
          break;
        }
        case Transition::PRECEDENCE:
          edge.kind = Kind::kPrecedence;
          edge.arg = static_cast<uint32_t>(
              static_cast<const antlr4::atn::PrecedencePredicateTransition*>(t)->precedence);
          break;
        case Transition::ATOM:
          edge.kind = Kind::kAtom;
          edge.arg =
              static_cast<uint32_t>(static_cast<const antlr4::atn::AtomTransition*>(t)->_label);
          break;
        case Transition::SET: {
          edge.kind = Kind::kSet;
          edge.arg = static_cast<uint32_t>(sets_.size());
          TokenSet set;
          ::halvane::sql::AppendLabel(t, set.in_order);
          for (size_t type : set.in_order) {
            // The end of input is size_t(-1) and cannot index bits, so it sets has_end instead; a
            // set {3, 5} gives bits of size 6 with 3 and 5 true, and in_order [3, 5].
            if (type == kEndOfInput) {
              set.has_end = true;
              continue;
            }
            if (type >= set.bits.size()) set.bits.resize(type + 1, false);
            set.bits[type] = true;
          }
          sets_.push_back(std::move(set));
          break;
        }
        default:
          break;
      }
      edges_.push_back(edge);
    }
  }
  first_.push_back(static_cast<uint32_t>(edges_.size()));
}

void AtnGraph::AppendLabel(const Edge& edge, std::vector<size_t>& out) const {
  if (edge.kind == Kind::kAtom) {
    // An atom's arg holds the label cut to 32 bits, so the end of input is read back as
    // size_t(-1); other edge kinds append nothing.
    out.push_back(edge.arg == static_cast<uint32_t>(kEndOfInput) ? kEndOfInput : edge.arg);
  } else if (edge.kind == Kind::kSet) {
    const std::vector<size_t>& types = sets_[edge.arg].in_order;
    out.insert(out.end(), types.begin(), types.end());
  }
}

}  // namespace halvane::sql
