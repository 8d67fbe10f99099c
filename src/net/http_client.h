// Send: the program's one HTTP(S) transport, over libcurl, shared by the
// console's service client and the Spanner layer. Each call makes one request
// on a handle and a connection of its own, so calls may run on any thread at
// once; HttpSession keeps a connection from one request to the next.
//
// What every request gets: only http and https; redirects are never followed;
// proxies from the usual environment variables (libcurl's rule, NO_PROXY
// included); server certificates checked against the system's roots; header
// names and values checked for line breaks before anything is sent; no
// Content-Type unless the caller gives one; no "Expect: 100-continue".
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/execution_context.h"
#include "common/result.h"

namespace halvane::net {

struct HttpRequest {
  std::string method = "GET";  // any other method sends the body
  std::string url;             // scheme, host, port and path, without the query
  std::string body;
  // In order; a header with an empty value is sent as "name:" with nothing
  // after it.
  std::vector<std::pair<std::string, std::string>> headers;
  // Form-encoded onto the URL in order.
  std::vector<std::pair<std::string, std::string>> query;
  // The request carries a secret (a bearer token, a refresh token, a client
  // secret, a signed assertion): it is sent only where CheckSecretUrl allows,
  // and over plain http straight to this machine, never through a proxy
  // (an https one still goes through the environment's proxy, tunnelled).
  bool carries_secret = false;
  // The request asks the machine's metadata server for an access token,
  // which comes back over plain http: it goes straight to the server, never
  // through a proxy, and only there. Its URL must name the metadata
  // server's host and port (IsMetadataServerUrl), else nothing is sent;
  // that host alone is let through over plain http, carries_secret or not.
  bool to_metadata_server = false;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

struct HttpOptions {
  int64_t timeout_ms = 0;          // the whole request; 0 or less: no limit
  int64_t connect_timeout_ms = 0;  // connection set-up; 0 or less: libcurl's default
  // The largest reply body read; a longer one ends the request at once with
  // a kService error (code kResourceExhausted). 0: no limit.
  uint64_t max_body_bytes = 0;
  // The request changes nothing at the peer (a read). On an HttpSession,
  // when the kept connection it went out on closes before any byte of the
  // reply, it goes once more on a new connection even though it had gone
  // out whole. (One that had not gone out whole goes again in any case.)
  // A malformed reply to it is INTERNAL, never an unknown outcome.
  bool resendable = false;
  // Cancelling it ends a running request (within a twentieth of a second)
  // with a kCancelled error, whose code is UNKNOWN when the request had gone
  // out whole: the peer may act on it.
  common::ExecutionContext context;
};

// Sends the request and returns the reply whatever its HTTP status. Errors:
// kNetwork when the request cannot be built or the peer cannot be reached (a
// header with a line break: "Invalid value for the request header NAME."; a
// request that carries a secret to a URL CheckSecretUrl refuses), or when
// the connection ends before the whole reply came; kTimeout past the time
// limit; kCancelled when the context was cancelled; kService when the body
// is longer than max_body_bytes (RESOURCE_EXHAUSTED), and when the reply is
// malformed: its status line, a header (one without a colon, one past
// libcurl's bound), its framing or its encoding. A malformed reply is the
// peer's fault and comes the same way again: INTERNAL, or, when the request
// went out whole and is not resendable (it may change something), UNKNOWN,
// since the peer may have acted on it.
common::Result<HttpResponse> Send(const HttpRequest& request, const HttpOptions& options);

// The error of a reply, or a part of one (`what`), past its size bound
// `limit`: "WHAT is larger than 64 MiB; it was not read.", kService with
// code RESOURCE_EXHAUSTED.
common::Error TooLarge(std::string_view what, uint64_t limit);
// A size bound as its messages say it: "64 MiB" when it is whole MiB, else
// "50 bytes".
std::string BoundText(uint64_t limit);

// Appends `bytes` to `out`, a text bounded by `limit`: its room grows as a
// string's does but never past the limit, so a reply read up to its bound
// takes no more memory than the bound. False, and nothing appended, when
// the sum would pass the limit.
bool AppendWithin(std::string& out, std::string_view bytes, uint64_t limit);

// HttpSession: Send's requests, one connection kept from one to the next,
// for a client that sends its requests one after another to one host (the
// console's service client). A request that comes while another holds the
// connection goes on one of its own, as Send's do, rather than wait. Every
// request has Send's guarantees. A transfer cut short (cancelled, timed out,
// too long, broken) closes its connection: no half-read reply is left on it.
//
// A peer may close a kept connection whenever it is idle, and a request can
// go out on it just as it does. When the connection closes before any byte
// of the reply, the request is sent once more on a new connection if it had
// not gone out whole (the peer cannot have acted on part of one) or if it is
// resendable; a request that went out whole and may change something is
// not, and its error says the outcome is unknown.
//
// So once the session has seen the peer close a kept connection without
// saying so (one that ended before any byte of a reply, or one that libcurl
// found closed when it came to reuse it), every request that is not
// resendable goes on a new connection of its own for the rest of the
// session; resendable ones still use the kept connection.
//
// Thread rules: Send may be called from any thread at any time.
class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  common::Result<HttpResponse> Send(const HttpRequest& request, const HttpOptions& options);

 private:
  std::mutex mu_;
  void* multi_ = nullptr;  // libcurl's multi handle, whose cache keeps the connection; by mu_
  // By mu_: the peer closes idle connections without saying so.
  bool closes_silently_ = false;
  // By mu_: the last transfer left its connection open for the next one,
  // since this time.
  bool kept_ = false;
  std::chrono::steady_clock::time_point kept_since_;
};

// The request's URL with its query appended, as Send requests it.
std::string FullUrl(const HttpRequest& request);

// Whether a secret (a bearer token, a refresh token, a client secret) may
// be sent to a URL.
enum class SecretUrl {
  kAllowed,    // https, or plain http to this machine
  kMalformed,  // not an http or https URL
  kUserInfo,   // it names a user or password, which can hide the real host
  kPlainHttp,  // plain http to another machine
};
// Reads `url` with libcurl's URL parser, the one its requests use, and
// compares the host it finds. This machine is 127.0.0.1, localhost (in any
// case) or [::1], without a zone: no other name, no trailing dot.
SecretUrl CheckSecretUrl(std::string_view url);
// The same, and sets `*plain_http` when the URL is a plain http one.
SecretUrl CheckSecretUrl(std::string_view url, bool* plain_http);

// The machine's metadata server: this host, unless the variable names
// another ("host" or "host:port").
inline constexpr char kMetadataServerHost[] = "metadata.google.internal";
inline constexpr char kMetadataServerVariable[] = "GCE_METADATA_HOST";
// Whether `url` is an http or https URL, without a user or password, whose
// host and port (as libcurl reads them, the scheme's port by default) are
// the metadata server's, as the environment names it now.
bool IsMetadataServerUrl(std::string_view url);

// Percent-encodes every byte but the unreserved characters (A-Z a-z 0-9 - . _
// ~); `plus_for_space` gives the form encoding of query values.
std::string PercentEncode(std::string_view text, bool plus_for_space);

}  // namespace halvane::net
