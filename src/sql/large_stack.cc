#include "sql/large_stack.h"

#include <sys/mman.h>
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

// The switch is a plain call with the stack pointer moved: the callee-saved
// frame pointer keeps the caller's stack pointer, so coming back is a move and
// a return. No signal mask or other state is saved, so no system call is
// made (getcontext and setcontext each change the signal mask). The CFI lets
// debuggers and profilers unwind from the large stack into the caller.
#if defined(__x86_64__) && defined(__ELF__)
#define HV_CALL_ON_STACK_ASM 1
// hv_call_on_stack(top, fn, arg): rdi, rsi, rdx. `top` is 16-byte aligned, as
// the call instruction wants it.
asm(R"(
  .text
  .p2align 4
  .local hv_call_on_stack
  .type hv_call_on_stack, @function
hv_call_on_stack:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  movq %rdi, %rsp
  movq %rdx, %rdi
  callq *%rsi
  movq %rbp, %rsp
  popq %rbp
  .cfi_def_cfa %rsp, 8
  ret
  .cfi_endproc
  .size hv_call_on_stack, .-hv_call_on_stack
)");
#elif defined(__aarch64__) && defined(__ELF__)
#define HV_CALL_ON_STACK_ASM 1
// hv_call_on_stack(top, fn, arg): x0, x1, x2.
asm(R"(
  .text
  .p2align 2
  .local hv_call_on_stack
  .type hv_call_on_stack, %function
hv_call_on_stack:
  .cfi_startproc
  stp x29, x30, [sp, #-16]!
  .cfi_def_cfa_offset 16
  .cfi_offset x29, -16
  .cfi_offset x30, -8
  mov x29, sp
  .cfi_def_cfa_register x29
  mov sp, x0
  mov x0, x2
  blr x1
  mov sp, x29
  ldp x29, x30, [sp], #16
  .cfi_def_cfa sp, 0
  ret
  .cfi_endproc
  .size hv_call_on_stack, .-hv_call_on_stack
)");
#else
#include <ucontext.h>
#endif

#ifdef HV_CALL_ON_STACK_ASM
extern "C" void hv_call_on_stack(void* top, void (*fn)(void*), void* arg);
#endif

namespace halvane::sql {
namespace {

// One stack and the switch onto it: a thread's own, kept for the thread's
// life, or one mapped for a single call.
//
// Invariants:
// 1. base_ is null, or maps guard_ bytes of inaccessible guard page below
//    size_ bytes of stack, all owned by this object.
// 2. running_ is true exactly while a call runs on this stack.
class LargeStack {
 public:
  explicit LargeStack(size_t size) : size_(size) {}
  LargeStack(const LargeStack&) = delete;
  LargeStack& operator=(const LargeStack&) = delete;
  ~LargeStack() {
    if (base_ != nullptr) ::munmap(base_, guard_ + size_);
  }

  bool running() const { return running_; }
  size_t size() const { return size_; }

  // The free stack below `frame`, which lies on this stack.
  size_t FreeBelow(const void* frame) const {
    const char* at = static_cast<const char*>(frame);
    return at > bottom() && at <= bottom() + size_ ? static_cast<size_t>(at - bottom()) : 0;
  }

  // False when the stack cannot be had.
  bool Run(void (*fn)(void*), void* arg);

 private:
  char* bottom() const { return static_cast<char*>(base_) + guard_; }

  bool Map() {
    const long page = ::sysconf(_SC_PAGESIZE);
    guard_ = page > 0 ? static_cast<size_t>(page) : 4096;
    size_ = (size_ + guard_ - 1) / guard_ * guard_;
    void* base = ::mmap(nullptr, guard_ + size_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) return false;
    if (::mprotect(base, guard_, PROT_NONE) != 0) {
      ::munmap(base, guard_ + size_);
      return false;
    }
    base_ = base;
    return true;
  }

  // Runs Enter on this stack and returns when it has returned.
  void Switch();

  // The first frame on the stack. Not instrumented: the sanitizer's view of
  // the stack changes inside it, so it keeps nothing in a frame the
  // sanitizer tracks.
#ifdef HV_ASAN_FIBERS
  __attribute__((no_sanitize_address))
#endif
  static void
  Enter(void* self);

  size_t size_;
  void* base_ = nullptr;
  size_t guard_ = 0;
  bool running_ = false;
  void (*fn_)(void*) = nullptr;
  void* arg_ = nullptr;
#ifdef HV_ASAN_FIBERS
  void* fake_stack_ = nullptr;
  const void* caller_bottom_ = nullptr;
  size_t caller_size_ = 0;
#endif
#ifndef HV_CALL_ON_STACK_ASM
  ucontext_t caller_;
  ucontext_t callee_;
  // Read after getcontext's second return, so never kept in a register.
  volatile bool back_ = false;
#endif
};

// The thread's own stack, and the stack the innermost call of the thread
// runs on (null on the thread's original stack).
thread_local LargeStack this_thread_stack(kLargeStackBytes);
thread_local LargeStack* innermost = nullptr;

bool LargeStack::Run(void (*fn)(void*), void* arg) {
  if (base_ == nullptr && !Map()) return false;
  fn_ = fn;
  arg_ = arg;
  running_ = true;
  LargeStack* outer = innermost;
  innermost = this;
#ifdef HV_ASAN_FIBERS
  __sanitizer_start_switch_fiber(&fake_stack_, bottom(), size_);
#endif
  Switch();
#ifdef HV_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack_, nullptr, nullptr);
#endif
  innermost = outer;
  running_ = false;
  return true;
}

#ifdef HV_ASAN_FIBERS
__attribute__((no_sanitize_address))
#endif
void LargeStack::Enter(void* p) {
  LargeStack& self = *static_cast<LargeStack*>(p);
#ifdef HV_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &self.caller_bottom_, &self.caller_size_);
#endif
  self.fn_(self.arg_);
#ifdef HV_ASAN_FIBERS
  // Null: this run of the stack is over, its fake frames can go.
  __sanitizer_start_switch_fiber(nullptr, self.caller_bottom_, self.caller_size_);
#endif
}

#ifdef HV_CALL_ON_STACK_ASM

void LargeStack::Switch() {
  // The top of the stack, aligned for a call.
  hv_call_on_stack(bottom() + size_, &LargeStack::Enter, this);
}

#else

// Elsewhere: the portable switch, which does change the signal mask.
void LargeStack::Switch() {
  ::getcontext(&callee_);
  callee_.uc_stack.ss_sp = bottom();
  callee_.uc_stack.ss_size = size_;
  callee_.uc_link = nullptr;
  ::makecontext(&callee_, reinterpret_cast<void (*)()>(+[] {
    LargeStack& self = *innermost;
    Enter(&self);
    self.back_ = true;
    ::setcontext(&self.caller_);
  }),
                0);
  // getcontext returns a second time when the stack's run switches back.
  back_ = false;
  ::getcontext(&caller_);
  if (!back_) ::setcontext(&callee_);
}

#endif

}  // namespace

bool RunOnLargeStack(size_t bytes, void (*fn)(void*), void* arg) {
  // Inside a call: where it is, when the room is there.
  if (innermost != nullptr && innermost->FreeBelow(__builtin_frame_address(0)) > bytes) {
    fn(arg);
    return true;
  }
  LargeStack& own = this_thread_stack;
  if (bytes < own.size() && !own.running()) return own.Run(fn, arg);
  LargeStack once(bytes + (size_t{1} << 20));
  return once.Run(fn, arg);
}

}  // namespace halvane::sql
