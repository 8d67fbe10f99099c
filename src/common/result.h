// Error values and results. Every fallible operation returns a Result<T> (or a
// Status) beside its value; user input never throws and never ends the
// process. A Result is never success by default: it holds either a value or
// an Error, and Error has no "ok" state. Every Error carries a canonical
// status code beside its kind: the kind says where the failure arose, the
// code what a caller may do about it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/fatal.h"
#include "common/sql_parse_error.h"
#include "common/status_code.h"

namespace halvane::common {

enum class ErrorKind {
  kParse,            // a SqlParseError: lexing, parsing, syntax or type checks
  kInvalidArgument,  // a value given by a caller or user is not acceptable
  kNotFound,
  kAlreadyExists,
  kNetwork,    // the peer could not be reached
  kTimeout,    // the request ran past its time limit
  kService,    // the peer answered with an error
  kIo,         // files and terminals
  kInternal,   // a broken invariant that input can still reach
  kCancelled,  // the caller cancelled the work
};

class Error {
 public:
  static Error Parse(SqlParseError e) {
    Error err(ErrorKind::kParse, StatusCode::kInvalidArgument, e.Description);
    err.parse_ = std::make_shared<SqlParseError>(std::move(e));
    return err;
  }
  static Error InvalidArgument(std::string m) {
    return Error(ErrorKind::kInvalidArgument, StatusCode::kInvalidArgument, std::move(m));
  }
  static Error NotFound(std::string m) {
    return Error(ErrorKind::kNotFound, StatusCode::kNotFound, std::move(m));
  }
  static Error AlreadyExists(std::string m) {
    return Error(ErrorKind::kAlreadyExists, StatusCode::kAlreadyExists, std::move(m));
  }
  static Error Network(std::string m) {
    return Error(ErrorKind::kNetwork, StatusCode::kUnavailable, std::move(m));
  }
  static Error Timeout(std::string m) {
    return Error(ErrorKind::kTimeout, StatusCode::kDeadlineExceeded, std::move(m));
  }
  static Error Service(std::string m) {
    return Error(ErrorKind::kService, StatusCode::kUnknown, std::move(m));
  }
  static Error Io(std::string m) {
    return Error(ErrorKind::kIo, StatusCode::kUnknown, std::move(m));
  }
  static Error Internal(std::string m) {
    return Error(ErrorKind::kInternal, StatusCode::kInternal, std::move(m));
  }
  static Error Cancelled(std::string m) {
    return Error(ErrorKind::kCancelled, StatusCode::kCancelled, std::move(m));
  }
  // A cancellation whose code says more (UNKNOWN: the request had gone out
  // whole, so the peer may act on it).
  static Error Cancelled(StatusCode code, std::string m) {
    return Error(ErrorKind::kCancelled, code, std::move(m));
  }
  // A network failure whose code says more than "unreachable" (UNKNOWN: the
  // request went out and no reply came).
  static Error Network(StatusCode code, std::string m) {
    return Error(ErrorKind::kNetwork, code, std::move(m));
  }
  // An error that a peer reported with its own status code.
  static Error Service(StatusCode code, std::string m) {
    return Error(ErrorKind::kService, code, std::move(m));
  }

  ErrorKind kind() const { return kind_; }
  StatusCode code() const { return code_; }
  bool IsParseError() const { return kind_ == ErrorKind::kParse; }

  // The message alone; for a parse error its Description.
  const std::string& message() const { return message_; }

  // Requires: IsParseError().
  const SqlParseError& parse_error() const { return *parse_; }
  SqlParseError& mutable_parse_error() { return *parse_; }

  // The plain text form; for a parse error SqlParseError::Error().
  std::string ToString() const { return parse_ ? parse_->Error() : message_; }

 private:
  Error(ErrorKind kind, StatusCode code, std::string message)
      : kind_(kind), code_(code), message_(std::move(message)) {}

  ErrorKind kind_;
  StatusCode code_;
  std::string message_;
  std::shared_ptr<SqlParseError> parse_;  // set only for kParse
};

template <typename T>
class [[nodiscard]] Result {
 public:
  // An internal error: a Result made without a value is never success. Being
  // explicit, it also keeps `return {}` from compiling (it would otherwise
  // pick Result(T{})).
  explicit Result() : v_(Error::Internal("result holds no value")) {}
  Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }

  // Requires: ok().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Requires: !ok().
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result(Error error) : error_(std::move(error)) {}  // NOLINT
  static Result Ok() { return Result(); }

  bool ok() const { return !error_.has_value(); }
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

 private:
  Result() = default;
  std::optional<Error> error_;
};

using Status = Result<void>;
inline Status OkStatus() { return Status::Ok(); }

}  // namespace halvane::common

// Two helpers keep the happy path straight, where the style note allows one:
// a step whose value is not needed, and a step whose value is taken. Each
// returns the step's error, unchanged, from the calling function.

// Returns the error of a Result or Status expression from the calling function.
#define HV_RETURN_IF_ERROR(expr)                                \
  do {                                                          \
    auto hv_status_ = (expr);                                   \
    if (!hv_status_.ok()) return std::move(hv_status_).error(); \
  } while (0)

// Evaluates a Result expression; returns its error from the calling function,
// or moves its value into `lhs`, which may declare a variable:
//   HV_ASSIGN_OR_RETURN(auto node, ExpressionAst(ctx));
// Requires: `lhs` holds no comma outside parentheses; one use per line.
#define HV_ASSIGN_OR_RETURN(lhs, ...) \
  HV_ASSIGN_OR_RETURN_IMPL_(HV_RESULT_NAME_(hv_result_, __LINE__), lhs, (__VA_ARGS__))

// ---- internals of the helpers above ----
#define HV_RESULT_NAME_(prefix, line) HV_RESULT_NAME_JOIN_(prefix, line)
#define HV_RESULT_NAME_JOIN_(prefix, line) prefix##line
#define HV_ASSIGN_OR_RETURN_IMPL_(result, lhs, expr)  \
  auto result = expr;                                 \
  if (!result.ok()) return std::move(result).error(); \
  lhs = std::move(result).value()
