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
// returned a malformed WHAT.", kService with code INTERNAL. It is the
// service's fault, and sending the request again would most likely get the
// same reply: it is never retried.
common::Error MalformedReply(std::string_view what);
// The same with what was wrong: "The service returned a malformed WHAT: WHY."
common::Error MalformedReply(std::string_view what, const common::Error& why);

// The error of a request that changes nothing that needs checking (a read, a
// poll, a session's set-up, a rollback): its outcome is never unknown, so
// one cancelled is CANCELLED ("The request was cancelled."), and one whose
// reply was cut is UNAVAILABLE, also once it went out, as a cancelled or
// broken read is everywhere. Every other error passes as it is.
common::Error ReadError(common::Error error);

// A reply whose body is not JSON (`why`): "The Spanner reply is not valid
// JSON: WHY.", code INTERNAL.
common::Error InvalidJsonReply(const common::Error& why);

// -- Writes whose outcome is unknown ------------------------------------------
// A request that changes something (`what`: "commit", "DDL change") may have
// been applied once it went out whole, whatever became of its reply. Such a
// failure must not read as one that is safe to send again: its code is
// UNKNOWN (DEADLINE_EXCEEDED past a time limit) and its message says "The
// WHAT's outcome is unknown: it was HOW, so it may have been applied. Check
// before retrying. (CAUSE)". Its kind stays that of what happened.

// The error of a write's request: a reply cut after the request went out
// (kNetwork, UNKNOWN), the time limit, or a cancel after the request went out
// whole (kCancelled, UNKNOWN) become unknown outcomes; every other error
// passes as it is (nothing was sent, or the service answered).
common::Error WriteError(std::string_view what, common::Error error);
// A success reply to a write whose body cannot be read as its reply (`why`):
// an unknown outcome (kNetwork, UNKNOWN), since a reply cut in its body can
// look whole.
common::Error UnreadableWriteReply(std::string_view what, const common::Error& why);
// A change the service accepted and whose wait then failed (`error`: the
// wait was cancelled, ran past its deadline, or a poll failed).
common::Error ChangeWaitError(std::string_view what, common::Error error);

}  // namespace halvane::spanner
