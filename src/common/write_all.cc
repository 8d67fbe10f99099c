#include "common/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/format.h"

namespace halvane::common {
namespace {

// One wait for a full non-blocking descriptor; the loop then tries again.
constexpr int kWritablePollMs = 100;

}  // namespace

Status WriteAll(int fd, std::string_view data, size_t* written, const WriteFunction& write) {
  size_t sent = 0;
  Status result = OkStatus();
  while (sent < data.size()) {
    ssize_t n = write ? write(fd, data.data() + sent, data.size() - sent)
                      : ::write(fd, data.data() + sent, data.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, kWritablePollMs);
      continue;
    }
    int err = n < 0 ? errno : EIO;  // a write of 0 bytes makes no progress
    result = Error::Io(Format("write: {}", std::strerror(err)));
    break;
  }
  if (written != nullptr) *written = sent;
  return result;
}

}  // namespace halvane::common
