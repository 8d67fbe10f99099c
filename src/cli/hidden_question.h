// AskHidden: the first-run dialog's question. It writes the question, reads
// one answer line from a descriptor without echoing it, and asks again until
// the validator accepts the answer. Echo is restored on every way out,
// including the termination signals that can arrive while it waits.
//
// Runs on the start-up thread before the interactive console takes the
// terminal; not re-entrant (the signal handlers share one saved state).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halvane::cli {

using AnswerValidator = std::function<common::Status(const std::string& answer)>;
// Whether a validator's error ends the question instead of asking again.
using FinalError = std::function<bool(const common::Error& error)>;

// Writes `question` and ": " to `out_fd`, then reads up to a line feed from
// `in_fd` with echo off (when `in_fd` is a terminal); a carriage return
// before the line feed is dropped. A rejected answer prints the validator's
// message (escaped) and asks again, unless `is_final` accepts the error,
// which then ends the question. On a terminal the question is cyan and
// the message red; other output gets no colours. The result is the accepted answer, or an
// Io error when the input ends (or fails) before a whole line arrives.
common::Result<std::string> AskHidden(std::string_view question, const AnswerValidator& validate,
                                      int in_fd, int out_fd, const FinalError& is_final = nullptr);

}  // namespace halvane::cli
