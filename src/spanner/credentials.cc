/*
 * Reads credentials files and turns each source into a Credentials subclass whose Fetch gets a
 * token: a service-account key signs its own JWT, an authorized-user file posts a refresh-token
 * grant, and the metadata server is asked over HTTP. Credentials::Token sits above every Fetch,
 * holding the last token under mu_ and calling Fetch only once the renewal point passes.
 * CredentialsFromFile and DefaultCredentials choose which source to build. File text is bounded by
 * kMaxCredentialsFileBytes and wiped with OPENSSL_cleanse once parsed or refused.
 */
#include "spanner/credentials.h"

#include <absl/strings/escaping.h>
#include <errno.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "common/format.h"
#include "common/json_reader.h"
#include "net/http_client.h"

namespace halvane::spanner {

using common::Error;
using common::Format;
using common::Result;

namespace {

// The exp written into every self-signed JWT, and the lifetime a token reply starts from before
// its expires_in is read.
constexpr int64_t kTokenLifetimeSeconds = 3600;
// A token is renewed this long before it expires (at most half its life),
// so that no request goes out with one about to lapse.
constexpr int64_t kRenewBeforeSeconds = 225;
// What of a token endpoint's error reply goes into a message.
constexpr size_t kMaxErrorDetail = 200;

// Whole seconds since the Unix epoch; used only when TokenOptions::now is empty.
int64_t SystemNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Error Unreadable(std::string_view label) {
  return Error::Io(Format("Could not read the credentials file {}.", label));
}

Error NotAKey(std::string_view label, std::string_view why) {
  return Error::InvalidArgument(Format("The credentials file {} {}.", label, why));
}

Error NotJson(std::string_view label, const Error& parse_error) {
  return NotAKey(label, Format("is not valid JSON ({})", parse_error.message()));
}

// Reads a key file of at most kMaxCredentialsFileBytes. A larger regular
// file is refused by its size before a byte is read; anything else (a file
// that grows, a device, a pipe) is read no further than one byte past the
// bound. Opened without waiting for a FIFO's writer: one with none reads as
// empty.
Result<std::string> ReadKeyFile(const std::string& path, std::string_view label) {
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer; O_CLOEXEC keeps the descriptor
  // out of child processes.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Unreadable(label);
  // Closes the descriptor on every return below, including the early ones.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  auto too_large = [&] {
    return Error::Io(Format("The credentials file {} is larger than {}; it was not read.", label,
                            net::BoundText(kMaxCredentialsFileBytes)));
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) return Unreadable(label);
  const bool regular = S_ISREG(st.st_mode);
  // For example, a 2 MiB regular file is refused here before any byte is read.
  if (regular && static_cast<uint64_t>(st.st_size) > kMaxCredentialsFileBytes) return too_large();
  // A pipe's writer may still be writing: its reads wait for the bytes.
  if (!regular) {
    // Failing to clear O_NONBLOCK counts as unreadable, so read never sees EAGAIN and mistakes it
    // for an error.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Unreadable(label);
  }
  std::string content;
  content.reserve(regular ? static_cast<size_t>(st.st_size) + 1 : 0);
  char buf[16384];
  while (content.size() <= kMaxCredentialsFileBytes) {
    // Never asks past one byte beyond the bound, so an oversized stream ends the loop at exactly
    // kMaxCredentialsFileBytes + 1 bytes. For example, with 1048570 bytes held, want is min(16384,
    // 1048577 - 1048570) = 7.
    const size_t want = std::min(sizeof buf, kMaxCredentialsFileBytes + 1 - content.size());
    const ssize_t n = read(fd, buf, want);
    // An interrupted read is retried without counting as a failure.
    if (n < 0 && errno == EINTR) continue;
    // Both outcomes wipe the stack buffer. A failed read also wipes what was gathered, while end
    // of file hands the text over for the caller to wipe.
    if (n <= 0) {
      OPENSSL_cleanse(buf, sizeof buf);
      if (n == 0) return content;
      OPENSSL_cleanse(content.data(), content.size());
      return Unreadable(label);
    }
    content.append(buf, static_cast<size_t>(n));
  }
  // Reached only once the content passes the bound; the partial text is wiped before the refusal.
  OPENSSL_cleanse(buf, sizeof buf);
  OPENSSL_cleanse(content.data(), content.size());
  return too_large();
}

// Let the BIO and digest context be freed on every early return in FromDocument and MakeJwt.
struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

// Owns the parsed private key and frees it when the credentials go.
struct ServiceAccountCredentials::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

ServiceAccountCredentials::ServiceAccountCredentials(std::string source, TokenOptions options)
    : Credentials(std::move(source), std::move(options)) {}

// Defined here because Key is complete only in this file and unique_ptr<Key> needs it complete to
// destroy it.
ServiceAccountCredentials::~ServiceAccountCredentials() = default;

Result<std::shared_ptr<ServiceAccountCredentials>> ServiceAccountCredentials::FromFile(
    const std::string& path, TokenOptions options) {
  // The path is both the file opened and the label in messages.
  HV_ASSIGN_OR_RETURN(auto content, ReadKeyFile(path, path));
  auto key = FromJson(content, path, std::move(options));
  // The file text is wiped whether or not it made a key.
  OPENSSL_cleanse(content.data(), content.size());
  return key;
}

Result<std::shared_ptr<ServiceAccountCredentials>> ServiceAccountCredentials::FromJson(
    std::string_view key_json, std::string_view source, TokenOptions options) {
  auto parsed = common::ParseJson(key_json);
  if (!parsed.ok()) return NotJson(source, parsed.error());
  return FromDocument(*parsed, source, std::move(options));
}

Result<std::shared_ptr<ServiceAccountCredentials>> ServiceAccountCredentials::FromDocument(
    const nlohmann::json& key, std::string_view source, TokenOptions options) {
  auto bad = [&](std::string_view why) { return NotAKey(source, why); };
  if (!key.is_object()) return bad("is not a JSON object");
  // Made before the members are checked so they can be read straight into its fields; on any error
  // it is simply dropped.
  std::shared_ptr<ServiceAccountCredentials> creds(new ServiceAccountCredentials(
      Format("the service-account key file {}", source), std::move(options)));
  std::string type, pem;
  // An empty type passes; a type ReadJsonMember rejects, or any non-empty type other than
  // service_account, is refused.
  if (!common::ReadJsonMember(key, "type", type) || (!type.empty() && type != "service_account")) {
    return bad("is not a service-account key");
  }
  if (!common::ReadJsonMember(key, "client_email", creds->client_email_) ||
      creds->client_email_.empty()) {
    return bad("has no client_email");
  }
  // An empty key id is accepted; MakeJwt then leaves kid out of the header.
  if (!common::ReadJsonMember(key, "private_key_id", creds->key_id_)) {
    return bad("has a malformed private_key_id");
  }
  if (!common::ReadJsonMember(key, "private_key", pem) || pem.empty()) {
    return bad("has no private_key");
  }
  // The BIO reads pem where it stands, so pem is wiped only after PEM_read_bio_PrivateKey is done
  // with it.
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  creds->key_ = std::make_unique<Key>();
  // No passphrase callback: a key that asks for one fails instead of
  // prompting on the terminal.
  creds->key_->pkey =
      bio ? PEM_read_bio_PrivateKey(
                bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
          : nullptr;
  OPENSSL_cleanse(pem.data(), pem.size());
  // Only RSA keys pass, because MakeJwt signs with RS256.
  if (creds->key_->pkey == nullptr || EVP_PKEY_base_id(creds->key_->pkey) != EVP_PKEY_RSA) {
    return bad("has a private_key that is not an RSA key in PEM form");
  }
  return creds;
}

Result<std::string> ServiceAccountCredentials::MakeJwt(int64_t now_seconds) const {
  nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}};
  if (!key_id_.empty()) header["kid"] = key_id_;
  // iss and sub are both the service account and aud is the Spanner service; exp is
  // kTokenLifetimeSeconds after iat, so now_seconds 1000 gives exp 4600.
  nlohmann::json claims = {{"iss", client_email_},
                           {"sub", client_email_},
                           {"aud", kSpannerAudience},
                           {"iat", now_seconds},
                           {"exp", now_seconds + kTokenLifetimeSeconds}};
  std::string signing_input;
  // dump throws on strings that are not valid UTF-8, which here can only come from the key's email
  // or key id.
  try {
    // absl's web-safe Base64 leaves out the padding, as JWT segments need.
    signing_input =
        absl::WebSafeBase64Escape(header.dump()) + "." + absl::WebSafeBase64Escape(claims.dump());
  } catch (const nlohmann::json::exception&) {
    return Error::InvalidArgument("The credentials hold text that is not valid UTF-8.");
  }

  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // The first EVP_DigestSign, with a null buffer, only reports the largest signature size; the
  // second signs into a buffer of that size.
  size_t size = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_->pkey) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &size,
                     reinterpret_cast<const unsigned char*>(signing_input.data()),
                     signing_input.size()) != 1) {
    return Error::Internal("Could not sign the credentials token.");
  }
  std::string signature(size, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(signing_input.data()),
                     signing_input.size()) != 1) {
    return Error::Internal("Could not sign the credentials token.");
  }
  // The reported size is an upper bound, so the string is cut to the bytes actually written.
  signature.resize(size);
  return signing_input + "." + absl::WebSafeBase64Escape(signature);
}

// The token is made locally, so the context is unused; its lifetime matches the exp written into
// it.
Result<Credentials::Fresh> ServiceAccountCredentials::Fetch(int64_t now,
                                                            const common::ExecutionContext&) {
  HV_ASSIGN_OR_RETURN(auto jwt, MakeJwt(now));
  return Fresh{std::move(jwt), kTokenLifetimeSeconds};
}

// ---------------------------------------------------------------------------
// Tokens held until shortly before they expire

Result<std::string> Credentials::Token(const common::ExecutionContext& context) {
  // The clock is read before taking the lock, so a caller that waited on another thread's renewal
  // compares against the time it arrived.
  const int64_t now = options_.now ? options_.now() : SystemNow();
  std::lock_guard<std::mutex> lock(mu_);
  // Fetch runs under this lock, so callers that arrive together wait for a single renewal instead
  // of each fetching one.
  if (!token_.empty() && now < renew_after_) return token_;
  auto fresh = Fetch(now, context);
  if (!fresh.ok()) {
    // A failed renewal falls back to the held token until expires_at_, so an outage inside the
    // renewal window costs no requests.
    if (!token_.empty() && now < expires_at_) return token_;
    return std::move(fresh).error();
  }
  // A negative lifetime counts as zero.
  const int64_t lifetime = std::max<int64_t>(fresh->lifetime_seconds, 0);
  token_ = std::move(fresh->token);
  expires_at_ = now + lifetime;
  // Renews kRenewBeforeSeconds early, or at half the life for short tokens. A lifetime of 3600
  // gives now+3375, one of 300 gives now+150, and one of 0 gives now, so the next call fetches
  // again.
  renew_after_ = expires_at_ - std::min(kRenewBeforeSeconds, lifetime / 2);
  return token_;
}

namespace {

// ---------------------------------------------------------------------------
// Tokens from a token endpoint or the metadata server

// The OAuth error of a refused request ("invalid_grant: Bad Request"), from
// its two fixed members only: nothing else of the reply is repeated.
std::string OAuthError(const std::string& body) {
  // A body that does not parse, is not an object or has no error member gives an empty detail, and
  // the caller then adds nothing.
  auto parsed = common::ParseJson(body);
  if (!parsed.ok() || !parsed->is_object()) return "";
  std::string error, description;
  if (!common::ReadJsonMember(*parsed, "error", error) || error.empty()) return "";
  common::ReadJsonMember(*parsed, "error_description", description);
  // Each member is cut to kMaxErrorDetail bytes, so a long reply cannot swell the message.
  std::string detail = error.substr(0, kMaxErrorDetail);
  if (!description.empty()) detail += " (" + description.substr(0, kMaxErrorDetail) + ")";
  return detail;
}

// A request for a token: the caller's time limit over the whole reply, and
// a bound far above any token reply.
net::HttpOptions TokenRequestOptions(const TokenOptions& options,
                                     const common::ExecutionContext& context) {
  // 1 MiB.
  constexpr uint64_t kMaxTokenReplyBytes = 1 << 20;
  net::HttpOptions http;
  http.timeout_ms = options.timeout_ms;
  http.context = context;
  http.max_body_bytes = kMaxTokenReplyBytes;
  return http;
}

// Reads {"access_token", "expires_in"} from a reply to a token request to
// `from` (which the messages name).
Result<Credentials::Fresh> ReadTokenReply(Result<net::HttpResponse> reply, std::string_view from) {
  // A transport failure keeps its kind, timeout or cancellation; any kind not listed becomes a
  // network error, each with the source named first.
  if (!reply.ok()) {
    const Error& e = reply.error();
    std::string message = Format("Could not get an access token from {}: {}", from, e.message());
    switch (e.kind()) {
      case common::ErrorKind::kTimeout:
        return Error::Timeout(std::move(message));
      case common::ErrorKind::kCancelled:
        return Error::Cancelled(e.code(), std::move(message));
      case common::ErrorKind::kService:  // a reply past its bound
        return Error::Service(e.code(), std::move(message));
      default:
        return Error::Network(e.code(), std::move(message));
    }
  }
  if (reply->status != 200) {
    std::string detail = OAuthError(reply->body);
    // 400, 401 and 403 all mean the endpoint refused these credentials, so they become
    // UNAUTHENTICATED; other statuses go through StatusCodeFromHttpStatus.
    auto code = reply->status == 400 || reply->status == 401 || reply->status == 403
                    ? common::StatusCode::kUnauthenticated
                    : common::StatusCodeFromHttpStatus(reply->status);
    return Error::Service(code, Format("Could not get an access token from {}: HTTP status {}{}",
                                       from, reply->status, detail.empty() ? "" : ": " + detail));
  }
  auto parsed = common::ParseJson(reply->body);
  Credentials::Fresh fresh;
  fresh.lifetime_seconds = kTokenLifetimeSeconds;
  // An empty access_token is as malformed as a missing one, and so is an expires_in that
  // ReadJsonMember rejects.
  if (!parsed.ok() || !parsed->is_object() ||
      !common::ReadJsonMember(*parsed, "access_token", fresh.token) || fresh.token.empty() ||
      !common::ReadJsonMember(*parsed, "expires_in", fresh.lifetime_seconds)) {
    return Error::Service(
        common::StatusCode::kUnauthenticated,
        Format("Could not get an access token from {}: the reply is malformed.", from));
  }
  return fresh;
}

class AuthorizedUserCredentials : public Credentials {
 public:
  static Result<std::shared_ptr<Credentials>> FromJson(const nlohmann::json& file,
                                                       std::string_view label,
                                                       TokenOptions options) {
    auto bad = [&](std::string_view why) { return NotAKey(label, why); };
    // Made first so the members are read straight into it; endpoint_ holds Google's token endpoint
    // unless token_uri is read over it.
    std::shared_ptr<AuthorizedUserCredentials> creds(new AuthorizedUserCredentials(
        Format("the authorized-user file {}", label), std::move(options)));
    creds->endpoint_ = kGoogleTokenEndpoint;
    // Each of the three must be present and non-empty; the message names only the member, never
    // its value.
    for (auto [key, out] : {std::pair{"client_id", &creds->client_id_},
                            std::pair{"client_secret", &creds->client_secret_},
                            std::pair{"refresh_token", &creds->refresh_token_}}) {
      if (!common::ReadJsonMember(file, key, *out) || out->empty()) {
        return bad(Format("has no {}", key));
      }
    }
    if (!common::ReadJsonMember(file, "token_uri", creds->endpoint_)) {
      return bad("has a malformed token_uri");
    }
    // The refresh token and client secret go there: over HTTPS, or to this
    // machine, and never to a URL whose user part may hide the real host.
    switch (net::CheckSecretUrl(creds->endpoint_)) {
      case net::SecretUrl::kAllowed:
        break;
      case net::SecretUrl::kUserInfo:
        return bad("names a token endpoint with a user or password");
      case net::SecretUrl::kPlainHttp:
        return bad("names a token endpoint that is neither HTTPS nor on this machine");
      // Any other verdict from CheckSecretUrl is reported as a malformed token_uri.
      default:
        return bad("has a malformed token_uri");
    }
    return std::shared_ptr<Credentials>(std::move(creds));
  }

 private:
  AuthorizedUserCredentials(std::string source, TokenOptions options)
      : Credentials(std::move(source), std::move(options)) {}

  // The time goes unused because the endpoint states the lifetime in expires_in.
  Result<Fresh> Fetch(int64_t, const common::ExecutionContext& context) override {
    net::HttpRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = "grant_type=refresh_token&client_id=" + net::PercentEncode(client_id_, true) +
                   "&client_secret=" + net::PercentEncode(client_secret_, true) +
                   "&refresh_token=" + net::PercentEncode(refresh_token_, true);
    // Set because the body holds the client secret and the refresh token.
    request.carries_secret = true;
    return ReadTokenReply(net::Send(request, TokenRequestOptions(options(), context)), source());
  }

  std::string client_id_;
  std::string client_secret_;
  std::string refresh_token_;
  std::string endpoint_;
};

class MetadataServerCredentials : public Credentials {
 public:
  MetadataServerCredentials(std::string host, std::string tried, TokenOptions options)
      : Credentials(Format("the metadata server at {}", host), std::move(options)),
        host_(std::move(host)),
        tried_(std::move(tried)) {}

 private:
  Result<Fresh> Fetch(int64_t, const common::ExecutionContext& context) override {
    net::HttpRequest request;
    // The host is kMetadataHost or an environment value that IsHostAndPort accepted, so it cannot
    // add a path, query or user part to this URL.
    request.url = "http://" + host_ + "/computeMetadata/v1/instance/service-accounts/default/token";
    request.headers = {{"Metadata-Flavor", "Google"}};
    request.to_metadata_server = true;
    // Messages add the sources tried before the metadata server.
    return ReadTokenReply(net::Send(request, TokenRequestOptions(options(), context)),
                          source() + tried_);
  }

  std::string host_;
  std::string tried_;  // the sources tried before, for messages
};

// Where the cloud SDK keeps the application-default credentials; empty when
// there is no home directory to look in.
std::string WellKnownFile() {
  // A non-empty CLOUDSDK_CONFIG takes the place of ~/.config/gcloud as the directory.
  if (const char* config = getenv(kSdkConfigVariable); config != nullptr && *config != '\0') {
    return std::string(config) + "/application_default_credentials.json";
  }
  if (const char* home = getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.config/gcloud/application_default_credentials.json";
  }
  return "";
}

// Refuses the characters that could start a path, query, fragment, user part or escape, and any
// whitespace. For example, "metadata:8080" passes and "a@b" fails.
bool IsHostAndPort(std::string_view host) {
  return !host.empty() && host.find_first_of("/?#@ \t\r\n\\") == std::string_view::npos;
}

}  // namespace

Result<std::shared_ptr<Credentials>> CredentialsFromFile(const std::string& path,
                                                         const TokenOptions& options,
                                                         std::string_view source) {
  // The source is appended to the path in every message, for example " (named by
  // GOOGLE_APPLICATION_CREDENTIALS)".
  const std::string label = path + std::string(source);
  HV_ASSIGN_OR_RETURN(auto content, ReadKeyFile(path, label));
  auto parsed = common::ParseJson(content);
  // The raw text is wiped straight after parsing; the parsed document still holds the secrets
  // until it goes out of scope.
  OPENSSL_cleanse(content.data(), content.size());
  if (!parsed.ok()) return NotJson(label, parsed.error());
  std::string type;
  // Only a type of exactly authorized_user takes the other reader.
  if (parsed->is_object() && common::ReadJsonMember(*parsed, "type", type) &&
      type == "authorized_user") {
    return AuthorizedUserCredentials::FromJson(*parsed, label, options);
  }
  // Anything else must be a service account's key; its reader says what is
  // wrong.
  auto key = ServiceAccountCredentials::FromDocument(*parsed, label, options);
  if (!key.ok()) return std::move(key).error();
  return std::shared_ptr<Credentials>(std::move(*key));
}

Result<std::shared_ptr<Credentials>> DefaultCredentials(const TokenOptions& options) {
  // An empty variable counts as unset.
  if (const char* named = getenv(kCredentialsVariable); named != nullptr && *named != '\0') {
    return CredentialsFromFile(named, options, Format(" (named by {})", kCredentialsVariable));
  }
  const std::string well_known = WellKnownFile();
  // access with F_OK checks only that the file exists, so a file present but unreadable fails in
  // ReadKeyFile instead of falling through to the metadata server.
  if (!well_known.empty() && access(well_known.c_str(), F_OK) == 0) {
    return CredentialsFromFile(well_known, options,
                               " (the cloud SDK's application-default credentials)");
  }
  std::string host = kMetadataHost;
  if (const char* named = getenv(kMetadataHostVariable); named != nullptr && *named != '\0') {
    // A malformed host is refused here, before any request is built.
    if (!IsHostAndPort(named)) {
      return Error::InvalidArgument(
          Format("{} is not a host name with an optional port.", kMetadataHostVariable));
    }
    host = named;
  }
  // For example, with HOME=/h and no file, this reads " (GOOGLE_APPLICATION_CREDENTIALS is not
  // set, and there is no application-default file at
  // /h/.config/gcloud/application_default_credentials.json)".
  std::string tried = Format(" ({} is not set, and there is no application-default file{})",
                             kCredentialsVariable, well_known.empty() ? "" : " at " + well_known);
  return std::shared_ptr<Credentials>(
      std::make_shared<MetadataServerCredentials>(std::move(host), std::move(tried), options));
}

}  // namespace halvane::spanner
