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
// Everything else is predicted as usual.
//
// Thread rules: belongs to one parse bundle's simulator, and so to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "sql/parsegen/grammar.h"

namespace halvane::parsegen {

class TokenBuffer;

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

 private:
  static constexpr size_t kUnknown = static_cast<size_t>(-2);

  size_t Known(size_t open) const { return open < close_.size() ? close_[open] : kUnknown; }

  void Step(TokenBuffer& tokens);

  std::vector<size_t> close_;        // by the index of "(": its ")", or kUnknown
  std::vector<size_t> first_inner_;  // by the index of "(": the next token
  std::vector<bool> wraps_;          // by the index of "(": see Wraps()
  size_t awaiting_first_ = kNone;    // a "(" whose next token is not scanned yet
  size_t last_ = kNone;              // the last token of the default channel
  std::vector<size_t> open_;         // groups scanned into and not closed yet
  size_t next_ = 0;                  // the next token to scan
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

  // A "(" whose content begins with a group, "((...) + 1)": the group ends a
  // primary whichever way it parses, as a literal would, so prediction over
  // the text with the group taken as one literal predicts the same, without
  // looking through it. Should the group not parse, the pass fails anyway.
  // None when the group is not closed or that prediction meets an error.
  std::optional<size_t> PredictOverFirstGroup(antlr4::atn::ParserATNSimulator& simulator,
                                              antlr4::TokenStream* input, size_t decision,
                                              antlr4::ParserRuleContext* outer, size_t open);

  // The LL pass (the first pass scanned the whole text): the first pass's
  // alternative for a group it parsed whole. Past its error, a "((...))" that
  // LL predicts as parenthesised has been read through to its ")" without an
  // error, so every "((...))" inside is valid and parenthesised too.
  size_t PredictInLlPass(antlr4::atn::ParserATNSimulator& simulator, antlr4::TokenStream* input,
                         size_t decision, antlr4::ParserRuleContext* outer, size_t open);

  const bool fits_grammar_;
  TokenBuffer* tokens_ = nullptr;  // set during the first pass
  ParenGroups groups_;
  std::unordered_map<size_t, size_t> taken_;   // first pass: "(" index -> alternative
  std::unordered_map<size_t, size_t> replay_;  // LL pass: the same, for groups parsed whole
  uint64_t shortcuts_ = 0;
  bool ll_shortcuts_ = false;  // the LL pass of a two-stage parse
  size_t valid_until_ = 0;     // LL pass: groups opened before it are valid
};

}  // namespace halvane::parsegen
