// ParseBundle: one parse of one SQL text with everything it needs, owned in
// one place: the decoded text, the case-changing stream the lexer reads, the
// lexer, the buffered token stream, the parser and the installed error
// listeners.
//
// Lifetimes: the parser owns every node of the tree and the token stream owns
// the tokens, whose texts are read from the character stream on demand. So a
// tree, its tokens and their texts stay valid exactly as long as the bundle;
// whoever keeps anything beyond that copies it out (texts, positions, types).
//
// Nesting: the generated parser recurses once per nested rule, so the depth
// of the tree is bounded (kMaxParseDepth). A text nested deeper gets the
// syntax error "nested too deeply" at the rule that would pass the bound, and
// the parse stops there instead of overflowing the stack.
//
// Prediction: full LL prediction costs far more than SLL on some inputs (deep
// parentheses, long chains of joins), and SLL either finds the tree LL would
// find or fails. So a parse first runs with SLL, giving up at the first
// error; only then is everything reset and the text parsed again with LL and
// the default error recovery. Nothing the first pass saw reaches the
// listeners unless it succeeds, so trees, errors and their order are those of
// an LL parse.
//
// On a text with a syntax error LL prediction can still take seconds (its
// cost grows as n^2 or n^3 with the nesting or the length of a join chain),
// so the LL pass has a budget for its full-context predictions, where that
// cost lies. Past it the pass goes on with SLL prediction, beginning with the
// prediction under way. Ordinary texts stay far below the budget; past it the
// errors are still LL's up to that point, and SLL's after it, which differ
// only where SLL settles an ambiguity otherwise (even with no budget at all,
// the last error, the one the front end shows, was LL's on 6,000 erroneous
// statements tried).
//
// Parentheses: whether "(" opens a parenthesised expression or a struct
// literal, prediction learns only at the matching ")" (each may hold a single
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
// A text whose first pass ends at the nesting bound is not parsed again: its
// error is "nested too deeply" there. Nor is one whose parentheses nest past
// the bound (one scan over the tokens tells) when its first pass fails
// otherwise: the error is "nested too deeply" at the first "(" past it. An LL
// pass would look ahead through the same nesting, at a cost growing as n^2,
// and could only report some other error of a text that cannot be accepted
// anyway.
//
// Thread rules: a bundle belongs to one thread. The automata and the DFA
// caches behind every lexer and parser are process-wide; the runtime guards
// the caches.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/parsegen/case_changing_stream.h"
#include "sql/parsegen/grammar.h"

namespace halvane::parsegen {

// Deepest parse tree, counted in rule nodes from the root (depth 1). Ordinary
// statements stay below 100; a frame of the generated parser takes about
// 1.5 KB under AddressSanitizer, so the bound keeps a parse within a few MB of
// stack.
inline constexpr int kMaxParseDepth = 1000;

// Budget of the LL pass's full-context predictions, counted in the closure
// steps they take (about 0.2 µs each in an optimised build): a base for every
// text and an allowance per character, so long ordinary scripts keep their
// LL predictions. Ordinary statements with an error take up to a few
// thousand steps; 400 nested parentheses followed by an error took 44
// million.
inline constexpr uint64_t kLlWorkBase = 30'000;
inline constexpr uint64_t kLlWorkPerCharacter = 10;

class DepthBoundParser;
class BudgetedSimulator;
class TokenBuffer;

// kTwoStage is the parse described above; kFullLL runs the LL pass alone and
// without a budget, so tests and benchmarks can hold the two against each
// other.
enum class Prediction { kTwoStage, kFullLL };

class ParseBundle {
 public:
  // Builds the pipeline over `text`, which is decoded into a copy of its own
  // (the caller's text need not outlive the bundle). The runtime's console
  // error listeners are removed from lexer and parser, so nothing is printed;
  // install a listener to learn of syntax errors.
  explicit ParseBundle(std::string_view text, Prediction prediction = Prediction::kTwoStage);
  ~ParseBundle();

  ParseBundle(const ParseBundle&) = delete;
  ParseBundle& operator=(const ParseBundle&) = delete;

  // Installs `listener` on both lexer and parser and keeps it alive with the
  // bundle. Returns it, for reading after the parse.
  // Requires: called before Start() (or before the tokens are read).
  template <typename Listener>
  Listener* AddErrorListener(std::unique_ptr<Listener> listener) {
    Listener* raw = listener.get();
    lexer_.addErrorListener(raw);
    parser().addErrorListener(raw);
    listeners_.push_back(std::move(listener));
    return raw;
  }

  // Parses the whole text with the rule `start` and returns the root; syntax
  // errors go to the installed listeners and the tree holds what recovery
  // made of the input. Parses once: later calls return the same root. Past
  // kMaxParseDepth the parse ends early with an error (see above) and the
  // root holds the part parsed so far.
  // Requires: no token has been read before.
  HalvaneSql::StartContext* Start();

  // The root, or null before Start().
  HalvaneSql::StartContext* root() const { return root_; }

  // Whether Start() parsed the text a second time with full LL.
  bool reparsed_with_full_ll() const { return reparsed_; }
  // Parenthesis predictions the two-stage parse made without lookahead.
  uint64_t shortcut_predictions() const;

  // Replaces the LL pass's budget (by default kLlWorkBase plus
  // kLlWorkPerCharacter per character of the text).
  // Requires: called before Start().
  void set_ll_work_budget(uint64_t budget) { ll_work_budget_ = budget; }
  // Whether the LL pass went over its budget and finished with SLL.
  bool ll_work_exhausted() const;
  // The full-context work of the LL pass, in the budget's units.
  uint64_t ll_work() const;

  // Full-context predictions made before on the same thread are given again
  // from a memo (bounded, one per thread); off, every one is made afresh.
  // Requires: called before Start().
  void set_prediction_memo(bool use);
  // Full-context predictions given from the memo.
  uint64_t replayed_predictions() const;

  HalvaneSqlLexer& lexer() { return lexer_; }
  antlr4::CommonTokenStream& tokens();
  HalvaneSql& parser();

  // The lexer's current mode (kModeDefault ... kModeDql); after a parse that
  // stopped inside a statement, the mode of that statement's family.
  size_t lexer_mode() const { return lexer_.mode; }

 private:
  // Declared first so the listeners outlive the lexer and parser that point
  // at them.
  std::vector<std::unique_ptr<antlr4::ANTLRErrorListener>> listeners_;
  CodePointStream input_;
  CaseChangingStream stream_;
  HalvaneSqlLexer lexer_;
  std::unique_ptr<TokenBuffer> tokens_;
  std::unique_ptr<DepthBoundParser> parser_;
  BudgetedSimulator* simulator_;  // the parser's; it deletes it
  Prediction prediction_;
  uint64_t ll_work_budget_;
  bool reparsed_ = false;
  HalvaneSql::StartContext* root_ = nullptr;

  // The SLL pass: the root, or null when it gave up, with the first token it
  // did not consume in `failed_at`. A text nested past the bound ends here,
  // with the part parsed and its error reported.
  HalvaneSql::StartContext* ParseWithSll(size_t& failed_at);
  // Puts lexer, token stream, parser and guard back to where a fresh bundle
  // starts.
  void Rewind();
  // The LL pass with error recovery.
  HalvaneSql::StartContext* ParseWithLl();
  // Puts exactly the installed listeners on lexer and parser.
  void InstallListeners();
};

}  // namespace halvane::parsegen
