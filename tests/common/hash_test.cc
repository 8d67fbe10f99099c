/*
 * Pins HashString, HashInt, HashCombine and HashBool to fixed 64-bit outputs, and checks that
 * combining one value equals hashing it as an integer.
 */
#include "common/hash.h"

#include <gtest/gtest.h>

namespace halvane::common {
namespace {

// Expected values were computed independently with a reference FNV-1a.
TEST(Hash, KnownValues) {
  EXPECT_EQ(HashString(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(HashString("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(HashString("foobar"), 0x85944171f73967e8ULL);
  EXPECT_EQ(HashString("\xC3\xA9"), 0x0ac21707b7181e01ULL);  // é: bytes, not characters
  EXPECT_EQ(HashInt(1), 0xa8c7f732281a3812ULL);
  EXPECT_EQ(HashInt(-1), 0x8cf51a8bfca3883dULL);
  EXPECT_EQ(HashCombine({}), 0xcbf29ce484222325ULL);
  // The two orders give different values, so HashCombine depends on order.
  EXPECT_EQ(HashCombine({1, 2}), 0xf4b5c85bcc646aecULL);
  EXPECT_EQ(HashCombine({2, 1}), 0x614b73fe37c9768cULL);
  EXPECT_EQ(HashBool(true), 0xe1639e189d451671ULL);
  EXPECT_EQ(HashBool(false), 0x4edbcc41992cd628ULL);
}

TEST(Hash, CombineOfOneEqualsHashInt) {
  // Zero, both signs and both int64_t extremes, each converted to unsigned as HashCombine is given
  // it.
  for (int64_t x : {int64_t{0}, int64_t{1}, int64_t{-1}, INT64_MAX, INT64_MIN}) {
    EXPECT_EQ(HashCombine({static_cast<uint64_t>(x)}), HashInt(x));
  }
}

}  // namespace
}  // namespace halvane::common
