#include "sql/parsegen/parse_bundle.h"

namespace halvane::parsegen {
namespace {

// Thrown out of the generated parse methods when the tree gets too deep. It is
// no RecognitionException, so no rule frame catches it: every frame runs its
// exit step and the parse ends.
struct NestingTooDeep {};

}  // namespace

// Watches rule entries of the parser and stops the parse past kMaxParseDepth.
// It never throws on exit events, which also run while the stack unwinds.
class NestingGuard : public antlr4::tree::ParseTreeListener {
 public:
  void enterEveryRule(antlr4::ParserRuleContext* ctx) override {
    if (root_ == nullptr) root_ = ctx;
    if (ctx->depth() > kMaxParseDepth) {
      too_deep_ = ctx;
      throw NestingTooDeep();
    }
  }
  void exitEveryRule(antlr4::ParserRuleContext* /*ctx*/) override {}
  void visitTerminal(antlr4::tree::TerminalNode* /*node*/) override {}
  void visitErrorNode(antlr4::tree::ErrorNode* /*node*/) override {}

  // The first node entered, the root; null before the parse.
  antlr4::ParserRuleContext* root() const { return root_; }
  // The node that passed the bound.
  antlr4::ParserRuleContext* too_deep() const { return too_deep_; }

 private:
  antlr4::ParserRuleContext* root_ = nullptr;
  antlr4::ParserRuleContext* too_deep_ = nullptr;
};

ParseBundle::ParseBundle(std::string_view text)
    : input_(text),
      stream_(&input_),
      lexer_(&stream_),
      tokens_(&lexer_),
      parser_(&tokens_),
      guard_(std::make_unique<NestingGuard>()) {
  lexer_.removeErrorListeners();
  parser_.removeErrorListeners();
  parser_.addParseListener(guard_.get());
}

ParseBundle::~ParseBundle() = default;

HalvaneSql::StartContext* ParseBundle::Start() {
  if (root_ != nullptr) return root_;
  try {
    root_ = parser_.start();
  } catch (const NestingTooDeep&) {
    parser_.notifyErrorListeners(guard_->too_deep()->start, "nested too deeply", nullptr);
    root_ = dynamic_cast<HalvaneSql::StartContext*>(guard_->root());
  }
  return root_;
}

}  // namespace halvane::parsegen
