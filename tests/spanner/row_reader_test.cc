// Streamed reads through SpannerClient and RowReader against a scripted
// service: rows as they arrive, rows beside the error that ends them,
// resuming a broken stream, and the size and time bounds of every reply
// against a peer that sends without end or trickles.
#include "spanner/row_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "common/fake_service.h"
#include "common/matchers.h"
#include "net/http_stream.h"
#include "spanner/fixed_statement.h"
#include "spanner/rest_connection.h"
#include "spanner/resumable_read.h"
#include "spanner/scripted_service.h"
#include "spanner/spanner_client.h"

namespace halvane::spanner {
namespace {

using common::ErrorKind;
using common::ExecutionContext;
using common::StatusCode;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::ScriptedService;
using Json = nlohmann::json;
using ::testing::ElementsAre;

constexpr char kDatabase[] = "projects/test-project/instances/inst-1/databases/db-1";
constexpr char kSession[] = "projects/test-project/instances/inst-1/databases/db-1/sessions/s1";

const Json kFields = {{{"name", "s"}, {"type", {{"code", "STRING"}}}},
                      {{"name", "n"}, {"type", {{"code", "INT64"}}}}};

// One PartialResultSet in the emulator's form.
ScriptedService::Piece Part(Json values, bool metadata = false, const char* token = "",
                            bool chunked = false) {
  Json part = {{"values", std::move(values)}};
  if (metadata) part["metadata"] = {{"rowType", {{"fields", kFields}}}};
  if (*token != '\0') part["resumeToken"] = token;
  if (chunked) part["chunkedValue"] = true;
  return {Json{{"result", std::move(part)}}.dump() + "\n", nullptr};
}

ScriptedService::Piece Failure(int code, const char* message) {
  return {Json{{"error", {{"code", code}, {"message", message}}}}.dump() + "\n", nullptr};
}

// Rows as "s n".
std::vector<std::string> Texts(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& row : rows) {
    out.push_back(row[0].string_value() + " " + std::to_string(row[1].int64_value()));
  }
  return out;
}

class RowReaderTest : public ::testing::Test {
 protected:
  RowReaderTest() : client_("test-project", "inst-1", "db-1", "c") {
    client_.AddClientOptions({WithEndpoint(service_.url())});
    client_.SetWaitOptions({std::chrono::milliseconds(5), std::chrono::seconds(20)});
    service_.SetReply(std::string("/v1/") + kDatabase + "/sessions", 200,
                      Json{{"name", kSession}}.dump());
    service_.SetReply(std::string("/v1/") + kSession + ":beginTransaction", 200,
                      Json{{"id", "dHg="}}.dump());
  }

  void SetStream(std::vector<ScriptedService::Reply> replies) {
    service_.SetReplies(std::string("/v1/") + kSession + ":executeStreamingSql",
                        std::move(replies));
  }

  // The bodies of the streamed requests, in order.
  std::vector<Json> StreamRequests() {
    std::vector<Json> out;
    for (const auto& r : service_.requests()) {
      if (r.path.ends_with(":executeStreamingSql")) out.push_back(Json::parse(r.body));
    }
    return out;
  }

  ScriptedService service_;
  SpannerClient client_;
};

TEST_F(RowReaderTest, RowsReachTheCallerBeforeTheReplyEnds) {
  std::promise<void> first_row_read;
  auto first_read = first_row_read.get_future();
  bool in_time = false;
  ScriptedService::Piece rest = Part({"b", "2"});
  rest.before = [&] {
    in_time = first_read.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  };
  SetStream({{200, {Part({"a", "1"}, true, "t1"), rest}, false}});

  auto reader = client_.ReadRows("SELECT s, n FROM t", {}, "", ExecutionContext());
  ASSERT_THAT(reader, IsOk());
  ASSERT_EQ((*reader)->fields().size(), 2u);
  EXPECT_EQ((*reader)->fields()[1].name, "n");
  auto first = (*reader)->Next();
  ASSERT_THAT(first, IsOk());
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((**first)[0].string_value(), "a");
  first_row_read.set_value();
  auto second = (*reader)->Next();
  ASSERT_THAT(second, IsOk());
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ((**second)[0].string_value(), "b");
  auto end = (*reader)->Next();
  ASSERT_THAT(end, IsOk());
  EXPECT_FALSE(end->has_value());
  EXPECT_TRUE(in_time) << "the second part was sent before the first row was read";
}

// The token t1 falls in the middle of the second row: the resumed stream
// continues that row's chunked value, and the third row's start, sent after
// the token, is not kept twice.
const std::vector<ScriptedService::Reply> kCutAfterToken = {
    {200, {Part({"a", "1", "b"}, true, "t1", true), Part({"c", "2", "x"}, false, "", true)}, true},
    {200, {Part({"c", "2", "z", "3"})}, false},
};

TEST_F(RowReaderTest, AReadOnlyStreamResumesFromItsLastToken) {
  SetStream(kCutAfterToken);
  auto read = client_.UnparsedQuery("SELECT s, n FROM t");
  ASSERT_THAT(read, IsOk());
  EXPECT_THAT(Texts(read->rows), ElementsAre("a 1", "bc 2", "z 3"));
  auto sent = StreamRequests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].contains("resumeToken"));
  EXPECT_EQ(sent[1]["resumeToken"], "t1");
  EXPECT_EQ(sent[1]["sql"], "SELECT s, n FROM t");
  EXPECT_EQ(sent[1]["transaction"], sent[0]["transaction"]);
}

TEST_F(RowReaderTest, AReadWriteTransactionsStreamIsNotResumed) {
  SetStream(kCutAfterToken);
  auto txn = client_.StartTransaction(ExecutionContext());
  ASSERT_THAT(txn, IsOk());
  auto query = ::halvane::testing::FixedStatement(sql::StatementTypeQuery, "SELECT s, n FROM t");
  auto read = client_.ParsedQueryWithParams(*query, "", {}, *txn, ExecutionContext());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind(), ErrorKind::kNetwork);
  // It went out whole and its reply was cut, but a read has no unknown
  // outcome.
  EXPECT_EQ(read.error().code(), StatusCode::kUnavailable) << read.error().message();
  // The rows read before the break come with the error.
  EXPECT_THAT(Texts(read->rows), ElementsAre("a 1", "bc 2"));
  EXPECT_EQ(StreamRequests().size(), 1u);
  EXPECT_EQ(StreamRequests()[0]["transaction"], (Json{{"id", "dHg="}}));
}

TEST_F(RowReaderTest, AStreamRestartsWhileNoRowWasHandedOut) {
  SetStream({
      {200, {Part({"a", "1"}, true)}, true},
      {200, {Part({"a", "1", "b", "2"}, true)}, false},
  });
  auto read = client_.UnparsedQuery("SELECT s, n FROM t");
  ASSERT_THAT(read, IsOk());
  EXPECT_THAT(Texts(read->rows), ElementsAre("a 1", "b 2"));
  auto sent = StreamRequests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[1].contains("resumeToken"));
}

// A resumed stream that starts again from the beginning goes back past an
// older token to the part that first carried the token it was resumed from,
// here in the middle of a row: from there it goes on with that row as it
// stood at the token, whatever came before, and that token said again on a
// later part drops nothing.
TEST_F(RowReaderTest, AStreamBackAtItsResumeTokenGoesOnFromThere) {
  SetStream({
      {200, {Part({"a", "1"}, true, "t0"), Part({"b"}, false, "t1")}, true},
      {200,
       {Part({"a", "1"}, true, "t0"), Part({"b"}, false, "t1"), Part({"2", "c"}, false, "t1"),
        Part({"3"}, false, "t2")},
       false},
  });
  auto read = client_.UnparsedQuery("SELECT s, n FROM t");
  ASSERT_THAT(read, IsOk());
  EXPECT_THAT(Texts(read->rows), ElementsAre("a 1", "b 2", "c 3"));
  auto sent = StreamRequests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["resumeToken"], "t1");
}

TEST_F(RowReaderTest, AFailingStatementReturnsItsRowsWithTheError) {
  SetStream({
      {200, {Part({"x", "0"}, true)}, false},
      {200, {Part({"a", "1", "b", "2"}, true), Failure(11, "division by zero")}, false},
  });
  // The first statement succeeds; the second fails after two rows.
  auto read = client_.Query("select s, n from t; select s, n from u");
  EXPECT_THAT(read, IsErrorWith(ErrorKind::kService, "division by zero"));
  EXPECT_EQ(read.error().code(), StatusCode::kOutOfRange);
  EXPECT_THAT(Texts(read->rows), ElementsAre("a 1", "b 2"));
  // An error of the service is not a break: nothing is sent again.
  EXPECT_EQ(StreamRequests().size(), 2u);
}

TEST_F(RowReaderTest, ResumingStopsAtTheWaitDeadline) {
  client_.SetWaitOptions({std::chrono::milliseconds(5), std::chrono::milliseconds(300)});
  SetStream({{200, {Part({}, true)}, true}});
  const auto start = std::chrono::steady_clock::now();
  auto read = client_.UnparsedQuery("SELECT s, n FROM t");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind(), ErrorKind::kNetwork);
  EXPECT_EQ(read.error().code(), StatusCode::kUnavailable);
  EXPECT_THAT(read.error().message(),
              ::testing::StartsWith("The streamed result broke and was sent again for 300 ms "
                                    "without getting further; gave up. ("));
  EXPECT_GE(StreamRequests().size(), 2u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A cancel in a pause between attempts, or during one, ends the read as
// cancelled, not as the break it was resuming from.
TEST_F(RowReaderTest, ACancelWhileResumingEndsTheReadAsCancelled) {
  client_.SetWaitOptions({std::chrono::milliseconds(5), std::chrono::seconds(60)});
  SetStream({{200, {Part({}, true)}, true}});
  auto cancel = ExecutionContext::WithCancel();
  std::thread canceller([&] {
    while (service_.Count(":executeStreamingSql") < 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cancel.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto read = client_.UnparsedQuery("SELECT s, n FROM t", cancel);
  canceller.join();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind(), ErrorKind::kCancelled) << read.error().message();
  EXPECT_EQ(read.error().code(), StatusCode::kCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A stream that ends as a whole one does, lacking something, would lack it
// when sent again: it fails at once, the service's fault (INTERNAL), after
// the rows before the fault; only a cut connection is a break.
TEST_F(RowReaderTest, AMalformedStreamFailsAtOnce) {
  const Json float64 = {
      {"rowType", {{"fields", {{{"name", "f"}, {"type", {{"code", "FLOAT64"}}}}}}}}};
  auto text = [](std::string bytes) { return ScriptedService::Piece{std::move(bytes), nullptr}; };
  struct Case {
    const char* label;
    std::vector<ScriptedService::Piece> pieces;
    const char* message;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"its last value goes on",
       {Part({"a", "1"}, true, "t1"), Part({"b"}, false, "", true)},
       "The service returned a malformed streamed result: it ended in the middle of a row.",
       {"a 1"}},
      {"a row cut short",
       {Part({"a", "1", "b"}, true, "t1")},
       "The service returned a malformed streamed result: it ended in the middle of a row.",
       {"a 1"}},
      {"no columns",
       {},
       "The service returned a malformed streamed result: it ended before its columns.",
       {}},
      {"no columns, a part without them",
       {text(R"({"result":{"resumeToken":"dDE="}})")},
       "The service returned a malformed streamed result: it ended before its columns.",
       {}},
      {"a part cut short",
       {Part({"a", "1"}, true), text(R"({"result":{"values":["b)")},
       "The service returned a malformed streamed result: it ended before its text was whole.",
       {"a 1"}},
      {"a list of parts never closed",
       {text("[" + Json{{"metadata", {{"rowType", {{"fields", kFields}}}}}, {"values", {"a", "1"}}}
                       .dump())},
       "The service returned a malformed streamed result: it ended before its text was whole.",
       {"a 1"}},
      {"a value of the wrong kind",
       {Part({"a", "1", "b", 2.0}, true, "t1")},
       "The service returned a malformed value in column 2 (n): invalid INT64 value: not a "
       "decimal integer.",
       {"a 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const size_t before = StreamRequests().size();
    // Sent again, it would get a whole result.
    SetStream({{200, c.pieces, false}, {200, {Part({"z", "9"}, true, "t9")}, false}});
    auto read = client_.UnparsedQuery("SELECT s, n FROM t");
    EXPECT_THAT(read, IsErrorWith(ErrorKind::kService, c.message));
    if (!read.ok()) {
      EXPECT_EQ(read.error().code(), StatusCode::kInternal);
    }
    EXPECT_THAT(Texts(read->rows), ::testing::ElementsAreArray(c.rows));
    EXPECT_EQ(StreamRequests().size(), before + 1);
  }
  // A FLOAT64 past a double's range is no JSON number; the service writes
  // an infinity as "Infinity".
  for (const char* number : {"1e400", "-1e400"}) {
    SCOPED_TRACE(number);
    const size_t before = StreamRequests().size();
    SetStream({{200,
                {text(R"({"result":{"metadata":)" + float64.dump() +
                      R"(,"values":[0.5,"Infinity",)" + number + "]}}\n")},
                false}});
    auto read = client_.UnparsedQuery("SELECT f FROM t");
    EXPECT_THAT(read, IsErrorWith(ErrorKind::kService,
                                  "The service returned a malformed streamed result."));
    if (!read.ok()) {
      EXPECT_EQ(read.error().code(), StatusCode::kInternal);
    }
    EXPECT_TRUE(read->rows.empty());
    EXPECT_EQ(StreamRequests().size(), before + 1);
  }
}

// What the kernel may hold of a reply on its way on loopback: the largest
// send and receive buffers of a TCP socket, and a piece in flight.
uint64_t SocketBufferRoom() {
  uint64_t room = uint64_t{4} << 20;
  for (const char* path : {"/proc/sys/net/ipv4/tcp_rmem", "/proc/sys/net/ipv4/tcp_wmem"}) {
    uint64_t least = 0, initial = 0, most = 0;
    std::ifstream(path) >> least >> initial >> most;
    room += most;
  }
  return room;
}

// Past its bound a reply is not read on: the call fails naming the bound,
// and the peer could hand over no more than that and what the sockets hold.
TEST_F(RowReaderTest, RepliesPastTheirSizeBoundAreNotReadOn) {
  const uint64_t kRoom = SocketBufferRoom();
  const ScriptedService::Piece endless{std::string(1 << 20, 'x'), nullptr, int64_t{1} << 30};
  const std::string sessions = std::string("/v1/") + kDatabase + "/sessions";
  service_.SetReplies(sessions, {{200, {{R"({"name":")", nullptr}, endless}, false}});
  auto unary = client_.UnparsedQuery("SELECT s, n FROM t");
  EXPECT_THAT(
      unary, IsErrorWith(ErrorKind::kService, "The reply is larger than 64 MiB; it was not read."));
  EXPECT_EQ(unary.error().code(), StatusCode::kResourceExhausted);
  EXPECT_LT(service_.sent_bytes(), kMaxReplyBytes + kRoom);

  // A write's reply past it may be a success: the outcome is unknown.
  service_.SetReply(sessions, 200, Json{{"name", kSession}}.dump());
  service_.SetReplies(std::string("/v1/") + kSession + ":commit",
                      {{200, {{R"({"commitTimestamp":")", nullptr}, endless}, false}});
  auto write = client_.InsertAll("t", {"id"}, {{Value::Int64(1)}}, ExecutionContext());
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error().code(), StatusCode::kUnknown);
  EXPECT_THAT(write.error().message(),
              ::testing::AllOf(::testing::HasSubstr("outcome is unknown"),
                               ::testing::HasSubstr("The reply is larger than 64 MiB")));

  const std::string head = Part({"a", "1"}, true).bytes + R"({"result":{"values":[")";
  SetStream({{200, {{head, nullptr}, endless}, false}});
  const uint64_t before = service_.sent_bytes();
  auto streamed = client_.UnparsedQuery("SELECT s, n FROM t");
  EXPECT_THAT(streamed, IsErrorWith(ErrorKind::kService,
                                    "A part of the streamed result is larger than 64 MiB; it was "
                                    "not read."));
  EXPECT_EQ(streamed.error().code(), StatusCode::kResourceExhausted);
  EXPECT_THAT(Texts(streamed->rows), ElementsAre("a 1"));
  EXPECT_LT(service_.sent_bytes() - before, kMaxStreamObjectBytes + kRoom);
  EXPECT_EQ(StreamRequests().size(), 1u);  // not a break: not sent again
}

// However the bytes come, a call ends within its time limit: a unary reply
// and an error reply are bounded whole, a stream by each whole part.
TEST_F(RowReaderTest, TricklingRepliesEndWithinTheTimeLimit) {
  constexpr auto kLimit = std::chrono::milliseconds(1000);
  client_.SetTimeout(kLimit.count());
  auto trickle = [](std::string bytes) {
    return ScriptedService::Piece{
        std::move(bytes), [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); },
        1000};
  };
  const std::string sessions = std::string("/v1/") + kDatabase + "/sessions";
  struct Case {
    const char* label;
    std::vector<ScriptedService::Piece> session;  // none: a whole reply
    ScriptedService::Reply stream;
    StatusCode code;
    std::vector<std::string> rows = {};
  };
  const Case cases[] = {
      {"a unary reply",
       {{R"({"name":")", nullptr}, trickle("x")},
       {},
       StatusCode::kDeadlineExceeded},
      {"an error reply", {}, {500, {trickle(" ")}, false}, StatusCode::kDeadlineExceeded},
      // Only the first 64 KiB of an error are read: it does not wait.
      {"a long error reply",
       {},
       {500, {{std::string(70 << 10, ' '), nullptr}, trickle(" ")}, false},
       StatusCode::kInternal},
      {"blanks after a part",
       {},
       {200, {Part({"a", "1"}, true, "t1"), trickle("\n")}, false},
       StatusCode::kDeadlineExceeded,
       {"a 1"}},
      {"a part byte by byte",
       {},
       {200, {{R"({"result":{"values":["a)", nullptr}, trickle("b")}, false},
       StatusCode::kDeadlineExceeded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.session.empty()) {
      service_.SetReply(sessions, 200, Json{{"name", kSession}}.dump());
    } else {
      service_.SetReplies(sessions, {{200, c.session, false}});
    }
    SetStream({c.stream});
    const auto start = std::chrono::steady_clock::now();
    auto read = client_.UnparsedQuery("SELECT s, n FROM t");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code(), c.code) << read.error().message();
    EXPECT_THAT(Texts(read->rows), ::testing::ElementsAreArray(c.rows));
    EXPECT_LT(took, kLimit + std::chrono::seconds(1));
    if (c.code == StatusCode::kInternal) {
      EXPECT_LT(took, kLimit);
    }
  }
}

// A part of a one-column (STRING s) stream: one value, or a piece of one
// that goes on in the next part when `goes_on`, with `token` when given.
struct OnePart {
  std::string value;
  std::string token = "";
  bool goes_on = false;
};

// The parts in the emulator's form; the first states the column, as a
// stream sent again may.
std::vector<ScriptedService::Piece> Stream(const std::vector<OnePart>& parts) {
  std::vector<ScriptedService::Piece> out;
  for (const OnePart& p : parts) {
    Json part = {{"values", {p.value}}};
    if (!p.token.empty()) part["resumeToken"] = p.token;
    if (p.goes_on) part["chunkedValue"] = true;
    if (out.empty()) {
      part["metadata"] = {
          {"rowType", {{"fields", {{{"name", "s"}, {"type", {{"code", "STRING"}}}}}}}}};
    }
    out.push_back({Json{{"result", std::move(part)}}.dump() + "\n", nullptr});
  }
  return out;
}

// Rows "row <from>" to "row <to>", one a part, each with the token "t<i>".
std::vector<ScriptedService::Piece> TokenedRows(int from, int to) {
  std::vector<OnePart> parts;
  for (int i = from; i <= to; ++i) {
    parts.push_back({"row " + std::to_string(i), "t" + std::to_string(i)});
  }
  return Stream(parts);
}

template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Replies by the token a request resumes from: those of one token answer
// its requests in order, the last every request after it.
using RepliesByToken = std::multimap<std::string, ScriptedService::Reply>;

constexpr size_t kSmallHoldBack = 64 << 10;

// A reader of small generations (four tokens each) and a small hold-back
// bound over a service that answers with `replies`; its rows and how it
// ended.
::halvane::testing::ResumableRead ReadWithASmallRecord(const RepliesByToken& replies) {
  std::mutex mu;
  std::map<std::string, size_t> asked;  // guarded by mu
  return ::halvane::testing::ReadResumable(
      [&](const std::string& token) {
        auto [first, end] = replies.equal_range(token);
        if (first == end) {
          return ScriptedService::Reply{400, {{"unexpected token", nullptr}}, false};
        }
        std::lock_guard<std::mutex> lock(mu);
        const auto count = static_cast<size_t>(std::distance(first, end));
        std::advance(first, std::min(asked[token]++, count - 1));
        return first->second;
      },
      // No read here is meant to give up: the deadline only ends one that
      // would resume without end.
      4, std::chrono::seconds(20), kSmallHoldBack);
}

std::vector<std::string> RowNames(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("row " + std::to_string(i));
  return out;
}

// However many new tokens a read brings, it remembers three generations of
// them at most, and hands out every row.
TEST(RowReader, TheTokensRememberedAreBounded) {
  for (const int rows : {4, 12, 13, 1000}) {
    SCOPED_TRACE(rows);
    auto got = ReadWithASmallRecord({{"", {200, TokenedRows(0, rows - 1), false}}});
    ASSERT_THAT(got.read, IsOk());
    std::vector<std::string> names;
    for (const Row& row : got.read->rows) names.push_back(row[0].string_value());
    EXPECT_EQ(names, RowNames(0, rows - 1));
    // The first generation and at least the last one.
    EXPECT_LE(got.remembered, 12u);
    EXPECT_GE(got.remembered, std::min(rows, 8));
  }
}

// "p<from>" to "p<to>", each padded with blanks to 1 KiB, one a part,
// without tokens: 300 of them pass the small hold-back bound.
std::vector<OnePart> Padded(int from, int to) {
  std::vector<OnePart> out;
  for (int i = from; i <= to; ++i) {
    std::string value = "p" + std::to_string(i);
    value.resize(kSmallHoldBack / 64, ' ');
    out.push_back({std::move(value)});
  }
  return out;
}

std::vector<std::string> PaddedNames(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("p" + std::to_string(i));
  return out;
}

// A stream sent again that goes back to a token older than the one it was
// sent again from goes over old ground up to the part that first carried
// that token, and hands out none of it, whatever comes on the way: tokens
// never seen (within what the record keeps or past it) and more bytes than
// the hold-back bound. From that part it goes on; one that ends first fails
// as a malformed reply. A restart from the first token hands out no row
// twice however long the read. Honest streams, resumed or not, go on.
TEST(RowReader, AStreamThatWentBackGoesOverOldGroundUpToWhereTheReadStood) {
  using Reply = ScriptedService::Reply;
  struct Case {
    const char* label;
    RepliesByToken replies;
    StatusCode code;
    std::vector<std::string> rows;
  };
  auto cut = [](const std::vector<OnePart>& parts) { return Reply{200, Stream(parts), true}; };
  auto whole = [](const std::vector<OnePart>& parts) { return Reply{200, Stream(parts), false}; };
  const std::vector<OnePart> r1_to_r3 = {{"r1", "t1"}, {"r2", "t2"}, {"r3"}};
  // r1 (t1), p1 to p300 without a token, r2 (t2), and what follows.
  auto past_the_bound = [](std::vector<OnePart> after) {
    return std::vector<OnePart>{{"r1", "t1"}} + Padded(1, 300) + after;
  };
  const Case cases[] = {
      {"a restart from the first token, past what the record keeps",
       {{"", {200, TokenedRows(0, 19), true}}, {"t19", {200, TokenedRows(0, 29), false}}},
       StatusCode::kOk,
       RowNames(0, 29)},
      {"a restart from the first token, within what the record keeps",
       {{"", {200, TokenedRows(0, 9), true}}, {"t9", {200, TokenedRows(0, 14), false}}},
       StatusCode::kOk,
       RowNames(0, 14)},
      {"a restart from a token of the last generation",
       {{"", {200, TokenedRows(0, 19), true}}, {"t19", {200, TokenedRows(17, 25), false}}},
       StatusCode::kOk,
       RowNames(0, 25)},
      {"honest: resumed from the last token, past what the record keeps",
       {{"", {200, TokenedRows(0, 19), true}}, {"t19", {200, TokenedRows(20, 29), false}}},
       StatusCode::kOk,
       RowNames(0, 29)},
      // Sent again from t19, the service sends again the part that carried
      // it rather than what follows: by its tokens that part is t19 said
      // again, and its row comes twice.
      {"resumed, the part that carried the token sent again, then on",
       {{"", {200, TokenedRows(0, 19), true}}, {"t19", {200, TokenedRows(19, 29), false}}},
       StatusCode::kOk,
       RowNames(0, 19) + RowNames(19, 29)},
      {"honest: resumed twice, past what the record keeps",
       {{"", {200, TokenedRows(0, 14), true}},
        {"t14", {200, TokenedRows(15, 24), true}},
        {"t24", {200, TokenedRows(25, 29), false}}},
       StatusCode::kOk,
       RowNames(0, 29)},
      // Back to a token it keeps, then tokens never seen, then the end: it
      // never came to where the read stood.
      {"back to the first token, then tokens never seen, past what the record keeps",
       {{"", {200, TokenedRows(0, 19), true}},
        {"t19", {200, TokenedRows(0, 1) + TokenedRows(100, 103), false}}},
       StatusCode::kInternal,
       RowNames(0, 19)},
      {"back to the first token, then tokens never seen, within what the record keeps",
       {{"", {200, TokenedRows(0, 9), true}},
        {"t9", {200, TokenedRows(0, 1) + TokenedRows(100, 103), false}}},
       StatusCode::kInternal,
       RowNames(0, 9)},
      // Tokens never seen, on the way back to the resume token's part.
      {"back past an older token, then a token never seen, then the resume token",
       {{"", cut(r1_to_r3)},
        {"t2", whole({{"r1", "t1"}, {"rX", "tX"}, {"r2", "t2"}, {"r3", "t3"}})}},
       StatusCode::kOk,
       {"r1", "r2", "r3"}},
      {"a restart from the beginning that puts its tokens on other parts",
       {{"", cut({{"r1", "t1"}, {"r2"}, {"r3", "t3"}, {"r4"}})},
        {"t3", whole({{"r1", "t1"}, {"r2", "t2"}, {"r3", "t3"}, {"r4", "t4"}})}},
       StatusCode::kOk,
       {"r1", "r2", "r3", "r4"}},
      {"back inside a value, a token never seen on a piece of an earlier one",
       {{"", cut({{"r1", "t1"}, {"ab", "", true}, {"cd"}, {"ef", "t2", true}, {"gh"}})},
        {"t2",
         whole({{"r1", "t1"}, {"ab", "tX", true}, {"cd"}, {"ef", "t2", true}, {"gh", "t3"}})}},
       StatusCode::kOk,
       {"r1", "abcd", "efgh"}},
      // Still sent again from t2, and the second time it goes on.
      {"back, a token never seen, cut before the resume token, sent again",
       {{"", cut(r1_to_r3)},
        {"t2", cut({{"r1", "t1"}, {"rX", "tX"}, {"rY", "tY"}})},
        {"t2", whole({{"r1", "t1"}, {"rX", "tX"}, {"rY", "tY"}, {"r2", "t2"}, {"r3", "t3"}})}},
       StatusCode::kOk,
       {"r1", "r2", "r3"}},
      {"back, a token never seen, the resume token, on and cut, resumed after it",
       {{"", cut(r1_to_r3)},
        {"t2", cut({{"r1", "t1"}, {"rX", "tX"}, {"r2", "t2"}, {"r3", "t3"}, {"r4"}})},
        {"t3", whole({{"r4", "t4"}, {"r5"}})}},
       StatusCode::kOk,
       {"r1", "r2", "r3", "r4", "r5"}},
      // A token never seen on the way back is recorded all the same: the
      // next stream, saying it before a new token, went back too, and ends
      // before its resume token's part.
      {"back, a token never seen, the resume token, on and cut; the next stream says that token",
       {{"", cut(r1_to_r3)},
        {"t2", cut({{"r1", "t1"}, {"rX", "tX"}, {"r2", "t2"}, {"r3", "t3"}, {"r4"}})},
        {"t3", whole({{"rX", "tX"}, {"r4"}, {"r5", "t5"}})}},
       StatusCode::kInternal,
       {"r1", "r2", "r3"}},
      // Nor is such a token new in the same stream: said again after the
      // resume token's part, before a new token, it shows that the stream
      // went back again, here to a resume token's part that never comes.
      {"back, a token never seen, the resume token, then that token again",
       {{"", cut({{"r1", "t1"}, {"r2", "t2"}})},
        {"t2", whole({{"r1", "t1"},
                      {"rX", "tX"},
                      {"r2", "t2"},
                      {"r3"},
                      {"rY", "tX"},
                      {"r4", "t4"},
                      {"r5"}})}},
       StatusCode::kInternal,
       {"r1", "r2"}},
      // A service that says an older token again after a newer one: sent
      // again from the newer, it honestly goes on with the older one, which
      // tokens cannot tell from a stream that went back. It never comes to
      // the newer token's part, so it fails rather than lose r3.
      {"an older token again after a newer one, resumed from the newer",
       {{"", cut({{"r1", "A"}, {"r2", "B"}, {"r3", "A"}})},
        {"B", whole({{"r3", "A"}, {"r4", "C"}, {"r5"}})}},
       StatusCode::kInternal,
       {"r1", "r2"}},
      // More than the hold-back bound of old ground is dropped, not handed
      // out, and the read can still resume from where it stood.
      {"back past an older token, more than the hold-back bound before the resume token",
       {{"", cut(past_the_bound({{"r2", "t2"}}))},
        {"t2", whole(past_the_bound({{"r2", "t2"}, {"r3", "t3"}}))}},
       StatusCode::kOk,
       std::vector<std::string>{"r1"} + PaddedNames(1, 300) + std::vector<std::string>{"r2", "r3"}},
      {"back, more than the hold-back bound, cut before the resume token, sent again",
       {{"", cut(past_the_bound({{"r2", "t2"}}))},
        {"t2", cut(past_the_bound({}))},
        {"t2", whole(past_the_bound({{"r2", "t2"}, {"r3", "t3"}}))}},
       StatusCode::kOk,
       std::vector<std::string>{"r1"} + PaddedNames(1, 300) + std::vector<std::string>{"r2", "r3"}},
      {"back, more than the hold-back bound, then the end before the resume token",
       {{"", cut(past_the_bound({{"r2", "t2"}}))}, {"t2", whole(past_the_bound({}))}},
       StatusCode::kInternal,
       std::vector<std::string>{"r1"} + PaddedNames(1, 300) + std::vector<std::string>{"r2"}},
      // Honest, and alike: a resumed stream that did not go back hands out
      // its rows past the bound.
      {"honest: resumed, more than the hold-back bound without a token",
       {{"", cut({{"r1", "t1"}, {"r2"}})},
        {"t1", whole(std::vector<OnePart>{{"r2"}} + Padded(1, 300) +
                     std::vector<OnePart>{{"r3", "t3"}})}},
       StatusCode::kOk,
       std::vector<std::string>{"r1", "r2"} + PaddedNames(1, 300) + std::vector<std::string>{"r3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = ReadWithASmallRecord(c.replies);
    if (c.code == StatusCode::kOk) {
      EXPECT_THAT(got.read, IsOk());
    } else if (got.read.ok()) {
      ADD_FAILURE() << "it ended OK";
    } else {
      EXPECT_EQ(got.read.error().code(), c.code) << got.read.error().message();
    }
    // The padded rows by their names.
    std::vector<std::string> names;
    for (const Row& row : got.read->rows) {
      std::string name = row[0].string_value();
      name.erase(name.find_last_not_of(' ') + 1);
      names.push_back(std::move(name));
    }
    EXPECT_EQ(names, c.rows);
  }
}

TEST(RowReader, RowsPastTheHoldBackBoundAreNotReadTwice) {
  ScriptedService service;
  service.SetReplies("/v1/s:executeStreamingSql",
                     {{200, {Part({"a", "1"}, true), Part({"b", "2"})}, true},
                      {200, {Part({"a", "1", "b", "2", "c", "3"}, true)}, false}});
  ClientOptions settings;
  settings.endpoint = service.url();
  auto connection = RestConnection::Make(settings);
  ASSERT_THAT(connection, IsOk());
  RowReader::Opener opener = [&](const std::string& token) {
    return (*connection)->OpenStream("s:executeStreamingSql", {{"token", token}}, {});
  };
  RowReader::Options options;
  options.resumable = true;
  options.hold_back_bytes = 10;  // every row goes out at once
  common::Status ended = common::OkStatus();
  auto reader = RowReader::Start(opener, options, [&](const common::Status& s) { ended = s; });
  ASSERT_THAT(reader, IsOk());
  auto read = CollectRows(**reader);
  EXPECT_EQ(read.error().kind(), ErrorKind::kNetwork);
  EXPECT_THAT(Texts(read->rows), ElementsAre("a 1", "b 2"));
  EXPECT_EQ(service.Count(":executeStreamingSql"), 1u);
  EXPECT_EQ(ended.error().kind(), ErrorKind::kNetwork);
}

// A peer that answers every request with the same reply no HTTP client can
// read (a header without a colon), and counts the requests.
class UnreadablePeer {
 public:
  UnreadablePeer() {
    listener_ = ::halvane::testing::ListenOnLoopback(8, &port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~UnreadablePeer() {
    done_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_; }

 private:
  void Serve() {
    static constexpr char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nNoColon\r\n\r\n{}";
    while (!done_) {
      int conn = ::accept(listener_, nullptr, nullptr);
      if (conn < 0) return;
      std::string pending;
      if (::halvane::testing::ReadWholeRequest(conn, pending)) {
        ++requests_;
        (void)::send(conn, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
      }
      ::close(conn);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<int> requests_{0};
};

// A reply the transport cannot read would come the same way again: to a read
// (streamed or not) it is the service's fault, INTERNAL, and not sent again
// however long the wait deadline; to a write that went out whole it leaves
// the outcome unknown.
TEST(RowReader, AReplyTheTransportCannotReadIsTheServicesFaultAndNotRetried) {
  ClientOptions settings;
  UnreadablePeer peer;
  settings.endpoint = peer.url();
  auto connection = RestConnection::Make(settings);
  ASSERT_THAT(connection, IsOk());

  RowReader::Options options;
  options.resumable = true;
  options.wait.deadline = std::chrono::seconds(20);
  RowReader::Opener opener = [&](const std::string&) {
    return (*connection)->OpenStream("s:executeStreamingSql", Json::object(), {});
  };
  auto streamed = RowReader::Start(opener, options, nullptr);
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error().kind(), ErrorKind::kService);
  EXPECT_EQ(streamed.error().code(), StatusCode::kInternal) << streamed.error().message();
  EXPECT_EQ(peer.requests(), 1);

  auto read = (*connection)->CallText("POST", "s:executeSql", Json::object());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind(), ErrorKind::kService);
  EXPECT_EQ(read.error().code(), StatusCode::kInternal) << read.error().message();
  EXPECT_EQ(peer.requests(), 2);

  auto write =
      (*connection)->Write("commit", "POST", "s:commit", Json::object(), {}, [](const Json&) {
        return common::OkStatus();
      });
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error().code(), StatusCode::kUnknown) << write.error().message();
  EXPECT_THAT(write.error().message(), ::testing::HasSubstr("outcome is unknown"));
  EXPECT_EQ(peer.requests(), 3);
}

}  // namespace
}  // namespace halvane::spanner
