#include "sql/parsegen/parse_bundle.h"

#include <exception>
#include <string>
#include <vector>

namespace halvane::parsegen {
namespace {

// Thrown out of the generated parse methods when the tree gets too deep. It is
// no RecognitionException, so no rule frame catches it: every frame runs its
// exit step and the parse ends.
struct NestingTooDeep {};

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

// Watches rule entries of the parser and stops the parse past kMaxParseDepth.
// It never throws on exit events, which also run while the stack unwinds.
//
// The depth is counted, not read from the tree (walking the parent chain at
// every entry made deep texts quadratic). A left-recursive rule announces
// each further operator as an entry of a context that already holds the
// previous one as its child; that runs in the same frame, re-roots the tree
// at the same depth and gets no exit event of its own, so it does not count.
class NestingGuard : public antlr4::tree::ParseTreeListener {
 public:
  void enterEveryRule(antlr4::ParserRuleContext* ctx) override {
    if (!ctx->children.empty()) return;
    if (root_ == nullptr) root_ = ctx;
    if (++depth_ > kMaxParseDepth) {
      too_deep_ = ctx;
      throw NestingTooDeep();
    }
  }
  void exitEveryRule(antlr4::ParserRuleContext* /*ctx*/) override { --depth_; }
  void visitTerminal(antlr4::tree::TerminalNode* /*node*/) override {}
  void visitErrorNode(antlr4::tree::ErrorNode* /*node*/) override {}

  // The first node entered, the root; null before the parse.
  antlr4::ParserRuleContext* root() const { return root_; }
  // The node that passed the bound.
  antlr4::ParserRuleContext* too_deep() const { return too_deep_; }

  void Reset() {
    depth_ = 0;
    root_ = nullptr;
    too_deep_ = nullptr;
  }

 private:
  int depth_ = 0;
  antlr4::ParserRuleContext* root_ = nullptr;
  antlr4::ParserRuleContext* too_deep_ = nullptr;
};

ParseBundle::ParseBundle(std::string_view text, Prediction prediction)
    : input_(text),
      stream_(&input_),
      lexer_(&stream_),
      tokens_(&lexer_),
      parser_(&tokens_),
      guard_(std::make_unique<NestingGuard>()),
      prediction_(prediction) {
  lexer_.removeErrorListeners();
  parser_.removeErrorListeners();
  parser_.addParseListener(guard_.get());
}

ParseBundle::~ParseBundle() = default;

HalvaneSql::StartContext* ParseBundle::Start() {
  if (root_ != nullptr) return root_;
  if (prediction_ == Prediction::kTwoStage) {
    root_ = ParseWithSll();
    if (root_ != nullptr) return root_;
    Rewind();
    reparsed_ = true;
  }
  root_ = ParseWithLl();
  return root_;
}

HalvaneSql::StartContext* ParseBundle::ParseWithSll() {
  RecordedErrors lexer_errors;
  lexer_.removeErrorListeners();
  lexer_.addErrorListener(&lexer_errors);
  parser_.removeErrorListeners();
  auto default_strategy = parser_.getErrorHandler();
  parser_.setErrorHandler(std::make_shared<antlr4::BailErrorStrategy>());
  auto* simulator = parser_.getInterpreter<antlr4::atn::ParserATNSimulator>();
  simulator->setPredictionMode(antlr4::atn::PredictionMode::SLL);

  HalvaneSql::StartContext* root = nullptr;
  try {
    root = parser_.start();
  } catch (const antlr4::ParseCancellationException&) {
    // A syntax error, or an SLL conflict resolved the wrong way.
  } catch (const NestingTooDeep&) {
    // SLL may have gone deep into an alternative LL would not take.
  } catch (const std::exception&) {
    // Whatever it is, the LL pass meets it again and reports it.
  }

  simulator->setPredictionMode(antlr4::atn::PredictionMode::LL);
  parser_.setErrorHandler(default_strategy);
  InstallListeners();
  if (root != nullptr) {
    for (const auto& listener : listeners_) lexer_errors.ReplayTo(*listener);
  }
  return root;
}

void ParseBundle::Rewind() {
  lexer_.reset();                    // back to the first character, default mode
  tokens_.setTokenSource(&lexer_);   // drops the tokens of the first pass
  parser_.setTokenStream(&tokens_);  // frees the first pass's tree
  guard_->Reset();
}

HalvaneSql::StartContext* ParseBundle::ParseWithLl() {
  try {
    return parser_.start();
  } catch (const NestingTooDeep&) {
    parser_.notifyErrorListeners(guard_->too_deep()->start, "nested too deeply", nullptr);
    return dynamic_cast<HalvaneSql::StartContext*>(guard_->root());
  }
}

void ParseBundle::InstallListeners() {
  lexer_.removeErrorListeners();
  parser_.removeErrorListeners();
  for (const auto& listener : listeners_) {
    lexer_.addErrorListener(listener.get());
    parser_.addErrorListener(listener.get());
  }
}

}  // namespace halvane::parsegen
