// The two passes of ParseBundle::Start.
//
// The text is lexed whole first: the lexer's modes follow its own actions,
// never the parser, so both passes read these tokens. One scan over them
// refuses a text nested past the bound (nesting_scan.h) before any
// prediction work: ahead of every "(" it could not close, prediction would
// look through the rest of the text, at a cost growing as n^2.
//
// Full LL prediction costs far more than SLL on some inputs (deep
// parentheses, long chains of joins), and SLL either finds the tree LL would
// find or fails. So a parse first runs with SLL, giving up at the first
// error; only then is everything reset and the text parsed again with LL and
// the default error recovery. Nothing the first pass saw reaches the
// listeners unless it succeeds, so trees, errors and their order are those of
// an LL parse.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sql/parsegen/budgeted_simulator.h"
#include "sql/parsegen/bundle_parser.h"
#include "sql/parsegen/nesting_scan.h"
#include "sql/parsegen/parse_bundle.h"
#include "sql/parsegen/token_buffer.h"

namespace halvane::parsegen {

// Keeps the lexer's reports during the SLL pass, to hand them on only if that
// pass stands. Lexer errors do not depend on prediction, but when the pass
// fails the LL pass lexes again and reports them in their LL order.
class RecordedErrors : public antlr4::BaseErrorListener {
 public:
  void syntaxError(antlr4::Recognizer* recognizer, antlr4::Token* offending_symbol, size_t line,
                   size_t char_position_in_line, const std::string& message,
                   std::exception_ptr error) override {
    reports_.push_back({recognizer, offending_symbol, line, char_position_in_line, message, error});
  }

  void ReplayTo(antlr4::ANTLRErrorListener& listener) const {
    for (const Report& r : reports_) {
      listener.syntaxError(r.recognizer, r.offending_symbol, r.line, r.column, r.message, r.error);
    }
  }

 private:
  struct Report {
    antlr4::Recognizer* recognizer;
    antlr4::Token* offending_symbol;
    size_t line;
    size_t column;
    std::string message;
    std::exception_ptr error;
  };
  std::vector<Report> reports_;
};

HalvaneSql::StartContext* ParseBundle::Start() {
  if (started_) return root_;
  started_ = true;
  RecordedErrors lexer_errors;
  lexer_.removeErrorListeners();
  lexer_.addErrorListener(&lexer_errors);
  // Where the lexer's mode changed: the mode after lexing each token.
  std::vector<std::pair<size_t, size_t>> modes;  // first token index, mode
  // Statements average three characters or more a token (blanks are not
  // kept).
  tokens_->Reserve(input_.size() / 3 + 8);
  try {
    for (size_t i = 0; tokens_->Reach(i) && tokens_->TypeAt(i) != antlr4::Token::EOF; ++i) {
      if (modes.empty() || modes.back().second != lexer_.mode) modes.emplace_back(i, lexer_.mode);
    }
  } catch (...) {
    InstallListeners();
    throw;
  }
  const size_t too_deep = FirstTokenNestedTooDeep(*tokens_, kMaxNesting);
  if (too_deep != kNotTooDeep) {
    // The parse stops at that token, in the mode of its statement.
    auto after = std::upper_bound(modes.begin(), modes.end(), std::make_pair(too_deep, SIZE_MAX));
    if (after != modes.begin()) mode_at_stop_ = std::prev(after)->second;
    InstallListeners();
    for (const auto& listener : listeners_) lexer_errors.ReplayTo(*listener);
    parser_->notifyErrorListeners(tokens_->get(too_deep), "nested too deeply", nullptr);
    return nullptr;
  }
  if (prediction_ == Prediction::kTwoStage) {
    size_t failed_at = 0;
    root_ = ParseWithSll(lexer_errors, failed_at);
    if (root_ != nullptr) return root_;
    simulator_->shortcut().ReplayGroupsBefore(failed_at);
    reparsed_ = true;
    simulator_->StartCounting(ll_work_budget_);
  }
  // The LL pass lexes again, so its lexer reports come in their order among
  // the parser's.
  Rewind();
  InstallListeners();
  root_ = parser_->start();
  return root_;
}

HalvaneSql::StartContext* ParseBundle::ParseWithSll(const RecordedErrors& lexer_errors,
                                                    size_t& failed_at) {
  parser_->removeErrorListeners();
  auto default_strategy = parser_->getErrorHandler();
  parser_->setErrorHandler(std::make_shared<antlr4::BailErrorStrategy>());
  simulator_->setPredictionMode(antlr4::atn::PredictionMode::SLL);
  simulator_->shortcut().ShortcutWrappedGroups(tokens_.get());

  HalvaneSql::StartContext* root = nullptr;
  try {
    root = parser_->start();
  } catch (const antlr4::ParseCancellationException&) {
    // A syntax error, or an SLL conflict resolved the wrong way.
  } catch (const std::exception&) {
    // Whatever it is, the LL pass meets it again and reports it.
  }
  // The first token not consumed: every group closed before it parsed whole.
  failed_at = tokens_->index();

  simulator_->setPredictionMode(antlr4::atn::PredictionMode::LL);
  parser_->setErrorHandler(default_strategy);
  if (root != nullptr) {
    InstallListeners();
    for (const auto& listener : listeners_) lexer_errors.ReplayTo(*listener);
  }
  return root;
}

void ParseBundle::Rewind() {
  if (CompletedRuleSink* sink = parser_->completed_rule_sink()) sink->Discarded();
  lexer_.reset();                          // back to the first character, default mode
  tokens_->setTokenSource(&lexer_);        // drops the tokens lexed so far
  parser_->setTokenStream(tokens_.get());  // frees the first pass's tree
  token_arena_.Reset();                    // no token of the first pass is held now
}

}  // namespace halvane::parsegen
