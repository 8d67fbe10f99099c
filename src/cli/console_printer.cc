/*
 * Writes finished text to standard output for stdoutPrinter, after masking the secret source's
 * secrets, under one process-wide mutex so that concurrent printers keep their lines whole; each
 * write is flushed at once.
 */
#include "cli/console_printer.h"

#include <cerrno>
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

}  // namespace

void stdoutPrinter::WriteOut(std::string_view text, bool ensure_line_end) {
  std::lock_guard<std::mutex> lock(StdoutMutex());
  // errno is cleared first so that a failure that sets none is recorded as EIO instead of a stale
  // value.
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (ok && ensure_line_end && (text.empty() || text.back() != '\n')) {
    ok = std::fputc('\n', stdout) != EOF;
  }
  // The flush runs even when the write failed, and its result joins the write's.
  ok = std::fflush(stdout) == 0 && ok;
  if (!ok) {
    int expected = 0;
    // The exchange succeeds only while 0 is stored, so only the first error is kept.
    write_error_.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
    std::clearerr(stdout);
  }
}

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
