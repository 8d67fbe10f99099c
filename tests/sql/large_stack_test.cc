#include "sql/large_stack.h"

#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace halvane::sql {
namespace {

using namespace std::chrono_literals;

// Uses about `bytes` of stack: more than a default thread stack of 8 MB when
// asked to.
[[gnu::noinline]] int UseStack(size_t bytes) {
  volatile char frame[4096];
  frame[0] = 1;
  if (bytes <= sizeof(frame)) return frame[0];
  return UseStack(bytes - sizeof(frame)) + frame[0];
}

TEST(RunOnLargeStack, RunsOnTheCallingThreadWithALargeStack) {
  bool same_thread = false;
  int depth = 0;
  const pthread_t caller = pthread_self();
  RunOnLargeStack([&] {
    same_thread = pthread_equal(pthread_self(), caller) != 0;
    depth = UseStack(size_t{32} << 20);
  });
  EXPECT_TRUE(same_thread);
  EXPECT_EQ(depth, (32 << 20) / 4096);
}

// A call made from inside a call runs where it is; later calls start from
// the top of the same stack.
TEST(RunOnLargeStack, NestedAndLaterCalls) {
  std::vector<const void*> frames;
  for (int i = 0; i < 3; ++i) {
    RunOnLargeStack([&] {
      frames.push_back(__builtin_frame_address(0));
      int ran = 0;
      RunOnLargeStack([&] { ++ran; });
      EXPECT_EQ(ran, 1);
    });
  }
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_EQ(frames[1], frames[2]);
}

// A call that needs more room than the thread's stack has, or than is left
// inside a call, runs on a stack mapped for it; one with the room runs where
// it is.
TEST(RunOnLargeStack, CallsNeedingMoreRoomGetAStackOfTheirOwn) {
  const void* own = nullptr;
  RunOnLargeStack([&] { own = __builtin_frame_address(0); });
  auto distance = [](const void* a, const void* b) {
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x > y ? x - y : y - x;
  };

  const void* big = nullptr;
  int depth = 0;
  ASSERT_TRUE(RunOnLargeStack(2 * kLargeStackBytes, [&] {
    big = __builtin_frame_address(0);
    depth = UseStack(size_t{16} << 20);
  }));
  EXPECT_GT(distance(own, big), kLargeStackBytes);
  EXPECT_EQ(depth, (16 << 20) / 4096);

  RunOnLargeStack([&] {
    const void* outer = __builtin_frame_address(0);
    const void* inner = nullptr;
    ASSERT_TRUE(RunOnLargeStack(size_t{1} << 20, [&] { inner = __builtin_frame_address(0); }));
    EXPECT_LT(distance(outer, inner), size_t{1} << 16);
    ASSERT_TRUE(RunOnLargeStack(kLargeStackBytes, [&] { inner = __builtin_frame_address(0); }));
    EXPECT_GT(distance(outer, inner), kLargeStackBytes);
  });
}

// Callers on several threads run at once, each on its own stack (each waits
// until all have started); afterwards the threads' stacks are gone and a
// call still runs.
TEST(RunOnLargeStack, ConcurrentCallersRunSideBySide) {
  constexpr int kCallers = 12;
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

#if defined(__x86_64__) || defined(__aarch64__)
// Once the thread's stack is mapped, a call makes no system call: in strict
// seccomp mode any call but read, write and exit kills the process.
TEST(RunOnLargeStackDeathTest, MakesNoSystemCallOnceMapped) {
#ifdef __SANITIZE_ADDRESS__
  if (__asan_get_current_fake_stack() != nullptr) {
    GTEST_SKIP() << "the sanitizer maps a fake stack per switch when it looks for stack use "
                    "after return";
  }
#endif
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        int ran = 0;
        RunOnLargeStack([&] { ++ran; });
        if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) ::_exit(3);
        for (int i = 0; i < 100; ++i) RunOnLargeStack([&] { ran += UseStack(1 << 16); });
        ::syscall(SYS_exit, ran == 1 + 100 * 16 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace halvane::sql
