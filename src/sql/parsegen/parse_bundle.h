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
// Nesting: a text nested more than kMaxNesting levels deep (parentheses,
// brackets, type brackets, CASE; nesting_scan.h) is not parsed: one pass over
// its tokens finds the first token past the bound, which gets the syntax
// error "nested too deeply". Chains of operators nest no level, and the
// rules they recurse through take stack in proportion to the text, which
// the caller provides (StackBytesForText in sql/large_stack.h).
//
// Prediction: a parse first runs with SLL and, only when that fails, again
// with full LL (two_stage_parse.cc), so trees and errors are those of an LL
// parse; the LL pass has a work budget and a memo of its full-context
// predictions (budgeted_simulator.h), and nested parentheses take a shortcut
// (paren_shortcut.h).
//
// Thread rules: a bundle belongs to one thread. The automata and the DFA
// caches behind every lexer and parser are shared by every bundle; the
// runtime guards the caches, and the parser's are bounded
// (prediction_cache.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/parsegen/case_changing_stream.h"
#include "sql/parsegen/compact_token.h"
#include "sql/parsegen/grammar.h"
#include "sql/parsegen/lexer_simulator.h"

namespace halvane::parsegen {

// Deepest nesting accepted, in levels of parentheses, brackets and CASE.
// Ordinary statements stay below 20; a level takes up to about 7 KB of
// stack in all (under AddressSanitizer), so the bound keeps nesting within
// a few MB.
inline constexpr int kMaxNesting = 1000;

// Budget of the LL pass's full-context predictions, counted in the closure
// steps they take: a base for every text and an allowance per character, so
// long ordinary scripts keep their LL predictions. Ordinary statements with
// an error stay far below it; deep nesting followed by an error goes far
// past it (figures in bench/README.md).
inline constexpr uint64_t kLlWorkBase = 30'000;
inline constexpr uint64_t kLlWorkPerCharacter = 10;

class BundleParser;
class BudgetedSimulator;
class PredictionCache;
class RecordedErrors;
class TokenBuffer;

// kTwoStage is the parse described above; kFullLL runs the LL pass alone and
// without a budget, so tests and benchmarks can hold the two against each
// other.
enum class Prediction { kTwoStage, kFullLL };

// How a bundle parses; the defaults are those of every caller but tests and
// benchmarks.
struct ParseOptions {
  Prediction prediction = Prediction::kTwoStage;
  // The LL pass's budget; by default kLlWorkBase plus kLlWorkPerCharacter
  // per character of the text.
  std::optional<uint64_t> ll_work_budget;
  // Full-context predictions made before on the same thread are given again
  // from a memo (bounded, one per thread); off, every one is made afresh.
  bool prediction_memo = true;
};

// What a parse did.
struct ParseStatistics {
  bool reparsed_with_full_ll = false;  // Start() parsed the text a second time with full LL
  uint64_t shortcut_predictions = 0;   // parenthesis predictions made without lookahead
  bool ll_work_exhausted = false;      // the LL pass went over its budget and finished with SLL
  uint64_t ll_work = 0;                // the LL pass's full-context work, in the budget's units
  uint64_t replayed_predictions = 0;   // full-context predictions given from the memo
};

class ParseBundle {
 public:
  // Builds the pipeline over `text`, which is decoded into a copy of its own
  // (the caller's text need not outlive the bundle). The runtime's console
  // error listeners are removed from lexer and parser, so nothing is printed;
  // install a listener to learn of syntax errors.
  explicit ParseBundle(std::string_view text, ParseOptions options = {});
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
  // made of the input. Parses once: later calls return the same root. A
  // text nested past kMaxNesting is not parsed: its error is reported (see
  // above) and the root is null.
  // Requires: no token has been read before.
  HalvaneSql::StartContext* Start();

  // The root, or null before Start().
  HalvaneSql::StartContext* root() const { return root_; }

  // Tells `sink` of the rule nodes the parse completes, and frees the
  // subtrees it no longer needs (CompletedRuleSink, parser_base.h); it is
  // told when a second pass starts over. The tree left after Start() then
  // lacks those subtrees.
  // Requires: called before Start(); `sink` outlives the parse.
  void SetCompletedRuleSink(CompletedRuleSink* sink);

  // What the parse did so far.
  ParseStatistics statistics() const;

  HalvaneSqlLexer& lexer() { return lexer_; }
  antlr4::CommonTokenStream& tokens();
  HalvaneSql& parser();

  // The lexer's current mode (kModeDefault ... kModeDql); after a parse that
  // stopped inside a statement, the mode of that statement's family.
  size_t lexer_mode() const { return mode_at_stop_.value_or(lexer_.mode); }

 private:
  // Declared first so the listeners outlive the lexer and parser that point
  // at them.
  std::vector<std::unique_ptr<antlr4::ANTLRErrorListener>> listeners_;
  CodePointStream input_;
  CaseChangingStream stream_;
  BundleLexer lexer_;
  // Before the token stream, which holds the tokens made in it.
  TokenArena token_arena_;
  std::unique_ptr<TokenBuffer> tokens_;
  std::shared_ptr<PredictionCache> cache_;  // outlives the parser's simulator
  std::unique_ptr<BundleParser> parser_;
  BudgetedSimulator* simulator_;  // the parser's; it deletes it
  Prediction prediction_;
  uint64_t ll_work_budget_;
  bool reparsed_ = false;
  bool started_ = false;
  std::optional<size_t> mode_at_stop_;  // of a text refused before the parse
  HalvaneSql::StartContext* root_ = nullptr;

  // The SLL pass over the lexed text: the root, or null when it gave up,
  // with the first token it did not consume in `failed_at`. When it stands,
  // the lexer's reports, kept in `lexer_errors`, go to the listeners.
  HalvaneSql::StartContext* ParseWithSll(const RecordedErrors& lexer_errors, size_t& failed_at);
  // Puts lexer, token stream and parser back to where a fresh bundle
  // starts.
  void Rewind();
  // Puts exactly the installed listeners on lexer and parser.
  void InstallListeners();
};

}  // namespace halvane::parsegen
