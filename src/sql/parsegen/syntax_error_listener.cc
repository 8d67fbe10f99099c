#include "sql/parsegen/syntax_error_listener.h"

#include <string_view>
#include <utility>

#include "sql/parsegen/token_text.h"

namespace halvane::parsegen {
namespace {

// The tokens the parser expected where it reported: those of the mismatch
// it raised, or those of its current state for an extraneous or missing
// token, which it reports without raising anything.
std::optional<antlr4::misc::IntervalSet> ExpectedTokens(antlr4::Parser& parser,
                                                        const std::exception_ptr& error) {
  try {
    if (error == nullptr) return parser.getExpectedTokens();
    std::rethrow_exception(error);
  } catch (const antlr4::InputMismatchException& e) {
    return e.getExpectedTokens();
  } catch (...) {
    // No viable alternative and failed predicates name no expected tokens; a
    // report of our own (nesting too deep) may come from no parser state.
  }
  return std::nullopt;
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The runtime names expected tokens by the grammar's symbolic names where
// they have no literal of their own (SELECT, DEFAULT_LPAREN, IDENT); the
// message names them as typed instead. Only the token set changes: a message
// not of the three forms that carry one is left as it is.
std::string WithDisplayNames(antlr4::Parser& parser, const std::string& message,
                             const std::exception_ptr& error) {
  if (!StartsWith(message, "mismatched input ") && !StartsWith(message, "extraneous input ") &&
      !StartsWith(message, "missing ")) {
    return message;
  }
  std::optional<antlr4::misc::IntervalSet> expected = ExpectedTokens(parser, error);
  if (!expected.has_value()) return message;
  const antlr4::dfa::Vocabulary& vocabulary = parser.getVocabulary();
  const std::string runtime = expected->toString(vocabulary);
  const std::string shown = ExpectedTokensDisplay(*expected, vocabulary);
  // "mismatched input X expecting S", "extraneous input X expecting S"
  const std::string expecting = " expecting " + runtime;
  if (message.size() >= expecting.size() &&
      message.compare(message.size() - expecting.size(), expecting.size(), expecting) == 0) {
    return message.substr(0, message.size() - runtime.size()) + shown;
  }
  // "missing S at X"
  const std::string missing = "missing " + runtime + " at ";
  if (StartsWith(message, missing)) {
    return "missing " + shown + message.substr(missing.size() - 4);
  }
  return message;
}

}  // namespace

void SyntaxErrorCollector::syntaxError(antlr4::Recognizer* recognizer,
                                       antlr4::Token* offending_symbol, size_t line,
                                       size_t char_position_in_line, const std::string& message,
                                       std::exception_ptr error) {
  auto* parser = dynamic_cast<antlr4::Parser*>(recognizer);
  SyntaxError report{line, char_position_in_line,
                     parser != nullptr ? WithDisplayNames(*parser, message, error) : message,
                     std::nullopt};
  if (offending_symbol != nullptr) report.token_type = offending_symbol->getType();
  errors_.push_back(std::move(report));
}

}  // namespace halvane::parsegen
