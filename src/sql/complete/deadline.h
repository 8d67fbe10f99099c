// The budgets of one completion run. A work budget bounds the steps of the
// walk or the check and grows with the text, so that any text that parses
// in the ordinary way is answered in full whatever its length. The time
// budget is a point in time after which the engine stops, so that a key
// press is never kept waiting on a slow or busy machine. A run that spends
// either budget offers nothing.
//
// Thread rules: a Deadline is one run's own object; not shared between
// threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace halvane::sql {

// Steps allowed for a text of `tokens` tokens: base + per_token * tokens.
struct WorkBudget {
  size_t base = 0;
  size_t per_token = 0;

  size_t For(size_t tokens) const {
    constexpr size_t kMax = std::numeric_limits<size_t>::max();
    if (per_token != 0 && tokens > (kMax - base) / per_token) return kMax;
    return base + per_token * tokens;
  }
  static constexpr WorkBudget Unbounded() { return {std::numeric_limits<size_t>::max(), 0}; }
};

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  Deadline() = default;  // never passes
  explicit Deadline(Clock::time_point at) : at_(at) {}
  static Deadline After(Clock::duration budget) { return Deadline(Clock::now() + budget); }

  // Whether the deadline has passed. Reading the clock costs as much as a
  // few dozen steps of the walk, so it is read at the first call and then at
  // every kStride-th; once passed, it stays passed.
  bool Passed() {
    if (!at_.has_value() || passed_) return passed_;
    if (calls_++ % kStride != 0) return false;
    passed_ = Clock::now() >= *at_;
    return passed_;
  }

 private:
  static constexpr uint32_t kStride = 1024;

  std::optional<Clock::time_point> at_;
  uint32_t calls_ = 0;
  bool passed_ = false;
};

}  // namespace halvane::sql
