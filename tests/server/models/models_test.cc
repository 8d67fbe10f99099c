/*
 * Checks the model helpers that need no database: the generated ids, OwnsTablePath's match of a
 * username against a path's first element, and the columns SpannerColumns makes from each record
 * type. Columns reduces a SpannerColumns result to its column names, so field order can be
 * compared with ElementsAre.
 */
#include "server/models/models.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/id.h"

namespace halvane::models {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> Columns(const spanner::RecordColumns& record) {
  std::vector<std::string> out;
  for (const auto& field : record) out.push_back(field.column);
  return out;
}

// The characters 0-9 and a-v are the 32 base32hex digits. Two calls per generator must differ, and
// ValidateId must accept each id under its own prefix.
TEST(ModelIds, CarryTheirPrefixAnd22Base32HexCharacters) {
  struct Case {
    std::string (*generate)();
    const char* prefix;
  };
  const Case cases[] = {
      {GenerateUserModelId, "user"},         {GenerateTokenModelId, "token"},
      {GenerateWaitlistEmailModelId, "wle"}, {GenerateTableModelId, "table"},
      {GenerateGrantModelId, "grant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    const std::string a = c.generate(), b = c.generate();
    EXPECT_THAT(a, ::testing::MatchesRegex(std::string(c.prefix) + "_[0-9a-v]{22}"));
    EXPECT_TRUE(common::ValidateId(a, c.prefix));
    EXPECT_NE(a, b);
  }
}

TEST(OwnsTablePath, ComparesTheFirstElementInAnyCase) {
  User pinecrow;
  pinecrow.Username = "PineCrow";
  struct Case {
    const char* path;
    bool owned;
  };
  // A path is owned when the text before its first dot equals the username, ignoring case.
  // "pinecrowx" fails as a longer name. An empty path, or one that starts with a dot, has an empty
  // first element and does not match.
  const Case cases[] = {
      {"pinecrow.foo", true},   {"PINECROW", true},       {"Pinecrow.Foo.bar", true},
      {"pinecrowx.foo", false}, {"larchmoss.foo", false}, {"", false},
      {".pinecrow", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(OwnsTablePath(&pinecrow, c.path), c.owned);
  }
  // A null user owns no path.
  EXPECT_FALSE(OwnsTablePath(nullptr, "pinecrow.foo"));
  // Folding is Unicode's simple lower-case mapping, not ASCII only.
  User accented;
  accented.Username = "ÉLAN";
  EXPECT_TRUE(OwnsTablePath(&accented, "élan.t"));
  // pathFirstElement returns the first element already case-folded, which is what OwnsTablePath
  // compares.
  EXPECT_EQ(pathFirstElement("ÉLAN.Foo"), "élan");
}

// This is the order in which SpannerColumns emits each record's fields, and the fixture's DDL
// lists the columns the same way.
TEST(SpannerColumns, NameEveryFieldByItsColumnTag) {
  EXPECT_THAT(Columns(SpannerColumns(User{})),
              ElementsAre("id", "email", "username", "given_name", "family_name", "nickname",
                          "picture", "console_state", "created_at", "updated_at", "last_login"));
  EXPECT_THAT(Columns(SpannerColumns(Token{})),
              ElementsAre("id", "user_id", "type", "created_at", "updated_at"));
  EXPECT_THAT(Columns(SpannerColumns(WaitlistEmail{})),
              ElementsAre("id", "email", "whitelisted_for_login", "created_at", "updated_at"));
  EXPECT_THAT(
      Columns(SpannerColumns(Table{})),
      ElementsAre("id", "user_id", "logical_name", "storage_name", "created_at", "updated_at"));
  EXPECT_THAT(Columns(SpannerColumns(Grant{})),
              ElementsAre("id", "type", "token", "user_id", "table_id", "access_type", "created_at",
                          "updated_at"));
}

// Columns 3 and 4 are created_at and updated_at. The default zero CreatedAt becomes year one,
// while a set time keeps its nanoseconds: 1700000000 s plus 5 ns becomes {1700000000, 5}.
TEST(SpannerColumns, WriteTheZeroTimeAsYearOne) {
  Token token;
  token.UpdatedAt = Time(std::chrono::seconds(1700000000) + std::chrono::nanoseconds(5));
  auto columns = SpannerColumns(token);
  EXPECT_EQ(columns[3].value.timestamp_value(), (spanner::Timestamp{-62135596800, 0}));
  EXPECT_EQ(columns[4].value.timestamp_value(), (spanner::Timestamp{1700000000, 5}));
}

}  // namespace
}  // namespace halvane::models
