// The children of a parse-tree rule node, read the way the generated
// accessors (`ctx->expression()`, `ctx->AS()`) read them, without their
// dynamic_cast per child: a token node is told by having no children and its
// exact class, a rule node by its rule index. A failed dynamic_cast compares
// the names of every class on the way up, and the builders ask for children
// at every node.
//
// Requires: the nodes come from the parser (every node is a token node or a
// ParserRuleContext) and live while the pointers are used.
#pragma once

#include <cstddef>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "sql/parsegen/grammar.h"

namespace halvane::sql {

// The node as a token, or null when it is a rule node.
inline antlr4::tree::TerminalNode* AsTokenNode(antlr4::tree::ParseTree* node) {
  // TerminalNode derives from ParseTree without a virtual base.
  return parsegen::IsTokenNode(*node) ? static_cast<antlr4::tree::TerminalNode*>(node) : nullptr;
}

// The node as a rule node, or null when it is a token.
inline antlr4::ParserRuleContext* AsRuleNode(antlr4::tree::ParseTree* node) {
  if (AsTokenNode(node) != nullptr) return nullptr;
  return static_cast<antlr4::ParserRuleContext*>(node);
}

// The rule index of the generated context class T, learnt once from a node
// of its own.
template <typename T>
size_t RuleIndexOf() {
  static const size_t index = T(nullptr, 0).getRuleIndex();
  return index;
}

// The i-th child of rule T (from 0), or null: what ctx->rule(i) gives.
template <typename T>
T* Child(antlr4::ParserRuleContext* ctx, size_t i = 0) {
  const size_t rule = RuleIndexOf<T>();
  for (antlr4::tree::ParseTree* child : ctx->children) {
    antlr4::ParserRuleContext* node = AsRuleNode(child);
    if (node != nullptr && node->getRuleIndex() == rule && i-- == 0) return static_cast<T*>(node);
  }
  return nullptr;
}

// The children of one rule of a node: most nodes have a handful, held
// without the heap.
template <typename T>
using RuleChildren = absl::InlinedVector<T*, 8>;

// Every child of rule T, in order: what ctx->rule() gives for a repeated rule.
template <typename T>
RuleChildren<T> Children(antlr4::ParserRuleContext* ctx) {
  const size_t rule = RuleIndexOf<T>();
  RuleChildren<T> out;
  for (antlr4::tree::ParseTree* child : ctx->children) {
    antlr4::ParserRuleContext* node = AsRuleNode(child);
    if (node != nullptr && node->getRuleIndex() == rule) out.push_back(static_cast<T*>(node));
  }
  return out;
}

// The i-th token child of type `type` (from 0), or null: what ctx->TOKEN(i)
// gives.
inline antlr4::tree::TerminalNode* Token(antlr4::ParserRuleContext* ctx, size_t type,
                                         size_t i = 0) {
  for (antlr4::tree::ParseTree* child : ctx->children) {
    antlr4::tree::TerminalNode* token = AsTokenNode(child);
    if (token != nullptr && token->getSymbol()->getType() == type && i-- == 0) return token;
  }
  return nullptr;
}

// Every token child of type `type`, in order.
inline std::vector<antlr4::tree::TerminalNode*> Tokens(antlr4::ParserRuleContext* ctx,
                                                       size_t type) {
  std::vector<antlr4::tree::TerminalNode*> out;
  for (antlr4::tree::ParseTree* child : ctx->children) {
    antlr4::tree::TerminalNode* token = AsTokenNode(child);
    if (token != nullptr && token->getSymbol()->getType() == type) out.push_back(token);
  }
  return out;
}

}  // namespace halvane::sql
