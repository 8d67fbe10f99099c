// The walk of the completion engine: the first path through a grammar's ATN
// that consumes a given list of token types, which tells where the text
// before the cursor ends. The walk does not match rule returns to their
// calls (the viable-prefix check does); it is cheap and finds a path for
// every text some parse takes.
//
// Thread rules: a walk keeps all of its state in its own objects and only
// reads the ATN; walks may go on on several threads at once.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "sql/complete/deadline.h"

namespace antlr4::atn {
class ATN;
}  // namespace antlr4::atn

namespace halvane::sql {

// Work budget of the walk, in ATN states entered. Ordinary texts need up to
// about 200 per token (a script of many statements; figures in
// bench/README.md), and the walk enters each (state, token) pair at most
// once, so no text needs more than the ATN's states per token.
inline constexpr WorkBudget kDefaultWalkBudget{2'000'000, 1'000};

struct ATNWalkResult {
  enum Outcome { kFound, kNoPath, kBudgetExhausted };
  Outcome outcome = kNoPath;
  size_t state = 0;  // with kFound: where the first path consuming every token ends
  size_t work = 0;   // states entered
};

// The first path, depth first in transition order from `start_state`, that
// consumes every one of `token_types`. Rule, epsilon, predicate and action
// edges are plain edges (rule returns are not matched to their calls). A
// passed deadline ends the walk as the budget does. `deadline` may be null.
ATNWalkResult FindSuggestState(const antlr4::atn::ATN& atn, size_t start_state,
                               const std::vector<size_t>& token_types,
                               size_t budget = std::numeric_limits<size_t>::max(),
                               Deadline* deadline = nullptr);

}  // namespace halvane::sql
