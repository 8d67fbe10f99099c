// Package-private helpers of the completion engine over the edges of a
// grammar's ATN, shared by the walk, the viable-prefix check and the run.
#pragma once

#include <cstddef>
#include <vector>

#include "antlr4-runtime.h"
#include "common/fatal.h"

namespace halvane::sql {

[[noreturn]] inline void UnknownTransition() { common::Fatal("boo"); }

inline bool IsPlainEdge(antlr4::atn::Transition::SerializationType kind) {
  return kind == antlr4::atn::Transition::EPSILON || kind == antlr4::atn::Transition::RULE ||
         kind == antlr4::atn::Transition::PRECEDENCE || kind == antlr4::atn::Transition::ACTION;
}

// Whether a token edge (atom or set) takes `type`; never for other kinds.
inline bool TakesToken(const antlr4::atn::Transition* t, size_t type) {
  switch (t->getSerializationType()) {
    case antlr4::atn::Transition::ATOM:
      return static_cast<const antlr4::atn::AtomTransition*>(t)->_label == type;
    case antlr4::atn::Transition::SET:
      return static_cast<const antlr4::atn::SetTransition*>(t)->set.contains(type);
    default:
      return false;
  }
}

// The token types of a token edge's label, in order.
inline void AppendLabel(const antlr4::atn::Transition* t, std::vector<size_t>& out) {
  if (t->getSerializationType() == antlr4::atn::Transition::ATOM) {
    out.push_back(static_cast<const antlr4::atn::AtomTransition*>(t)->_label);
    return;
  }
  for (const antlr4::misc::Interval& interval :
       static_cast<const antlr4::atn::SetTransition*>(t)->set.getIntervals()) {
    for (ssize_t v = interval.a; v <= interval.b; ++v) out.push_back(static_cast<size_t>(v));
  }
}

inline bool IsTokenEdge(antlr4::atn::Transition::SerializationType kind) {
  return kind == antlr4::atn::Transition::ATOM || kind == antlr4::atn::Transition::SET;
}

}  // namespace halvane::sql
