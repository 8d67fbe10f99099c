/*
 * Sends every rule entry, recursion entry and new recursion context through Entered. Entered keeps
 * open_ as the chain from the root to the newest context and throws NestingTooDeep once that chain
 * is longer than kMaxParseDepth. enterRecursionRule marks an expression entered right after
 * BETWEEN with the level kBetweenLowBound, and precpred then refuses the AND and OR levels there.
 */
#include "sql/parsegen/depth_bound_parser.h"

#include "sql/parsegen/parse_bundle.h"

namespace halvane::parsegen {

void DepthBoundParser::enterRule(antlr4::ParserRuleContext* ctx, size_t state, size_t rule) {
  HalvaneSql::enterRule(ctx, state, rule);
  Entered(ctx);
}

void DepthBoundParser::enterRecursionRule(antlr4::ParserRuleContext* ctx, size_t state, size_t rule,
                                          int precedence) {
  // Only an expression entered at the loosest level is marked. A precedence above 0 means the
  // expression is an operand nested inside another.
  if (precedence == 0 && rule == HalvaneSql::RuleExpression && FollowsBetween(ctx)) {
    precedence = kBetweenLowBound;
  }
  HalvaneSql::enterRecursionRule(ctx, state, rule, precedence);
  Entered(ctx);
}

bool DepthBoundParser::precpred(antlr4::RuleContext* ctx, int precedence) {
  if (getPrecedence() == kBetweenLowBound) {
    return precedence != kAndLevel && precedence != kOrLevel;
  }
  return HalvaneSql::precpred(ctx, precedence);
}

void DepthBoundParser::pushNewRecursionContext(antlr4::ParserRuleContext* ctx, size_t state,
                                               size_t rule) {
  HalvaneSql::pushNewRecursionContext(ctx, state, rule);
  Entered(ctx);
}

void DepthBoundParser::Entered(antlr4::ParserRuleContext* ctx) {
  while (!open_.empty() && open_.back() != ctx->parent) open_.pop_back();
  open_.push_back(ctx);
  if (open_.size() > static_cast<size_t>(kMaxParseDepth)) {
    // The context that passed the bound is kept so that too_deep() can report it after the throw
    // ends the parse.
    too_deep_ = ctx;
    throw NestingTooDeep();
  }
}

bool DepthBoundParser::FollowsBetween(antlr4::ParserRuleContext* ctx) {
  auto* parent = dynamic_cast<antlr4::ParserRuleContext*>(ctx->parent);
  if (parent == nullptr || parent->children.empty()) return false;
  auto* word = dynamic_cast<antlr4::tree::TerminalNode*>(parent->children.back());
  return word != nullptr && word->getSymbol()->getType() == HalvaneSql::BETWEEN;
}

}  // namespace halvane::parsegen
