#include "spanner/row_reader.h"

#include <algorithm>

#include "common/format.h"
#include "common/json_reader.h"
#include "net/http_stream.h"
#include "spanner/rest_error.h"

namespace halvane::spanner {

using common::Error;
using common::OkStatus;
using common::Result;
using common::Status;
using Json = nlohmann::json;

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
      assembler_(kMaxStreamObjectBytes, options_.max_row_bytes),
      seen_tokens_(options_.token_generation) {}

RowReader::~RowReader() { Stop(); }

Result<std::unique_ptr<RowReader>> RowReader::Start(Opener opener, Options options, OnEnd on_end) {
  std::unique_ptr<RowReader> r(
      new RowReader(std::move(opener), std::move(options), std::move(on_end)));
  while (!r->assembler_.has_metadata() && !r->ended_) {
    Status read = r->ReadMore();
    if (!read.ok()) read = r->Resume(read.error());
    if (read.ok()) continue;
    r->Fail(read.error());
    // Rows that came with the columns go out before the failure.
    if (r->assembler_.has_metadata()) break;
    return std::move(read).error();
  }
  return r;
}

Result<std::optional<Row>> RowReader::Next() {
  while (true) {
    if (!ready_.empty()) {
      auto row = assembler_.TakeRow(ready_);
      if (!row.ok()) {
        // A value that does not fit ends the read, after the rows before it.
        ready_.clear();
        held_.clear();
        failure_ = row.error();
        End(row.error());
        return std::move(row).error();
      }
      handed_out_ = true;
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
  ready_.clear();
  held_.clear();
  End(Error::Cancelled("The reading of rows was stopped."));
}

void RowReader::Fail(const Error& error) {
  // Rows completed before the failure are still the service's rows; but
  // those of a resumed stream that no new token vouched for may be ones
  // handed out already.
  if (unconfirmed_) {
    held_.clear();
  } else {
    Release();
  }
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
    HV_ASSIGN_OR_RETURN(auto opened, opener_(resume_token_));
    stream_ = std::move(opened);
  }
  bytes_.clear();
  auto more = stream_->Read(bytes_);
  if (!more.ok()) return ReadError(std::move(more).error());
  if (!*more) {
    // The body ended as a whole one does (a cut connection is an error of
    // the read): what it lacks, it would lack when sent again.
    HV_RETURN_IF_ERROR(splitter_.Finish());
    if (!assembler_.has_metadata()) {
      return MalformedReply("streamed result: it ended before its columns");
    }
    if (assembler_.mid_row()) {
      return MalformedReply("streamed result: it ended in the middle of a row");
    }
    // It went back and ended short of where the read stood: the result it
    // sent is not the one the read had.
    if (went_back_) {
      return MalformedReply(
          "streamed result: sent again, it went back and ended before it came to where the read "
          "stood");
    }
    ended_ = true;
    Release();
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
  const size_t bytes = text.size();
  HV_ASSIGN_OR_RETURN(auto part, ReadPartialResultSet(std::move(text)));
  std::string token;
  common::ReadJsonMember(part.head, "resumeToken", token);
  bool brought = false;
  HV_RETURN_IF_ERROR(
      assembler_.Add(std::move(part), options_.resumable ? held_ : ready_, &brought));
  const bool new_token = !token.empty() && seen_tokens_.Insert(token);
  if (!options_.resumable) return brought || new_token;
  held_bytes_ += bytes;
  if (went_back_) {
    // Taken for old ground, up to and including the next part that carries
    // resume_token_: dropped as it comes, so the hold-back bound never hands
    // it out. A token on the way, even one never seen, is taken to name a
    // point the read is past; it is recorded all the same (Insert ran
    // above), so said again before a new token it shows a stream that went
    // back.
    DropHeld();
    if (token == resume_token_) {
      // From here on the stream goes on from where the read stood.
      assembler_.RewindToResumePoint();
      went_back_ = false;
    }
    return false;
  }
  if (new_token) {
    Release();
    assembler_.MarkResumePoint();
    resume_token_ = std::move(token);
    unresumable_ = false;
    unconfirmed_ = false;
    // Progress: a later outage gets a full wait of its own.
    resume_deadline_.reset();
    resume_pause_ = std::chrono::milliseconds(10);
    return true;
  }
  if (!token.empty() && unconfirmed_ && token != resume_token_) {
    // Before any new token, a token seen before other than the one the
    // stream was sent again from is taken to be older: it went back where the
    // read has been. What it holds is dropped, and so is all it sends up to
    // the next part that carries resume_token_.
    DropHeld();
    went_back_ = true;
    return false;
  }
  // A token said again (resume_token_ in a stream sent again from it, which
  // begins after the part that first carried it, or any token seen before
  // once a new one came) vouches for nothing: what comes beside it is kept
  // as after no token.
  if (held_bytes_ > options_.hold_back_bytes) {
    Release();
    unresumable_ = true;
  }
  return brought && !unconfirmed_;
}

void RowReader::Release() {
  ready_.Splice(held_);
  held_bytes_ = 0;
}

void RowReader::DropHeld() {
  held_.clear();
  held_bytes_ = 0;
}

Status RowReader::Resume(const Error& failure) {
  if (!options_.resumable || unresumable_ || !IsTransient(failure)) return failure;
  const bool from_token = !resume_token_.empty();
  if (!from_token && handed_out_) return failure;
  const auto now = std::chrono::steady_clock::now();
  if (!resume_deadline_) resume_deadline_ = now + options_.wait.deadline;
  const auto next = now + resume_pause_;
  if (next >= *resume_deadline_) return GaveUp(failure, options_.wait.deadline);
  HV_RETURN_IF_ERROR(SleepUntil(next, options_.context));
  resume_pause_ = std::min(resume_pause_ * 2, kLongestResumePause);

  stream_.reset();
  splitter_.Reset();
  DropHeld();
  went_back_ = false;
  if (from_token) {
    assembler_.RewindToResumePoint();
    unconfirmed_ = true;
  } else {
    // From the start: every row comes again.
    assembler_.ClearRowInProgress();
    ready_.clear();
  }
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
