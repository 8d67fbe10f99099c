/*
 * Tests VT100Parser against a real pseudo-terminal. Setup turns the follower side non-blocking and
 * then raw, and TearDown returns it to blocking and the saved settings. Failures on a pipe or a
 * bad descriptor come back as kIo errors and are also written to the optional log callback.
 * GetWinSize reads the kernel's window size and falls back to 24 rows or 80 columns where either
 * is zero. Each test builds its own Pty, which owns both descriptors and closes them when the test
 * ends.
 */
#include "cli/prompt/vt100_parser.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/matchers.h"

namespace halvane::prompt {
namespace {

using ::halvane::common::ErrorKind;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A pseudo-terminal pair; the parser works on the follower side.
class Pty {
 public:
  // A failed openpty only records a test failure, so both descriptors stay -1 and every later call
  // on them fails.
  Pty() { EXPECT_EQ(::openpty(&leader_, &follower_, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    ::close(leader_);
    ::close(follower_);
  }
  int follower() const { return follower_; }
  termios Attributes() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(follower_, &t), 0);
    return t;
  }
  bool NonBlocking() const { return (::fcntl(follower_, F_GETFL) & O_NONBLOCK) != 0; }
  void SetSize(uint16_t rows, uint16_t cols) {
    winsize ws{rows, cols, 0, 0};
    EXPECT_EQ(::ioctl(follower_, TIOCSWINSZ, &ws), 0);
  }

 private:
  int leader_ = -1;
  int follower_ = -1;
};

// Compares the four flag words and all NCCS control characters; other termios members are not
// compared.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST(VT100Parser, SetupClearsExactlyTheNamedFlagsAndTearDownRestores) {
  Pty pty;
  termios before = pty.Attributes();
  ASSERT_TRUE(before.c_lflag & ICANON);
  std::vector<std::string> log;
  VT100Parser parser(pty.follower(), [&log](const std::string& line) { log.push_back(line); });

  ASSERT_THAT(parser.Setup(), IsOk());
  termios raw = pty.Attributes();
  EXPECT_TRUE(pty.NonBlocking());
  // Exactly these four local flags are cleared, and every other c_lflag bit must survive.
  EXPECT_EQ(raw.c_lflag, before.c_lflag & ~tcflag_t(ECHO | ICANON | IEXTEN | ISIG));
  EXPECT_EQ(raw.c_iflag, before.c_iflag);  // ICRNL stays: Enter arrives as a line feed
  EXPECT_EQ(raw.c_oflag, before.c_oflag);  // OPOST stays: line feeds return the carriage
  EXPECT_EQ(raw.c_cflag, before.c_cflag);
  // With VMIN 1 and VTIME 0, a read waits for no timer and returns on the first byte.
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);

  ASSERT_THAT(parser.TearDown(), IsOk());
  EXPECT_FALSE(pty.NonBlocking());
  EXPECT_TRUE(SameSettings(pty.Attributes(), before));
  EXPECT_THAT(log, IsEmpty());
}

// With nothing saved, TearDown leaves the settings alone but still clears the O_NONBLOCK set by
// hand above.
TEST(VT100Parser, TearDownWithoutSetupOnlyClearsNonBlocking) {
  Pty pty;
  termios before = pty.Attributes();
  ASSERT_EQ(::fcntl(pty.follower(), F_SETFL, ::fcntl(pty.follower(), F_GETFL) | O_NONBLOCK), 0);
  VT100Parser parser(pty.follower());
  ASSERT_THAT(parser.TearDown(), IsOk());
  EXPECT_FALSE(pty.NonBlocking());
  EXPECT_TRUE(SameSettings(pty.Attributes(), before));
}

// On a pipe, fcntl succeeds but tcgetattr fails with ENOTTY, which shows that Setup switches to
// non-blocking before it tries raw mode.
TEST(VT100Parser, SetupOnPipeLogsRawModeError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<std::string> log;
  VT100Parser parser(fds[0], [&log](const std::string& line) { log.push_back(line); });
  EXPECT_THAT(parser.Setup(),
              IsErrorWith(ErrorKind::kIo, "tcgetattr: Inappropriate ioctl for device"));
  EXPECT_THAT(log, ElementsAre("[ERROR] Cannot set raw mode."));
  EXPECT_TRUE(::fcntl(fds[0], F_GETFL) & O_NONBLOCK);  // left non-blocking
  EXPECT_THAT(parser.TearDown(), IsOk());              // nothing saved, nothing to restore
  ::close(fds[0]);
  ::close(fds[1]);
}

// With descriptor -1, each call fails at its first fcntl, so Setup never reaches raw mode and logs
// only the non-blocking message.
TEST(VT100Parser, SetupAndTearDownOnClosedDescriptorLog) {
  std::vector<std::string> log;
  VT100Parser parser(-1, [&log](const std::string& line) { log.push_back(line); });
  EXPECT_THAT(parser.Setup(), IsErrorWith(ErrorKind::kIo, "fcntl: Bad file descriptor"));
  EXPECT_THAT(parser.TearDown(), IsErrorWith(ErrorKind::kIo, "fcntl: Bad file descriptor"));
  EXPECT_THAT(log, ElementsAre("[ERROR] Cannot set non blocking mode.",
                               "[ERROR] Cannot set blocking mode."));
}

TEST(VT100Parser, WindowSize) {
  Pty pty;
  VT100Parser parser(pty.follower());
  const struct {
    uint16_t rows, cols, want_rows, want_cols;
  } cases[] = {{40, 120, 40, 120}, {0, 0, 24, 80}, {10, 0, 10, 80}, {0, 33, 24, 33}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.cols);
    pty.SetSize(c.rows, c.cols);
    common::Result<WinSize> ws = parser.GetWinSize();
    ASSERT_THAT(ws, IsOk());
    EXPECT_EQ(ws->Row, c.want_rows);
    EXPECT_EQ(ws->Col, c.want_cols);
  }
}

TEST(VT100Parser, WindowSizeOfNonTerminalIsAnError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  VT100Parser parser(fds[0]);
  EXPECT_THAT(parser.GetWinSize(),
              IsErrorWith(ErrorKind::kIo, "window size: Inappropriate ioctl for device"));
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace halvane::prompt
