/*
 * Hands five signals to a callback on its own thread through a self-pipe: the handler only writes
 * the signal number as one byte to the write end held in g_signal_pipe. Start builds that pipe and
 * a stop pipe, claims g_signal_pipe, installs the handlers and launches Watch, which polls both
 * pipes and feeds each byte read to the callback. Stop undoes this in reverse, joining the thread
 * before closing the pipes.
 */
#include "cli/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/format.h"

namespace halvane::cli {
namespace {

constexpr int kSignals[5] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGWINCH};

// Write end of the active watcher's pipe; -1 when none is active.
std::atomic<int> g_signal_pipe{-1};

// errno is saved and restored because the write may change it under the interrupted code.
extern "C" void OnSignal(int signo) {
  int saved = errno;
  int fd = g_signal_pipe.load();
  if (fd >= 0) {
    unsigned char b = static_cast<unsigned char>(signo);
    // A full pipe drops the signal; the watcher is far behind anyway.
    [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
  }
  errno = saved;
}

common::Status MakePipe(int fds[2]) {
  // Nonblocking so the handler's write never stalls on a full pipe; close-on-exec keeps the ends
  // out of executed programs.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return common::Error::Internal(common::Format("cannot create pipe: {}", std::strerror(errno)));
  }
  return common::OkStatus();
}

void ClosePipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) ::close(fds[i]);
    fds[i] = -1;
  }
}

}  // namespace

SignalWatcher::~SignalWatcher() { Stop(); }

common::Status SignalWatcher::Start(Handler handler) {
  if (started_) return common::Error::Internal("signal watcher already started");
  HV_RETURN_IF_ERROR(MakePipe(pipe_));
  if (common::Status st = MakePipe(stop_); !st.ok()) {
    ClosePipe(pipe_);
    return st;
  }
  int expected = -1;
  // Claims the shared slot only while it holds -1, so a second active watcher fails here.
  if (!g_signal_pipe.compare_exchange_strong(expected, pipe_[1])) {
    ClosePipe(pipe_);
    ClosePipe(stop_);
    return common::Error::Internal("another signal watcher is active");
  }
  handler_ = std::move(handler);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    // A failed query or an ignored previous action leaves installed_ false, so Stop restores only
    // what was replaced.
    installed_[i] = ::sigaction(kSignals[i], nullptr, &previous_[i]) == 0 &&
                    previous_[i].sa_handler != SIG_IGN &&
                    ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
  started_ = true;
  thread_ = std::thread([this] { Watch(); });
  return common::OkStatus();
}

void SignalWatcher::Stop() {
  if (!started_) return;
  started_ = false;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
    installed_[i] = false;
  }
  g_signal_pipe.store(-1);
  unsigned char b = 0;
  [[maybe_unused]] ssize_t n = ::write(stop_[1], &b, 1);
  if (thread_.joinable()) thread_.join();
  ClosePipe(pipe_);
  ClosePipe(stop_);
}

void SignalWatcher::Watch() {
  for (;;) {
    pollfd fds[2] = {{pipe_[0], POLLIN, 0}, {stop_[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop byte wins over pending signal bytes, which are then dropped.
    if (fds[1].revents != 0) return;
    unsigned char buf[16];
    ssize_t n = ::read(pipe_[0], buf, sizeof(buf));
    for (ssize_t i = 0; i < n; ++i) handler_(buf[i]);
  }
}

}  // namespace halvane::cli
