#include "spanner/heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace halvane::testing {
namespace {

std::atomic<int64_t> g_in_use{0};
std::atomic<int64_t> g_peak{0};

void* Take(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) return nullptr;
  const int64_t now = g_in_use.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                      static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Give(void* p) {
  if (p == nullptr) return;
  g_in_use.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}

void* TakeOrThrow(size_t size) {
  void* p = Take(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

int64_t HeapBytesInUse() { return g_in_use.load(); }
int64_t HeapPeakBytes() { return g_peak.load(); }
void ResetHeapPeak() { g_peak.store(g_in_use.load()); }

}  // namespace halvane::testing

// The replaceable allocation functions without alignment; the aligned ones
// keep the library's own pairing.
void* operator new(size_t size) { return halvane::testing::TakeOrThrow(size); }
void* operator new[](size_t size) { return halvane::testing::TakeOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return halvane::testing::Take(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return halvane::testing::Take(size);
}
void operator delete(void* p) noexcept { halvane::testing::Give(p); }
void operator delete[](void* p) noexcept { halvane::testing::Give(p); }
void operator delete(void* p, size_t) noexcept { halvane::testing::Give(p); }
void operator delete[](void* p, size_t) noexcept { halvane::testing::Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { halvane::testing::Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { halvane::testing::Give(p); }
