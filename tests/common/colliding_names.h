// Names that pile into one bucket of an unseeded hash table, for tests
// that a table keyed by outside bytes is not one: what a peer who has read
// the code can send. Each name set comes with a control of the same length
// and count whose names spread as names do.
//
// A standard table that has had n distinct keys inserted one by one has
// StdBucketCount(n) buckets (the rehash policy does not look at the keys),
// and a key's bucket is its hash modulo that count. libstdc++ hashes a string
// with std::_Hash_bytes(data, size, 0xc70f6907) and an integer as itself.
// The program's structural hashes (common/hash.h) are FNV-1a without a seed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "common/hash.h"

namespace halvane::testing {

// How many buckets a std::unordered_map or _set has after `count` distinct
// keys were inserted one by one, with no reserve.
inline size_t StdBucketCount(size_t count) {
  std::unordered_set<size_t> table;
  for (size_t i = 0; i < count; ++i) table.insert(i);
  return table.bucket_count();
}

namespace flood_internal {

// The search tries hundreds of millions of candidates. Its loop is built for
// speed and left out of the sanitizers' checks, which would make it the
// slowest part of a test: it touches only its own arrays, and every name it
// finds is checked against the hash it models.
#if defined(__clang__)
#define HALVANE_FLOOD_SEARCH __attribute__((no_sanitize("address", "undefined")))
#else
#define HALVANE_FLOOD_SEARCH __attribute__((optimize("O2"), no_sanitize("address", "undefined")))
#endif

// libstdc++'s string hash (libsupc++ hash_bytes.cc) of a text that is a
// whole number of 8-byte blocks: its state after the leading blocks is kept,
// so that a candidate costs one block.
inline constexpr uint64_t kMurmurMul = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
inline constexpr uint64_t kStdStringSeed = 0xc70f6907;

inline uint64_t MurmurBlock(uint64_t state, uint64_t block) {
  uint64_t mixed = block * kMurmurMul;
  mixed = (mixed ^ (mixed >> 47)) * kMurmurMul;
  return (state ^ mixed) * kMurmurMul;
}

// Letters only: a query parameter's name takes no other character.
inline constexpr char kSuffixDigits[] = "abcdefghijklmnopqrstuvwxyz";
inline constexpr uint8_t kRadix = 26;

enum class Hash { kStdString, kFnvCombined };

struct SearchSpec {
  Hash hash;
  uint64_t state;        // after the text's leading blocks (kStdString) or bytes (FNV)
  uint64_t outer_state;  // kFnvCombined: FNV-1a after the fixed parts folded before the name
  uint64_t modulus;      // the table's bucket count, odd
};

// Suffixes of eight letters a-z, as blocks in memory order, whose hash is a
// multiple of the modulus (bucket 0), from candidate `first` on, taking
// every `stride`-th block of 26 candidates, until `count` are in `found`.
// kStdString: std::hash<std::string> of the text whose leading blocks left
// `state`. kFnvCombined: FNV-1a folding, from `outer_state` on, the 8
// big-endian bytes of FNV-1a of the text whose leading bytes left `state`.
HALVANE_FLOOD_SEARCH inline void SearchBlocks(SearchSpec spec, uint64_t first, uint64_t stride,
                                              size_t count, uint64_t* found) {
  constexpr uint64_t kFnvPrime = 0x100000001b3ULL;
  // h % modulus == 0 exactly when h times the modulus's inverse (mod 2^64)
  // is at most the largest multiple's quotient: one product per try.
  uint64_t inverse = spec.modulus;
  for (int i = 0; i < 6; ++i) inverse *= 2 - spec.modulus * inverse;
  const uint64_t largest = ~uint64_t{0} / spec.modulus;
  size_t kept = 0;
  for (uint64_t index = first; kept < count; index += stride) {
    uint64_t head = 0;  // the first seven letters; the inner loop takes the last
    uint64_t fnv = spec.state;
    uint64_t rest = index;
    for (int i = 0; i < 7; ++i, rest /= kRadix) {
      const auto c = static_cast<uint8_t>(kSuffixDigits[rest % kRadix]);
      head |= uint64_t{c} << (8 * i);
      fnv = (fnv ^ c) * kFnvPrime;
    }
    for (int d = 0; d < kRadix && kept < count; ++d) {
      const auto c = static_cast<uint8_t>(kSuffixDigits[d]);
      const uint64_t block = head | (uint64_t{c} << 56);
      uint64_t h;
      if (spec.hash == Hash::kStdString) {
        uint64_t mixed = block * kMurmurMul;
        mixed = (mixed ^ (mixed >> 47)) * kMurmurMul;
        h = (spec.state ^ mixed) * kMurmurMul;
        h = (h ^ (h >> 47)) * kMurmurMul;
        h ^= h >> 47;
      } else {
        const uint64_t name = (fnv ^ c) * kFnvPrime;
        h = spec.outer_state;
        for (int shift = 56; shift >= 0; shift -= 8) h = (h ^ ((name >> shift) & 0xff)) * kFnvPrime;
      }
      if (h * inverse <= largest) found[kept++] = block;
    }
  }
}

inline std::string BlockText(uint64_t block) {
  std::string text(8, '\0');
  std::memcpy(text.data(), &block, sizeof(block));
  return text;
}

// `prefix` padded with 'x' to a whole number of 8-byte blocks.
inline std::string PaddedPrefix(std::string_view prefix) {
  std::string padded(prefix);
  padded.resize((padded.size() + 7) / 8 * 8, 'x');
  return padded;
}

// PaddedPrefix(prefix) + `count` suffixes that SearchBlocks finds, on as
// many threads as the machine has cores: thread t of n takes the blocks of
// candidates t, t + n, ... and finds its share of the names.
inline std::vector<std::string> Search(const SearchSpec& spec, std::string_view prefix,
                                       size_t count) {
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::vector<uint64_t>> found(threads);
  std::vector<std::thread> running;
  for (size_t t = 0; t < threads; ++t) {
    found[t].resize(count / threads + (t < count % threads ? 1 : 0));
    running.emplace_back([&spec, &found, t, threads] {
      SearchBlocks(spec, t, threads, found[t].size(), found[t].data());
    });
  }
  for (std::thread& thread : running) thread.join();
  const std::string head = PaddedPrefix(prefix);
  std::vector<std::string> names;
  names.reserve(count);
  for (const std::vector<uint64_t>& share : found) {
    for (uint64_t block : share) names.push_back(head + BlockText(block));
  }
  return names;
}

}  // namespace flood_internal

// `count` distinct names, `prefix` padded with 'x' to whole 8-byte blocks
// and then 8 letters a-z, that std::hash<std::string> puts into one bucket
// of a table of `table_size` keys (by default `count`); none when the
// library's hash is not the one modelled. `prefix` is letters a-z.
inline std::vector<std::string> StdHashCollidingNames(std::string_view prefix, size_t count,
                                                      size_t table_size = 0) {
  const std::string head = flood_internal::PaddedPrefix(prefix);
  uint64_t state =
      flood_internal::kStdStringSeed ^ ((head.size() + 8) * flood_internal::kMurmurMul);
  for (size_t at = 0; at < head.size(); at += 8) {
    uint64_t block = 0;
    std::memcpy(&block, head.data() + at, sizeof(block));
    state = flood_internal::MurmurBlock(state, block);
  }
  const size_t modulus = StdBucketCount(table_size == 0 ? count : table_size);
  std::vector<std::string> names =
      flood_internal::Search({flood_internal::Hash::kStdString, state, 0, modulus}, prefix, count);
  for (const std::string& name : names) {
    if (std::hash<std::string>{}(name) % modulus != 0) return {};
  }
  return names;
}

// `count` distinct names of the same form whose
// common::HashCombine({outer, common::HashString(name)}) falls into one
// bucket of a table of `table_size` keys (by default `count`): the
// structural hash of a node that folds a name after its fixed parts.
inline std::vector<std::string> FnvCollidingNames(uint64_t outer, std::string_view prefix,
                                                  size_t count, size_t table_size = 0) {
  const uint64_t state = common::HashString(flood_internal::PaddedPrefix(prefix));
  // HashCombine folds its parts' big-endian bytes from the offset basis on.
  uint64_t outer_state = common::kFnvOffsetBasis;
  for (int shift = 56; shift >= 0; shift -= 8) {
    outer_state = (outer_state ^ ((outer >> shift) & 0xff)) * common::kFnvPrime;
  }
  const size_t modulus = StdBucketCount(table_size == 0 ? count : table_size);
  std::vector<std::string> names = flood_internal::Search(
      {flood_internal::Hash::kFnvCombined, state, outer_state, modulus}, prefix, count);
  for (const std::string& name : names) {
    if (common::HashCombine({outer, common::HashString(name)}) % modulus != 0) return {};
  }
  return names;
}

// `count` distinct names of the same length and form, counted up: they
// spread over the buckets as names do.
inline std::vector<std::string> OrdinaryNames(std::string_view prefix, size_t count) {
  const std::string head = flood_internal::PaddedPrefix(prefix);
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string suffix(8, 'a');
    for (size_t j = 0, n = i; j < 8; ++j, n /= flood_internal::kRadix) {
      suffix[j] = flood_internal::kSuffixDigits[n % flood_internal::kRadix];
    }
    names.push_back(head + suffix);
  }
  return names;
}

// `count` code points, none of them a surrogate or below U+0080, that a
// table of `count` integer keys puts into one bucket (an integer is its own
// hash): as many as there are, at most about 1,000.
inline std::vector<char32_t> StdIntCollidingRunes(size_t count) {
  const size_t modulus = StdBucketCount(count);
  std::vector<char32_t> runes;
  for (char32_t rune = static_cast<char32_t>(modulus) + 0x80;
       rune <= 0x10FFFF && runes.size() < count; rune += static_cast<char32_t>(modulus)) {
    if (rune < 0xD800 || rune > 0xDFFF) runes.push_back(rune);
  }
  return runes;
}

// `count` code points from U+20000 on, as long in UTF-8 as most of the
// colliding ones: they spread over the buckets.
inline std::vector<char32_t> OrdinaryRunes(size_t count) {
  std::vector<char32_t> runes;
  for (size_t i = 0; i < count; ++i) runes.push_back(static_cast<char32_t>(0x20000 + i));
  return runes;
}

// How long `run` takes, in seconds.
inline double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bound of a crafted run against its control: generous, so that only a
// blow-up (each key walking a chain of all the others) passes it.
inline double FloodBoundSeconds(double control_seconds) { return 3 * control_seconds + 1; }

}  // namespace halvane::testing
