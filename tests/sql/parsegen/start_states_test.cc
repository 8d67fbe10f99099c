#include "sql/parsegen/start_states.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sql/parsegen/grammar.h"

namespace halvane::parsegen {
namespace {

using antlr4::atn::ATNConfigSet;

// The runtime's own start state of a decision, as SLL prediction computes it.
class RuntimeStartStates : public antlr4::atn::ParserATNSimulator {
 public:
  using ParserATNSimulator::ParserATNSimulator;
  std::unique_ptr<ATNConfigSet> Compute(antlr4::dfa::DFA& dfa) {
    _dfa = &dfa;  // as prediction sets it: the closure reads it
    return computeStartState(dfa.atnStartState, &antlr4::ParserRuleContext::EMPTY,
                             /*fullCtx=*/false);
  }
};

// What tells two sets apart for prediction, field by field, so that a
// difference names itself.
std::string Difference(ATNConfigSet& table, ATNConfigSet& runtime) {
  if (table.configs.size() != runtime.configs.size()) {
    return "sizes " + std::to_string(table.configs.size()) + " and " +
           std::to_string(runtime.configs.size());
  }
  if (table.hasSemanticContext != runtime.hasSemanticContext ||
      table.dipsIntoOuterContext != runtime.dipsIntoOuterContext || table.fullCtx ||
      table.uniqueAlt != runtime.uniqueAlt) {
    return "set flags";
  }
  for (size_t i = 0; i < table.configs.size(); ++i) {
    const antlr4::atn::ATNConfig& a = *table.configs[i];
    const antlr4::atn::ATNConfig& b = *runtime.configs[i];
    const std::string at = "configuration " + std::to_string(i) + ": ";
    if (a.state != b.state || a.alt != b.alt) return at + "state or alternative";
    if (a.reachesIntoOuterContext != b.reachesIntoOuterContext) return at + "outer context";
    if (!(*a.context == *b.context)) return at + "context";
    if (!(*a.semanticContext == *b.semanticContext)) return at + "predicate";
  }
  return "";
}

// Every decision is in the table, and its set is the runtime's, in the same
// order (prediction reads the configurations in order).
TEST(StartStates, EveryDecisionAsTheRuntimeComputesIt) {
  HalvaneSql parser(nullptr);
  const antlr4::atn::ATN& atn = parser.getATN();
  std::vector<antlr4::dfa::DFA> decisions;
  for (size_t i = 0; i < atn.getNumberOfDecisions(); ++i) {
    decisions.emplace_back(atn.getDecisionState(i), i);
  }
  antlr4::atn::PredictionContextCache contexts;
  RuntimeStartStates runtime(&parser, atn, decisions, contexts);
  size_t with_predicates = 0;
  for (size_t i = 0; i < atn.getNumberOfDecisions(); ++i) {
    SCOPED_TRACE("decision " + std::to_string(i));
    std::unique_ptr<ATNConfigSet> table = PrecomputedStartState(atn, i);
    ASSERT_NE(table, nullptr);
    std::unique_ptr<ATNConfigSet> computed = runtime.Compute(decisions[i]);
    EXPECT_EQ(Difference(*table, *computed), "");
    if (table->hasSemanticContext) ++with_predicates;
  }
  // The left-recursive rules' precedence predicates are among them.
  EXPECT_GT(with_predicates, 0u);
}

// The table answers only for the automaton it was computed from.
TEST(StartStates, NothingForAnotherAutomatonOrDecision) {
  HalvaneSql parser(nullptr);
  EXPECT_EQ(PrecomputedStartState(parser.getATN(), parser.getATN().getNumberOfDecisions()),
            nullptr);
  HalvaneSqlLexer lexer(nullptr);
  EXPECT_EQ(PrecomputedStartState(lexer.getATN(), 0), nullptr);
}

}  // namespace
}  // namespace halvane::parsegen
