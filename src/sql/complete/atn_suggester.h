// The completion engine: which tokens of a grammar may follow a text, and how
// the last, partly typed word could be completed. It lexes the text, walks the
// generated parser's ATN along the tokens to where the text ends and collects
// the tokens that can be taken from there. The walk does not match rule
// returns to their calls, so it offers too much, and after a ")" it can end
// in a context that never opened the parenthesis and miss what follows. So
// every parse of the text is carried through the ATN with its rule stack:
// what some parse takes next is added, and a candidate stays only when some
// parse can take it next. It knows nothing of SQL: everything grammar-specific
// comes in ANTLRSuggesterInput.
//
// Thread rules: a run keeps all of its state in its own objects; the grammar's
// ATN and DFA caches are shared and guarded by the runtime. Runs may go on on
// several threads at once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace antlr4 {
class CharStream;
class Lexer;
class Parser;
class TokenStream;
namespace atn {
class ATN;
}  // namespace atn
}  // namespace antlr4

namespace halvane::sql {

// Work budget of the walk, in ATN states entered. An ordinary statement
// needs a few dozen per token and the walk enters each (state, token) pair at
// most once, so only texts of many thousands of tokens come near it. Past it
// the walk gives no suggestions, rather than keep a key press waiting.
inline constexpr size_t kDefaultWalkBudget = 2'000'000;

// Work budget of the check that follows the walk, in configurations handled
// and stack links looked at (about 35 ns each in an optimised build). The
// check carries every parse at once, and texts that parse in many ways cost
// it n^2: a chain of 300 joins or unions, where each right operand may hold
// the rest, took tens of millions. A 2 KB ordinary query takes about 70,000.
// Past it the check adds nothing to the walk's offer and takes nothing from it.
inline constexpr size_t kDefaultCheckBudget = 300'000;

struct ANTLRSuggesterInput {
  // Requires: the stream outlives the lexer.
  std::function<std::unique_ptr<antlr4::Lexer>(antlr4::CharStream*)> CreateLexer;
  // Used for its ATN and rule names only. Requires: the token stream
  // outlives the parser.
  std::function<std::unique_ptr<antlr4::Parser>(antlr4::TokenStream*)> CreateParser;
  // Completion text of a token without a literal, by its lower-cased symbolic
  // name; an empty text means the token is never offered. May be null.
  // Requires: outlives the run.
  const std::unordered_map<std::string, std::string>* TokenSymbolOverrides = nullptr;
  std::string Input;                     // the text before the cursor
  std::vector<size_t> IdentTokens;       // a trailing one is a partly typed word
  std::string IdentRuleName;             // tokens taken inside it are never offered
  std::vector<size_t> NotedRules;        // reported when they may begin at the end
  std::vector<size_t> SkipAppendPrefix;  // appended without a leading blank
  // Score per token type; when set, the candidates are ordered by it.
  // Requires: outlives the run.
  const std::unordered_map<size_t, int>* SortingOrder = nullptr;
  size_t StartState = 0;  // where the walk starts: the start rule's start state
  size_t WorkBudget = kDefaultWalkBudget;
  size_t CheckBudget = kDefaultCheckBudget;
};

struct ANTLRSuggestion {
  std::string Append;   // appended to the input, gives the candidate
  std::string Display;  // the token's text as offered
  size_t Token = 0;
  size_t LastToken = 0;     // type of a token before the candidate; 0 when none
  bool Completion = false;  // completes the fragment rather than adding a token
};

struct ANTLRSuggesterOutput {
  std::vector<ANTLRSuggestion> Suggestions;
  std::vector<size_t> SuggestedRules;  // noted rules that may begin before the fragment
  bool AppendRules = false;            // the input ends in a fragment
  std::string Fragment;                // lower-cased; empty when none
  std::string Whitespace;              // "" after white space or nothing, else " "
};

// Never fails: every problem of the input only narrows the result.
ANTLRSuggesterOutput RunANTLRSuggest(const ANTLRSuggesterInput& input);

// ---- the walk, exposed for tests and benchmarks ----

struct ATNWalkResult {
  enum Outcome { kFound, kNoPath, kBudgetExhausted };
  Outcome outcome = kNoPath;
  size_t state = 0;  // with kFound: where the first path consuming every token ends
  size_t work = 0;   // states entered
};

// The first path, depth first in transition order from `start_state`, that
// consumes every one of `token_types`. Rule, epsilon, predicate and action
// edges are plain edges (rule returns are not matched to their calls).
ATNWalkResult FindSuggestState(const antlr4::atn::ATN& atn, size_t start_state,
                               const std::vector<size_t>& token_types,
                               size_t budget = kDefaultWalkBudget);

}  // namespace halvane::sql
