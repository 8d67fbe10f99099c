// Counts the bytes a test program holds through operator new, and the most
// it held at once since the last ResetPeak. Linked only into the program of
// the large-result tests, whose operator new and delete it replaces.
//
// Why not the process's resident size: under AddressSanitizer (the test
// build) that includes the shadow memory and the quarantine of freed blocks,
// which say nothing about what the code under test holds. What is counted:
// every C++ allocation of the program (strings, vectors, JSON documents, the
// layer's buffers); not libcurl's own few small buffers, which it takes with
// malloc.
#pragma once

#include <cstdint>

namespace halvane::testing {

int64_t HeapBytesInUse();
int64_t HeapPeakBytes();
// The peak starts again from what is in use now.
void ResetHeapPeak();

}  // namespace halvane::testing
