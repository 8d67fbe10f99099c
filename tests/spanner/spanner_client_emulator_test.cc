// Instance and database administration and typed SQL against the real
// Cloud Spanner emulator. Each test works on an instance and database of its
// own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/matchers.h"
#include "spanner/emulator_fixture.h"
#include "spanner/spanner_client.h"

namespace halvane::spanner {
namespace {

using common::ErrorKind;
using common::ExecutionContext;
using common::StatusCode;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::UniqueId;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The expected paths below spell the project as test-project and the config as emulator-config, so
// these constants must name them.
constexpr const char* kProject = ::halvane::testing::kEmulatorProject;
constexpr const char* kConfig = ::halvane::testing::kEmulatorConfig;
using ::halvane::testing::EmulatorTest;

// Checks that the emulator lists at least one config and that the client builds its config and
// database paths in the resource-name form the service returns.
TEST_F(EmulatorTest, InstanceConfigsAndPaths) {
  auto configs = client_.ListInstanceConfigs(ExecutionContext());
  ASSERT_THAT(configs, IsOk());
  ASSERT_FALSE(configs->empty());
  EXPECT_EQ((*configs)[0].name, "projects/test-project/instanceConfigs/emulator-config");
  EXPECT_EQ(client_.getConfigPath(), (*configs)[0].name);
  EXPECT_EQ(client_.getDatabasePath(),
            "projects/test-project/instances/" + instance_ + "/databases/" + database_);
}

TEST_F(EmulatorTest, InstanceLifecycle) {
  // This runs before any create, so the fixture's instance id must not exist yet.
  auto absent = client_.instanceExists();
  ASSERT_THAT(absent, IsOk());
  EXPECT_FALSE(absent->exists);
  // Nothing to delete: no error, no log line.
  ASSERT_THAT(client_.SetInstanceExists(false, ExecutionContext()), IsOk());
  EXPECT_THAT(log_, IsEmpty());
  // Waiting on a missing instance is reported as kNotFound, with the id in the message.
  EXPECT_THAT(client_.WaitForInstanceReady(),
              IsErrorWith(ErrorKind::kNotFound,
                          "Waiting for instance " + instance_ + " that does not exist"));

  // Creating is expected to bring the instance to ready with one node.
  ASSERT_THAT(client_.SetInstanceExists(true, ExecutionContext()), IsOk());
  auto got = client_.GetInstance(ExecutionContext());
  ASSERT_THAT(got, IsOk());
  // The display name is the id padded to four characters with "_": a three-character id "abc"
  // becomes "abc_", while longer ids are unchanged.
  EXPECT_EQ(got->display_name, instance_.size() < 4 ? instance_ + "_" : instance_);
  EXPECT_EQ(got->node_count, 1);
  EXPECT_EQ(got->state, kStateReady);
  EXPECT_THAT(client_.WaitForInstanceReady(), IsOk());
  // Asking again for an instance that already exists is expected to succeed.
  ASSERT_THAT(client_.SetInstanceExists(true, ExecutionContext()), IsOk());

  // Short ids are padded for the display name.
  std::string short_id = "i" + std::to_string(instance_.size() % 10);
  // short_id is "i" plus one digit, two characters, so padding to four adds "__"; this separate
  // client works on its own instance, which is dropped before the test goes on.
  SpannerClient tiny(kProject, short_id, "db-x", kConfig);
  ASSERT_THAT(tiny.CreateInstanceForTesting(ExecutionContext()), IsOk());
  auto padded = tiny.GetInstance(ExecutionContext());
  ASSERT_THAT(padded, IsOk());
  EXPECT_EQ(padded->display_name, short_id + "__");
  ASSERT_THAT(tiny.DropInstance(kProject, short_id, ExecutionContext()), IsOk());

  // Only a real delete logs, and the earlier delete of an absent instance logged nothing, so
  // exactly one line is expected.
  ASSERT_THAT(client_.SetInstanceExists(false, ExecutionContext()), IsOk());
  EXPECT_THAT(log_, ElementsAre("Deleted instance " + instance_));
  auto gone = client_.instanceExists();
  ASSERT_THAT(gone, IsOk());
  EXPECT_FALSE(gone->exists);
}

TEST_F(EmulatorTest, ListInstancesAcrossPages) {
  // Three extra instances, so that a page size of 1 spans at least three pages.
  std::vector<std::string> ids = {UniqueId("page"), UniqueId("page"), UniqueId("page")};
  for (const auto& id : ids) {
    auto op = client_.CreateInstance(kProject, id, kConfig, ExecutionContext());
    ASSERT_THAT(op, IsOk());
    // Each create returns a long-running operation that must finish before the instance appears in
    // a listing.
    ASSERT_THAT(client_.WaitForOperation(*op, ExecutionContext()), IsOk());
  }
  auto admin = client_.getInstanceAdminClient();
  ASSERT_THAT(admin, IsOk());
  // With one instance per page, the admin client must follow page tokens to collect everything;
  // equal counts with the unpaged listing show no page was lost or repeated.
  auto paged = (*admin)->ListInstances(kProject, ExecutionContext(), /*page_size=*/1);
  auto whole = client_.ListInstances(ExecutionContext());
  ASSERT_THAT(paged, IsOk());
  ASSERT_THAT(whole, IsOk());
  EXPECT_EQ(paged->size(), whole->size());
  for (const auto& id : ids) {
    std::string name = "projects/test-project/instances/" + id;
    EXPECT_TRUE(std::any_of(paged->begin(), paged->end(), [&](const Instance& i) {
      return i.name == name;
    })) << name;
    // These ids are not the fixture's instance, so each is dropped here once it has been found.
    ASSERT_THAT(client_.DropInstance(kProject, id, ExecutionContext()), IsOk());
  }
}

TEST_F(EmulatorTest, DatabaseLifecycleAndDdl) {
  // The emulator answers a missing database with HTTP 500; existence is
  // then read from the listing, on a missing instance as well.
  auto absent = client_.DatabaseExists(ExecutionContext());
  ASSERT_THAT(absent, IsOk());
  EXPECT_FALSE(absent->exists);
  // Deleting a database that does not exist is expected to succeed.
  ASSERT_THAT(client_.SetDatabaseExists(false, ExecutionContext()), IsOk());

  ASSERT_THAT(client_.SetDatabaseExists(true, ExecutionContext()), IsOk());
  // Creation logs one line naming the database.
  EXPECT_THAT(log_, ElementsAre("Created database " + database_));
  auto db = client_.GetDatabase(ExecutionContext());
  ASSERT_THAT(db, IsOk());
  EXPECT_EQ(db->state, kStateReady);
  ASSERT_THAT(client_.WaitForDatabaseReady(), IsOk());

  // DDL returns an operation, and the table exists only once it completes, so the DDL is read back
  // after the wait.
  auto op = client_.DdlQuery("CREATE TABLE t (id INT64) PRIMARY KEY (id)", ExecutionContext());
  ASSERT_THAT(op, IsOk());
  ASSERT_THAT(client_.WaitForOperation(*op, ExecutionContext()), IsOk());
  auto admin = client_.getDatabaseAdminClient();
  ASSERT_THAT(admin, IsOk());
  auto ddl = (*admin)->GetDatabaseDdl(kProject, instance_, database_, ExecutionContext());
  ASSERT_THAT(ddl, IsOk());
  // One statement is expected, because table t is the only schema change made on this database so
  // far.
  ASSERT_EQ(ddl->size(), 1u);
  EXPECT_THAT((*ddl)[0], ::testing::StartsWith("CREATE TABLE t"));

  // A rejected statement fails in DdlQuery itself rather than in a later wait, carrying the
  // emulator's code and message.
  auto duplicate =
      client_.DdlQuery("CREATE TABLE t (id INT64) PRIMARY KEY (id)", ExecutionContext());
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().code(), StatusCode::kFailedPrecondition);
  EXPECT_EQ(duplicate.error().message(), "Duplicate name in schema: t.");

  // The database refuses a closing ";": it is not sent.
  auto closed =
      client_.DdlQuery("CREATE TABLE u (id INT64) PRIMARY KEY (id) ;\n", ExecutionContext());
  ASSERT_THAT(closed, IsOk());
  // Because the operation succeeds, the trailing " ;\n" must have been removed before sending.
  ASSERT_THAT(client_.WaitForOperation(*closed, ExecutionContext()), IsOk());

  auto all = client_.ListDatabases(ExecutionContext());
  ASSERT_THAT(all, IsOk());
  // The instance holds only this test's database, so the listing has exactly one entry.
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].name, client_.getDatabasePath());

  ASSERT_THAT(client_.SetDatabaseExists(false, ExecutionContext()), IsOk());
  auto gone = client_.DatabaseExists(ExecutionContext());
  ASSERT_THAT(gone, IsOk());
  EXPECT_FALSE(gone->exists);
  // Waiting for a state on a dropped database reports kNotFound instead of waiting for that state.
  EXPECT_THAT(client_.waitForDatabaseState(kStateReady),
              IsErrorWith(ErrorKind::kNotFound, "Waiting for non-existent database " + database_));
}

TEST_F(EmulatorTest, HyphenatedDatabaseIdsAndTestingHelpers) {
  // This second client uses a hyphenated database id in the same instance and shares the fixture's
  // log and wait options, so its log lines land in log_.
  SpannerClient hyphen(kProject, instance_, "my-db-" + std::to_string(instance_.size()), kConfig);
  hyphen.SetLogger([this](const std::string& line) { log_.push_back(line); });
  hyphen.SetWaitOptions(client_.wait_options());
  ASSERT_THAT(hyphen.SetInstanceExists(true, ExecutionContext()), IsOk());
  // Two statements are sent with the create, and both must appear in the DDL read back.
  ASSERT_THAT(hyphen.CreateDatabaseForTesting({"CREATE TABLE a (id INT64) PRIMARY KEY (id)",
                                               "CREATE TABLE b (id INT64) PRIMARY KEY (id)"},
                                              ExecutionContext()),
              IsOk());
  ASSERT_THAT(hyphen.WaitForDatabaseReady(), IsOk());
  auto admin = hyphen.getDatabaseAdminClient();
  ASSERT_THAT(admin, IsOk());
  auto ddl =
      (*admin)->GetDatabaseDdl(kProject, instance_, hyphen.GetDatabaseName(), ExecutionContext());
  ASSERT_THAT(ddl, IsOk());
  EXPECT_EQ(ddl->size(), 2u);

  // A second create fails and says so.
  EXPECT_FALSE(hyphen.CreateDatabaseForTesting({}, ExecutionContext()).ok());
  EXPECT_THAT(log_.back(), ::testing::StartsWith("Could not create database: "));

  // WaitForDatabaseExists leaves the instance and drops the database.
  ASSERT_THAT(hyphen.WaitForDatabaseExists(), IsOk());
  auto db = hyphen.DatabaseExists(ExecutionContext());
  ASSERT_THAT(db, IsOk());
  EXPECT_FALSE(db->exists);
  // The instance is left in place, unlike the database.
  auto inst = hyphen.instanceExists();
  ASSERT_THAT(inst, IsOk());
  EXPECT_TRUE(inst->exists);
  // Nothing to drop: still fine.
  ASSERT_THAT(hyphen.WaitForDatabaseExists(), IsOk());
}

// The instance is created first, so the failure comes from the unsupported node change and not
// from a missing instance.
TEST_F(EmulatorTest, SetNodesIsNotSupportedByTheEmulator) {
  ASSERT_THAT(client_.SetInstanceExists(true, ExecutionContext()), IsOk());
  auto op = client_.SetNodes(2, ExecutionContext());
  ASSERT_FALSE(op.ok());
  EXPECT_EQ(op.error().code(), StatusCode::kUnimplemented);
}

// Values travel as typed parameters and come back exactly.
TEST_F(EmulatorTest, ValuesRoundTripThroughExecuteSqlParameters) {
  // Each case below runs as its own statement in a single-use transaction on one session.
  ASSERT_THAT(client_.SetDatabaseExists(true, ExecutionContext()), IsOk());
  auto data = client_.getClient();
  ASSERT_THAT(data, IsOk());
  auto session = (*data)->CreateSession(ExecutionContext());
  ASSERT_THAT(session, IsOk());

  // The cases cover edges of each type: int64 max, NaN and both infinities, negative zero, bytes
  // with NUL and 0xff, a string holding SQL quoting characters, a timestamp in year 1, a leap day,
  // and an array with a NULL element.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* label;
    Value value;
  };
  const Case cases[] = {
      {"int64 max", Value::Int64(INT64_MAX)},
      {"int64 -1", Value::Int64(-1)},
      {"nan", Value::Float64(std::nan(""))},
      {"infinity", Value::Float64(inf)},
      {"-infinity", Value::Float64(-inf)},
      {"1.5", Value::Float64(1.5)},
      {"-0.0", Value::Float64(-0.0)},
      {"bool", Value::Bool(true)},
      {"bytes", Value::Bytes(std::string("\x00\xff\x00", 3))},
      {"quotes", Value::String("it's a \"quote\"'); select 1; --")},
      {"timestamp", Value::FromTimestamp({1700000000, 123456000})},
      {"year 1", Value::FromTimestamp({-62135596800, 0})},
      {"date", Value::FromDate({2024, 2, 29})},
      {"array",
       Value::Array(common::NewDataType(common::DataTypeInt64),
                    {Value::Int64(1), Value::Null(common::NewDataType(common::DataTypeInt64)),
                     Value::Int64(-3)})},
      {"null", Value::Null(common::NewDataType(common::DataTypeString))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // SELECT @v echoes the parameter, so the returned field type and value must equal what was
    // sent.
    auto rs = (*data)->ExecuteSql(*session, "SELECT @v AS v", {{"v", c.value}},
                                  TransactionSelector::SingleUse(), 0, ExecutionContext());
    ASSERT_THAT(rs, IsOk());
    ASSERT_EQ(rs->rows.size(), 1u);
    ASSERT_EQ(rs->fields.size(), 1u);
    // Types are compared through their DDL spelling.
    EXPECT_EQ(rs->fields[0].type->DDLString(), c.value.type()->DDLString());
    EXPECT_TRUE(rs->rows[0][0] == c.value);
    // The sign bit is checked on its own, so that -0.0 coming back as 0.0 would fail.
    if (c.value.type()->BaseType == common::DataTypeFloat64) {
      EXPECT_EQ(std::signbit(rs->rows[0][0].float64_value()),
                std::signbit(c.value.float64_value()));
    }
  }
  // An untyped NULL takes the type the statement gives it.
  auto untyped = (*data)->ExecuteSql(*session, "SELECT 1 + @n AS n", {{"n", Value::Null(nullptr)}},
                                     TransactionSelector::SingleUse(), 0, ExecutionContext());
  // 1 + NULL is NULL, and the field type, int64, comes from the addition.
  ASSERT_THAT(untyped, IsOk());
  EXPECT_TRUE(untyped->rows[0][0].is_null());
  EXPECT_EQ(untyped->fields[0].type->DDLString(), "int64");
  // The quote stayed a value: comparing it inside SQL finds it equal.
  auto same =
      (*data)->ExecuteSql(*session, "SELECT @v = \"it's\" AS same", {{"v", Value::String("it's")}},
                          TransactionSelector::SingleUse(), 0, ExecutionContext());
  ASSERT_THAT(same, IsOk());
  EXPECT_TRUE(same->rows[0][0].bool_value());
  // The session is deleted after all cases have run.
  ASSERT_THAT((*data)->DeleteSession(*session, ExecutionContext()), IsOk());
}

TEST_F(EmulatorTest, ReadWriteTransactionsByIdAndMutations) {
  ASSERT_THAT(client_.SetDatabaseExists(true, ExecutionContext()), IsOk());
  auto op = client_.DdlQuery("CREATE TABLE t (id INT64, s STRING(MAX)) PRIMARY KEY (id)",
                             ExecutionContext());
  ASSERT_THAT(op, IsOk());
  ASSERT_THAT(client_.WaitForOperation(*op, ExecutionContext()), IsOk());
  auto data = client_.getClient();
  ASSERT_THAT(data, IsOk());
  // Two sessions: the first does the writes and transactions, and the second does the final read
  // outside them.
  auto sessions = (*data)->BatchCreateSessions(2, ExecutionContext());
  ASSERT_THAT(sessions, IsOk());
  ASSERT_EQ(sessions->size(), 2u);
  const std::string& s = (*sessions)[0];

  Mutation insert{Mutation::kInsert, "t", {"id", "s"}, {{Value::Int64(1), Value::String("a")}}};
  // The row is written by a single-use commit, with no BeginTransaction.
  ASSERT_THAT((*data)->CommitSingleUse(s, {insert}, ExecutionContext()), IsOk());

  auto txn = (*data)->BeginTransaction(s, ExecutionContext());
  ASSERT_THAT(txn, IsOk());
  // The update runs as DML inside the transaction begun above; row_count_exact reports the one row
  // it changed.
  auto dml = (*data)->ExecuteSql(s, "UPDATE t SET s = @s WHERE id = 1", {{"s", Value::String("b")}},
                                 TransactionSelector::Id(*txn), 1, ExecutionContext());
  ASSERT_THAT(dml, IsOk());
  EXPECT_EQ(dml->row_count_exact, 1);
  // The commit carries no mutations, and the update applied by the DML is the only change.
  ASSERT_THAT((*data)->Commit(s, *txn, {}, ExecutionContext()), IsOk());

  auto rolled = (*data)->BeginTransaction(s, ExecutionContext());
  ASSERT_THAT(rolled, IsOk());
  // This delete runs inside a transaction that is rolled back, so the row must survive.
  ASSERT_THAT((*data)->ExecuteSql(s, "DELETE FROM t WHERE true", {},
                                  TransactionSelector::Id(*rolled), 1, ExecutionContext()),
              IsOk());
  ASSERT_THAT((*data)->Rollback(s, *rolled, ExecutionContext()), IsOk());

  // The read uses the second session and a fresh single-use transaction: seeing "b" shows the
  // commit took effect and the rollback undid the delete.
  auto read = (*data)->ExecuteSql((*sessions)[1], "SELECT id, s FROM t", {},
                                  TransactionSelector::SingleUse(), 0, ExecutionContext());
  ASSERT_THAT(read, IsOk());
  ASSERT_EQ(read->rows.size(), 1u);
  EXPECT_EQ(read->rows[0][1].string_value(), "b");
}

}  // namespace
}  // namespace halvane::spanner
