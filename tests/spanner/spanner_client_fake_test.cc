// SpannerClient and its clients against an in-process fake of the REST
// service: the requests sent, and replies the emulator never gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "common/fake_service.h"
#include "common/matchers.h"
#include "spanner/credentials.h"
#include "spanner/fixed_statement.h"
#include "spanner/scoped_env.h"
#include "spanner/spanner_client.h"
#include "sql/parser.h"

namespace halvane::spanner {
namespace {

using common::ErrorKind;
using common::ExecutionContext;
using common::StatusCode;
using ::halvane::testing::CannedReply;
using ::halvane::testing::FakeService;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using Json = nlohmann::json;

// Request paths carry the "/v1/" prefix; resource names inside bodies do not. That is why tests
// below take substr(4) of these paths to get a name such as
// "projects/test-project/instances/inst-1/databases/db-1".
constexpr char kInstancePath[] = "/v1/projects/test-project/instances/inst-1";
constexpr char kDatabasePath[] = "/v1/projects/test-project/instances/inst-1/databases/db-1";

// Compares the status code and the exact message together, whereas IsErrorWith, as used here, is
// given an ErrorKind. An ok result never matches. On a mismatch the listener prints the numeric
// code and the message, so a failing expectation shows both.
MATCHER_P2(IsErrorCode, code, message, "is an error with the given code and message") {
  if (arg.ok()) return false;
  *result_listener << "code " << static_cast<int>(arg.error().code()) << " message "
                   << arg.error().message();
  return arg.error().code() == code && arg.error().message() == std::string(message);
}

// Each test gets a fresh fake service and a client for project test-project, instance inst-1,
// database db-1 and config regional-x. service_ is declared before client_, so it is built first
// and destroyed last, and the client never outlives the service it talks to.
class SpannerClientFakeTest : public ::testing::Test {
 protected:
  SpannerClientFakeTest() : client_("test-project", "inst-1", "db-1", "regional-x") {
    // The endpoint is given with an explicit http scheme and the fake's loopback port, so every
    // request of this client reaches service_.
    client_.AddClientOptions({WithEndpoint("http://127.0.0.1:" + std::to_string(service_.port()))});
    // Each log line is appended to log_, so tests can check the client's most recent message with
    // log_.back().
    client_.SetLogger([this](const std::string& line) { log_.push_back(line); });
    // The second duration is the deadline that the wait messages report: a value of 60 ms later
    // gives "did not finish within 60 ms". A deadline of 2000 ms leaves room for several polls
    // without letting a stuck wait stall the suite.
    client_.SetWaitOptions({std::chrono::milliseconds(5), std::chrono::milliseconds(2000)});
  }

  // The body is serialised JSON. The last field is the delay in milliseconds, which tests also set
  // through delay_ms; it is zero here, so the reply comes at once.
  static CannedReply Reply(int status, const Json& body) { return {status, body.dump(), {}, 0}; }

  // Waits until the service has seen `n` requests.
  void AwaitRequests(size_t n) {
    // There is no upper bound here: the loop checks the recorded count every millisecond for as
    // long as the count stays below n.
    while (service_.requests().size() < n)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Records each request it receives and answers by method and path with the canned replies set on
  // it.
  FakeService service_;
  SpannerClient client_;
  // Filled by the logger set in the constructor, oldest line first.
  std::vector<std::string> log_;
};

// SetNodes sends one PATCH on the instance. Its body names the instance and the new node count,
// and has a fieldMask limited to nodeCount. The returned operation is passed back as the service
// gave it: done stays false and no poll follows.
TEST_F(SpannerClientFakeTest, SetNodesSendsAnInstanceUpdateWithAFieldMask) {
  service_.SetReply("PATCH", kInstancePath,
                    Reply(200, {{"name", "projects/test-project/instances/inst-1/operations/u1"},
                                {"done", false}}));
  // An operation that is not done is still success for SetNodes; the caller must wait on it
  // separately.
  auto op = client_.SetNodes(3, ExecutionContext());
  ASSERT_THAT(op, IsOk());
  EXPECT_EQ(op->name, "projects/test-project/instances/inst-1/operations/u1");
  EXPECT_FALSE(op->done);
  auto reqs = service_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "PATCH");
  EXPECT_EQ(reqs[0].Header("content-type"), "application/json");
  EXPECT_EQ(
      Json::parse(reqs[0].body),
      (Json{{"instance", {{"name", "projects/test-project/instances/inst-1"}, {"nodeCount", 3}}},
            {"fieldMask", "nodeCount"}}));
}

// The display name is derived from the instance id. A short id is padded with underscores to four
// characters ("ab" becomes "ab__"). A four-character id is kept ("abcd"). A 40-character id is cut
// to its first 30 characters. The node count is always 1 in the request.
TEST_F(SpannerClientFakeTest, CreateRequestsCarryDisplayNameAndQuotedDatabaseId) {
  struct Case {
    std::string instance;
    std::string display;
  };
  const Case cases[] = {
      {"ab", "ab__"},
      {"abcd", "abcd"},
      {std::string("a") + std::string(39, 'b'), std::string("a") + std::string(29, 'b')},
  };
  // This reply serves both the instance and the database creates, whose paths have no reply of
  // their own. Because it is already done, no poll follows, and each create sends exactly one
  // request.
  service_.SetDefaultReply(
      Reply(200, {{"name", "projects/test-project/operations/x"}, {"done", true}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance);
    // Requests are cleared before each case, so reqs[0] is this case's POST.
    service_.ClearRequests();
    ASSERT_THAT(
        client_.CreateInstance("test-project", c.instance, "regional-x", ExecutionContext()),
        IsOk());
    auto reqs = service_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/v1/projects/test-project/instances");
    EXPECT_EQ(Json::parse(reqs[0].body),
              (Json{{"instanceId", c.instance},
                    {"instance",
                     {{"config", "projects/test-project/instanceConfigs/regional-x"},
                      {"displayName", c.display},
                      {"nodeCount", 1}}}}));
  }
  service_.ClearRequests();
  // The database id contains a hyphen, and it is sent back-quoted inside the create statement
  // rather than as a separate field.
  ASSERT_THAT(client_.CreateDatabase("test-project", "inst-1", "my-db", ExecutionContext()),
              IsOk());
  auto reqs = service_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/v1/projects/test-project/instances/inst-1/databases");
  EXPECT_EQ(Json::parse(reqs[0].body)["createStatement"], "create database `my-db`");
}

// Ids that break the naming rules fail on the client side. The closing check, that the fake saw no
// request at all, covers every call in this test.
TEST_F(SpannerClientFakeTest, IdsAreCheckedBeforeAnyRequest) {
  // The message states the accepted form: 2 to 30 characters, lower-case letters, digits,
  // underscores and hyphens, with a letter first.
  EXPECT_THAT(client_.DropDatabase("test-project", "inst-1", "../../x", ExecutionContext()),
              IsErrorWith(ErrorKind::kInvalidArgument,
                          "Invalid database id \"../../x\": use 2 to 30 lower-case letters, "
                          "digits, underscores and hyphens, starting with a letter."));
  EXPECT_FALSE(client_.DropInstance("test-project", "i?x=1", ExecutionContext()).ok());
  EXPECT_FALSE(client_.CreateInstance("p/x", "inst-1", "c", ExecutionContext()).ok());
  // Construction accepts the instance id with a '#'. The GetInstance and getClient calls on it
  // both fail, and neither sends anything.
  SpannerClient hostile("test-project", "inst-1#frag", "db-1", "c");
  hostile.AddClientOptions({WithEndpoint("http://127.0.0.1:" + std::to_string(service_.port()))});
  EXPECT_FALSE(hostile.GetInstance(ExecutionContext()).ok());
  EXPECT_FALSE(hostile.getClient().ok());
  EXPECT_TRUE(service_.requests().empty());
}

// The operation's numeric error code is read as a canonical status code: 9 becomes
// kFailedPrecondition here and 3 becomes kInvalidArgument below. The message is passed on
// unchanged.
TEST_F(SpannerClientFakeTest, DdlErrorsInsideTheOperationAndAtOnce) {
  // Done in the first reply, failed: no poll.
  service_.SetReply(
      "PATCH", std::string(kDatabasePath) + "/ddl",
      Reply(200, {{"name", std::string(kDatabasePath).substr(4) + "/operations/o1"},
                  {"done", true},
                  {"error", {{"code", 9}, {"message", "Duplicate name in schema: t."}}}}));
  // A schema is cached first, so the test can show that a failed change clears it:
  // GetDatabaseSchema then returns nullptr.
  client_.SetDatabaseSchema(std::make_shared<common::DatabaseSchema>());
  EXPECT_THAT(client_.DdlQuery("create table t (a int64) primary key (a)", ExecutionContext()),
              IsErrorCode(StatusCode::kFailedPrecondition, "Duplicate name in schema: t."));
  EXPECT_EQ(client_.GetDatabaseSchema(), nullptr);
  EXPECT_EQ(service_.requests().size(), 1u);
  // The DDL goes as a one-element statements array, with the text exactly as given.
  EXPECT_EQ(Json::parse(service_.requests()[0].body),
            (Json{{"statements", {"create table t (a int64) primary key (a)"}}}));

  // Refused at once, in Google's error shape; the schema is dropped anyway.
  service_.SetReply(
      "PATCH", std::string(kDatabasePath) + "/ddl",
      Reply(400, {{"error",
                   {{"code", 400}, {"message", "Syntax error"}, {"status", "INVALID_ARGUMENT"}}}}));
  // The schema is cached again, because the previous case left nullptr. An HTTP 400 whose error
  // status is INVALID_ARGUMENT maps to kInvalidArgument, with the message taken from
  // error.message.
  client_.SetDatabaseSchema(std::make_shared<common::DatabaseSchema>());
  EXPECT_THAT(client_.DdlQuery("create tabl", ExecutionContext()),
              IsErrorCode(StatusCode::kInvalidArgument, "Syntax error"));
  EXPECT_EQ(client_.GetDatabaseSchema(), nullptr);

  // Failing later: the wait reports it.
  const std::string op_name = std::string(kDatabasePath).substr(4) + "/operations/o2";
  service_.SetReply("GET", "/v1/" + op_name,
                    Reply(200, {{"name", op_name},
                                {"done", true},
                                {"error", {{"code", 3}, {"message", "Bad column"}}}}));
  // Only the name is set: WaitForOperation polls using the name alone.
  Operation pending;
  pending.name = op_name;
  EXPECT_THAT(client_.WaitForOperation(pending, ExecutionContext()),
              IsErrorCode(StatusCode::kInvalidArgument, "Bad column"));
}

// A DDL change the service accepted goes on whatever becomes of the wait for
// it: a wait that is cancelled or runs out says that its outcome is unknown;
// an operation that fails gives its own error.
TEST_F(SpannerClientFakeTest, ADdlWaitThatEndsEarlyLeavesTheOutcomeUnknown) {
  // The PATCH and every poll both answer "not done", so only the cancel or the deadline can end
  // each wait below.
  const std::string op_name = std::string(kDatabasePath).substr(4) + "/operations/o3";
  const Json pending = {{"name", op_name}, {"done", false}};
  service_.SetReply("PATCH", std::string(kDatabasePath) + "/ddl", Reply(200, pending));
  service_.SetReply("GET", "/v1/" + op_name, Reply(200, pending));
  const char* kDdl = "create table t (a int64) primary key (a)";

  auto context = ExecutionContext::WithCancel();
  std::thread canceller([&] {
    // Waiting for the change and two polls guarantees the change was accepted before the cancel.
    // The result is then kind kCancelled but code kUnknown, since the change may still be applied.
    AwaitRequests(3);  // the change and two polls
    context.Cancel();
  });
  auto cancelled = client_.ddlQuery(kDdl, context);
  canceller.join();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().kind(), ErrorKind::kCancelled);
  EXPECT_EQ(cancelled.error().code(), StatusCode::kUnknown);
  EXPECT_THAT(cancelled.error().message(),
              ::testing::StartsWith("The DDL change's outcome is unknown: it was accepted and the "
                                    "wait for it was cancelled, so it may have been applied."));

  // With a 60 ms deadline, the error has code kDeadlineExceeded. Its message is the
  // outcome-unknown text followed, in parentheses, by the wait's own timeout message naming the
  // operation and 60 ms.
  client_.SetWaitOptions({std::chrono::milliseconds(5), std::chrono::milliseconds(60)});
  EXPECT_THAT(client_.ddlQuery(kDdl),
              IsErrorCode(StatusCode::kDeadlineExceeded,
                          "The DDL change's outcome is unknown: it was accepted and did not finish "
                          "within the wait's deadline, so it may have been applied. Check before "
                          "retrying. (The operation " +
                              op_name + " did not finish within 60 ms.)"));

  // Now the poll reports a failed operation. The operation's own error (code 3, so
  // kInvalidArgument) is returned as is, without the outcome-unknown wording.
  service_.SetReply("GET", "/v1/" + op_name,
                    Reply(200, {{"name", op_name},
                                {"done", true},
                                {"error", {{"code", 3}, {"message", "Bad column"}}}}));
  EXPECT_THAT(client_.ddlQuery(kDdl), IsErrorCode(StatusCode::kInvalidArgument, "Bad column"));
}

TEST_F(SpannerClientFakeTest, OperationWaitsPollUntilDoneAndEndAtTheDeadline) {
  const std::string op_name = "projects/test-project/instances/inst-1/operations/c1";
  Operation pending;
  pending.name = op_name;

  // Done on the third poll.
  service_.SetReplies("GET", "/v1/" + op_name,
                      {Reply(200, {{"name", op_name}, {"done", false}}),
                       Reply(200, {{"name", op_name}, {"done", false}}),
                       Reply(200, {{"name", op_name}, {"done", true}, {"response", {{"x", 1}}}})});
  auto done = client_.WaitForOperation(pending, ExecutionContext());
  ASSERT_THAT(done, IsOk());
  EXPECT_EQ(done->response, (Json{{"x", 1}}));

  // The operation is never done, and the deadline is 60 ms. The error kind is kTimeout, and its
  // message is the text that the DDL wait above wraps.
  service_.SetReply("GET", "/v1/" + op_name, Reply(200, {{"name", op_name}, {"done", false}}));
  client_.SetWaitOptions({std::chrono::milliseconds(5), std::chrono::milliseconds(60)});
  auto late = client_.WaitForOperation(pending, ExecutionContext());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind(), ErrorKind::kTimeout);
  EXPECT_EQ(late.error().message(), "The operation " + op_name + " did not finish within 60 ms.");

  // Cancelled by the caller long before the deadline.
  client_.SetWaitOptions({std::chrono::milliseconds(5), std::chrono::minutes(5)});
  auto context = ExecutionContext::WithCancel();
  std::thread canceller([&] {
    // Counting from the requests already recorded makes the cancel come after two more polls of
    // this wait, well before the five-minute deadline.
    AwaitRequests(service_.requests().size() + 2);
    context.Cancel();
  });
  // The cancel lands in a pause ("The wait was cancelled.") or during a poll
  // ("The request was cancelled.").
  auto cancelled = client_.WaitForOperation(pending, context);
  canceller.join();
  ASSERT_FALSE(cancelled.ok());
  // Only the kind is fixed, because the message depends on where the cancel lands; it is printed
  // if the check fails.
  EXPECT_EQ(cancelled.error().kind(), ErrorKind::kCancelled) << cancelled.error().message();

  // A name from the service that would leave the project is not followed.
  Operation hostile;
  // The ".." segment would climb out of projects/test-project, so the name is refused with
  // kInternal and quoted in the message.
  hostile.name = "projects/test-project/../other/operations/x";
  EXPECT_THAT(client_.WaitForOperation(hostile, ExecutionContext()),
              IsErrorCode(StatusCode::kInternal,
                          "The service returned an unexpected resource name "
                          "\"projects/test-project/../other/operations/x\"."));
}

// The database stays in CREATING, so WaitForDatabaseReady ends only at its 50 ms deadline, with
// kind kTimeout.
TEST_F(SpannerClientFakeTest, WaitsForAStateEndAtTheDeadline) {
  service_.SetReply(
      "GET", kDatabasePath,
      Reply(200, {{"name", std::string(kDatabasePath).substr(4)}, {"state", "CREATING"}}));
  client_.SetWaitOptions({std::chrono::milliseconds(5), std::chrono::milliseconds(50)});
  auto waited = client_.WaitForDatabaseReady();
  EXPECT_THAT(waited, IsErrorWith(ErrorKind::kTimeout, "Gave up waiting after 50 ms."));

  // A lookup error other than NotFound is passed on, not read as absence.
  service_.SetReply(
      "GET", kDatabasePath,
      Reply(403,
            {{"error", {{"code", 403}, {"message", "denied"}, {"status", "PERMISSION_DENIED"}}}}));
  // A 403 PERMISSION_DENIED from the lookup ends the wait with that status, rather than being read
  // as a missing database. The client also logs "Could not get database: denied".
  EXPECT_THAT(client_.WaitForDatabaseReady(), IsErrorCode(StatusCode::kPermissionDenied, "denied"));
  EXPECT_EQ(log_.back(), "Could not get database: denied");
}

// A failed check or an unspecified state is an error value, never a stop.
TEST_F(SpannerClientFakeTest, WaitForDatabaseExistsReturnsFailedChecks) {
  // The instance lookup answers READY, so both failures below come from the database lookup.
  service_.SetReply(
      "GET", kInstancePath,
      Reply(200, {{"name", std::string(kInstancePath).substr(4)}, {"state", "READY"}}));
  service_.SetReply(
      "GET", kDatabasePath,
      Reply(403,
            {{"error", {{"code", 403}, {"message", "denied"}, {"status", "PERMISSION_DENIED"}}}}));
  EXPECT_THAT(client_.WaitForDatabaseExists(),
              IsErrorCode(StatusCode::kPermissionDenied, "denied"));
  EXPECT_EQ(log_.back(), "Could not check if database exists: denied");

  // A state of STATE_UNSPECIFIED gives a kInternal error naming the database, and the same text is
  // logged.
  service_.SetReply(
      "GET", kDatabasePath,
      Reply(200, {{"name", std::string(kDatabasePath).substr(4)}, {"state", "STATE_UNSPECIFIED"}}));
  EXPECT_THAT(client_.WaitForDatabaseExists(),
              IsErrorWith(ErrorKind::kInternal, "Unspecified state for database db-1"));
  EXPECT_EQ(log_.back(), "Unspecified state for database db-1");
}

// The database stays READY and the DELETE on its path is refused. WaitForDatabaseExists returns
// that refusal's 403 status as its result.
TEST_F(SpannerClientFakeTest, WaitForDatabaseExistsReportsARefusedDropAtOnce) {
  service_.SetReply(
      "GET", kInstancePath,
      Reply(200, {{"name", std::string(kInstancePath).substr(4)}, {"state", "READY"}}));
  service_.SetReply(
      "GET", kDatabasePath,
      Reply(200, {{"name", std::string(kDatabasePath).substr(4)}, {"state", "READY"}}));
  service_.SetReply(
      "DELETE", kDatabasePath,
      Reply(403,
            {{"error", {{"code", 403}, {"message", "denied"}, {"status", "PERMISSION_DENIED"}}}}));
  // The database never goes: only the drop's own error says why.
  EXPECT_THAT(client_.WaitForDatabaseExists(),
              IsErrorCode(StatusCode::kPermissionDenied, "denied"));
}

TEST_F(SpannerClientFakeTest, InstanceChecksAndDeletionsLogTheirOutcome) {
  // The same 403 reply is reused for the GET and the DELETE on the instance path.
  const CannedReply denied = Reply(
      403, {{"error", {{"code", 403}, {"message", "denied"}, {"status", "PERMISSION_DENIED"}}}});
  service_.SetReply("GET", kInstancePath, denied);
  // instanceExists returns the lookup's error rather than a false answer, and logs "Could not get
  // instance: denied".
  EXPECT_THAT(client_.instanceExists(), IsErrorCode(StatusCode::kPermissionDenied, "denied"));
  EXPECT_EQ(log_.back(), "Could not get instance: denied");
  // Waiting passes the lookup's error on, not the message for a missing
  // instance.
  EXPECT_THAT(client_.WaitForInstanceReady(), IsErrorCode(StatusCode::kPermissionDenied, "denied"));

  service_.SetReply("DELETE", kInstancePath, denied);
  EXPECT_THAT(client_.DeleteInstance(), IsErrorCode(StatusCode::kPermissionDenied, "denied"));
  EXPECT_EQ(log_.back(), "Could not delete instance: denied");
  // A 200 reply with an empty JSON object counts as success, and the client logs the deleted
  // instance's id.
  service_.SetReply("DELETE", kInstancePath, Reply(200, Json::object()));
  EXPECT_THAT(client_.DeleteInstance(), IsOk());
  EXPECT_EQ(log_.back(), "Deleted instance inst-1");
}

// Options reach only the clients made after them; a client that cannot be
// made is not kept.
TEST_F(SpannerClientFakeTest, ClientOptionsApplyToClientsMadeAfterThem) {
  // An empty credential path logs nothing, and getClient still succeeds against the fake.
  client_.SetCredentialFile("");
  EXPECT_TRUE(log_.empty());
  ASSERT_THAT(client_.getClient(), IsOk());

  // The new path is logged at once, before any client tries to read it.
  client_.SetCredentialFile("/nonexistent/key.json");
  EXPECT_THAT(log_, ::testing::ElementsAre("Set Spanner credential file to /nonexistent/key.json"));
  // The data client made before keeps working without the file.
  EXPECT_THAT(client_.getClient(), IsOk());
  const std::string unreadable = "Could not read the credentials file /nonexistent/key.json.";
  // The instance admin client is made after the setting, reads the missing file and fails with
  // kIo. The second call gets the same error, because it tries to make the client again.
  EXPECT_THAT(client_.getInstanceAdminClient(), IsErrorWith(ErrorKind::kIo, unreadable));
  EXPECT_THAT(client_.getInstanceAdminClient(), IsErrorWith(ErrorKind::kIo, unreadable));

  // A separate client shows that UseToken's path is read the same way as a credentials file, with
  // the same kIo message.
  SpannerClient token("test-project", "inst-1", "db-1", "regional-x");
  token.AddClientOptions({WithEndpoint("http://127.0.0.1:" + std::to_string(service_.port()))});
  token.UseToken("/nonexistent/token.json");
  EXPECT_THAT(
      token.getDatabaseAdminClient(),
      IsErrorWith(ErrorKind::kIo, "Could not read the credentials file /nonexistent/token.json."));

  // SetTimeout takes milliseconds, and timeout_ms reports them back. Nothing in this test sent a
  // request.
  token.SetTimeout(1500);
  EXPECT_EQ(token.timeout_ms(), 1500);
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(SpannerClientFakeTest, ListsReadEveryPage) {
  auto instance = [](const std::string& id) {
    return Json{{"name", "projects/test-project/instances/" + id}, {"state", "READY"}};
  };
  // The fake answers by path only: the second request gets the second page.
  service_.SetReplies(
      "GET", "/v1/projects/test-project/instances",
      {Reply(200, {{"instances", {instance("a1"), instance("a2")}}, {"nextPageToken", "t1"}}),
       Reply(200, {{"instances", {instance("a3")}}})});
  // ListInstances follows nextPageToken. The first page gives a1 and a2 with token t1. The second
  // request carries pageToken=t1 and gets a3 with no token. The result is 3 instances from 2
  // requests.
  auto all = client_.ListInstances(ExecutionContext());
  ASSERT_THAT(all, IsOk());
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[2].name, "projects/test-project/instances/a3");
  // The state string "READY" is read as kStateReady.
  EXPECT_EQ((*all)[2].state, kStateReady);
  auto reqs = service_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].query, "pageToken=t1");

  // A page token that comes back again would never end.
  service_.SetReply("GET", "/v1/projects/test-project/instances",
                    Reply(200, {{"instances", Json::array()}, {"nextPageToken", "same"}}));
  EXPECT_THAT(client_.ListInstances(ExecutionContext()),
              IsErrorCode(StatusCode::kInternal,
                          "The service returned a malformed list: a page token came back again."));
}

TEST_F(SpannerClientFakeTest, DataClientRequestBodies) {
  const std::string db = std::string(kDatabasePath).substr(4);
  // The returned session name has no "/v1/"; later paths such as ":executeSql" are built from it.
  service_.SetReply("POST", std::string(kDatabasePath) + "/sessions",
                    Reply(200, {{"name", db + "/sessions/s1"}}));
  // The INT64 cell comes as the JSON string "5", and rowCountExact as "1". Both are read as
  // integers, and metadata.transaction.id becomes rs->transaction_id.
  service_.SetReply(
      "POST", std::string(kDatabasePath) + "/sessions/s1:executeSql",
      Reply(200, {{"metadata",
                   {{"rowType", {{"fields", {{{"name", "a"}, {"type", {{"code", "INT64"}}}}}}}},
                    {"transaction", {{"id", "dHg="}}}}},
                  {"rows", {{"5"}}},
                  {"stats", {{"rowCountExact", "1"}}}}));
  service_.SetReply("POST", std::string(kDatabasePath) + "/sessions/s1:commit",
                    Reply(200, {{"commitTimestamp", "2024-01-02T03:04:05.5Z"}}));
  auto data = client_.getClient();
  ASSERT_THAT(data, IsOk());
  auto session = (*data)->CreateSession(ExecutionContext());
  ASSERT_THAT(session, IsOk());

  // The value containing quote characters travels in params, never in the SQL text. The null
  // parameter appears in params but has no paramTypes entry. The sequence number 3 is sent as the
  // string "3", and BeginReadWrite becomes {"begin":{"readWrite":{}}}.
  auto rs = (*data)->ExecuteSql(*session, "select @a",
                                {{"a", Value::String("x'); drop")}, {"n", Value::Null(nullptr)}},
                                TransactionSelector::BeginReadWrite(), 3, ExecutionContext());
  ASSERT_THAT(rs, IsOk());
  EXPECT_EQ(rs->transaction_id, "dHg=");
  ASSERT_EQ(rs->rows.size(), 1u);
  EXPECT_EQ(rs->rows[0][0].int64_value(), 5);
  EXPECT_EQ(rs->row_count_exact, 1);

  // The Int64 value 1 is sent as the string "1", and the single byte is sent as the encoded text
  // "AQ==". The delete mutation has no columns; its one value list becomes the key ["2"] in
  // keySet.keys.
  Mutation insert{
      Mutation::kInsertOrUpdate, "t", {"id", "b"}, {{Value::Int64(1), Value::Bytes("\x01")}}};
  Mutation remove{Mutation::kDelete, "t", {}, {{Value::Int64(2)}}};
  // The commit timestamp's fractional ".5" second becomes nanos 500000000.
  auto committed = (*data)->Commit(*session, "dHg=", {insert, remove}, ExecutionContext());
  ASSERT_THAT(committed, IsOk());
  EXPECT_EQ(committed->nanos, 500000000);
  // With no transaction id, the commit carries singleUseTransaction with readWrite instead.
  auto single = (*data)->CommitSingleUse(*session, {insert}, ExecutionContext());
  ASSERT_THAT(single, IsOk());

  auto reqs = service_.requests();
  // The four requests are the session create, executeSql, the commit and the single-use commit, in
  // that order.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(Json::parse(reqs[1].body),
            (Json{{"sql", "select @a"},
                  {"transaction", {{"begin", {{"readWrite", Json::object()}}}}},
                  {"params", {{"a", "x'); drop"}, {"n", nullptr}}},
                  {"paramTypes", {{"a", {{"code", "STRING"}}}}},
                  {"seqno", "3"}}));
  EXPECT_EQ(Json::parse(reqs[2].body), Json::parse(R"({"transactionId": "dHg=", "mutations": [
      {"insertOrUpdate": {"table": "t", "columns": ["id", "b"], "values": [["1", "AQ=="]]}},
      {"delete": {"table": "t", "keySet": {"keys": [["2"]]}}}]})"));
  EXPECT_EQ(Json::parse(reqs[3].body)["singleUseTransaction"],
            (Json{{"readWrite", Json::object()}}));

  // A session name that would leave the database is refused.
  service_.SetReply("POST", std::string(kDatabasePath) + "/sessions",
                    Reply(200, {{"name", db + "/sessions/../../../../x"}}));
  // The returned name leaves the database through "..", so CreateSession fails.
  EXPECT_FALSE((*data)->CreateSession(ExecutionContext()).ok());
}

// The endpoint is chosen in this order: an explicit endpoint first, then the emulator host
// variable, then the production endpoint.
TEST(RestConnectionEndpoint, ExplicitThenEmulatorThenProduction) {
  const char* saved = getenv(kEmulatorHostVariable);
  std::string saved_value = saved ? saved : "";
  // The variable's earlier value is saved above and restored at the end.
  setenv(kEmulatorHostVariable, "127.0.0.1:9020", 1);

  ClientOptions explicit_endpoint;
  explicit_endpoint.endpoint = "spanner.example:443/";
  auto a = RestConnection::Make(explicit_endpoint);
  ASSERT_THAT(a, IsOk());
  EXPECT_EQ((*a)->endpoint(), "https://spanner.example:443");

  ClientOptions emulator;
  // This credential file cannot exist. Make still succeeds with the emulator host, and the
  // connection is unauthenticated.
  emulator.credential_file = "/nonexistent/never-read.json";
  auto b = RestConnection::Make(emulator);
  ASSERT_THAT(b, IsOk());
  EXPECT_EQ((*b)->endpoint(), "http://127.0.0.1:9020");
  EXPECT_FALSE((*b)->authenticated());

  // Production, with the environment's default credentials: here, with no
  // file, the metadata server.
  unsetenv(kEmulatorHostVariable);
  {
    ::halvane::testing::ScopedEnv env;
    // With the credentials variable unset and the SDK config pointed at a missing path, default
    // credentials come from the metadata host set here. source() names that host.
    env.Set(kCredentialsVariable, std::nullopt)
        .Set(kSdkConfigVariable, ::testing::TempDir() + "/no-such-sdk-config")
        .Set(kMetadataHostVariable, "127.0.0.1:9");
    auto production = RestConnection::Make(ClientOptions());
    ASSERT_THAT(production, IsOk());
    EXPECT_EQ((*production)->endpoint(), kProductionEndpoint);
    ASSERT_TRUE((*production)->authenticated());
    EXPECT_EQ((*production)->credentials()->source(), "the metadata server at 127.0.0.1:9");
  }
  ClientOptions ftp;
  ftp.endpoint = "ftp://x";
  // An ftp endpoint is refused by Make.
  EXPECT_FALSE(RestConnection::Make(ftp).ok());
  // The saved value is restored. When there was none, the variable stays unset from the unsetenv
  // above.
  if (saved) setenv(kEmulatorHostVariable, saved_value.c_str(), 1);
}

// Sessions, and the retries of the layer's own transactions.
class SessionsFakeTest : public SpannerClientFakeTest {
 protected:
  static constexpr char kSession[] =
      "projects/test-project/instances/inst-1/databases/db-1/sessions/s1";

  // Every session create answers with kSession, so Count("/sessions") counts creations.
  SessionsFakeTest() {
    service_.SetReply("POST", std::string(kDatabasePath) + "/sessions",
                      Reply(200, {{"name", kSession}}));
  }

  // A suffix match on the path. "/sessions" matches only the session create, because calls on a
  // session end in ":method".
  size_t Count(const std::string& suffix) {
    size_t n = 0;
    for (const auto& r : service_.requests()) n += r.path.ends_with(suffix);
    return n;
  }

  // An HTTP 409 with status ABORTED, which the retry tests below use for a commit that must be
  // tried again.
  static CannedReply Aborted() {
    return Reply(409, {{"error", {{"code", 409}, {"message", "aborted"}, {"status", "ABORTED"}}}});
  }
  static CannedReply Committed() {
    // A successful commit reply with a whole-second timestamp.
    return Reply(200, {{"commitTimestamp", "2024-01-02T03:04:05Z"}});
  }
};

TEST_F(SessionsFakeTest, IdleSessionsAreReused) {
  service_.SetReply("POST", std::string("/v1/") + kSession + ":executeStreamingSql",
                    Reply(200, {{"metadata", {{"rowType", {{"fields", Json::array()}}}}}}));
  // Two queries in a row share one session: one create and two executions.
  ASSERT_THAT(client_.UnparsedQuery("SELECT 1"), IsOk());
  ASSERT_THAT(client_.UnparsedQuery("SELECT 2"), IsOk());
  EXPECT_EQ(Count("/sessions"), 1u);
  EXPECT_EQ(Count(":executeStreamingSql"), 2u);

  // A request cut short may still run on the service: its session is not
  // used again.
  CannedReply slow = Reply(200, {{"metadata", {{"rowType", {{"fields", Json::array()}}}}}});
  // The fake holds this reply for 5 s. The cancel is sent once the third streaming request has
  // arrived, so it lands while that reply is held.
  slow.delay_ms = 5000;
  service_.SetReply("POST", std::string("/v1/") + kSession + ":executeStreamingSql", slow);
  auto cancel = ExecutionContext::WithCancel();
  std::thread canceller([&] {
    while (Count(":executeStreamingSql") < 3)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancel.Cancel();
  });
  // Cancelled after it went out: a read is still only cancelled.
  auto cancelled = client_.UnparsedQuery("SELECT 3", cancel);
  canceller.join();
  // A cancelled read gets code kCancelled, unlike the writes in this file, whose cancelled
  // outcomes are kUnknown.
  EXPECT_THAT(cancelled, IsErrorCode(StatusCode::kCancelled, "The request was cancelled."));
  if (!cancelled.ok()) {
    EXPECT_EQ(cancelled.error().kind(), ErrorKind::kCancelled);
  }
  // With the delay removed, the next query runs on a fresh session, so the count of creates
  // reaches 2.
  slow.delay_ms = 0;
  service_.SetReply("POST", std::string("/v1/") + kSession + ":executeStreamingSql", slow);
  ASSERT_THAT(client_.UnparsedQuery("SELECT 4"), IsOk());
  EXPECT_EQ(Count("/sessions"), 2u);
}

TEST_F(SessionsFakeTest, ASessionTheServiceForgotIsReplacedOnce) {
  // Every execution answers NOT_FOUND for the session. The client makes one new session and
  // retries once, then returns the 404 error: 2 creates and 2 executions.
  service_.SetReply("POST", std::string("/v1/") + kSession + ":executeStreamingSql",
                    Reply(404, {{"error",
                                 {{"code", 404},
                                  {"message", std::string("Session not found: ") + kSession},
                                  {"status", "NOT_FOUND"}}}}));
  auto rows = client_.UnparsedQuery("SELECT 1");
  EXPECT_THAT(rows,
              IsErrorCode(StatusCode::kNotFound, std::string("Session not found: ") + kSession));
  EXPECT_EQ(Count("/sessions"), 2u);
  EXPECT_EQ(Count(":executeStreamingSql"), 2u);
}

// The client's time limit bounds each call, whatever the call waits for.
TEST_F(SessionsFakeTest, TheTimeLimitBoundsEveryKindOfRequest) {
  const std::string base = std::string("/v1/") + kSession;
  // beginTransaction answers at once, so StartTransaction succeeds, and only the calls that follow
  // meet the held replies.
  service_.SetReply("POST", base + ":beginTransaction", Reply(200, {{"id", "dHg="}}));
  CannedReply never = Reply(200, Json::object());
  never.delay_ms = 60000;  // cut short when the service stops
  for (const char* call : {":commit", ":executeStreamingSql", ":executeSql"}) {
    service_.SetReply("POST", base + call, never);
  }
  service_.SetReply("PATCH", std::string(kDatabasePath) + "/ddl", never);
  // A 300 ms limit against 60 s delays: each call must end on the client's limit, not on a reply.
  client_.SetTimeout(300);
  auto txn = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(txn, IsOk());

  struct Case {
    const char* label;
    std::function<common::Status()> call;
  };
  auto insert = ::halvane::testing::FixedStatement(sql::StatementTypeDMLInsert,
                                                   "insert into t (id) values (1)", "t");
  const Case cases[] = {
      {"query", [&] { return client_.UnparsedQuery("SELECT 1").status; }},
      {"dml", [&] { return client_.ExecuteDML(*insert, {}, *txn, ExecutionContext()); }},
      {"commit",
       [&]() -> common::Status {
         // CommitTransaction returns a value rather than a Status, so it is converted here.
         auto committed = client_.CommitTransaction(*txn);
         if (committed.ok()) return common::OkStatus();
         return committed.error();
       }},
      {"ddl", [&] { return client_.ddlQuery("drop table t"); }},
      {"record write", [&] { return client_.InsertStruct("t", {}, ExecutionContext()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto start = std::chrono::steady_clock::now();
    common::Status done = c.call();
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code(), StatusCode::kDeadlineExceeded) << done.error().message();
    // The 20 s bound is far below the 60 s delay, which shows the call did not wait for the reply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

TEST_F(SessionsFakeTest, WritesOfTheirOwnAreRetriedWhileAborted) {
  // Three aborts and then success give four commits, all on the one session the retries reuse.
  service_.SetReplies("POST", std::string("/v1/") + kSession + ":commit",
                      {Aborted(), Aborted(), Aborted(), Committed()});
  EXPECT_THAT(client_.InsertAll("t", {"id"}, {{Value::Int64(1)}}, ExecutionContext()), IsOk());
  EXPECT_EQ(Count(":commit"), 4u);
  EXPECT_EQ(Count("/sessions"), 1u);
}

TEST_F(SessionsFakeTest, RetriesEndAtTheDeadlineOrWhenCancelled) {
  service_.SetReply("POST", std::string("/v1/") + kSession + ":commit", Aborted());
  // Every commit is aborted, and the deadline is 200 ms. The write gives up with the last error,
  // kAborted, after at least two attempts.
  client_.SetWaitOptions({std::chrono::milliseconds(5), std::chrono::milliseconds(200)});
  auto given_up = client_.UpsertStruct("t", {{"id", Value::Int64(1)}}, ExecutionContext());
  EXPECT_THAT(given_up, IsErrorCode(StatusCode::kAborted, "aborted"));
  EXPECT_GE(Count(":commit"), 2u);

  // A 60 s deadline, so only the cancel after 50 ms can end this write.
  client_.SetWaitOptions({std::chrono::milliseconds(5), std::chrono::seconds(60)});
  auto cancel = ExecutionContext::WithCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.Cancel();
  });
  // Cancelled in a pause between attempts (CANCELLED) or while a commit is
  // out (UNKNOWN: it may have been applied); either way it ends as cancelled.
  auto cancelled = client_.InsertStruct("t", {{"id", Value::Int64(1)}}, cancel);
  canceller.join();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().kind(), common::ErrorKind::kCancelled);
  EXPECT_THAT(cancelled.error().code(),
              ::testing::AnyOf(StatusCode::kCancelled, StatusCode::kUnknown));

  // A commit held by the service when the cancel comes has gone out whole.
  CannedReply held = Aborted();
  // The commit reply is held for 3000 ms and the cancel comes at 200 ms, while the commit is out.
  // The outcome is therefore kUnknown.
  held.delay_ms = 3000;
  service_.SetReply("POST", std::string("/v1/") + kSession + ":commit", held);
  auto cancel_out = ExecutionContext::WithCancel();
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel_out.Cancel();
  });
  auto unknown = client_.InsertStruct("t", {{"id", Value::Int64(2)}}, cancel_out);
  late.join();
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().kind(), common::ErrorKind::kCancelled);
  EXPECT_EQ(unknown.error().code(), StatusCode::kUnknown) << unknown.error().message();
}

TEST_F(SpannerClientFakeTest, ASchemaReadBeforeAChangeIsNotCached) {
  CannedReply ddl = Reply(200, {{"statements", {"CREATE TABLE t (id INT64) PRIMARY KEY (id)"}}});
  ddl.delay_ms = 500;  // the schema changes while this reply is held
  // The GET of the schema statements is held, so the schema can be replaced while the read is in
  // progress.
  service_.SetReply("GET", std::string(kDatabasePath) + "/ddl", ddl);
  auto newer = common::NewDatabaseSchema();
  // Once the GET has arrived, this thread installs a newer schema while the reply is still held.
  std::thread change([&] {
    AwaitRequests(1);
    client_.SetDatabaseSchema(newer);
  });
  ASSERT_THAT(client_.PopulateDatabaseSchema(ExecutionContext()), IsOk());
  change.join();
  // The read that began before the change does not replace the newer schema.
  EXPECT_EQ(client_.GetDatabaseSchema(), newer);

  // Without a change meanwhile, the schema read is cached.
  ddl.delay_ms = 0;
  service_.SetReply("GET", std::string(kDatabasePath) + "/ddl", ddl);
  // With no change meanwhile, the read schema replaces newer, and table t from its CREATE TABLE
  // statement can be looked up.
  ASSERT_THAT(client_.PopulateDatabaseSchema(ExecutionContext()), IsOk());
  EXPECT_NE(client_.GetDatabaseSchema(), newer);
  EXPECT_THAT(client_.GetTableSchema("t"), IsOk());
}

// A node that cannot print itself, as a record made outside the parser may.
class UnprintableNode : public ::halvane::testing::FixedTextNode {
 public:
  UnprintableNode() : FixedTextNode("", "t") {}
  // Records an error in the context instead of writing text, so the statement's SQL cannot be
  // generated.
  void GenerateSql(sql::GenerateSqlContext& context) const override {
    context.SetError(common::Error::Internal("no text for this node"));
  }
};

TEST_F(SpannerClientFakeTest, AStatementWhoseTextFailedIsNeverSent) {
  // A query, a create table and a DML insert each fail with the node's own kInternal error.
  for (int type :
       {sql::StatementTypeQuery, sql::StatementTypeCreateTable, sql::StatementTypeDMLInsert}) {
    SCOPED_TRACE(type);
    const sql::SqlStatement statement(sql::NodeOrigin{}, type, std::make_unique<UnprintableNode>());
    EXPECT_THAT(client_.ParsedQueryWithParams(statement, "", {}, "", ExecutionContext()).status,
                IsErrorWith(ErrorKind::kInternal, "no text for this node"));
  }
  const sql::SqlStatement insert(sql::NodeOrigin{}, sql::StatementTypeDMLInsert,
                                 std::make_unique<UnprintableNode>());
  // ExecuteDML fails the same way. The final check shows that no request went out for any of them.
  EXPECT_THAT(client_.ExecuteDML(insert, {}, "", ExecutionContext()),
              IsErrorWith(ErrorKind::kInternal, "no text for this node"));
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(SessionsFakeTest, DmlCarriesARisingSequenceNumberPerTransaction) {
  const std::string base = std::string("/v1/") + kSession;
  service_.SetReply("POST", base + ":beginTransaction", Reply(200, {{"id", "dHg="}}));
  service_.SetReply("POST", base + ":executeSql",
                    Reply(200, {{"stats", {{"rowCountExact", "1"}}}}));
  service_.SetReply("POST", base + ":executeStreamingSql",
                    Reply(200, {{"metadata", {{"rowType", {{"fields", Json::array()}}}}}}));
  service_.SetReply("POST", base + ":commit", Committed());
  auto insert = ::halvane::testing::FixedStatement(sql::StatementTypeDMLInsert,
                                                   "insert into t (id) values (1)", "t");
  auto query = ::halvane::testing::FixedStatement(sql::StatementTypeQuery, "select 1");

  // The transaction id comes from beginTransaction and is sent with each statement below.
  auto txn = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(txn, IsOk());
  ASSERT_THAT(client_.ExecuteDML(*insert, {}, *txn, ExecutionContext()), IsOk());
  ASSERT_THAT(client_.ParsedQueryWithParams(*query, "", {}, *txn, ExecutionContext()), IsOk());
  // The int64 parameter 7 is sent as the string "7" with type INT64.
  ASSERT_THAT(client_.ExecuteDML(*insert, {{"p", int64_t{7}}}, *txn, ExecutionContext()), IsOk());
  auto when = client_.CommitTransaction(*txn);
  ASSERT_THAT(when, IsOk());
  // The commit timestamp's whole seconds, counted from the Unix epoch.
  EXPECT_EQ(when->seconds, 1704164645);
  // A statement of its own: begin, the statement, commit.
  ASSERT_THAT(client_.ExecuteDML(*insert, {}, "", ExecutionContext()), IsOk());

  std::vector<Json> statements;
  std::vector<std::string> calls;
  for (const auto& r : service_.requests()) {
    // The session create's path has no ':'. rfind gives npos, npos + 1 wraps to 0, and the whole
    // path is kept; that is why the expected list holds that full path first.
    calls.push_back(r.path.substr(r.path.rfind(':') + 1));
    // Paths ending in "Sql" select both executeSql and executeStreamingSql.
    if (r.path.ends_with("Sql")) statements.push_back(Json::parse(r.body));
  }
  // Calls by their method; the session's creation by its path.
  EXPECT_THAT(calls,
              ::testing::ElementsAre(std::string(kDatabasePath) + "/sessions", "beginTransaction",
                                     "executeSql", "executeStreamingSql", "executeSql", "commit",
                                     "beginTransaction", "executeSql", "commit"));
  ASSERT_EQ(statements.size(), 4u);
  // Within the first transaction, the numbers rise 1, 2, 3 across the DML, the query and the DML.
  // The single-statement DML begins a new transaction and starts again at 1, and all four carry
  // the transaction by id.
  const char* seqnos[] = {"1", "2", "3", "1"};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(statements[i]["seqno"], seqnos[i]);
    EXPECT_EQ(statements[i]["transaction"], (Json{{"id", "dHg="}}));
  }
  EXPECT_EQ(statements[0]["sql"], "insert into t (id) values (1)");
  EXPECT_EQ(statements[1]["sql"], "select 1");
  EXPECT_EQ(statements[2]["params"], (Json{{"p", "7"}}));
  EXPECT_EQ(statements[2]["paramTypes"], (Json{{"p", {{"code", "INT64"}}}}));
}

// An empty reply (204) to a write says nothing of what became of it: DML in
// an open transaction and a DDL change have unknown outcomes. A statement in
// a transaction of its own is rolled back instead, so it was not applied.
TEST_F(SessionsFakeTest, AnEmptyReplyToAWriteIsNoSuccess) {
  const std::string base = std::string("/v1/") + kSession;
  // Status 204, an empty body and no delay.
  const CannedReply empty = {204, "", {}, 0};
  service_.SetReply("POST", base + ":beginTransaction", Reply(200, {{"id", "dHg="}}));
  service_.SetReply("POST", base + ":executeSql", empty);
  service_.SetReply("POST", base + ":rollback", Reply(200, Json::object()));
  service_.SetReply("POST", base + ":commit", Committed());
  service_.SetReply("PATCH", std::string(kDatabasePath) + "/ddl", empty);
  auto insert = ::halvane::testing::FixedStatement(sql::StatementTypeDMLInsert,
                                                   "insert into t (id) values (1)", "t");

  auto txn = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(txn, IsOk());
  // The DML is in an open transaction, so an unreadable reply leaves its outcome unknown: code
  // kUnknown, with the read error in parentheses.
  auto in_txn = client_.ExecuteDML(*insert, {}, *txn, ExecutionContext());
  ASSERT_FALSE(in_txn.ok());
  EXPECT_EQ(in_txn.error().code(), StatusCode::kUnknown);
  EXPECT_EQ(in_txn.error().message(),
            "The statement's outcome is unknown: it was sent and its reply could not be read, so "
            "it may have been applied. Check before retrying. (The service returned a malformed "
            "DML result: it has no row count.)");

  // The PATCH's empty reply has no operation to wait on, so the DDL is kUnknown and no poll
  // follows.
  EXPECT_THAT(client_.ddlQuery("drop table t"),
              IsErrorCode(StatusCode::kUnknown,
                          "The DDL change's outcome is unknown: it was sent and its reply could "
                          "not be read, so it may have been applied. Check before retrying. (The "
                          "service returned a malformed operation.)"));

  // In its own transaction, the DML is rolled back once and never committed, so the error is
  // kInternal, not kUnknown.
  EXPECT_THAT(client_.ExecuteDML(*insert, {}, "", ExecutionContext()),
              IsErrorCode(StatusCode::kInternal,
                          "The service returned a malformed DML result: it has no row count."));
  EXPECT_EQ(Count(":rollback"), 1u);
  EXPECT_EQ(Count(":commit"), 0u);
  // No GET was sent, so no wait tried to poll after an empty reply.
  for (const auto& r : service_.requests()) EXPECT_NE(r.method, "GET") << r.path;
}

TEST_F(SessionsFakeTest, StatementsThatCannotRunSendNothing) {
  using ::halvane::testing::FixedStatement;
  struct Case {
    const char* label;
    std::unique_ptr<sql::SqlStatement> statement;
    QueryParameters params;
    const char* message;
  };
  // Each case fails with kInvalidArgument before any request. A uint64 parameter has no SQL type
  // to send.
  Case cases[] = {
      {"not dml", FixedStatement(sql::StatementTypeDropTable, "drop table t", "t"), {}, "not dml"},
      {"dotted table",
       FixedStatement(sql::StatementTypeDMLDelete, "delete from a.b", "a.b"),
       {},
       "Should never do DML on a table name with multiple segments, attempting 'a.b'"},
      {"parameter without a SQL type",
       FixedStatement(sql::StatementTypeDMLUpdate, "update t set x = @p where true", "t"),
       {{"p", uint64_t{1}}},
       "The parameter p cannot be sent: "},
      // Of many such parameters the error names the first by name, whatever
      // order the table holds them in.
      {"parameters without a SQL type",
       FixedStatement(sql::StatementTypeDMLUpdate, "update t set x = @z where true", "t"),
       [] {
         QueryParameters params;
         // The 26 names are inserted from z down to a. The error names "a", whatever order the
         // table holds them in.
         for (char name = 'z'; name >= 'a'; --name)
           params.emplace(std::string(1, name), uint64_t{1});
         return params;
       }(),
       "The parameter a cannot be sent: "},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    common::Status run = client_.ExecuteDML(*c.statement, c.params, "", ExecutionContext());
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().code(), StatusCode::kInvalidArgument);
    EXPECT_THAT(run.error().message(), ::testing::StartsWith(c.message));
  }
  // The service's own dotted names parse, but DML runs only on the
  // database's tables.
  sql::SqlParserOptions service_rules;
  // HalvaneMode lets the parser accept the dotted names that the DML call then refuses.
  service_rules.HalvaneMode = true;
  for (const char* text : {"insert into a.b (id) values (1)", "update a.b set x = 1 where true",
                           "delete from a.b where true"}) {
    SCOPED_TRACE(text);
    auto parsed = sql::ParseSql(text, service_rules);
    ASSERT_TRUE(parsed.ok()) << parsed.Status.error().ToString();
    EXPECT_THAT(
        client_.ExecuteDML(*parsed.Output->Statements[0], {}, "", ExecutionContext()),
        IsErrorCode(
            StatusCode::kInvalidArgument,
            "Should never do DML on a table name with multiple segments, attempting 'a.b'"));
  }
  // Help, show, start-transaction and commit are not queries the service can run, so each gives
  // "Unrecognized DQL type".
  for (int type : {sql::StatementTypeDQLHelp, sql::StatementTypeDQLShow,
                   sql::StatementTypeDQLStartTransaction, sql::StatementTypeDQLCommit}) {
    SCOPED_TRACE(type);
    auto statement = FixedStatement(type, "help");
    EXPECT_THAT(client_.ParsedQueryWithParams(*statement, "", {}, "", ExecutionContext()),
                IsErrorCode(StatusCode::kInvalidArgument, "Unrecognized DQL type"));
  }
  // Nothing in this test reached the service.
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(SpannerClientFakeTest, OneStatementGoesAsTypedAndSeveralAsTheirOwnText) {
  const std::string op = std::string(kDatabasePath).substr(4) + "/operations/o1";
  const std::string ddl_path = std::string(kDatabasePath) + "/ddl";
  // Not done at first: the wait polls the operation.
  service_.SetReply("PATCH", ddl_path, Reply(200, {{"name", op}, {"done", false}}));
  service_.SetReply("GET", "/v1/" + op, Reply(200, {{"name", op}, {"done", true}}));
  // Collects the statements array of each PATCH since the last call, then clears the record, so
  // each check sees only its own Query.
  auto sent = [&] {
    std::vector<Json> out;
    for (const auto& r : service_.requests()) {
      if (r.method == "PATCH") out.push_back(Json::parse(r.body)["statements"]);
    }
    service_.ClearRequests();
    return out;
  };

  // As typed, less the closing ";" the database refuses.
  ASSERT_THAT(client_.Query("DROP  TABLE Foo ;\n"), IsOk());
  // The double space and the case are kept; only the trailing " ;\n" is dropped.
  EXPECT_THAT(sent(), ::testing::ElementsAre(Json{"DROP  TABLE Foo"}));
  ASSERT_THAT(client_.Query("DROP  TABLE Foo"), IsOk());
  EXPECT_THAT(sent(), ::testing::ElementsAre(Json{"DROP  TABLE Foo"}));
  // Each statement's canonical text, in order.
  ASSERT_THAT(client_.Query("DROP TABLE a;\n  drop index  B;"), IsOk());
  // With two statements, each goes as the parser's canonical text, lower case with single spaces,
  // in order: "drop index  B" becomes "drop index b".
  EXPECT_THAT(sent(), ::testing::ElementsAre(Json{"drop table a"}, Json{"drop index b"}));

  // A text that does not parse sends nothing.
  auto bad = client_.Query("drop table a; drop nothing");
  // The error is a parse error, and even the valid first statement was not sent.
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().IsParseError());
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(SessionsFakeTest, AQueryGoesAsTyped) {
  // The streaming reply gives row values as one flat "values" list, which is read as a single
  // INT64 row.
  service_.SetReply(
      "POST", std::string("/v1/") + kSession + ":executeStreamingSql",
      Reply(200, {{"metadata",
                   {{"rowType", {{"fields", {{{"name", "x"}, {"type", {{"code", "INT64"}}}}}}}}}},
                  {"values", {"1"}}}));
  // A single query is sent exactly as typed, with its trailing ";" kept.
  auto one = client_.Query("SELECT  1 AS x ;");
  ASSERT_THAT(one, IsOk());
  EXPECT_EQ(one->rows[0][0].int64_value(), 1);
  auto two = client_.Query("SELECT  1 AS x; SELECT 2 as x");
  ASSERT_THAT(two, IsOk());
  std::vector<std::string> texts;
  for (const auto& r : service_.requests()) {
    if (r.path.ends_with(":executeStreamingSql")) texts.push_back(Json::parse(r.body)["sql"]);
  }
  // The three texts are the first run's text as typed, followed by the second run's two statements
  // in canonical form.
  EXPECT_THAT(texts, ::testing::ElementsAre("SELECT  1 AS x ;", "select 1 as x", "select 2 as x"));
}

}  // namespace
}  // namespace halvane::spanner
