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
// Thread rules: a bundle belongs to one thread. The automata and the DFA
// caches behind every lexer and parser are process-wide; the runtime guards
// the caches.
#pragma once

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

class NestingGuard;

// kTwoStage is the parse described above; kFullLL skips the SLL pass, so
// tests and benchmarks can hold the two against each other.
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
    parser_.addErrorListener(raw);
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

  HalvaneSqlLexer& lexer() { return lexer_; }
  antlr4::CommonTokenStream& tokens() { return tokens_; }
  HalvaneSql& parser() { return parser_; }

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
  antlr4::CommonTokenStream tokens_;
  HalvaneSql parser_;
  std::unique_ptr<NestingGuard> guard_;
  Prediction prediction_;
  bool reparsed_ = false;
  HalvaneSql::StartContext* root_ = nullptr;

  // The SLL pass: the root, or null when it gave up.
  HalvaneSql::StartContext* ParseWithSll();
  // Puts lexer, token stream, parser and guard back to where a fresh bundle
  // starts.
  void Rewind();
  // The LL pass with error recovery.
  HalvaneSql::StartContext* ParseWithLl();
  // Puts exactly the installed listeners on lexer and parser.
  void InstallListeners();
};

}  // namespace halvane::parsegen
