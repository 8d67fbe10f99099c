#include "sql/parsegen/parse_bundle.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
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

// The decision among the first alternatives of `expression`, and the one of
// them that is a parenthesised expression or query; LPAREN starts no other
// but the struct literal. The numbers are the generated parser's; a grammar
// that moves them turns the shortcut off (ShortcutFitsGrammar).
constexpr size_t kExpressionPrimaryDecision = 54;
constexpr size_t kParenthesisedAlternative = 5;

// Whether the decision and alternative above are still the ones meant: the
// decision opens a block of rule `expression` whose alternative begins with
// LPAREN.
bool ShortcutFitsGrammar(const antlr4::atn::ATN& atn) {
  if (kExpressionPrimaryDecision >= atn.decisionToState.size()) return false;
  const antlr4::atn::DecisionState* decision = atn.decisionToState[kExpressionPrimaryDecision];
  if (decision->ruleIndex != HalvaneSql::RuleExpression ||
      decision->transitions.size() < kParenthesisedAlternative) {
    return false;
  }
  const antlr4::atn::ATNState* state = decision->transitions[kParenthesisedAlternative - 1]->target;
  for (int steps = 0; steps < 4 && state->transitions.size() == 1; ++steps) {
    const antlr4::atn::Transition* t = state->transitions[0];
    if (t->getSerializationType() == antlr4::atn::Transition::ATOM) {
      return static_cast<const antlr4::atn::AtomTransition*>(t)->_label == kTokenLparen;
    }
    if (!t->isEpsilon()) return false;
    state = t->target;
  }
  return false;
}

// Full-context predictions made before on this thread, given again without
// the work. Such a prediction reads only the decision, the stack of rule
// invocations it starts from, the precedence of the innermost left-recursive
// rule (precedence predicates read nothing else; the grammar has no other
// predicates) and the types of the tokens it looks at, one after the other.
// So an entry whose tokens all come again is what the prediction would
// answer. Console texts are parsed again and again: each Tab parses the
// text before the cursor, which usually ends in a syntax error and so takes
// the LL pass, where these predictions are made.
//
// Invariants:
// 1. Under one key no entry's tokens begin another's: a prediction that
//    stopped after some tokens stops there whatever follows.
// 2. size_ counts the entries and stays at most kMaxEntries; a memo that
//    would grow past it starts again empty.
class FullContextMemo {
 public:
  struct Entry {
    std::vector<size_t> tokens;  // types, from the decision's first token on
    size_t alt;
    uint64_t work;  // closure steps the prediction took
  };

  static FullContextMemo& ThisThread() {
    thread_local FullContextMemo memo;
    return memo;
  }

  static std::string Key(size_t decision, int precedence, const antlr4::RuleContext* ctx) {
    std::string key;
    auto put = [&key](size_t value) {
      key.append(reinterpret_cast<const char*>(&value), sizeof(value));
    };
    put(decision);
    put(static_cast<size_t>(precedence));
    for (; ctx != nullptr; ctx = static_cast<const antlr4::RuleContext*>(ctx->parent)) {
      put(ctx->invokingState);
    }
    return key;
  }

  // The entry under `key` whose tokens come next in `input` from `start`,
  // or null. Reads no token past the first that differs, which the
  // prediction itself would read too; leaves the stream where it was.
  const Entry* Find(const std::string& key, antlr4::TokenStream& input, size_t start) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    const size_t at = input.index();
    input.seek(start);
    const Entry* found = nullptr;
    for (const Entry& entry : it->second) {
      size_t same = 0;
      while (same < entry.tokens.size() &&
             input.LA(static_cast<ssize_t>(same) + 1) == entry.tokens[same]) {
        ++same;
      }
      if (same == entry.tokens.size()) {
        found = &entry;
        break;
      }
    }
    input.seek(at);
    return found;
  }

  void Add(std::string key, Entry entry) {
    if (size_ >= kMaxEntries) {
      entries_.clear();
      size_ = 0;
    }
    entries_[std::move(key)].push_back(std::move(entry));
    ++size_;
  }

 private:
  // About 200 bytes each: the memo stays under a megabyte per thread.
  static constexpr size_t kMaxEntries = 4096;
  std::unordered_map<std::string, std::vector<Entry>> entries_;
  size_t size_ = 0;
};

}  // namespace

// The buffered token stream, able to lex ahead to a given token.
class TokenBuffer : public antlr4::CommonTokenStream {
 public:
  using CommonTokenStream::CommonTokenStream;

  // Whether the token at `index` exists, lexing up to it.
  bool Reach(size_t index) {
    lazyInit();
    return sync(index);
  }
};

// Which ")" closes each "(", found by one scan over the tokens that goes only
// as far as it is asked to. The text lexes the same in both passes, so what
// the first pass found holds for the second.
class ParenGroups {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // The index of the token closing the group opened at `open`, or kNone when
  // nothing closes it. Lexes up to that token.
  size_t Close(TokenBuffer& tokens, size_t open) {
    while (Known(open) == kUnknown && !at_end_) Step(tokens);
    const size_t close = Known(open);
    return close == kUnknown ? kNone : close;
  }

  // Scans every token before `end` (to the end of the text by default).
  void ScanTo(TokenBuffer& tokens, size_t end = kNone) {
    while (next_ < end && !at_end_) Step(tokens);
  }

  // The first "(" inside kMaxParseDepth others, or kNone, among the tokens
  // scanned. A text with one cannot be accepted: every pair of parentheses of
  // the grammar encloses rules of its own.
  size_t too_deep() const { return too_deep_; }

  // Whether the group opened at `open` is closed and holds exactly one
  // group, "((...))", as far as the tokens scanned tell.
  bool Wraps(size_t open) const { return open < wraps_.size() && wraps_[open]; }

  // The closing token of `open` among the tokens scanned, or kNone.
  size_t KnownClose(size_t open) const {
    const size_t close = Known(open);
    return close == kUnknown ? kNone : close;
  }

 private:
  static constexpr size_t kUnknown = static_cast<size_t>(-2);

  size_t Known(size_t open) const { return open < close_.size() ? close_[open] : kUnknown; }

  void Step(TokenBuffer& tokens) {
    if (!tokens.Reach(next_)) {
      at_end_ = true;
      return;
    }
    antlr4::Token* token = tokens.get(next_);
    const size_t type = token->getType();
    if (type == antlr4::Token::EOF) {
      at_end_ = true;
      return;
    }
    if (token->getChannel() == antlr4::Token::DEFAULT_CHANNEL) {
      if (awaiting_first_ != kNone) first_inner_[awaiting_first_] = next_;
      awaiting_first_ = kNone;
      if (type == kTokenLparen || type == kTokenDefaultLparen) {
        if (open_.size() == static_cast<size_t>(kMaxParseDepth) && too_deep_ == kNone) {
          too_deep_ = next_;
        }
        open_.push_back(next_);
        if (close_.size() <= next_) {
          close_.resize(next_ + 1, kUnknown);
          first_inner_.resize(next_ + 1, kNone);
          wraps_.resize(next_ + 1, false);
        }
        awaiting_first_ = next_;
      } else if (type == kTokenRparen && !open_.empty()) {
        const size_t open = open_.back();
        open_.pop_back();
        close_[open] = next_;
        const size_t inner = first_inner_[open];
        wraps_[open] = inner != kNone && Known(inner) != kUnknown && Known(inner) == last_;
      }
      last_ = next_;
    }
    ++next_;
  }

  std::vector<size_t> close_;        // by the index of "(": its ")", or kUnknown
  std::vector<size_t> first_inner_;  // by the index of "(": the next token
  std::vector<bool> wraps_;          // by the index of "(": see Wraps()
  size_t awaiting_first_ = kNone;    // a "(" whose next token is not scanned yet
  size_t last_ = kNone;              // the last token of the default channel
  std::vector<size_t> open_;         // groups scanned into and not closed yet
  size_t next_ = 0;                  // the next token to scan
  bool at_end_ = false;
  size_t too_deep_ = kNone;
};

// The tokens from a "(" on as prediction would see them if the group right
// after it were one literal: the "(", an INT_LITERAL, then the tokens after
// that group's ")" (of the default channel). Only the moves prediction makes
// are supported.
class CollapsedStream : public antlr4::TokenStream {
 public:
  // Requires: the tokens up to `inner_close` are lexed; `tokens` outlives
  // the stream.
  CollapsedStream(TokenBuffer& tokens, size_t open, size_t inner_close)
      : tokens_(tokens), literal_(kTokenIntLiteral, "1"), next_(inner_close + 1) {
    view_.push_back(tokens.get(open));
    view_.push_back(&literal_);
  }

  antlr4::Token* LT(ssize_t k) override {
    if (k < 1) return k == 0 || position_ == 0 ? nullptr : view_[position_ - 1];
    return Fetch(position_ + static_cast<size_t>(k) - 1);
  }
  size_t LA(ssize_t i) override {
    antlr4::Token* token = LT(i);
    return token == nullptr ? 0 : token->getType();
  }
  void consume() override { ++position_; }
  ssize_t mark() override { return -1; }
  void release(ssize_t) override {}
  size_t index() override { return position_; }
  void seek(size_t index) override { position_ = index; }
  size_t size() override { return view_.size(); }
  std::string getSourceName() const override { return tokens_.getSourceName(); }
  antlr4::Token* get(size_t index) const override {
    return view_[std::min(index, view_.size() - 1)];
  }
  antlr4::TokenSource* getTokenSource() const override { return tokens_.getTokenSource(); }
  std::string getText(const antlr4::misc::Interval&) override { return ""; }
  std::string getText() override { return ""; }
  std::string getText(antlr4::RuleContext*) override { return ""; }
  std::string getText(antlr4::Token*, antlr4::Token*) override { return ""; }

 private:
  antlr4::Token* Fetch(size_t index) {
    while (view_.size() <= index && view_.back()->getType() != antlr4::Token::EOF &&
           tokens_.Reach(next_)) {
      antlr4::Token* token = tokens_.get(next_++);
      if (token->getChannel() == antlr4::Token::DEFAULT_CHANNEL) view_.push_back(token);
    }
    return view_[std::min(index, view_.size() - 1)];
  }

  TokenBuffer& tokens_;
  antlr4::CommonToken literal_;
  std::vector<antlr4::Token*> view_;
  size_t next_;  // the next token of `tokens_` to look at
  size_t position_ = 0;
};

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

  void set_use_memo(bool use) { use_memo_ = use; }
  uint64_t replayed() const { return replayed_; }

  // The first pass: a "(" around exactly one group opens a parenthesised
  // expression; the alternative of every "(" predicted is kept.
  void ShortcutWrappedGroups(TokenBuffer* tokens) {
    tokens_ = tokens;
    groups_ = ParenGroups();
    ll_shortcuts_ = false;
    valid_until_ = 0;
    replay_.clear();
    taken_.clear();
    shortcuts_ = 0;
  }
  // The LL pass after a first pass that failed at token `failed_at`: the
  // groups closed before it get the first pass's alternatives again.
  void ReplayGroupsBefore(size_t failed_at) {
    groups_.ScanTo(*tokens_, failed_at);
    replay_.clear();
    for (const auto& [open, alt] : taken_) {
      const size_t close = groups_.Close(*tokens_, open);
      if (close != ParenGroups::kNone && close < failed_at) replay_.emplace(open, alt);
    }
    taken_.clear();
    tokens_ = nullptr;
    ll_shortcuts_ = true;
  }
  uint64_t shortcuts() const { return shortcuts_; }

  // During the first pass: the first "(" nested past the bound, scanning the
  // whole text; kNone when there is none.
  size_t TooDeepParenthesis() {
    groups_.ScanTo(*tokens_);
    return groups_.too_deep();
  }

  size_t adaptivePredict(antlr4::TokenStream* input, size_t decision,
                         antlr4::ParserRuleContext* outer) override {
    if (decision != kExpressionPrimaryDecision || (tokens_ == nullptr && !ll_shortcuts_) ||
        input->LA(1) != kTokenLparen || !fits_grammar_) {
      return ParserATNSimulator::adaptivePredict(input, decision, outer);
    }
    const size_t open = input->LT(1)->getTokenIndex();
    if (tokens_ == nullptr) return PredictInLlPass(input, decision, outer, open);
    size_t alt;
    if (WrapsOneGroup(input, open)) {
      ++shortcuts_;
      alt = kParenthesisedAlternative;
    } else if (std::optional<size_t> over = PredictOverFirstGroup(input, decision, outer, open)) {
      ++shortcuts_;
      alt = *over;
    } else {
      alt = ParserATNSimulator::adaptivePredict(input, decision, outer);
    }
    taken_[open] = alt;
    return alt;
  }

 protected:
  // Full-context prediction: LL only while the budget lasts. It may be given
  // up only where it advances by one token, before anything of that step is
  // built: nothing of it reaches the shared DFA caches, which never hold
  // full-context results.
  size_t execATNWithFullContext(antlr4::dfa::DFA& dfa, antlr4::dfa::DFAState* d,
                                antlr4::atn::ATNConfigSet* s0, antlr4::TokenStream* input,
                                size_t start_index, antlr4::ParserRuleContext* outer) override {
    if (replay_alt_.has_value()) {
      const size_t alt = *replay_alt_;
      replay_alt_.reset();
      return alt;
    }
    full_ctx_start_ = s0;
    try {
      const size_t alt =
          ParserATNSimulator::execATNWithFullContext(dfa, d, s0, input, start_index, outer);
      if (recording_) {
        FullContextMemo::ThisThread().Add(
            std::move(memo_key_), {std::move(recorded_tokens_), alt, work_ - work_at_start_});
        recording_ = false;
      }
      return alt;
    } catch (const LlWorkExhausted&) {
      recording_ = false;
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
    if (full_ctx && recording_) recorded_tokens_.push_back(t);
    return ParserATNSimulator::computeReachSet(closure, t, full_ctx);
  }

  // Called with full context only right before execATNWithFullContext, for
  // the set it starts from. A prediction found in the memo is charged to the
  // budget as if made again, so the budget runs out exactly where it would;
  // the empty set returned is never read.
  std::unique_ptr<antlr4::atn::ATNConfigSet> computeStartState(antlr4::atn::ATNState* p,
                                                               antlr4::RuleContext* ctx,
                                                               bool full_ctx) override {
    recording_ = false;
    if (!full_ctx || !use_memo_) return ParserATNSimulator::computeStartState(p, ctx, full_ctx);
    std::string key = FullContextMemo::Key(_dfa->decision, parser->getPrecedence(), ctx);
    const FullContextMemo::Entry* hit =
        FullContextMemo::ThisThread().Find(key, *_input, _startIndex);
    if (hit != nullptr && work_ <= budget_ && hit->work <= budget_ - work_) {
      work_ += hit->work;
      replay_alt_ = hit->alt;
      ++replayed_;
      return std::make_unique<antlr4::atn::ATNConfigSet>(true);
    }
    memo_key_ = std::move(key);
    recorded_tokens_.clear();
    work_at_start_ = work_;
    recording_ = true;
    return ParserATNSimulator::computeStartState(p, ctx, full_ctx);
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
  // The memo: the answer found for the prediction under way, or what the
  // prediction under way will be kept under.
  bool use_memo_ = true;
  std::optional<size_t> replay_alt_;
  uint64_t replayed_ = 0;
  bool recording_ = false;
  std::string memo_key_;
  std::vector<size_t> recorded_tokens_;
  uint64_t work_at_start_ = 0;

  // Whether the "(" at `open` holds exactly one group: "((...))". Both its
  // alternatives then take the text up to its ")" in the same way (a
  // parenthesised expression, or a struct of one field), and prediction
  // settles such an ambiguity on the first. Should the inner group not parse,
  // the pass fails anyway.
  //
  // In a text nested past the bound, which cannot be accepted, an unclosed
  // "((" is taken the same way, so the pass meets the bound at once.
  bool WrapsOneGroup(antlr4::TokenStream* input, size_t open) {
    if (input->LA(2) != kTokenLparen) return false;
    if (groups_.Close(*tokens_, open) == ParenGroups::kNone) {
      return groups_.too_deep() != ParenGroups::kNone;
    }
    return groups_.Wraps(open);
  }

  // A "(" whose content begins with a group, "((...) + 1)": the group ends a
  // primary whichever way it parses, as a literal would, so prediction over
  // the text with the group taken as one literal predicts the same, without
  // looking through it. Should the group not parse, the pass fails anyway.
  // None when the group is not closed or that prediction meets an error.
  std::optional<size_t> PredictOverFirstGroup(antlr4::TokenStream* input, size_t decision,
                                              antlr4::ParserRuleContext* outer, size_t open) {
    antlr4::Token* inner = input->LT(2);
    if (inner->getType() != kTokenLparen) return std::nullopt;
    const size_t inner_close = groups_.Close(*tokens_, inner->getTokenIndex());
    if (inner_close == ParenGroups::kNone) return std::nullopt;
    CollapsedStream collapsed(*tokens_, open, inner_close);
    try {
      return ParserATNSimulator::adaptivePredict(&collapsed, decision, outer);
    } catch (const antlr4::RecognitionException&) {
      return std::nullopt;
    }
  }

  // The LL pass (the first pass scanned the whole text): the first pass's
  // alternative for a group it parsed whole. Past its error, a "((...))" that
  // LL predicts as parenthesised has been read through to its ")" without an
  // error, so every "((...))" inside is valid and parenthesised too.
  size_t PredictInLlPass(antlr4::TokenStream* input, size_t decision,
                         antlr4::ParserRuleContext* outer, size_t open) {
    auto it = replay_.find(open);
    if (it != replay_.end()) {
      ++shortcuts_;
      return it->second;
    }
    const bool wraps = groups_.Wraps(open);
    if (wraps && open < valid_until_) {
      ++shortcuts_;
      return kParenthesisedAlternative;
    }
    const size_t alt = ParserATNSimulator::adaptivePredict(input, decision, outer);
    if (wraps && alt == kParenthesisedAlternative) {
      valid_until_ = std::max(valid_until_, groups_.KnownClose(open));
    }
    return alt;
  }

  const bool fits_grammar_ = ShortcutFitsGrammar(atn);
  TokenBuffer* tokens_ = nullptr;  // set during the first pass
  ParenGroups groups_;
  std::unordered_map<size_t, size_t> taken_;   // first pass: "(" index -> alternative
  std::unordered_map<size_t, size_t> replay_;  // LL pass: the same, for groups parsed whole
  uint64_t shortcuts_ = 0;
  bool ll_shortcuts_ = false;  // the LL pass of a two-stage parse
  size_t valid_until_ = 0;     // LL pass: groups opened before it are valid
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
    if (precedence == 0 && rule == HalvaneSql::RuleExpression && FollowsBetween(ctx)) {
      precedence = kBetweenLowBound;
    }
    HalvaneSql::enterRecursionRule(ctx, state, rule, precedence);
    Entered(ctx);
  }

  // The low bound of BETWEEN takes no AND or OR of its own: in
  // `x between 1 and 2 and y` the second AND joins the BETWEEN to y, as in
  // every SQL dialect. The grammar leaves that bound at the loosest level,
  // where the first AND is ambiguous and the parse took it greedily,
  // reading `x between (1 and 2) and y`. Written parentheses still allow
  // either. The answer depends on the precedence level alone, which is what
  // the runtime's prediction caches are keyed by.
  bool precpred(antlr4::RuleContext* ctx, int precedence) override {
    if (getPrecedence() == kBetweenLowBound) {
      return precedence != kAndLevel && precedence != kOrLevel;
    }
    return HalvaneSql::precpred(ctx, precedence);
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

  // Levels of the expression rule's AND and OR operators, and the level the
  // low bound of a BETWEEN is parsed at (no real level).
  static constexpr int kAndLevel = 10;
  static constexpr int kOrLevel = 9;
  static constexpr int kBetweenLowBound = 100;

  // Whether `ctx` is entered right after the word BETWEEN of its parent.
  static bool FollowsBetween(antlr4::ParserRuleContext* ctx) {
    auto* parent = dynamic_cast<antlr4::ParserRuleContext*>(ctx->parent);
    if (parent == nullptr || parent->children.empty()) return false;
    auto* word = dynamic_cast<antlr4::tree::TerminalNode*>(parent->children.back());
    return word != nullptr && word->getSymbol()->getType() == HalvaneSql::BETWEEN;
  }

  std::vector<antlr4::ParserRuleContext*> open_;
  antlr4::ParserRuleContext* too_deep_ = nullptr;
};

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

uint64_t ParseBundle::shortcut_predictions() const { return simulator_->shortcuts(); }

void ParseBundle::set_prediction_memo(bool use) { simulator_->set_use_memo(use); }

uint64_t ParseBundle::replayed_predictions() const { return simulator_->replayed(); }

HalvaneSql::StartContext* ParseBundle::Start() {
  if (root_ != nullptr) return root_;
  if (prediction_ == Prediction::kTwoStage) {
    size_t failed_at = 0;
    root_ = ParseWithSll(failed_at);
    if (root_ != nullptr) return root_;
    simulator_->ReplayGroupsBefore(failed_at);
    Rewind();
    reparsed_ = true;
    simulator_->StartCounting(ll_work_budget_);
  }
  root_ = ParseWithLl();
  return root_;
}

bool ParseBundle::ll_work_exhausted() const { return simulator_->exhausted(); }

uint64_t ParseBundle::ll_work() const { return simulator_->work(); }

HalvaneSql::StartContext* ParseBundle::ParseWithSll(size_t& failed_at) {
  RecordedErrors lexer_errors;
  lexer_.removeErrorListeners();
  lexer_.addErrorListener(&lexer_errors);
  parser_->removeErrorListeners();
  auto default_strategy = parser_->getErrorHandler();
  parser_->setErrorHandler(std::make_shared<antlr4::BailErrorStrategy>());
  simulator_->setPredictionMode(antlr4::atn::PredictionMode::SLL);
  simulator_->ShortcutWrappedGroups(tokens_.get());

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
    const size_t deep = simulator_->TooDeepParenthesis();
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

void ParseBundle::InstallListeners() {
  lexer_.removeErrorListeners();
  parser_->removeErrorListeners();
  for (const auto& listener : listeners_) {
    lexer_.addErrorListener(listener.get());
    parser_->addErrorListener(listener.get());
  }
}

}  // namespace halvane::parsegen
