// The piped reader against the SQL lexer over arbitrary bytes, read in
// pieces of a size the input's length chooses (so that SQL seeds stay
// whole): where the lexer takes the text without an error, the reader must
// end its statements at the lexer's semicolons and leave the same unended
// rest. Any text must be read without a fault, under a small statement
// limit too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cli/statement_cuts.h"

namespace {

std::string Show(const halvane::testing::StatementCuts& cuts) {
  std::string out;
  for (const std::string& s : cuts.statements) out += "[" + s + "]\n";
  return out + "unended [" + cuts.unended + "]\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t chunk = 1 + size % 7;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)halvane::testing::ReaderCuts(text, chunk, 16);
  const std::optional<halvane::testing::StatementCuts> lexed = halvane::testing::LexerCuts(text);
  if (!lexed) return 0;
  for (size_t each : {chunk, text.size() + 1}) {
    const halvane::testing::StatementCuts read =
        halvane::testing::ReaderCuts(text, each, size_t{1} << 20);
    if (read != *lexed) {
      std::fprintf(stderr, "reader and lexer differ\n--- reader:\n%s--- lexer:\n%s",
                   Show(read).c_str(), Show(*lexed).c_str());
      std::abort();
    }
  }
  return 0;
}
