#include "sql/large_stack.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define HV_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HV_ASAN_FIBERS 1
#endif
#endif
#ifdef HV_ASAN_FIBERS
#include <sanitizer/common_interface_defs.h>
#endif

namespace halvane::sql {
namespace {

// One thread's large stack and the switch onto it.
//
// Invariants:
// 1. base_ is null, or maps guard_ bytes of inaccessible guard page below
//    kLargeStackBytes of stack, all owned by this object.
// 2. running_ is true exactly while the thread is on the large stack.
// 3. back_ is false from the switch onto the stack until Enter switches
//    back.
class LargeStack {
 public:
  LargeStack() = default;
  LargeStack(const LargeStack&) = delete;
  LargeStack& operator=(const LargeStack&) = delete;
  ~LargeStack() {
    if (base_ != nullptr) ::munmap(base_, guard_ + kLargeStackBytes);
  }

  bool running() const { return running_; }

  // False when the stack cannot be had.
  bool Run(void (*fn)(void*), void* arg) {
    if (base_ == nullptr && !Map()) return false;
    fn_ = fn;
    arg_ = arg;
    ::makecontext(&callee_, &LargeStack::Enter, 0);
    running_ = true;
    // getcontext returns a second time when Enter switches back. (The
    // sanitizer's swapcontext hook warns on every process and clears the
    // shadow of the whole stack; these two calls have no hook.)
    back_ = false;
    ::getcontext(&caller_);
    if (!back_) {
#ifdef HV_ASAN_FIBERS
      __sanitizer_start_switch_fiber(&fake_stack_, callee_.uc_stack.ss_sp, kLargeStackBytes);
#endif
      ::setcontext(&callee_);
    }
#ifdef HV_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(fake_stack_, nullptr, nullptr);
#endif
    running_ = false;
    return true;
  }

 private:
  bool Map() {
    const long page = ::sysconf(_SC_PAGESIZE);
    guard_ = page > 0 ? static_cast<size_t>(page) : 4096;
    void* base = ::mmap(nullptr, guard_ + kLargeStackBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) return false;
    if (::mprotect(base, guard_, PROT_NONE) != 0) {
      ::munmap(base, guard_ + kLargeStackBytes);
      return false;
    }
    if (::getcontext(&callee_) != 0) {
      ::munmap(base, guard_ + kLargeStackBytes);
      return false;
    }
    callee_.uc_stack.ss_sp = static_cast<char*>(base) + guard_;
    callee_.uc_stack.ss_size = kLargeStackBytes;
    callee_.uc_link = nullptr;
    base_ = base;
    return true;
  }

  // The first frame on the large stack. It keeps nothing in locals, so the
  // frame it leaves behind when it switches away holds nothing to clean up.
  static void Enter();

  void* base_ = nullptr;
  size_t guard_ = 0;
  bool running_ = false;
  // Read after getcontext's second return, so never kept in a register.
  volatile bool back_ = false;
  void (*fn_)(void*) = nullptr;
  void* arg_ = nullptr;
  ucontext_t caller_;
  ucontext_t callee_;
#ifdef HV_ASAN_FIBERS
  void* fake_stack_ = nullptr;
  const void* caller_bottom_ = nullptr;
  size_t caller_size_ = 0;
#endif
};

thread_local LargeStack this_thread_stack;

void LargeStack::Enter() {
  LargeStack& self = this_thread_stack;
#ifdef HV_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &self.caller_bottom_, &self.caller_size_);
#endif
  self.fn_(self.arg_);
#ifdef HV_ASAN_FIBERS
  // Null: this run of the stack is over, its fake frames can go.
  __sanitizer_start_switch_fiber(nullptr, self.caller_bottom_, self.caller_size_);
#endif
  self.back_ = true;
  ::setcontext(&self.caller_);
}

}  // namespace

void RunOnLargeStack(void (*fn)(void*), void* arg) {
  LargeStack& stack = this_thread_stack;
  // Already on it (a call from inside a call), or no stack to be had: run
  // here; the parse depth bound still applies.
  if (stack.running() || !stack.Run(fn, arg)) fn(arg);
}

}  // namespace halvane::sql
