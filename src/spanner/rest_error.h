// Turns a failed REST reply into an Error with the canonical status code the
// peer meant. Two shapes arrive: the emulator's flat {"code": N, "message"}
// (N an RPC code) and Google's {"error": {"code": HTTP status, "message",
// "status": "NOT_FOUND"}}. A body of neither shape falls back on the HTTP
// status.
#pragma once

#include <string_view>

#include "common/result.h"

namespace halvane::spanner {

// Requires: `http_status` is not a 2xx status.
common::Error ErrorFromReply(long http_status, std::string_view body);

// A reply that does not have the form the caller expects: "The service
// returned a malformed WHAT.", code INTERNAL.
common::Error MalformedReply(std::string_view what);

}  // namespace halvane::spanner
