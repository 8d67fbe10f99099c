#include "sql/large_stack.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace halvane::sql {
namespace {

// One thread and the call it runs. The thread owns the object once told to
// quit and deletes it on its way out.
//
// Invariants, under mu_:
// 1. fn_ is set from the moment a call is handed over until it has run.
// 2. Only the caller that took the worker from the pool hands it a call or
//    tells it to quit, and it does neither while fn_ is set.
class Worker {
 public:
  // Starts the thread; false when none can be had (the object is then
  // unused and the caller deletes it).
  bool Start() {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attr, kLargeStackBytes) == 0 &&
                   pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                   pthread_create(&thread, &attr, &Worker::Main, this) == 0;
    pthread_attr_destroy(&attr);
    return started;
  }

  // Hands fn(arg) to the thread and waits until it has run.
  void Run(void (*fn)(void*), void* arg) {
    std::unique_lock<std::mutex> lock(mu_);
    fn_ = fn;
    arg_ = arg;
    cv_.notify_all();
    cv_.wait(lock, [this] { return fn_ == nullptr; });
  }

  // Ends the thread; the caller must not touch the object afterwards. The
  // notification is sent under the lock, so the thread cannot delete the
  // object before it is out.
  void Quit() {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
    cv_.notify_all();
  }

 private:
  static void* Main(void* self) {
    static_cast<Worker*>(self)->Loop();
    delete static_cast<Worker*>(self);
    return nullptr;
  }

  void Loop() {
    std::unique_lock<std::mutex> lock(mu_);
    while (true) {
      cv_.wait(lock, [this] { return fn_ != nullptr || quit_; });
      if (quit_) return;
      // Unlocked while it runs: by invariant 2 nobody else touches the
      // worker meanwhile.
      void (*fn)(void*) = fn_;
      void* arg = arg_;
      lock.unlock();
      fn(arg);
      lock.lock();
      fn_ = nullptr;
      arg_ = nullptr;
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  void (*fn_)(void*) = nullptr;
  void* arg_ = nullptr;
  bool quit_ = false;
};

class WorkerPool {
 public:
  // An idle worker, a new one, or null when no thread can be started.
  Worker* Take() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!idle_.empty()) {
        Worker* worker = idle_.back();
        idle_.pop_back();
        return worker;
      }
    }
    auto* worker = new Worker();
    if (worker->Start()) return worker;
    delete worker;
    return nullptr;
  }

  void Give(Worker* worker) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (idle_.size() < kMaxIdleWorkers) {
        idle_.push_back(worker);
        return;
      }
    }
    worker->Quit();
  }

 private:
  std::mutex mu_;
  std::vector<Worker*> idle_;
};

// Never destroyed: idle workers wait on it until the process ends.
WorkerPool& Pool() {
  static WorkerPool* pool = new WorkerPool();
  return *pool;
}

}  // namespace

void RunOnLargeStack(void (*fn)(void*), void* arg) {
  Worker* worker = Pool().Take();
  if (worker == nullptr) {
    // No thread to be had: run here; the parse depth bound still applies.
    fn(arg);
    return;
  }
  worker->Run(fn, arg);
  Pool().Give(worker);
}

}  // namespace halvane::sql
