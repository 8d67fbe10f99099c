// The parser's SLL start states, computed when the program is built.
//
// The first prediction of each decision computes its start state: the
// closure of the decision's alternatives with no outer context, which chases
// every place a rule can return to. That depends on the grammar alone, yet in
// a fresh process it was most of the first parse (0.8 ms of 1.8 ms for one
// join query), repeated in every run of --execute. So a build step
// (tools/start_states_gen.cc) computes each decision's set with the runtime
// itself and writes it as a table of numbers; prediction reads it back
// instead. A precedence decision's set is stored before the precedence
// filter, which prediction applies as before, so one entry serves every
// precedence level.
//
// The table holds only what the runtime's closure makes of this grammar:
// contexts, precedence predicates and configurations. A decision whose set
// holds anything else is left out and computed as before.
//
// Written against internals of the ANTLR 4.9 C++ runtime (the configurations
// and prediction contexts of the start states that prediction computes), which
// other releases change without notice; the build takes no other release
// (cmake/antlr4_runtime.cmake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "antlr4-runtime.h"

namespace halvane::parsegen {

// The encoding shared by the build step and the reader. Per decision:
//   contexts:   count, then per context (ids from 1; 0 is the empty context)
//               kStartSingleton parent return_state, or
//               kStartArray n, then n times parent return_state;
//   predicates: count, then per predicate (ids from 1; 0 is none) its
//               precedence;
//   configurations: count, then per configuration
//               state alt context predicate reaches_into_outer_context.
// A parent may be kStartNoParent and a return state kStartEmptyReturn.
inline constexpr uint32_t kStartSingleton = 1;
inline constexpr uint32_t kStartArray = 2;
inline constexpr uint32_t kStartNoParent = 0xFFFFFFFF;
inline constexpr uint32_t kStartEmptyReturn = 0xFFFFFFFF;
// A decision the table leaves out.
inline constexpr uint32_t kStartAbsent = 0xFFFFFFFF;

// The start state of `decision` for an SLL prediction, as the runtime's
// computeStartState(decision state, empty context, false) computes it, or
// null when the table has none or was built for another automaton.
std::unique_ptr<antlr4::atn::ATNConfigSet> PrecomputedStartState(const antlr4::atn::ATN& atn,
                                                                 size_t decision);

}  // namespace halvane::parsegen
