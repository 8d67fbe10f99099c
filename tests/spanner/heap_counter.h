// Counts the bytes a test program holds through operator new, and the most
// it held at once since the last ResetPeak. Linked only into the programs
// that measure memory, whose operator new and delete it replaces.
//
// What is counted: every C++ allocation of the program (strings, vectors,
// JSON documents, the layer's buffers); not libcurl's own few small buffers,
// which it takes with malloc. Each block counts as what glibc's malloc
// gives it (malloc_usable_size): the size asked for, rounded up with the
// allocator's own 8 bytes to a step of 16, at least 24; a block glibc may
// map on its own pages (128 KiB and more) as such a mapping gives it,
// rounded to the page. Without the sanitizers that is glibc's own figure;
// under AddressSanitizer, whose allocator takes the place of glibc's and
// gives each block what was asked, it is worked out the same, the larger
// of the two where glibc could do either, so that a charge that leaves the
// rounding out fails in every build.
//
// Why not the process's resident size: under AddressSanitizer (the test
// build) that includes the shadow memory and the quarantine of freed blocks,
// which say nothing about what the code under test holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvane::testing {

int64_t HeapBytesInUse();
int64_t HeapPeakBytes();
// The peak starts again from what is in use now.
void ResetHeapPeak();

// What glibc's malloc gives a block of `size` bytes, as counted here.
size_t GlibcUsableBytes(size_t size);
// Whether blocks are counted by glibc's own figure (no sanitizer).
bool CountsGlibcItself();

}  // namespace halvane::testing
