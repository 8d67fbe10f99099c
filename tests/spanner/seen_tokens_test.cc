#include "spanner/seen_tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace halvane::spanner {
namespace {

std::string Token(size_t i) { return "CgsIqMPEBhC" + std::to_string(i); }

TEST(SeenTokensTest, ATokenIsNewOnlyTheFirstTime) {
  SeenTokens seen;
  EXPECT_TRUE(seen.Insert("A"));
  EXPECT_TRUE(seen.Insert("B"));
  EXPECT_FALSE(seen.Insert("A"));
  EXPECT_FALSE(seen.Insert("B"));
  EXPECT_TRUE(seen.Insert("AB"));
  EXPECT_EQ(seen.size(), 3u);
}

// However many new tokens come, the record holds three generations at most,
// and still knows the read's first tokens and its last generation.
TEST(SeenTokensTest, TheRecordIsBoundedAndKeepsTheFirstAndTheLastTokens) {
  struct Case {
    size_t generation;
    size_t tokens;
  };
  const Case cases[] = {
      {4, 3},
      {4, 12},
      {4, 13},
      {4, 1000},
      {SeenTokens::kGeneration, 10 * SeenTokens::kGeneration + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tokens << " tokens, generation " << c.generation);
    SeenTokens seen(c.generation);
    size_t most = 0;
    for (size_t i = 0; i < c.tokens; ++i) {
      ASSERT_TRUE(seen.Insert(Token(i))) << i;
      most = std::max(most, seen.size());
    }
    EXPECT_LE(most, 3 * c.generation);
    // Nothing is let go before the bound is reached.
    if (c.tokens <= 3 * c.generation) {
      EXPECT_EQ(seen.size(), c.tokens);
    }
    // Each of these is still known, and asking adds nothing.
    const size_t held = seen.size();
    for (size_t i = 0; i < std::min(c.generation, c.tokens); ++i) {
      EXPECT_FALSE(seen.Insert(Token(i))) << "first " << i;
      EXPECT_FALSE(seen.Insert(Token(c.tokens - 1 - i))) << "last " << c.tokens - 1 - i;
    }
    EXPECT_EQ(seen.size(), held);
  }
}

// A token past the first generation and older than the last two reads as
// new: it is recorded again, and the bound still holds.
TEST(SeenTokensTest, ATokenOlderThanTheRecordReadsAsNew) {
  SeenTokens seen(4);
  for (size_t i = 0; i < 20; ++i) ASSERT_TRUE(seen.Insert(Token(i)));
  EXPECT_TRUE(seen.Insert(Token(5)));
  EXPECT_FALSE(seen.Insert(Token(5)));
  EXPECT_LE(seen.size(), 12u);
}

}  // namespace
}  // namespace halvane::spanner
