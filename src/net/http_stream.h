// HttpStream: one HTTP(S) request whose reply body is read piece by piece as
// it arrives, for replies too long to hold at once. The request is built and
// checked as Send builds it (same headers, methods and errors).
//
// Time limit: HttpOptions::timeout_ms bounds each wait for the peer (to
// connect, to take the request, to send the reply's status, and every gap
// between pieces of the body), not the whole transfer, since a stream has
// no set length. Time the caller spends between reads does not count.
//
// Thread rules: a stream is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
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
  // added, false once the body has ended. An error ends the stream.
  common::Result<bool> Read(std::string& out);
  // The rest of the body, for an error reply; at most `limit` bytes are kept.
  common::Result<std::string> ReadRest(size_t limit);

 private:
  HttpStream() = default;

  // Runs the transfer until `ready` holds or it has ended.
  template <typename Ready>
  common::Status Pump(const Ready& ready);
  common::Status Finished() const;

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
  int64_t moved_ = -1;   // bytes sent plus received when last seen
  std::chrono::steady_clock::time_point last_activity_;
};

}  // namespace halvane::net
