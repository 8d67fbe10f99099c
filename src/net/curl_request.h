// Package-private: the libcurl handle set-up and error mapping that Send and
// HttpStream share, so that both send the same request and report the same
// errors.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "net/http_client.h"

namespace halvane::net::internal {

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One request's handle and what the handle points into; it stays where it
// was made (libcurl keeps pointers to the URL, headers, body and errbuf).
struct CurlRequest {
  CurlRequest() = default;
  CurlRequest(const CurlRequest&) = delete;
  CurlRequest& operator=(const CurlRequest&) = delete;

  std::unique_ptr<CURL, CurlDeleter> handle;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  std::string url;
  std::string_view body;  // what is sent, read out by libcurl's read callback
  size_t body_read = 0;   // how much of `body` libcurl has taken
  char errbuf[CURL_ERROR_SIZE] = {0};
};

// Makes the handle for `request`: URL, protocols, headers (checked for line
// breaks), method and body. Callbacks and time limits are the caller's.
// Requires: `request` outlives the transfer (the body is not copied).
common::Status PrepareRequest(const HttpRequest& request, CurlRequest& out);

// The error of a transfer that ended with `rc`: kTimeout past the time
// limit; kService when the reply was malformed (Send's rule, `resendable` as
// HttpOptions has it); kNetwork otherwise (CutError), a request that libcurl
// would have sent again on a new connection included.
common::Error TransferError(CURLcode rc, const CurlRequest& request, bool resendable);

// The error of a connection that ended before the whole reply came: kNetwork,
// whose code says whether the peer may have acted on the request:
// UNAVAILABLE when it was not sent whole, UNKNOWN when it was.
common::Error CutError(const CurlRequest& request, std::string message);

// Whether `line`, a header line of the reply on `handle` as libcurl hands it
// to a header callback, ends the headers of the final reply (not of an
// interim 1xx one). libcurl takes a reply whose headers were cut as one
// without a body, so only this tells the two apart.
bool EndsFinalHeaders(CURL* handle, std::string_view line);

// Whether the whole request went out: its headers and every byte of its body.
bool SentWhole(const CurlRequest& request);

// The error of a transfer its caller cancelled: kCancelled, whose code is
// UNKNOWN once the request went out whole (the peer may act on it) and
// CANCELLED before.
common::Error CancelledError(const CurlRequest& request);

}  // namespace halvane::net::internal
