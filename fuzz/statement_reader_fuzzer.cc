// The piped reader over arbitrary bytes, read in pieces of a size the
// input's length chooses (so that SQL seeds stay whole) and in one piece:
// both must cut the same, and each statement it hands on must be cut where
// the SQL lexer, run on that statement alone as the console parses it, ends
// it, with no first part of it that runs on its own (CheckCutsAlone). Any
// text must be read without a fault, under a small statement limit too.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t chunk = 1 + size % 7;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)halvane::testing::ReaderCuts(text, chunk, 16);
  const halvane::testing::StatementCuts whole =
      halvane::testing::ReaderCuts(text, text.size() + 1, size_t{1} << 20);
  const halvane::testing::StatementCuts pieces =
      halvane::testing::ReaderCuts(text, chunk, size_t{1} << 20);
  if (pieces != whole) {
    std::fprintf(stderr, "reads of %zu bytes cut otherwise\n--- whole:\n%s--- in pieces:\n%s",
                 chunk, Show(whole).c_str(), Show(pieces).c_str());
    std::abort();
  }
  if (const std::string fault = halvane::testing::CheckCutsAlone(whole); !fault.empty()) {
    std::fprintf(stderr, "%s\n--- reader:\n%s", fault.c_str(), Show(whole).c_str());
    std::abort();
  }
  return 0;
}
