// The time budget of one completion run: a point in time after which the
// engine stops its work and answers with what it knows, so that a key press
// is never kept waiting whatever the text. Work budgets bound the steps;
// this bounds the time they take on a slow or busy machine.
//
// Thread rules: one run's own object; not shared between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace halvane::sql {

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
