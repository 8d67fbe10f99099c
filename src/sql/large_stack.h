// RunOnLargeStack: runs a function on a large stack, for work that recurses
// on user input (the parser runtime, the tree builders, the checks, the
// canonical text and the freeing of a syntax tree).
//
// Threads: each calling thread has a large stack of its own, mapped at its
// first call and unmapped when the thread ends; a call switches the calling
// thread onto it and back, so no other thread has to be woken (handing a
// call to a worker thread cost more than the warm parse of a short
// statement). On x86-64 and AArch64 the switch makes no system call. A call
// that needs more than that stack holds runs on a stack mapped for it alone.
// Concurrent callers run side by side, each on its own stack. A call made
// from inside a call runs where it is when the stack there has the room.
#pragma once

#include <cstddef>
#include <type_traits>

namespace halvane::sql {

// Size of each thread's own stack. Only the pages a call touches are ever
// committed.
inline constexpr size_t kLargeStackBytes = size_t{256} << 20;

// Stack that work on a text of `text_bytes` bytes may need: a fixed part for
// nesting, which the parse bundle bounds, and a part per byte for chains of
// operators, which have no bound of their own. A level of a chain takes at
// least one byte of text and at most about 2.5 KB of stack in any phase
// (measured under AddressSanitizer, which needs the most).
constexpr size_t StackBytesForText(size_t text_bytes) {
  return (size_t{8} << 20) + size_t{4096} * text_bytes;
}

// Runs fn(arg) with at least `bytes` of stack free and returns true once it
// has run; false, without running it, when no such stack can be had.
// Requires: fn does not throw.
[[nodiscard]] bool RunOnLargeStack(size_t bytes, void (*fn)(void*), void* arg);

template <typename F>
[[nodiscard]] bool RunOnLargeStack(size_t bytes, F&& f) {
  using Fn = std::remove_reference_t<F>;
  return RunOnLargeStack(
      bytes, [](void* p) { (*static_cast<Fn*>(p))(); }, &f);
}

// Runs f() with StackBytesForText(0) free, or where it is when no such stack
// can be had. Requires: f does not throw.
template <typename F>
void RunOnLargeStack(F&& f) {
  if (!RunOnLargeStack(StackBytesForText(0), f)) f();
}

}  // namespace halvane::sql
