/*
 * Computes 64-bit FNV-1a hashes, folding strings byte by byte and integers and combined hashes as
 * eight big-endian bytes each.
 */
#include "common/hash.h"

namespace halvane::common {
namespace {

uint64_t FoldByte(uint64_t h, uint8_t b) { return (h ^ b) * kFnvPrime; }

uint64_t FoldBigEndian(uint64_t h, uint64_t v) {
  // Shifts 56, 48, down to 0 fold the bytes from most to least significant.
  for (int shift = 56; shift >= 0; shift -= 8) h = FoldByte(h, static_cast<uint8_t>(v >> shift));
  return h;
}

}  // namespace

uint64_t HashString(std::string_view s) {
  uint64_t h = kFnvOffsetBasis;
  for (char c : s) h = FoldByte(h, static_cast<uint8_t>(c));
  return h;
}

// Negative values are folded as their two's-complement bit pattern.
uint64_t HashInt(int64_t x) { return FoldBigEndian(kFnvOffsetBasis, static_cast<uint64_t>(x)); }

uint64_t HashCombine(std::span<const uint64_t> values) {
  uint64_t h = kFnvOffsetBasis;
  for (uint64_t v : values) h = FoldBigEndian(h, v);
  return h;
}

}  // namespace halvane::common
