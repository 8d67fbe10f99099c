#include "sql/parsegen/bundle_parser.h"

namespace halvane::parsegen {

void BundleParser::enterRecursionRule(antlr4::ParserRuleContext* ctx, size_t state, size_t rule,
                                      int precedence) {
  if (precedence == 0 && rule == HalvaneSql::RuleExpression && FollowsBetween(ctx)) {
    precedence = kBetweenLowBound;
  }
  HalvaneSql::enterRecursionRule(ctx, state, rule, precedence);
}

bool BundleParser::precpred(antlr4::RuleContext* ctx, int precedence) {
  if (getPrecedence() == kBetweenLowBound) {
    return precedence != kAndLevel && precedence != kOrLevel;
  }
  return HalvaneSql::precpred(ctx, precedence);
}

bool BundleParser::FollowsBetween(antlr4::ParserRuleContext* ctx) {
  auto* parent = dynamic_cast<antlr4::ParserRuleContext*>(ctx->parent);
  if (parent == nullptr || parent->children.empty()) return false;
  auto* word = dynamic_cast<antlr4::tree::TerminalNode*>(parent->children.back());
  return word != nullptr && word->getSymbol()->getType() == HalvaneSql::BETWEEN;
}

}  // namespace halvane::parsegen
