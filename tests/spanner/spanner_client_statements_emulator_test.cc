// Statements by family, transactions kept open by id, the schema cache and
// record writes against the real Cloud Spanner emulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/builtin_schemas.h"
#include "common/id.h"
#include "common/matchers.h"
#include "spanner/emulator_fixture.h"
#include "spanner/fixed_statement.h"
#include "spanner/spanner_client.h"
#include "sql/ddl_tools.h"

namespace halvane::spanner {
namespace {

using common::ErrorKind;
using common::ExecutionContext;
using common::Result;
using common::Status;
using common::StatusCode;
using ::halvane::testing::EmulatorTest;
using ::halvane::testing::FixedStatement;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::UniqueId;

// The table most tests create: an INT64 key that may not be null and a nullable string column, so
// an insert may name only id and leave s null.
constexpr char kTableT[] = "CREATE TABLE t (id INT64 NOT NULL, s STRING(MAX)) PRIMARY KEY (id)";

// Matches a Result or Status only when it holds an error whose status code equals `code`; an ok
// value never matches. The error message goes to the listener so that a wrong code prints the
// service's own text.
MATCHER_P(HasCode, code, "is an error with the given status code") {
  if (arg.ok()) return false;
  *result_listener << "message: " << arg.error().message();
  return arg.error().code() == code;
}

// Each test first calls CreateDatabase with the DDL it needs and then drives client_ against the
// emulator; the helpers below all work on table t and so need kTableT among that DDL.
class StatementsTest : public EmulatorTest {
 protected:
  // The ids of table t in key order, read outside any transaction.
  std::vector<int64_t> Ids() {
    std::vector<int64_t> ids;
    auto rows = client_.UnparsedQuery("SELECT id FROM t ORDER BY id");
    EXPECT_THAT(rows, IsOk());
    // On a failed query the failure is already recorded by EXPECT_THAT and an empty list comes
    // back, so a caller comparing with an expected list fails too instead of reading rows that are
    // not there.
    if (!rows.ok()) return ids;
    for (const auto& row : rows->rows) ids.push_back(row[0].int64_value());
    return ids;
  }

  // DML on table t, inside `txn` or in a transaction of its own.
  Status Dml(const std::string& text, const std::string& txn = "",
             const QueryParameters& params = {}) {
    // The statement is labelled as an insert on t whatever its text says; tests pass UPDATE and
    // DELETE texts through this same helper.
    auto statement = FixedStatement(sql::StatementTypeDMLInsert, text, "t");
    return client_.ExecuteDML(*statement, params, txn, ExecutionContext());
  }
  Status Insert(int64_t id, const std::string& txn = "") {
    // The id is pasted into the text rather than bound, so Insert(3) sends "INSERT INTO t (id)
    // VALUES (3)".
    return Dml("INSERT INTO t (id) VALUES (" + std::to_string(id) + ")", txn);
  }

  // The ids of table t read inside `txn`.
  Result<std::vector<int64_t>> IdsIn(const std::string& txn) {
    auto statement = FixedStatement(sql::StatementTypeQuery, "SELECT id FROM t ORDER BY id");
    // Unlike Ids, this can name a transaction. A failure, such as an ended or unknown id, is
    // handed back rather than asserted, so tests can match its exact error.
    auto rows = client_.ParsedQueryWithParams(*statement, "", {}, txn, ExecutionContext());
    if (!rows.ok()) return std::move(rows).error();
    std::vector<int64_t> ids;
    for (const auto& row : rows->rows) ids.push_back(row[0].int64_value());
    return ids;
  }

  // Reads the database's DDL statements through the admin client; tests count them to see which
  // tables remain. Any failure is recorded and gives an empty list.
  std::vector<std::string> TableDdl() {
    auto admin = client_.getDatabaseAdminClient();
    EXPECT_THAT(admin, IsOk());
    auto ddl = (*admin)->GetDatabaseDdl(::halvane::testing::kEmulatorProject, instance_, database_,
                                        ExecutionContext());
    EXPECT_THAT(ddl, IsOk());
    return ddl.ok() ? *ddl : std::vector<std::string>{};
  }
};

TEST_F(StatementsTest, TransactionIdsAreForgottenOnceEnded) {
  CreateDatabase({kTableT});
  auto committed = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(committed, IsOk());
  // A new transaction id must pass the id check for the "txn" kind.
  EXPECT_TRUE(common::ValidateId(*committed, "txn")) << *committed;
  auto when = client_.CommitTransaction(*committed);
  ASSERT_THAT(when, IsOk());
  // A commit returns its commit time; seconds above zero shows a real time came back.
  EXPECT_GT(when->seconds, 0);

  auto rolled_back = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(rolled_back, IsOk());
  // A second start gives a different id.
  EXPECT_NE(*rolled_back, *committed);
  EXPECT_THAT(client_.RollbackTransaction(*rolled_back), IsOk());

  // Each of the three ids, two ended and one never issued, must fail both commit and rollback with
  // identical not-found text, so an ended transaction cannot be told from one that never existed.
  for (const std::string& id : {*committed, *rolled_back, std::string("txn_unknown")}) {
    SCOPED_TRACE(id);
    const std::string gone = "No such transaction '" + id + "'";
    EXPECT_THAT(client_.CommitTransaction(id), IsErrorWith(ErrorKind::kNotFound, gone));
    EXPECT_THAT(client_.RollbackTransaction(id), IsErrorWith(ErrorKind::kNotFound, gone));
  }
}

TEST_F(StatementsTest, AStartThatFailsGivesItsError) {
  CreateDatabase({kTableT});
  // The context is cancelled before the call, so the start must fail with kCancelled.
  auto cancelled = ExecutionContext::WithCancel();
  cancelled.Cancel();
  EXPECT_THAT(client_.StartTransaction(cancelled), HasCode(StatusCode::kCancelled));
  // Nothing was left open: a transaction of our own still runs at once
  // (the emulator allows one at a time).
  ASSERT_THAT(client_.InsertAll("t", {"id"}, {{Value::Int64(1)}}, ExecutionContext()), IsOk());
}

// The emulator runs one read-write transaction at a time and aborts one of
// two that overlap. This one is opened on the data client directly.
class RawTransaction {
 public:
  // Opens a session of its own and then begins a read-write transaction in it, through the data
  // client rather than StartTransaction, so the SpannerClient keeps no id for it.
  explicit RawTransaction(SpannerClient& client) {
    auto data = client.getClient();
    EXPECT_THAT(data, IsOk());
    data_ = *data;
    auto session = data_->CreateSession(ExecutionContext());
    EXPECT_THAT(session, IsOk());
    session_ = *session;
    auto txn = data_->BeginTransaction(session_, ExecutionContext());
    EXPECT_THAT(txn, IsOk());
    txn_ = *txn;
  }

  // The sequence number is pre-incremented from zero, so the first statement sends 1, the next 2,
  // and none is reused.
  Result<ResultSet> Insert(int64_t id) {
    return data_->ExecuteSql(session_, "INSERT INTO t (id) VALUES (@id)",
                             {{"id", Value::Int64(id)}}, TransactionSelector::Id(txn_), ++seqno_,
                             ExecutionContext());
  }
  // Commits with no mutations; the only writes are those sent by Insert.
  Result<Timestamp> Commit() { return data_->Commit(session_, txn_, {}, ExecutionContext()); }

 private:
  // The data client that the session, the transaction and every call of this object go through.
  std::shared_ptr<DataClient> data_;
  std::string session_;
  std::string txn_;
  int64_t seqno_ = 0;
};

// The client's transaction, which writes nothing, overlaps a raw one that writes row 2. Whichever
// commits, the other must end ABORTED, and the client's commit must return within five seconds.
TEST_F(StatementsTest, OfTwoOverlappingTransactionsTheAbortedOneSaysSo) {
  CreateDatabase({kTableT});
  auto mine = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(mine, IsOk());
  RawTransaction other(client_);
  // The raw write may itself be refused; its outcome is kept so that, if the client's commit lost,
  // the test can check the raw one did write.
  const bool other_wrote = other.Insert(2).ok();
  const auto started = std::chrono::steady_clock::now();
  auto committed = client_.CommitTransaction(*mine);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  auto other_committed = other.Commit();
  // Exactly one of them ends ABORTED.
  if (committed.ok()) {
    EXPECT_THAT(other_committed, HasCode(StatusCode::kAborted));
    // The client's empty transaction won, so row 2 never landed and the table stays empty.
    EXPECT_TRUE(Ids().empty());
  } else {
    EXPECT_THAT(committed, HasCode(StatusCode::kAborted));
    EXPECT_TRUE(other_wrote);
    EXPECT_THAT(other_committed, IsOk());
    // The raw transaction won, so row 2 alone is in the table.
    EXPECT_EQ(Ids(), (std::vector<int64_t>{2}));
  }
  // Even a commit that ended ABORTED removes the id: a later commit gives not-found.
  EXPECT_THAT(client_.CommitTransaction(*mine),
              IsErrorWith(ErrorKind::kNotFound, "No such transaction '" + *mine + "'"));
}

TEST_F(StatementsTest, QueriesReturnTheRowsOfTheLastStatement) {
  CreateDatabase({kTableT});
  ASSERT_THAT(client_.InsertAll(
                  "t", {"id", "s"},
                  {{Value::Int64(1), Value::String("a")}, {Value::Int64(2), Value::String("b")}},
                  ExecutionContext()),
              IsOk());
  // One statement goes as typed, its ";" included.
  auto one = client_.QueryWithParams("SELECT s FROM t WHERE id = @id;", {{"id", int64_t{2}}}, "",
                                     ExecutionContext());
  ASSERT_THAT(one, IsOk());
  // Only id 2 matches the bound parameter, giving one row whose s is "b".
  ASSERT_EQ(one->rows.size(), 1u);
  EXPECT_EQ(one->fields[0].name, "s");
  EXPECT_EQ(one->rows[0][0].string_value(), "b");

  // Of two statements in one text, only the second's result comes back: a column named n holding
  // the count of both rows, 2.
  auto last = client_.SimpleQuery("select id from t where id = 1; select count(*) as n from t",
                                  ExecutionContext());
  ASSERT_THAT(last, IsOk());
  ASSERT_EQ(last->rows.size(), 1u);
  EXPECT_EQ(last->fields[0].name, "n");
  EXPECT_EQ(last->rows[0][0].int64_value(), 2);

  // The first failing statement ends the run with its error.
  EXPECT_THAT(client_.Query("select id from t; select id from missing; select 1"),
              HasCode(StatusCode::kInvalidArgument));
  // A query naming an unknown transaction id fails with the same not-found text as commit and
  // rollback.
  EXPECT_THAT(client_.QueryWithParams("select 1", {}, "txn_unknown", ExecutionContext()),
              IsErrorWith(ErrorKind::kNotFound, "No such transaction 'txn_unknown'"));

  // Inside an open transaction, a query sees its writes.
  auto txn = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(txn, IsOk());
  ASSERT_THAT(Insert(3, *txn), IsOk());
  auto inside = client_.QueryWithParams("select count(*) from t", {}, *txn, ExecutionContext());
  ASSERT_THAT(inside, IsOk());
  // The two rows inserted earlier plus row 3 written in the transaction give 3; the rollback below
  // discards row 3.
  EXPECT_EQ(inside->rows[0][0].int64_value(), 3);
  ASSERT_THAT(client_.RollbackTransaction(*txn), IsOk());
}

TEST_F(StatementsTest, DmlTextsRunAsTheirCanonicalText) {
  CreateDatabase({kTableT});
  // A DML text through the query path returns no rows; the value "it's", with its quote, is bound
  // as @s rather than pasted into the text.
  auto none = client_.QueryWithParams("INSERT INTO t (id, s) VALUES (1, @s);",
                                      {{"s", std::string("it's")}}, "", ExecutionContext());
  ASSERT_THAT(none, IsOk());
  EXPECT_TRUE(none->rows.empty());
  // Two DML statements in one text, with no transaction id, both apply: id 2 is added and its s
  // set to 'two', which the end of the test reads back.
  ASSERT_THAT(client_.Query("insert into t (id) values (2); update t set s = 'two' where id = 2"),
              IsOk());
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 2}));

  // Statements of one text inside one transaction, committed only with it.
  auto txn = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(txn, IsOk());
  ASSERT_THAT(client_.QueryWithParams("delete from t where id = 1; insert into t (id) values (3)",
                                      {}, *txn, ExecutionContext()),
              IsOk());
  auto inside =
      client_.QueryWithParams("select id from t order by id", {}, *txn, ExecutionContext());
  ASSERT_THAT(inside, IsOk());
  ASSERT_EQ(inside->rows.size(), 2u);
  // Inside the transaction id 1 is gone and id 3 added, so the rows are 2 and 3.
  EXPECT_EQ(inside->rows[1][0].int64_value(), 3);
  // Outside, the table is unchanged until the commit.
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 2}));
  ASSERT_THAT(client_.CommitTransaction(*txn), IsOk());
  EXPECT_EQ(Ids(), (std::vector<int64_t>{2, 3}));
  auto s = client_.Query("select s from t where id = 2");
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(s->rows[0][0].string_value(), "two");
}

TEST_F(StatementsTest, WarmupReadsTheSchemaAndQueries) {
  // The instance is marked as existing, but no database has been created yet.
  ASSERT_THAT(client_.SetInstanceExists(true, ExecutionContext()), IsOk());
  // No database yet: the schema's error.
  auto missing = client_.Warmup(ExecutionContext());
  ASSERT_FALSE(missing.ok());
  // The failure is the schema lookup's own error, not a parse error, and nothing is cached.
  EXPECT_FALSE(missing.error().IsParseError()) << missing.error().ToString();
  EXPECT_EQ(client_.GetDatabaseSchema(), nullptr);

  CreateDatabase({kTableT});
  ASSERT_THAT(client_.Warmup(ExecutionContext()), IsOk());
  // Once warmup succeeds, table t is found in the cached schema.
  EXPECT_THAT(client_.GetTableSchema("t"), IsOk());
}

TEST_F(StatementsTest, ARowWrittenInATransactionIsSeenInsideItUntilCommitted) {
  CreateDatabase({kTableT});
  auto txn = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(txn, IsOk());
  ASSERT_THAT(Insert(1, *txn), IsOk());
  // Each statement takes the next sequence number: the service refuses a
  // number used before.
  ASSERT_THAT(Insert(2, *txn), IsOk());
  // A third statement, an update with a bound parameter, in the same transaction.
  ASSERT_THAT(Dml("UPDATE t SET s = @s WHERE id = 2", *txn, {{"s", std::string("two")}}), IsOk());
  auto inside = IdsIn(*txn);
  ASSERT_THAT(inside, IsOk());
  EXPECT_EQ(*inside, (std::vector<int64_t>{1, 2}));
  // Nothing written in the transaction is visible outside it before the commit.
  EXPECT_TRUE(Ids().empty());
  ASSERT_THAT(client_.CommitTransaction(*txn), IsOk());
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 2}));
  auto s = client_.UnparsedQuery("SELECT s FROM t WHERE id = 2");
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(s->rows[0][0].string_value(), "two");

  const std::string gone = "No such transaction '" + *txn + "'";
  // After the commit the id is refused for writes and reads alike.
  EXPECT_THAT(Insert(3, *txn), IsErrorWith(ErrorKind::kNotFound, gone));
  EXPECT_THAT(IdsIn(*txn), IsErrorWith(ErrorKind::kNotFound, gone));
}

TEST_F(StatementsTest, RollbackLeavesTheTableAsItWas) {
  CreateDatabase({kTableT});
  ASSERT_THAT(Insert(1), IsOk());
  auto txn = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(txn, IsOk());
  ASSERT_THAT(Dml("DELETE FROM t WHERE true", *txn), IsOk());
  ASSERT_THAT(Insert(5, *txn), IsOk());
  // Inside, the delete removed row 1 and the insert added 5.
  EXPECT_EQ(*IdsIn(*txn), (std::vector<int64_t>{5}));
  ASSERT_THAT(client_.RollbackTransaction(*txn), IsOk());
  // The rollback discards both the delete and the insert, leaving row 1.
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1}));
  EXPECT_THAT(client_.RollbackTransaction(*txn),
              IsErrorWith(ErrorKind::kNotFound, "No such transaction '" + *txn + "'"));
}

// Eight threads write through one transaction id at the same time. All eight inserts must succeed
// and all eight rows must be there after the commit.
TEST_F(StatementsTest, StatementsOnOneTransactionFromSeveralThreadsRunOneAtATime) {
  CreateDatabase({kTableT});
  auto txn = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(txn, IsOk());
  constexpr int kThreads = 8;
  std::vector<Status> results(kThreads, common::OkStatus());
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Thread i inserts id i, 0 to 7, so keys never clash; results[i] is written only by thread i
    // and read only after every thread has joined.
    threads.emplace_back([&, i] { results[i] = Insert(i, *txn); });
  }
  for (auto& thread : threads) thread.join();
  for (const Status& r : results) EXPECT_THAT(r, IsOk());
  ASSERT_THAT(client_.CommitTransaction(*txn), IsOk());
  EXPECT_EQ(Ids().size(), static_cast<size_t>(kThreads));
}

TEST_F(StatementsTest, OfTwoTransactionsTheEmulatorAbortsOne) {
  CreateDatabase({kTableT});
  auto first = client_.StartTransaction(ExecutionContext());
  auto second = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(first, IsOk());
  ASSERT_THAT(second, IsOk());
  const auto started = std::chrono::steady_clock::now();
  // They overlap: both write, then both commit. One of them is ABORTED, at
  // its statement or at its commit; the other commits.
  Status a = Insert(1, *first);
  Status b = Insert(2, *second);
  // A commit error replaces the outcome only if the write itself succeeded, so a transaction
  // aborted at its statement keeps that first error.
  auto commit = [&](Status& outcome, const std::string& txn) {
    auto committed = client_.CommitTransaction(txn);
    if (outcome.ok() && !committed.ok()) outcome = std::move(committed).error();
  };
  // The second transaction commits first; either one may be the one aborted.
  commit(b, *second);
  commit(a, *first);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // Exactly one of the two ends with an error.
  ASSERT_NE(a.ok(), b.ok());
  const Status& aborted = a.ok() ? b : a;
  EXPECT_THAT(aborted, HasCode(StatusCode::kAborted));
  // Only the winner's row is in the table: 1 if the first won, 2 if the second did.
  EXPECT_EQ(Ids(), (std::vector<int64_t>{a.ok() ? 1 : 2}));
  for (const std::string& id : {*first, *second}) {
    EXPECT_THAT(client_.CommitTransaction(id),
                IsErrorWith(ErrorKind::kNotFound, "No such transaction '" + id + "'"));
  }
}

TEST_F(StatementsTest, DmlOfItsOwnCommitsOrLeavesNothingOpen) {
  CreateDatabase({kTableT});
  ASSERT_THAT(Insert(1), IsOk());
  // A DML text with no transaction id commits on its own; the bound "it's" is read back below.
  ASSERT_THAT(Dml("UPDATE t SET s = @s WHERE id = 1", "", {{"s", std::string("it's")}}), IsOk());
  // A second insert of id 1 is refused with kAlreadyExists.
  EXPECT_THAT(Insert(1), HasCode(StatusCode::kAlreadyExists));
  // The failed statement's transaction was ended: a write runs at once.
  auto txn = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(txn, IsOk());
  ASSERT_THAT(Insert(2, *txn), IsOk());
  ASSERT_THAT(client_.CommitTransaction(*txn), IsOk());
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 2}));
  auto s = client_.UnparsedQuery("SELECT s FROM t WHERE id = 1");
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(s->rows[0][0].string_value(), "it's");
  // DML naming an unknown transaction id fails with the same not-found text.
  EXPECT_THAT(Insert(3, "txn_unknown"),
              IsErrorWith(ErrorKind::kNotFound, "No such transaction 'txn_unknown'"));
}

// One client shared by threads that write, read, parse the schema and open
// and end transactions at the same time.
TEST_F(StatementsTest, StatementsAndTransactionsFromSeveralThreads) {
  // Six threads run four rounds each on one client, and every call in a round may overlap calls
  // from the other threads.
  CreateDatabase({kTableT, "CREATE INDEX by_s ON t (s)"});
  constexpr int kThreads = 6, kRounds = 4;
  std::mutex mu;
  std::vector<std::string> failures;
  // Failures are collected under the mutex instead of being asserted inside the threads, then
  // checked once all of them have joined.
  auto fail = [&](const std::string& what, const common::Error& e) {
    std::lock_guard<std::mutex> lock(mu);
    failures.push_back(what + ": " + e.ToString());
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        // Thread t's round r uses id t*100+r, for example 203 for thread 2, round 3, so no two
        // rounds share a key; the transactional insert below uses id+50, for example 253, which
        // matches no plain id because r stays below 4.
        const int64_t id = t * 100 + r;
        Status inserted = client_.InsertAll(
            "t", {"id", "s"}, {{Value::Int64(id), Value::String("x")}}, ExecutionContext());
        if (!inserted.ok()) fail("insert", inserted.error());
        Status updated = Dml("UPDATE t SET s = 'y' WHERE id = " + std::to_string(id));
        if (!updated.ok()) fail("update", updated.error());
        auto read = client_.UnparsedQuery("SELECT COUNT(*) FROM t");
        if (!read.ok()) fail("read", read.error());
        Status schema = client_.PopulateDatabaseSchema(ExecutionContext());
        if (!schema.ok()) fail("schema", schema.error());
        auto table = client_.GetTableSchema("t");
        if (!table.ok()) fail("table", table.error());
        auto txn = client_.StartTransaction(ExecutionContext());
        if (!txn.ok()) {
          fail("start", txn.error());
          // Without a transaction the rest of this round is skipped.
          continue;
        }
        // The emulator may abort it in favour of another thread's write.
        auto aborted_or_fail = [&](const std::string& what, const Status& result) {
          if (!result.ok() && result.error().code() != StatusCode::kAborted) {
            fail(what, result.error());
          }
        };
        // An ABORTED result is allowed at any step of the transaction; any other error is a
        // failure.
        aborted_or_fail("insert in a transaction", Insert(id + 50, *txn));
        auto read_in = IdsIn(*txn);
        if (!read_in.ok()) aborted_or_fail("read in a transaction", std::move(read_in).error());
        auto committed = client_.CommitTransaction(*txn);
        if (!committed.ok()) aborted_or_fail("commit", std::move(committed).error());
        // A second commit of the same id must fail with the exact not-found text whether the first
        // commit succeeded or was aborted; a success is recorded as a failure with an internal
        // "ok" error.
        auto again = client_.CommitTransaction(*txn);
        if (again.ok() || again.error().message() != "No such transaction '" + *txn + "'") {
          fail("second commit", again.ok() ? common::Error::Internal("ok") : again.error());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(failures, ::testing::IsEmpty());
  auto written = client_.UnparsedQuery("SELECT COUNT(*) FROM t WHERE s = 'y'");
  ASSERT_THAT(written, IsOk());
  // Every plain insert and update must have landed: 6 × 4 = 24 rows with s 'y'. Rows inserted in
  // transactions leave s null and are not counted.
  EXPECT_EQ(written->rows[0][0].int64_value(), kThreads * kRounds);
}

TEST_F(StatementsTest, ConsoleStatementsRunThroughTheAdministrationServices) {
  CreateDatabase({kTableT});
  // The console words help and show tables are refused with "Unrecognized DQL type".
  EXPECT_THAT(client_.SimpleQuery("help;", ExecutionContext()),
              IsErrorWith(ErrorKind::kInvalidArgument, "Unrecognized DQL type"));
  EXPECT_THAT(client_.Query("show tables;"),
              IsErrorWith(ErrorKind::kInvalidArgument, "Unrecognized DQL type"));

  const std::string other = UniqueId("made");
  // The instance is created by a statement on this client; a second client on that instance then
  // sees it appear and, after the drop, disappear.
  ASSERT_THAT(client_.Query("create instance " + other + ";"), IsOk());
  SpannerClient made(::halvane::testing::kEmulatorProject, other, "db-x",
                     ::halvane::testing::kEmulatorConfig);
  auto exists = made.instanceExists();
  ASSERT_THAT(exists, IsOk());
  EXPECT_TRUE(exists->exists);
  ASSERT_THAT(client_.Query("drop instance " + other + ";"), IsOk());
  exists = made.instanceExists();
  ASSERT_THAT(exists, IsOk());
  EXPECT_FALSE(exists->exists);

  // Dropping the fixture's own database by statement; the lookup afterwards reports that it does
  // not exist.
  ASSERT_THAT(client_.Query("drop database " + database_ + ";"), IsOk());
  auto db = client_.DatabaseExists(ExecutionContext());
  ASSERT_THAT(db, IsOk());
  EXPECT_FALSE(db->exists);
}

TEST_F(StatementsTest, DdlTextsAreSentWithoutTheirClosingSemicolon) {
  CreateDatabase({kTableT, "CREATE TABLE a (id INT64) PRIMARY KEY (id)",
                  "CREATE TABLE b (id INT64) PRIMARY KEY (id)"});
  // A schema is put into the cache first, so the next statement can show that a DDL change drops
  // it.
  client_.SetDatabaseSchema(common::ServerDevSchema());
  // One statement goes as typed, less the ";" the database refuses.
  ASSERT_THAT(client_.Query("drop table t ;\n"), IsOk());
  EXPECT_EQ(client_.GetDatabaseSchema(), nullptr);
  // Of the three tables, only a and b remain.
  EXPECT_EQ(TableDdl().size(), 2u);
  // Several go one by one.
  ASSERT_THAT(client_.Query("drop table a; drop table b;"), IsOk());
  EXPECT_TRUE(TableDdl().empty());
  // ddlQuery takes a closing ";" as well.
  ASSERT_THAT(client_.ddlQuery("CREATE TABLE c (id INT64) PRIMARY KEY (id);"), IsOk());
  EXPECT_THAT(TableDdl(), ::testing::ElementsAre(::testing::StartsWith("CREATE TABLE c")));

  // The change's own error, after the wait.
  EXPECT_THAT(client_.ddlQuery("CREATE TABLE c (id INT64) PRIMARY KEY (id)"),
              HasCode(StatusCode::kFailedPrecondition));
  // Dropping a table that does not exist fails with kNotFound.
  EXPECT_THAT(client_.Query("drop table missing;"), HasCode(StatusCode::kNotFound));
}

TEST_F(StatementsTest, AParseErrorIsReturnedAndNothingIsSent) {
  CreateDatabase({kTableT});
  // The whole text is parsed before anything is sent: the valid first statement is not run, so t's
  // DDL is still there.
  auto result = client_.Query("drop table t; frobnicate;");
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().IsParseError()) << result.error().ToString();
  EXPECT_EQ(TableDdl().size(), 1u);
}

TEST_F(StatementsTest, GetTableSchemaReadsTheCache) {
  // Needs no database: before anything is cached every lookup fails with "No database schema
  // populated".
  EXPECT_THAT(client_.GetTableSchema("data_foo"),
              IsErrorWith(ErrorKind::kNotFound, "No database schema populated"));
  client_.SetDatabaseSchema(common::ServerDevSchema());
  // The lookup ignores case: "Data_FOO" finds data_foo.
  auto found = client_.GetTableSchema("Data_FOO");
  ASSERT_THAT(found, IsOk());
  EXPECT_EQ((*found)->Name, "data_foo");
  EXPECT_THAT(client_.GetTableSchema("nope"),
              IsErrorWith(ErrorKind::kNotFound, "Could not find table schema for nope"));
}

TEST_F(StatementsTest, TheSchemaIsBuiltFromTheDatabasesDdl) {
  // Not there yet: the lookup's error, and nothing cached.
  ASSERT_THAT(client_.SetInstanceExists(true, ExecutionContext()), IsOk());
  EXPECT_FALSE(client_.PopulateDatabaseSchema(ExecutionContext()).ok());
  EXPECT_EQ(client_.GetDatabaseSchema(), nullptr);

  // kv's column is named key and written with backticks; the parsed name comes back without them.
  CreateDatabase({kTableT, "CREATE TABLE kv (id INT64, `key` STRING(10)) PRIMARY KEY (id)",
                  "CREATE INDEX by_s ON t (s DESC)"});
  ASSERT_THAT(client_.EnsureHasDatabaseSchema(ExecutionContext()), IsOk());
  auto t = client_.GetTableSchema("T");
  ASSERT_THAT(t, IsOk());
  ASSERT_EQ((*t)->Columns.size(), 2u);
  EXPECT_TRUE((*t)->Columns[0]->NotNull);
  // The string column's type prints in lower case as string(max).
  EXPECT_EQ((*t)->Columns[1]->DataType->DDLString(), "string(max)");
  ASSERT_EQ((*t)->SecondaryIndices.size(), 1u);
  EXPECT_EQ((*t)->SecondaryIndices[0]->Name, "by_s");
  auto key = client_.GetTableSchema("kv");
  ASSERT_THAT(key, IsOk());
  EXPECT_EQ((*key)->Columns[1]->Name, "key");

  // A cached schema is kept; a DDL change drops it.
  const auto cached = client_.GetDatabaseSchema();
  ASSERT_THAT(client_.EnsureHasDatabaseSchema(ExecutionContext()), IsOk());
  EXPECT_EQ(client_.GetDatabaseSchema(), cached);
  // A DDL change through ddlQuery empties the cache, so lookups fail until the schema is read
  // again; read again, it shows the dropped index gone.
  ASSERT_THAT(client_.ddlQuery("DROP INDEX by_s"), IsOk());
  EXPECT_THAT(client_.GetTableSchema("t"),
              IsErrorWith(ErrorKind::kNotFound, "No database schema populated"));
  ASSERT_THAT(client_.PopulateDatabaseSchema(ExecutionContext()), IsOk());
  EXPECT_TRUE((*client_.GetTableSchema("t"))->SecondaryIndices.empty());
}

// The schema model's development tables, created from their own DDL and
// filled with their rows.
TEST_F(StatementsTest, TheDevelopmentSchemaAndRowsLoad) {
  // The database starts empty; each development table is created from the statements generated
  // from its model and then filled with its rows.
  CreateDatabase();
  const auto dev = common::ServerDevSchema();
  for (const auto& table : dev->DefaultSchemata->Tables) {
    SCOPED_TRACE(table->Name);
    for (const auto& statement : sql::TableSchemaToCreateTableStatement(table)) {
      auto ddl = statement->ToSql();
      ASSERT_THAT(ddl, IsOk());
      ASSERT_THAT(client_.ddlQuery(*ddl), IsOk()) << *ddl;
    }
    std::vector<std::string> columns;
    // Columns are listed in the model's order, and each raw row is converted value by value in
    // that same order.
    for (const auto& column : table->Columns) columns.push_back(column->Name);
    std::vector<std::vector<Value>> rows;
    for (const auto& raw : common::ServerDevData().at(table->Name)) {
      std::vector<Value> row;
      for (const auto& value : raw) {
        // Each stored parameter value is converted into a Value for the write; a value that cannot
        // be converted stops the test.
        auto v = FromParameterValue(value);
        ASSERT_THAT(v, IsOk());
        row.push_back(std::move(*v));
      }
      rows.push_back(std::move(row));
    }
    ASSERT_THAT(client_.InsertAll(table->Name, columns, rows, ExecutionContext()), IsOk());
    auto count = client_.Query("SELECT COUNT(*) FROM " + table->Name);
    ASSERT_THAT(count, IsOk());
    // Every development table is loaded with six rows.
    EXPECT_EQ(count->rows[0][0].int64_value(), 6);
  }
  auto dated = client_.UnparsedQuery("SELECT DISTINCT col_date FROM data_foo");
  ASSERT_THAT(dated, IsOk());
  EXPECT_EQ(dated->rows[0][0].date_value(), (Date{2010, 1, 2}));

  // Read back, the database's DDL gives the same tables.
  ASSERT_THAT(client_.PopulateDatabaseSchema(ExecutionContext()), IsOk());
  auto loaded = client_.GetDatabaseSchema();
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->DefaultSchemata->Tables.size(), dev->DefaultSchemata->Tables.size());
  for (const auto& table : dev->DefaultSchemata->Tables) {
    auto back = client_.GetTableSchema(table->Name);
    ASSERT_THAT(back, IsOk());
    // Each table rebuilt from the database must hash the same as its model, so the trip through
    // DDL keeps everything the hash covers.
    EXPECT_EQ((*back)->GetHash(), table->GetHash()) << table->Name;
  }
}

TEST_F(StatementsTest, RecordWritesApplyAllOrNothing) {
  CreateDatabase({kTableT});
  // Row 1 carries a typed string null for s; the rows may come in any key order and read back as
  // 1, 2.
  ASSERT_THAT(client_.InsertAll(
                  "t", {"id", "s"},
                  {{Value::Int64(2), Value::String("b")},
                   {Value::Int64(1), Value::Null(common::NewDataType(common::DataTypeString))}},
                  ExecutionContext()),
              IsOk());
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 2}));

  // A taken key fails the whole call.
  EXPECT_THAT(
      client_.InsertAll("t", {"id"}, {{Value::Int64(3)}, {Value::Int64(1)}}, ExecutionContext()),
      HasCode(StatusCode::kAlreadyExists));
  // Inserting a single record with a key that is taken fails the same way.
  EXPECT_THAT(client_.InsertStruct("t", {{"id", Value::Int64(2)}}, ExecutionContext()),
              HasCode(StatusCode::kAlreadyExists));
  // A row that does not match its columns stops the call.
  EXPECT_THAT(
      client_.InsertAll("t", {"id", "s"},
                        {{Value::Int64(7), Value::String("g")}, {Value::Int64(8)}},
                        ExecutionContext()),
      IsErrorWith(ErrorKind::kInvalidArgument, "A row for table t has 1 values for 2 columns."));
  // Id 3 can be inserted here, which shows the failed call above wrote none of its rows.
  ASSERT_THAT(client_.InsertStruct("t", {{"id", Value::Int64(3)}, {"s", Value::String("c")}},
                                   ExecutionContext()),
              IsOk());

  // Upserts change what exists and add what does not; a record that cannot
  // be encoded stops them all before anything is sent.
  EXPECT_THAT(client_.UpsertStructs("t",
                                    {{{"id", Value::Int64(1)}, {"s", Value::String("x")}},
                                     {{"id", Value::Int64(9)}, {"s", Value::String("\xff")}}},
                                    ExecutionContext()),
              HasCode(StatusCode::kInvalidArgument));
  ASSERT_THAT(client_.UpsertStructs("t",
                                    {{{"id", Value::Int64(1)}, {"s", Value::String("one")}},
                                     {{"id", Value::Int64(4)}, {"s", Value::String("four")}}},
                                    ExecutionContext()),
              IsOk());
  // Upserting id 2 replaces its s, "b", with "two".
  ASSERT_THAT(client_.UpsertStruct("t", {{"id", Value::Int64(2)}, {"s", Value::String("two")}},
                                   ExecutionContext()),
              IsOk());
  auto rows = client_.UnparsedQuery("SELECT id, s FROM t ORDER BY id");
  ASSERT_THAT(rows, IsOk());
  std::vector<std::string> texts;
  for (const auto& row : rows->rows) texts.push_back(row[1].string_value());
  // By id order 1 to 4: "x" never appears and there is no row 9, so the refused batch wrote
  // nothing; 1 and 2 were changed and 4 added.
  EXPECT_THAT(texts, ::testing::ElementsAre("one", "two", "c", "four"));
}

}  // namespace
}  // namespace halvane::spanner
