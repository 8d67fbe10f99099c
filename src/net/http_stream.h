// HttpStream: one HTTP(S) request whose reply body is read piece by piece as
// it arrives, for replies too long to hold at once. The request is built and
// checked as Send builds it (same headers, methods and errors).
//
// Time limit: HttpOptions::timeout_ms bounds the time from Open until the
// caller says the reply made progress (Progress), and from there to the
// next time it does, however the bytes arrive: bytes alone are no progress,
// so a peer that trickles them, or sends filler as fast as it is taken,
// still runs out of time. The caller's work on what Read gave counts
// (CheckTime says when the limit has run out between Reads), but not the
// time from when it says it is done with it (Pause) to its next Read, so
// that its own time with what it handed on does not count. A caller that
// never calls Progress has the whole reply bounded.
//
// Thread rules: a stream is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "net/http_client.h"

namespace halvane::net {

namespace internal {
struct CurlRequest;
}

class HttpStream {
 public:
  // Sends the request and waits for the reply's status and headers. Errors
  // are those of Send.
  static common::Result<std::unique_ptr<HttpStream>> Open(HttpRequest request,
                                                          const HttpOptions& options);
  ~HttpStream();
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;

  long status() const { return status_; }

  // Waits for more of the body and appends it to `out`: true when bytes were
  // added, false once the body has ended. An error ends the stream; past
  // the time limit that is kTimeout, whatever bytes are pending, unless the
  // whole reply is in.
  common::Result<bool> Read(std::string& out);
  // The rest of the body, for an error reply, up to `limit` bytes: the
  // reading stops there.
  common::Result<std::string> ReadRest(size_t limit);
  // The caller got further with the reply: the time limit starts anew.
  void Progress() { StartClock(); }
  // The caller is done with what Read gave: the time until the next Read
  // does not count.
  void Pause();
  // kTimeout once the time limit has run out, as Read would say it.
  common::Status CheckTime() const;

 private:
  HttpStream() = default;

  // Runs the transfer until `ready` holds or it has ended.
  template <typename Ready>
  common::Status Pump(const Ready& ready);
  common::Status Finished() const;
  void StartClock();
  bool PastDeadline() const;

  // libcurl's callbacks.
  struct Callbacks;
  friend struct Callbacks;

  HttpRequest request_;  // the handle points into its body
  HttpOptions options_;
  std::unique_ptr<internal::CurlRequest> curl_;
  void* multi_ = nullptr;

  long status_ = 0;
  bool headers_done_ = false;
  bool paused_ = false;
  bool done_ = false;
  int result_ = 0;       // the transfer's CURLcode once done_
  std::string pending_;  // body bytes received and not yet read
  // When the time limit runs out (with a limit only), and since when the
  // clock stands still (Pause).
  std::chrono::steady_clock::time_point deadline_;
  std::optional<std::chrono::steady_clock::time_point> paused_at_;
};

}  // namespace halvane::net
