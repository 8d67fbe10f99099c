/*
 * Loopback test servers: a recorder that poses as a proxy, a raw socket service that hands whole
 * requests to a callback, and an httplib-backed HTTP service with scripted replies. The two raw
 * servers frame one request per connection with ReadWholeRequest, by its head and Content-Length.
 * Each serves connections one at a time on one thread and keeps what it saw behind a mutex.
 * FakeService sends every method and path to one handler, which records the request and picks a
 * canned reply under that mutex. The handler may then wait out the reply's delay, which the
 * destructor cuts short.
 */
#include "common/fake_service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace halvane::testing {

// Binding port 0 lets the kernel pick a free port, and getsockname reads it back. If any step
// fails, the socket is closed and -1 is returned without writing *port.
int ListenOnLoopback(int backlog, int* port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::listen(listener, backlog) != 0) {
    if (listener >= 0) ::close(listener);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return listener;
}

// pending may already hold bytes beyond an earlier request, so the head is searched for before
// each recv. Bytes past the whole request stay in pending for the next call.
bool ReadWholeRequest(int fd, std::string& pending, std::string* request) {
  char buf[65536];
  for (;;) {
    const size_t head_end = pending.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      size_t length = 0;
      const std::string_view head(pending.data(), head_end);
      // Only these two spellings match. If both appear, the lower-case one is read last and wins.
      // With no header the length stays 0, so the request ends at its blank line.
      for (const char* name : {"Content-Length: ", "content-length: "}) {
        const size_t at = head.find(name);
        // 16 is the length of either header name; stoul parses the digits among the next 20
        // characters and stops at the CR.
        if (at != std::string::npos) length = std::stoul(pending.substr(at + 16, 20));
      }
      // Example: with the blank line starting at offset 30 and Content-Length 5, the request is
      // whole once pending holds 30+4+5 = 39 bytes.
      const size_t whole = head_end + 4 + length;
      if (pending.size() >= whole) {
        if (request != nullptr) request->assign(pending, 0, whole);
        pending.erase(0, whole);
        return true;
      }
    }
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    // If the peer closes or recv fails before the request is complete, this returns false and
    // leaves the partial bytes in pending.
    if (n <= 0) return false;
    pending.append(buf, static_cast<size_t>(n));
  }
}
ProxyRecorder::ProxyRecorder() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(0x7f000002);
  socklen_t len = sizeof(addr);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::listen(listener_, 16) != 0) {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(addr.sin_port);
  // Serve starts only once the socket listens; after a failed setup listener_ is -1, so url() is
  // empty and the destructor skips the join.
  thread_ = std::thread([this] { Serve(); });
}

ProxyRecorder::~ProxyRecorder() {
  if (listener_ < 0) return;
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  thread_.join();
}

std::string ProxyRecorder::url() const {
  return listener_ < 0 ? std::string() : "http://127.0.0.2:" + std::to_string(port_);
}

std::string ProxyRecorder::received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

void ProxyRecorder::Serve() {
  for (;;) {
    const int conn = ::accept(listener_, nullptr, nullptr);
    if (conn < 0) return;
    std::string pending, request;
    const bool whole = ReadWholeRequest(conn, pending, &request);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // For a request cut short, pending holds every byte that arrived, so received_ still gets
      // all of it.
      received_ += whole ? request : pending;
    }
    const std::string reply = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    (void)::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(conn);
  }
}

RawService::RawService(Answer answer) : answer_(std::move(answer)) {
  listener_ = ListenOnLoopback(16, &port_);
  if (listener_ >= 0) thread_ = std::thread([this] { Serve(); });
}

RawService::~RawService() {
  if (listener_ < 0) return;
  ::shutdown(listener_, SHUT_RDWR);  // ends the accept
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> RawService::bodies() const {
  std::lock_guard<std::mutex> lock(mu_);
  return bodies_;
}

std::string RawService::BodyOf(const std::string& request) {
  const size_t head_end = request.find("\r\n\r\n");
  return head_end == std::string::npos ? std::string() : request.substr(head_end + 4);
}

std::string RawService::Reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

void RawService::Serve() {
  for (;;) {
    const int conn = ::accept(listener_, nullptr, nullptr);
    if (conn < 0) return;
    std::string pending, request;
    // A request cut short is neither recorded nor answered; its connection is just closed.
    if (ReadWholeRequest(conn, pending, &request)) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        bodies_.push_back(BodyOf(request));
      }
      // answer_ runs outside the lock, and its bytes, even none, are sent as they are.
      const std::string reply = answer_(request);
      (void)::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    ::close(conn);
  }
}

namespace {

// The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool RecordedRequest::HasHeader(const std::string& name) const {
  return headers.count(Lower(name)) > 0;
}

std::string RecordedRequest::Header(const std::string& name) const {
  // multimap::find returns the first of equal keys in insertion order, hence the first value the
  // header had.
  auto it = headers.find(Lower(name));
  return it == headers.end() ? std::string() : it->second;
}

FakeService::FakeService() : server_(std::make_unique<httplib::Server>()) {
  setenv("NO_PROXY", "*", 1);
  setenv("no_proxy", "*", 1);

  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    // Everything after the first '?' becomes query; a target without '?' leaves it empty.
    if (size_t q = req.target.find('?'); q != std::string::npos)
      rec.query = req.target.substr(q + 1);
    rec.body = req.body;
    for (const auto& [name, value] : req.headers) rec.headers.emplace(Lower(name), value);

    // Answer records the request before choosing, so a delayed request shows in requests() before
    // its reply is sent.
    CannedReply reply = Answer(rec);
    if (reply.delay_ms > 0) {
      std::unique_lock<std::mutex> lock(mu_);
      // The predicate ends the wait early once the destructor sets stopping_ and notifies.
      stopping_cv_.wait_for(lock, std::chrono::milliseconds(reply.delay_ms),
                            [this] { return stopping_; });
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    // An empty body sets no content, so no Content-Type is added here.
    if (!reply.body.empty()) res.set_content(reply.body, "application/json");
  };
  const char* any = ".*";
  server_->Get(any, handler);
  server_->Post(any, handler);
  server_->Put(any, handler);
  server_->Delete(any, handler);
  server_->Patch(any, handler);

  port_ = server_->bind_to_any_port(host_);
  if (port_ <= 0) throw std::runtime_error("fake service: cannot bind 127.0.0.1");
  // listen_after_bind blocks on this thread; polling is_running makes requests sent right after
  // construction find the server serving.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Setting stopping_ under mu_ means a handler between its predicate check and its wait cannot
    // miss the notify.
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

CannedReply FakeService::Answer(const RecordedRequest& request) {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.push_back(request);
  auto it = replies_.find({request.method, request.path});
  if (it == replies_.end()) return default_reply_;
  std::deque<CannedReply>& queue = it->second;
  CannedReply reply = queue.front();
  // The last reply is never popped; with [A, B], successive requests get A, B, B, B.
  if (queue.size() > 1) queue.pop_front();
  return reply;
}

void FakeService::SetReply(const std::string& method, const std::string& path, CannedReply reply) {
  SetReplies(method, path, {std::move(reply)});
}

void FakeService::SetReplies(const std::string& method, const std::string& path,
                             std::vector<CannedReply> replies) {
  // Ignoring an empty list keeps every queue non-empty, which front() in Answer relies on.
  if (replies.empty()) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Replaces any earlier script for the pair, so it restarts from its first reply.
  replies_[{method, path}] = std::deque<CannedReply>(std::make_move_iterator(replies.begin()),
                                                     std::make_move_iterator(replies.end()));
}

void FakeService::SetDefaultReply(CannedReply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  default_reply_ = std::move(reply);
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void FakeService::ClearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.clear();
}

std::string FakeService::SqlReplyBody(const std::vector<std::string>& names,
                                      const std::vector<std::string>& types,
                                      const std::string& data_json,
                                      const std::string& transaction) {
  // data_json is parsed, so it must be valid JSON text; time_ms is always 1.
  nlohmann::json reply = {{"success", true},       {"column_names", names},
                          {"column_types", types}, {"data", nlohmann::json::parse(data_json)},
                          {"time_ms", 1},          {"transaction", transaction}};
  return reply.dump();
}

}  // namespace halvane::testing
