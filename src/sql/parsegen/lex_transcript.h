// A text's lexing written out, to hold two lexers against each other: every
// token (type, channel, start and stop index, line, column, text), every
// lexer error (line, column, message) and the mode the lexer ends in.
#pragma once

#include <string>
#include <string_view>

namespace halvane::parsegen {

enum class LexerKind {
  kBundle,   // the parse bundle's lexer (lexer_simulator.h)
  kRuntime,  // the runtime's own lexer, over the same character streams
};

// One line per token and per error, in the order they were made.
std::string LexTranscript(std::string_view text, LexerKind kind);

}  // namespace halvane::parsegen
