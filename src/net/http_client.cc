#include "net/http_client.h"

#include <curl/curl.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "common/format.h"
#include "net/curl_request.h"

namespace halvane::net {

using common::Error;
using common::Format;
using common::Result;

namespace internal {

namespace {

void InitCurlOnce() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

bool HasLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto* request = static_cast<CurlRequest*>(user);
  const size_t n = std::min(size * count, request->body.size() - request->body_read);
  std::copy_n(request->body.data() + request->body_read, n, buffer);
  request->body_read += n;
  return n;
}

int RewindBodyOnlyUnsent(void* user, curl_off_t offset, int origin) {
  auto* request = static_cast<CurlRequest*>(user);
  if (offset == 0 && origin == SEEK_SET && request->body_read == 0) return CURL_SEEKFUNC_OK;
  return CURL_SEEKFUNC_CANTSEEK;
}

}  // namespace

common::Status PrepareRequest(const HttpRequest& request, CurlRequest& out) {
  InitCurlOnce();
  out.handle.reset(curl_easy_init());
  if (!out.handle) return Error::Network("Could not create an HTTP request.");
  CURL* h = out.handle.get();

  // A header with a line break would smuggle further headers into the
  // request.
  auto add_header = [&](const std::string& line) {
    out.headers.reset(curl_slist_append(out.headers.release(), line.c_str()));
  };
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (HasLineBreakOrNul(name) || HasLineBreakOrNul(value)) {
      return Error::Network(Format("Invalid value for the request header {}.", name));
    }
    if (strcasecmp(name.c_str(), "content-type") == 0) has_content_type = true;
    // "name;" is libcurl's spelling of a header with an empty value.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  // The body goes as plain bytes: no form content type, no 100-continue.
  if (!has_content_type) add_header("Content-Type:");
  add_header("Expect:");
  if (!out.headers) return Error::Network("Could not create an HTTP request.");

  out.url = FullUrl(request);
  if (request.to_metadata_server) {
    // Its reply, a token, comes over plain http: a proxy would read it, or
    // hand over one of its own.
    if (!IsMetadataServerUrl(request.url)) {
      return Error::Network(common::StatusCode::kInvalidArgument,
                            "A request for the metadata server's token goes only to the "
                            "metadata server.");
    }
    curl_easy_setopt(h, CURLOPT_PROXY, "");
  } else if (request.carries_secret) {
    bool plain_http = false;
    if (CheckSecretUrl(request.url, &plain_http) != SecretUrl::kAllowed) {
      return Error::Network(common::StatusCode::kInvalidArgument,
                            "A secret is sent only over HTTPS or to this machine.");
    }
    // A proxy named in the environment would read it in the clear.
    if (plain_http) curl_easy_setopt(h, CURLOPT_PROXY, "");
  }
  curl_easy_setopt(h, CURLOPT_URL, out.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, out.errbuf);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, out.headers.get());
  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // The body is read out through a callback rather than given whole, so
    // that libcurl must ask before sending it a second time, which it would
    // do unasked when a kept connection closes before the reply's first
    // byte. The peer may have acted on the first one: the answer is no.
    // (libcurl asks only once some of the body went out, so this holds for
    // bodies that are not empty, which every request with an effect has.)
    out.body = request.body;
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadBody);
    curl_easy_setopt(h, CURLOPT_READDATA, &out);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, RewindBodyOnlyUnsent);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &out);
    if (request.method != "POST")
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return common::OkStatus();
}

namespace {

// libcurl's bound on all the headers of one reply (its own
// MAX_HTTP_RESP_HEADER_SIZE, which it does not publish).
constexpr int kMaxReplyHeadersKiB = 300;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// What a transfer that ended with `rc` says of the reply when the reply
// itself was unusable (its status line, a header, its framing or its
// encoding), rather than cut or never come; none otherwise. `detail` is
// libcurl's message.
std::optional<std::string> MalformedReplyMessage(CURLcode rc, const CurlRequest& request,
                                                 std::string_view detail) {
  long request_bytes = 0;
  curl_easy_getinfo(request.handle.get(), CURLINFO_REQUEST_SIZE, &request_bytes);
  const bool sent = request_bytes > 0;  // else the error is the request's own
  // libcurl's messages are the only thing that tells these from a socket's
  // failure, which shares their code.
  if (rc == CURLE_RECV_ERROR && detail.starts_with("Too large response headers")) {
    return Format("The headers of the reply are larger than {} KiB; they were not read.",
                  kMaxReplyHeadersKiB);
  }
  if (rc == CURLE_RECV_ERROR && EndsWith(detail, "in chunked-encoding")) {
    return Format("The reply is malformed: {}.", detail);
  }
  switch (rc) {
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:
#endif
    case CURLE_OUT_OF_MEMORY:
      // What libcurl says of a header line past its bound.
      if (!sent) return std::nullopt;
      return Format("A header of the reply is larger than {} KiB; it was not read.",
                    CURL_MAX_HTTP_HEADER / 1024);
    case CURLE_WEIRD_SERVER_REPLY:    // a header without a colon, a bad length
    case CURLE_BAD_CONTENT_ENCODING:  // a body its encoding cannot decode
      return Format("The reply is malformed: {}.", detail);
    case CURLE_UNSUPPORTED_PROTOCOL:   // a status line that is not HTTP/1.x's
    case CURLE_BAD_FUNCTION_ARGUMENT:  // a header continued from none, a bad trailer
      if (!sent) return std::nullopt;
      return Format("The reply is malformed: {}.", detail);
    default:
      return std::nullopt;
  }
}

}  // namespace

common::Error TransferError(CURLcode rc, const CurlRequest& request, bool resendable) {
  std::string message = request.errbuf[0] != '\0' ? request.errbuf : curl_easy_strerror(rc);
  if (rc == CURLE_OPERATION_TIMEDOUT) return Error::Timeout(message);
  if (rc == CURLE_SEND_FAIL_REWIND) {
    // Only asked for when a kept connection closed after the whole request
    // went out on it and before any reply.
    return Error::Network(common::StatusCode::kUnknown,
                          "The connection closed after the request was sent, before any reply "
                          "came; it was not sent again.");
  }
  if (auto malformed = MalformedReplyMessage(rc, request, message)) {
    // The peer's fault, which sending again would only repeat: not a
    // network error, which callers retry.
    if (resendable || !SentWhole(request)) {
      return Error::Service(common::StatusCode::kInternal, std::move(*malformed));
    }
    return Error::Service(common::StatusCode::kUnknown,
                          Format("{} It came after the request was sent; the peer may have acted "
                                 "on it.",
                                 *malformed));
  }
  return CutError(request, std::move(message));
}

common::Error CutError(const CurlRequest& request, std::string message) {
  // A peer only acts on a whole request, so anything less is safe to send
  // again. Once it was sent, a reply cut anywhere (before its status, after
  // its headers, in its body) leaves unknown what the peer did.
  if (SentWhole(request)) return Error::Network(common::StatusCode::kUnknown, std::move(message));
  return Error::Network(std::move(message));
}

bool EndsFinalHeaders(CURL* handle, std::string_view line) {
  if (line != "\r\n" && line != "\n") return false;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status >= 200;
}

bool SentWhole(const CurlRequest& request) {
  CURL* h = request.handle.get();
  long header_bytes = 0;
  curl_off_t body_bytes = 0;
  curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &header_bytes);
  curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &body_bytes);
  return header_bytes > 0 && static_cast<size_t>(body_bytes) >= request.body.size();
}

common::Error CancelledError(const CurlRequest& request) {
  if (!SentWhole(request)) return Error::Cancelled("The request was cancelled.");
  return Error::Cancelled(common::StatusCode::kUnknown,
                          "The request was cancelled after it was sent; the peer may have acted "
                          "on it.");
}

}  // namespace internal

namespace {

// The body as it arrives, up to a limit.
struct BodySink {
  CURL* handle = nullptr;
  bool headers_done = false;
  std::string body;
  uint64_t limit = 0;  // 0: none
  bool too_long = false;
};

size_t NoteHeader(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  if (internal::EndsFinalHeaders(sink->handle, std::string_view(data, size * count))) {
    sink->headers_done = true;
  }
  return size * count;
}

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const uint64_t limit = sink->limit > 0 ? sink->limit : UINT64_MAX;
  if (!AppendWithin(sink->body, std::string_view(data, size * count), limit)) {
    sink->too_long = true;
    return 0;  // ends the transfer: nothing more is read
  }
  return size * count;
}

// libcurl calls this while the transfer runs, also while it waits for bytes;
// a non-zero return aborts the transfer.
int CheckCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const common::ExecutionContext*>(user)->IsCancelled() ? 1 : 0;
}

// How often a waiting transfer looks at its context: libcurl's own progress
// call comes only about once a second while no bytes move.
constexpr int kCancelPollMs = 50;

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// curl_easy_perform on `multi`, whose connection cache keeps the connection
// for the next transfer on it, except that a cancelled context ends the
// transfer within kCancelPollMs. A transfer taken off before its end has its
// connection closed by libcurl, so no half-read reply stays on it. `kept`,
// when given, says whether the cache kept the transfer's connection.
CURLcode Perform(CURL* h, CURLM* multi, const common::ExecutionContext& context,
                 bool* kept = nullptr) {
  if (multi == nullptr || curl_multi_add_handle(multi, h) != CURLM_OK) return curl_easy_perform(h);
  CURLcode rc = CURLE_OK;
  for (int running = 1; running > 0;) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
    if (running > 0 && context.IsCancelled()) {
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (running > 0) curl_multi_poll(multi, nullptr, 0, kCancelPollMs, nullptr);
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) rc = msg->data.result;
  }
  if (kept != nullptr) {
    // Known only while the handle is still on the multi handle.
    curl_socket_t socket = CURL_SOCKET_BAD;
    *kept = rc == CURLE_OK && curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
            socket != CURL_SOCKET_BAD;
  }
  curl_multi_remove_handle(multi, h);
  return rc;
}

// What a transfer on a session's connections showed: how a request on a
// kept connection failed, and which connection it used.
struct Attempt {
  bool performed = false;  // the transfer ran (it was not refused before)
  // The connection was a kept one and closed before any byte of the reply.
  bool kept_connection_closed = false;
  bool sent_whole = false;
  bool new_connection = false;   // the transfer opened a connection
  bool connection_kept = false;  // its connection stays open for the next transfer
};

// libcurl closes by itself a connection left idle longer than
// CURLOPT_MAXAGE_CONN (118 s unless set): a new connection after a pause
// that long says nothing of the peer. The margin covers the time between
// libcurl's clock and ours.
constexpr std::chrono::seconds kIdleReuseWindow{110};

// Send on `multi`: on its kept connection (unless `fresh`), or on a new one
// it keeps. `attempt`, when given, says which connection the request took
// and how it failed.
Result<HttpResponse> SendOn(CURLM* multi, const HttpRequest& request, const HttpOptions& options,
                            bool fresh = false, Attempt* attempt = nullptr);

}  // namespace

bool AppendWithin(std::string& out, std::string_view bytes, uint64_t limit) {
  const size_t needed = out.size() + bytes.size();
  if (needed > limit) return false;
  if (needed > out.capacity()) {
    out.reserve(
        static_cast<size_t>(std::min<uint64_t>(std::max(needed, 2 * out.capacity()), limit)));
  }
  out.append(bytes);
  return true;
}

common::Error TooLarge(std::string_view what, uint64_t limit) {
  return Error::Service(common::StatusCode::kResourceExhausted,
                        Format("{} is larger than {}; it was not read.", what, BoundText(limit)));
}

std::string BoundText(uint64_t limit) {
  constexpr uint64_t kMiB = 1 << 20;
  return limit % kMiB == 0 ? Format("{} MiB", limit / kMiB) : Format("{} bytes", limit);
}

std::string PercentEncode(std::string_view text, bool plus_for_space) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && plus_for_space) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// One part of a parsed URL; none when the URL has no such part.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// An http or https URL as libcurl reads it, the reading its requests use.
struct HttpUrl {
  std::string scheme;  // "http" or "https"
  std::string host;
  std::string port;  // the scheme's when the URL names none
  // It names a user, a password or login options, even empty ones: "a@b"
  // is not what a reader sees as the host.
  bool user_info = false;
  bool zone = false;  // an IPv6 host with a zone id
};

// None when `url` is not an http or https URL.
std::optional<HttpUrl> ReadHttpUrl(std::string_view url) {
  internal::InitCurlOnce();
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // A URL with a NUL in it is not the URL libcurl would read.
  if (!parsed || url.find('\0') != std::string_view::npos ||
      curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = UrlPart(parsed.get(), CURLUPART_SCHEME);
  auto host = UrlPart(parsed.get(), CURLUPART_HOST);
  auto port = UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  HttpUrl out{std::move(*scheme), std::move(*host), std::move(*port)};
  out.user_info = UrlPart(parsed.get(), CURLUPART_USER) ||
                  UrlPart(parsed.get(), CURLUPART_PASSWORD) ||
                  UrlPart(parsed.get(), CURLUPART_OPTIONS);
  out.zone = UrlPart(parsed.get(), CURLUPART_ZONEID).has_value();
  return out;
}

}  // namespace

SecretUrl CheckSecretUrl(std::string_view url) { return CheckSecretUrl(url, nullptr); }

SecretUrl CheckSecretUrl(std::string_view url, bool* plain_http) {
  const auto parsed = ReadHttpUrl(url);
  if (!parsed) return SecretUrl::kMalformed;
  if (parsed->user_info) return SecretUrl::kUserInfo;
  if (parsed->scheme == "https") return SecretUrl::kAllowed;
  if (plain_http != nullptr) *plain_http = true;
  const std::string& host = parsed->host;
  const bool this_machine =
      (host == "127.0.0.1" || strcasecmp(host.c_str(), "localhost") == 0 || host == "[::1]") &&
      !parsed->zone;
  return this_machine ? SecretUrl::kAllowed : SecretUrl::kPlainHttp;
}

bool IsMetadataServerUrl(std::string_view url) {
  const char* named = getenv(kMetadataServerVariable);
  const std::string server = named != nullptr && *named != '\0' ? named : kMetadataServerHost;
  // Read as libcurl reads the host part of a URL, so that both are spelt
  // alike ("127.1" is 127.0.0.1).
  const auto expected = ReadHttpUrl("http://" + server);
  const auto parsed = ReadHttpUrl(url);
  if (!expected || !parsed || expected->user_info || parsed->user_info) return false;
  return strcasecmp(parsed->host.c_str(), expected->host.c_str()) == 0 &&
         parsed->port == expected->port && parsed->zone == expected->zone;
}

std::string FullUrl(const HttpRequest& request) {
  std::string url = request.url;
  for (size_t i = 0; i < request.query.size(); ++i) {
    url += i == 0 ? '?' : '&';
    url += PercentEncode(request.query[i].first, true) + "=" +
           PercentEncode(request.query[i].second, true);
  }
  return url;
}

Result<HttpResponse> Send(const HttpRequest& request, const HttpOptions& options) {
  internal::InitCurlOnce();
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  return SendOn(multi.get(), request, options);
}

HttpSession::HttpSession() = default;

HttpSession::~HttpSession() {
  if (multi_ != nullptr) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

Result<HttpResponse> HttpSession::Send(const HttpRequest& request, const HttpOptions& options) {
  std::unique_lock<std::mutex> lock(mu_, std::try_to_lock);
  // Busy: this request goes as Send's do rather than wait for the other.
  if (!lock.owns_lock()) return net::Send(request, options);
  if (multi_ == nullptr) {
    internal::InitCurlOnce();
    multi_ = curl_multi_init();
  }
  auto* multi = static_cast<CURLM*>(multi_);
  // A peer that closes kept connections without saying so may close one just
  // as a request goes out on it: a request that may not go twice goes on a
  // connection of its own.
  const bool fresh = closes_silently_ && !options.resendable;
  const bool reuse_expected =
      kept_ && !fresh && std::chrono::steady_clock::now() - kept_since_ < kIdleReuseWindow;
  auto learn = [this](const Attempt& attempt, bool reused) {
    if (!attempt.performed) return;  // the connections are as they were
    // A kept connection that ended before any reply, or that libcurl found
    // closed and replaced before sending on it.
    if (attempt.kept_connection_closed || (reused && attempt.new_connection)) {
      closes_silently_ = true;
    }
    kept_ = attempt.connection_kept;
    kept_since_ = std::chrono::steady_clock::now();
  };
  Attempt attempt;
  auto reply = SendOn(multi, request, options, fresh, &attempt);
  learn(attempt, reuse_expected);
  if (!reply.ok() && attempt.kept_connection_closed &&
      (!attempt.sent_whole || options.resendable)) {
    Attempt again;
    reply = SendOn(multi, request, options, /*fresh=*/true, &again);
    learn(again, false);
  }
  return reply;
}

namespace {

// The ways a transfer ends when its connection closes under it.
bool ConnectionClosed(CURLcode rc) {
  return rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING;
}

Result<HttpResponse> SendOn(CURLM* multi, const HttpRequest& request, const HttpOptions& options,
                            bool fresh, Attempt* attempt) {
  if (options.context.IsCancelled()) return Error::Cancelled("The request was cancelled.");
  internal::CurlRequest prepared;
  HV_RETURN_IF_ERROR(internal::PrepareRequest(request, prepared));
  CURL* h = prepared.handle.get();

  BodySink reply;
  reply.handle = h;
  reply.limit = options.max_body_bytes;
  common::ExecutionContext context = options.context;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &NoteHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CheckCancelled);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &context);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (options.max_body_bytes > 0) {
    // Refuses at once a reply that announces its length.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
  }
  if (options.timeout_ms > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout_ms));
  }
  if (options.connect_timeout_ms > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout_ms));
  }
  if (fresh) curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);

  bool kept = false;
  CURLcode rc = Perform(h, multi, context, attempt != nullptr ? &kept : nullptr);
  if (attempt != nullptr) {
    long new_connections = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &new_connections);
    attempt->performed = true;
    attempt->new_connection = new_connections > 0;
    attempt->connection_kept = kept;
  }
  if (attempt != nullptr && rc == CURLE_SEND_FAIL_REWIND) {
    // libcurl found the kept connection closed before any reply and, about
    // to send again on a new one, was refused the rewind. It has begun the
    // new attempt, so its counters no longer tell what went out on the old
    // one; only a body it never took in full went out in part.
    attempt->kept_connection_closed = true;
    attempt->sent_whole = prepared.body_read >= prepared.body.size();
  } else if (attempt != nullptr && ConnectionClosed(rc)) {
    long reply_header_bytes = 0;
    curl_easy_getinfo(h, CURLINFO_HEADER_SIZE, &reply_header_bytes);
    attempt->kept_connection_closed =
        !attempt->new_connection && reply_header_bytes == 0 && reply.body.empty();
    attempt->sent_whole = internal::SentWhole(prepared);
  }
  if (rc != CURLE_OK) {
    if (reply.too_long || rc == CURLE_FILESIZE_EXCEEDED)
      return TooLarge("The reply", options.max_body_bytes);
    if (rc == CURLE_ABORTED_BY_CALLBACK) return internal::CancelledError(prepared);
    return internal::TransferError(rc, prepared, options.resendable);
  }
  if (!reply.headers_done) {
    return internal::CutError(prepared, "The connection ended before the reply's headers came.");
  }
  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(reply.body);
  return response;
}

}  // namespace
}  // namespace halvane::net
