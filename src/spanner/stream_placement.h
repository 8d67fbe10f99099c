// StreamPlacement: where the rows of a streamed query reply go as its parts
// come, over every stream a read is sent: handed out, held back until a new
// resume token vouches for them, or dropped. It takes each part's text, is
// told of breaks and of the stream sent again, and hands out the rows that
// are ready; RowReader drives it with the stream, the splitter, the attempts
// to send the query again and the time limits, which it keeps.
//
// Resuming: in a resumable read, rows that come after the last new resume
// token are held back until a new token vouches for them, so that none is
// handed out twice; a stream sent again from a token makes no progress until
// a new one comes, and its rows are dropped if the read fails. A stream
// broken past the hold-back bound without a new token since, or one that
// handed out rows before any token, cannot be sent again.
//
// The model: a token names the point after the first part that carries it,
// a stream sent again from it goes on from there, and the service never
// says an older token after a newer one. Under it no row is lost or handed
// out twice. A stream sent again is placed by its tokens alone, never by
// values (equal rows are common). Before its first new token, a token
// SeenTokens holds other than resume_token_ means it went back: what it
// holds and sends is dropped up to and including the next part that
// carries resume_token_, where the row in progress is rewound and the read
// goes on; it may not end before that part (a malformed reply). A token
// first seen on what such a stream drops is no new token: it is recorded
// and is no progress. Otherwise the stream is taken to go on, and a token
// seen before is the service saying it again: it drops nothing, is no
// progress, and what comes beside it is kept as after no token. Every
// token is recorded, dropped or not; one that SeenTokens let go reads as
// new.
//
// Past a bound (hold_back_bytes) held rows are handed out and the stream
// cannot resume until the next new token: in a stream sent again, only
// while it is taken to go on, since one that went back drops its rows as
// they come.
//
// A service that breaks the model gets what this placement gives: what a
// stream taken to go on sends again is handed out again once its held rows
// are, and what it skips is lost; what a stream that went back drops is
// lost where the read had not had it; and the first value of a stream sent
// again joins a value the read stood inside before that part's token is
// read, making a value never sent or a malformed reply.
//
// Thread rules: a plain value, one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "spanner/result_set.h"
#include "spanner/result_stream.h"
#include "spanner/seen_tokens.h"

namespace halvane::spanner {

class StreamPlacement {
 public:
  // Bytes of rows held back for want of a resume token before they are
  // handed out anyway.
  static constexpr size_t kHoldBackBytes = 8 << 20;

  struct Options {
    bool resumable = false;
    size_t hold_back_bytes = kHoldBackBytes;
    // The bounds of ResultSetAssembler and ReadPartialResultSet.
    size_t max_value_bytes = kMaxStreamObjectBytes;
    size_t max_row_bytes = kMaxRowBytes;
    size_t columns_room_bytes = kColumnsRoomBytes;
    // Resume tokens remembered per generation (SeenTokens).
    size_t token_generation = SeenTokens::kGeneration;
  };

  // What a part brought. Progress is the columns (the first time), a value
  // begun, text added to a chunked one, a row completed, or a resume token
  // the read has not seen before; in a stream sent again, only such a token.
  enum class Taken {
    kNothing,
    kProgress,
    kNewToken,  // progress, and the read may resume from here
  };

  explicit StreamPlacement(Options options);

  // Takes the next part of the stream, as its text. An error when the part
  // is malformed, carries an error of the service, or is past a bound.
  common::Result<Taken> Take(std::string text);
  // The stream ended as a whole one does: every held row is ready, or, where
  // the reply may not end here, a malformed reply.
  common::Status Finish();

  // Whether the read may be sent again after a break, from resume_token()
  // (empty: from the start).
  bool CanResume() const;
  const std::string& resume_token() const { return resume_token_; }
  // The stream is sent again from resume_token(): the rows held are dropped
  // and the row in progress rewound; from the start, nothing is kept.
  // Requires: CanResume().
  void Resume();
  // The read fails: the rows held become ready, but those of a stream sent
  // again that no new token vouched for are dropped.
  void Fail();
  // Every row not handed out goes.
  void Drop();

  bool has_ready() const { return !ready_.empty(); }
  // Reads the next ready row and hands it out. A value that does not fit
  // ends the read: every row not handed out goes. Requires: has_ready().
  common::Result<Row> TakeRow();

  bool has_metadata() const { return assembler_.has_metadata(); }
  const std::vector<Field>& fields() const { return assembler_.fields(); }
  const std::string& transaction_id() const { return assembler_.transaction_id(); }
  std::optional<int64_t> row_count_exact() const { return assembler_.row_count_exact(); }
  size_t tokens_remembered() const { return seen_tokens_.size(); }

 private:
  // Rows held back become safe to hand out.
  void Release();
  // Rows held back were had already, or cannot be vouched for.
  void DropHeld();

  Options options_;
  ResultSetAssembler assembler_;

  // Rows are read from their text one at a time, as they are handed out.
  RowQueue ready_;         // safe to hand out
  RowQueue held_;          // after the last resume token
  size_t held_bytes_ = 0;  // reply bytes since the last resume token
  bool handed_out_ = false;
  // Rows past the last token were handed out: the stream cannot resume.
  bool unresumable_ = false;

  std::string resume_token_;  // the last new one: a resumed stream goes on from it
  SeenTokens seen_tokens_;
  // The stream was sent again from resume_token_ and no new token has come
  // since: its rows are not yet vouched for.
  bool unconfirmed_ = false;
  // Such a stream came to a token older than resume_token_: it is taken to
  // go over what the read had, up to the next part that carries
  // resume_token_, and may not end before it.
  bool went_back_ = false;
};

}  // namespace halvane::spanner
