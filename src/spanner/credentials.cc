#include "spanner/credentials.h"

#include <absl/strings/escaping.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "common/format.h"
#include "common/json_reader.h"

namespace halvane::spanner {

using common::Error;
using common::Format;
using common::Result;

namespace {

constexpr int64_t kTokenLifetimeSeconds = 3600;
constexpr int64_t kRenewBeforeSeconds = 300;

struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

struct ServiceAccountCredentials::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

ServiceAccountCredentials::~ServiceAccountCredentials() = default;

Result<std::shared_ptr<ServiceAccountCredentials>> ServiceAccountCredentials::FromFile(
    const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::Io(Format("Could not read the credentials file {}.", path));
  std::stringstream content;
  content << in.rdbuf();
  if (in.bad()) return Error::Io(Format("Could not read the credentials file {}.", path));
  return FromJson(content.str(), path);
}

Result<std::shared_ptr<ServiceAccountCredentials>> ServiceAccountCredentials::FromJson(
    std::string_view key_json, std::string_view source) {
  auto bad = [&](std::string_view why) {
    return Error::InvalidArgument(Format("The credentials file {} {}.", source, why));
  };
  auto parsed = common::ParseJson(key_json);
  if (!parsed.ok()) return bad(Format("is not valid JSON ({})", parsed.error().message()));
  if (!parsed->is_object()) return bad("is not a JSON object");
  std::shared_ptr<ServiceAccountCredentials> creds(new ServiceAccountCredentials());
  std::string type, pem;
  if (!common::ReadJsonMember(*parsed, "type", type) ||
      (!type.empty() && type != "service_account")) {
    return bad("is not a service-account key");
  }
  if (!common::ReadJsonMember(*parsed, "client_email", creds->client_email_) ||
      creds->client_email_.empty()) {
    return bad("has no client_email");
  }
  if (!common::ReadJsonMember(*parsed, "private_key_id", creds->key_id_)) {
    return bad("has a malformed private_key_id");
  }
  if (!common::ReadJsonMember(*parsed, "private_key", pem) || pem.empty()) {
    return bad("has no private_key");
  }
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  creds->key_ = std::make_unique<Key>();
  // No passphrase callback: a key that asks for one fails instead of
  // prompting on the terminal.
  creds->key_->pkey =
      bio ? PEM_read_bio_PrivateKey(
                bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
          : nullptr;
  OPENSSL_cleanse(pem.data(), pem.size());
  if (creds->key_->pkey == nullptr || EVP_PKEY_base_id(creds->key_->pkey) != EVP_PKEY_RSA) {
    return bad("has a private_key that is not an RSA key in PEM form");
  }
  return creds;
}

Result<std::string> ServiceAccountCredentials::MakeJwt(int64_t now_seconds) const {
  nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}};
  if (!key_id_.empty()) header["kid"] = key_id_;
  nlohmann::json claims = {{"iss", client_email_},
                           {"sub", client_email_},
                           {"aud", kSpannerAudience},
                           {"iat", now_seconds},
                           {"exp", now_seconds + kTokenLifetimeSeconds}};
  std::string signing_input;
  try {
    signing_input =
        absl::WebSafeBase64Escape(header.dump()) + "." + absl::WebSafeBase64Escape(claims.dump());
  } catch (const nlohmann::json::exception&) {
    return Error::InvalidArgument("The credentials hold text that is not valid UTF-8.");
  }

  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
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
  signature.resize(size);
  return signing_input + "." + absl::WebSafeBase64Escape(signature);
}

Result<std::string> ServiceAccountCredentials::Token() {
  int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  std::lock_guard<std::mutex> lock(mu_);
  if (!token_.empty() && now < token_expires_ - kRenewBeforeSeconds) return token_;
  auto jwt = MakeJwt(now);
  if (!jwt.ok()) return jwt;
  token_ = *jwt;
  token_expires_ = now + kTokenLifetimeSeconds;
  return token_;
}

}  // namespace halvane::spanner
