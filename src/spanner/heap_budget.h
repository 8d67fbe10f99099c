// Package-private: memory counted before it is taken. What a reply makes in
// memory (a result's columns, a row's values) is bounded; each block is
// charged to its budget, as the heap holds it, before it is allocated, and
// given back when it is freed, so that nothing past the bound is ever taken.
#pragma once

#include <cstddef>
#include <string>

#include "common/result.h"

namespace halvane::spanner {

// What the heap holds for a block of `bytes`, for counting memory before it
// is taken: glibc's chunk, the block with the allocator's own size word
// rounded up to a step of 16, at least 32; from 128 KiB up, where glibc may
// map a chunk on pages of its own (4 KiB here), a mapping's whole pages.
constexpr size_t HeapBytes(size_t bytes) {
  size_t chunk = (bytes + 8 + 15) & ~size_t{15};
  if (chunk < 32) chunk = 32;
  constexpr size_t kLeastMmapThreshold = size_t{128} << 10;
  constexpr size_t kPage = 4096;
  if (chunk >= kLeastMmapThreshold) chunk = (chunk + 8 + kPage - 1) & ~(kPage - 1);
  return chunk;
}
// What a std::string of `size` bytes may hold outside itself, made at its
// size or grown to it from nothing: from its own 15 bytes it grows to at
// least 30.
constexpr size_t StringHeapBytes(size_t size) {
  return size < 16 ? 0 : HeapBytes((size < 30 ? 30 : size) + 1);
}
// What a std::vector of `n` items reserved at once holds outside itself.
template <typename T>
constexpr size_t VectorHeapBytes(size_t n) {
  return n == 0 ? 0 : HeapBytes(n * sizeof(T));
}
// What a record std::make_shared makes takes: its counts beside it, a
// vtable pointer and two 32-bit counts.
template <typename T>
constexpr size_t SharedRecordBytes() {
  return HeapBytes(sizeof(T) + 16);
}

// The error of a read past its budget: "The value is larger than its
// budget." for `what` "value".
inline common::Error OverBudget(const std::string& what) {
  return common::Error::Service(common::StatusCode::kResourceExhausted,
                                "The " + what + " is larger than its budget.");
}

// Heap bytes left to a read, or none counted. A read that is refused takes
// nothing more.
class HeapBudget {
 public:
  // `left`, when given, is what the read may still take; it is shared with
  // the caller, who may charge more to it.
  explicit HeapBudget(size_t* left) : left_(left) {}

  // Takes `bytes` of what is left; false, taking nothing, past it.
  bool Take(size_t bytes) {
    if (left_ == nullptr) return true;
    if (bytes > *left_) return false;
    *left_ -= bytes;
    return true;
  }
  // Gives back what a block freed had taken.
  void GiveBack(size_t bytes) {
    if (left_ != nullptr) *left_ += bytes;
  }

 private:
  size_t* left_;
};

}  // namespace halvane::spanner
