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
  if (!rpc || *rpc == StatusCode::kOk) return std::nullopt;
  return rpc;
}

}  // namespace

common::Error MalformedReply(std::string_view what) {
  return Error::Service(StatusCode::kInternal,
                        Format("The service returned a malformed {}.", what));
}

common::Error ErrorFromJson(const Json& reply, long http_status) {
  StatusCode code =
      http_status != 0 ? common::StatusCodeFromHttpStatus(http_status) : StatusCode::kUnknown;
  std::string message;
  if (const auto* nested = common::FindJsonMember(reply, "error");
      nested != nullptr && nested->is_object()) {
    // Google's shape: "code" repeats the HTTP status and "status" names the
    // code. The emulator's gateway nests its RPC code under "code" alone.
    std::string status;
    common::ReadJsonMember(*nested, "message", message);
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
  if (message.empty()) {
    message = http_status != 0 ? Format("HTTP status {}", http_status)
                               : std::string("The service reported an error without a message.");
  }
  return Error::Service(code, std::move(message));
}

common::Error ErrorFromReply(long http_status, std::string_view body) {
  auto parsed = common::ParseJson(body);
  if (parsed.ok() && parsed->is_object()) return ErrorFromJson(*parsed, http_status);
  return Error::Service(common::StatusCodeFromHttpStatus(http_status),
                        Format("HTTP status {}", http_status));
}

}  // namespace halvane::spanner
