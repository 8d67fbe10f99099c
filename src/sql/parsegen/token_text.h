// The text a user types for each token of the SQL grammar, where the
// generated vocabulary has none: tokens that share a literal across lexer
// modes (SELECT and SPANNER_SELECT are both "select") lose it there. Tab
// completion offers these texts; syntax errors name expected tokens by them.
// The tables are built once and only read.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "antlr4-runtime.h"

namespace halvane::parsegen {

// Completion text by lower-cased symbolic name, for tokens without a
// literal. An empty text: a token class the user fills in (names, number and
// string literals, parameters), never offered.
const std::unordered_map<std::string, std::string>& TokenSymbolOverrides();

// How a syntax error names a token: the text typed between single quotes
// ('select', '('), a placeholder for a token class (<name>, <integer>,
// <string>), <EOF> for the end of input.
std::string TokenDisplayName(const antlr4::dfa::Vocabulary& vocabulary, size_t type);

// An expected-token set as a syntax error shows it: each display name once,
// in token order; one name alone, several between braces.
std::string ExpectedTokensDisplay(const antlr4::misc::IntervalSet& expected,
                                  const antlr4::dfa::Vocabulary& vocabulary);

}  // namespace halvane::parsegen
