#include "cli/prompt/terminal_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

#include "common/fatal.h"
#include "common/terminal_color.h"

namespace halvane::prompt {
namespace {

// Signals whose default action ends the process. SIGKILL and SIGSTOP cannot
// be caught; SIGTRAP belongs to debuggers.
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
    SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR,  SIGSYS,
    SIGIO,   SIGSTKFLT, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
};
constexpr size_t kSignalCount = std::size(kEndingSignals);

// What the handlers read. The fields are written while disarmed and published
// by the release store of g_armed.
std::atomic<bool> g_armed{false};
int g_fd = -1;
termios g_saved{};
bool g_stdout_is_terminal = false;

struct sigaction g_previous[kSignalCount];
bool g_installed[kSignalCount] = {};

// Shows the cursor (hidden while a statement runs) and resets colours; set
// once, before the first arming.
std::string g_cursor_and_colors;

bool IsCrash(int signo) {
  return signo == SIGSEGV || signo == SIGBUS || signo == SIGFPE || signo == SIGILL;
}

extern "C" void RestoreAndEnd(int signo, siginfo_t* info, void*) {
  int saved_errno = errno;
  RestoreArmedTerminal();
  // Then whatever would have happened without us: the default action (the
  // process ends by this signal) or a handler that was there before, such as
  // a sanitizer's report of a crash.
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (kEndingSignals[i] == signo && g_installed[i]) {
      ::sigaction(signo, &g_previous[i], nullptr);
      break;
    }
  }
  errno = saved_errno;
  // A fault raised by the processor comes again when this handler returns,
  // with its own details; a signal sent by someone is sent again.
  if (info != nullptr && info->si_code > 0 && IsCrash(signo)) return;
  ::raise(signo);  // delivered when this handler returns
}

void InstallOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (size_t i = 0; i < kSignalCount; ++i) {
      struct sigaction current {};
      if (::sigaction(kEndingSignals[i], nullptr, &current) != 0) continue;
      // An ignored or handled signal is someone's choice and is left alone,
      // except that a crash handler (a sanitizer's) runs after the restore.
      const bool is_default = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
      const bool is_ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
      if (!is_default && (is_ignored || !IsCrash(kEndingSignals[i]))) continue;
      struct sigaction action {};
      action.sa_sigaction = RestoreAndEnd;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART | SA_SIGINFO;
      if (::sigaction(kEndingSignals[i], &action, &g_previous[i]) == 0) g_installed[i] = true;
    }
    g_cursor_and_colors = std::string("\x1b[?25h") + std::string(common::kResetAttributes);
    common::SetFatalCleanup(&RestoreArmedTerminal);
  });
}

}  // namespace

void ArmTerminalRestore(int fd, const termios& saved) {
  g_armed.store(false);
  g_fd = fd;
  g_saved = saved;
  g_stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  InstallOnce();
  g_armed.store(true, std::memory_order_release);
}

void DisarmTerminalRestore() { g_armed.store(false); }

void RestoreArmedTerminal() {
  if (!g_armed.exchange(false, std::memory_order_acquire)) return;
  int flags = ::fcntl(g_fd, F_GETFL);
  if (flags >= 0) ::fcntl(g_fd, F_SETFL, flags & ~O_NONBLOCK);
  ::tcsetattr(g_fd, TCSANOW, &g_saved);
  if (g_stdout_is_terminal) {
    [[maybe_unused]] ssize_t n =
        ::write(STDOUT_FILENO, g_cursor_and_colors.data(), g_cursor_and_colors.size());
  }
}

}  // namespace halvane::prompt
