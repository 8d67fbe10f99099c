/*
 * Reports an unrecoverable state on standard error, runs one registered cleanup hook and aborts
 * the process.
 */
#include "common/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace halvane::common {
namespace {

std::atomic<FatalCleanup> g_cleanup{nullptr};

}  // namespace

void SetFatalCleanup(FatalCleanup cleanup) { g_cleanup.store(cleanup); }

void Fatal(std::string_view message) {
  // The precision argument bounds the print, since a string_view need not end in a zero byte.
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // Exchanging with null hands the hook to at most one caller, so it runs once even if Fatal is
  // reached twice.
  if (FatalCleanup cleanup = g_cleanup.exchange(nullptr)) cleanup();
  std::abort();
}

}  // namespace halvane::common
