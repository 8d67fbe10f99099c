/*
 * Tests AskHidden, which writes a question to one descriptor, reads an answer line from another,
 * and hands each answer to a validator until it accepts one. Pipes drive the plain path, where the
 * question has no colour and a rejected answer's message is printed with its control bytes
 * escaped. A pseudo-terminal pair drives the terminal path, where the question is coloured, the
 * typed answer is not echoed, and the line settings are put back afterwards. Drain collects
 * whatever was written so the output can be compared whole.
 */
#include "cli/hidden_question.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/matchers.h"

namespace halvane::cli {
namespace {

using namespace std::chrono_literals;
using ::halvane::testing::IsErrorWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Everything a descriptor delivers within `limit`.
std::string Drain(int fd, std::chrono::milliseconds limit = 200ms) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Each poll waits at most 20 ms, so the deadline is checked again; with nothing to read it
    // just loops until the deadline passes.
    if (::poll(&p, 1, 20) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof(buf));
    // End of file or a read error stops early; while the write end stays open, as in these tests,
    // Drain runs for the full limit.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Owns both ends of a close-on-exec pipe; the destructor closes only the ends still set, so
// CloseWrite's -1 keeps it from closing one twice.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void CloseWrite() {
    ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(AskHidden, AsksAgainUntilTheValidatorAccepts) {
  Pipe in, out;
  // Both answers are queued before the call; "right\r\n" reaches the validator as "right", so a
  // trailing carriage return is dropped too.
  std::string answers = "wrong\nright\r\n";
  ASSERT_EQ(::write(in.fds[1], answers.data(), answers.size()),
            static_cast<ssize_t>(answers.size()));
  std::vector<std::string> seen;
  auto validate = [&](const std::string& answer) -> common::Status {
    seen.push_back(answer);
    if (answer == "right") return common::OkStatus();
    return common::Error::Service("token \x1b]52;c;eA==\x07rejected");
  };
  auto answer = AskHidden("Token", validate, in.fds[0], out.fds[1]);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "right");
  EXPECT_EQ(seen, (std::vector<std::string>{"wrong", "right"}));
  // No terminal: no colours; the service's message is escaped.
  EXPECT_EQ(Drain(out.fds[0]),
            "Token: \n\xE2\x9C\x98 token \\x1b]52;c;eA==\\x07rejected\nToken: \n");
}

TEST(AskHidden, ClosedInputFails) {
  // Empty input, text without a line feed, and a rejected full line followed by nothing all end in
  // the same kIo error.
  for (std::string input : {"", "partial answer", "bad\n"}) {
    SCOPED_TRACE(input);
    Pipe in, out;
    ASSERT_EQ(::write(in.fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    in.CloseWrite();
    auto answer = AskHidden(
        "Token", [](const std::string&) { return common::Status(common::Error::Service("no")); },
        in.fds[0], out.fds[1]);
    EXPECT_THAT(answer, IsErrorWith(common::ErrorKind::kIo, "standard input closed"));
  }
}

TEST(AskHidden, TerminalDoesNotEchoTheAnswerAndGetsItsSettingsBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);

  std::string question;
  // Drain waits about 200 ms, long enough for AskHidden to print the question and switch echo off
  // before the keys arrive.
  std::thread typist([&] {
    // Wait for the question, then type on the keyboard side.
    question = Drain(master, 200ms);
    std::string keys = "token_secret\n";
    ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  });
  auto answer = AskHidden(
      "Token", [](const std::string&) { return common::OkStatus(); }, slave, slave);
  typist.join();
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "token_secret");
  // Anything echoed would show up on the master side, so its absence shows echo was off while
  // reading.
  EXPECT_THAT(Drain(master), Not(HasSubstr("secret")));
  EXPECT_EQ(question, "\x1b[36mToken\x1b[39m: ");  // a terminal gets the colour

  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace halvane::cli
