// Credentials: where the bearer token of each Cloud Spanner request comes
// from. Three sources:
//  - a service-account key file: self-signed RS256 JWTs whose audience is
//    the Cloud Spanner service, made here (no token endpoint);
//  - an authorized-user file (what the cloud SDK's application-default login
//    writes): its refresh token is exchanged at the file's token endpoint
//    (the refresh_token grant);
//  - the metadata server of the machine (a VM, or workload identity), asked
//    over plain http straight, never through a proxy, which would read the
//    token or hand over one of its own.
// DefaultCredentials takes the first that applies, in the usual order: the
// file GOOGLE_APPLICATION_CREDENTIALS names, the cloud SDK's
// application-default file, the metadata server (GCE_METADATA_HOST may name
// its host).
//
// Secrets (private key, client secret, refresh token, access tokens) never
// appear in an error or a message: errors name the source and what failed.
//
// Thread rules: Token may be called from several threads at once; one of
// them renews an expiring token while the others wait for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "common/execution_context.h"
#include "common/result.h"
#include "net/http_client.h"

namespace halvane::spanner {

// The audience of tokens for the Cloud Spanner service.
inline constexpr std::string_view kSpannerAudience = "https://spanner.googleapis.com/";
// Where an authorized user's refresh token is exchanged unless the file
// names another endpoint.
inline constexpr char kGoogleTokenEndpoint[] = "https://oauth2.googleapis.com/token";
inline constexpr const char* kMetadataHost = net::kMetadataServerHost;

inline constexpr char kCredentialsVariable[] = "GOOGLE_APPLICATION_CREDENTIALS";
inline constexpr const char* kMetadataHostVariable = net::kMetadataServerVariable;
inline constexpr char kSdkConfigVariable[] = "CLOUDSDK_CONFIG";

// The largest key file read, far above any real one (about 2 KB); a larger
// one is refused before it is read whole.
inline constexpr uint64_t kMaxCredentialsFileBytes = 1 << 20;

struct TokenOptions {
  // Each request to a token endpoint or the metadata server; 0 or less: no
  // limit.
  int64_t timeout_ms = 60 * 1000;
  // Seconds since 1970; empty: the system clock.
  std::function<int64_t()> now;
};

class Credentials {
 public:
  virtual ~Credentials() = default;
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;

  // A token for the "Authorization: Bearer" header: the one held while it
  // has a while to live, else a new one (or, when that fails, the one held
  // if it has not expired yet).
  common::Result<std::string> Token(const common::ExecutionContext& context = {});

  // Where the tokens come from, as messages name it ("the authorized-user
  // file X").
  const std::string& source() const { return source_; }

  // A token as a source gives it.
  struct Fresh {
    std::string token;
    int64_t lifetime_seconds = 0;
  };

 protected:
  Credentials(std::string source, TokenOptions options)
      : source_(std::move(source)), options_(std::move(options)) {}

  // Gets a new token. Runs under the token lock.
  virtual common::Result<Fresh> Fetch(int64_t now, const common::ExecutionContext& context) = 0;

  const TokenOptions& options() const { return options_; }

 private:
  std::string source_;
  TokenOptions options_;
  std::mutex mu_;
  std::string token_;        // guarded by mu_
  int64_t renew_after_ = 0;  // guarded by mu_: when token_ is renewed
  int64_t expires_at_ = 0;   // guarded by mu_
};

class ServiceAccountCredentials : public Credentials {
 public:
  // Reads a service-account key file (JSON with "client_email",
  // "private_key" in PEM and "private_key_id"), of at most
  // kMaxCredentialsFileBytes. Errors name the file and the missing or
  // malformed member, never its value.
  static common::Result<std::shared_ptr<ServiceAccountCredentials>> FromFile(
      const std::string& path, TokenOptions options = {});
  static common::Result<std::shared_ptr<ServiceAccountCredentials>> FromJson(
      std::string_view key_json, std::string_view source, TokenOptions options = {});
  // The same from the file's document, already parsed.
  static common::Result<std::shared_ptr<ServiceAccountCredentials>> FromDocument(
      const nlohmann::json& key, std::string_view source, TokenOptions options = {});

  ~ServiceAccountCredentials() override;

  const std::string& client_email() const { return client_email_; }

  // A JWT valid from `now_seconds` (Unix time) for one hour.
  common::Result<std::string> MakeJwt(int64_t now_seconds) const;

 private:
  ServiceAccountCredentials(std::string source, TokenOptions options);
  common::Result<Fresh> Fetch(int64_t now, const common::ExecutionContext& context) override;

  std::string client_email_;
  std::string key_id_;
  struct Key;
  std::unique_ptr<Key> key_;
};

// Reads a key file of either kind, a service account's or an authorized
// user's, of at most kMaxCredentialsFileBytes. `source` says how the file
// was found, for messages ("" for a file given by name).
common::Result<std::shared_ptr<Credentials>> CredentialsFromFile(const std::string& path,
                                                                 const TokenOptions& options,
                                                                 std::string_view source = "");

// The environment's default credentials, in the order above. A file that is
// named or present but cannot be used is an error; the metadata server is
// only asked for a token when one is needed, and a failure then says which
// sources were tried.
common::Result<std::shared_ptr<Credentials>> DefaultCredentials(const TokenOptions& options);

}  // namespace halvane::spanner
