// Writes whose reply is lost, cut, unusable or waited for in vain until the
// caller cancels: sent through a proxy that forwards each to the emulator,
// which applies it, and then cuts or holds the reply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "common/matchers.h"
#include "spanner/cutting_proxy.h"
#include "spanner/emulator_fixture.h"
#include "spanner/fixed_statement.h"
#include "spanner/spanner_client.h"

namespace halvane::spanner {
namespace {

using common::ErrorKind;
using common::ExecutionContext;
using common::Status;
using common::StatusCode;
using ::halvane::testing::EmulatorTest;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using Cut = ::halvane::testing::CuttingProxy::Cut;

MATCHER_P2(IsUnknownOutcome, what, how, "is an error that says the write's outcome is unknown") {
  if (arg.ok()) return false;
  *result_listener << "code " << static_cast<int>(arg.error().code()) << ", message "
                   << arg.error().message();
  return arg.error().code() == StatusCode::kUnknown &&
         arg.error().message().starts_with(std::string("The ") + what +
                                           "'s outcome is unknown: it was " + how +
                                           ", so it may have been applied. Check before retrying.");
}

// One write of each kind the layer makes; `k` makes what it writes its own.
struct Write {
  const char* label;
  const char* suffix;  // of the request that applies it
  const char* what;    // as its error names it
  std::function<Status(SpannerClient&, int64_t k, const ExecutionContext&)> run;
};

Status CommitOfAKeptTransaction(SpannerClient& client, int64_t k, const ExecutionContext& context) {
  auto txn = client.StartTransaction(context);
  if (!txn.ok()) return std::move(txn).error();
  auto insert = ::halvane::testing::FixedStatement(
      sql::StatementTypeDMLInsert,
      "insert into c (id, v) values (" + std::to_string(100 + k) + ", 0)", "c");
  HV_RETURN_IF_ERROR(client.ExecuteDML(*insert, {}, *txn, context));
  HV_RETURN_IF_ERROR(client.CommitTransaction(*txn, context));
  return common::OkStatus();
}

RecordColumns Record(int64_t id, int64_t v) {
  return {{"id", Value::Int64(id)}, {"v", Value::Int64(v)}};
}

const Write kWrites[] = {
    {"a transaction's commit", ":commit", "commit", CommitOfAKeptTransaction},
    {"a statement of its own", ":commit", "commit",
     [](SpannerClient& c, int64_t, const ExecutionContext& context) {
       return c.SimpleQuery("update c set v = v + 1 where id = 1", context).status;
     }},
    {"InsertAll", ":commit", "commit",
     [](SpannerClient& c, int64_t k, const ExecutionContext& context) {
       return c.InsertAll("c", {"id", "v"}, {{Value::Int64(200 + k), Value::Int64(0)}}, context);
     }},
    {"InsertStruct", ":commit", "commit",
     [](SpannerClient& c, int64_t k, const ExecutionContext& context) {
       return c.InsertStruct("c", Record(300 + k, 0), context);
     }},
    {"UpsertStruct", ":commit", "commit",
     [](SpannerClient& c, int64_t k, const ExecutionContext& context) {
       return c.UpsertStruct("c", Record(400 + k, k), context);
     }},
    {"UpsertStructs", ":commit", "commit",
     [](SpannerClient& c, int64_t k, const ExecutionContext& context) {
       return c.UpsertStructs("c", {Record(500 + k, k), Record(600 + k, k)}, context);
     }},
    {"DDL", "/ddl", "DDL change",
     [](SpannerClient& c, int64_t k, const ExecutionContext& context) {
       return c.ddlQuery("CREATE TABLE d" + std::to_string(k) + " (id INT64) PRIMARY KEY (id)",
                         context);
     }},
};

class WriteOutcomeTest : public EmulatorTest {
 protected:
  void SetUp() override {
    CreateDatabase({"CREATE TABLE c (id INT64 NOT NULL, v INT64, s STRING(MAX)) PRIMARY KEY (id)"});
    ASSERT_THAT(client_.InsertAll("c", {"id", "v"}, {{Value::Int64(1), Value::Int64(0)}},
                                  ExecutionContext()),
                IsOk());
    proxied_.AddClientOptions({WithEndpoint(proxy_.url())});
  }

  // Every write made with k in `ks` was applied, once; nothing else was.
  void ExpectAppliedOnce(const std::vector<int64_t>& ks) {
    std::set<int64_t> ids;
    for (int64_t k : ks) {
      for (int64_t base : {100, 200, 300, 400, 500, 600}) ids.insert(base + k);
    }
    auto rows = client_.UnparsedQuery("SELECT id, v FROM c ORDER BY id");
    ASSERT_THAT(rows, IsOk());
    std::set<int64_t> got;
    for (const Row& row : rows->rows) {
      const int64_t id = row[0].int64_value(), v = row[1].int64_value();
      if (id == 1) {
        EXPECT_EQ(v, static_cast<int64_t>(ks.size())) << "the UPDATE ran once per write";
        continue;
      }
      got.insert(id);
      if (id >= 400) {
        EXPECT_EQ(v, id % 100) << id;
      }
    }
    EXPECT_EQ(got, ids);
    auto ddl = client_.getDatabaseAdminClient();
    ASSERT_THAT(ddl, IsOk());
    auto statements = (*ddl)->GetDatabaseDdl(::halvane::testing::kEmulatorProject, instance_,
                                             database_, ExecutionContext());
    ASSERT_THAT(statements, IsOk());
    EXPECT_EQ(statements->size(), 1 + ks.size());
  }

  ::halvane::testing::CuttingProxy proxy_{::halvane::testing::EmulatorRestHost()};
  SpannerClient proxied_{::halvane::testing::kEmulatorProject, instance_, database_,
                         ::halvane::testing::kEmulatorConfig};
};

// Every write whose reply does not arrive whole, wherever it is cut, or
// arrives as a success whose body is cut without a sign of it (a reply with
// no length, cut by a close), is an unknown outcome, and is not sent again.
TEST_F(WriteOutcomeTest, ALostOrUnusableReplyIsAnUnknownOutcomeAndNotRetried) {
  struct Mode {
    const char* label;
    Cut how;
    const char* happened;
  };
  const Mode modes[] = {
      {"no reply", Cut::kNoReply, "sent and the connection ended before its whole reply came"},
      {"headers only", Cut::kHeadersOnly,
       "sent and the connection ended before its whole reply came"},
      {"half the body", Cut::kHalfBody,
       "sent and the connection ended before its whole reply came"},
      {"half the body, unframed", Cut::kUnframedHalfBody, "sent and its reply could not be read"},
  };
  std::vector<int64_t> ks;
  int64_t k = 0;
  for (const Mode& mode : modes) {
    for (const Write& write : kWrites) {
      SCOPED_TRACE(std::string(mode.label) + ", " + write.label);
      proxy_.CutReplies(write.suffix, mode.how);
      const int seen = proxy_.seen(write.suffix);
      Status done = write.run(proxied_, k, ExecutionContext());
      EXPECT_THAT(done, IsUnknownOutcome(write.what, mode.happened));
      if (!done.ok()) {
        EXPECT_EQ(done.error().kind(), ErrorKind::kNetwork);
      }
      EXPECT_EQ(proxy_.seen(write.suffix), seen + 1) << "sent once";
    }
    ks.push_back(k++);
  }
  EXPECT_EQ(proxy_.cut(), static_cast<int>(std::size(modes) * std::size(kWrites)));
  proxy_.CutReplies("");
  ExpectAppliedOnce(ks);
}

// The caller cancels (as the console's Control-C does) while the reply of a
// write that went out whole is held: it may have been applied, and says so.
TEST_F(WriteOutcomeTest, AWriteCancelledAfterItWentOutIsAnUnknownOutcome) {
  int64_t k = 0;
  for (const Write& write : kWrites) {
    SCOPED_TRACE(write.label);
    proxy_.CutReplies(write.suffix, Cut::kHeld);
    const int held = proxy_.cut();
    auto context = ExecutionContext::WithCancel();
    auto done = std::async(std::launch::async, [&] { return write.run(proxied_, k, context); });
    while (proxy_.cut() == held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    context.Cancel();
    Status result = done.get();
    EXPECT_THAT(result, IsUnknownOutcome(write.what, "cancelled after it was sent"));
    if (!result.ok()) {
      EXPECT_EQ(result.error().kind(), ErrorKind::kCancelled);
      EXPECT_THAT(result.error().message(),
                  ::testing::EndsWith("(The request was cancelled after it was sent; the peer "
                                      "may have acted on it.)"));
    }
  }
  proxy_.CutReplies("");
  ExpectAppliedOnce({k});
}

// A commit cancelled while its request is still going out was not applied:
// it stays CANCELLED.
TEST_F(WriteOutcomeTest, AWriteCancelledBeforeItWentOutWholeIsCancelled) {
  // More than the sockets between the client and the proxy hold.
  const std::string large(8 << 20, 'x');
  proxy_.CutReplies(":commit", Cut::kRequestUnread);
  auto context = ExecutionContext::WithCancel();
  auto done = std::async(std::launch::async, [&] {
    return proxied_.InsertAll("c", {"id", "s"}, {{Value::Int64(7), Value::String(large)}}, context);
  });
  while (proxy_.cut() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  context.Cancel();
  Status result = done.get();
  EXPECT_THAT(result, IsErrorWith(ErrorKind::kCancelled, "The request was cancelled."));
  if (!result.ok()) {
    EXPECT_EQ(result.error().code(), StatusCode::kCancelled);
  }
  proxy_.CutReplies("");
  auto rows = client_.UnparsedQuery("SELECT id FROM c WHERE id = 7");
  ASSERT_THAT(rows, IsOk());
  EXPECT_TRUE(rows->rows.empty());
}

}  // namespace
}  // namespace halvane::spanner
