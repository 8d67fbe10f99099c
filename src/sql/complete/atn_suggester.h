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

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sql/complete/atn_walk.h"
#include "sql/complete/deadline.h"
#include "sql/complete/viable_prefix.h"

namespace antlr4 {
class CharStream;
class Lexer;
class Parser;
class TokenStream;
}  // namespace antlr4

namespace halvane::sql {

// A time budget for a run that a key press waits for, from the run's start.
// Tab keeps the console's main loop busy for as long as the run takes, so
// the rest of the key press's work (ranking, the schema's names, the redraw)
// must fit beside it within 100 ms. A run out of time offers nothing.
inline constexpr std::chrono::milliseconds kKeyPressTimeBudget{80};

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
  // Tokens of free text (strings, comments): a text that ends inside one
  // gets nothing. The lexer reads the text once more with EnclosingProbe
  // appended, which must close or extend every such token the text can
  // leave open (an unclosed string is no token); a token of these types
  // over the end of the text holds the cursor.
  std::vector<size_t> EnclosingTokens;
  std::string EnclosingProbe;
  // Score per token type; when set, the candidates are ordered by it.
  // Requires: outlives the run.
  const std::unordered_map<size_t, int>* SortingOrder = nullptr;
  size_t StartState = 0;  // where the walk starts: the start rule's start state
  // A byte offset of Input where a token begins (a name being typed, say):
  // the noted rules that some parse begins there are reported too.
  std::optional<size_t> NoteRulesAt;
  WorkBudget WalkWork = kDefaultWalkBudget;
  WorkBudget CheckWork = kDefaultCheckBudget;
  // None: the work budgets alone end the run, whatever time it takes, so
  // that the answer depends on the text alone.
  std::optional<std::chrono::steady_clock::duration> TimeBudget;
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
  // The noted rules that some parse begins at NoteRulesAt; none when not
  // asked, or when no parse of the text before that offset is known.
  std::optional<std::vector<size_t>> RulesAt;
  // With either, there are no candidates and no rules: the text ends inside
  // a string or a comment, or a budget ended the run before its answer was
  // known.
  bool Enclosed = false;
  bool BudgetSpent = false;
};

// Never fails: every problem of the input only narrows the result, and a
// run whose work a budget ends offers nothing rather than a guess.
ANTLRSuggesterOutput RunANTLRSuggest(const ANTLRSuggesterInput& input);

}  // namespace halvane::sql
