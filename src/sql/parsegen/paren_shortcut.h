// The parenthesis shortcut of the parse bundle's prediction.
//
// Whether "(" opens a parenthesised expression or a struct literal,
// prediction learns only at the matching ")" (each may hold a single
// expression), so nested parentheses cost it n^2 tokens of lookahead. Three
// facts make those decisions cheap:
// - in the first pass, a "(" whose content is itself one group, "((x))",
//   opens a parenthesised expression whenever the text parses; where the
//   content only begins with a group, "((x) + 1)", prediction reads that
//   group as one literal;
// - when the first pass fails, the groups it parsed whole before its error
//   are valid, and the LL pass takes for them the alternative the first pass
//   took, which LL would find too;
// - once LL has predicted a "((...))" past that error as a parenthesised
//   expression, reading through to its ")", every "((...))" inside it is
//   valid and parenthesised as well.
// And a "(" that nothing closes ends the first pass at once, as the text
// cannot be accepted; in the LL pass such groups share the point where their
// text stops being valid (PredictUnclosed). Everything else is predicted as
// usual.
//
// Thread rules: belongs to one parse bundle's simulator, and so to one thread.
//
// Written against internals of the ANTLR 4.9 C++ runtime (the parser ATN's
// shape and the prediction steps that it shortens), which other releases
// change without notice; the build takes no other release
// (cmake/antlr4_runtime.cmake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "sql/parsegen/grammar.h"

namespace halvane::parsegen {

class TokenBuffer;

// Thrown out of a prediction over a view that would go on with full
// context; the prediction is made again over the text.
struct ViewNeedsFullContext {};

// Which ")" closes each "(", found by one scan over the tokens that goes only
// as far as it is asked to. The text lexes the same in both passes, so what
// the first pass found holds for the second.
class ParenGroups {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // The index of the token closing the group opened at `open`, or kNone when
  // nothing closes it. Lexes up to that token.
  size_t Close(TokenBuffer& tokens, size_t open);

  // Scans every token of the text.
  void ScanAll(TokenBuffer& tokens);

  // Whether the group opened at `open` is closed and holds exactly one
  // group, "((...))", as far as the tokens scanned tell.
  bool Wraps(size_t open) const { return open < wraps_.size() && wraps_[open]; }

  // The closing token of `open` among the tokens scanned, or kNone.
  size_t KnownClose(size_t open) const {
    const size_t close = Known(open);
    return close == kUnknown ? kNone : close;
  }

  // Whether the group opened at `open`, closed among the tokens scanned,
  // holds a token: "()" does not.
  bool HasContent(size_t open) const {
    return Known(open) != kUnknown && first_inner_[open] != close_[open];
  }

  // The first "(" directly inside the group opened at `open`, or kNone when
  // it has none. Lexes up to it, or up to the group's end.
  size_t FirstNested(TokenBuffer& tokens, size_t open);

  // After ScanAll: the first "(" after `open` that nothing closes, or kNone.
  size_t NextUnclosed(size_t open) const;

 private:
  static constexpr size_t kUnknown = static_cast<size_t>(-2);

  size_t Known(size_t open) const { return open < close_.size() ? close_[open] : kUnknown; }

  void Step(TokenBuffer& tokens);

  std::vector<size_t> close_;         // by the index of "(": its ")", or kUnknown
  std::vector<size_t> first_inner_;   // by the index of "(": the next token
  std::vector<bool> wraps_;           // by the index of "(": see Wraps()
  std::vector<size_t> first_nested_;  // by the index of "(": see FirstNested()
  size_t awaiting_first_ = kNone;     // a "(" whose next token is not scanned yet
  size_t last_ = kNone;               // the last token of the default channel
  std::vector<size_t> open_;          // groups scanned into and not closed yet
  size_t next_ = 0;                   // the next token to scan
  bool at_end_ = false;
};

class ParenShortcut {
 public:
  // Off for good when the grammar no longer has the decision it is made for.
  explicit ParenShortcut(const antlr4::atn::ATN& atn);

  // The first pass: a "(" around exactly one group opens a parenthesised
  // expression; the alternative of every "(" predicted is kept.
  void ShortcutWrappedGroups(TokenBuffer* tokens);
  // The LL pass after a first pass that failed at token `failed_at`: the
  // groups closed before it get the first pass's alternatives again.
  void ReplayGroupsBefore(size_t failed_at);
  uint64_t shortcuts() const { return shortcuts_; }

  // Whether a prediction over a shortened view of the text is under way, which
  // must not go on with full context: the view may end where the text does
  // not, so only its own tokens may decide.
  bool in_view() const { return in_view_; }

  // Whether the shortcut takes the prediction of `decision` at the next
  // token of `input`.
  bool Applies(antlr4::TokenStream* input, size_t decision);
  // The alternative for the "(" next in `input`; `simulator`'s own
  // prediction answers where the shortcut knows nothing.
  // Requires: Applies(input, decision).
  size_t Predict(antlr4::atn::ParserATNSimulator& simulator, antlr4::TokenStream* input,
                 size_t decision, antlr4::ParserRuleContext* outer);

 private:
  // Whether the "(" at `open` holds exactly one group: "((...))". Both its
  // alternatives then take the text up to its ")" in the same way (a
  // parenthesised expression, or a struct of one field), and prediction
  // settles such an ambiguity on the first. Should the inner group not parse,
  // the pass fails anyway.
  bool WrapsOneGroup(antlr4::TokenStream* input, size_t open);

  // A "(" with groups inside, "(-(...) + f(...))": each closed group ends a
  // primary or a call's arguments whichever way it parses, as a literal
  // would, so prediction over the text with each such group holding one
  // literal predicts the same without looking through them. Should a group
  // not parse, the pass fails anyway. None when that prediction meets an
  // error.
  std::optional<size_t> PredictOverCollapsedGroups(antlr4::atn::ParserATNSimulator& simulator,
                                                   antlr4::TokenStream* input, size_t decision,
                                                   antlr4::ParserRuleContext* outer, size_t open);

  // The LL pass, at a "(" that nothing closes. Both alternatives read such a
  // group alike, so once their lookahead enters a group nested in it that
  // nothing closes either, they end together where that text stops being
  // valid: at the same token for every such group that holds the next. So
  // after one prediction has found that token, the groups inside it are
  // predicted over their own tokens up to their next unclosed group, an
  // end there standing for that token.
  size_t PredictUnclosed(antlr4::atn::ParserATNSimulator& simulator, antlr4::TokenStream* input,
                         size_t decision, antlr4::ParserRuleContext* outer, size_t open);

  // The LL pass (the first pass scanned the whole text): the first pass's
  // alternative for a group it parsed whole. Past its error, a "((...))" that
  // LL predicts as parenthesised has been read through to its ")" without an
  // error, so every "((...))" inside is valid and parenthesised too.
  size_t PredictInLlPass(antlr4::atn::ParserATNSimulator& simulator, antlr4::TokenStream* input,
                         size_t decision, antlr4::ParserRuleContext* outer, size_t open);

  const bool fits_grammar_;
  TokenBuffer* tokens_ = nullptr;  // set during the first pass
  TokenBuffer* buffer_ = nullptr;  // the text's tokens, in both passes
  bool in_view_ = false;
  // LL pass: the first unclosed "(" whose prediction found where its text
  // stops being valid, and that token.
  size_t dead_from_ = ParenGroups::kNone;
  size_t dead_at_ = ParenGroups::kNone;
  ParenGroups groups_;
  std::unordered_map<size_t, size_t> taken_;   // first pass: "(" index -> alternative
  std::unordered_map<size_t, size_t> replay_;  // LL pass: the same, for groups parsed whole
  uint64_t shortcuts_ = 0;
  bool ll_shortcuts_ = false;  // the LL pass of a two-stage parse
  size_t valid_until_ = 0;     // LL pass: groups opened before it are valid
};

}  // namespace halvane::parsegen
