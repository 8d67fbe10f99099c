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

void BundleParser::addContextToParseTree() {
  if (_ctx->parent == nullptr) return;
  static_cast<antlr4::ParserRuleContext*>(_ctx->parent)->addChild(_ctx);
}

antlr4::Token* BundleParser::consume() {
  antlr4::Token* token = getCurrentToken();
  if (token->getType() != antlr4::Token::EOF) getInputStream()->consume();
  if (!_buildParseTrees && _parseListeners.empty()) return token;
  if (_errHandler->inErrorRecoveryMode(this)) {
    antlr4::tree::ErrorNode* node = createErrorNode(token);
    _ctx->addChild(node);
    for (antlr4::tree::ParseTreeListener* listener : _parseListeners) {
      listener->visitErrorNode(node);
    }
  } else {
    antlr4::tree::TerminalNode* node = _tracker.createInstance<PooledTerminalNode>(token);
    _ctx->addChild(node);
    for (antlr4::tree::ParseTreeListener* listener : _parseListeners) {
      listener->visitTerminal(node);
    }
  }
  return token;
}

bool BundleParser::FollowsBetween(antlr4::ParserRuleContext* ctx) const {
  // The word, the parent's last child, is either the last token consumed
  // (a token consumed since would be a later child of the parent, or
  // inside one) or, only after a syntax error, one that error recovery made
  // up. Without an error, any other last token settles it without the
  // casts below.
  if (_syntaxErrors == 0) {
    const antlr4::Token* last = _input->LT(-1);
    if (last == nullptr || last->getType() != HalvaneSql::BETWEEN) return false;
  }
  auto* parent = dynamic_cast<antlr4::ParserRuleContext*>(ctx->parent);
  if (parent == nullptr || parent->children.empty()) return false;
  auto* word = dynamic_cast<antlr4::tree::TerminalNode*>(parent->children.back());
  return word != nullptr && word->getSymbol()->getType() == HalvaneSql::BETWEEN;
}

}  // namespace halvane::parsegen
