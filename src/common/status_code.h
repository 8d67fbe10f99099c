// StatusCode: the canonical status codes of remote calls (google.rpc.Code),
// carried by every Error so that callers can act on what went wrong (retry
// an abort, treat a missing resource as absent) whichever peer reported it.
#pragma once

#include <optional>
#include <string_view>

namespace halvane::common {

// The numbers are those of the wire: do not change them.
enum class StatusCode : int {
  kOk = 0,
  kCancelled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
  kUnauthenticated = 16,
};

// The wire name of a code ("NOT_FOUND"); "UNKNOWN" for a number outside the
// list.
std::string_view StatusCodeName(StatusCode code);
// The code of a wire name (exact spelling), or none.
std::optional<StatusCode> StatusCodeFromName(std::string_view name);
// The code of a wire number, or none outside 0 to 16.
std::optional<StatusCode> StatusCodeFromNumber(long long number);
// The code an HTTP error status stands for: its row of the table, else
// INTERNAL for a 5xx status and UNKNOWN for any other.
StatusCode StatusCodeFromHttpStatus(long http_status);

}  // namespace halvane::common
