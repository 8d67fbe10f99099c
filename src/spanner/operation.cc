/*
 * Decodes long-running operation replies and waits for them by polling. DecodeOperation turns one
 * reply into an Operation and marks it done whenever it carries an error. AwaitDone loops: it
 * sleeps through SleepUntil, checks the operation's name, GETs it through RestConnection::Call and
 * replaces `op` with the decoded reply, until it is done or the deadline passes. AwaitOperation
 * wraps AwaitDone and turns the operation's own error into the result. A cancellation gives the
 * same kCancelled message whether it comes during the sleep or the request.
 */
#include "spanner/operation.h"

#include <algorithm>
#include <thread>

#include "common/format.h"
#include "common/json_reader.h"
#include "spanner/ids.h"
#include "spanner/rest_connection.h"
#include "spanner/rest_error.h"

namespace halvane::spanner {

using common::Error;
using common::Format;
using common::Result;
using common::Status;
using Json = nlohmann::json;

Result<Operation> DecodeOperation(const Json& wire) {
  Operation op;
  // Without a name (an empty reply) there is no operation to wait for.
  if (!wire.is_object() || !common::ReadJsonMember(wire, "name", op.name) || op.name.empty() ||
      !common::ReadJsonMember(wire, "done", op.done)) {
    return MalformedReply("operation");
  }
  // A null "error" counts as no error. A non-null one ends the operation whatever "done" said.
  if (const Json* e = common::FindJsonMember(wire, "error"); e != nullptr && !e->is_null()) {
    int64_t number = static_cast<int64_t>(common::StatusCode::kUnknown);
    std::string message;
    common::ReadJsonMember(*e, "code", number);
    common::ReadJsonMember(*e, "message", message);
    // A missing or unknown code falls back to kUnknown. A code of 0 (OK) also becomes kUnknown, so
    // {"error":{"code":0}} still reads as a failure, "The operation failed.".
    auto code = common::StatusCodeFromNumber(number).value_or(common::StatusCode::kUnknown);
    if (code == common::StatusCode::kOk) code = common::StatusCode::kUnknown;
    op.error = Error::Service(code, message.empty() ? "The operation failed." : message);
    op.done = true;
  }
  if (const Json* m = common::FindJsonMember(wire, "metadata")) op.metadata = *m;
  if (const Json* r = common::FindJsonMember(wire, "response")) op.response = *r;
  return op;
}

Status SleepUntil(std::chrono::steady_clock::time_point until,
                  const common::ExecutionContext& context) {
  // The context offers no wake-up, so its flag is read in short steps.
  constexpr auto kStep = std::chrono::milliseconds(10);
  while (true) {
    if (context.IsCancelled()) return Error::Cancelled("The wait was cancelled.");
    auto now = std::chrono::steady_clock::now();
    if (now >= until) return common::OkStatus();
    // Sleeps in steps of at most 10 ms and checks for cancellation between them. For example, 25
    // ms left is slept as 10, 10 and 5.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, kStep));
  }
}

Error PollError(Error error) {
  // Swaps the transport's cancellation text for the one SleepUntil uses.
  if (error.kind() == common::ErrorKind::kCancelled)
    return Error::Cancelled("The wait was cancelled.");
  return error;
}

Result<Operation> AwaitDone(const RestConnection& connection, Operation op,
                            const std::string& project, const WaitOptions& wait,
                            const common::ExecutionContext& context) {
  // The deadline is fixed once, before the first poll. An operation already done returns without
  // any request.
  const auto deadline = std::chrono::steady_clock::now() + wait.deadline;
  while (!op.done) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return Error::Timeout(
          Format("The operation {} did not finish within {} ms.", op.name, wait.deadline.count()));
    }
    // The sleep never runs past the deadline. With the defaults (1000 ms interval, 5 minutes) that
    // allows at most about 300 polls.
    HV_RETURN_IF_ERROR(SleepUntil(std::min(now + wait.poll_interval, deadline), context));
    // The name is checked before every GET, so a reply naming a path outside the project is never
    // requested.
    HV_RETURN_IF_ERROR(CheckResourceName(op.name, FormatProjectPath(project)));
    auto reply = connection.Call("GET", op.name, std::nullopt, {}, context);
    if (!reply.ok()) return PollError(std::move(reply).error());
    HV_ASSIGN_OR_RETURN(auto polled, DecodeOperation(*reply));
    // The whole operation is replaced, so metadata and response are those of the latest poll.
    op = std::move(polled);
  }
  return op;
}

Result<Operation> AwaitOperation(const RestConnection& connection, Operation op,
                                 const std::string& project, const WaitOptions& wait,
                                 const common::ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto done, AwaitDone(connection, std::move(op), project, wait, context));
  if (done.error) return *done.error;
  return done;
}

}  // namespace halvane::spanner
