/*
 * Tests how failures become common::Error values. ErrorFromReply reads an HTTP status together
 * with a body in either of two forms: the emulator's flat code and message, or the nested error
 * object with a status name. ErrorFromJson reads the error that ends a streamed reply, which has
 * no status of its own. WriteError and ReadError take a request's failure and decide whether it
 * leaves a write's outcome unknown. The ExpectMapped helper runs a table of such failures through
 * one mapping function.
 */
#include "spanner/rest_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace halvane::spanner {
namespace {

using common::StatusCode;

TEST(ErrorFromReply, BothShapesGiveTheCanonicalCode) {
  struct Case {
    const char* label;
    long http;
    const char* body;
    StatusCode code;
    const char* message;
  };
  // The code in the body wins over the HTTP status where it can be read. For "emulator gateway",
  // 400 alone would give kInvalidArgument, but the nested code 11 gives kOutOfRange. For "google
  // status wins over http", 409 alone gives kAborted, but ALREADY_EXISTS gives kAlreadyExists.
  // Where the body's code cannot be used, the HTTP status decides. An unknown status name falls
  // back to 403, giving kPermissionDenied. A flat code of 99 falls back to 400, giving
  // kInvalidArgument. A flat code of 0 falls back to 500, giving kInternal.
  const Case cases[] = {
      {"emulator flat", 400, R"({"code":9,"message":"Duplicate name in schema: u."})",
       StatusCode::kFailedPrecondition, "Duplicate name in schema: u."},
      {"emulator unmarshalled", 500,
       R"({"code": 13, "message": "failed to marshal error message"})", StatusCode::kInternal,
       "failed to marshal error message"},
      {"emulator aborted", 409, R"({"code":10,"message":"Transaction was aborted."})",
       StatusCode::kAborted, "Transaction was aborted."},
      {"emulator gateway", 400, R"({"error":{"code":11,"message":"division by zero"}})",
       StatusCode::kOutOfRange, "division by zero"},
      {"google", 404,
       R"({"error":{"code":404,"message":"Database not found: d","status":"NOT_FOUND"}})",
       StatusCode::kNotFound, "Database not found: d"},
      {"google status wins over http", 409,
       R"({"error":{"code":409,"message":"exists","status":"ALREADY_EXISTS"}})",
       StatusCode::kAlreadyExists, "exists"},
      {"google unknown status", 403, R"({"error":{"code":403,"message":"no","status":"WHAT"}})",
       StatusCode::kPermissionDenied, "no"},
      {"not json", 503, "<html>busy</html>", StatusCode::kUnavailable, "HTTP status 503"},
      {"empty", 401, "", StatusCode::kUnauthenticated, "HTTP status 401"},
      {"flat code out of range", 400, R"({"code":99,"message":"odd"})",
       StatusCode::kInvalidArgument, "odd"},
      {"flat ok code", 500, R"({"code":0,"message":"odd"})", StatusCode::kInternal, "odd"},
      {"message not text", 404, R"({"code":5,"message":7})", StatusCode::kNotFound,
       "HTTP status 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    common::Error e = ErrorFromReply(c.http, c.body);
    // Every reply, even one that is not JSON, is the service's error by kind.
    EXPECT_EQ(e.kind(), common::ErrorKind::kService);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.message(), c.message);
  }
}

// The error that ends a streamed reply has no HTTP status of its own.
TEST(ErrorFromJson, AStreamedErrorKeepsItsOwnCode) {
  struct Case {
    const char* body;
    StatusCode code;
    const char* message;
  };
  // A numeric code and a status name both give kUnavailable. Without a code there is no HTTP
  // status to fall back on, so the result is kUnknown, and an empty error object gets a fixed
  // message.
  const Case cases[] = {
      {R"({"error":{"code":14,"message":"busy"}})", StatusCode::kUnavailable, "busy"},
      {R"({"error":{"code":503,"message":"busy","status":"UNAVAILABLE"}})",
       StatusCode::kUnavailable, "busy"},
      {R"({"error":{"message":"odd"}})", StatusCode::kUnknown, "odd"},
      {R"({"error":{}})", StatusCode::kUnknown, "The service reported an error without a message."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The 0 stands in the HTTP status argument, since a streamed error has none.
    common::Error e = ErrorFromJson(nlohmann::json::parse(c.body), 0);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.message(), c.message);
  }
}

// Most statuses map to one code each, but 500 and 502 both give kInternal, and a status not
// listed, such as 418 or 302, gives kUnknown.
TEST(ErrorFromReply, BareHttpStatusesMapOneToOne) {
  const std::pair<long, StatusCode> cases[] = {
      {400, StatusCode::kInvalidArgument},  {401, StatusCode::kUnauthenticated},
      {403, StatusCode::kPermissionDenied}, {404, StatusCode::kNotFound},
      {409, StatusCode::kAborted},          {412, StatusCode::kFailedPrecondition},
      {416, StatusCode::kOutOfRange},       {429, StatusCode::kResourceExhausted},
      {499, StatusCode::kCancelled},        {501, StatusCode::kUnimplemented},
      {503, StatusCode::kUnavailable},      {504, StatusCode::kDeadlineExceeded},
      {500, StatusCode::kInternal},         {502, StatusCode::kInternal},
      {418, StatusCode::kUnknown},          {302, StatusCode::kUnknown},
  };
  for (const auto& [http, code] : cases) {
    SCOPED_TRACE(http);
    // With an empty body, the HTTP status alone decides the code.
    EXPECT_EQ(ErrorFromReply(http, "").code(), code);
  }
}

// One error as a request's failure becomes: what it was, and what it says.
struct MappedError {
  const char* label;
  // `in` is the error given to the mapping; `kind`, `code` and `message` are what the mapped error
  // must carry.
  common::Error in;
  common::ErrorKind kind;
  StatusCode code;
  const char* message;
};

// Each case is traced by its label, so a failure names the case among the others in the table.
void ExpectMapped(const std::vector<MappedError>& cases,
                  const std::function<common::Error(common::Error)>& map) {
  for (const MappedError& c : cases) {
    SCOPED_TRACE(c.label);
    common::Error e = map(c.in);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.message(), c.message);
  }
}

// What a write's failure says: only what may have reached the service is an
// unknown outcome; the rest passes as it was.
TEST(WriteError, OnlyWhatMayHaveBeenAppliedIsAnUnknownOutcome) {
  using common::Error;
  using common::ErrorKind;
  // A network failure keeps its message, and one with the default code becomes kUnavailable. A cut
  // reply (kUnknown), a timeout, or a cancel after sending gets a message naming the operation
  // ("commit"), saying the outcome is unknown, with the original message in parentheses. A timeout
  // keeps kDeadlineExceeded. The service's own errors pass unchanged, even kUnknown.
  ExpectMapped(
      {
          {"not sent", Error::Network("refused"), ErrorKind::kNetwork, StatusCode::kUnavailable,
           "refused"},
          {"reply cut", Error::Network(StatusCode::kUnknown, "cut"), ErrorKind::kNetwork,
           StatusCode::kUnknown,
           "The commit's outcome is unknown: it was sent and the connection ended before its whole "
           "reply came, so it may have been applied. Check before retrying. (cut)"},
          {"time limit", Error::Timeout("late"), ErrorKind::kTimeout, StatusCode::kDeadlineExceeded,
           "The commit's outcome is unknown: it was sent and no reply came within the time limit, "
           "so "
           "it may have been applied. Check before retrying. (late)"},
          {"cancelled before it went out", Error::Cancelled("stop"), ErrorKind::kCancelled,
           StatusCode::kCancelled, "stop"},
          {"cancelled after it went out", Error::Cancelled(StatusCode::kUnknown, "stop"),
           ErrorKind::kCancelled, StatusCode::kUnknown,
           "The commit's outcome is unknown: it was cancelled after it was sent, so it may have "
           "been "
           "applied. Check before retrying. (stop)"},
          {"the service's answer", Error::Service(StatusCode::kUnknown, "odd"), ErrorKind::kService,
           StatusCode::kUnknown, "odd"},
          {"refused", Error::Service(StatusCode::kAborted, "again"), ErrorKind::kService,
           StatusCode::kAborted, "again"},
      },
      [](Error e) { return WriteError("commit", std::move(e)); });
  // A write whose reply could not be read becomes a network error with kUnknown. Its message names
  // the operation and ends with the malformed-reply message.
  Error unreadable = UnreadableWriteReply("DDL change", MalformedReply("operation"));
  EXPECT_EQ(unreadable.kind(), ErrorKind::kNetwork);
  EXPECT_EQ(unreadable.code(), StatusCode::kUnknown);
  EXPECT_EQ(unreadable.message(),
            "The DDL change's outcome is unknown: it was sent and its reply could not be read, so "
            "it may have been applied. Check before retrying. (The service returned a malformed "
            "operation.)");
}

// A read changes nothing, so no way it fails leaves an outcome unknown: one
// whose reply was cut is UNAVAILABLE, which callers may retry.
TEST(ReadError, AReadHasNoUnknownOutcome) {
  using common::Error;
  using common::ErrorKind;
  // A cut reply becomes kUnavailable with its message kept. A cancel after sending becomes
  // kCancelled with a fixed message. A network error with another code keeps it, and timeouts and
  // service errors pass unchanged.
  ExpectMapped(
      {
          {"reply cut", Error::Network(StatusCode::kUnknown, "transfer closed"),
           ErrorKind::kNetwork, StatusCode::kUnavailable, "transfer closed"},
          {"not sent", Error::Network("refused"), ErrorKind::kNetwork, StatusCode::kUnavailable,
           "refused"},
          {"cancelled after it went out", Error::Cancelled(StatusCode::kUnknown, "stop"),
           ErrorKind::kCancelled, StatusCode::kCancelled, "The request was cancelled."},
          {"refused before it went out",
           Error::Network(StatusCode::kInvalidArgument, "A secret is sent only over HTTPS."),
           ErrorKind::kNetwork, StatusCode::kInvalidArgument, "A secret is sent only over HTTPS."},
          {"the service's answer", Error::Service(StatusCode::kUnknown, "odd"), ErrorKind::kService,
           StatusCode::kUnknown, "odd"},
          {"the time limit", Error::Timeout("late"), ErrorKind::kTimeout,
           StatusCode::kDeadlineExceeded, "late"},
      },
      ReadError);
}

}  // namespace
}  // namespace halvane::spanner
