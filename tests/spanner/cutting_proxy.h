// CuttingProxy: a plain HTTP proxy of the tests' own on 127.0.0.1 in front
// of one upstream (the emulator). It forwards each request whole and relays
// the reply, except for requests whose path ends with the suffix given to
// CutReplies: those reach the upstream, which acts on them, but their reply
// is cut (all of it, all but its head, or the second half of its body), or
// held until the client hangs up, as when a reply is lost or late on the way
// back; or the request itself is not read past its head and never reaches
// the upstream. A reply it relays passes through small socket buffers; a
// reply it cuts is read whole first, to cut at its parts.
//
// Thread rules: each connection is served on a thread of its own; the
// methods may be called from the test thread at any time.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvane::testing {

class CuttingProxy {
 public:
  // `upstream` is "127.0.0.1:PORT".
  explicit CuttingProxy(std::string upstream);
  ~CuttingProxy();
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const;

  // Where a cut reply ends.
  enum class Cut {
    kNoReply,      // nothing of it reaches the client
    kHeadersOnly,  // its status line and headers, no body
    kHalfBody,     // its head and the first half of its body
    // Its head without its length and framing, and the first half of its
    // body: the close looks like the end of a whole reply.
    kUnframedHalfBody,
    // Nothing reaches the client; the connection stays open until the client
    // hangs up (or the next CutReplies).
    kHeld,
    // The request is read no further than its head and not forwarded: a
    // long one never goes out whole. Kept until the next CutReplies.
    kRequestUnread,
  };
  // Replies to requests whose path ends with `suffix` are cut from now on;
  // an empty suffix cuts none. Ends every hold of the previous setting.
  void CutReplies(const std::string& suffix, Cut how = Cut::kNoReply);
  // How many replies were cut, or are held (counted once held), or requests
  // left unread (counted once their head came).
  int cut() const { return cut_; }
  // How many requests whose path ends with `suffix` came in so far.
  int seen(const std::string& suffix);

 private:
  void Accept();
  void Serve(int client);
  // Waits until the client hangs up (`until_hangup`), the setting changes
  // from `generation` or the proxy stops.
  void Hold(int client, int generation, bool until_hangup);

  std::string upstream_host_;
  int upstream_port_ = 0;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> cut_{0};

  std::mutex mu_;
  std::string suffix_;                // guarded by mu_
  Cut how_ = Cut::kNoReply;           // guarded by mu_
  std::atomic<int> generation_{0};    // changes with every CutReplies
  std::vector<std::string> paths_;    // guarded by mu_
  std::vector<std::thread> workers_;  // guarded by mu_
};

}  // namespace halvane::testing
