#include "spanner/credentials.h"

#include <absl/strings/escaping.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "common/fake_service.h"
#include "common/matchers.h"
#include "spanner/rest_connection.h"

namespace halvane::spanner {
namespace {

using common::ErrorKind;
using ::halvane::testing::FakeService;
using ::halvane::testing::IsOk;
using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// A fresh RSA key and its PEM text, made for this test.
struct TestKey {
  Pkey key;
  std::string pem;
};

TestKey MakeKey() {
  TestKey k{Pkey(EVP_RSA_gen(2048)), ""};
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, k.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  k.pem.assign(data, static_cast<size_t>(n));
  BIO_free(bio);
  return k;
}

std::string KeyJson(const std::string& pem) {
  return Json{{"type", "service_account"},
              {"project_id", "test-project"},
              {"private_key_id", "kid-1"},
              {"private_key", pem},
              {"client_email", "svc@test-project.iam.gserviceaccount.com"}}
      .dump();
}

std::string Decode(std::string_view part) {
  std::string out;
  EXPECT_TRUE(absl::WebSafeBase64Unescape(std::string(part), &out));
  return out;
}

TEST(ServiceAccountCredentials, SignsAVerifiableRs256Jwt) {
  TestKey key = MakeKey();
  auto creds = ServiceAccountCredentials::FromJson(KeyJson(key.pem), "key.json");
  ASSERT_THAT(creds, IsOk());
  auto jwt = (*creds)->MakeJwt(1700000000);
  ASSERT_THAT(jwt, IsOk());

  size_t dot1 = jwt->find('.'), dot2 = jwt->rfind('.');
  ASSERT_NE(dot1, dot2);
  Json header = Json::parse(Decode(jwt->substr(0, dot1)));
  Json claims = Json::parse(Decode(jwt->substr(dot1 + 1, dot2 - dot1 - 1)));
  EXPECT_EQ(header, (Json{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "kid-1"}}));
  EXPECT_EQ(claims["iss"], "svc@test-project.iam.gserviceaccount.com");
  EXPECT_EQ(claims["sub"], claims["iss"]);
  EXPECT_EQ(claims["aud"], "https://spanner.googleapis.com/");
  EXPECT_EQ(claims["iat"], 1700000000);
  EXPECT_EQ(claims["exp"], 1700003600);

  std::string signature = Decode(jwt->substr(dot2 + 1));
  std::string input = jwt->substr(0, dot2);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key.key.get()), 1);
  EXPECT_EQ(EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                             signature.size(), reinterpret_cast<const unsigned char*>(input.data()),
                             input.size()),
            1);
  EVP_MD_CTX_free(ctx);

  // The token is reused while it is fresh.
  auto t1 = (*creds)->Token();
  auto t2 = (*creds)->Token();
  ASSERT_THAT(t1, IsOk());
  ASSERT_THAT(t2, IsOk());
  EXPECT_EQ(*t1, *t2);
}

TEST(ServiceAccountCredentials, ErrorsNeverQuoteTheKey) {
  TestKey key = MakeKey();
  std::string body = key.pem.substr(40, 30);
  struct Case {
    const char* label;
    std::string json;
    const char* message;
  };
  const Case cases[] = {
      {"not json", "{\"private_key\":\"" + body + "\",", "is not valid JSON"},
      {"no email", Json{{"private_key", key.pem}}.dump(), "has no client_email"},
      {"wrong type", Json{{"type", "authorized_user"}, {"private_key", body}}.dump(),
       "is not a service-account key"},
      {"broken key",
       Json{{"client_email", "a@b"}, {"private_key", "-----BEGIN PRIVATE KEY-----\n" + body}}
           .dump(),
       "has a private_key that is not an RSA key in PEM form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto creds = ServiceAccountCredentials::FromJson(c.json, "/keys/k.json");
    ASSERT_FALSE(creds.ok());
    EXPECT_EQ(creds.error().kind(), ErrorKind::kInvalidArgument);
    EXPECT_THAT(creds.error().message(), HasSubstr("The credentials file /keys/k.json"));
    EXPECT_THAT(creds.error().message(), HasSubstr(c.message));
    EXPECT_THAT(creds.error().message(), Not(HasSubstr(body)));
  }
  auto missing = ServiceAccountCredentials::FromFile("/nonexistent/k.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Could not read the credentials file /nonexistent/k.json.");
}

// The bearer token goes with every request to an authenticated endpoint.
TEST(RestConnection, SendsTheBearerTokenOfTheKeyFile) {
  TestKey key = MakeKey();
  std::string path = ::testing::TempDir() + "/spanner_key.json";
  std::ofstream(path) << KeyJson(key.pem);
  FakeService service;
  service.SetDefaultReply({200, R"({"instanceConfigs":[]})", {}, 0});

  ClientOptions options;
  options.endpoint = "http://127.0.0.1:" + std::to_string(service.port());
  options.credential_file = path;
  auto conn = RestConnection::Make(options);
  ASSERT_THAT(conn, IsOk());
  EXPECT_TRUE((*conn)->authenticated());
  ASSERT_THAT((*conn)->Call("GET", "projects/p/instanceConfigs", std::nullopt), IsOk());
  auto reqs = service.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/v1/projects/p/instanceConfigs");
  EXPECT_THAT(reqs[0].Header("authorization"), ::testing::StartsWith("Bearer ey"));

  // Not over plain HTTP to another machine.
  options.endpoint = "http://spanner.example:80";
  auto refused = RestConnection::Make(options);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "Credentials are only sent over HTTPS, not to http://spanner.example:80.");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace halvane::spanner
