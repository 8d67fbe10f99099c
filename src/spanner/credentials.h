// Service-account credentials: a key file turned into bearer tokens by
// self-signed RS256 JWTs whose audience is the Cloud Spanner service. The
// private key never leaves this object: no message, log line or error text
// quotes the file's contents.
//
// Thread rules: Token() may be called from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halvane::spanner {

// The audience of tokens for the Cloud Spanner service.
inline constexpr std::string_view kSpannerAudience = "https://spanner.googleapis.com/";

class ServiceAccountCredentials {
 public:
  // Reads a service-account key file (JSON with "client_email",
  // "private_key" in PEM and "private_key_id"). Errors name the file and the
  // missing or malformed member, never its value.
  static common::Result<std::shared_ptr<ServiceAccountCredentials>> FromFile(
      const std::string& path);
  static common::Result<std::shared_ptr<ServiceAccountCredentials>> FromJson(
      std::string_view key_json, std::string_view source);

  ~ServiceAccountCredentials();
  ServiceAccountCredentials(const ServiceAccountCredentials&) = delete;
  ServiceAccountCredentials& operator=(const ServiceAccountCredentials&) = delete;

  const std::string& client_email() const { return client_email_; }

  // A JWT valid from `now_seconds` (Unix time) for one hour.
  common::Result<std::string> MakeJwt(int64_t now_seconds) const;
  // A token for the "Authorization: Bearer" header; reused until five minutes
  // before it expires.
  common::Result<std::string> Token();

 private:
  ServiceAccountCredentials() = default;

  std::string client_email_;
  std::string key_id_;
  struct Key;
  std::unique_ptr<Key> key_;

  std::mutex mu_;
  std::string token_;          // guarded by mu_
  int64_t token_expires_ = 0;  // guarded by mu_
};

}  // namespace halvane::spanner
