// Chains of operators, a + b + c ..., nest through their first operands as
// deep as they are long. The walks over an expression that would recurse
// down that spine (type checks, canonical text, hashes, GROUP BY coverage,
// freeing) go along it instead, in the order the recursion would take. The
// operator kinds' checks and canonical text are in operator_chain.cc; the
// helpers here serve the expression node's two files.
#pragma once

#include "absl/container/inlined_vector.h"
#include "common/result.h"
#include "sql/tree/expression_node.h"

namespace halvane::sql {

inline bool IsOperator(const Expression& e) {
  return e.Type == ExpressionTypeOperatorMiddle || e.Type == ExpressionTypeOperatorBefore ||
         e.Type == ExpressionTypeOperatorAfter;
}

// The first operand of an operator when it is an operator too, else null.
template <typename E>
E* NextLink(E& e) {
  if (!IsOperator(e) || e.Operands.empty() || e.Operands[0] == nullptr) return nullptr;
  E* first = e.Operands[0].get();
  return IsOperator(*first) ? first : nullptr;
}

// `e` and the operators below it along first operands, outermost first.
template <typename E>
absl::InlinedVector<E*, 8> ChainFrom(E& e) {
  absl::InlinedVector<E*, 8> chain{&e};
  while (E* next = NextLink(*chain.back())) chain.push_back(next);
  return chain;
}

// The error of an operand whose check returned no type: only a query
// parameter whose value has no SQL type does that.
common::Error UnknownTypeError(const Expression& operand);

}  // namespace halvane::sql
