// Model records and seed data written to the real Cloud Spanner emulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/id.h"
#include "common/matchers.h"
#include "server/models/dev_data.h"
#include "server/models/model_tables_fixture.h"
#include "server/models/models.h"
#include "spanner/emulator_fixture.h"

namespace halvane::models {
namespace {

using common::ExecutionContext;
using ::halvane::testing::IsOk;

// SetUp creates a database with the five model tables before every test. Rows then reads back,
// through the same client, what Save or an upsert wrote.
class ModelsTest : public ::halvane::testing::EmulatorTest {
 protected:
  void SetUp() override { CreateDatabase(::halvane::testing::ModelTablesDdl()); }

  // The rows of an unparsed query.
  std::vector<std::vector<spanner::Value>> Rows(const std::string& sql) {
    auto rows = client_.UnparsedQuery(sql);
    EXPECT_THAT(rows, IsOk()) << sql;
    // A failed query is already recorded by EXPECT_THAT. Returning no rows makes the caller's size
    // assertion fail instead of reading an unusable result.
    return rows.ok() ? rows->rows : std::vector<std::vector<spanner::Value>>{};
  }
};

// The first Save of a user with no id generates a "user" id and stamps CreatedAt and UpdatedAt
// with one time, leaving LastLogin zero. A second Save keeps the id and CreatedAt and only moves
// UpdatedAt forward.
TEST_F(ModelsTest, SaveSetsTimesAndAUsersId) {
  User user;
  user.Username = "larchmoss";
  ASSERT_THAT(user.Save(client_, ExecutionContext()), IsOk());
  EXPECT_TRUE(common::ValidateId(user.Id, "user")) << user.Id;
  EXPECT_NE(user.CreatedAt, Time{});
  EXPECT_EQ(user.CreatedAt, user.UpdatedAt);
  EXPECT_EQ(user.LastLogin, Time{});

  const Time created = user.CreatedAt, first_update = user.UpdatedAt;
  const std::string id = user.Id;
  user.Nickname = "lark";
  ASSERT_THAT(user.Save(client_, ExecutionContext()), IsOk());
  EXPECT_EQ(user.Id, id);
  EXPECT_EQ(user.CreatedAt, created);
  EXPECT_GT(user.UpdatedAt, first_update);

  // One row, as the record now stands.
  auto rows = Rows("SELECT id, nickname, created_at, updated_at, last_login FROM users");
  // Two saves of one record leave a single row, because the second writes under the same id.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].string_value(), id);
  EXPECT_EQ(rows[0][1].string_value(), "lark");
  EXPECT_EQ(rows[0][2].timestamp_value(), spanner::TimestampFromTimePoint(created));
  EXPECT_EQ(rows[0][3].timestamp_value(), spanner::TimestampFromTimePoint(user.UpdatedAt));
  // A zero LastLogin is stored as the year-one timestamp, -62135596800 seconds from the Unix
  // epoch, not as null.
  EXPECT_EQ(rows[0][4].timestamp_value(), (spanner::Timestamp{-62135596800, 0}));
}

// Unlike a user, a grant with an empty id is saved under the empty id. A CreatedAt that is already
// set is kept, while UpdatedAt takes the time of the save.
TEST_F(ModelsTest, SaveKeepsAGivenCreationTimeAndAnEmptyNonUserId) {
  Grant grant;
  grant.Type = GrantTypePublicTable;
  grant.TableId = "table_x";
  grant.CreatedAt = Time(std::chrono::seconds(1600000000));
  ASSERT_THAT(grant.Save(client_, ExecutionContext()), IsOk());
  EXPECT_EQ(grant.Id, "");
  EXPECT_EQ(grant.CreatedAt, Time(std::chrono::seconds(1600000000)));
  // The save happens long after 1600000000 s, so UpdatedAt lands later than the given creation
  // time.
  EXPECT_GT(grant.UpdatedAt, grant.CreatedAt);

  auto rows = Rows("SELECT id, type, table_id, created_at FROM grants");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].string_value(), "");
  EXPECT_EQ(rows[0][1].int64_value(), GrantTypePublicTable);
  EXPECT_EQ(rows[0][3].timestamp_value(), (spanner::Timestamp{1600000000, 0}));

  // The other records save the same way.
  Token token;
  token.Id = GenerateTokenModelId();
  WaitlistEmail email;
  email.Id = GenerateWaitlistEmailModelId();
  Table table;
  table.Id = GenerateTableModelId();
  ASSERT_THAT(token.Save(client_, ExecutionContext()), IsOk());
  ASSERT_THAT(email.Save(client_, ExecutionContext()), IsOk());
  ASSERT_THAT(table.Save(client_, ExecutionContext()), IsOk());
  // Save stamps UpdatedAt even on a record whose other fields are all default.
  EXPECT_NE(table.UpdatedAt, Time{});
}

// Save returns the write's NotFound status when the table has been dropped. UpdatedAt has already
// been stamped before the write, so it changes even though nothing was stored.
TEST_F(ModelsTest, SaveReturnsTheWriteError) {
  // A table the database does not have.
  ASSERT_THAT(client_.ddlQuery("DROP TABLE tokens"), IsOk());
  Token token;
  auto saved = token.Save(client_, ExecutionContext());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().code(), common::StatusCode::kNotFound) << saved.error().message();
  EXPECT_NE(token.UpdatedAt, Time{});

  // A user keeps the id it was given for the write that failed.
  ASSERT_THAT(client_.ddlQuery("DROP TABLE users"), IsOk());
  User user;
  auto refused = user.Save(client_, ExecutionContext());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), common::StatusCode::kNotFound) << refused.error().message();
  // A user's id and times are assigned before the write, so a failed save still leaves a generated
  // id and equal CreatedAt and UpdatedAt.
  EXPECT_TRUE(common::ValidateId(user.Id, "user")) << user.Id;
  EXPECT_EQ(user.CreatedAt, user.UpdatedAt);
}

// Every seed table is upserted through SpannerColumns unchanged, which shows the seed records fit
// the fixture's DDL. The counts are then read back from the database.
TEST_F(ModelsTest, SeedDataLoadsWithItsCounts) {
  for (const auto& [table, records] : DevSeedData().DevServerModelData) {
    std::vector<spanner::RecordColumns> rows;
    for (const auto& record : records) rows.push_back(SpannerColumns(record));
    ASSERT_THAT(client_.UpsertStructs(table, rows, ExecutionContext()), IsOk()) << table;
  }
  const std::pair<const char*, int64_t> counts[] = {
      {"waitlist_emails", 3}, {"users", 2}, {"tokens", 1}, {"tables", 4}, {"grants", 5}};
  for (const auto& [table, count] : counts) {
    auto rows = Rows(std::string("SELECT COUNT(*) FROM ") + table);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].int64_value(), count) << table;
  }
  // Of the four tables, the two owned by larchmoss join to a user. The two owned by hollinId have
  // no user row.
  auto owned = Rows("SELECT COUNT(*) FROM tables t JOIN users u ON t.user_id = u.id");
  EXPECT_EQ(owned[0][0].int64_value(), 2);
}

}  // namespace
}  // namespace halvane::models
