#include "sql/parsegen/parse_bundle.h"

#include <cstdint>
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

// Thrown out of a full-context prediction when the LL pass goes over its
// budget; caught where that prediction began.
struct LlWorkExhausted {};

}  // namespace

// The parser's prediction: counts the closure steps of full-context
// predictions, and past a budget switches to SLL prediction for the rest of
// the parse. The prediction under way then ends as SLL would have ended it.
class BudgetedSimulator : public antlr4::atn::ParserATNSimulator {
 public:
  // Shares the automaton and DFA caches of the parser's own simulator.
  BudgetedSimulator(antlr4::Parser* parser, antlr4::atn::ParserATNSimulator& shared)
      : ParserATNSimulator(parser, parser->getATN(), shared.decisionToDFA,
                           shared.getSharedContextCache()) {}

  // Counts from zero against `budget`.
  void StartCounting(uint64_t budget) {
    work_ = 0;
    budget_ = budget;
    exhausted_ = false;
  }
  uint64_t work() const { return work_; }
  bool exhausted() const { return exhausted_; }

 protected:
  // Full-context prediction: LL only while the budget lasts. It may be given
  // up only where it advances by one token, before anything of that step is
  // built: nothing of it reaches the shared DFA caches, which never hold
  // full-context results.
  size_t execATNWithFullContext(antlr4::dfa::DFA& dfa, antlr4::dfa::DFAState* d,
                                antlr4::atn::ATNConfigSet* s0, antlr4::TokenStream* input,
                                size_t start_index, antlr4::ParserRuleContext* outer) override {
    full_ctx_start_ = s0;
    try {
      return ParserATNSimulator::execATNWithFullContext(dfa, d, s0, input, start_index, outer);
    } catch (const LlWorkExhausted&) {
    }
    // What SLL prediction answers in the state that asked for full context:
    // the least of the conflicting alternatives, among those whose
    // predicates hold when there are any.
    if (d->predicates.empty()) return d->prediction;
    input->seek(start_index);
    antlrcpp::BitSet alts = evalSemanticContext(d->predicates, outer, true);
    if (alts.count() == 0) throw noViableAlt(input, outer, d->configs.get(), start_index, false);
    return alts.nextSetBit(0);
  }

  std::unique_ptr<antlr4::atn::ATNConfigSet> computeReachSet(antlr4::atn::ATNConfigSet* closure,
                                                             size_t t, bool full_ctx) override {
    if (full_ctx && work_ > budget_) {
      exhausted_ = true;
      setPredictionMode(antlr4::atn::PredictionMode::SLL);
      // The runtime's full-context loop (4.9) holds each set after its first
      // by a plain pointer and frees it only after this call returns.
      if (closure != full_ctx_start_) delete closure;
      throw LlWorkExhausted();
    }
    return ParserATNSimulator::computeReachSet(closure, t, full_ctx);
  }

  void closure_(Ref<antlr4::atn::ATNConfig> const& config, antlr4::atn::ATNConfigSet* configs,
                antlr4::atn::ATNConfig::Set& busy, bool collect_predicates, bool full_ctx,
                int depth, bool treat_eof_as_epsilon) override {
    if (full_ctx) ++work_;
    ParserATNSimulator::closure_(config, configs, busy, collect_predicates, full_ctx, depth,
                                 treat_eof_as_epsilon);
  }

 private:
  uint64_t work_ = 0;
  uint64_t budget_ = UINT64_MAX;
  bool exhausted_ = false;
  // The set the current full-context prediction started from; its caller
  // owns it.
  const antlr4::atn::ATNConfigSet* full_ctx_start_ = nullptr;
};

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

  void enterRule(antlr4::ParserRuleContext* ctx, size_t state, size_t rule) override {
    HalvaneSql::enterRule(ctx, state, rule);
    Entered(ctx);
  }
  void enterRecursionRule(antlr4::ParserRuleContext* ctx, size_t state, size_t rule,
                          int precedence) override {
    HalvaneSql::enterRecursionRule(ctx, state, rule, precedence);
    Entered(ctx);
  }
  void pushNewRecursionContext(antlr4::ParserRuleContext* ctx, size_t state, size_t rule) override {
    HalvaneSql::pushNewRecursionContext(ctx, state, rule);
    Entered(ctx);
  }

  // The first context entered, the root; null before the parse.
  antlr4::ParserRuleContext* root() const { return open_.empty() ? nullptr : open_.front(); }
  // The context that passed the bound.
  antlr4::ParserRuleContext* too_deep() const { return too_deep_; }

  void ResetDepth() {
    open_.clear();
    too_deep_ = nullptr;
  }

 private:
  void Entered(antlr4::ParserRuleContext* ctx) {
    while (!open_.empty() && open_.back() != ctx->parent) open_.pop_back();
    open_.push_back(ctx);
    if (open_.size() > static_cast<size_t>(kMaxParseDepth)) {
      too_deep_ = ctx;
      throw NestingTooDeep();
    }
  }

  std::vector<antlr4::ParserRuleContext*> open_;
  antlr4::ParserRuleContext* too_deep_ = nullptr;
};

ParseBundle::ParseBundle(std::string_view text, Prediction prediction)
    : input_(text),
      stream_(&input_),
      lexer_(&stream_),
      tokens_(&lexer_),
      parser_(std::make_unique<DepthBoundParser>(&tokens_)),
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

HalvaneSql::StartContext* ParseBundle::Start() {
  if (root_ != nullptr) return root_;
  if (prediction_ == Prediction::kTwoStage) {
    root_ = ParseWithSll();
    if (root_ != nullptr) return root_;
    Rewind();
    reparsed_ = true;
    simulator_->StartCounting(ll_work_budget_);
  }
  root_ = ParseWithLl();
  return root_;
}

bool ParseBundle::ll_work_exhausted() const { return simulator_->exhausted(); }

uint64_t ParseBundle::ll_work() const { return simulator_->work(); }

HalvaneSql::StartContext* ParseBundle::ParseWithSll() {
  RecordedErrors lexer_errors;
  lexer_.removeErrorListeners();
  lexer_.addErrorListener(&lexer_errors);
  parser_->removeErrorListeners();
  auto default_strategy = parser_->getErrorHandler();
  parser_->setErrorHandler(std::make_shared<antlr4::BailErrorStrategy>());
  simulator_->setPredictionMode(antlr4::atn::PredictionMode::SLL);

  HalvaneSql::StartContext* root = nullptr;
  try {
    root = parser_->start();
  } catch (const antlr4::ParseCancellationException&) {
    // A syntax error, or an SLL conflict resolved the wrong way.
  } catch (const NestingTooDeep&) {
    // SLL may have gone deep into an alternative LL would not take.
  } catch (const std::exception&) {
    // Whatever it is, the LL pass meets it again and reports it.
  }

  simulator_->setPredictionMode(antlr4::atn::PredictionMode::LL);
  parser_->setErrorHandler(default_strategy);
  InstallListeners();
  if (root != nullptr) {
    for (const auto& listener : listeners_) lexer_errors.ReplayTo(*listener);
  }
  return root;
}

void ParseBundle::Rewind() {
  lexer_.reset();                     // back to the first character, default mode
  tokens_.setTokenSource(&lexer_);    // drops the tokens of the first pass
  parser_->setTokenStream(&tokens_);  // frees the first pass's tree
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

void ParseBundle::InstallListeners() {
  lexer_.removeErrorListeners();
  parser_->removeErrorListeners();
  for (const auto& listener : listeners_) {
    lexer_.addErrorListener(listener.get());
    parser_->addErrorListener(listener.get());
  }
}

}  // namespace halvane::parsegen
