#include "spanner/seen_tokens.h"

#include <functional>
#include <utility>

namespace halvane::spanner {

bool SeenTokens::Insert(std::string_view token) {
  const uint64_t hash = std::hash<std::string_view>()(token);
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
