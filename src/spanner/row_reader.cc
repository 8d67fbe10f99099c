#include "spanner/row_reader.h"

#include <algorithm>

#include "common/format.h"
#include "net/http_stream.h"
#include "spanner/rest_error.h"

namespace halvane::spanner {

using common::Error;
using common::OkStatus;
using common::Result;
using common::Status;

namespace {

constexpr auto kLongestResumePause = std::chrono::milliseconds(500);

// Whether sending the query again may get further: the connection broke
// (ReadError makes a cut read UNAVAILABLE), or the service said UNAVAILABLE.
// A malformed reply would most likely come again the same.
bool IsTransient(const Error& e) { return e.code() == common::StatusCode::kUnavailable; }

// `failure`, the last break of a read that did not get further within
// `deadline`, as the read's end.
Error GaveUp(const Error& failure, std::chrono::milliseconds deadline) {
  std::string message = common::Format(
      "The streamed result broke and was sent again for {} ms without getting further; gave up. "
      "({})",
      deadline.count(), failure.message());
  if (failure.kind() == common::ErrorKind::kService) {
    return Error::Service(failure.code(), std::move(message));
  }
  return Error::Network(failure.code(), std::move(message));
}

}  // namespace

RowReader::RowReader(Opener opener, Options options, OnEnd on_end)
    : opener_(std::move(opener)),
      options_(std::move(options)),
      on_end_(std::move(on_end)),
      placement_({.resumable = options_.resumable,
                  .hold_back_bytes = options_.hold_back_bytes,
                  .max_row_bytes = options_.max_row_bytes,
                  .token_generation = options_.token_generation}) {}

RowReader::~RowReader() { Stop(); }

Result<std::unique_ptr<RowReader>> RowReader::Start(Opener opener, Options options, OnEnd on_end) {
  std::unique_ptr<RowReader> r(
      new RowReader(std::move(opener), std::move(options), std::move(on_end)));
  while (!r->placement_.has_metadata() && !r->ended_) {
    Status read = r->ReadMore();
    if (!read.ok()) read = r->Resume(read.error());
    if (read.ok()) continue;
    r->Fail(read.error());
    // Rows that came with the columns go out before the failure.
    if (r->placement_.has_metadata()) break;
    return std::move(read).error();
  }
  return r;
}

Result<std::optional<Row>> RowReader::Next() {
  while (true) {
    if (placement_.has_ready()) {
      auto row = placement_.TakeRow();
      if (!row.ok()) {
        // A value that does not fit ends the read, after the rows before it.
        failure_ = row.error();
        End(row.error());
        return std::move(row).error();
      }
      return std::optional<Row>(std::move(*row));
    }
    if (failure_) return *failure_;
    if (ended_) return std::optional<Row>();
    Status read = ReadMore();
    if (!read.ok()) read = Resume(read.error());
    if (read.ok()) continue;
    Fail(read.error());
  }
}

void RowReader::Stop() {
  if (ended_ || failure_) return;
  ended_ = true;
  placement_.Drop();
  End(Error::Cancelled("The reading of rows was stopped."));
}

void RowReader::Fail(const Error& error) {
  placement_.Fail();
  failure_ = error;
  End(error);
}

void RowReader::End(const Status& status) {
  stream_.reset();
  if (on_end_) {
    OnEnd on_end = std::move(on_end_);
    on_end_ = nullptr;
    on_end(status);
  }
}

Status RowReader::ReadMore() {
  if (!stream_) {
    HV_ASSIGN_OR_RETURN(auto opened, opener_(placement_.resume_token()));
    stream_ = std::move(opened);
  }
  bytes_.clear();
  auto more = stream_->Read(bytes_);
  if (!more.ok()) return ReadError(std::move(more).error());
  if (!*more) {
    // The body ended as a whole one does (a cut connection is an error of
    // the read): what it lacks, it would lack when sent again.
    HV_RETURN_IF_ERROR(splitter_.Finish());
    HV_RETURN_IF_ERROR(placement_.Finish());
    ended_ = true;
    End(OkStatus());
    return OkStatus();
  }
  std::vector<std::string> objects;
  HV_RETURN_IF_ERROR(splitter_.Feed(bytes_, objects));
  // Neither bytes that trickle in nor whole parts of filler renew the time
  // limit, and the work on filler counts: a piece full of it ends there.
  bool progress = false;
  for (std::string& text : objects) {
    HV_RETURN_IF_ERROR(stream_->CheckTime());
    HV_ASSIGN_OR_RETURN(const bool p, TakeObject(std::move(text)));
    if (p) stream_->Progress();
    progress = progress || p;
  }
  // The caller's time with the rows it gets does not count.
  if (progress) stream_->Pause();
  return OkStatus();
}

Result<bool> RowReader::TakeObject(std::string text) {
  HV_ASSIGN_OR_RETURN(const auto taken, placement_.Take(std::move(text)));
  if (taken == StreamPlacement::Taken::kNewToken) {
    // Progress: a later outage gets a full wait of its own.
    resume_deadline_.reset();
    resume_pause_ = std::chrono::milliseconds(10);
  }
  return taken != StreamPlacement::Taken::kNothing;
}

Status RowReader::Resume(const Error& failure) {
  if (!IsTransient(failure) || !placement_.CanResume()) return failure;
  const auto now = std::chrono::steady_clock::now();
  if (!resume_deadline_) resume_deadline_ = now + options_.wait.deadline;
  const auto next = now + resume_pause_;
  if (next >= *resume_deadline_) return GaveUp(failure, options_.wait.deadline);
  HV_RETURN_IF_ERROR(SleepUntil(next, options_.context));
  resume_pause_ = std::min(resume_pause_ * 2, kLongestResumePause);

  stream_.reset();
  splitter_.Reset();
  placement_.Resume();
  return OkStatus();
}

QueryResult CollectRows(RowReader& reader) {
  QueryResult out;
  out.result.fields = reader.fields();
  while (true) {
    auto row = reader.Next();
    if (!row.ok()) {
      out.status = std::move(row).error();
      break;
    }
    if (!row->has_value()) break;
    out.result.rows.push_back(std::move(**row));
  }
  out.result.row_count_exact = reader.row_count_exact();
  out.result.transaction_id = reader.transaction_id();
  return out;
}

}  // namespace halvane::spanner
