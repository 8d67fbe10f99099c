/*
 * Tests WriteAll, which keeps calling a write function until the whole string is out. Most cases
 * use a scripted function that takes a chosen number of bytes or fails with a chosen errno; the
 * last test uses a real pipe. Interruptions and a full non-blocking descriptor are retried. A
 * zero-byte write or any other errno ends in a kIo error carrying the errno text, and the written
 * count reports the bytes taken before the stop.
 */
#include "common/write_all.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/matchers.h"

namespace halvane::common {
namespace {

using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;

// A write call that follows a script of outcomes: a positive number takes
// that many bytes (at most what is asked), a negative one fails with that
// errno. Past the script every byte is taken.
struct ScriptedWrite {
  std::vector<int> script;
  size_t step = 0;
  std::string taken;

  WriteFunction Function() {
    return [this](int, const void* data, size_t size) -> ssize_t {
      // Each call uses up one script step. Past the end of the script, the outcome is the full
      // requested size.
      int outcome = step < script.size() ? script[step++] : static_cast<int>(size);
      if (outcome < 0) {
        errno = -outcome;
        return -1;
      }
      // The count is capped at the size asked for, so a scripted number larger than the rest still
      // counts as one full write.
      size_t n = std::min(size, static_cast<size_t>(outcome));
      taken.append(static_cast<const char*>(data), n);
      return static_cast<ssize_t>(n);
    };
  }
};

TEST(WriteAll, GoesOnUntilEveryByteIsOut) {
  struct Case {
    const char* label;
    std::vector<int> script;
  };
  const Case cases[] = {
      {"one write", {}},
      {"short writes", {1, 2, 3}},
      {"interrupted", {-EINTR, 4, -EINTR}},
      {"full non-blocking descriptor", {-EAGAIN, 5, -EWOULDBLOCK}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedWrite w;
    w.script = c.script;
    size_t written = 0;
    EXPECT_THAT(WriteAll(-1, "0123456789", &written, w.Function()), IsOk());
    EXPECT_EQ(w.taken, "0123456789");
    EXPECT_EQ(written, 10u);
  }
}

TEST(WriteAll, StopsAtARealErrorAndSaysHowMuchWentOut) {
  struct Case {
    const char* label;
    std::vector<int> script;
    size_t written;
    const char* message;
  };
  // A write that takes no bytes is reported as an input/output error instead of being retried
  // forever.
  const Case cases[] = {
      {"no space after three bytes", {3, -ENOSPC}, 3, "write: No space left on device"},
      {"a write that makes no progress", {0}, 0, "write: Input/output error"},
      {"hung-up terminal", {-EIO}, 0, "write: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedWrite w;
    w.script = c.script;
    // written starts at 99, so the test sees WriteAll overwrite it, also with 0.
    size_t written = 99;
    EXPECT_THAT(WriteAll(-1, "0123456789", &written, w.Function()),
                IsErrorWith(ErrorKind::kIo, c.message));
    EXPECT_EQ(written, c.written);
  }
}

TEST(WriteAll, RealDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_THAT(WriteAll(fds[1], "abc"), IsOk());
  char buf[4] = {};
  EXPECT_EQ(::read(fds[0], buf, 3), 3);
  EXPECT_STREQ(buf, "abc");
  ::close(fds[0]);
  // An empty string succeeds even after the read end is closed.
  EXPECT_THAT(WriteAll(fds[1], ""), IsOk());
  ::close(fds[1]);
  // After the write end is closed, the descriptor number is stale, and the errno text comes
  // through in the message.
  EXPECT_THAT(WriteAll(fds[1], "x"), IsErrorWith(ErrorKind::kIo, "write: Bad file descriptor"));
}

}  // namespace
}  // namespace halvane::common
