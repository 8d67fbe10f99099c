// RestConnection: one Cloud Spanner REST endpoint with its credentials; the
// transport under the data and administration clients. Each Call sends one
// JSON request through the shared HTTP client and returns the JSON reply or
// an Error with the canonical code of the service's error reply.
//
// Endpoint choice: the explicit endpoint option; else the emulator named by
// SPANNER_EMULATOR_REST_HOST ("host:port", plain HTTP, no authentication);
// else the production endpoint. Credentials: the key file given (service
// account or authorized user), else for an HTTPS endpoint the environment's
// default credentials (see credentials.h).
//
// Thread rules: a connection is immutable after Make and may be shared by
// any number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/execution_context.h"
#include "common/result.h"
#include "net/http_client.h"
#include "spanner/rest_error.h"

namespace halvane::net {
class HttpStream;
}  // namespace halvane::net

namespace halvane::spanner {

class Credentials;

inline constexpr char kProductionEndpoint[] = "https://spanner.googleapis.com";
inline constexpr char kEmulatorHostVariable[] = "SPANNER_EMULATOR_REST_HOST";

// The time limit of every request unless a client sets its own: one
// minute to connect, send and get the whole reply (for a streamed read: to
// get each whole PartialResultSet; bytes that trickle in do not count).
inline constexpr int64_t kDefaultRequestTimeoutMs = 60 * 1000;

// The largest reply read whole (every request but a streamed read, whose
// parts have their bound in result_stream.h); a longer one fails at once.
// Far above any reply of the service.
inline constexpr uint64_t kMaxReplyBytes = uint64_t{64} << 20;

// Settings of the clients made after they are set.
struct ClientOptions {
  // A base URL ("https://host[:port]" or "http://host:port"); a bare
  // "host[:port]" means HTTPS. Empty: the emulator variable, else production.
  std::string endpoint;
  std::string credential_file;     // key file; empty: the defaults (HTTPS only)
  int64_t connect_timeout_ms = 0;  // the dial time-out; 0: the request's limit
  // Each request, from connecting to the end of the reply (for a streamed
  // read: to each whole part of it); 0 or less: none.
  int64_t request_timeout_ms = kDefaultRequestTimeoutMs;
};

class RestConnection {
 public:
  // Resolves the endpoint and reads the credentials. Credentials are only
  // sent over HTTPS or to this machine (loopback).
  static common::Result<std::shared_ptr<RestConnection>> Make(const ClientOptions& options);

  const std::string& endpoint() const { return endpoint_; }
  bool authenticated() const { return credentials_ != nullptr; }
  // Where the tokens come from; null when none are sent.
  const Credentials* credentials() const { return credentials_.get(); }

  // `method` "/v1/<path>" with `body` as JSON (none for GET and DELETE) and
  // the query; the reply's JSON (an empty object for an empty body). For a
  // request that changes nothing that needs checking: cancelled, it is
  // CANCELLED even once it went out (ReadError).
  common::Result<nlohmann::json> Call(
      const std::string& method, const std::string& path, const std::optional<nlohmann::json>& body,
      const std::vector<std::pair<std::string, std::string>>& query = {},
      const common::ExecutionContext& context = {}) const;

  // The same, the reply's body as it came.
  common::Result<std::string> CallText(
      const std::string& method, const std::string& path, const std::optional<nlohmann::json>& body,
      const std::vector<std::pair<std::string, std::string>>& query = {},
      const common::ExecutionContext& context = {}) const;

  // A request that changes something (`what`: "commit", "DDL change"), its
  // reply's JSON read by `read` (const nlohmann::json& -> Result or Status).
  // Once it went out whole, a failure to get its reply leaves unknown whether
  // the service applied it, and the error says so (WriteError), also for a
  // success reply whose body is not JSON or that `read` refuses.
  template <typename Read>
  auto Write(std::string_view what, const std::string& method, const std::string& path,
             const std::optional<nlohmann::json>& body, const common::ExecutionContext& context,
             const Read& read) const -> decltype(read(std::declval<const nlohmann::json&>()));
  // The same, `read` taking the reply's body as it came (std::string).
  template <typename Read>
  auto WriteText(std::string_view what, const std::string& method, const std::string& path,
                 const std::optional<nlohmann::json>& body, const common::ExecutionContext& context,
                 const Read& read) const -> decltype(read(std::string()));

  // POSTs `body` to "/v1/<path>" and returns the reply as it arrives, once
  // its status says success; an error status gives the service's error.
  common::Result<std::unique_ptr<net::HttpStream>> OpenStream(
      const std::string& path, const nlohmann::json& body,
      const common::ExecutionContext& context) const;

 private:
  RestConnection() = default;

  common::Result<net::HttpRequest> MakeRequest(
      const std::string& method, const std::string& path, const std::optional<nlohmann::json>& body,
      const std::vector<std::pair<std::string, std::string>>& query,
      const common::ExecutionContext& context) const;
  net::HttpOptions MakeOptions(const common::ExecutionContext& context) const;
  // Sends the request and reads its reply, bounded by kMaxReplyBytes. A
  // `read` changes nothing that needs checking (ReadError's requests): a
  // reply the transport cannot read is then the service's fault, never an
  // unknown outcome.
  common::Result<net::HttpResponse> Transfer(const net::HttpRequest& request,
                                             const common::ExecutionContext& context,
                                             bool read) const;
  // Sends a read: the 2xx reply's body, or the error as it came.
  common::Result<std::string> Send(const net::HttpRequest& request,
                                   const common::ExecutionContext& context) const;
  // The request of a write: the 2xx reply's body, or its error as a write's
  // (WriteError) once it was made; a reply the transport could not read
  // (past its bound, malformed) is an unknown outcome too.
  common::Result<std::string> SendWrite(std::string_view what, const std::string& method,
                                        const std::string& path,
                                        const std::optional<nlohmann::json>& body,
                                        const common::ExecutionContext& context) const;

  std::string endpoint_;
  std::shared_ptr<Credentials> credentials_;
  int64_t connect_timeout_ms_ = 0;
  int64_t request_timeout_ms_ = 0;  // 0: none
};

// A reply's body as JSON (an empty body is an empty object); INTERNAL "The
// Spanner reply is not valid JSON: ..." when it is not.
common::Result<nlohmann::json> ParseReplyJson(std::string_view body);

template <typename Read>
auto RestConnection::WriteText(std::string_view what, const std::string& method,
                               const std::string& path, const std::optional<nlohmann::json>& body,
                               const common::ExecutionContext& context, const Read& read) const
    -> decltype(read(std::string())) {
  auto text = SendWrite(what, method, path, body, context);
  if (!text.ok()) return std::move(text).error();
  auto value = read(std::move(*text));
  if (!value.ok()) return UnreadableWriteReply(what, value.error());
  return value;
}

template <typename Read>
auto RestConnection::Write(std::string_view what, const std::string& method,
                           const std::string& path, const std::optional<nlohmann::json>& body,
                           const common::ExecutionContext& context, const Read& read) const
    -> decltype(read(std::declval<const nlohmann::json&>())) {
  using Out = decltype(read(std::declval<const nlohmann::json&>()));
  return WriteText(what, method, path, body, context, [&](std::string text) -> Out {
    auto reply = ParseReplyJson(text);
    if (!reply.ok()) return std::move(reply).error();
    return read(*reply);
  });
}

}  // namespace halvane::spanner
