// Helpers for the grammar tests: lex or parse a text through ParseBundle and
// read back tokens, syntax errors, compact shapes of parse trees and whole
// outcomes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/parsegen/grammar.h"
#include "sql/parsegen/parse_bundle.h"
#include "sql/parsegen/syntax_error_listener.h"

namespace halvane::parsegen::testing {

struct Lexed {
  std::vector<antlr4::Token*> tokens;  // every token up to and including EOF
  std::vector<SyntaxError> errors;
  size_t mode = 0;  // the lexer's mode after the last token
  const antlr4::dfa::Vocabulary* vocabulary = nullptr;
};

// Lexes all of `bundle`'s text (installs a collector first).
Lexed LexAll(ParseBundle& bundle);

// Symbolic names of the token types, hidden-channel tokens marked "~NAME".
std::vector<std::string> TokenNames(const Lexed& lexed);

struct Parsed {
  std::unique_ptr<ParseBundle> bundle;
  SyntaxErrorCollector* errors = nullptr;
  HalvaneSql::StartContext* root = nullptr;

  bool ok() const { return errors->empty(); }
  // "line:column message" of every error, for failure output and checks.
  std::vector<std::string> ErrorTexts() const;
};

// Parses `text`. A two-stage parse is also held against a full-LL parse of
// the same text, so every grammar test checks that the SLL pass changes
// nothing (see Outcome) and that the LL pass stays within its budget.
Parsed ParseText(std::string_view text, Prediction prediction = Prediction::kTwoStage);

// Everything a parse hands on, as one text: the tree, the syntax errors in
// order, the tokens read so far and the lexer's mode.
std::string Outcome(const Parsed& parsed);

// A text the grammar accepts: it parses without any syntax error.
void ExpectAccepted(std::string_view text);

// A text the grammar refuses: its first syntax error is `first_error`
// ("line:column message"); a `first_error` ending in "..." is a prefix.
void ExpectRefused(std::string_view text, std::string_view first_error);

// Compact bracketed form of a subtree: a token prints as its text, a rule node
// with one child as that child, any other rule node as "(" + its children
// separated by blanks + ")". "a - b * c" prints as "(a - (b * c))".
std::string Shape(antlr4::tree::ParseTree* tree);

// The first node of rule `rule_index` in pre-order below `tree` (itself
// included), or null.
antlr4::ParserRuleContext* FindFirst(antlr4::tree::ParseTree* tree, size_t rule_index);

// Every node of rule `rule_index` below `tree`, in pre-order.
std::vector<antlr4::ParserRuleContext*> FindAll(antlr4::tree::ParseTree* tree, size_t rule_index);

}  // namespace halvane::parsegen::testing
