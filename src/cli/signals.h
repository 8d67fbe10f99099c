// SignalWatcher: hands SIGINT, SIGTERM, SIGQUIT, SIGHUP and SIGWINCH to a
// callback on a thread of its own. The handlers only write the signal number
// to a self-pipe; everything else happens on the watcher's thread. A signal
// that the process was started with ignored (nohup, a background job) stays
// ignored and is never handed on.
//
// One watcher may be started at a time in the process (the handlers share
// the pipe). Stop (also run by the destructor) restores the previous
// actions and joins the thread.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "common/result.h"

namespace halvane::cli {

class SignalWatcher {
 public:
  using Handler = std::function<void(int signo)>;

  SignalWatcher() = default;
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // Installs the handlers and starts the thread, which calls `handler` once
  // per delivered signal, in order.
  common::Status Start(Handler handler);
  void Stop();

 private:
  void Watch();

  Handler handler_;
  int pipe_[2] = {-1, -1};
  int stop_[2] = {-1, -1};
  struct sigaction previous_[5] = {};
  bool installed_[5] = {};
  bool started_ = false;
  std::thread thread_;
};

}  // namespace halvane::cli
