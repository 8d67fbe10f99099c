/*
 * Checks the development seed data, the access-token setting and the development database schema
 * against the seed's own ids and time. RecordsOf pulls one table's records out of DevSeedData's
 * map as a single record type, so each table's fields can be checked by position. The seed's table
 * names are checked against ServerDevSchema, so the seed and the schema must change together. The
 * token test changes a process environment variable and unsets it again at the end.
 */
#include "server/models/dev_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>

#include "common/builtin_schemas.h"
#include "common/id.h"
#include "common/matchers.h"

namespace halvane::models {
namespace {

using ::halvane::testing::IsOk;

// Reads every record of `table` as type R. The at() lookup throws for a table name the seed does
// not hold, so a mistyped name ends the test with an exception rather than returning no records.
template <typename R>
std::vector<R> RecordsOf(const std::string& table) {
  std::vector<R> out;
  for (const ModelRecord& r : DevSeedData().DevServerModelData.at(table)) {
    out.push_back(std::get<R>(r));
  }
  return out;
}

TEST(DevSeedData, HoldsTheSeedRecordsOfEveryTable) {
  const DevSeed& seed = DevSeedData();
  // These are the five expected tables and their record counts. Checking the map's size as well
  // means a sixth seeded table also fails the test.
  const std::pair<const char*, size_t> counts[] = {
      {"waitlist_emails", 3}, {"users", 2}, {"tokens", 1}, {"tables", 4}, {"grants", 5}};
  EXPECT_EQ(seed.DevServerModelData.size(), 5u);
  for (const auto& [table, count] : counts) {
    SCOPED_TRACE(table);
    EXPECT_EQ(seed.DevServerModelData.at(table).size(), count);
  }

  // Every waitlist entry carries a "wle" id, may log in, and keeps the zero creation time.
  for (const auto& w : RecordsOf<WaitlistEmail>("waitlist_emails")) {
    EXPECT_TRUE(common::ValidateId(w.Id, "wle"));
    EXPECT_TRUE(w.WhitelistedForLogin);
    EXPECT_EQ(w.CreatedAt, Time{});
  }

  // Users are checked by position. The first is larchmoss with the seed's fixed id; the second
  // only needs a well-formed "user" id. Neither may be hollinId, which the tables below use as an
  // owner that has no user row.
  auto users = RecordsOf<User>("users");
  EXPECT_EQ(users[0].Id, seed.larchmossId);
  EXPECT_EQ(users[0].Username, "larchmoss");
  EXPECT_EQ(users[1].Username, "pinecrow");
  EXPECT_TRUE(common::ValidateId(users[1].Id, "user"));
  for (const auto& u : users) {
    EXPECT_NE(u.Id, seed.hollinId);
    EXPECT_EQ(u.LastLogin, seed.t);
    EXPECT_EQ(u.CreatedAt, seed.t);
  }

  auto tokens = RecordsOf<Token>("tokens");
  EXPECT_EQ(tokens[0].UserId, seed.larchmossId);
  EXPECT_EQ(tokens[0].Type, TokenTypeIdentity);

  // The storage names are the development schema's tables; pinecrow's two
  // tables belong to hollinId, which no seed user has.
  std::vector<std::string> storage, owners;
  // The vectors are compared element by element, so the seed must list its tables in the same
  // order as the schema's table names.
  for (const auto& t : RecordsOf<Table>("tables")) {
    storage.push_back(t.StorageName);
    owners.push_back(t.UserId);
  }
  EXPECT_EQ(storage, *common::ServerDevSchema()->GetTableNames());
  EXPECT_THAT(owners, ::testing::ElementsAre(seed.larchmossId, seed.larchmossId, seed.hollinId,
                                             seed.hollinId));

  // One expected grant, in seed order. `token` says whether the grant carries DevAccessToken();
  // false means the token is empty.
  struct Expected {
    std::string table;
    int type;
    bool token;
    int64_t access;
  };
  const Expected grants[] = {
      {seed.larchmossFooId, GrantTypeUser, true, 1},
      {seed.larchmossFooId, GrantTypePublicTable, false, 0},
      {seed.larchmossBarId, GrantTypeUser, true, 0},
      {seed.larchmossBarId, GrantTypeUser, true, 1},
      {seed.pinecrowFooId, GrantTypePublicTable, false, 0},
  };
  auto seeded = RecordsOf<Grant>("grants");
  // Collecting the ids in a set shows that the five grants have distinct ids, because a duplicate
  // would leave fewer than 5 entries.
  std::set<std::string> ids;
  for (size_t i = 0; i < seeded.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seeded[i].TableId, grants[i].table);
    EXPECT_EQ(seeded[i].Type, grants[i].type);
    EXPECT_EQ(seeded[i].Token, grants[i].token ? DevAccessToken() : "");
    EXPECT_EQ(seeded[i].AccessType, grants[i].access);
    EXPECT_TRUE(seeded[i].UserId.empty());
    ids.insert(seeded[i].Id);
  }
  EXPECT_EQ(ids.size(), 5u);
}

// An unset variable and an empty value both fall back to the default token, so an empty setting
// counts as no setting. The final unsetenv leaves later tests with the default.
TEST(DevAccessToken, IsASettingWithTheFixtureAsDefault) {
  unsetenv(kDevAccessTokenVariable);
  EXPECT_EQ(DevAccessToken(), "seedq9");
  setenv(kDevAccessTokenVariable, "", 1);
  EXPECT_EQ(DevAccessToken(), "seedq9");
  setenv(kDevAccessTokenVariable, "local-secret", 1);
  EXPECT_EQ(DevAccessToken(), "local-secret");
  unsetenv(kDevAccessTokenVariable);
}

TEST(LocalDevDatabaseSchema, LooksUpJoinedPathsAsOneTableName) {
  auto schema = DevDatabaseSchema();
  const common::ExecutionContext ctx;
  auto foo = schema->GetTableFromPath({"data_foo"}, ctx);
  ASSERT_THAT(foo, IsOk());
  ASSERT_NE(*foo, nullptr);
  EXPECT_EQ((*foo)->Name, "data_foo");
  // The path's case does not matter.
  auto upper = schema->GetTableFromPath({"DATA_BAR"}, ctx);
  ASSERT_THAT(upper, IsOk());
  EXPECT_NE(*upper, nullptr);
  // These two-element paths, including the user-qualified and information_schema forms, find
  // nothing. The lookup still returns an ok status, with a null table rather than an error.
  for (const auto& path : std::vector<std::vector<std::string>>{
           {"larchmoss", "foo"}, {"information_schema", "tables"}, {"data", "foo"}}) {
    auto none = schema->GetTableFromPath(path, ctx);
    ASSERT_THAT(none, IsOk());
    EXPECT_EQ(*none, nullptr) << path[0] << "." << path[1];
  }
  // Everything else is the development schema's.
  EXPECT_EQ(*schema->GetTableNames(), *common::ServerDevSchema()->GetTableNames());
  // A fresh development schema already reports itself as populated.
  EXPECT_TRUE(schema->IsPopulated());
  // An index looked up by name resolves through to the development schema: index1 is on data_foo.
  auto index = schema->GetIndexFromName("index1");
  ASSERT_THAT(index, IsOk());
  ASSERT_NE(*index, nullptr);
  EXPECT_EQ((*index)->TableName, "data_foo");
}

}  // namespace
}  // namespace halvane::models
