// RunOnLargeStack: runs a function on a large stack, for work that recurses
// on user input (the parser runtime, the tree builders, the checks).
//
// Threads: each calling thread has a large stack of its own, mapped at its
// first call and unmapped when the thread ends; a call switches the calling
// thread onto it and back, so no other thread has to be woken (handing a
// call to a worker thread cost more than the warm parse of a short
// statement). On x86-64 and AArch64 the switch makes no system call. Concurrent callers run side by
// side, each on its own stack. A call made from inside a call runs where it is, already on the
// large stack.
#pragma once

#include <cstddef>
#include <type_traits>

namespace halvane::sql {

// Size of each stack: the parser runtime recurses per rule level and per
// prediction step, and the parse bundle's depth bound keeps both well inside
// it. Only the pages a call touches are ever committed.
inline constexpr size_t kLargeStackBytes = size_t{256} << 20;

// Runs fn(arg) on the calling thread's large stack and returns when it has
// run. When no stack can be mapped, runs it on the caller's own stack.
// Requires: fn does not throw.
void RunOnLargeStack(void (*fn)(void*), void* arg);

// Runs f() on the large stack. Requires: f does not throw.
template <typename F>
void RunOnLargeStack(F&& f) {
  using Fn = std::remove_reference_t<F>;
  RunOnLargeStack([](void* p) { (*static_cast<Fn*>(p))(); }, &f);
}

}  // namespace halvane::sql
