// An error listener that keeps every syntax error the SQL lexer and parser
// report, in the order reported, instead of printing them. One instance may
// be installed on both the lexer and the parser of one parse. The parser's
// messages name the tokens it expected as the user types them ('select',
// '(', <name>), each once, instead of by the grammar's internal names.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "antlr4-runtime.h"

namespace halvane::parsegen {

struct SyntaxError {
  size_t line = 0;    // from 1
  size_t column = 0;  // character in the line, from 0
  // The runtime's message, e.g. "mismatched input 'x' expecting {'(', ...}",
  // with the expected tokens named as typed.
  std::string message;
  // Type of the offending token; absent for a lexer error, which has none.
  std::optional<size_t> token_type;
};

class SyntaxErrorCollector : public antlr4::BaseErrorListener {
 public:
  void syntaxError(antlr4::Recognizer* recognizer, antlr4::Token* offending_symbol, size_t line,
                   size_t char_position_in_line, const std::string& message,
                   std::exception_ptr error) override;

  const std::vector<SyntaxError>& errors() const { return errors_; }
  bool empty() const { return errors_.empty(); }

 private:
  std::vector<SyntaxError> errors_;
};

}  // namespace halvane::parsegen
