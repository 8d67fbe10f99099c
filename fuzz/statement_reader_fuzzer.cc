// The piped reader over arbitrary bytes, read in pieces of a size the
// input's length chooses (so that SQL seeds stay whole) and in one piece:
// both must cut the same, under a small statement limit too, and each
// statement it hands on must be cut where the SQL lexer, run on that
// statement alone as the console parses it, ends it, with no first part of
// it that runs on its own (CheckCutsAlone). Any text must be read without a
// fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/statement_cuts.h"

namespace {

std::string Show(const halvane::testing::StatementCuts& cuts) {
  std::string out;
  for (const std::string& s : cuts.statements) out += "[" + s + "]\n";
  return out + "unended [" + cuts.unended + "]\n";
}

// The reader's cuts of `text` under `limit`, read whole, which it must
// cut alike in reads of `chunk` bytes.
halvane::testing::StatementCuts CutsAlike(std::string_view text, size_t chunk, size_t limit) {
  const halvane::testing::StatementCuts whole =
      halvane::testing::ReaderCuts(text, text.size() + 1, limit);
  const halvane::testing::StatementCuts pieces = halvane::testing::ReaderCuts(text, chunk, limit);
  if (pieces != whole) {
    std::fprintf(stderr,
                 "reads of %zu bytes cut otherwise, limit %zu\n--- whole:\n%s--- in pieces:\n%s",
                 chunk, limit, Show(whole).c_str(), Show(pieces).c_str());
    std::abort();
  }
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t chunk = 1 + size % 7;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)CutsAlike(text, chunk, 16);
  const halvane::testing::StatementCuts whole = CutsAlike(text, chunk, size_t{1} << 20);
  if (const std::string fault = halvane::testing::CheckCutsAlone(whole); !fault.empty()) {
    std::fprintf(stderr, "%s\n--- reader:\n%s", fault.c_str(), Show(whole).c_str());
    std::abort();
  }
  return 0;
}
