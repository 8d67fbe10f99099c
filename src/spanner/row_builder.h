// Package-private: the row of a streamed result whose values come in more
// than one part, put together as JSON text (see ResultSetAssembler).
//
// Invariants:
//  1. The row's text holds its values so far, compact (no blanks outside
//     strings) and separated by ","; starts[i] is where value i begins.
//  2. While the last value is chunked, spine_[0] is where it starts and
//     spine_[k + 1] where the last element of the array at spine_[k]
//     starts, for as long as those arrays are not empty; an object, a string
//     or a scalar ends the spine. The value at spine_[k] ends k characters
//     before the text does (the "]" that close the arrays above it).
//  3. Since the last Mark, bytes of the text before `mark_.kept` have not
//     changed; `mark_.saved` holds what stood from there to the marked end.
//     Appending changes nothing already written, so only Truncate records.
//
// Thread rules: a plain value, one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace halvane::spanner {

// Values as the JSON text they came as, each read only when its row is handed
// out: `starts` says where each begins in `text` (a part's whole text, or the
// values of one row put together from several parts). Offsets fit 32 bits:
// every text is bounded far below 4 GiB.
struct ValueTexts {
  std::string text;
  std::vector<uint32_t> starts;
};

class RowBuilder {
 public:
  // `max_value_bytes` bounds a value merged from chunks, `max_row_bytes` the
  // row; past either the row is refused (RESOURCE_EXHAUSTED).
  RowBuilder(size_t max_value_bytes, size_t max_row_bytes);

  size_t values() const { return texts_->starts.size(); }
  size_t bytes() const { return texts_->text.size(); }
  // Whether the last value continues in the next part.
  bool chunked() const { return chunked_; }

  // Appends a value, `value` being its whole text in a part; `chunked`: it
  // continues in the next part.
  common::Status Append(std::string_view value, bool chunked);
  // Merges `next` into the chunked last value (strings join; lists join, the
  // last element merged with the first when both are strings or lists).
  // `chunked`: the value goes on in the next part. Kinds that differ, two
  // objects, or a number, a boolean or null that continues, are a malformed
  // reply.
  common::Status Continue(std::string_view next, bool chunked);
  // Hands the row's values out and begins an empty row.
  std::shared_ptr<const ValueTexts> Take();

  // The row as it stands is where a rewind comes back to.
  void Mark();
  void Rewind();
  // An empty row, and the mark with it.
  void Clear();

 private:
  // Makes room for `more` bytes of text.
  void Reserve(size_t more);
  // Cuts the text to `size` bytes, keeping what the mark needs (3).
  void Truncate(size_t size);
  // Merges `next` (compact) into the value at spine_[level], which ends the
  // text.
  common::Status Merge(size_t level, std::string_view next);
  // Extends the spine below the array at spine_.back(), whose items from
  // `item` on include its last one.
  void Extend(size_t item);

  size_t max_value_bytes_;
  size_t max_row_bytes_;
  std::shared_ptr<ValueTexts> texts_;
  std::vector<size_t> spine_;  // (2)
  bool chunked_ = false;

  struct MarkState {
    std::shared_ptr<const ValueTexts> texts;  // the row's values at the mark
    size_t size = 0;                          // of its text then
    size_t values = 0;
    size_t kept = 0;    // (3)
    std::string saved;  // (3)
    std::vector<size_t> spine;
    bool chunked = false;
  };
  MarkState mark_;
};

}  // namespace halvane::spanner
