// The parse bundle's lexer against the runtime's own over arbitrary bytes:
// every token (type, channel, indexes, line, column, text), every lexer
// error and the final mode must be the same. The bundle's lexer walks a table
// of the DFA's edges itself and leaves the rest to the runtime; this is the
// check that the walk never changes what is lexed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sql/parsegen/lex_transcript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using halvane::parsegen::LexerKind;
  using halvane::parsegen::LexTranscript;
  // Twice: the first lexing may teach the table the edges it uses.
  for (int round = 0; round < 2; ++round) {
    const std::string bundle = LexTranscript(text, LexerKind::kBundle);
    const std::string runtime = LexTranscript(text, LexerKind::kRuntime);
    if (bundle != runtime) {
      std::fprintf(stderr, "lexers differ\n--- bundle:\n%s\n--- runtime:\n%s\n", bundle.c_str(),
                   runtime.c_str());
      std::abort();
    }
  }
  return 0;
}
