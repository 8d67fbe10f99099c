// ExecutionContext: the caller's cancellation carrier, handed to schema
// lookups that may reach a remote service. The default context is never
// cancelled; copies of a cancellable context share its state, so one holder
// can cancel the work that another runs. Safe to use from several threads.
#pragma once

#include <atomic>
#include <memory>

namespace halvane::common {

class ExecutionContext {
 public:
  // A context that is never cancelled.
  ExecutionContext() = default;

  // A context that Cancel() can cancel, it and every copy of it.
  static ExecutionContext WithCancel() {
    ExecutionContext ctx;
    ctx.cancelled_ = std::make_shared<std::atomic<bool>>(false);
    return ctx;
  }

  // No effect on a context that cannot be cancelled.
  void Cancel() const {
    if (cancelled_) cancelled_->store(true);
  }
  bool IsCancelled() const { return cancelled_ && cancelled_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace halvane::common
