// A commit whose reply is lost: sent through a proxy that forwards it to the
// emulator, which applies it, and then drops the reply.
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

TEST_F(EmulatorTest, ALostCommitReplyIsAnUnknownOutcomeAndNotRetried) {
  CreateDatabase({"CREATE TABLE c (id INT64 NOT NULL, v INT64) PRIMARY KEY (id)"});
  ASSERT_THAT(
      client_.InsertAll("c", {"id", "v"}, {{Value::Int64(1), Value::Int64(0)}}, ExecutionContext()),
      IsOk());
  ::halvane::testing::CuttingProxy proxy(::halvane::testing::EmulatorRestHost());
  SpannerClient proxied(::halvane::testing::kEmulatorProject, instance_, database_,
                        ::halvane::testing::kEmulatorConfig);
  proxied.AddClientOptions({WithEndpoint(proxy.url())});
  proxy.CutReplies(":commit");

  // A transaction kept open by id.
  auto txn = proxied.StartTransaction(ExecutionContext());
  ASSERT_THAT(txn, IsOk());
  auto insert = ::halvane::testing::FixedStatement(sql::StatementTypeDMLInsert,
                                                   "insert into c (id, v) values (2, 0)", "c");
  ASSERT_THAT(proxied.ExecuteDML(*insert, {}, *txn, ExecutionContext()), IsOk());
  auto committed = proxied.CommitTransaction(*txn);
  EXPECT_THAT(committed, IsUnknownOutcome());
  EXPECT_EQ(committed.error().kind(), ErrorKind::kNetwork);

  // Statements of their own, and a record write.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_THAT(proxied.Query("update c set v = v + 1 where id = 1"), IsUnknownOutcome());
  }
  EXPECT_THAT(proxied.InsertStruct("c", {{"id", Value::Int64(3)}}, ExecutionContext()),
              IsUnknownOutcome());
  EXPECT_EQ(proxy.cut(), 5);

  // Every one of them was applied, once.
  auto rows = client_.UnparsedQuery("SELECT id, v FROM c ORDER BY id");
  ASSERT_THAT(rows, IsOk());
  ASSERT_EQ(rows->rows.size(), 3u);
  EXPECT_EQ(rows->rows[0][1].int64_value(), 3);
  EXPECT_EQ(rows->rows[1][0].int64_value(), 2);
  EXPECT_EQ(rows->rows[2][0].int64_value(), 3);
}

}  // namespace
}  // namespace halvane::spanner
