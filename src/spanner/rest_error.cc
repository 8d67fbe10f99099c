#include "spanner/rest_error.h"

#include "common/format.h"
#include "common/json_reader.h"

namespace halvane::spanner {

using common::Error;
using common::Format;
using common::StatusCode;

common::Error MalformedReply(std::string_view what) {
  return Error::Service(StatusCode::kInternal,
                        Format("The service returned a malformed {}.", what));
}

common::Error ErrorFromReply(long http_status, std::string_view body) {
  StatusCode code = common::StatusCodeFromHttpStatus(http_status);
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
