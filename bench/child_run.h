// Runs a measurement in a child process of its own, so that its heap and
// resident memory are its alone: the child fills an outcome, a plain struct
// with a `max_rss` member, and sends it back through a pipe; the parent sets
// `max_rss` to the child's peak resident memory. An outcome that does not
// come back whole is `failed`.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <type_traits>

namespace halvane::bench {

template <typename Outcome, typename Measure>
Outcome RunInChild(Measure&& measure) {
  static_assert(std::is_trivially_copyable_v<Outcome>);
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Outcome out = measure();
    const ssize_t written = write(fds[1], &out, sizeof(out));
    _exit(written == sizeof(out) ? 0 : 1);
  }
  close(fds[1]);
  Outcome out;
  if (read(fds[0], &out, sizeof(out)) != sizeof(out)) out.failed = true;
  close(fds[0]);
  rusage usage{};
  int status = 0;
  wait4(pid, &status, 0, &usage);
  out.max_rss = static_cast<double>(usage.ru_maxrss) * 1024;
  return out;
}

}  // namespace halvane::bench
