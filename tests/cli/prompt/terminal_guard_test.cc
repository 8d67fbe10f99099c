#include "cli/prompt/terminal_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "cli/prompt/vt100_parser.h"
#include "common/fatal.h"

namespace halvane::prompt {
namespace {

struct Ending {
  const char* label;
  std::function<void()> end;
  int signal;  // the signal the process ends by
};

// Every way out that skips the console's tear-down leaves the terminal as it
// was before raw mode: its settings and blocking input.
TEST(TerminalGuard, RestoresTheTerminalOnEveryAbnormalEnd) {
  const Ending endings[] = {
      {"internal stop", [] { common::Fatal("broken invariant"); }, SIGABRT},
      {"terminal closed", [] { ::raise(SIGHUP); }, SIGHUP},
      {"broken pipe", [] { ::raise(SIGPIPE); }, SIGPIPE},
      {"user signal", [] { ::raise(SIGUSR1); }, SIGUSR1},
      {"termination before the watcher", [] { ::raise(SIGTERM); }, SIGTERM},
      {"abort", [] { ::abort(); }, SIGABRT},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.label);
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    const int flags_before = ::fcntl(slave, F_GETFL);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      VT100Parser parser(slave);
      if (!parser.Setup().ok()) ::_exit(98);
      termios raw{};
      ::tcgetattr(slave, &raw);
      if ((raw.c_lflag & ICANON) != 0) ::_exit(97);
      e.end();
      ::_exit(99);  // still alive: the way out did not end the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), e.signal);

    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(::fcntl(slave, F_GETFL), flags_before);
    ::close(master);
    ::close(slave);
  }
}

TEST(TerminalGuard, DisarmedItDoesNothing) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  VT100Parser parser(slave);
  ASSERT_TRUE(parser.Setup().ok());
  ASSERT_TRUE(parser.TearDown().ok());
  // Raw again by hand: a disarmed guard must not touch the terminal.
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  RestoreArmedTerminal();
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag & ICANON, 0u);
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace halvane::prompt
