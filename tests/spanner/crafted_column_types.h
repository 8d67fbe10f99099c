// Columns whose types a peer chose so that their hashes, as this layer
// once hashed a type's text (FNV-1a of its compact text, a fixed seed), all
// fall in one bucket of the table that finds each column's type, whose
// bucket counts are known; and a control of the same bytes. For the tests
// and the bench.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/colliding_names.h"

namespace halvane::testing {

inline constexpr char kCraftedTypePrefix[] = R"({"code":"INT64","x":")";
inline constexpr char kCraftedTypeSuffix[] = R"("})";

// The texts of `n` types, {"code":"INT64","x":"S"}, S of six symbols, whose
// FNV-1a hashes fall in one bucket of a table with room for `n` types, found
// by trying each S in turn; and `n` of the same bytes with S counted up, for
// a control.
struct TypeTexts {
  std::vector<std::string> crafted;
  std::vector<std::string> control;
};

namespace crafted_internal {

constexpr int kLength = 6;  // symbols of S
constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Fills `found` with the first `n` S whose text's FNV-1a hash falls in
// bucket 0 of `buckets`, the hash after the prefix being `prefix`. S counts
// up in base 64 as an odometer, its last symbol fastest; the hash after each
// of the others is kept, and made again from the symbol that turned.
HALVANE_FLOOD_SEARCH inline void Search(uint64_t prefix, uint64_t buckets, size_t n,
                                        std::array<char, kLength>* found) {
  constexpr uint64_t kPrime = 0x100000001b3u;
  char symbols[kLength] = {};
  uint64_t after[kLength] = {};  // the hash after symbols[0..i]
  size_t at[kLength] = {};
  int from = 0;
  size_t count = 0;
  while (count < n) {
    for (int i = from; i < kLength - 1; ++i) {
      symbols[i] = kSymbols[at[i]];
      after[i] =
          ((i == 0 ? prefix : after[i - 1]) ^ static_cast<unsigned char>(symbols[i])) * kPrime;
    }
    for (size_t last = 0; last < 64 && count < n; ++last) {
      uint64_t h = (after[kLength - 2] ^ static_cast<unsigned char>(kSymbols[last])) * kPrime;
      h = (h ^ static_cast<unsigned char>('"')) * kPrime;
      h = (h ^ static_cast<unsigned char>('}')) * kPrime;
      if (h % buckets != 0) continue;
      symbols[kLength - 1] = kSymbols[last];
      for (int i = 0; i < kLength; ++i) found[count][i] = symbols[i];
      ++count;
    }
    from = kLength - 2;
    while (from > 0 && at[from] == 63) at[from--] = 0;
    ++at[from];
  }
}

}  // namespace crafted_internal

inline TypeTexts MakeTypeTexts(size_t n) {
  using crafted_internal::kLength;
  // The bucket count of a table reserved as the reader reserves it, in
  // steps of powers of two from 64.
  size_t room = 64;
  while (room < n) room *= 2;
  std::unordered_map<std::string, int> sized;
  sized.reserve(room);
  uint64_t prefix = 0xcbf29ce484222325u;
  for (const char c : std::string_view(kCraftedTypePrefix)) {
    prefix = (prefix ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  }
  std::vector<std::array<char, kLength>> found(n);
  crafted_internal::Search(prefix, sized.bucket_count(), n, found.data());
  TypeTexts out;
  for (const auto& symbols : found) {
    out.crafted.push_back(kCraftedTypePrefix + std::string(symbols.data(), kLength) +
                          kCraftedTypeSuffix);
  }
  for (size_t i = 0; i < n; ++i) {
    std::string counted = std::to_string(i);
    counted.insert(0, kLength - counted.size(), '0');
    out.control.push_back(kCraftedTypePrefix + counted + kCraftedTypeSuffix);
  }
  return out;
}

// The metadata of a column of each type, and a row of nulls.
inline std::string Metadata(const std::vector<std::string>& types) {
  std::string fields;
  for (const std::string& type : types) {
    fields += (fields.empty() ? "" : ",") + std::string(R"({"name":"c","type":)") + type + "}";
  }
  return R"({"rowType":{"fields":[)" + fields + "]}}";
}
inline std::string NullRow(size_t n) {
  std::string row = "[";
  for (size_t i = 0; i < n; ++i) row += (i == 0 ? "null" : ",null");
  return row + "]";
}

}  // namespace halvane::testing
