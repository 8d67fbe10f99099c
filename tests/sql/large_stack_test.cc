#include "sql/large_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace halvane::sql {
namespace {

using namespace std::chrono_literals;

// Calls made so far on the current thread.
int CountCallOnThisThread() {
  thread_local int calls = 0;
  return ++calls;
}

TEST(RunOnLargeStack, RunsOnAnotherThreadWithTheLargeStack) {
  size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  RunOnLargeStack([&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(pthread_self(), caller);
  });
  EXPECT_GE(stack, kLargeStackBytes);
  EXPECT_TRUE(other_thread);
}

TEST(RunOnLargeStack, LaterCallsReuseTheWorker) {
  std::vector<int> counts;
  for (int i = 0; i < 3; ++i) RunOnLargeStack([&] { counts.push_back(CountCallOnThisThread()); });
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
}

// More callers than idle workers are kept: every call gets a worker of its
// own at once (each waits until all have started), and afterwards the pool
// still serves.
TEST(RunOnLargeStack, ConcurrentCallersRunSideBySide) {
  constexpr int kCallers = static_cast<int>(kMaxIdleWorkers) + 4;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  int met = 0;
  auto call = [&] {
    RunOnLargeStack([&] {
      std::unique_lock<std::mutex> lock(mu);
      ++started;
      cv.notify_all();
      if (cv.wait_for(lock, 20s, [&] { return started == kCallers; })) ++met;
    });
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    started = 0;
    met = 0;
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) callers.emplace_back(call);
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(met, kCallers);
  }
  int ran = 0;
  RunOnLargeStack([&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace halvane::sql
