/*
 * Exercises the command-line client's HTTP layer against an in-process fake service. The fixture
 * builds clients aimed at that service over plain HTTP, with a recording printer that captures
 * anything they print. Most tests set a canned reply for a method and path, call Sql, VerifyUser
 * or UserSchema, and then check the error kind, code and message, or the requests the service
 * recorded. Other tests call the client's free helpers directly: EchoBody, TolerantJsonText,
 * DecodeSqlResponse and DecodeFailureResponse. One test reads a raw socket, because the fake's
 * parser drops headers with empty values.
 */
#include "cli/client.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "cli/recording_printer.h"
#include "common/fake_service.h"
#include "common/matchers.h"
#include "spanner/scoped_env.h"

namespace halvane::cli {
namespace {

using common::ErrorKind;
using ::halvane::testing::CannedReply;
using ::halvane::testing::FakeService;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::RecordingPrinter;
using ::testing::HasSubstr;

class HalvaneClientTest : public ::testing::Test {
 protected:
  // Builds a fresh client on every call, always over plain HTTP to the fixture's service and
  // always sharing printer_, so a test can make several clients with different tokens, time limits
  // or debug settings and still read all their output in one place.
  std::shared_ptr<HalvaneClient> Client(const std::string& token = "tok",
                                        int64_t timeout_ms = 60000, bool debug = false) {
    // The arguments go in this order: host, port, plain-HTTP flag, token, debug flag, printer,
    // time limit in milliseconds.
    return NewHalvaneClient(service_.host(), service_.port(), /*http=*/true, token, debug, printer_,
                            timeout_ms);
  }

  // Serves the canned reply set for each method and path and records every request it receives;
  // tests clear it between cases when they count requests.
  FakeService service_;
  // Collects what the clients print, such as the debug dump; it is shared by every client that
  // Client() makes.
  RecordingPrinter printer_;
};

TEST(HalvaneClientUrl, OmitsTheSchemesDefaultPort) {
  struct Case {
    int port;
    bool http;
    const char* url;
  };
  const Case cases[] = {
      {443, false, "https://api.example"},   {80, true, "http://api.example"},
      {443, true, "http://api.example:443"}, {8080, false, "https://api.example:8080"},
      {80, false, "https://api.example:80"},
  };
  RecordingPrinter printer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // No request is sent here, so an empty token and a zero time limit are harmless; only the
    // built URL is read.
    auto client = NewHalvaneClient("api.example", c.port, c.http, "", false, printer, 0);
    EXPECT_EQ(client->url(), c.url);
  }
  // Building a client with debug off prints nothing at all.
  EXPECT_EQ(printer.all(), "");
}

// Every kind of reply to a statement, and the error text it gives. To a
// query outside a transaction that is a failure of the service; to a
// statement that may change something only a failure the service states in
// its envelope is, and every other reply leaves the outcome unknown, under
// the same message.
TEST_F(HalvaneClientTest, SqlReplyCases) {
  struct Case {
    const char* label;
    CannedReply reply;
    const char* error;    // nullptr: success
    bool stated = false;  // a failure the service states
  };
  const std::string html = "<html><body>Bad gateway</body></html>";
  // Two hundred thousand bytes of nesting. Its exact message is not compared, because the echo is
  // cut short; only the "Malformed response:" prefix is checked further down.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Only cases with stated set carry a failure in the service's own envelope. For example, "404"
  // with {"success":false} gives "Unauthorized" as a stated failure, while "401 claiming success"
  // gives the same text unstated. A write therefore gets kService for the first and kNetwork for
  // the second.
  const Case cases[] = {
      {"rows",
       {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["a"],["bbbb"]])"), {}, 0},
       nullptr},
      {"no rows", {200, FakeService::SqlReplyBody({"id"}, {"string"}, "[]"), {}, 0}, nullptr},
      {"error with message",
       {200,
        R"({"success":false,"error":{"message":"Table not found: x","row":1,"column":2,"code":"E1"}})",
        {},
        0},
       "Table not found: x",
       true},
      {"error code is a number",
       {409, R"({"success":false,"error":{"message":"Row exists","code":6}})", {}, 0},
       "Row exists",
       true},
      // A failure that says nothing still gets a message, and null is no reply.
      {"error without message",
       {200, R"({"success":false})", {}, 0},
       "The service reported a failure without a message.",
       true},
      {"error with an empty message",
       {200, R"({"success":false,"error":{"message":""}})", {}, 0},
       "The service reported a failure without a message.",
       true},
      {"null body", {200, "null", {}, 0}, "Empty response"},
      {"null body with an error status", {500, "null", {}, 0}, "Empty response"},
      {"401 with message",
       {401, R"({"success":false,"error":{"message":"Token expired"}})", {}, 0},
       "Token expired",
       true},
      {"401 empty body", {401, "", {}, 0}, "Empty response"},
      {"401 claiming success", {401, R"({"success":true})", {}, 0}, "Unauthorized"},
      {"404", {404, R"({"success":false})", {}, 0}, "Unauthorized", true},
      {"500", {500, R"({"success":false})", {}, 0}, "Server error", true},
      {"500 with message",
       {500, R"({"success":false,"error":{"message":"boom"}})", {}, 0},
       "boom",
       true},
      {"502 html",
       {502, html, {}, 0},
       "Malformed response:\n<html><body>Bad gateway</body></html>"},
      {"200 not json", {200, "ok", {}, 0}, "Malformed response:\nok"},
      {"escape sequences and NULs are shown escaped",
       {502, std::string("<b>\x1b]52;c;eA==\x07\0</b>\n", 21), {}, 0},
       "Malformed response:\n<b>\\x1b]52;c;eA==\\x07\\x00</b>\n"},
      {"redirect",
       {302, R"({"success":true})", {{"Location", "/elsewhere"}}, 0},
       "Unexpected response code: 302"},
      {"redirect without body", {301, "", {{"Location", "/elsewhere"}}, 0}, "Empty response"},
      {"data is a string",
       {200, R"({"success":true,"column_names":["a"],"data":"x"})", {}, 0},
       "Could not parse response."},
      {"row is an object",
       {200, R"({"success":true,"data":[{"a":1}]})", {}, 0},
       "Could not parse response."},
      {"a row after rows is an object",
       {200, R"({"success":true,"data":[["a"],[{}],{"a":1}]})", {}, 0},
       "Could not parse response."},
      {"error is a string",
       {200, R"({"success":false,"error":"nope"})", {}, 0},
       R"(Malformed response:
{"success":false,"error":"nope"})"},
      {"success is a string",
       {200, R"({"success":"yes"})", {}, 0},
       "Malformed response:\n{\"success\":\"yes\"}"},
      {"deeply nested", {200, deep, {}, 0}, nullptr /* checked below */},
      // A gateway's JSON, which is not the service's envelope.
      {"502 with an empty object", {502, "{}", {}, 0}, "Server error"},
      {"504 with a gateway's message",
       {504, R"({"message":"Endpoint request timed out"})", {}, 0},
       "Server error"},
      // A 2xx reply without "success" reports no failure of the service's.
      {"200 with success null",
       {200, R"({"success":null})", {}, 0},
       "The reply did not say whether the request succeeded."},
      {"200 with an empty object",
       {200, "{}", {}, 0},
       "The reply did not say whether the request succeeded."},
      {"200 with a gateway's message",
       {200, R"({"message":"Accepted"})", {}, 0},
       "The reply did not say whether the request succeeded."},
  };
  // One client serves every case and every way of sending, so no state may carry over from one
  // reply to the next.
  auto client = Client();
  for (const Case& c : cases) {
    // There are three ways to send: a read-only query outside a transaction, a write outside a
    // transaction, and a read-only statement inside transaction "t1".
    const struct {
      const char* what;
      bool read_only;
      const char* transaction;
    } sent_as[] = {{"a query", true, ""}, {"a write", false, ""}, {"in a transaction", true, "t1"}};
    for (const auto& as : sent_as) {
      SCOPED_TRACE(std::string(c.label) + ", " + as.what);
      // Clears the log so that the count of one request at the end covers only this call.
      service_.ClearRequests();
      service_.SetReply("POST", "/sql", c.reply);
      // The third argument is left empty; the fourth marks the statement as read-only.
      auto reply = client->Sql("select 1", as.transaction, {}, as.read_only);
      // Only a read-only statement outside a transaction can be resent. A read-only statement
      // inside "t1" is not, so it is judged like a write.
      const bool resendable = as.read_only && std::string(as.transaction).empty();
      // For example, "502 html" sent as a write is unstated and not resendable, so it is kNetwork.
      // "500" is stated, so it is kService in all three ways.
      const ErrorKind kind = resendable || c.stated ? ErrorKind::kService : ErrorKind::kNetwork;
      // Matched by label because this case has no fixed error text; its message depends on the
      // echo limit.
      if (std::string(c.label) == "deeply nested") {
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().kind(), kind);
        EXPECT_EQ(reply.error().message().rfind("Malformed response:\n", 0), 0u);
      } else if (c.error == nullptr) {
        EXPECT_THAT(reply, IsOk());
      } else {
        EXPECT_THAT(reply, IsErrorWith(kind, c.error));
      }
      // An outcome left unknown always carries StatusCode::kUnknown, whatever the HTTP status was.
      if (!reply.ok() && kind == ErrorKind::kNetwork) {
        EXPECT_EQ(reply.error().code(), common::StatusCode::kUnknown);
      }
      // A redirect is never followed, and nothing goes twice.
      EXPECT_EQ(service_.requests().size(), 1u);
    }
  }
}

// The code of a failed reply tells a refused request (a failure reply, 400,
// 401, 403) from a service that failed or answered nonsense.
TEST_F(HalvaneClientTest, FailedRepliesCarryTheCodeOfTheirStatus) {
  using common::StatusCode;
  struct Case {
    CannedReply reply;
    StatusCode code;
  };
  const std::string failure = R"({"success":false,"error":{"message":"no"}})";
  // The code follows the status only when the reply is the service's failure envelope. 403 with
  // that envelope gives kPermissionDenied, but 403 with an empty body gives kUnknown. A 200
  // failure reply counts as a refused request.
  const Case cases[] = {
      {{200, failure, {}, 0}, StatusCode::kInvalidArgument},
      {{400, failure, {}, 0}, StatusCode::kInvalidArgument},
      {{401, failure, {}, 0}, StatusCode::kUnauthenticated},
      {{403, "", {}, 0}, StatusCode::kUnknown},  // empty: nothing was said
      {{403, failure, {}, 0}, StatusCode::kPermissionDenied},
      {{404, failure, {}, 0}, StatusCode::kNotFound},
      {{500, failure, {}, 0}, StatusCode::kInternal},
      {{503, failure, {}, 0}, StatusCode::kUnavailable},
      {{502, "<p>gateway</p>", {}, 0}, StatusCode::kUnknown},
      {{302, R"({"success":true})", {}, 0}, StatusCode::kUnknown},
  };
  auto client = Client();
  for (const Case& c : cases) {
    // The trace names the HTTP status, so a failing row can be found.
    SCOPED_TRACE(c.reply.status);
    service_.SetReply("GET", "/verify_token", c.reply);
    // VerifyUser sends GET /verify_token. Every row expects kService, even the empty, HTML and
    // redirect bodies; only the code differs from row to row.
    auto verify = client->VerifyUser("t");
    ASSERT_FALSE(verify.ok());
    EXPECT_EQ(verify.error().kind(), ErrorKind::kService);
    EXPECT_EQ(verify.error().code(), c.code);
  }
}

// A request that cannot reach the host gets the client's hint; one that
// reached it does not.
TEST(HalvaneClientTransport, UnreachableHostGetsTheHint) {
  // Takes a port from a fake service that is destroyed when the block ends, so a connection to it
  // is expected to fail.
  int port = 0;
  {
    FakeService gone;
    port = gone.port();
  }
  RecordingPrinter printer;
  // A zero time limit is passed; the failure comes from the refused connection.
  auto client = NewHalvaneClient("127.0.0.1", port, true, "", false, printer, 0);
  client->SetUnreachableHint("try another host");
  auto reply = client->Sql("select 1", "");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind(), ErrorKind::kNetwork);
  // The hint goes on its own line after the transport's message.
  EXPECT_THAT(reply.error().message(), ::testing::EndsWith("\ntry another host"));

  FakeService service;
  service.SetReply("POST", "/sql", {500, R"({"success":false})", {}, 0});
  auto there = NewHalvaneClient(service.host(), service.port(), true, "", false, printer, 0);
  there->SetUnreachableHint("try another host");
  // With a reachable service, the message is exactly "Server error", with no hint appended.
  EXPECT_THAT(there->Sql("select 1", ""), IsErrorWith(ErrorKind::kService, "Server error"));
}

// A malformed body is echoed as its first kilobyte; the rest is counted.
TEST_F(HalvaneClientTest, MalformedBodyEchoIsBounded) {
  // The page is 50013 bytes, far past the echo limit.
  const std::string page = "<html>" + std::string(50000, 'x') + "</html>";
  service_.SetReply("POST", "/sql", {502, page, {}, 0});
  auto reply = Client()->Sql("select 1", "");
  ASSERT_FALSE(reply.ok());
  // The echo is the first kMalformedEchoBytes bytes, then a newline and the count of the rest.
  // EchoBody is called directly on "ab" plus a two-byte é with a limit of 3: the third byte is the
  // first half of é, so the cut falls back to 2 bytes and 2 are counted as not shown.
  EXPECT_EQ(reply.error().message(), "Malformed response:\n" + page.substr(0, kMalformedEchoBytes) +
                                         "\n(" + std::to_string(page.size() - kMalformedEchoBytes) +
                                         " more bytes not shown)");
  // Never cut inside a character.
  EXPECT_EQ(EchoBody("ab\xC3\xA9", 3), "ab\n(2 more bytes not shown)");
}

// A reply past the size limit is refused without reading on.
TEST_F(HalvaneClientTest, ReplyPastTheSizeLimitIsRefused) {
  // The body is over 5000 bytes, while the limit set below is 1000.
  service_.SetReply(
      "POST", "/sql",
      {200,
       FakeService::SqlReplyBody({"a"}, {"string"}, "[[\"" + std::string(5000, 'x') + "\"]]"),
       {},
       0});
  auto client = Client();
  client->SetMaxReplyBytes(1000);
  constexpr char kTooLarge[] = "The reply is larger than 1000 bytes; it was not read.";
  // A read-only query outside a transaction treats the refusal as the service's answer, coded
  // kResourceExhausted.
  auto reply = client->Sql("select 1", "", {}, /*read_only=*/true);
  EXPECT_THAT(reply, IsErrorWith(ErrorKind::kService, kTooLarge));
  EXPECT_EQ(reply.error().code(), common::StatusCode::kResourceExhausted);
  // To a write it is the service's answer unread: the write may be done.
  reply = client->Sql("insert into t (a) values ('x')", "");
  // The same text, but it becomes kNetwork with code kUnknown, since the write was sent and its
  // reply went unread.
  EXPECT_THAT(reply, IsErrorWith(ErrorKind::kNetwork, kTooLarge));
  EXPECT_EQ(reply.error().code(), common::StatusCode::kUnknown);
  // Restoring the default limit makes the same reply succeed, so the refusal came only from the
  // lowered limit.
  client->SetMaxReplyBytes(kMaxReplyBytes);
  EXPECT_THAT(client->Sql("select 1", ""), IsOk());
}

// Only the rows that are shown are kept; the others are counted as they are
// read.
TEST_F(HalvaneClientTest, RowsPastTheShownOnesAreCountedNotKept) {
  // Builds a JSON array of 5000 rows ["r",1.5], with a comma before every row but the first.
  std::string rows = "[";
  for (int i = 0; i < 5000; ++i) rows += (i ? "," : "") + std::string("[\"r\",1.5]");
  rows += "]";
  service_.SetReply(
      "POST", "/sql",
      {200, FakeService::SqlReplyBody({"a", "b"}, {"string", "float64"}, rows), {}, 0});
  auto reply = Client()->Sql("select 1", "");
  ASSERT_THAT(reply, IsOk());
  // Only kMaxRows rows are kept in Data, while RowCount counts all 5000 that were read.
  EXPECT_EQ(reply->Data.size(), kMaxRows);
  EXPECT_EQ(reply->RowCount, 5000u);
  EXPECT_EQ(reply->ColumnNames, (std::vector<std::string>{"a", "b"}));
}

// One bad value does not lose the reply: invalid UTF-8 shows as U+FFFD and a
// number too large for a double as its text.
TEST_F(HalvaneClientTest, BadValuesKeepTheRestOfTheReply) {
  // The first string holds a raw 0xFF byte and a lone 0xC3 lead byte before "b", followed by an
  // escaped quote. 1e400 and -2E+999 overflow a double, while 1e-400 underflows.
  const std::string body = R"({"success":true,"column_names":["s","f","g"],)"
                           R"("column_types":["string","float64","float64"],)"
                           "\"data\":[[\"a\xff\xc3"
                           R"(b\"",1e400,-2E+999],["ok",0.5,1e-400]]})";
  service_.SetReply("POST", "/sql", {200, body, {}, 0});
  auto reply = Client()->Sql("select 1", "");
  ASSERT_THAT(reply, IsOk());
  ASSERT_EQ(reply->Data.size(), 2u);
  // Each bad byte becomes its own U+FFFD, and the rest of the string is kept.
  EXPECT_EQ(reply->Data[0][0], "a\uFFFD\uFFFDb\"");
  // An overflowing number is kept as its original text in a string, with its case and sign as
  // written.
  EXPECT_EQ(reply->Data[0][1], "1e400");
  EXPECT_EQ(reply->Data[0][2], "-2E+999");
  EXPECT_EQ(reply->Data[1][0], "ok");
  EXPECT_EQ(reply->Data[1][1], 0.5);
  // An underflowing number still parses, as zero, and stays a number.
  EXPECT_EQ(reply->Data[1][2], 0.0);
}

TEST(TolerantJsonText, OnlyWhatAStrictReaderRefusesChanges) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {R"({"a":[1,-2.5e3,"x"]})", R"({"a":[1,-2.5e3,"x"]})"},
      {"[1e400]", R"(["1e400"])"},
      {"[" + std::string(400, '9') + "]", "[\"" + std::string(400, '9') + "\"]"},
      {"[1e-400,0.0000e999]", "[1e-400,0.0000e999]"},
      {R"(["1e400"])", R"(["1e400"])"},  // inside a string nothing is a number
      {"[\"\\\"1e400\"]", "[\"\\\"1e400\"]"},
      {"[\"\xe2\x82\"]", "[\"\xEF\xBF\xBD\xEF\xBF\xBD\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(TolerantJsonText(c.text), c.want);
  }
}

// The unknown "extra" key is ignored, and a null cell stays null instead of failing the decode.
TEST_F(HalvaneClientTest, SqlDecodesTheReply) {
  service_.SetReply(
      "POST", "/sql",
      {200,
       R"({"success":true,"column_names":["id","n"],"column_types":["string","float64"],"data":[["a",1.5],["b",null]],"time_ms":12,"transaction":"txn_1","extra":{"x":1}})",
       {},
       0});
  auto reply = Client()->Sql("select 1", "");
  ASSERT_THAT(reply, IsOk());
  EXPECT_TRUE(reply->Success);
  EXPECT_EQ(reply->ColumnNames, (std::vector<std::string>{"id", "n"}));
  EXPECT_EQ(reply->ColumnTypes, (std::vector<std::string>{"string", "float64"}));
  ASSERT_EQ(reply->Data.size(), 2u);
  EXPECT_EQ(reply->Data[0][1], nlohmann::json(1.5));
  EXPECT_TRUE(reply->Data[1][1].is_null());
  EXPECT_EQ(reply->TimeMs, 12);
  EXPECT_EQ(reply->Transaction, "txn_1");
}

// Every request gets the same success reply, whatever its path.
TEST_F(HalvaneClientTest, SqlSendsTheTextAsPlainBytes) {
  service_.SetDefaultReply({200, R"({"success":true})", {}, 0});
  auto client = Client("token_abc");
  // The text holds a NUL before "x", raw 0xFF and 0xFE bytes, and characters that form encoding
  // would change. The body must arrive byte for byte.
  static constexpr char kText[] = "select 'a&b=c'\n  from t; -- \xff\xfe \0x %20+";
  // The length comes from sizeof minus the terminator, because strlen would stop at the embedded
  // NUL.
  const std::string text(kText, sizeof kText - 1);
  ASSERT_THAT(client->Sql(text, ""), IsOk());
  ASSERT_THAT(client->Sql("commit", "txn a&b"), IsOk());

  auto reqs = service_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/sql");
  EXPECT_EQ(reqs[0].body, text);
  // The client sets no Content-Type header for the body.
  EXPECT_FALSE(reqs[0].HasHeader("content-type"));
  EXPECT_EQ(reqs[0].Header("X-Auth-Token"), "token_abc");
  // The transaction goes in the query string, form-encoded: the space becomes "+" and "&" becomes
  // "%26". Compare the path encoding in UserSchemaPath, where a space is "%20".
  EXPECT_EQ(reqs[1].target, "/sql?transaction=txn+a%26b");
  EXPECT_EQ(reqs[1].body, "commit");
}

// The fake service's HTTP parser drops headers with empty values, so this
// one request is read off a raw socket.
std::string CaptureOneRawRequest(const std::function<void(int port)>& send) {
  // Binds to loopback on port 0 so that the kernel picks a free port; getsockname then reads which
  // one it chose.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string raw;
  // The server thread accepts exactly one connection and appends everything it reads into raw,
  // which the caller returns after the join.
  std::thread server([&] {
    int conn = accept(listener, nullptr, nullptr);
    char buf[4096];
    // Read the whole request (headers and Content-Length bytes of body), so
    // that closing the socket does not reset the connection.
    auto complete = [&] {
      // For example, if the headers end at offset 100 and Content-Length is 8, the request is
      // complete at 112 bytes. With no Content-Length header, the end of the headers is enough.
      size_t end = raw.find("\r\n\r\n");
      if (end == std::string::npos) return false;
      size_t cl = raw.find("Content-Length: ");
      size_t body = cl == std::string::npos ? 0 : std::stoul(raw.substr(cl + 16));
      return raw.size() >= end + 4 + body;
    };
    while (!complete()) {
      ssize_t n = read(conn, buf, sizeof buf);
      // Stops on end of stream or a read error, even if the request is incomplete.
      if (n <= 0) break;
      raw.append(buf, static_cast<size_t>(n));
    }
    // A minimal HTTP reply whose 16-byte body is exactly {"success":true}, so the client's call
    // succeeds.
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n{\"success\":true}";
    // sizeof minus one leaves out the string's terminating NUL.
    EXPECT_GT(write(conn, reply, sizeof reply - 1), 0);
    close(conn);
  });
  // The send runs on this thread while the server thread waits in accept. The join makes sure raw
  // is fully written before it is read.
  send(ntohs(addr.sin_port));
  server.join();
  close(listener);
  return raw;
}

// The raw capture shows the header name in lowercase, with nothing after the colon when the token
// is empty.
TEST_F(HalvaneClientTest, AnonymousRequestsCarryAnEmptyTokenHeader) {
  std::string raw = CaptureOneRawRequest([&](int port) {
    auto client = NewHalvaneClient("127.0.0.1", port, true, "", false, printer_, 5000);
    EXPECT_THAT(client->Sql("select 1", ""), IsOk());
  });
  EXPECT_THAT(raw, ::testing::StartsWith("POST /sql HTTP/1.1\r\n"));
  EXPECT_THAT(raw, ::testing::HasSubstr("\r\nx-auth-token:\r\n"));
  EXPECT_THAT(raw, ::testing::Not(::testing::HasSubstr("Content-Type")));

  // SetToken replaces the token for requests sent after it. The request carries no query string
  // when no transaction is given.
  service_.SetDefaultReply({200, R"({"success":true})", {}, 0});
  auto client = Client("");
  client->SetToken("token_new");
  ASSERT_THAT(client->Sql("select 2", ""), IsOk());
  auto reqs = service_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("x-auth-token"), "token_new");
  EXPECT_EQ(reqs[0].query, "");
}

TEST_F(HalvaneClientTest, TokenWithLineBreakIsRefusedBeforeSending) {
  // The line break in this token would add a second header. The value is refused before any
  // connection is made, so the service logs nothing.
  auto client = Client("token_a\r\nx-admin: 1");
  auto reply = client->Sql("select 1", "");
  EXPECT_THAT(reply, IsErrorWith(ErrorKind::kNetwork,
                                 "Invalid value for the request header x-auth-token."));
  EXPECT_TRUE(service_.requests().empty());
}

// The token passed to VerifyUser, not the one the client was built with, goes in the header. The
// body is empty, and user_id must be a string: a number fails the parse.
TEST_F(HalvaneClientTest, VerifyUser) {
  service_.SetReply("GET", "/verify_token",
                    {200, R"({"success":true,"user_id":"user_1","username":"larch"})", {}, 0});
  auto client = Client("configured");
  auto user = client->VerifyUser("token_checked");
  ASSERT_THAT(user, IsOk());
  EXPECT_EQ(user->first, "user_1");
  EXPECT_EQ(user->second, "larch");
  auto reqs = service_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/verify_token");
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_EQ(reqs[0].Header("x-auth-token"), "token_checked");

  service_.SetReply("GET", "/verify_token",
                    {200, R"({"success":true,"user_id":5,"username":"larch"})", {}, 0});
  EXPECT_THAT(client->VerifyUser("t"),
              IsErrorWith(ErrorKind::kService, "Could not parse response."));
  service_.SetReply("GET", "/verify_token",
                    {401, R"({"success":false,"error":{"message":"Invalid token"}})", {}, 0});
  EXPECT_THAT(client->VerifyUser("t"), IsErrorWith(ErrorKind::kService, "Invalid token"));
}

// The token over plain HTTP to this machine goes straight to the service,
// whatever proxy the environment names: a proxy would read it in the clear.
TEST_F(HalvaneClientTest, TheTokenOverPlainHttpNeverGoesThroughAProxy) {
  ::halvane::testing::ProxyRecorder proxy;
  // Without a proxy URL the check below would prove nothing.
  ASSERT_FALSE(proxy.url().empty());
  ::halvane::testing::ScopedEnv env;
  // Unsets NO_PROXY in both cases, so no exemption from the environment can explain a direct
  // connection.
  env.Set("NO_PROXY", std::nullopt).Set("no_proxy", std::nullopt);
  // Names the recording proxy under both cases of both variable names.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) {
    env.Set(name, proxy.url());
  }
  service_.SetReply("GET", "/verify_token",
                    {200, R"({"success":true,"user_id":"user_1","username":"larch"})", {}, 0});
  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 0});
  auto client = Client("SECRET");
  EXPECT_THAT(client->VerifyUser("SECRET"), IsOk());
  EXPECT_THAT(client->Sql("select 1", ""), IsOk());
  EXPECT_EQ(service_.requests().size(), 2u);
  // The service saw both requests, while the proxy received no byte.
  EXPECT_EQ(proxy.received(), "");
}

// A non-empty token and a non-empty user id lead to /schema/user/ plus the percent-encoded id (a
// slash becomes "%2F", a space "%20"). If either is empty, the path is plain /schema. The reply
// must carry "schema" as an object; a missing value or an array fails the parse.
TEST_F(HalvaneClientTest, UserSchemaPath) {
  service_.SetDefaultReply({200, R"({"success":true,"schema":{"name":"db"}})", {}, 0});
  struct Case {
    const char* token;
    const char* user_id;
    const char* target;
  };
  const Case cases[] = {
      {"token_a", "user_1", "/schema/user/user_1"},
      {"token_a", "a/b c", "/schema/user/a%2Fb%20c"},
      {"", "user_1", "/schema"},
      {"token_a", "", "/schema"},
  };
  auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    service_.ClearRequests();
    auto schema = client->UserSchema(c.token, c.user_id);
    ASSERT_THAT(schema, IsOk());
    EXPECT_EQ((*schema)["name"], "db");
    auto reqs = service_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, c.target);
    EXPECT_EQ(reqs[0].Header("x-auth-token"), c.token);
  }
  service_.SetDefaultReply({200, R"({"success":true})", {}, 0});
  EXPECT_THAT(client->UserSchema("t", "u"),
              IsErrorWith(ErrorKind::kService, "Could not parse response."));
  service_.SetDefaultReply({200, R"({"success":true,"schema":[1]})", {}, 0});
  EXPECT_THAT(client->UserSchema("t", "u"),
              IsErrorWith(ErrorKind::kService, "Could not parse response."));
}

// The service's message is shown up to a kilobyte, escaped, with the count
// of what was left out.
TEST_F(HalvaneClientTest, LongServiceMessageIsCut) {
  const std::string message = "\u202e" + std::string(5000, 'm');
  service_.SetReply(
      "POST", "/sql",
      {400, nlohmann::json{{"success", false}, {"error", {{"message", message}}}}.dump(), {}, 0});
  EXPECT_THAT(
      Client()->Sql("select 1", ""),
      IsErrorWith(ErrorKind::kService, "\\u202e" + std::string(kServiceMessageBytes - 3, 'm') +
                                           "\n(3979 more bytes not shown)"));
}

// A token the service echoes back is masked in every text made from the
// reply: the message, the echo of a malformed body, the debug dump, and in
// the answer to a token check, the token being checked.
TEST_F(HalvaneClientTest, EchoedTokenIsMasked) {
  // The masked form keeps the "token_" prefix and puts an asterisk in place of each character
  // after it, so its length stays the same.
  const std::string token = "token_0123456789abcdefghijkl";
  const std::string masked = "token_**********************";
  struct Case {
    const char* label;
    CannedReply reply;
    std::string error;
  };
  const Case cases[] = {
      {"message",
       {401, R"({"success":false,"error":{"message":"bad token )" + token + R"("}})", {}, 0},
       "bad token " + masked},
      {"malformed body",
       {502, "<p>" + token + "</p>", {}, 0},
       "Malformed response:\n<p>" + masked + "</p>"},
  };
  // Debug is on, so the dump of each reply also reaches printer_ and must be masked there.
  auto client = Client(token, 60000, /*debug=*/true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    service_.SetReply("POST", "/sql", c.reply);
    service_.SetReply("GET", "/verify_token", c.reply);
    EXPECT_THAT(client->Sql("select 1", "", {}, /*read_only=*/true),
                IsErrorWith(ErrorKind::kService, c.error));
    // This second client has an empty token of its own. The token it checks through VerifyUser is
    // still masked in the error.
    auto verify = Client("", 60000)->VerifyUser(token);
    EXPECT_THAT(verify, IsErrorWith(ErrorKind::kService, c.error));
  }
  // Nothing printed by either client contains the token, while its masked form does appear.
  EXPECT_EQ(printer_.all().find(token), std::string::npos) << printer_.all();
  EXPECT_THAT(printer_.all(), HasSubstr(masked));
}

TEST_F(HalvaneClientTest, SlowServiceRunsIntoTheTimeLimit) {
  // The reply is held back 3000 ms against a 200 ms limit. The result is kTimeout, not kNetwork.
  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 3000});
  auto reply = Client("t", /*timeout_ms=*/200)->Sql("select 1", "");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind(), ErrorKind::kTimeout);
}

// With no hint set, the message is still not empty.
TEST(HalvaneClientTransport, UnreachableServiceIsANetworkError) {
  int port = 0;
  {
    FakeService gone;
    port = gone.port();
  }
  RecordingPrinter printer;
  auto client = NewHalvaneClient("127.0.0.1", port, true, "", false, printer, 5000);
  auto reply = client->Sql("select 1", "");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind(), ErrorKind::kNetwork);
  EXPECT_FALSE(reply.error().message().empty());
}

// Each item of the dump is a line of its own, also when the request fails
// before a reply, so that the error printed after it starts a line.
TEST_F(HalvaneClientTest, DebugPrintsUrlRequestAndBodyOnLinesOfTheirOwn) {
  // Both calls share one printer line stream, so their dumps follow one another.
  service_.SetDefaultReply({200, R"({"success":true})", {}, 0});
  auto client = Client("t", 60000, /*debug=*/true);
  ASSERT_THAT(client->Sql("select 1", "txn_1"), IsOk());
  ASSERT_THAT(client->VerifyUser("t"), IsOk());
  const std::string url = "http://127.0.0.1:" + std::to_string(service_.port());
  // The URL line appears once for the client. The request line shows "/sql" without the
  // transaction query, and each reply body is followed by a newline.
  EXPECT_EQ(printer_.out(), "url: " + url + "\nPOST /sql\n" + R"({"success":true})" +
                                "\nGET /verify_token\n" + R"({"success":true})" + "\n");

  int port = 0;
  {
    FakeService gone;
    port = gone.port();
  }
  RecordingPrinter printer;
  auto unreachable = NewHalvaneClient("127.0.0.1", port, true, "", true, printer, 5000);
  ASSERT_FALSE(unreachable->Sql("select 1", "").ok());
  // When no reply comes, the URL and request lines are still printed, each ending its own line.
  EXPECT_EQ(printer.out(), "url: http://127.0.0.1:" + std::to_string(port) + "\nPOST /sql\n");
}

// The dump of a body is escaped and bounded too.
TEST_F(HalvaneClientTest, DebugDumpIsEscapedAndBounded) {
  // The body is the opening tag, ESC "[2J", kDebugEchoBytes of "y" and the closing tag. That is 17
  // bytes over the limit, which is why 17 are counted as not shown.
  const std::string body = "<html>\x1b[2J" + std::string(kDebugEchoBytes, 'y') + "</html>";
  service_.SetDefaultReply({502, body, {}, 0});
  auto client = Client("t", 60000, /*debug=*/true);
  EXPECT_FALSE(client->Sql("select 1", "").ok());
  const std::string out = printer_.out();
  // The raw escape byte never reaches the output; it is shown as the text "\x1b".
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_THAT(out, HasSubstr("<html>\\x1b[2Jyyy"));
  EXPECT_THAT(out, HasSubstr("\n(17 more bytes not shown)"));
  // The whole dump stays near the limit instead of holding the full body.
  EXPECT_LT(out.size(), kDebugEchoBytes + 200);
}

// A null key counts as absent: null column_names gives an empty list, a null row gives an empty
// row, and a null transaction gives "".
TEST(ReplyDecoding, AbsentAndNullKeysAreEmpty) {
  auto reply = DecodeSqlResponse(nlohmann::json::parse(
      R"({"success":true,"column_names":null,"data":[null,["x"]],"transaction":null})"));
  ASSERT_THAT(reply, IsOk());
  EXPECT_TRUE(reply->ColumnNames.empty());
  ASSERT_EQ(reply->Data.size(), 2u);
  EXPECT_TRUE(reply->Data[0].empty());
  EXPECT_EQ(reply->Transaction, "");

  // A null document decodes as a failure with no error object, not as a decoding fault.
  auto envelope = DecodeFailureResponse(nlohmann::json::parse("null"));
  ASSERT_THAT(envelope, IsOk());
  EXPECT_FALSE(envelope->Success);
  EXPECT_FALSE(envelope->Error.has_value());
}

// The rows move out of the document one by one; a fault anywhere in the
// reply, after rows already taken too, still refuses it whole.
TEST(ReplyDecoding, RowsAreTakenInOrderAndAFaultAnywhereRefusesTheReply) {
  // The rows mix a nested object, a null row, an empty row and a nested array, to show that each
  // cell is carried over unchanged.
  const nlohmann::json body = nlohmann::json::parse(
      R"({"success":true,"data":[["a",1,{"k":[2]}],null,[],[[null],"b"]],"transaction":"t1"})");
  auto reply = DecodeSqlResponse(body);
  ASSERT_THAT(reply, IsOk());
  ASSERT_EQ(reply->Data.size(), 4u);
  for (size_t r = 0; r < reply->Data.size(); ++r) {
    SCOPED_TRACE(r);
    const nlohmann::json& row = body["data"][r];
    // Each decoded row must equal its source row, except that a null row compares as an empty
    // array.
    EXPECT_EQ(nlohmann::json(reply->Data[r]), row.is_null() ? nlohmann::json::array() : row);
  }
  EXPECT_EQ(reply->RowCount, 4u);
  EXPECT_EQ(reply->Transaction, "t1");

  // Each text fails with the same kInvalidArgument message. These include a non-array row after
  // good rows, data as an object, column_names as a string and transaction as a number.
  for (const char* text : {
           R"({"success":true,"data":[["a"],[1],{"a":1}]})",
           R"({"success":true,"data":[["a"],"x"]})",
           R"({"success":true,"data":[["a"],[1],7]})",
           R"({"success":true,"data":{"0":["a"]}})",
           R"({"success":true,"data":[["a"]],"column_names":"v"})",
           R"({"success":true,"data":[["a"]],"transaction":5})",
       }) {
    SCOPED_TRACE(text);
    EXPECT_THAT(DecodeSqlResponse(nlohmann::json::parse(text)),
                IsErrorWith(ErrorKind::kInvalidArgument, "the reply is not a valid SQL reply"));
  }
}

// A string code is kept as its contents, and a number as its JSON text, for example "6" or "-1.5".
// An array in that place fails the decode.
TEST(ReplyDecoding, ErrorCodeIsAStringOrANumber) {
  for (const char* code : {R"("ALREADY_EXISTS")", "6", "-1.5"}) {
    SCOPED_TRACE(code);
    auto envelope = DecodeFailureResponse(nlohmann::json::parse(
        std::string(R"({"success":false,"error":{"message":"m","code":)") + code + "}}"));
    ASSERT_THAT(envelope, IsOk());
    ASSERT_TRUE(envelope->Error.has_value());
    EXPECT_EQ(envelope->Error->Message, "m");
    EXPECT_EQ(envelope->Error->Code, nlohmann::json::parse(code).is_string()
                                         ? nlohmann::json::parse(code).get<std::string>()
                                         : std::string(code));
  }
  EXPECT_FALSE(DecodeFailureResponse(
                   nlohmann::json::parse(R"({"success":false,"error":{"message":"m","code":[]}})"))
                   .ok());
}

}  // namespace
}  // namespace halvane::cli
