#include "spanner/stream_placement.h"

#include "common/json_reader.h"
#include "spanner/rest_error.h"

namespace halvane::spanner {

using common::OkStatus;
using common::Result;
using common::Status;

StreamPlacement::StreamPlacement(Options options)
    : options_(options),
      assembler_(options_.max_value_bytes, options_.max_row_bytes),
      seen_tokens_(options_.token_generation) {}

Result<StreamPlacement::Taken> StreamPlacement::Take(std::string text) {
  const size_t bytes = text.size();
  HV_ASSIGN_OR_RETURN(auto part,
                      ReadPartialResultSet(std::move(text), options_.columns_room_bytes));
  std::string token;
  common::ReadJsonMember(part.head, "resumeToken", token);
  bool brought = false;
  HV_RETURN_IF_ERROR(
      assembler_.Add(std::move(part), options_.resumable ? held_ : ready_, &brought));
  const bool new_token = !token.empty() && seen_tokens_.Insert(token);
  if (!options_.resumable) {
    if (new_token) return Taken::kNewToken;
    return brought ? Taken::kProgress : Taken::kNothing;
  }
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
    return Taken::kNothing;
  }
  if (new_token) {
    Release();
    assembler_.MarkResumePoint();
    resume_token_ = std::move(token);
    unresumable_ = false;
    unconfirmed_ = false;
    return Taken::kNewToken;
  }
  if (!token.empty() && unconfirmed_ && token != resume_token_) {
    // Before any new token, a token seen before other than the one the
    // stream was sent again from is taken to be older: it went back where the
    // read has been. What it holds is dropped, and so is all it sends up to
    // the next part that carries resume_token_.
    DropHeld();
    went_back_ = true;
    return Taken::kNothing;
  }
  // A token said again (resume_token_ in a stream sent again from it, which
  // begins after the part that first carried it, or any token seen before
  // once a new one came) vouches for nothing: what comes beside it is kept
  // as after no token.
  if (held_bytes_ > options_.hold_back_bytes) {
    Release();
    unresumable_ = true;
  }
  return brought && !unconfirmed_ ? Taken::kProgress : Taken::kNothing;
}

Status StreamPlacement::Finish() {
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
  Release();
  return OkStatus();
}

bool StreamPlacement::CanResume() const {
  if (!options_.resumable || unresumable_) return false;
  // From the start every row comes again: only while none was handed out.
  return !resume_token_.empty() || !handed_out_;
}

void StreamPlacement::Resume() {
  DropHeld();
  went_back_ = false;
  if (!resume_token_.empty()) {
    assembler_.RewindToResumePoint();
    unconfirmed_ = true;
  } else {
    assembler_.ClearRowInProgress();
    ready_.clear();
  }
}

void StreamPlacement::Fail() {
  // Rows completed before the failure are still the service's rows; but
  // those of a resumed stream that no new token vouched for may be ones
  // handed out already.
  if (unconfirmed_) {
    held_.clear();
  } else {
    Release();
  }
}

void StreamPlacement::Drop() {
  ready_.clear();
  held_.clear();
}

Result<Row> StreamPlacement::TakeRow() {
  auto row = assembler_.TakeRow(ready_);
  if (!row.ok()) {
    Drop();
    return row;
  }
  handed_out_ = true;
  return row;
}

void StreamPlacement::Release() {
  ready_.Splice(held_);
  held_bytes_ = 0;
}

void StreamPlacement::DropHeld() {
  held_.clear();
  held_bytes_ = 0;
}

}  // namespace halvane::spanner
