// The pieces that turn a streamed query reply into rows.
//
// JsonSequenceSplitter cuts the reply's bytes into the JSON objects it
// carries: Google's form is one JSON array of PartialResultSet objects, the
// emulator's gateway sends the objects one after another, each wrapped as
// {"result": ...} (or {"error": ...} in place of the next).
//
// ResultSetAssembler takes PartialResultSets in order, merges chunked values
// (strings are joined; lists are joined, the last element of one merged with
// the first of the next when both are strings, lists or objects; objects
// join their members, a repeated member merged the same way) and completes a
// row every N values, N being the number of columns.
//
// Thread rules: plain values, one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "spanner/result_set.h"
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

class ResultSetAssembler {
 public:
  explicit ResultSetAssembler(size_t max_value_bytes = kMaxStreamObjectBytes)
      : max_value_bytes_(max_value_bytes) {}

  // Takes one PartialResultSet; completed rows are appended to `rows`. Its
  // strings are moved out. A value merged from chunks past the bound is an
  // error (RESOURCE_EXHAUSTED).
  common::Status Add(nlohmann::json& partial, std::deque<Row>& rows);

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
  bool mid_row() const { return !values_.empty(); }

  // The values of the row in progress, to go back to when a stream is
  // resumed from the current resume token.
  struct Partial {
    std::vector<nlohmann::json> values;
    bool chunked = false;
    size_t chunked_bytes = 0;
  };
  Partial SavePartial() const { return {values_, chunked_, chunked_bytes_}; }
  void RestorePartial(Partial partial);

 private:
  common::Status TakeMetadata(const nlohmann::json& metadata);
  common::Status CompleteRow(std::deque<Row>& rows);

  bool has_metadata_ = false;
  std::vector<Field> fields_;
  std::vector<ColumnDecoder> decoders_;  // one per field
  std::string transaction_id_;
  std::string resume_token_;
  std::optional<int64_t> row_count_exact_;
  size_t max_value_bytes_;
  std::vector<nlohmann::json> values_;  // of the row in progress
  bool chunked_ = false;                // values_.back() continues in the next set
  size_t chunked_bytes_ = 0;            // of values_.back() while chunked_, about
};

// Merges `next`, the continuation of the chunked value `value`, into it.
common::Status MergeChunk(nlohmann::json& value, nlohmann::json& next);

}  // namespace halvane::spanner
