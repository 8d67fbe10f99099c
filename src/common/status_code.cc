/*
 * Maps status codes to names, numbers and HTTP statuses through one table indexed by code. Two
 * compile-time checks keep the rows in code order, so a code's number indexes its row directly,
 * and keep the non-zero HTTP statuses distinct, so an HTTP lookup matches at most one row.
 */
#include "common/status_code.h"

#include <array>

namespace halvane::common {
namespace {

struct CodeRow {
  StatusCode code;
  std::string_view name;
  // The HTTP status that stands for this code in a reply without a code of
  // its own; 0 for none. Each status belongs to one row at most (409 to
  // ABORTED, not ALREADY_EXISTS), so that the lookup is one-to-one.
  long http_status;
};

// Row i holds code i.
// clang-format off
constexpr std::array<CodeRow, 17> kCodes = {{
    {StatusCode::kOk,                 "OK",                  0},
    {StatusCode::kCancelled,          "CANCELLED",           499},
    {StatusCode::kUnknown,            "UNKNOWN",             0},
    {StatusCode::kInvalidArgument,    "INVALID_ARGUMENT",    400},
    {StatusCode::kDeadlineExceeded,   "DEADLINE_EXCEEDED",   504},
    {StatusCode::kNotFound,           "NOT_FOUND",           404},
    {StatusCode::kAlreadyExists,      "ALREADY_EXISTS",      0},
    {StatusCode::kPermissionDenied,   "PERMISSION_DENIED",   403},
    {StatusCode::kResourceExhausted,  "RESOURCE_EXHAUSTED",  429},
    {StatusCode::kFailedPrecondition, "FAILED_PRECONDITION", 412},
    {StatusCode::kAborted,            "ABORTED",             409},
    {StatusCode::kOutOfRange,         "OUT_OF_RANGE",        416},
    {StatusCode::kUnimplemented,      "UNIMPLEMENTED",       501},
    {StatusCode::kInternal,           "INTERNAL",            0},
    {StatusCode::kUnavailable,        "UNAVAILABLE",         503},
    {StatusCode::kDataLoss,           "DATA_LOSS",           0},
    {StatusCode::kUnauthenticated,    "UNAUTHENTICATED",     401},
}};
// clang-format on

constexpr bool RowsInCodeOrder() {
  for (size_t i = 0; i < kCodes.size(); ++i) {
    if (static_cast<size_t>(kCodes[i].code) != i) return false;
  }
  return true;
}
// Fails the build if a row is added or moved out of code order.
static_assert(RowsInCodeOrder());

constexpr bool HttpStatusesDistinct() {
  for (size_t i = 0; i < kCodes.size(); ++i) {
    for (size_t j = i + 1; j < kCodes.size(); ++j) {
      if (kCodes[i].http_status != 0 && kCodes[i].http_status == kCodes[j].http_status) {
        return false;
      }
    }
  }
  return true;
}
// Fails the build if two rows share a non-zero HTTP status.
static_assert(HttpStatusesDistinct());

}  // namespace

std::string_view StatusCodeName(StatusCode code) {
  auto n = static_cast<size_t>(code);
  // A value past the table gives "UNKNOWN" instead of reading outside it.
  return n < kCodes.size() ? kCodes[n].name : "UNKNOWN";
}

std::optional<StatusCode> StatusCodeFromName(std::string_view name) {
  for (const CodeRow& row : kCodes) {
    // Matching is exact and case-sensitive: "ok" gives nullopt.
    if (row.name == name) return row.code;
  }
  return std::nullopt;
}

std::optional<StatusCode> StatusCodeFromNumber(long long number) {
  // Numbers from 0 to 16 map to codes; any other number gives nullopt.
  if (number < 0 || number >= static_cast<long long>(kCodes.size())) return std::nullopt;
  return kCodes[static_cast<size_t>(number)].code;
}

StatusCode StatusCodeFromHttpStatus(long http_status) {
  for (const CodeRow& row : kCodes) {
    if (row.http_status != 0 && row.http_status == http_status) return row.code;
  }
  // A status with no row falls back by class: 502 gives kInternal and 418 gives kUnknown. A status
  // of 0 never matches, since 0 marks a row with no status.
  return http_status >= 500 ? StatusCode::kInternal : StatusCode::kUnknown;
}

}  // namespace halvane::common
