#include "cli/console_printer.h"

#include <cstdio>
#include <mutex>

#include "cli/config.h"

namespace halvane::cli {
namespace {

// The schema fetch task and the statement runner may print at once; one lock
// keeps their lines whole.
std::mutex& StdoutMutex() {
  static std::mutex mu;
  return mu;
}

void WriteOut(std::string_view text, bool ensure_line_end) {
  std::lock_guard<std::mutex> lock(StdoutMutex());
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (ensure_line_end && (text.empty() || text.back() != '\n')) std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

std::string consolePrinter::Paint(std::string_view text, common::TerminalColor fg) const {
  return Colored() ? common::Colored(text, fg) : std::string(text);
}

std::string consolePrinter::Masked(std::string_view text) const {
  if (!secrets_) return std::string(text);
  return MaskSecrets(text, secrets_());
}

void stdoutPrinter::Errorf(std::string_view text) { WriteOut(Masked(text), true); }
void stdoutPrinter::Printf(std::string_view text) { WriteOut(Masked(text), false); }
void stdoutPrinter::Println(std::string_view text) { WriteOut(Masked(text), true); }

}  // namespace halvane::cli
