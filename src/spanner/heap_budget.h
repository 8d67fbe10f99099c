// Package-private: memory counted before it is taken. What a reply makes in
// memory (a result's columns, a row's values) is bounded; each block is
// charged to its budget, as the heap holds it, before it is allocated, and
// given back when it is freed, so that nothing past the bound is ever taken.
#pragma once

#include <cstddef>
#include <string>

#include "common/result.h"

namespace halvane::spanner {

// What the heap holds for a block of `bytes`: a bound over the allocators
// the program runs with (glibc's keeps 8 bytes of its own and rounds up to
// 16), for counting memory before it is taken.
constexpr size_t HeapBytes(size_t bytes) { return bytes + 16; }
// What a std::string of up to `size` bytes holds outside itself.
constexpr size_t StringHeapBytes(size_t size) { return size < 16 ? 0 : HeapBytes(size + 1); }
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
