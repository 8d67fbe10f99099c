/*
 * Runs one request on a libcurl multi handle of its own and moves the transfer on only when the
 * caller asks. Open pumps until the final headers arrive, and Read pumps until body bytes are
 * pending, then hands them over or reports the end or the transfer's error. OnBody fills pending_
 * and pauses the transfer once about 1 MiB is held, and Pump resumes it once the caller has
 * drained that. The callbacks get the stream itself as their user pointer, so the destructor
 * detaches the handle before the stream goes away.
 */
#include "net/http_stream.h"

#include <curl/curl.h>

#include <algorithm>

#include "common/format.h"
#include "net/curl_request.h"

namespace halvane::net {

using common::Error;
using common::Format;
using common::Result;
using common::Status;

namespace {

// Body bytes held before the transfer is paused until the caller reads:
// bounds what a stream holds however fast the peer sends.
constexpr size_t kPauseAbove = 1 << 20;
// The longest single wait inside the transfer loop, so that cancellation and
// the time limit are noticed promptly.
constexpr int kPollStepMs = 50;

CURLM* Multi(void* m) { return static_cast<CURLM*>(m); }

Error OutOfTime(int64_t timeout_ms) {
  return Error::Timeout(
      Format("The reply did not come within the time limit of {} ms.", timeout_ms));
}

}  // namespace

struct HttpStream::Callbacks {
  static size_t OnBody(char* data, size_t size, size_t count, void* user);
  static size_t OnHeader(char* data, size_t size, size_t count, void* user);
  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
};

size_t HttpStream::Callbacks::OnBody(char* data, size_t size, size_t count, void* user) {
  auto* self = static_cast<HttpStream*>(user);
  // The check comes before appending, so pending_ can pass kPauseAbove by one piece: with one byte
  // short of 1 MiB held, the next piece is still taken whole.
  if (self->pending_.size() >= kPauseAbove) {
    self->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;  // libcurl hands the same bytes again on resume
  }
  self->pending_.append(data, size * count);
  return size * count;
}

size_t HttpStream::Callbacks::OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* self = static_cast<HttpStream*>(user);
  CURL* h = self->curl_->handle.get();
  // Status and headers_done_ are set only when EndsFinalHeaders accepts the line; every header
  // line is consumed whole either way.
  if (internal::EndsFinalHeaders(h, std::string_view(data, size * count))) {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &self->status_);
    self->headers_done_ = true;
  }
  return size * count;
}

int HttpStream::Callbacks::OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* self = static_cast<HttpStream*>(user);
  // A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which Finished turns into
  // a cancelled error.
  return self->options_.context.IsCancelled() ? 1 : 0;
}

Result<std::unique_ptr<HttpStream>> HttpStream::Open(HttpRequest request,
                                                     const HttpOptions& options) {
  if (options.context.IsCancelled()) return Error::Cancelled("The request was cancelled.");
  std::unique_ptr<HttpStream> s(new HttpStream());
  s->request_ = std::move(request);
  s->options_ = options;
  // The clock starts before the handle is built, so set-up counts against the limit.
  s->StartClock();
  s->curl_ = std::make_unique<internal::CurlRequest>();
  HV_RETURN_IF_ERROR(internal::PrepareRequest(s->request_, *s->curl_));
  CURL* h = s->curl_->handle.get();
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Callbacks::OnBody);
  // The stream is on the heap and returned by unique_ptr, so this address stays valid for all the
  // callbacks.
  curl_easy_setopt(h, CURLOPT_WRITEDATA, s.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Callbacks::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, s.get());
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Callbacks::OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, s.get());
  // Without this, libcurl never calls the progress callback, and cancellation would go unnoticed.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  int64_t connect_ms = options.connect_timeout_ms;
  // The connection time is capped by the whole limit: with timeout 5000, a connect timeout of 0 or
  // 10000 becomes 5000, and 2000 stays 2000.
  if (options.timeout_ms > 0 && (connect_ms <= 0 || options.timeout_ms < connect_ms)) {
    connect_ms = options.timeout_ms;
  }
  if (connect_ms > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_ms));

  s->multi_ = curl_multi_init();
  if (s->multi_ == nullptr) return Error::Network("Could not create an HTTP request.");
  if (curl_multi_add_handle(Multi(s->multi_), h) != CURLM_OK) {
    return Error::Network("Could not create an HTTP request.");
  }
  HV_RETURN_IF_ERROR(s->Pump([&] { return s->headers_done_; }));
  // The transfer ended without final headers: its own error if it failed, otherwise a cut-off
  // error.
  if (!s->headers_done_) {
    HV_RETURN_IF_ERROR(s->Finished());
    return internal::CutError(*s->curl_, "The connection ended before the reply's headers came.");
  }
  return s;
}

HttpStream::~HttpStream() {
  if (multi_ != nullptr) {
    // The easy handle leaves the multi handle before cleanup; curl_ itself is freed afterwards,
    // with the members.
    if (curl_ && curl_->handle) curl_multi_remove_handle(Multi(multi_), curl_->handle.get());
    curl_multi_cleanup(Multi(multi_));
  }
}

void HttpStream::StartClock() {
  // With no limit the deadline is simply now, which PastDeadline ignores.
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.timeout_ms);
}

bool HttpStream::PastDeadline() const {
  return options_.timeout_ms > 0 && std::chrono::steady_clock::now() >= deadline_;
}

void HttpStream::Pause() {
  // A second Pause keeps the first time, so the whole pause is credited.
  if (!paused_at_) paused_at_ = std::chrono::steady_clock::now();
}

Status HttpStream::CheckTime() const {
  // Once the transfer is done, the whole reply is in and no timeout applies.
  if (!done_ && PastDeadline()) return OutOfTime(options_.timeout_ms);
  return common::OkStatus();
}

template <typename Ready>
Status HttpStream::Pump(const Ready& ready) {
  while (!done_) {
    // Resumes only after Read drained the buffer; libcurl then hands over the refused bytes again.
    if (paused_ && pending_.size() < kPauseAbove) {
      paused_ = false;
      curl_easy_pause(curl_->handle.get(), CURLPAUSE_CONT);
    }
    int running = 0;
    if (curl_multi_perform(Multi(multi_), &running) != CURLM_OK) {
      return Error::Network("The HTTP transfer failed.");
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(Multi(multi_), &left)) {
      if (msg->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = msg->data.result;
      }
    }
    // Readiness wins over a cancellation or deadline noticed in the same round.
    if (ready() || done_) break;
    if (options_.context.IsCancelled()) return internal::CancelledError(*curl_);
    if (PastDeadline()) return OutOfTime(options_.timeout_ms);
    curl_multi_poll(Multi(multi_), nullptr, 0, kPollStepMs, nullptr);
  }
  return common::OkStatus();
}

Status HttpStream::Finished() const {
  // A transfer still running is not an error here; callers decide what that means.
  if (!done_) return common::OkStatus();
  auto rc = static_cast<CURLcode>(result_);
  if (rc == CURLE_OK) return common::OkStatus();
  if (rc == CURLE_ABORTED_BY_CALLBACK) return internal::CancelledError(*curl_);
  return internal::TransferError(rc, *curl_, options_.resendable);
}

Result<bool> HttpStream::Read(std::string& out) {
  if (paused_at_) {
    // The deadline moves by the paused time: a deadline at 10 s, paused at 4 s and read at 7 s
    // becomes 13 s.
    deadline_ += std::chrono::steady_clock::now() - *paused_at_;
    paused_at_.reset();
  }
  // Bytes that keep coming decide nothing: a reply still coming past the
  // limit has run out of time, whatever is pending.
  HV_RETURN_IF_ERROR(CheckTime());
  if (pending_.empty()) HV_RETURN_IF_ERROR(Pump([&] { return !pending_.empty(); }));
  if (!pending_.empty()) {
    // Everything pending goes out at once, possibly a little over 1 MiB.
    out.append(pending_);
    pending_.clear();
    return true;
  }
  HV_RETURN_IF_ERROR(Finished());
  return false;
}

Result<std::string> HttpStream::ReadRest(size_t limit) {
  std::string body;
  while (body.size() < limit) {
    std::string piece;
    HV_ASSIGN_OR_RETURN(auto more, Read(piece));
    if (!more) break;
    // The last piece is cut to fit the limit, and no further Read follows; a limit of 0 reads
    // nothing.
    body.append(piece, 0, std::min(piece.size(), limit - body.size()));
  }
  return body;
}

}  // namespace halvane::net
