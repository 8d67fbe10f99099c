#include "spanner/cutting_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "common/fake_service.h"

namespace halvane::testing {
namespace {

constexpr int kSocketBuffer = 64 << 10;

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

CuttingProxy::CuttingProxy(std::string upstream) {
  size_t colon = upstream.rfind(':');
  upstream_host_ = upstream.substr(0, colon);
  upstream_port_ = std::stoi(upstream.substr(colon + 1));
  listener_ = halvane::testing::ListenOnLoopback(64, &port_);
  if (listener_ < 0) throw std::runtime_error("cutting proxy: cannot listen on 127.0.0.1");
  acceptor_ = std::thread([this] { Accept(); });
}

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
  for (const std::string& path : paths_) n += path.ends_with(suffix);
  return n;
}

void CuttingProxy::CutReplies(const std::string& suffix, Cut how) {
  std::lock_guard<std::mutex> lock(mu_);
  suffix_ = suffix;
  how_ = how;
}

void CuttingProxy::Accept() {
  while (!stopping_) {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    workers_.emplace_back([this, client] { Serve(client); });
  }
}

void CuttingProxy::Serve(int client) {
  std::string pending, request;
  if (!halvane::testing::ReadWholeRequest(client, pending, &request)) {
    ::close(client);
    return;
  }
  // "POST /v1/...:commit HTTP/1.1"
  const size_t path_start = request.find(' ') + 1;
  const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
  bool cut;
  Cut how;
  {
    std::lock_guard<std::mutex> lock(mu_);
    cut = !suffix_.empty() && path.ends_with(suffix_);
    how = how_;
    paths_.push_back(path);
  }
  // One request per connection: the upstream closes after its reply.
  request.insert(request.find("\r\n") + 2, "Connection: close\r\n");

  int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = kSocketBuffer;
  ::setsockopt(upstream, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(upstream_port_));
  ::inet_pton(AF_INET, upstream_host_.c_str(), &addr.sin_addr);
  if (upstream >= 0 && ::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      SendAll(upstream, request)) {
    char buf[65536];
    std::string reply;  // of a cut request: all of it, to cut at its parts
    while (true) {
      ssize_t n = ::recv(upstream, buf, sizeof(buf), 0);
      if (n <= 0) break;
      if (cut) {
        reply.append(buf, static_cast<size_t>(n));
      } else if (!SendAll(client, std::string(buf, static_cast<size_t>(n)))) {
        break;
      }
    }
    if (cut) {
      const size_t head = reply.find("\r\n\r\n");
      if (how != Cut::kNoReply && head != std::string::npos) {
        size_t keep = head + 4;
        if (how == Cut::kHalfBody) keep += (reply.size() - keep) / 2;
        SendAll(client, reply.substr(0, keep));
      }
      ++cut_;
    }
  }
  if (upstream >= 0) ::close(upstream);
  ::close(client);
}

}  // namespace halvane::testing
