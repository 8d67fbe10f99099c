// The parse bundle's parser: the generated parser with the one precedence
// rule the grammar cannot say (the low bound of BETWEEN). Belongs to one
// bundle, and so to one thread.
//
// Written against internals of the ANTLR 4.9 C++ runtime (the parser's
// recursion, consume and tree-building steps, which it overrides), which other
// releases change without notice; the build takes no other release
// (cmake/antlr4_runtime.cmake).
#pragma once

#include <cstddef>

#include "sql/parsegen/grammar.h"
#include "sql/parsegen/node_pool.h"

namespace halvane::parsegen {

class BundleParser : public HalvaneSql {
 public:
  using HalvaneSql::HalvaneSql;

  void enterRecursionRule(antlr4::ParserRuleContext* ctx, size_t state, size_t rule,
                          int precedence) override;

  // The low bound of BETWEEN takes no AND or OR of its own: in
  // `x between 1 and 2 and y` the second AND joins the BETWEEN to y, as in
  // every SQL dialect. The grammar leaves that bound at the loosest level,
  // where the first AND is ambiguous and the parse took it greedily,
  // reading `x between (1 and 2) and y`. Written parentheses still allow
  // either. The answer depends on the precedence level alone, which is what
  // the runtime's prediction caches are keyed by.
  bool precpred(antlr4::RuleContext* ctx, int precedence) override;

  // The runtime's, with the token node drawn from the parse's free lists
  // (PooledTerminalNode).
  antlr4::Token* consume() override;

 protected:
  // The runtime's, without its dynamic_cast of the parent at every rule
  // entered: the parent of a context this parser makes is always a rule
  // context.
  void addContextToParseTree() override;

 private:
  // Levels of the expression rule's AND and OR operators, and the level the
  // low bound of a BETWEEN is parsed at (no real level).
  static constexpr int kAndLevel = 10;
  static constexpr int kOrLevel = 9;
  static constexpr int kBetweenLowBound = 100;

  // Whether `ctx` is entered right after the word BETWEEN of its parent.
  bool FollowsBetween(antlr4::ParserRuleContext* ctx) const;
};

}  // namespace halvane::parsegen
