/*
 * Runs an HTTP server on a loopback port in a background thread and answers every request from a
 * script kept per path. Each request is first appended to the shared record under mu_. Next then
 * picks its reply: a replier set for the path wins, else the front of the path's reply queue, else
 * a 404. The reply's pieces are streamed as chunks on the server's thread, with each piece's
 * before hook run first and every written byte added to sent_bytes_. The reply then either ends
 * normally or, when cut, drops the connection.
 */
#include "spanner/scripted_service.h"

#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <stdexcept>

namespace halvane::testing {

ScriptedService::ScriptedService() : server_(std::make_unique<httplib::Server>()) {
  // In-process clients must not send loopback requests through a proxy taken from the environment,
  // so both spellings are overwritten.
  setenv("NO_PROXY", "*", 1);
  setenv("no_proxy", "*", 1);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back({req.path, req.body});
    }
    // The content provider runs after this handler returns, so it holds the reply through a shared
    // pointer rather than a reference to a local.
    auto reply = std::make_shared<Reply>(Next({req.path, req.body}));
    res.status = reply->status;
    res.set_chunked_content_provider(
        "application/json", [this, reply](size_t, httplib::DataSink& sink) {
          for (const Piece& piece : reply->pieces) {
            for (int64_t i = 0; i < piece.repeat; ++i) {
              if (piece.before) piece.before();
              const std::string made = piece.make ? piece.make(i) : std::string();
              // When make is set, bytes refers to made, which lives until the write below has
              // finished.
              const std::string& bytes = piece.make ? made : piece.bytes;
              // A failed write means the client has gone away: streaming stops there, and those
              // bytes are not counted.
              if (!sink.write(bytes.data(), bytes.size())) return false;
              sent_bytes_ += bytes.size();
            }
          }
          if (reply->cut) return false;  // closes the connection mid-reply
          sink.done();
          return true;
        });
  };
  const char* any = ".*";
  server_->Get(any, handler);
  server_->Post(any, handler);
  server_->Delete(any, handler);
  server_->Patch(any, handler);
  // The system picks a free port, so several services can run at once; a result of zero or less is
  // taken as failure.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("scripted service: cannot bind 127.0.0.1");
  // listen_after_bind blocks, so it runs on its own thread; the constructor then waits until the
  // server reports running, so requests sent to url() find it listening.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedService::~ScriptedService() {
  // stop makes listen_after_bind return, which lets the join below finish.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string ScriptedService::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ScriptedService::SetReplies(const std::string& path, std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(mu_);
  replies_[path] = std::move(replies);
  // Next consults repliers before queues, so a stale replier would hide the new replies.
  repliers_.erase(path);
}

void ScriptedService::SetReplier(const std::string& path,
                                 std::function<Reply(const Request&)> replier) {
  std::lock_guard<std::mutex> lock(mu_);
  repliers_[path] = std::move(replier);
}

void ScriptedService::SetReply(const std::string& path, int status, std::string body) {
  SetReplies(path, {{status, {{std::move(body), nullptr}}, false}});
}

ScriptedService::Reply ScriptedService::Next(const Request& request) {
  std::unique_lock<std::mutex> lock(mu_);
  if (auto replier = repliers_.find(request.path); replier != repliers_.end()) {
    auto make = replier->second;
    // Released before running the replier's code, so a replier that calls requests() or a setter
    // does not block on mu_.
    lock.unlock();
    return make(request);
  }
  auto it = replies_.find(request.path);
  if (it == replies_.end() || it->second.empty()) return {404, {}, false};
  Reply reply = it->second.front();
  // The last reply is never removed: with replies A then B, requests get A, B, B, B and so on.
  if (it->second.size() > 1) it->second.erase(it->second.begin());
  return reply;
}

std::vector<ScriptedService::Request> ScriptedService::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

size_t ScriptedService::Count(const std::string& suffix) const {
  size_t n = 0;
  // Counts over a snapshot copied under the lock; each bool adds 0 or 1.
  for (const Request& r : requests()) n += r.path.ends_with(suffix);
  return n;
}

}  // namespace halvane::testing
