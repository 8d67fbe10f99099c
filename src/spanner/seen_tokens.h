// SeenTokens: the resume tokens a streamed read has seen, so that a stream
// sent again can be told to have gone back to where the read has been
// (RowReader). Each is kept as a 64-bit hash of the process's own seed, and
// the record is bounded however long the read: it holds the first
// `generation` tokens of the read (a service that ignores the token it is
// sent goes back to those), and at least the last `generation` (one that
// goes back a little goes back to those), three generations at most. A
// token older than both reads as new.
//
// Thread rules: a plain value, one thread at a time.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace halvane::spanner {

class SeenTokens {
 public:
  // Tokens a generation: three take about 2 MiB at most.
  static constexpr size_t kGeneration = size_t{1} << 15;

  explicit SeenTokens(size_t generation = kGeneration) : generation_(generation) {}

  // Records `token`; whether it was not seen before.
  bool Insert(std::string_view token);

  // Hashes held: at most three generations.
  size_t size() const { return first_.size() + older_.size() + recent_.size(); }

 private:
  using Hashes = absl::flat_hash_set<uint64_t>;

  size_t generation_;
  Hashes first_;   // the read's first tokens, kept to its end
  Hashes older_;   // the generation before `recent_`
  Hashes recent_;  // the newest tokens, up to a generation
};

}  // namespace halvane::spanner
