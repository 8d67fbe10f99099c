// RowReader: the rows of one query, read from a streamed reply one at a time
// as they arrive, so that a result of any size passes through bounded
// memory.
//
// Progress: the columns (the first time), a value begun, text added to a
// chunked one, a row completed, or a new resume token (StreamPlacement::
// Taken); in a resumed stream, only such a token. Only progress renews the
// time limit (HttpStream::Progress): a part that brings none is filler, as
// blanks are.
//
// Resuming: a reader made resumable (a read-only query) keeps the last new
// resume token the service sent. When the stream breaks on a transient
// error (the connection is lost, or the service says UNAVAILABLE), the query
// is sent again from that token (or from the start while no row has been
// handed out), with growing pauses, until the wait deadline, which only a
// new token renews. A malformed reply is not transient: it ends the read at
// once. Where the rows of each stream go (handed out, held back until a new
// token vouches for them, dropped), and what a stream sent again is taken
// to be, is StreamPlacement's; a read-write transaction's stream is never
// resumed: its reader reports the error.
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
#include "spanner/stream_placement.h"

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
  static constexpr size_t kHoldBackBytes = StreamPlacement::kHoldBackBytes;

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

  const std::vector<Field>& fields() const { return placement_.fields(); }

  // The next row; none once every row has been read. A failure comes after
  // the rows read before it, and then again at every call.
  common::Result<std::optional<Row>> Next();

  // Ends reading at once: the stream is closed and Next gives no more rows.
  void Stop();

  // Known once Next has given none.
  std::optional<int64_t> row_count_exact() const { return placement_.row_count_exact(); }
  const std::string& transaction_id() const { return placement_.transaction_id(); }
  // Resume tokens the read remembers (SeenTokens): bounded however many
  // came.
  size_t tokens_remembered() const { return placement_.tokens_remembered(); }

 private:
  RowReader(Opener opener, Options options, OnEnd on_end);

  // Reads the next piece of the reply and places what it completes.
  common::Status ReadMore();
  // Whether the part was progress.
  common::Result<bool> TakeObject(std::string text);
  // Opens the stream again after `failure`, if that is allowed and works;
  // else the error the read ends with.
  common::Status Resume(const common::Error& failure);
  // Ends the read with `error`, after the rows before it that are safe.
  void Fail(const common::Error& error);
  void End(const common::Status& status);

  Opener opener_;
  Options options_;
  OnEnd on_end_;

  std::unique_ptr<net::HttpStream> stream_;
  JsonSequenceSplitter splitter_;
  StreamPlacement placement_;
  std::string bytes_;  // reused read buffer

  bool ended_ = false;
  std::optional<common::Error> failure_;
  // Set by the first break since the read last got further.
  std::optional<std::chrono::steady_clock::time_point> resume_deadline_;
  std::chrono::milliseconds resume_pause_{10};
};

// Reads every row of `reader`; a failure comes back beside the rows read
// before it.
QueryResult CollectRows(RowReader& reader);

}  // namespace halvane::spanner
