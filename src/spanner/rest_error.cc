/*
 * Turns failed REST replies and transport failures into Errors. ErrorFromReply parses a body and
 * passes any object to ErrorFromJson, which reads the nested or flat error shape and otherwise
 * falls back on the HTTP status. ReadError, WriteError, UnreadableWriteReply and ChangeWaitError
 * then reshape transport errors by whether the request changes something. Reads never report an
 * unknown outcome. Writes that went out become UnknownOutcome errors whose kind follows the cause.
 * MalformedReply and InvalidJsonReply give INTERNAL service errors for replies of the wrong form.
 */
#include "spanner/rest_error.h"

#include "common/format.h"
#include "common/json_reader.h"

namespace halvane::spanner {

using common::Error;
using common::Format;
using common::StatusCode;
using Json = nlohmann::json;

namespace {

// An RPC code (1 to 16) other than OK; none for anything else, HTTP statuses
// included.
std::optional<StatusCode> RpcCode(const Json& object) {
  int64_t number = -1;
  if (!common::ReadJsonMember(object, "code", number)) return std::nullopt;
  auto rpc = common::StatusCodeFromNumber(number);
  // A "code" of 0 is refused so that an error body never yields OK; the caller then keeps the code
  // it already had.
  if (!rpc || *rpc == StatusCode::kOk) return std::nullopt;
  return rpc;
}

// "The commit's outcome is unknown: it was sent and ..., so it may have been
// applied." with the code that says so and the kind of `cause`.
Error UnknownOutcome(std::string_view what, std::string_view how, const Error& cause) {
  std::string message = Format(
      "The {}'s outcome is unknown: it was {}, so it may have been applied. Check before "
      "retrying. ({})",
      what, how, cause.message());
  // The kind follows the cause so callers still see a timeout, cancel or network failure, while
  // the code becomes UNKNOWN; a timeout keeps Error::Timeout's own code.
  switch (cause.kind()) {
    case common::ErrorKind::kTimeout:
      return Error::Timeout(std::move(message));
    case common::ErrorKind::kCancelled:
      return Error::Cancelled(StatusCode::kUnknown, std::move(message));
    case common::ErrorKind::kNetwork:
      return Error::Network(StatusCode::kUnknown, std::move(message));
    default:
      return Error::Service(StatusCode::kUnknown, std::move(message));
  }
}

}  // namespace

common::Error MalformedReply(std::string_view what) {
  return Error::Service(StatusCode::kInternal,
                        Format("The service returned a malformed {}.", what));
}

common::Error MalformedReply(std::string_view what, const common::Error& why) {
  std::string detail = why.message();
  // Within the sentence: "Invalid INT64 value: ..." reads "invalid INT64 ...".
  if (detail.size() > 1 && detail[0] >= 'A' && detail[0] <= 'Z' && detail[1] >= 'a' &&
      detail[1] <= 'z') {
    detail[0] = static_cast<char>(detail[0] - 'A' + 'a');
  }
  while (!detail.empty() && detail.back() == '.') detail.pop_back();
  return Error::Service(StatusCode::kInternal,
                        Format("The service returned a malformed {}: {}.", what, detail));
}

common::Error ErrorFromJson(const Json& reply, long http_status) {
  // With status 0 (a streamed error), UNKNOWN stands unless the body names a code.
  StatusCode code =
      http_status != 0 ? common::StatusCodeFromHttpStatus(http_status) : StatusCode::kUnknown;
  std::string message;
  if (const auto* nested = common::FindJsonMember(reply, "error");
      nested != nullptr && nested->is_object()) {
    // Google's shape: "code" repeats the HTTP status and "status" names the
    // code. The emulator's gateway nests its RPC code under "code" alone.
    std::string status;
    common::ReadJsonMember(*nested, "message", message);
    // A known "status" name wins over "code", since in Google's shape "code" is the HTTP status:
    // {"error":{"code":404,"status":"NOT_FOUND"}} gives NOT_FOUND, and {"error":{"code":5}} gives
    // code 5 through RpcCode.
    if (common::ReadJsonMember(*nested, "status", status) &&
        common::StatusCodeFromName(status).has_value()) {
      code = *common::StatusCodeFromName(status);
    } else if (auto rpc = RpcCode(*nested)) {
      code = *rpc;
    }
  } else if (auto rpc = RpcCode(reply)) {
    // The emulator's flat shape: "code" is the RPC code itself.
    code = *rpc;
    common::ReadJsonMember(reply, "message", message);
  } else {
    common::ReadJsonMember(reply, "message", message);
  }
  // An empty or missing message still yields readable text, naming the HTTP status when there is
  // one.
  if (message.empty()) {
    message = http_status != 0 ? Format("HTTP status {}", http_status)
                               : std::string("The service reported an error without a message.");
  }
  return Error::Service(code, std::move(message));
}

common::Error ErrorFromReply(long http_status, std::string_view body) {
  auto parsed = common::ParseJson(body);
  // A body that is not JSON, or is JSON but not an object, falls back on the HTTP status alone.
  if (parsed.ok() && parsed->is_object()) return ErrorFromJson(*parsed, http_status);
  return Error::Service(common::StatusCodeFromHttpStatus(http_status),
                        Format("HTTP status {}", http_status));
}

common::Error InvalidJsonReply(const common::Error& why) {
  return Error::Service(StatusCode::kInternal,
                        Format("The Spanner reply is not valid JSON: {}.", why.message()));
}

common::Error ReadError(common::Error error) {
  // A cancel already coded UNKNOWN, meaning it went out, is rewritten as a plain cancellation,
  // because a read has nothing left to check.
  if (error.kind() == common::ErrorKind::kCancelled && error.code() != StatusCode::kCancelled) {
    return Error::Cancelled("The request was cancelled.");
  }
  // UNKNOWN says a write may have been applied; a read has no such outcome.
  if (error.kind() == common::ErrorKind::kNetwork && error.code() == StatusCode::kUnknown) {
    return Error::Network(error.message());
  }
  return error;
}

// ---------------------------------------------------------------------------
// Writes whose outcome is unknown

common::Error WriteError(std::string_view what, common::Error error) {
  // UNKNOWN on the incoming error marks a request that went out whole. Any other code means
  // nothing was applied, and the error passes unchanged.
  const bool sent = error.code() == StatusCode::kUnknown;
  switch (error.kind()) {
    case common::ErrorKind::kNetwork:
      if (!sent) return error;
      return UnknownOutcome(what, "sent and the connection ended before its whole reply came",
                            error);
    case common::ErrorKind::kTimeout:
      // A timeout is always an unknown outcome, with no check of whether the request was sent.
      return UnknownOutcome(what, "sent and no reply came within the time limit", error);
    case common::ErrorKind::kCancelled:
      if (!sent) return error;
      return UnknownOutcome(what, "cancelled after it was sent", error);
    default:
      return error;
  }
}

common::Error UnreadableWriteReply(std::string_view what, const common::Error& why) {
  // The unreadable body is wrapped as kNetwork with UNKNOWN, so the result reads as a cut reply.
  return UnknownOutcome(what, "sent and its reply could not be read",
                        Error::Network(StatusCode::kUnknown, why.message()));
}

common::Error ChangeWaitError(std::string_view what, common::Error error) {
  // The service already accepted the change, so every failed wait ends as an unknown outcome.
  switch (error.kind()) {
    case common::ErrorKind::kTimeout:
      return UnknownOutcome(what, "accepted and did not finish within the wait's deadline", error);
    case common::ErrorKind::kCancelled:
      return UnknownOutcome(what, "accepted and the wait for it was cancelled", error);
    default:
      return UnknownOutcome(what, "accepted and the wait for it failed", error);
  }
}

}  // namespace halvane::spanner
