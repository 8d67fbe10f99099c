/*
 * Tests SignalWatcher by starting it with a callback that records signal numbers under a mutex,
 * sending the process signals with kill, and polling until the callback has run. Each test then
 * checks which signals were delivered and that the signal actions match what they were before. The
 * inner block ends the watcher's lifetime before those actions are compared.
 */
#include "cli/signals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "common/matchers.h"

namespace halvane::cli {
namespace {

using namespace std::chrono_literals;
using ::halvane::common::ErrorKind;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::testing::ElementsAre;

// Polls every 5ms for up to 5 seconds, then checks once more after the deadline, so a condition
// that turns true at the last moment still counts.
bool WaitFor(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

TEST(SignalWatcher, DeliversSignalsOnItsThreadAndRestoresActions) {
  std::mutex mu;
  std::vector<int> seen;
  struct sigaction before {};
  ::sigaction(SIGWINCH, nullptr, &before);
  {
    SignalWatcher watcher;
    ASSERT_THAT(watcher.Start([&](int signo) {
      std::lock_guard<std::mutex> lock(mu);
      seen.push_back(signo);
    }),
                IsOk());
    // Only one watcher may be active in the process at a time, and calling Start twice on one
    // watcher also fails; the delivery checks below show the first watcher still runs after both
    // errors.
    SignalWatcher second;
    EXPECT_THAT(second.Start([](int) {}),
                IsErrorWith(ErrorKind::kInternal, "another signal watcher is active"));
    EXPECT_THAT(watcher.Start([](int) {}),
                IsErrorWith(ErrorKind::kInternal, "signal watcher already started"));
    ::kill(::getpid(), SIGWINCH);
    ::kill(::getpid(), SIGTERM);
    // Delivery happens on the watcher's thread, so the test waits for both entries; SIGTERM, whose
    // default action would end the process, is recorded like SIGWINCH.
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(mu);
      return seen.size() == 2;
    }));
  }
  // Expects delivery in the order the signals were sent.
  EXPECT_THAT(seen, ElementsAre(SIGWINCH, SIGTERM));
  struct sigaction after {};
  ::sigaction(SIGWINCH, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A signal the process was started with ignored (SIGHUP under nohup) stays
// ignored: it is never handed on, and it is ignored after Stop as before.
TEST(SignalWatcher, LeavesIgnoredSignalsIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  // Installs SIG_IGN and saves the prior action in before so it can be put back at the end.
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
  std::mutex mu;
  std::vector<int> seen;
  {
    SignalWatcher watcher;
    ASSERT_THAT(watcher.Start([&](int signo) {
      std::lock_guard<std::mutex> lock(mu);
      seen.push_back(signo);
    }),
                IsOk());
    ::kill(::getpid(), SIGHUP);
    ::kill(::getpid(), SIGWINCH);
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(mu);
      // Waits for any entry; if SIGWINCH arrives alone, SIGHUP, which was sent first, was not
      // passed on.
      return !seen.empty();
    }));
  }
  EXPECT_THAT(seen, ElementsAre(SIGWINCH));
  struct sigaction after {};
  ::sigaction(SIGHUP, &before, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace halvane::cli
