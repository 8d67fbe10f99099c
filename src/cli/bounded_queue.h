// BoundedQueue: a small first-in first-out queue between the console's
// threads, with a fixed number of places. Producers either give up when it is
// full (TryPush) or wait for room (Push, which a Close ends); the consumer
// only ever polls (TryPop), as the console's main loop does.
//
// Thread rules: every method may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace halvane::cli {

template <typename T>
class BoundedQueue {
 public:
  // Requires: capacity > 0.
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // False (and the value dropped) when every place is taken or the queue is
  // closed.
  bool TryPush(T value) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (closed_ || items_.size() >= capacity_) return false;
      items_.push_back(std::move(value));
    }
    return true;
  }

  // Waits for a free place; false (value dropped) once the queue is closed.
  bool Push(T value) {
    std::unique_lock<std::mutex> lock(mu_);
    room_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(value));
    return true;
  }

  std::optional<T> TryPop() {
    std::optional<T> value;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (items_.empty()) return value;
      value.emplace(std::move(items_.front()));
      items_.pop_front();
    }
    room_.notify_one();
    return value;
  }

  // Wakes and refuses every waiting and later producer; queued values stay.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
    }
    room_.notify_all();
  }

  size_t size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return items_.size();
  }

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable room_;
  std::deque<T> items_;  // guarded by mu_
  bool closed_ = false;  // guarded by mu_
};

}  // namespace halvane::cli
