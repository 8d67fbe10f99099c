// Shared GoogleTest matchers for Result, Status and SqlParseError values.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "common/result.h"

namespace halvane::testing {

MATCHER(IsOk, "is ok") {
  if (arg.ok()) return true;
  *result_listener << "error: " << arg.error().ToString();
  return false;
}

// A result whose value matches `matcher` (a plain value means equal to it).
MATCHER_P(IsOkAndHolds, matcher, "is ok and holds a matching value") {
  if (!arg.ok()) {
    *result_listener << "error: " << arg.error().ToString();
    return false;
  }
  return ::testing::ExplainMatchResult(matcher, *arg, result_listener);
}

// An error of the given kind whose message equals `message`.
MATCHER_P2(IsErrorWith, kind, message, "is an error with the given kind and message") {
  if (arg.ok()) {
    *result_listener << "is ok";
    return false;
  }
  *result_listener << "message: " << arg.error().message();
  return arg.error().kind() == kind && arg.error().message() == std::string(message);
}

// A SqlParseError error whose stored Row/Col and Description are as given.
MATCHER_P3(IsParseErrorAt, row, col, message, "is a parse error at row/col with message") {
  if (arg.ok()) {
    *result_listener << "is ok";
    return false;
  }
  if (!arg.error().IsParseError()) {
    *result_listener << "not a parse error: " << arg.error().ToString();
    return false;
  }
  const auto& e = arg.error().parse_error();
  *result_listener << "at " << e.Row << ":" << e.Col << " message: " << e.Description;
  return e.Row == row && e.Col == col && e.Description == std::string(message);
}

// Whether `return {};` compiles in a function returning T: it must not for
// result types, which are never success by default.
template <typename T>
concept ReturnableFromEmptyBraces = requires(void (*take)(T)) {
  take({});
};

}  // namespace halvane::testing
