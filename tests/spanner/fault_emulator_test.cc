// Faults of the service on a real emulator of each test's own: killed in the
// middle of a transaction, a DDL change and a streamed read, and frozen
// (SIGSTOP) in the middle of requests. Every call must come back with an
// error within its bound, and the client must work again once the emulator
// is back. The emulator keeps nothing across a restart, so what survives a
// kill is checked on a frozen and thawed emulator instead.
//
// Requests go through a proxy of the test's own, which tells when a request
// has reached the emulator's side, so that a kill lands while it is under
// way.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "common/matchers.h"
#include "spanner/cutting_proxy.h"
#include "spanner/emulator_fixture.h"
#include "spanner/fixed_statement.h"
#include "spanner/large_rows.h"
#include "spanner/spanner_client.h"

namespace halvane::spanner {
namespace {

using common::ErrorKind;
using common::ExecutionContext;
using common::Status;
using common::StatusCode;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using std::chrono::milliseconds;
namespace t = ::halvane::testing;

constexpr int64_t kLimitMs = 1500;  // the client's time limit
constexpr auto kResumeDeadline = std::chrono::seconds(3);
// Room for a loaded machine beyond a bound.
constexpr auto kSlack = std::chrono::seconds(10);
constexpr char kTable[] = "CREATE TABLE t (id INT64 NOT NULL) PRIMARY KEY (id)";

// `client_`, under test, has a short time limit; `setup_`, on the same
// database, the default one, so that preparing a test never races a limit
// on a loaded machine: the limit binds the calls a test makes once the
// emulator is killed or frozen, and what it checks after that, not what
// comes before. Only what must be `client_`'s own before the fault is made
// through it: the open transaction whose commit a frozen emulator must end
// within the limit.
class FaultTest : public ::testing::Test {
 protected:
  FaultTest()
      : client_(t::kEmulatorProject, "inst-f", "db-f", t::kEmulatorConfig),
        setup_(t::kEmulatorProject, "inst-f", "db-f", t::kEmulatorConfig) {}

  void SetUp() override {
    // Started first: a first start may move to other ports.
    ASSERT_TRUE(emulator_.Start());
    proxy_ = std::make_unique<t::CuttingProxy>(emulator_.rest_host());
    for (SpannerClient* c : {&client_, &setup_}) {
      c->AddClientOptions({WithEndpoint(proxy_->url())});
      c->SetWaitOptions({milliseconds(10), kResumeDeadline});
      c->SetLogger([](const std::string&) {});
    }
    client_.SetTimeout(kLimitMs);
    CreateDatabase();
  }

  void CreateDatabase() {
    ASSERT_THAT(setup_.SetInstanceExists(true, ExecutionContext()), IsOk());
    ASSERT_THAT(setup_.CreateDatabaseForTesting({kTable}, ExecutionContext()), IsOk());
    ASSERT_THAT(setup_.WaitForDatabaseReady(), IsOk());
  }

  // Starts the emulator again, empty, and makes the database anew.
  void Restart() {
    ASSERT_TRUE(emulator_.Start());
    CreateDatabase();
  }

  // Waits until a request whose path ends with `suffix` has passed the
  // proxy.
  void AwaitRequest(const std::string& suffix, int count = 1) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (proxy_->seen(suffix) < count) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no request " << suffix;
      std::this_thread::sleep_for(milliseconds(1));
    }
  }

  static std::vector<int64_t> Ids(SpannerClient& client) {
    auto rows = client.UnparsedQuery("SELECT id FROM t ORDER BY id");
    EXPECT_THAT(rows, IsOk());
    std::vector<int64_t> ids;
    for (const Row& row : rows->rows) ids.push_back(row[0].int64_value());
    return ids;
  }

  static Status Insert(SpannerClient& client, int64_t id, const std::string& txn = "") {
    auto insert = t::FixedStatement(sql::StatementTypeDMLInsert,
                                    "INSERT INTO t (id) VALUES (" + std::to_string(id) + ")", "t");
    return client.ExecuteDML(*insert, {}, txn, ExecutionContext());
  }

  // Member order matters: the emulator goes before the proxy, whose threads
  // may wait on it.
  std::unique_ptr<t::CuttingProxy> proxy_;
  t::EmulatorProcess emulator_;
  SpannerClient client_;
  SpannerClient setup_;
};

// Runs `call`, which must fail with `code` within `bound` (plus room for a
// loaded machine).
template <typename Call>
void ExpectFailsWithin(const char* label, Call call, StatusCode code,
                       std::chrono::milliseconds bound) {
  SCOPED_TRACE(label);
  const auto start = std::chrono::steady_clock::now();
  Status done = call();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().code(), code) << done.error().message();
  EXPECT_LT(took, bound + kSlack);
}

template <typename T>
Status StatusOf(const common::Result<T>& r) {
  if (r.ok()) return common::OkStatus();
  return r.error();
}

// A first start whose port another program took after it was found free
// (an outgoing connection of a busy machine, say) tries other ports, and the
// emulator answers on them.
TEST(EmulatorProcessTest, AFirstStartWhosePortIsTakenTriesOthers) {
  t::EmulatorProcess emulator;
  const std::string first = emulator.rest_host();
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(first.substr(first.find(':') + 1))));
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  EXPECT_TRUE(emulator.Start());
  EXPECT_NE(emulator.rest_host(), first);
  close(taken);
}

TEST_F(FaultTest, AFrozenEmulatorGivesDeadlineExceededWithinTheLimit) {
  ASSERT_THAT(Insert(setup_, 1), IsOk());
  auto txn = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(txn, IsOk());
  ASSERT_THAT(Insert(client_, 2, *txn), IsOk());
  auto data = client_.getClient();
  ASSERT_THAT(data, IsOk());

  emulator_.Freeze();
  const milliseconds limit(kLimitMs);
  ExpectFailsWithin(
      "commit",
      [&] {
        auto committed = client_.CommitTransaction(*txn);
        if (!committed.ok()) {
          EXPECT_THAT(committed.error().message(),
                      ::testing::StartsWith("The commit's outcome is unknown"));
        }
        return StatusOf(committed);
      },
      StatusCode::kDeadlineExceeded, limit);
  ExpectFailsWithin(
      "query", [&] { return client_.UnparsedQuery("SELECT id FROM t").status; },
      StatusCode::kDeadlineExceeded, limit);
  ExpectFailsWithin(
      "ddl", [&] { return client_.ddlQuery("CREATE TABLE u (id INT64) PRIMARY KEY (id)"); },
      StatusCode::kDeadlineExceeded, limit);
  ExpectFailsWithin(
      "session", [&] { return StatusOf((*data)->CreateSession(ExecutionContext())); },
      StatusCode::kDeadlineExceeded, limit);
  ExpectFailsWithin(
      "transaction", [&] { return StatusOf(client_.StartTransaction(ExecutionContext())); },
      StatusCode::kDeadlineExceeded, limit);
  ExpectFailsWithin(
      "statement of its own", [&] { return Insert(client_, 4); }, StatusCode::kDeadlineExceeded,
      limit);

  emulator_.Thaw();
  // The commit that got no reply may have gone through after all; what was
  // committed before stays, and the statement that never got past its
  // begin did not happen.
  auto ids = Ids(setup_);
  EXPECT_THAT(ids, ::testing::AnyOf(::testing::ElementsAre(1), ::testing::ElementsAre(1, 2)));
  EXPECT_THAT(client_.RollbackTransaction(*txn),
              IsErrorWith(ErrorKind::kNotFound, "No such transaction '" + *txn + "'"));
  ASSERT_THAT(Insert(client_, 5), IsOk());
}

// The kill, not a time limit, ends the commit: its transaction is set up
// through `setup_`.
TEST_F(FaultTest, KilledInTheMiddleOfACommit) {
  ASSERT_THAT(Insert(setup_, 1), IsOk());
  auto txn = setup_.StartTransaction(ExecutionContext());
  ASSERT_THAT(txn, IsOk());
  ASSERT_THAT(Insert(setup_, 2, *txn), IsOk());

  emulator_.Freeze();
  auto commit = std::async(std::launch::async, [&] {
    const auto start = std::chrono::steady_clock::now();
    auto committed = setup_.CommitTransaction(*txn);
    return std::make_pair(StatusOf(committed), std::chrono::steady_clock::now() - start);
  });
  AwaitRequest(":commit");
  emulator_.Kill();
  auto [committed, took] = commit.get();
  // It was sent: whether it was applied cannot be known.
  ASSERT_FALSE(committed.ok());
  EXPECT_EQ(committed.error().code(), StatusCode::kUnknown) << committed.error().message();
  EXPECT_LT(took, milliseconds(kLimitMs) + kSlack);
  EXPECT_THAT(setup_.CommitTransaction(*txn),
              IsErrorWith(ErrorKind::kNotFound, "No such transaction '" + *txn + "'"));

  // While the emulator is gone, calls fail within their bounds. Nothing of
  // them was applied (a read has no outcome; the statement's transaction
  // never began), so they may be sent again.
  ExpectFailsWithin(
      "query", [&] { return client_.UnparsedQuery("SELECT id FROM t").status; },
      StatusCode::kUnavailable, kResumeDeadline);
  ExpectFailsWithin(
      "statement of its own", [&] { return Insert(client_, 3); }, StatusCode::kUnavailable,
      milliseconds(kLimitMs));

  // Started again (empty), the same client works; nothing of the broken
  // transaction is there.
  Restart();
  EXPECT_TRUE(Ids(client_).empty());
  ASSERT_THAT(Insert(client_, 1), IsOk());
  EXPECT_THAT(Ids(client_), ::testing::ElementsAre(1));
}

TEST_F(FaultTest, KilledInTheMiddleOfADdlChange) {
  emulator_.Freeze();
  auto ddl = std::async(std::launch::async, [&] {
    const auto start = std::chrono::steady_clock::now();
    Status done = client_.ddlQuery("CREATE TABLE u (id INT64) PRIMARY KEY (id)");
    return std::make_pair(done, std::chrono::steady_clock::now() - start);
  });
  AwaitRequest("/ddl");
  emulator_.Kill();
  auto [done, took] = ddl.get();
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().kind(), ErrorKind::kNetwork) << done.error().message();
  EXPECT_LT(took, milliseconds(kLimitMs) + kSlack);

  Restart();
  ASSERT_THAT(client_.ddlQuery("CREATE TABLE u (id INT64) PRIMARY KEY (id)"), IsOk());
  ASSERT_THAT(client_.PopulateDatabaseSchema(ExecutionContext()), IsOk());
  EXPECT_THAT(client_.GetTableSchema("u"), IsOk());
}

// Two streams at once, a read-only one and one inside a read-write
// transaction; the emulator dies after the first row of each. Each ends
// with an error after the rows that made it, within the bound. A stream
// keeps the time limit it was opened with, and opening one on a large result
// is set-up, which a loaded machine may make slow: they are opened through
// `setup_`, and the kill, not a limit, is what ends them.
TEST_F(FaultTest, KilledInTheMiddleOfStreamedReads) {
  // More than every buffer between the emulator and the reader holds.
  constexpr int64_t kRows = 32;
  ASSERT_THAT(setup_.ddlQuery(t::kLargeTable), IsOk());
  ASSERT_THAT(t::WriteLargeRows(setup_, kRows), IsOk());
  auto txn = setup_.StartTransaction(ExecutionContext());
  ASSERT_THAT(txn, IsOk());
  struct Stream {
    const char* label;
    std::string txn;
    std::unique_ptr<RowReader> reader;
  };
  Stream streams[] = {{"read-only", "", nullptr}, {"read-write transaction", *txn, nullptr}};
  for (Stream& s : streams) {
    auto reader = setup_.ReadRows(t::kLargeQuery, {}, s.txn, ExecutionContext());
    ASSERT_THAT(reader, IsOk());
    s.reader = std::move(*reader);
    auto first = s.reader->Next();
    ASSERT_THAT(first, IsOk());
    ASSERT_TRUE(first->has_value());
    EXPECT_TRUE(t::IsLargeRow(**first, 0));
  }
  emulator_.Kill();
  for (Stream& s : streams) {
    SCOPED_TRACE(s.label);
    const auto start = std::chrono::steady_clock::now();
    int64_t id = 1;
    Status end = common::OkStatus();
    while (true) {
      auto row = s.reader->Next();
      if (!row.ok()) {
        end = row.error();
        break;
      }
      if (!row->has_value()) break;
      EXPECT_TRUE(t::IsLargeRow(**row, id)) << id;
      ++id;
    }
    ASSERT_FALSE(end.ok()) << "all " << id << " rows came";
    EXPECT_EQ(end.error().kind(), ErrorKind::kNetwork) << end.error().message();
    EXPECT_LT(id, kRows);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kResumeDeadline + kSlack);
  }
  for (Stream& s : streams) s.reader.reset();
  Restart();
  EXPECT_TRUE(Ids(setup_).empty());
}

}  // namespace
}  // namespace halvane::spanner
