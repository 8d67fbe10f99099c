// The parse bundle's parser: the generated parser, bounded in depth, with the
// one precedence rule the grammar cannot say (the low bound of BETWEEN).
// Belongs to one bundle, and so to one thread.
#pragma once

#include <cstddef>
#include <vector>

#include "sql/parsegen/grammar.h"

namespace halvane::parsegen {

// Thrown out of the generated parse methods when the tree gets too deep. It is
// no RecognitionException, so no rule frame catches it: every frame runs its
// exit step and the parse ends.
struct NestingTooDeep {};

// The generated parser, stopping the parse past kMaxParseDepth.
//
// The depth is counted, not read from the tree (walking the parent chain at
// every entry made deep texts quadratic), and without a parse listener, whose
// events cost every rule entry, exit and token a few virtual calls and failed
// casts. Exits cannot be watched, so the rules entered are kept on a stack
// that an entry first unwinds to the new rule's parent: each context is
// pushed and popped once.
//
// Invariants, between two entries:
// 1. open_ holds the chain of contexts from the root to the one entered last,
//    each the parent of the next; the rules still running are a prefix of it.
// 2. A left-recursive rule that takes a further operator replaces its context
//    by a new one with the same parent, which takes the old one's place.
class DepthBoundParser : public HalvaneSql {
 public:
  using HalvaneSql::HalvaneSql;

  void enterRule(antlr4::ParserRuleContext* ctx, size_t state, size_t rule) override;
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
  void pushNewRecursionContext(antlr4::ParserRuleContext* ctx, size_t state, size_t rule) override;

  // The first context entered, the root; null before the parse.
  antlr4::ParserRuleContext* root() const { return open_.empty() ? nullptr : open_.front(); }
  // The context that passed the bound.
  antlr4::ParserRuleContext* too_deep() const { return too_deep_; }

  void ResetDepth() {
    open_.clear();
    too_deep_ = nullptr;
  }

 private:
  void Entered(antlr4::ParserRuleContext* ctx);

  // Levels of the expression rule's AND and OR operators, and the level the
  // low bound of a BETWEEN is parsed at (no real level).
  static constexpr int kAndLevel = 10;
  static constexpr int kOrLevel = 9;
  static constexpr int kBetweenLowBound = 100;

  // Whether `ctx` is entered right after the word BETWEEN of its parent.
  static bool FollowsBetween(antlr4::ParserRuleContext* ctx);

  std::vector<antlr4::ParserRuleContext*> open_;
  antlr4::ParserRuleContext* too_deep_ = nullptr;
};

}  // namespace halvane::parsegen
