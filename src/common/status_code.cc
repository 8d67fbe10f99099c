#include "common/status_code.h"

#include <array>

namespace halvane::common {
namespace {

struct CodeRow {
  StatusCode code;
  std::string_view name;
};

// Row i holds code i.
// clang-format off
constexpr std::array<CodeRow, 17> kCodes = {{
    {StatusCode::kOk,                 "OK"},
    {StatusCode::kCancelled,          "CANCELLED"},
    {StatusCode::kUnknown,            "UNKNOWN"},
    {StatusCode::kInvalidArgument,    "INVALID_ARGUMENT"},
    {StatusCode::kDeadlineExceeded,   "DEADLINE_EXCEEDED"},
    {StatusCode::kNotFound,           "NOT_FOUND"},
    {StatusCode::kAlreadyExists,      "ALREADY_EXISTS"},
    {StatusCode::kPermissionDenied,   "PERMISSION_DENIED"},
    {StatusCode::kResourceExhausted,  "RESOURCE_EXHAUSTED"},
    {StatusCode::kFailedPrecondition, "FAILED_PRECONDITION"},
    {StatusCode::kAborted,            "ABORTED"},
    {StatusCode::kOutOfRange,         "OUT_OF_RANGE"},
    {StatusCode::kUnimplemented,      "UNIMPLEMENTED"},
    {StatusCode::kInternal,           "INTERNAL"},
    {StatusCode::kUnavailable,        "UNAVAILABLE"},
    {StatusCode::kDataLoss,           "DATA_LOSS"},
    {StatusCode::kUnauthenticated,    "UNAUTHENTICATED"},
}};
// clang-format on

constexpr bool RowsInCodeOrder() {
  for (size_t i = 0; i < kCodes.size(); ++i) {
    if (static_cast<size_t>(kCodes[i].code) != i) return false;
  }
  return true;
}
static_assert(RowsInCodeOrder());

}  // namespace

std::string_view StatusCodeName(StatusCode code) {
  auto n = static_cast<size_t>(code);
  return n < kCodes.size() ? kCodes[n].name : "UNKNOWN";
}

std::optional<StatusCode> StatusCodeFromName(std::string_view name) {
  for (const CodeRow& row : kCodes) {
    if (row.name == name) return row.code;
  }
  return std::nullopt;
}

std::optional<StatusCode> StatusCodeFromNumber(long long number) {
  if (number < 0 || number >= static_cast<long long>(kCodes.size())) return std::nullopt;
  return kCodes[static_cast<size_t>(number)].code;
}

}  // namespace halvane::common
