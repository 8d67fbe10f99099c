/*
 * Sends Cloud Spanner REST requests. Make fixes the endpoint and credentials once. MakeRequest
 * builds each request's URL, JSON body and bearer header. Reads (Call, CallText) go through Send,
 * and failures become ReadError. Writes go through SendWrite, and failures become WriteError or
 * UnreadableWriteReply. OpenStream returns a streamed reply once its status is 2xx. Every whole
 * reply is bounded by kMaxReplyBytes, and ReplyBody turns any non-2xx status into the service's
 * error.
 */
#include "spanner/rest_connection.h"

#include <stdlib.h>

#include "common/format.h"
#include "common/json_reader.h"
#include "net/http_client.h"
#include "net/http_stream.h"
#include "spanner/credentials.h"
#include "spanner/rest_error.h"
#include "spanner/value.h"

namespace halvane::spanner {

using common::Error;
using common::Format;
using common::Result;
using Json = nlohmann::json;

namespace {

// Bearer tokens go only where nobody else reads them. The endpoint is not
// echoed when it names a user or password: that part may be a secret.
common::Status CheckCredentialEndpoint(const std::string& endpoint) {
  switch (net::CheckSecretUrl(endpoint)) {
    case net::SecretUrl::kAllowed:
      return common::OkStatus();
    // The endpoint is left out of this message because its user part may hold a secret.
    case net::SecretUrl::kUserInfo:
      return Error::InvalidArgument(
          "Credentials are not sent to a Spanner endpoint that names a user or password.");
    case net::SecretUrl::kPlainHttp:
      return Error::InvalidArgument(
          Format("Credentials are only sent over HTTPS, not to {}.", endpoint));
    default:
      return Error::InvalidArgument(
          Format("The Spanner endpoint {} is neither an http nor an https URL.", endpoint));
  }
}

}  // namespace

Result<std::shared_ptr<RestConnection>> RestConnection::Make(const ClientOptions& options) {
  // The constructor is private, so the object is made with `new` rather than std::make_shared.
  std::shared_ptr<RestConnection> c(new RestConnection());
  c->connect_timeout_ms_ = options.connect_timeout_ms;
  c->request_timeout_ms_ = options.request_timeout_ms;
  bool emulator = false;
  if (!options.endpoint.empty()) {
    c->endpoint_ = options.endpoint;
    if (c->endpoint_.find("://") == std::string::npos) c->endpoint_ = "https://" + c->endpoint_;
  } else if (const char* host = getenv(kEmulatorHostVariable); host != nullptr && host[0] != '\0') {
    c->endpoint_ = Format("http://{}", host);
    emulator = true;
  } else {
    c->endpoint_ = kProductionEndpoint;
  }
  while (!c->endpoint_.empty() && c->endpoint_.back() == '/') c->endpoint_.pop_back();
  if (c->endpoint_.rfind("http://", 0) != 0 && c->endpoint_.rfind("https://", 0) != 0) {
    return Error::InvalidArgument(
        Format("The Spanner endpoint {} is neither an http nor an https URL.", c->endpoint_));
  }
  // The emulator takes no credentials; a key file meant for production is not
  // sent to it. A plain-HTTP endpoint on this machine (a test's fake) gets
  // only a file given for it.
  if (!emulator) {
    TokenOptions token_options;
    token_options.timeout_ms = options.request_timeout_ms;
    const bool https = c->endpoint_.rfind("https://", 0) == 0;
    // A plain-HTTP endpoint with no key file gets no credentials and no check. With a file,
    // net::CheckSecretUrl decides whether it may receive them.
    if (!options.credential_file.empty() || https) {
      HV_RETURN_IF_ERROR(CheckCredentialEndpoint(c->endpoint_));
    }
    // A key file takes precedence over the environment's default credentials.
    if (!options.credential_file.empty()) {
      HV_ASSIGN_OR_RETURN(auto creds, CredentialsFromFile(options.credential_file, token_options));
      c->credentials_ = std::move(creds);
    } else if (https) {
      HV_ASSIGN_OR_RETURN(auto creds, DefaultCredentials(token_options));
      c->credentials_ = std::move(creds);
    }
  }
  return c;
}

Result<net::HttpRequest> RestConnection::MakeRequest(
    const std::string& method, const std::string& path, const std::optional<Json>& body,
    const std::vector<std::pair<std::string, std::string>>& query,
    const common::ExecutionContext& context) const {
  net::HttpRequest request;
  request.method = method;
  request.url = endpoint_ + "/v1/" + path;
  request.query = query;
  if (body) {
    try {
      // nlohmann's dump throws on a string that is not valid UTF-8, and that is reported as an
      // invalid argument.
      request.body = body->dump();
    } catch (const Json::exception&) {
      return Error::InvalidArgument("The request holds text that is not valid UTF-8.");
    }
    request.headers.emplace_back("Content-Type", "application/json");
  }
  if (credentials_) {
    // A token is fetched for each request. Its failure ends the request before anything is sent.
    HV_ASSIGN_OR_RETURN(auto token, credentials_->Token(context));
    request.headers.emplace_back("Authorization", "Bearer " + token);
    request.carries_secret = true;
  }
  return request;
}

net::HttpOptions RestConnection::MakeOptions(const common::ExecutionContext& context) const {
  net::HttpOptions options;
  options.timeout_ms = request_timeout_ms_;
  options.connect_timeout_ms = connect_timeout_ms_;
  options.context = context;
  return options;
}

Result<net::HttpResponse> RestConnection::Transfer(const net::HttpRequest& request,
                                                   const common::ExecutionContext& context,
                                                   bool read) const {
  net::HttpOptions options = MakeOptions(context);
  options.max_body_bytes = kMaxReplyBytes;
  // Only reads are marked resendable, so a write is never sent twice by the transport.
  options.resendable = read;
  return net::Send(request, options);
}

namespace {

Result<std::string> ReplyBody(net::HttpResponse reply) {
  // Any status outside 200–299 becomes the service's error, read from the status and body.
  if (reply.status < 200 || reply.status >= 300) {
    return ErrorFromReply(reply.status, reply.body);
  }
  return std::move(reply.body);
}

}  // namespace

Result<std::string> RestConnection::Send(const net::HttpRequest& request,
                                         const common::ExecutionContext& context) const {
  HV_ASSIGN_OR_RETURN(auto reply, Transfer(request, context, /*read=*/true));
  return ReplyBody(std::move(reply));
}

Result<std::string> RestConnection::CallText(
    const std::string& method, const std::string& path, const std::optional<Json>& body,
    const std::vector<std::pair<std::string, std::string>>& query,
    const common::ExecutionContext& context) const {
  auto request = MakeRequest(method, path, body, query, context);
  // A failure to build the request (for example a token error) is a read error as well.
  if (!request.ok()) return ReadError(std::move(request).error());
  auto text = Send(*request, context);
  if (!text.ok()) return ReadError(std::move(text).error());
  return text;
}

Result<std::string> RestConnection::SendWrite(std::string_view what, const std::string& method,
                                              const std::string& path,
                                              const std::optional<Json>& body,
                                              const common::ExecutionContext& context) const {
  // Until it is made (a token may be fetched first), nothing of it went out.
  auto request = MakeRequest(method, path, body, {}, context);
  // Nothing went out yet, so a failure here is reported as a read error, not as an unknown write
  // outcome.
  if (!request.ok()) return ReadError(std::move(request).error());
  auto reply = Transfer(*request, context, /*read=*/false);
  if (!reply.ok()) {
    // The transport's own service errors are replies it could not read (past
    // their bound, or malformed), whatever their status said.
    if (reply.error().kind() == common::ErrorKind::kService) {
      // Such a reply leaves the write's outcome unknown, so it is reported with `what` as an
      // unreadable write reply.
      return UnreadableWriteReply(what, reply.error());
    }
    return WriteError(what, std::move(reply).error());
  }
  return ReplyBody(std::move(*reply));
}

Result<Json> RestConnection::Call(const std::string& method, const std::string& path,
                                  const std::optional<Json>& body,
                                  const std::vector<std::pair<std::string, std::string>>& query,
                                  const common::ExecutionContext& context) const {
  HV_ASSIGN_OR_RETURN(auto text, CallText(method, path, body, query, context));
  return ParseReplyJson(text);
}

Result<Json> ParseReplyJson(std::string_view body) {
  // An empty body (some replies have none) reads as an empty object rather than a parse error.
  if (body.empty()) return Json::object();
  auto parsed = ParseWireJson(body);
  // The parse error is wrapped as the INTERNAL "not valid JSON" reply error.
  if (!parsed.ok()) return InvalidJsonReply(parsed.error());
  return std::move(*parsed);
}

Result<std::unique_ptr<net::HttpStream>> RestConnection::OpenStream(
    const std::string& path, const Json& body, const common::ExecutionContext& context) const {
  // An error reply is short; anything past this is not needed to report it,
  // nor read. The time limit covers the whole of it.
  constexpr size_t kErrorBodyLimit = 64 << 10;
  auto request = MakeRequest("POST", path, body, {}, context);
  if (!request.ok()) return ReadError(std::move(request).error());
  // A streamed read changes nothing: a reply it cannot read is the
  // service's fault (INTERNAL), with no outcome left unknown.
  net::HttpOptions options = MakeOptions(context);
  // A streamed read changes nothing, so the transport may resend it.
  options.resendable = true;
  auto stream = net::HttpStream::Open(std::move(*request), options);
  if (!stream.ok()) return ReadError(std::move(stream).error());
  const long status = (*stream)->status();
  if (status < 200 || status >= 300) {
    // At most 64 KiB of an error body is read before it is turned into the service's error.
    auto text = (*stream)->ReadRest(kErrorBodyLimit);
    if (!text.ok()) return ReadError(std::move(text).error());
    return ErrorFromReply(status, *text);
  }
  // On success the body is left unread, for the caller to read as it arrives.
  return stream;
}

}  // namespace halvane::spanner
