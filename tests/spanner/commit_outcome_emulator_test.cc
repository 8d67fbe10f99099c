// A commit whose reply is lost or cut: sent through a proxy that forwards it
// to the emulator, which applies it, and then cuts the reply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/matchers.h"
#include "spanner/cutting_proxy.h"
#include "spanner/emulator_fixture.h"
#include "spanner/fixed_statement.h"
#include "spanner/spanner_client.h"

namespace halvane::spanner {
namespace {

using common::ErrorKind;
using common::ExecutionContext;
using common::StatusCode;
using ::halvane::testing::EmulatorTest;
using ::halvane::testing::IsOk;

MATCHER(IsUnknownOutcome, "is an error that says the commit's outcome is unknown") {
  if (arg.ok()) return false;
  *result_listener << "message: " << arg.error().message();
  return arg.error().code() == StatusCode::kUnknown &&
         arg.error().message().starts_with("The commit's outcome is unknown");
}

// Every write whose reply does not arrive whole, wherever it is cut: a
// transaction's commit, a statement of its own, and record writes.
TEST_F(EmulatorTest, ACutCommitReplyIsAnUnknownOutcomeAndNotRetried) {
  using Cut = ::halvane::testing::CuttingProxy::Cut;
  CreateDatabase({"CREATE TABLE c (id INT64 NOT NULL, v INT64) PRIMARY KEY (id)"});
  ASSERT_THAT(
      client_.InsertAll("c", {"id", "v"}, {{Value::Int64(1), Value::Int64(0)}}, ExecutionContext()),
      IsOk());
  ::halvane::testing::CuttingProxy proxy(::halvane::testing::EmulatorRestHost());
  SpannerClient proxied(::halvane::testing::kEmulatorProject, instance_, database_,
                        ::halvane::testing::kEmulatorConfig);
  proxied.AddClientOptions({WithEndpoint(proxy.url())});

  const std::pair<const char*, Cut> cuts[] = {{"no reply", Cut::kNoReply},
                                              {"headers only", Cut::kHeadersOnly},
                                              {"half the body", Cut::kHalfBody}};
  int64_t k = 0;
  for (const auto& [label, how] : cuts) {
    SCOPED_TRACE(label);
    proxy.CutReplies(":commit", how);
    // A transaction kept open by id.
    auto txn = proxied.StartTransaction(ExecutionContext());
    ASSERT_THAT(txn, IsOk());
    auto insert = ::halvane::testing::FixedStatement(
        sql::StatementTypeDMLInsert,
        "insert into c (id, v) values (" + std::to_string(10 + k) + ", 0)", "c");
    ASSERT_THAT(proxied.ExecuteDML(*insert, {}, *txn, ExecutionContext()), IsOk());
    auto committed = proxied.CommitTransaction(*txn);
    EXPECT_THAT(committed, IsUnknownOutcome());
    if (!committed.ok()) {
      EXPECT_EQ(committed.error().kind(), ErrorKind::kNetwork);
    }

    // A statement of its own, and record writes.
    EXPECT_THAT(proxied.Query("update c set v = v + 1 where id = 1"), IsUnknownOutcome());
    EXPECT_THAT(proxied.InsertAll("c", {"id", "v"}, {{Value::Int64(20 + k), Value::Int64(0)}},
                                  ExecutionContext()),
                IsUnknownOutcome());
    EXPECT_THAT(proxied.UpsertStruct("c", {{"id", Value::Int64(30 + k)}, {"v", Value::Int64(k)}},
                                     ExecutionContext()),
                IsUnknownOutcome());
    ++k;
  }
  EXPECT_EQ(proxy.cut(), 12);

  // Every one of them was applied, once.
  auto rows = client_.UnparsedQuery("SELECT id, v FROM c ORDER BY id");
  ASSERT_THAT(rows, IsOk());
  std::vector<std::pair<int64_t, int64_t>> got;
  for (const Row& row : rows->rows) got.emplace_back(row[0].int64_value(), row[1].int64_value());
  EXPECT_THAT(got, ::testing::ElementsAre(std::pair<int64_t, int64_t>{1, 3}, std::pair{10, 0},
                                          std::pair{11, 0}, std::pair{12, 0}, std::pair{20, 0},
                                          std::pair{21, 0}, std::pair{22, 0}, std::pair{30, 0},
                                          std::pair{31, 1}, std::pair{32, 2}));
}

}  // namespace
}  // namespace halvane::spanner
