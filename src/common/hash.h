// Structural hashes: 64-bit FNV-1a fingerprints from which every schema record
// and syntax-tree node folds its content in GetHash. Integers are hashed as
// their 8 big-endian bytes.
//
// Folding convention: start from {type seed, hashes of the scalar parts...},
// take HashCombine; a list part folds each element as x = HashCombine({x, h}).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace halvane::common {

inline constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

uint64_t HashString(std::string_view s);
uint64_t HashInt(int64_t x);
uint64_t HashCombine(std::span<const uint64_t> values);
inline uint64_t HashCombine(std::initializer_list<uint64_t> values) {
  return HashCombine(std::span<const uint64_t>(values.begin(), values.size()));
}
inline constexpr uint64_t HashBool(bool x) {
  return x ? 0xe1639e189d451671ULL : 0x4edbcc41992cd628ULL;
}

}  // namespace halvane::common
