#include "sql/parsegen/syntax_error_listener.h"

namespace halvane::parsegen {

void SyntaxErrorCollector::syntaxError(antlr4::Recognizer* /*recognizer*/,
                                       antlr4::Token* offending_symbol, size_t line,
                                       size_t char_position_in_line, const std::string& message,
                                       std::exception_ptr /*error*/) {
  SyntaxError error{line, char_position_in_line, message, std::nullopt};
  if (offending_symbol != nullptr) error.token_type = offending_symbol->getType();
  errors_.push_back(std::move(error));
}

}  // namespace halvane::parsegen
