/*
 * Builds the parsing pipeline for one text: the decoded input, case-changing stream, lexer, token
 * arena, token buffer and parser, each pointing at the parts built before it. The constructor then
 * clears the console listeners, sends tokens through the pooled factory and the arena, and gives
 * the parser a budgeted simulator over the shared prediction cache. Statistics combine the reparse
 * flag with the simulator's counters, and InstallListeners puts the kept listeners back on both
 * recognizers.
 */
#include "sql/parsegen/parse_bundle.h"

#include <memory>

#include "sql/parsegen/budgeted_simulator.h"
#include "sql/parsegen/bundle_parser.h"
#include "sql/parsegen/node_pool.h"
#include "sql/parsegen/prediction_cache.h"
#include "sql/parsegen/token_buffer.h"

namespace halvane::parsegen {

// Members are built in declaration order, so input_ exists before ll_work_budget_ reads its size.
// Without a budget in the options, a text of size 1,000 gets 30,000 + 10 × 1,000 = 40,000 units.
ParseBundle::ParseBundle(std::string_view text, ParseOptions options)
    : input_(text),
      stream_(&input_),
      lexer_(&stream_),
      token_arena_(&lexer_, &stream_, &input_),
      tokens_(std::make_unique<TokenBuffer>(&lexer_, &input_)),
      parser_(std::make_unique<BundleParser>(tokens_.get())),
      prediction_(options.prediction),
      ll_work_budget_(
          options.ll_work_budget.value_or(kLlWorkBase + kLlWorkPerCharacter * input_.size())) {
  lexer_.removeErrorListeners();
  parser_->removeErrorListeners();
  lexer_.setTokenFactory(&PooledTokenFactory::Instance());
  lexer_.SetTokenArena(&token_arena_);
  // The parser deletes the simulator it is given, and the one it replaces.
  cache_ = PredictionCache::Current(parser_->getATN());
  // The raw pointer is kept after the parser takes ownership, so statistics() and set_use_memo can
  // reach the simulator.
  simulator_ = new BudgetedSimulator(parser_.get(), *cache_);
  parser_->setInterpreter(simulator_);
  simulator_->set_use_memo(options.prediction_memo);
}

ParseBundle::~ParseBundle() = default;

HalvaneSql& ParseBundle::parser() { return *parser_; }

void ParseBundle::SetCompletedRuleSink(CompletedRuleSink* sink) {
  parser_->SetCompletedRuleSink(sink);
}

antlr4::CommonTokenStream& ParseBundle::tokens() { return *tokens_; }

ParseStatistics ParseBundle::statistics() const {
  ParseStatistics statistics;
  statistics.reparsed_with_full_ll = reparsed_;
  statistics.shortcut_predictions = simulator_->shortcut().shortcuts();
  statistics.ll_work_exhausted = simulator_->exhausted();
  statistics.ll_work = simulator_->work();
  statistics.replayed_predictions = simulator_->replayed();
  return statistics;
}

void ParseBundle::InstallListeners() {
  // Clearing first means that repeated calls leave each kept listener installed once, not stacked.
  lexer_.removeErrorListeners();
  parser_->removeErrorListeners();
  for (const auto& listener : listeners_) {
    lexer_.addErrorListener(listener.get());
    parser_->addErrorListener(listener.get());
  }
}

}  // namespace halvane::parsegen
