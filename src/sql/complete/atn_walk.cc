// The walk to the end of the text (FindSuggestState) keeps these invariants;
// debug builds assert them.
//
//  1. The stack holds one frame per ATN state entered and not yet left, each
//     with the index of the next token to consume. Indexes never decrease up
//     the stack, and the frames of one index form one run: the states passed
//     since the last consumed token, which no path may enter twice.
//  2. A (state, token index) pair is entered at most once per walk. The mark
//     set on entry is never cleared, so a pair met again is either on the
//     stack (refused, as the path rule demands) or was left without reaching
//     the end. Refusing the second kind too changes neither the outcome nor
//     the path found: had a later visit a way to the end, that way would
//     leave the earlier visit's path at some state Z, and Z's own search,
//     with only Z's ancestors refused, would have taken it, yet Z failed.
//  3. Transitions of a frame are tried in their ATN order, each at most once;
//     a frame is popped only after its last transition, and a popped frame has
//     failed (the first path to the end ends the walk).
//  4. work counts the states entered and never passes the budget: the walk
//     stops with kBudgetExhausted when entering one more would pass it, or
//     when the deadline has passed.
//
// By 2 the walk enters at most (states x (tokens + 1)) pairs, so a text no
// path consumes costs as little as one that some path does.
#include "sql/complete/atn_walk.h"

#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "antlr4-runtime.h"
#include "sql/complete/atn_edges.h"
#include "sql/complete/atn_graph.h"

namespace halvane::sql {
namespace {

using antlr4::atn::ATN;

// One bit per (state, token index), grown as the walk reaches later tokens
// within room made for every index at the start.
class PairMarks {
 public:
  PairMarks(size_t states, size_t indexes) : words_per_index_((states + 63) / 64) {
    bits_.reserve(indexes * words_per_index_);
  }

  // Marks the pair; false when it was marked already.
  bool Mark(size_t state, size_t index) {
    size_t word = index * words_per_index_ + state / 64;
    if (word >= bits_.size()) bits_.resize((index + 1) * words_per_index_, 0);
    uint64_t bit = uint64_t{1} << (state % 64);
    if (bits_[word] & bit) return false;
    bits_[word] |= bit;
    return true;
  }

  bool Marked(size_t state, size_t index) const {
    size_t word = index * words_per_index_ + state / 64;
    return word < bits_.size() && (bits_[word] & (uint64_t{1} << (state % 64)));
  }

 private:
  size_t words_per_index_;
  std::vector<uint64_t> bits_;
};

}  // namespace

ATNWalkResult FindSuggestState(const ATN& atn, size_t start_state,
                               const std::vector<size_t>& token_types, size_t budget,
                               Deadline* deadline) {
  ATNWalkResult result;
  const size_t n = token_types.size();
  if (n == 0) {
    result.outcome = ATNWalkResult::kFound;
    result.state = start_state;
    return result;
  }
  const AtnGraph& graph = AtnGraph::Of(atn);
  struct Frame {
    uint32_t state;
    uint32_t index;  // next token to consume
    uint32_t edge;   // next transition to try
  };
  std::vector<Frame> stack;
  PairMarks entered(graph.states() + 1, n);

  // Enters (state, index): true when the walk goes on from there.
  auto enter = [&](size_t state, size_t index) {
    if (!entered.Mark(state, index)) return false;
    ++result.work;
    assert(stack.empty() || stack.back().index <= index);  // invariant 1
    stack.push_back({static_cast<uint32_t>(state), static_cast<uint32_t>(index), 0});
    return true;
  };

  if (budget == 0) {
    result.outcome = ATNWalkResult::kBudgetExhausted;
    return result;
  }
  enter(start_state, 0);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const std::span<const AtnGraph::Edge> edges = graph.edges(frame.state);
    assert(entered.Marked(frame.state, frame.index));  // invariant 2
    if (frame.edge == edges.size()) {
      stack.pop_back();  // invariant 3: every edge tried, none reached the end
      continue;
    }
    const AtnGraph::Edge& edge = edges[frame.edge++];
    const size_t index = frame.index;
    size_t next_index;
    switch (edge.kind) {
      case AtnGraph::Kind::kPlain:
      case AtnGraph::Kind::kRule:
      case AtnGraph::Kind::kPrecedence:
        next_index = index;
        break;
      case AtnGraph::Kind::kAtom:
      case AtnGraph::Kind::kSet:
        if (!graph.Takes(edge, token_types[index])) continue;
        next_index = index + 1;
        break;
      default:
        UnknownTransition();
    }
    const size_t target = edge.target;
    if (next_index == n) {
      result.outcome = ATNWalkResult::kFound;
      result.state = target;
      return result;
    }
    if (entered.Marked(target, next_index)) continue;
    if (result.work >= budget || (deadline != nullptr && deadline->Passed())) {  // invariant 4
      result.outcome = ATNWalkResult::kBudgetExhausted;
      return result;
    }
    enter(target, next_index);
    assert(result.work <= budget);
  }
  result.outcome = ATNWalkResult::kNoPath;
  return result;
}

}  // namespace halvane::sql
