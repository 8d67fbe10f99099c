// RunOnLargeStack: runs a function on a thread with a large stack, for work
// that recurses on user input (the parser runtime, the tree builders, the
// checks).
//
// Threads: the functions run on long-lived workers kept in a process-wide
// pool. A call takes an idle worker, or starts one when none is idle, and
// waits until its function has run, so concurrent callers run side by side,
// each on a worker of its own. At most kMaxIdleWorkers wait idle; a worker
// beyond that ends after its call. The pool lives until the process ends.
// The workers stay in the parent of a fork(): a forked child must not call
// it before exec.
#pragma once

#include <cstddef>
#include <type_traits>

namespace halvane::sql {

// Stack of each worker: the parser runtime recurses per rule level and per
// prediction step, and the parse bundle's depth bound keeps both well inside
// it. Only the pages a call touches are ever committed.
inline constexpr size_t kLargeStackBytes = size_t{256} << 20;
inline constexpr size_t kMaxIdleWorkers = 8;

// Runs fn(arg) on a worker and returns when it has run. When no thread can be
// started, runs it on the calling thread.
// Requires: fn does not throw.
void RunOnLargeStack(void (*fn)(void*), void* arg);

// Runs f() on a worker. Requires: f does not throw.
template <typename F>
void RunOnLargeStack(F&& f) {
  using Fn = std::remove_reference_t<F>;
  RunOnLargeStack([](void* p) { (*static_cast<Fn*>(p))(); }, &f);
}

}  // namespace halvane::sql
