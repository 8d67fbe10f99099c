// RowReader: the rows of one query, read from a streamed reply one at a time
// as they arrive, so that a result of any size passes through bounded
// memory.
//
// Progress: the columns (the first time), a value begun, text added to a
// chunked one, a row completed, or a resume token the read has not seen
// before; in a resumed stream, only such a token. Only progress renews the
// time limit (HttpStream::Progress): a part that brings none is filler, as
// blanks are.
//
// Resuming: a reader made resumable (a read-only query) keeps the last new
// resume token the service sent. When the stream breaks on a transient
// error (the connection is lost, or the service says UNAVAILABLE), the query
// is sent again from that token (or from the start while no row has been
// handed out), with growing pauses, until the wait deadline, which only a
// new token renews. A malformed reply is not transient: it ends the read at
// once. Rows that come after the last token are held back until a new token
// vouches for them, so that none is handed out twice; a resumed stream makes
// no progress until one comes, and its rows are dropped if the read fails.
//
// The model: a token names the point after the first part that carries it,
// a stream sent again from it goes on from there, and the service never
// says an older token after a newer one. Under it no row is lost or handed
// out twice. A stream sent again is placed by its tokens alone, never by
// values (equal rows are common). Before its first new token, a token
// SeenTokens holds other than resume_token_ means it went back: what it
// holds and sends is dropped up to and including the next part that
// carries resume_token_, where the row in progress is rewound and the read
// goes on; it may not end before that part (a malformed reply). Otherwise
// it is taken to go on, and a token seen before is the service saying it
// again: it drops nothing, is no progress, and what comes beside it is kept
// as after no token. Every token is recorded, dropped or not; one that
// SeenTokens let go reads as new.
//
// Past a bound (kHoldBackBytes) held rows are handed out and the stream
// cannot resume until the next new token: in a stream sent again, only
// while it is taken to go on, since one that went back drops its rows as
// they come. A read-write transaction's stream is never resumed: its reader
// reports the error.
//
// A service that breaks the model gets what this placement gives: what a
// stream taken to go on sends again is handed out again once its held rows
// are, and what it skips is lost; what a stream that went back drops is
// lost where the read had not had it; and the first value of a stream sent
// again joins a value the read stood inside before that part's token is
// read, making a value never sent or a malformed reply.
//
// Memory: a part of the reply is kept as its text, with where each value
// starts, until its last row is handed out; each row is read from that text
// when Next hands it out. So a part costs about its bytes and four more per
// value, whatever it holds, and a caller that keeps no rows holds about one
// part at a time (and the rows held back).
//
// Thread rules: a reader is used by one thread at a time; it holds its
// session (and a transaction's turn) until it ends, is stopped or is
// destroyed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/execution_context.h"
#include "common/result.h"
#include "spanner/operation.h"
#include "spanner/result_stream.h"
#include "spanner/seen_tokens.h"

namespace halvane::net {
class HttpStream;
}  // namespace halvane::net

namespace halvane::spanner {

class RowReader {
 public:
  // Sends the query again from `resume_token` (empty: from the start) and
  // returns its reply once the status says success.
  using Opener =
      std::function<common::Result<std::unique_ptr<net::HttpStream>>(const std::string& token)>;
  // Called once when the reader is done with the stream: its last status
  // (ok only when the reply was read to its end).
  using OnEnd = std::function<void(const common::Status& status)>;

  // Bytes of rows held back for want of a resume token before they are
  // handed out anyway.
  static constexpr size_t kHoldBackBytes = 8 << 20;

  struct Options {
    bool resumable = false;
    WaitOptions wait;  // the deadline of the attempts to resume
    common::ExecutionContext context;
    size_t hold_back_bytes = kHoldBackBytes;
    // A row is refused past this: the text of one whose values come in more
    // than one part, and the memory its values read into.
    size_t max_row_bytes = kMaxRowBytes;
    // Resume tokens remembered per generation (SeenTokens).
    size_t token_generation = SeenTokens::kGeneration;
  };

  // Opens the stream and reads until the columns are known. On an error
  // `on_end` has run.
  static common::Result<std::unique_ptr<RowReader>> Start(Opener opener, Options options,
                                                          OnEnd on_end);
  ~RowReader();
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  const std::vector<Field>& fields() const { return assembler_.fields(); }

  // The next row; none once every row has been read. A failure comes after
  // the rows read before it, and then again at every call.
  common::Result<std::optional<Row>> Next();

  // Ends reading at once: the stream is closed and Next gives no more rows.
  void Stop();

  // Known once Next has given none.
  std::optional<int64_t> row_count_exact() const { return assembler_.row_count_exact(); }
  const std::string& transaction_id() const { return assembler_.transaction_id(); }
  // Resume tokens the read remembers (SeenTokens): bounded however many
  // came.
  size_t tokens_remembered() const { return seen_tokens_.size(); }

 private:
  RowReader(Opener opener, Options options, OnEnd on_end);

  // Reads the next piece of the reply and assembles what it completes.
  common::Status ReadMore();
  // Whether the part was progress.
  common::Result<bool> TakeObject(std::string text);
  // Opens the stream again after `failure`, if that is allowed and works;
  // else the error the read ends with.
  common::Status Resume(const common::Error& failure);
  // Rows held back become safe to hand out.
  void Release();
  // Rows held back were had already, or cannot be vouched for.
  void DropHeld();
  // Ends the read with `error`, after the rows before it that are safe.
  void Fail(const common::Error& error);
  void End(const common::Status& status);

  Opener opener_;
  Options options_;
  OnEnd on_end_;

  std::unique_ptr<net::HttpStream> stream_;
  JsonSequenceSplitter splitter_;
  ResultSetAssembler assembler_;
  std::string bytes_;  // reused read buffer

  // Rows are read from their text one at a time, as they are handed out.
  RowQueue ready_;         // safe to hand out
  RowQueue held_;          // after the last resume token
  size_t held_bytes_ = 0;  // reply bytes since the last resume token
  bool handed_out_ = false;
  // Rows past the last token were handed out: the stream cannot resume.
  bool unresumable_ = false;

  bool ended_ = false;
  std::optional<common::Error> failure_;
  // Set by the first break since the read last got further.
  std::optional<std::chrono::steady_clock::time_point> resume_deadline_;
  std::chrono::milliseconds resume_pause_{10};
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

// Reads every row of `reader`; a failure comes back beside the rows read
// before it.
QueryResult CollectRows(RowReader& reader);

}  // namespace halvane::spanner
