#include "spanner/heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace halvane::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif
#else
constexpr bool kUnderAsan = false;
#endif

std::atomic<int64_t> g_in_use{0};
std::atomic<int64_t> g_peak{0};

// The bytes block `p` counts for. Under AddressSanitizer its usable size is
// the size asked for.
int64_t Counted(void* p) {
  const size_t usable = malloc_usable_size(p);
  return static_cast<int64_t>(kUnderAsan ? GlibcUsableBytes(usable) : usable);
}

void* Take(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) return nullptr;
  const int64_t bytes = Counted(p);
  const int64_t now = g_in_use.fetch_add(bytes) + bytes;
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Give(void* p) {
  if (p == nullptr) return;
  g_in_use.fetch_sub(Counted(p));
  std::free(p);
}

void* TakeOrThrow(size_t size) {
  void* p = Take(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

size_t GlibcUsableBytes(size_t size) {
  // A chunk: the block and the size word before it, in steps of 16, at
  // least 32; the block may use the next chunk's size word as well.
  size_t chunk = (size + 8 + 15) & ~size_t{15};
  if (chunk < 32) chunk = 32;
  // From the least mmap threshold up glibc may map the chunk instead, with
  // a size word more, on whole pages, two size words not the block's.
  constexpr size_t kLeastMmapThreshold = size_t{128} << 10;
  constexpr size_t kPage = 4096;
  if (chunk >= kLeastMmapThreshold) return ((chunk + 8 + kPage - 1) & ~(kPage - 1)) - 16;
  return chunk - 8;
}

bool CountsGlibcItself() { return !kUnderAsan; }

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
