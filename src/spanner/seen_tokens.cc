#include "spanner/seen_tokens.h"

#include <absl/hash/hash.h>

#include <utility>

namespace halvane::spanner {

bool SeenTokens::Insert(std::string_view token) {
  // Seeded by the process, so that no peer can choose tokens whose hashes
  // meet one seen before.
  const uint64_t hash = absl::Hash<std::string_view>()(token);
  if (recent_.contains(hash) || older_.contains(hash) || first_.contains(hash)) return false;
  if (first_.size() < generation_) {
    first_.insert(hash);
    return true;
  }
  if (recent_.size() >= generation_) {
    // The oldest generation goes; the newest starts again.
    older_ = std::move(recent_);
    recent_ = Hashes();
  }
  recent_.insert(hash);
  return true;
}

}  // namespace halvane::spanner
