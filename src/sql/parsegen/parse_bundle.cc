#include "sql/parsegen/parse_bundle.h"

#include <memory>

#include "sql/parsegen/budgeted_simulator.h"
#include "sql/parsegen/depth_bound_parser.h"
#include "sql/parsegen/token_buffer.h"

namespace halvane::parsegen {

ParseBundle::ParseBundle(std::string_view text, Prediction prediction)
    : input_(text),
      stream_(&input_),
      lexer_(&stream_),
      tokens_(std::make_unique<TokenBuffer>(&lexer_)),
      parser_(std::make_unique<DepthBoundParser>(tokens_.get())),
      prediction_(prediction),
      ll_work_budget_(kLlWorkBase + kLlWorkPerCharacter * input_.size()) {
  lexer_.removeErrorListeners();
  parser_->removeErrorListeners();
  // The parser deletes the simulator it is given, and the one it replaces.
  simulator_ = new BudgetedSimulator(parser_.get(),
                                     *parser_->getInterpreter<antlr4::atn::ParserATNSimulator>());
  parser_->setInterpreter(simulator_);
}

ParseBundle::~ParseBundle() = default;

HalvaneSql& ParseBundle::parser() { return *parser_; }

antlr4::CommonTokenStream& ParseBundle::tokens() { return *tokens_; }

uint64_t ParseBundle::shortcut_predictions() const { return simulator_->shortcut().shortcuts(); }

void ParseBundle::set_prediction_memo(bool use) { simulator_->set_use_memo(use); }

uint64_t ParseBundle::replayed_predictions() const { return simulator_->replayed(); }

bool ParseBundle::ll_work_exhausted() const { return simulator_->exhausted(); }

uint64_t ParseBundle::ll_work() const { return simulator_->work(); }

void ParseBundle::InstallListeners() {
  lexer_.removeErrorListeners();
  parser_->removeErrorListeners();
  for (const auto& listener : listeners_) {
    lexer_.addErrorListener(listener.get());
    parser_->addErrorListener(listener.get());
  }
}

}  // namespace halvane::parsegen
