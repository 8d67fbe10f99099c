#include "spanner/rest_error.h"

#include "common/format.h"
#include "common/json_reader.h"

namespace halvane::spanner {

using common::Error;
using common::Format;
using common::StatusCode;

StatusCode CodeFromHttpStatus(long http_status) {
  switch (http_status) {
    case 400:
      return StatusCode::kInvalidArgument;
    case 401:
      return StatusCode::kUnauthenticated;
    case 403:
      return StatusCode::kPermissionDenied;
    case 404:
      return StatusCode::kNotFound;
    case 409:
      return StatusCode::kAborted;
    case 412:
      return StatusCode::kFailedPrecondition;
    case 416:
      return StatusCode::kOutOfRange;
    case 429:
      return StatusCode::kResourceExhausted;
    case 499:
      return StatusCode::kCancelled;
    case 501:
      return StatusCode::kUnimplemented;
    case 503:
      return StatusCode::kUnavailable;
    case 504:
      return StatusCode::kDeadlineExceeded;
    default:
      if (http_status >= 500) return StatusCode::kInternal;
      return StatusCode::kUnknown;
  }
}

common::Error MalformedReply(std::string_view what) {
  return Error::Service(StatusCode::kInternal,
                        Format("The service returned a malformed {}.", what));
}

common::Error ErrorFromReply(long http_status, std::string_view body) {
  StatusCode code = CodeFromHttpStatus(http_status);
  std::string message;
  auto parsed = common::ParseJson(body);
  if (parsed.ok() && parsed->is_object()) {
    if (const auto* nested = common::FindJsonMember(*parsed, "error");
        nested != nullptr && nested->is_object()) {
      // Google's shape: "code" repeats the HTTP status; "status" names the code.
      std::string status;
      common::ReadJsonMember(*nested, "message", message);
      if (common::ReadJsonMember(*nested, "status", status)) {
        if (auto named = common::StatusCodeFromName(status)) code = *named;
      }
    } else if (int64_t number = -1; common::ReadJsonMember(*parsed, "code", number)) {
      // The emulator's flat shape: "code" is the RPC code itself.
      if (auto rpc = common::StatusCodeFromNumber(number); rpc && *rpc != StatusCode::kOk) {
        code = *rpc;
      }
      common::ReadJsonMember(*parsed, "message", message);
    }
  }
  if (message.empty()) message = Format("HTTP status {}", http_status);
  return Error::Service(code, std::move(message));
}

}  // namespace halvane::spanner
