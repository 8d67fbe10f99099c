// ScriptedService: an in-process HTTP server on 127.0.0.1 for the replies
// FakeService cannot give: bodies sent piece by piece, with the test
// deciding when the next piece goes, and connections cut in the middle of
// a reply. Every request is recorded in order. Constructing one sets
// NO_PROXY=*.
//
// Thread rules: replies are sent on the server's threads; every method may
// be called from the test thread while requests run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace halvane::testing {

class ScriptedService {
 public:
  struct Piece {
    std::string bytes;
    std::function<void()> before;  // runs before the piece is sent; may wait
    // Sent this many times, `before` running before each: a large number
    // makes a reply that goes on until the client hangs up.
    int64_t repeat = 1;
    // When set, makes the bytes of each sending from its number (0 for the
    // first), in place of `bytes`: a reply that goes on without saying
    // anything twice.
    std::function<std::string(int64_t)> make = nullptr;
  };
  // One reply, sent in chunks: each piece as it comes, then the end of the
  // reply, or, when `cut`, the connection is closed instead.
  struct Reply {
    int status = 200;
    std::vector<Piece> pieces;
    bool cut = false;
  };

  ScriptedService();
  ~ScriptedService();
  ScriptedService(const ScriptedService&) = delete;
  ScriptedService& operator=(const ScriptedService&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const;

  // Replies to successive requests on `path` (any method), in order; the
  // last one answers every request after it.
  void SetReplies(const std::string& path, std::vector<Reply> replies);
  // One whole reply, the same for every request on `path`.
  void SetReply(const std::string& path, int status, std::string body);

  struct Request {
    std::string path;
    std::string body;
  };
  // Replies to every request on `path` with what `replier` makes of it (on
  // the server's threads), in place of replies set for it.
  void SetReplier(const std::string& path, std::function<Reply(const Request&)> replier);
  std::vector<Request> requests() const;
  // Requests whose path ends with `suffix`.
  size_t Count(const std::string& suffix) const;
  // Body bytes the clients took so far (into their sockets' buffers at
  // least).
  uint64_t sent_bytes() const { return sent_bytes_; }

 private:
  Reply Next(const Request& request);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  std::map<std::string, std::vector<Reply>> replies_;  // front answers next
  std::map<std::string, std::function<Reply(const Request&)>> repliers_;
  std::vector<Request> requests_;
  std::atomic<uint64_t> sent_bytes_{0};
};

}  // namespace halvane::testing
