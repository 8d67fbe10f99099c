// The pieces that turn a streamed query reply into rows.
//
// JsonSequenceSplitter cuts the reply's bytes into the JSON objects it
// carries: Google's form is one JSON array of PartialResultSet objects, the
// emulator's gateway sends the objects one after another, each wrapped as
// {"result": ...} (or {"error": ...} in place of the next).
//
// ResultSetAssembler takes PartialResultSets in order, merges chunked values
// (strings are joined; lists are joined, the last element of one merged with
// the first of the next when both are strings or lists) and completes a row
// every N values, N being the number of columns. Two objects to merge are a
// malformed reply: the service sends none, and merged by member name they
// would be read whole at every chunk. Values stay the text they came as until
// their row is read (TakeRow), so that a part costs its bytes and four more
// per value, whatever it holds: a part's whole rows are read from the part's
// own text, and only a row that spans parts, or the rows of a small part,
// are copied (RowBuilder, ResultSetAssembler).
//
// Thread rules: plain values, one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "spanner/column_decoder.h"
#include "spanner/result_set.h"
#include "spanner/row_builder.h"
#include "spanner/value.h"

namespace halvane::spanner {

// The largest object of a streamed reply (one PartialResultSet) that is
// read, and the largest value read from chunks: far above the service's
// 10 MiB limit of a value, so only a broken or hostile peer reaches them.
inline constexpr size_t kMaxStreamObjectBytes = size_t{64} << 20;

class JsonSequenceSplitter {
 public:
  explicit JsonSequenceSplitter(size_t max_object_bytes = kMaxStreamObjectBytes)
      : max_object_bytes_(max_object_bytes) {}

  // Appends bytes of the reply; every object completed by them is appended
  // to `out` as its text. An error once the bytes cannot be such a reply, or
  // once an object grows past the bound (RESOURCE_EXHAUSTED).
  common::Status Feed(std::string_view bytes, std::vector<std::string>& out);
  // Whether the reply may end here: no object half read, an array closed.
  // A body that ended otherwise is malformed: its end was a proper one.
  common::Status Finish() const;
  void Reset() { *this = JsonSequenceSplitter(max_object_bytes_); }

 private:
  enum class State {
    kStart,         // nothing read yet
    kArrayOpen,     // after "[": an object or "]"
    kAfterComma,    // inside the array: an object
    kAfterElement,  // inside the array: "," or "]"
    kNextObject,    // objects one after another: the next, or the end
    kInObject,
    kEnded,  // after "]": nothing more
  };

  size_t max_object_bytes_;
  State state_ = State::kStart;
  bool in_array_ = false;  // Google's form: objects are elements of an array
  std::string current_;    // the object being read
  int depth_ = 0;          // of braces and brackets within it
  bool in_string_ = false;
  bool escaped_ = false;
};

// The columns a result states (its metadata), read one at a time: each
// column's type is made once, straight from its text, for all the columns
// that state it alike.
struct Columns {
  std::vector<Field> fields;
  std::vector<ColumnDecoder> decoders;  // one per type
  std::vector<uint32_t> decoder_of;     // per field, into `decoders`
  std::string transaction_id;           // of a transaction the statement began
};

// One object of a streamed reply with its values left as text: its columns,
// its other members read (chunkedValue, resumeToken, stats) and where each
// value starts.
struct PartText {
  std::optional<Columns> metadata;
  nlohmann::json head;                 // the other members named above
  std::shared_ptr<ValueTexts> values;  // null when it has none
};

// The columns a result states, as read into memory (a field each, and a
// decoder and the records of its type for each type stated differently), are
// bounded at kColumnsBytesPerByte times the text that states them and
// kColumnsRoomBytes more: columns of types of their own take about 3.5
// times their text at most (a field of a struct, named or not, about 90
// bytes, and the scalar types' records are shared), so only a broken or
// hostile peer reaches it; past it the reply is refused (RESOURCE_EXHAUSTED).
inline constexpr size_t kColumnsBytesPerByte = 4;
inline constexpr size_t kColumnsRoomBytes = size_t{16} << 20;

// Reads the text of one object of a streamed reply: a PartialResultSet, bare
// or as {"result": ...}. One that carries {"error": ...} gives that error;
// one that is not valid JSON, or whose "values" is not a list, a malformed
// reply. Its values are only found, not read.
common::Result<PartText> ReadPartialResultSet(std::string text,
                                              size_t columns_room_bytes = kColumnsRoomBytes);
// Reads a whole ResultSet reply the same way, its rows' values one after
// another; a row that is not a list of one value per column is malformed.
common::Result<PartText> ReadResultSet(std::string text,
                                       size_t columns_room_bytes = kColumnsRoomBytes);

// Rows put together and not yet read, in order: runs of rows whose values
// lie one after another in one ValueTexts.
class RowQueue {
 public:
  bool empty() const { return runs_.empty(); }
  void Push(std::shared_ptr<const ValueTexts> texts, size_t first, size_t rows, size_t width);
  // Moves every row of `other` behind these.
  void Splice(RowQueue& other);
  void clear() { runs_.clear(); }

  // The first row: its values' texts and the index of its first value.
  // Requires: !empty().
  const ValueTexts& front_texts() const { return *runs_.front().texts; }
  size_t front_first() const { return runs_.front().first; }
  void pop_front();

 private:
  struct Run {
    std::shared_ptr<const ValueTexts> texts;
    size_t first;  // value
    size_t rows;
    size_t width;  // values per row
  };
  std::deque<Run> runs_;
};

// The largest row whose values come in more than one part (a row within one
// part is bounded by the part): above the service's 100 MB bound of a
// commit, so that any row it stores can be read. The values of a row, as read
// into memory, are bounded the same: a long array of small elements takes
// many times its text.
inline constexpr size_t kMaxRowBytes = size_t{160} << 20;

class ResultSetAssembler {
 public:
  explicit ResultSetAssembler(size_t max_value_bytes = kMaxStreamObjectBytes,
                              size_t max_row_bytes = kMaxRowBytes)
      : max_row_bytes_(max_row_bytes), row_(max_value_bytes, max_row_bytes) {}

  // Takes one part; its completed rows are appended to `rows`, unread. A
  // value merged from chunks or a row put together from parts past its
  // bound is an error (RESOURCE_EXHAUSTED). `*brought`, when given, says
  // whether the part got the result further: its columns the first time, a
  // value, text added to a chunked one, or a row completed.
  common::Status Add(PartText part, RowQueue& rows, bool* brought = nullptr);
  // Reads the first row of `rows` and takes it off. A value that does not fit
  // its column's type is a malformed reply (INTERNAL, naming the column);
  // RESOURCE_EXHAUSTED when its values would take more memory than the row
  // bound.
  common::Result<Row> TakeRow(RowQueue& rows) const;

  bool has_metadata() const { return has_metadata_; }
  const std::vector<Field>& fields() const { return fields_; }
  // The id of a transaction the statement began; empty when none.
  const std::string& transaction_id() const { return transaction_id_; }
  // The resume token of the last PartialResultSet that had one.
  const std::string& resume_token() const { return resume_token_; }
  // Set by the last PartialResultSet that carried statistics.
  std::optional<int64_t> row_count_exact() const { return row_count_exact_; }

  // Whether the values so far end in the middle of a row, so the reply may
  // not end here.
  bool mid_row() const { return row_.values() > 0; }

  // The row in progress now is the one a stream resumed from the current
  // resume token goes on with: MarkResumePoint when the token comes,
  // RewindToResumePoint when the stream is sent again from it.
  void MarkResumePoint() { row_.Mark(); }
  void RewindToResumePoint() { row_.Rewind(); }
  // No row in progress: the stream is sent again from its start.
  void ClearRowInProgress() { row_.Clear(); }

 private:
  bool has_metadata_ = false;
  std::vector<Field> fields_;
  std::vector<ColumnDecoder> decoders_;  // one per type
  std::vector<uint32_t> decoder_of_;     // one per field
  std::string transaction_id_;
  std::string resume_token_;
  std::optional<int64_t> row_count_exact_;
  size_t max_row_bytes_;
  RowBuilder row_;  // the row whose values came in earlier parts
  // A part's text, its index and its run of rows take some 150 bytes beside
  // it: many times a part of a few values. So the whole rows of a part up to
  // kSmallPartBytes are copied here, after those of the small parts before
  // it, up to kSmallPartsBytes.
  static constexpr size_t kSmallPartBytes = 1 << 10;
  static constexpr size_t kSmallPartsBytes = 64 << 10;
  std::shared_ptr<ValueTexts> small_parts_;
};

}  // namespace halvane::spanner
