/*
 * Chooses, at the generated parser's `expression` decision on a "(", between a parenthesised
 * expression and the other alternatives without always reading lookahead through to the matching
 * ")". ParenGroups scans the token buffer lazily, one token per Step. For each "(" it records the
 * ")" that closes it, its first inner token, its first nested "(" and whether it wraps exactly one
 * group. ShortcutWrappedGroups resets ParenShortcut for a first pass, which keeps every
 * alternative it predicts in taken_. ReplayGroupsBefore turns it to the LL pass, which replays
 * some of those alternatives. CollapsedStream is a token view handed to the simulator's own
 * prediction, with nested groups collapsed or the text cut short.
 */
#include "sql/parsegen/paren_shortcut.h"

#include <algorithm>
#include <string>

#include "sql/parsegen/token_buffer.h"

namespace halvane::parsegen {
namespace {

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
  // Checked before indexing: a decision number beyond the ATN's table leaves the shortcut off
  // rather than reading out of range.
  if (kExpressionPrimaryDecision >= atn.decisionToState.size()) return false;
  const antlr4::atn::DecisionState* decision = atn.decisionToState[kExpressionPrimaryDecision];
  if (decision->ruleIndex != HalvaneSql::RuleExpression ||
      decision->transitions.size() < kParenthesisedAlternative) {
    return false;
  }
  // Alternatives are numbered from 1, so alternative 5 is the decision state's transition at index
  // 4.
  const antlr4::atn::ATNState* state = decision->transitions[kParenthesisedAlternative - 1]->target;
  // Follows at most four single-transition epsilon steps to the alternative's first token match. A
  // branch, a non-atom non-epsilon transition or a longer chain all count as a mismatch.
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

// The tokens from a "(" on as prediction would see them if every group
// inside it that closes held one literal: the "(", then each token of the
// default channel, a closed group with content as "(", an INT_LITERAL and
// its ")". With a cut, the view ends with an end of input right after the
// token at `cut`, and groups keep their content. Only the moves prediction
// makes are supported.
class CollapsedStream : public antlr4::TokenStream {
 public:
  // Requires: `tokens` and `groups` outlive the stream.
  CollapsedStream(TokenBuffer& tokens, ParenGroups& groups, size_t open,
                  size_t cut = ParenGroups::kNone)
      : tokens_(tokens),
        groups_(groups),
        literal_(kTokenIntLiteral, "1"),
        end_(antlr4::Token::EOF, "<EOF>"),
        next_(open + 1),
        cut_(cut) {
    // Position 0 of the view is the "(" itself, read by prediction as LT(1), while next_ starts
    // just past it.
    view_.push_back(tokens.get(open));
  }

  // The end of input that stands for the text after the cut.
  const antlr4::Token* cut_end() const { return &end_; }

  antlr4::Token* LT(ssize_t k) override {
    // LT(0) has no token, and any negative k yields the token just before the position.
    if (k < 1) return k == 0 || position_ == 0 ? nullptr : view_[position_ - 1];
    return Fetch(position_ + static_cast<size_t>(k) - 1);
  }
  size_t LA(ssize_t i) override {
    antlr4::Token* token = LT(i);
    return token == nullptr ? 0 : token->getType();
  }
  void consume() override { ++position_; }
  // Marks are not needed because the whole view stays in view_, so seek can return to any index.
  ssize_t mark() override { return -1; }
  void release(ssize_t) override {}
  size_t index() override { return position_; }
  void seek(size_t index) override { position_ = index; }
  size_t size() override { return view_.size(); }
  std::string getSourceName() const override { return tokens_.getSourceName(); }
  antlr4::Token* get(size_t index) const override {
    // Indices past the view give its last token, which is the EOF or the cut end when the view
    // ended on one.
    return view_[std::min(index, view_.size() - 1)];
  }
  antlr4::TokenSource* getTokenSource() const override { return tokens_.getTokenSource(); }
  // Text requests yield empty strings; the view serves only token lookups.
  std::string getText(const antlr4::misc::Interval&) override { return ""; }
  std::string getText() override { return ""; }
  std::string getText(antlr4::RuleContext*) override { return ""; }
  std::string getText(antlr4::Token*, antlr4::Token*) override { return ""; }

 private:
  antlr4::Token* Fetch(size_t index) {
    // Extends the view one source token per iteration until it holds `index` or the text has
    // ended, so a prediction that stops early never lexes further.
    while (view_.size() <= index && !ended_) {
      if (!tokens_.Reach(next_)) {
        ended_ = true;
        break;
      }
      antlr4::Token* token = tokens_.get(next_);
      if (token->getChannel() != antlr4::Token::DEFAULT_CHANNEL) {
        ++next_;
        continue;
      }
      view_.push_back(token);
      const size_t type = token->getType();
      if (type == antlr4::Token::EOF) {
        ended_ = true;
      } else if (next_ == cut_) {
        view_.push_back(&end_);
        ended_ = true;
      } else if (cut_ == ParenGroups::kNone &&
                 (type == kTokenLparen || type == kTokenDefaultLparen)) {
        // Close may lex ahead to the matching ")". Example: for "( a ( b c ) )" at 0..6 opened at
        // 0, the "(" at 2 is followed by the literal and the ")" at 5, next_ becomes 5 then 6, and
        // the view reads "( a ( 1 ) )". An empty "()" or unclosed group stays as it is.
        const size_t close = groups_.Close(tokens_, next_);
        if (close != ParenGroups::kNone && groups_.HasContent(next_)) {
          view_.push_back(&literal_);
          view_.push_back(tokens_.get(close));
          next_ = close;
        }
      }
      ++next_;
    }
    return view_[std::min(index, view_.size() - 1)];
  }

  TokenBuffer& tokens_;
  ParenGroups& groups_;
  antlr4::CommonToken literal_;
  antlr4::CommonToken end_;
  std::vector<antlr4::Token*> view_;
  size_t next_;  // the next token of `tokens_` to look at
  const size_t cut_;
  bool ended_ = false;
  size_t position_ = 0;
};

}  // namespace

size_t ParenGroups::Close(TokenBuffer& tokens, size_t open) {
  while (Known(open) == kUnknown && !at_end_) Step(tokens);
  const size_t close = Known(open);
  return close == kUnknown ? kNone : close;
}

size_t ParenGroups::FirstNested(TokenBuffer& tokens, size_t open) {
  // A first_nested_ slot that exists but still holds kNone means the group is open and no nested
  // "(" has been found yet, so scanning continues.
  while ((open >= first_nested_.size() || first_nested_[open] == kNone) &&
         Known(open) == kUnknown && !at_end_) {
    Step(tokens);
  }
  return open < first_nested_.size() ? first_nested_[open] : kNone;
}

size_t ParenGroups::NextUnclosed(size_t open) const {
  // After the scan, open_ holds the unclosed "(" indices in ascending order: they are pushed in
  // scan order and popped only from the back. This ordering is what makes the binary search valid.
  auto it = std::upper_bound(open_.begin(), open_.end(), open);
  return it == open_.end() ? kNone : *it;
}

void ParenGroups::ScanAll(TokenBuffer& tokens) {
  while (!at_end_) Step(tokens);
}

void ParenGroups::Step(TokenBuffer& tokens) {
  // An unreachable token or EOF sets at_end_, which every caller's loop checks before stepping
  // again.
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
    // The first default-channel token after a "(" becomes its first inner token, even when that
    // token is the closing ")"; this is how HasContent rejects "()".
    if (awaiting_first_ != kNone) first_inner_[awaiting_first_] = next_;
    awaiting_first_ = kNone;
    if (type == kTokenLparen || type == kTokenDefaultLparen) {
      // The per-"(" arrays grow only when a "(" is seen. Slots of other tokens keep kUnknown, so
      // Known on a non-paren index reports no group.
      if (close_.size() <= next_) {
        close_.resize(next_ + 1, kUnknown);
        first_inner_.resize(next_ + 1, kNone);
        wraps_.resize(next_ + 1, false);
        first_nested_.resize(next_ + 1, kNone);
      }
      // Only the first "(" directly inside the innermost open group is recorded; deeper ones
      // belong to that nested group.
      if (!open_.empty() && first_nested_[open_.back()] == kNone) {
        first_nested_[open_.back()] = next_;
      }
      open_.push_back(next_);
      awaiting_first_ = next_;
    } else if (type == kTokenRparen && !open_.empty()) {
      const size_t open = open_.back();
      open_.pop_back();
      close_[open] = next_;
      const size_t inner = first_inner_[open];
      // A ")" with no open group is ignored. A group wraps when its first inner token is a "("
      // closed by the token just before this ")". Example: in "( ( x ) )" at 0..4, the ")" at 4
      // sees first_inner_[0]=1, close_[1]=3 and last_=3, so Wraps(0) is true. In "( ( x ) + y )",
      // last_ is y and the test fails.
      wraps_[open] = inner != kNone && Known(inner) != kUnknown && Known(inner) == last_;
    }
    // last_ tracks only default-channel tokens, so hidden tokens between the inner and outer ")"
    // do not defeat the wrap test.
    last_ = next_;
  }
  ++next_;
}

ParenShortcut::ParenShortcut(const antlr4::atn::ATN& atn)
    : fits_grammar_(ShortcutFitsGrammar(atn)) {}

// Resets all per-parse state so one shortcut serves successive parses; buffer_ keeps the tokens
// for the LL pass after tokens_ is cleared.
void ParenShortcut::ShortcutWrappedGroups(TokenBuffer* tokens) {
  tokens_ = tokens;
  buffer_ = tokens;
  dead_from_ = ParenGroups::kNone;
  dead_at_ = ParenGroups::kNone;
  groups_ = ParenGroups();
  ll_shortcuts_ = false;
  valid_until_ = 0;
  replay_.clear();
  taken_.clear();
  shortcuts_ = 0;
}

void ParenShortcut::ReplayGroupsBefore(size_t failed_at) {
  // The whole text: the LL pass reads which groups wrap one group anywhere.
  groups_.ScanAll(*tokens_);
  replay_.clear();
  // A group whose ")" lies at or after failed_at is left to LL, even though the first pass
  // predicted it.
  for (const auto& [open, alt] : taken_) {
    const size_t close = groups_.Close(*tokens_, open);
    if (close != ParenGroups::kNone && close < failed_at) replay_.emplace(open, alt);
  }
  taken_.clear();
  // A null tokens_ is what routes Predict to PredictInLlPass from here on.
  tokens_ = nullptr;
  ll_shortcuts_ = true;
}

bool ParenShortcut::Applies(antlr4::TokenStream* input, size_t decision) {
  // Off until ShortcutWrappedGroups or ReplayGroupsBefore is called. Only the plain LPAREN
  // triggers it, although the scan also opens groups at DEFAULT_LPAREN.
  return decision == kExpressionPrimaryDecision && (tokens_ != nullptr || ll_shortcuts_) &&
         input->LA(1) == kTokenLparen && fits_grammar_;
}

size_t ParenShortcut::Predict(antlr4::atn::ParserATNSimulator& simulator,
                              antlr4::TokenStream* input, size_t decision,
                              antlr4::ParserRuleContext* outer) {
  // The buffer index of the "(" keys every ParenGroups lookup as well as taken_ and replay_.
  const size_t open = input->LT(1)->getTokenIndex();
  if (tokens_ == nullptr) return PredictInLlPass(simulator, input, decision, outer, open);
  // A "(" that nothing closes: the text cannot be accepted, so the first pass
  // ends here rather than look through the rest of the text.
  if (groups_.Close(*tokens_, open) == ParenGroups::kNone) {
    throw antlr4::ParseCancellationException("unclosed parenthesis");
  }
  size_t alt;
  if (WrapsOneGroup(input, open)) {
    ++shortcuts_;
    alt = kParenthesisedAlternative;
  } else if (std::optional<size_t> over =
                 PredictOverCollapsedGroups(simulator, input, decision, outer, open)) {
    ++shortcuts_;
    alt = *over;
  } else {
    // The qualified call runs the base class's prediction directly, bypassing any override of
    // adaptivePredict in the simulator's class.
    alt = simulator.ParserATNSimulator::adaptivePredict(input, decision, outer);
  }
  // Every first-pass prediction is kept, shortcut or not, so the LL pass can replay those whose
  // group closed before the failure.
  taken_[open] = alt;
  return alt;
}

bool ParenShortcut::WrapsOneGroup(antlr4::TokenStream* input, size_t open) {
  // Close in Predict has already scanned to this group's ")", so wraps_ is final here.
  return input->LA(2) == kTokenLparen && groups_.Wraps(open);
}

std::optional<size_t> ParenShortcut::PredictOverCollapsedGroups(
    antlr4::atn::ParserATNSimulator& simulator, antlr4::TokenStream* input, size_t decision,
    antlr4::ParserRuleContext* outer, size_t open) {
  // Without a nested "(" there is nothing to collapse, and the caller falls back to ordinary
  // prediction.
  if (groups_.FirstNested(*tokens_, open) == ParenGroups::kNone) return std::nullopt;
  CollapsedStream collapsed(*tokens_, groups_, open);
  try {
    // A recognition error over the view is not trusted; the caller then predicts over the real
    // text.
    return simulator.ParserATNSimulator::adaptivePredict(&collapsed, decision, outer);
  } catch (const antlr4::RecognitionException&) {
    return std::nullopt;
  }
}

size_t ParenShortcut::PredictUnclosed(antlr4::atn::ParserATNSimulator& simulator,
                                      antlr4::TokenStream* input, size_t decision,
                                      antlr4::ParserRuleContext* outer, size_t open) {
  const size_t next = groups_.NextUnclosed(open);
  // The view is used only inside an outer unclosed "(" whose prediction already failed at
  // dead_at_, and only when the next unclosed "(" precedes that token, so the cut end can stand
  // for dead_at_.
  if (buffer_ != nullptr && dead_from_ != ParenGroups::kNone && dead_from_ < open &&
      next != ParenGroups::kNone && next < dead_at_) {
    CollapsedStream view(*buffer_, groups_, open, /*cut=*/next);
    in_view_ = true;
    try {
      const size_t alt = simulator.ParserATNSimulator::adaptivePredict(&view, decision, outer);
      in_view_ = false;
      ++shortcuts_;
      return alt;
    } catch (const antlr4::NoViableAltException& e) {
      in_view_ = false;
      ++shortcuts_;
      antlr4::Token* at =
          e.getOffendingToken() == view.cut_end() ? buffer_->get(dead_at_) : e.getOffendingToken();
      // Rethrown against the real input, starting at the "(", so the exception does not point at
      // the view, which dies with this frame.
      throw antlr4::NoViableAltException(simulator.getParser(), input, buffer_->get(open), at,
                                         nullptr, outer, /*deleteConfigs=*/false);
    } catch (const ViewNeedsFullContext&) {
      in_view_ = false;
    }
  }
  try {
    return simulator.ParserATNSimulator::adaptivePredict(input, decision, outer);
  } catch (const antlr4::NoViableAltException& e) {
    const size_t at = e.getOffendingToken()->getTokenIndex();
    // Recorded only when the error lies past the next unclosed "(", the only case in which later
    // inner groups can cut their views there.
    if (next != ParenGroups::kNone && at > next) {
      dead_from_ = open;
      dead_at_ = at;
    }
    throw;
  }
}

size_t ParenShortcut::PredictInLlPass(antlr4::atn::ParserATNSimulator& simulator,
                                      antlr4::TokenStream* input, size_t decision,
                                      antlr4::ParserRuleContext* outer, size_t open) {
  auto it = replay_.find(open);
  if (it != replay_.end()) {
    ++shortcuts_;
    return it->second;
  }
  const bool wraps = groups_.Wraps(open);
  // Example: once LL predicts the group at 10, closing at 40, as parenthesised, valid_until_ is
  // 40, and a wrapping "(" at 12 takes alternative 5 without prediction.
  if (wraps && open < valid_until_) {
    ++shortcuts_;
    return kParenthesisedAlternative;
  }
  // After ScanAll, kNone here means the group is never closed.
  if (groups_.KnownClose(open) == ParenGroups::kNone) {
    return PredictUnclosed(simulator, input, decision, outer, open);
  }
  const size_t alt = simulator.ParserATNSimulator::adaptivePredict(input, decision, outer);
  if (wraps && alt == kParenthesisedAlternative) {
    // max keeps the furthest close, so a later, shorter group never shrinks the valid range.
    valid_until_ = std::max(valid_until_, groups_.KnownClose(open));
  }
  return alt;
}

}  // namespace halvane::parsegen
