/*
 * Writes a text's lexing as plain lines so two lexers can be compared. Each run builds the same
 * streams, a CaseChangingStream over a CodePointStream. Lexer errors go into the same string as
 * the tokens, so their interleaving is kept. Every token is written, the end-of-input token
 * included, and then the mode the lexer ends in.
 */
#include "sql/parsegen/lex_transcript.h"

#include <exception>
#include <memory>

#include "sql/parsegen/case_changing_stream.h"
#include "sql/parsegen/grammar.h"
#include "sql/parsegen/lexer_simulator.h"

namespace halvane::parsegen {
namespace {

// Writes the lexer's errors into the transcript as they come, between the
// tokens.
class ErrorWriter : public antlr4::BaseErrorListener {
 public:
  explicit ErrorWriter(std::string& out) : out_(out) {}
  void syntaxError(antlr4::Recognizer* /*recognizer*/, antlr4::Token* /*offending_symbol*/,
                   size_t line, size_t column, const std::string& message,
                   std::exception_ptr /*error*/) override {
    out_ += "error " + std::to_string(line) + ":" + std::to_string(column) + " " + message + "\n";
  }

 private:
  std::string& out_;
};

template <typename Lexer>
std::string Transcript(std::string_view text) {
  std::string out;
  CodePointStream input(text);
  CaseChangingStream stream(&input);
  Lexer lexer(&stream);
  ErrorWriter errors(out);
  // Drops the default listeners so errors reach only the transcript.
  lexer.removeErrorListeners();
  lexer.addErrorListener(&errors);
  while (true) {
    std::unique_ptr<antlr4::Token> token = lexer.nextToken();
    // A token line holds the type, channel, start-stop, line:column and text, separated by spaces.
    out += std::to_string(static_cast<long long>(token->getType())) + " " +
           std::to_string(token->getChannel()) + " " +
           std::to_string(static_cast<long long>(token->getStartIndex())) + "-" +
           std::to_string(static_cast<long long>(token->getStopIndex())) + " " +
           std::to_string(token->getLine()) + ":" + std::to_string(token->getCharPositionInLine()) +
           " " + token->getText() + "\n";
    // The end-of-input token is written before the loop stops.
    if (token->getType() == antlr4::Token::EOF) break;
  }
  out += "mode " + std::to_string(lexer.mode) + "\n";
  return out;
}

}  // namespace

std::string LexTranscript(std::string_view text, LexerKind kind) {
  // Any kind other than kBundle runs the runtime's own lexer.
  return kind == LexerKind::kBundle ? Transcript<BundleLexer>(text)
                                    : Transcript<HalvaneSqlLexer>(text);
}

}  // namespace halvane::parsegen
