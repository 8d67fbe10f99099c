// The two passes of ParseBundle::Start.
//
// Full LL prediction costs far more than SLL on some inputs (deep
// parentheses, long chains of joins), and SLL either finds the tree LL would
// find or fails. So a parse first runs with SLL, giving up at the first
// error; only then is everything reset and the text parsed again with LL and
// the default error recovery. Nothing the first pass saw reaches the
// listeners unless it succeeds, so trees, errors and their order are those of
// an LL parse.
//
// A text whose first pass ends at the nesting bound is not parsed again: its
// error is "nested too deeply" there. Nor is one whose parentheses nest past
// the bound (one scan over the tokens tells) when its first pass fails
// otherwise: the error is "nested too deeply" at the first "(" past it. An LL
// pass would look ahead through the same nesting, at a cost growing as n^2,
// and could only report some other error of a text that cannot be accepted
// anyway.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "sql/parsegen/budgeted_simulator.h"
#include "sql/parsegen/depth_bound_parser.h"
#include "sql/parsegen/parse_bundle.h"
#include "sql/parsegen/token_buffer.h"

namespace halvane::parsegen {
namespace {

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

}  // namespace

HalvaneSql::StartContext* ParseBundle::Start() {
  if (root_ != nullptr) return root_;
  if (prediction_ == Prediction::kTwoStage) {
    size_t failed_at = 0;
    root_ = ParseWithSll(failed_at);
    if (root_ != nullptr) return root_;
    simulator_->shortcut().ReplayGroupsBefore(failed_at);
    Rewind();
    reparsed_ = true;
    simulator_->StartCounting(ll_work_budget_);
  }
  root_ = ParseWithLl();
  return root_;
}

HalvaneSql::StartContext* ParseBundle::ParseWithSll(size_t& failed_at) {
  RecordedErrors lexer_errors;
  lexer_.removeErrorListeners();
  lexer_.addErrorListener(&lexer_errors);
  parser_->removeErrorListeners();
  auto default_strategy = parser_->getErrorHandler();
  parser_->setErrorHandler(std::make_shared<antlr4::BailErrorStrategy>());
  simulator_->setPredictionMode(antlr4::atn::PredictionMode::SLL);
  simulator_->shortcut().ShortcutWrappedGroups(tokens_.get());

  HalvaneSql::StartContext* root = nullptr;
  antlr4::Token* too_deep = nullptr;
  try {
    root = parser_->start();
  } catch (const antlr4::ParseCancellationException&) {
    // A syntax error, or an SLL conflict resolved the wrong way.
  } catch (const NestingTooDeep&) {
    too_deep = parser_->too_deep()->start;
  } catch (const std::exception&) {
    // Whatever it is, the LL pass meets it again and reports it.
  }
  // The first token not consumed: every group closed before it parsed whole.
  failed_at = tokens_->index();
  if (root == nullptr && too_deep == nullptr) {
    const size_t deep = simulator_->shortcut().TooDeepParenthesis();
    if (deep != ParenGroups::kNone) too_deep = tokens_->get(deep);
  }

  simulator_->setPredictionMode(antlr4::atn::PredictionMode::LL);
  parser_->setErrorHandler(default_strategy);
  InstallListeners();
  if (too_deep != nullptr) root = dynamic_cast<HalvaneSql::StartContext*>(parser_->root());
  if (root != nullptr) {
    for (const auto& listener : listeners_) lexer_errors.ReplayTo(*listener);
  }
  if (too_deep != nullptr) parser_->notifyErrorListeners(too_deep, "nested too deeply", nullptr);
  return root;
}

void ParseBundle::Rewind() {
  lexer_.reset();                          // back to the first character, default mode
  tokens_->setTokenSource(&lexer_);        // drops the tokens of the first pass
  parser_->setTokenStream(tokens_.get());  // frees the first pass's tree
  parser_->ResetDepth();
}

HalvaneSql::StartContext* ParseBundle::ParseWithLl() {
  try {
    return parser_->start();
  } catch (const NestingTooDeep&) {
    parser_->notifyErrorListeners(parser_->too_deep()->start, "nested too deeply", nullptr);
    return dynamic_cast<HalvaneSql::StartContext*>(parser_->root());
  }
}

}  // namespace halvane::parsegen
