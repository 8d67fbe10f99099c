// Long-running operations of the administration services and the bounded
// waits built on them. An operation is checked for "done" in the reply that
// started it before any wait; a wait polls at an interval until the
// operation is done, the deadline passes or the caller cancels.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/execution_context.h"
#include "common/result.h"

namespace halvane::spanner {

class RestConnection;

struct Operation {
  std::string name;
  bool done = false;
  std::optional<common::Error> error;  // set when done with an error
  nlohmann::json metadata;
  nlohmann::json response;
};

// How long a wait may take and how often it looks.
struct WaitOptions {
  std::chrono::milliseconds poll_interval{1000};
  std::chrono::milliseconds deadline{std::chrono::minutes(5)};
};

// Reads an operation from its JSON form; its error becomes an Error with the
// operation's status code. One without a name is a malformed reply.
common::Result<Operation> DecodeOperation(const nlohmann::json& wire);

// Sleeps until `until`, waking early when `context` is cancelled: the error
// is then kCancelled.
common::Status SleepUntil(std::chrono::steady_clock::time_point until,
                          const common::ExecutionContext& context);

// The error of one poll of a wait: a cancellation that lands during the poll's
// request ends the wait as one during the sleep does; other errors pass.
common::Error PollError(common::Error error);

// Waits for `op` to finish: returns at once when it is done, else polls
// "GET /v1/<name>". The result is the finished operation; an operation that
// ended with an error gives that error. Its name must lie under the
// project's path.
common::Result<Operation> AwaitOperation(const RestConnection& connection, Operation op,
                                         const std::string& project, const WaitOptions& wait,
                                         const common::ExecutionContext& context);
// The same, but an operation that ended with an error is returned with it
// (Operation::error): an error here is always the wait's own.
common::Result<Operation> AwaitDone(const RestConnection& connection, Operation op,
                                    const std::string& project, const WaitOptions& wait,
                                    const common::ExecutionContext& context);

}  // namespace halvane::spanner
