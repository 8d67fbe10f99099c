// The allocator's settings for the program: the heap is kept between key
// presses. With glibc's defaults a Tab on a long text frees most of what it
// used back to the system, and the next Tab faults it in again (a third of
// its time on an 8 KB text); blocks past the mmap threshold are mapped and
// unmapped on every call. Included by main and by the benchmarks that time
// Tab, so that both run with the same heap.
#pragma once

#include <malloc.h>

namespace halvane::cli {

// Blocks below 32 MiB (glibc's largest mmap threshold) come from the heap;
// free memory at its top is returned only past 64 MiB, and the heap grows
// 8 MiB at a time. A Tab on a 64 KB text uses about 10 MiB.
inline void KeepHeapBetweenKeyPresses() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 8 << 20);
}

}  // namespace halvane::cli
