/*
 * Implements the proxy's threads. The constructor opens a loopback listener and starts the
 * acceptor, which gives each connection a Serve thread kept in workers_ under mu_. Serve reads a
 * request's head, records its path, and snapshots the cut setting and generation. It then holds
 * the unread request, or forwards the whole request with Connection: close and either relays the
 * reply or buffers it to cut. CutReplies bumps generation_, which ends every Hold begun under the
 * old value.
 */
#include "spanner/cutting_proxy.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "common/fake_service.h"

namespace halvane::testing {
namespace {

// 64 << 10 is 65536 bytes, set as the client sockets' buffers and the upstream socket's receive
// buffer so little of a relayed reply sits in the kernel.
constexpr int kSocketBuffer = 64 << 10;

// Loops over partial sends until every byte is out. An error or a zero return gives false.
// MSG_NOSIGNAL turns a write to a hung-up peer into a failed send instead of SIGPIPE.
bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The body of a reply sent in chunks, joined.
std::string Unchunk(std::string_view body) {
  std::string out;
  size_t at = 0;
  while (at < body.size()) {
    const size_t line_end = body.find("\r\n", at);
    if (line_end == std::string_view::npos) break;
    // Each chunk is a hex size line, then its data and a CRLF. For a size line "1a", 26 bytes are
    // taken after its CRLF, and the next size line starts 2 bytes after that data.
    const size_t size = std::stoul(std::string(body.substr(at, line_end - at)), nullptr, 16);
    // The zero-size chunk ends the body, and anything after it is dropped.
    if (size == 0) break;
    out.append(body.substr(line_end + 2, size));
    at = line_end + 2 + size + 2;
  }
  return out;
}

// The reply's status line and headers without those that frame its body,
// with "Connection: close", and the first half of its body: the close that
// follows reads as the end of the reply.
std::string UnframedHalf(const std::string& reply, size_t head_end) {
  std::string head;
  bool chunked = false;
  size_t at = 0;
  while (at < head_end) {
    size_t end = reply.find("\r\n", at);
    // Clamped so that a line never runs past the end of the head.
    if (end == std::string::npos || end > head_end) end = head_end;
    const std::string line = reply.substr(at, end - at);
    at = end + 2;
    const size_t colon = line.find(':');
    // The status line has no colon, so its name is empty and it is kept.
    const std::string name = colon == std::string::npos ? "" : line.substr(0, colon);
    // Transfer-Encoding is dropped, and a chunked body is joined before it is halved, so the
    // client gets plain bytes.
    if (strcasecmp(name.c_str(), "transfer-encoding") == 0) {
      chunked = line.find("chunked") != std::string::npos;
      continue;
    }
    if (strcasecmp(name.c_str(), "content-length") == 0 ||
        strcasecmp(name.c_str(), "connection") == 0) {
      continue;
    }
    head += line + "\r\n";
  }
  // head_end points at the CRLFCRLF, so the body starts 4 bytes later.
  std::string body = reply.substr(head_end + 4);
  if (chunked) body = Unchunk(body);
  // A 10-byte body sends 5 bytes. With no Content-Length and no chunking, only the close marks the
  // end.
  return head + "Connection: close\r\n\r\n" + body.substr(0, body.size() / 2);
}

}  // namespace

CuttingProxy::CuttingProxy(std::string upstream) {
  size_t colon = upstream.rfind(':');
  upstream_host_ = upstream.substr(0, colon);
  upstream_port_ = std::stoi(upstream.substr(colon + 1));
  listener_ = halvane::testing::ListenOnLoopback(64, &port_);
  if (listener_ < 0) throw std::runtime_error("cutting proxy: cannot listen on 127.0.0.1");
  // Started last, once listener_ and port_ are set.
  acceptor_ = std::thread([this] { Accept(); });
}

// stopping_ is set and the listener shut down first, so the acceptor's accept returns. The
// acceptor is joined before the workers, so workers_ no longer grows.
CuttingProxy::~CuttingProxy() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  std::lock_guard<std::mutex> lock(mu_);
  for (std::thread& t : workers_) t.join();
}

std::string CuttingProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

int CuttingProxy::seen(const std::string& suffix) {
  std::lock_guard<std::mutex> lock(mu_);
  int n = 0;
  // Counts every recorded path, cut ones included.
  for (const std::string& path : paths_) n += path.ends_with(suffix);
  return n;
}

void CuttingProxy::CutReplies(const std::string& suffix, Cut how) {
  std::lock_guard<std::mutex> lock(mu_);
  suffix_ = suffix;
  how_ = how;
  // Any Hold waiting on the old generation sees the change within about 20 ms and returns.
  ++generation_;
}

void CuttingProxy::Hold(int client, int generation, bool until_hangup) {
  while (!stopping_ && generation_ == generation) {
    // For kRequestUnread, only a new generation or a stop ends the wait. The client's hangup is
    // not watched.
    if (!until_hangup) {
      // Data waits unread on the socket: polling would not block.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(client, buf, sizeof(buf), MSG_DONTWAIT);
    // A zero read means the client closed. Data the client sends is read and discarded, and EAGAIN
    // keeps waiting.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return;
  }
}

void CuttingProxy::Accept() {
  while (!stopping_) {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // Fails once the listener is shut down, which ends the acceptor.
    if (client < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    workers_.emplace_back([this, client] { Serve(client); });
  }
}

void CuttingProxy::Serve(int client) {
  const int small = kSocketBuffer;
  ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  // The head first: a request may be left unread after it.
  std::string pending, request;
  char buf[65536];
  // Reads until the blank line. A peer that closes before it is dropped.
  while (pending.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(client, buf, sizeof(buf), 0);
    if (n <= 0) {
      ::close(client);
      return;
    }
    pending.append(buf, static_cast<size_t>(n));
  }
  // "POST /v1/...:commit HTTP/1.1"
  const size_t path_start = pending.find(' ') + 1;
  const std::string path = pending.substr(path_start, pending.find(' ', path_start) - path_start);
  bool cut;
  Cut how;
  int generation;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Taken under one lock, so a concurrent CutReplies applies wholly or not at all to this
    // request.
    cut = !suffix_.empty() && path.ends_with(suffix_);
    how = how_;
    generation = generation_;
    paths_.push_back(path);
  }
  // The body stays unread and nothing goes upstream. The connection closes on the next CutReplies
  // or on stop.
  if (cut && how == Cut::kRequestUnread) {
    ++cut_;
    Hold(client, generation, false);
    ::close(client);
    return;
  }
  if (!halvane::testing::ReadWholeRequest(client, pending, &request)) {
    ::close(client);
    return;
  }
  // One request per connection: the upstream closes after its reply.
  request.insert(request.find("\r\n") + 2, "Connection: close\r\n");

  int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::setsockopt(upstream, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(upstream_port_));
  ::inet_pton(AF_INET, upstream_host_.c_str(), &addr.sin_addr);
  // If the socket, connect or send fails, the client is closed with nothing sent.
  if (upstream >= 0 && ::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      SendAll(upstream, request)) {
    std::string reply;  // of a cut request: all of it, to cut at its parts
    while (true) {
      ssize_t n = ::recv(upstream, buf, sizeof(buf), 0);
      // Connection: close makes the upstream's close the reply's end.
      if (n <= 0) break;
      if (cut) {
        reply.append(buf, static_cast<size_t>(n));
      } else if (!SendAll(client, std::string(buf, static_cast<size_t>(n)))) {
        break;
      }
    }
    if (cut) {
      const size_t head = reply.find("\r\n\r\n");
      // kHeld is counted as soon as the hold begins.
      if (how == Cut::kHeld) {
        ++cut_;
        Hold(client, generation, true);
      } else {
        if (how == Cut::kUnframedHalfBody && head != std::string::npos) {
          SendAll(client, UnframedHalf(reply, head));
        } else if (how != Cut::kNoReply && head != std::string::npos) {
          size_t keep = head + 4;
          // For a 1000-byte reply whose head ends at 96, keep = 100 + 900 / 2 = 550.
          if (how == Cut::kHalfBody) keep += (reply.size() - keep) / 2;
          SendAll(client, reply.substr(0, keep));
        }
        ++cut_;
      }
    }
  }
  if (upstream >= 0) ::close(upstream);
  ::close(client);
}
}  // namespace halvane::testing
