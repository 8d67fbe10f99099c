// Turns a failed REST reply into an Error with the canonical status code the
// peer meant. Three shapes arrive: the emulator's flat {"code": N,
// "message"} and its gateway's {"error": {"code": N, "message"}} (N an RPC
// code), and Google's {"error": {"code": HTTP status, "message", "status":
// "NOT_FOUND"}}. A body of none of them falls back on the HTTP status.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "common/result.h"

namespace halvane::spanner {

// Requires: `http_status` is not a 2xx status.
common::Error ErrorFromReply(long http_status, std::string_view body);
// The same for a reply already parsed, or for the error that ends a streamed
// reply (`http_status` 0: none, the code is UNKNOWN unless the error names
// one).
common::Error ErrorFromJson(const nlohmann::json& reply, long http_status);

// A reply that does not have the form the caller expects: "The service
// returned a malformed WHAT.", code INTERNAL.
common::Error MalformedReply(std::string_view what);

}  // namespace halvane::spanner
