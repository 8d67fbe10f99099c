#include "spanner/credentials.h"

#include <absl/strings/escaping.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "common/fake_service.h"
#include "common/format.h"
#include "common/matchers.h"
#include "spanner/rest_connection.h"
#include "spanner/scoped_env.h"
#include "spanner/spanner_client.h"

namespace halvane::spanner {
namespace {

using common::ErrorKind;
using common::Format;
using common::StatusCode;
using ::halvane::testing::CannedReply;
using ::halvane::testing::FakeService;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::ScopedEnv;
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
  // Nor, with the default credentials, to an HTTPS URL whose user part may
  // hide its host; the URL is not echoed.
  options.credential_file.clear();
  options.endpoint = "https://spanner.googleapis.com:pw@spanner.example";
  EXPECT_THAT(RestConnection::Make(options),
              IsErrorWith(ErrorKind::kInvalidArgument,
                          "Credentials are not sent to a Spanner endpoint that names a user or "
                          "password."));
  std::remove(path.c_str());
}

// The secrets of these tests: no message may hold them. Checks compare them
// without printing them.
constexpr char kClientSecret[] = "client-SECRET-s";
constexpr char kRefreshToken[] = "1//refresh-SECRET-r";
constexpr char kAccessToken1[] = "ya29.access-SECRET-1";
constexpr char kAccessToken2[] = "ya29.access-SECRET-2";

bool HoldsASecret(const std::string& text) { return text.find("SECRET") != std::string::npos; }

// A token endpoint and metadata server of the test's own, files in a
// directory of its own, and a clock the test moves.
class TokenSourceTest : public ::testing::Test {
 protected:
  TokenSourceTest() {
    dir_ = ::testing::TempDir() + "/credentials_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
    options_.now = [this] { return now_.load(); };
    options_.timeout_ms = 10000;
    // No default source of the machine the tests run on may answer.
    env_.Set(kCredentialsVariable, std::nullopt)
        .Set(kSdkConfigVariable, dir_ + "/sdk")
        .Set(kMetadataHostVariable, host());
  }
  ~TokenSourceTest() override { std::filesystem::remove_all(dir_); }

  std::string host() const { return "127.0.0.1:" + std::to_string(service_.port()); }

  // Names `proxy` in every proxy variable, for every host.
  void UseProxy(const ::halvane::testing::ProxyRecorder& proxy) {
    env_.Set("NO_PROXY", std::nullopt).Set("no_proxy", std::nullopt);
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) {
      env_.Set(name, proxy.url());
    }
  }

  std::string Write(const std::string& name, const Json& content) {
    return WriteText(name, content.dump());
  }

  std::string WriteText(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  Json AuthorizedUser() const {
    return {{"type", "authorized_user"},
            {"client_id", "cid.apps.example"},
            {"client_secret", kClientSecret},
            {"refresh_token", kRefreshToken},
            {"token_uri", "http://" + host() + "/token"}};
  }

  static CannedReply Token(const char* token, int64_t lifetime) {
    return {
        200,
        Json{{"access_token", token}, {"expires_in", lifetime}, {"token_type", "Bearer"}}.dump(),
        {},
        0};
  }

  FakeService service_;
  ScopedEnv env_;
  std::string dir_;
  std::atomic<int64_t> now_{1700000000};
  TokenOptions options_;
};

TEST_F(TokenSourceTest, AnAuthorizedUserRefreshesItsTokenOncePerLifetime) {
  service_.SetReplies("POST", "/token", {Token(kAccessToken1, 3600), Token(kAccessToken2, 3600)});
  const std::string path = Write("user.json", AuthorizedUser());
  auto creds = CredentialsFromFile(path, options_);
  ASSERT_THAT(creds, IsOk());
  EXPECT_EQ((*creds)->source(), "the authorized-user file " + path);

  auto first = (*creds)->Token();
  auto again = (*creds)->Token();
  ASSERT_THAT(first, IsOk());
  ASSERT_THAT(again, IsOk());
  EXPECT_TRUE(*first == kAccessToken1 && *again == kAccessToken1);
  auto reqs = service_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_TRUE(reqs[0].body == std::string("grant_type=refresh_token&client_id=cid.apps.example") +
                                  "&client_secret=" + kClientSecret +
                                  "&refresh_token=1%2F%2Frefresh-SECRET-r")
      << "the refresh_token grant with the file's client";

  // Shortly before it expires, a new one; threads that ask at once share it.
  now_ += 3600 - 60;
  std::vector<std::thread> threads;
  std::atomic<int> renewed{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto t = (*creds)->Token();
      if (t.ok() && *t == kAccessToken2) ++renewed;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(renewed, 8);
  EXPECT_EQ(service_.requests().size(), 2u);
}

TEST_F(TokenSourceTest, TheMetadataServerComesLastAndSaysWhatWasTried) {
  const std::string token_path = "/computeMetadata/v1/instance/service-accounts/default/token";
  service_.SetReplies("GET", token_path, {Token(kAccessToken1, 100), Token(kAccessToken2, 100)});
  auto creds = DefaultCredentials(options_);
  ASSERT_THAT(creds, IsOk());
  EXPECT_EQ((*creds)->source(), "the metadata server at " + host());
  ASSERT_THAT((*creds)->Token(), IsOk());
  auto reused = (*creds)->Token();
  ASSERT_THAT(reused, IsOk());
  EXPECT_TRUE(*reused == kAccessToken1);
  ASSERT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(service_.requests()[0].Header("metadata-flavor"), "Google");

  // A short-lived token is renewed halfway through its life.
  now_ += 60;
  auto renewed = (*creds)->Token();
  ASSERT_THAT(renewed, IsOk());
  EXPECT_TRUE(*renewed == kAccessToken2);

  // A renewal that fails while the token is still good keeps it; once it
  // has expired, the error says which sources were tried.
  service_.SetReply("GET", token_path, {404, "no service account", {}, 0});
  now_ += 60;
  auto kept = (*creds)->Token();
  ASSERT_THAT(kept, IsOk());
  EXPECT_TRUE(*kept == kAccessToken2);
  now_ += 60;
  EXPECT_THAT(
      (*creds)->Token(),
      IsErrorWith(ErrorKind::kService,
                  "Could not get an access token from the metadata server at " + host() +
                      " (GOOGLE_APPLICATION_CREDENTIALS is not set, and there is no "
                      "application-default file at " +
                      dir_ + "/sdk/application_default_credentials.json): HTTP status 404"));
}

TEST_F(TokenSourceTest, DefaultsComeInTheUsualOrder) {
  const std::string named = Write("named.json", AuthorizedUser());
  const std::string well_known =
      Write("sdk/application_default_credentials.json", AuthorizedUser());
  const std::string home = dir_ + "/home";
  const std::string in_home =
      Write("home/.config/gcloud/application_default_credentials.json", AuthorizedUser());
  struct Case {
    const char* label;
    std::optional<std::string> variable;
    std::optional<std::string> sdk_config;
    std::string source;
  };
  const Case cases[] = {
      {"the variable first", named, dir_ + "/sdk",
       "the authorized-user file " + named + " (named by GOOGLE_APPLICATION_CREDENTIALS)"},
      {"then the cloud SDK's file", std::nullopt, dir_ + "/sdk",
       "the authorized-user file " + well_known +
           " (the cloud SDK's application-default credentials)"},
      {"which is in the home directory by default", std::nullopt, std::nullopt,
       "the authorized-user file " + in_home +
           " (the cloud SDK's application-default credentials)"},
      {"then the metadata server", std::nullopt, dir_ + "/elsewhere",
       "the metadata server at " + host()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnv env;
    env.Set(kCredentialsVariable, c.variable)
        .Set(kSdkConfigVariable, c.sdk_config)
        .Set("HOME", home);
    auto creds = DefaultCredentials(options_);
    ASSERT_THAT(creds, IsOk());
    EXPECT_EQ((*creds)->source(), c.source);
  }

  // A file that is named but cannot be used is an error, not a reason to
  // look further.
  ScopedEnv env;
  env.Set(kCredentialsVariable, dir_ + "/missing.json");
  EXPECT_THAT(DefaultCredentials(options_),
              IsErrorWith(ErrorKind::kIo, "Could not read the credentials file " + dir_ +
                                              "/missing.json (named by "
                                              "GOOGLE_APPLICATION_CREDENTIALS)."));
  env.Set(kCredentialsVariable, std::nullopt)
      .Set(kSdkConfigVariable, dir_ + "/elsewhere")
      .Set(kMetadataHostVariable, "evil.example/x?");
  EXPECT_THAT(DefaultCredentials(options_),
              IsErrorWith(ErrorKind::kInvalidArgument,
                          "GCE_METADATA_HOST is not a host name with an optional port."));
}

TEST_F(TokenSourceTest, SecretsNeverShowInErrors) {
  service_.SetReply("POST", "/token",
                    {400,
                     Json{{"error", "invalid_grant"},
                          {"error_description", "Token has been expired or revoked."},
                          {"echo", kRefreshToken}}
                         .dump(),
                     {},
                     0});
  const std::string path = Write("user.json", AuthorizedUser());
  auto creds = CredentialsFromFile(path, options_);
  ASSERT_THAT(creds, IsOk());
  auto refused = (*creds)->Token();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), StatusCode::kUnauthenticated);
  EXPECT_EQ(refused.error().message(),
            "Could not get an access token from the authorized-user file " + path +
                ": HTTP status 400: invalid_grant (Token has been expired or revoked.)");

  service_.SetReply("POST", "/token", {200, R"({"access_token": 5})", {}, 0});
  auto malformed = (*creds)->Token();
  ASSERT_FALSE(malformed.ok());
  EXPECT_EQ(malformed.error().message(),
            "Could not get an access token from the authorized-user file " + path +
                ": the reply is malformed.");

  struct Case {
    const char* label;
    Json file;
    const char* why;
  };
  Json no_refresh = AuthorizedUser();
  no_refresh.erase("refresh_token");
  Json remote = AuthorizedUser();
  remote["token_uri"] = "http://tokens.example/token";
  Json not_text = AuthorizedUser();
  not_text["token_uri"] = 7;
  const Case cases[] = {
      {"no refresh token", no_refresh, "has no refresh_token"},
      {"plain HTTP to another machine", remote,
       "names a token endpoint that is neither HTTPS nor on this machine"},
      {"token_uri not text", not_text, "has a malformed token_uri"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bad = Write("bad.json", c.file);
    EXPECT_THAT(CredentialsFromFile(bad, options_),
                IsErrorWith(ErrorKind::kInvalidArgument,
                            "The credentials file " + bad + " " + c.why + "."));
  }
  for (const auto& r : service_.requests()) EXPECT_FALSE(HoldsASecret(r.target));
  EXPECT_FALSE(HoldsASecret(refused.error().message()));
}

// Each URL either reaches the test's service on 127.0.0.1 or is refused
// before anything is sent: as the Spanner endpoint, which gets the bearer
// token, and as the token endpoint, which gets the refresh token.
TEST_F(TokenSourceTest, SecretsGoOnlyOverHttpsOrToThisMachine) {
  const std::string port = std::to_string(service_.port());
  struct Case {
    std::string url;
    bool reaches;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + port, true},
      {"http://LocalHost:" + port, true},
      {"http://0x7f000001:" + port, true},  // libcurl reads it as 127.0.0.1
      {"http://127.0.0.1:1@127.0.0.1:" + port, false},
      {"http://user:pw@localhost:" + port, false},
      {"http://@127.0.0.1:" + port, false},
      {"http://localhost.:" + port, false},
      {"http://127.0.0.1.:" + port, false},
      {"http://127.0.0.1:1@192.0.2.2:9119", false},
      {"http://localhost.example.com:" + port, false},
      {"http://127.0.0.1.example.com:" + port, false},
  };
  service_.SetReply("POST", "/token", Token(kAccessToken1, 3600));
  service_.SetDefaultReply({200, R"({"instanceConfigs":[]})", {}, 0});
  const std::string good = Write("good.json", AuthorizedUser());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    service_.ClearRequests();
    Json user = AuthorizedUser();
    user["token_uri"] = c.url + "/token";
    auto creds = CredentialsFromFile(Write("user.json", user), options_);
    ASSERT_EQ(creds.ok(), c.reaches);
    if (creds.ok()) {
      EXPECT_THAT((*creds)->Token(), IsOk());
    }

    ClientOptions options;
    options.endpoint = c.url;
    options.credential_file = good;
    auto conn = RestConnection::Make(options);
    ASSERT_EQ(conn.ok(), c.reaches);
    if (conn.ok()) {
      ASSERT_THAT((*conn)->Call("GET", "projects/p/instanceConfigs", std::nullopt), IsOk());
    } else {
      EXPECT_FALSE(HoldsASecret(conn.error().message()));
      EXPECT_THAT(conn.error().message(), Not(HasSubstr("pw@")));
    }
    auto reqs = service_.requests();
    if (!c.reaches) {
      EXPECT_TRUE(reqs.empty());
      continue;
    }
    ASSERT_EQ(reqs.size(), 3u);  // a token for each source, then the call
    EXPECT_EQ(reqs[0].path, "/token");
    EXPECT_EQ(reqs[2].path, "/v1/projects/p/instanceConfigs");
    EXPECT_TRUE(reqs[2].Header("authorization") == std::string("Bearer ") + kAccessToken1);
  }
}

// A token endpoint's reply is read up to a bound, as every reply is.
TEST_F(TokenSourceTest, ATokenReplyPastItsBoundIsNotRead) {
  service_.SetReply("POST", "/token", {200, std::string(2 << 20, ' '), {}, 0});
  const std::string path = Write("user.json", AuthorizedUser());
  auto creds = CredentialsFromFile(path, options_);
  ASSERT_THAT(creds, IsOk());
  auto token = (*creds)->Token();
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error().message(),
            "Could not get an access token from the authorized-user file " + path +
                ": The reply is larger than 1 MiB; it was not read.");
  // What happened, not where: the reply was too large, not unreachable.
  EXPECT_EQ(token.error().kind(), ErrorKind::kService);
  EXPECT_EQ(token.error().code(), StatusCode::kResourceExhausted);
}

// The refresh token, the client secret and the bearer token go straight to
// this machine over plain http, never to a proxy the environment names.
TEST_F(TokenSourceTest, SecretsOverPlainHttpNeverGoThroughAProxy) {
  ::halvane::testing::ProxyRecorder proxy;
  ASSERT_FALSE(proxy.url().empty());
  UseProxy(proxy);
  service_.SetReply("POST", "/token", Token(kAccessToken1, 3600));
  FakeService spanner;
  spanner.SetDefaultReply({200, R"({"instanceConfigs":[]})", {}, 0});
  env_.Set("NO_PROXY", std::nullopt);  // FakeService set it again

  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    Json user = AuthorizedUser();
    user["token_uri"] = Format("http://{}:{}/token", host, service_.port());
    ClientOptions options;
    options.endpoint = Format("http://{}:{}", host, spanner.port());
    options.credential_file = Write("user.json", user);
    auto conn = RestConnection::Make(options);
    ASSERT_THAT(conn, IsOk());
    ASSERT_THAT((*conn)->Call("GET", "projects/p/instanceConfigs", std::nullopt), IsOk());
  }
  EXPECT_EQ(proxy.received(), "");
  EXPECT_EQ(service_.requests().size(), 2u);
  auto reqs = spanner.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_TRUE(reqs[1].Header("authorization") == std::string("Bearer ") + kAccessToken1);
}

// The metadata server's reply, an access token, comes over plain http: the
// request goes straight to it, never to the proxy the environment names,
// which would read the token or hand over one of its own.
TEST_F(TokenSourceTest, TheMetadataServerIsAskedStraightNeverThroughAProxy) {
  ::halvane::testing::ProxyRecorder proxy;
  ASSERT_FALSE(proxy.url().empty());
  UseProxy(proxy);
  const std::string token_path = "/computeMetadata/v1/instance/service-accounts/default/token";
  service_.SetReply("GET", token_path, Token(kAccessToken1, 3600));
  auto creds = DefaultCredentials(options_);
  ASSERT_THAT(creds, IsOk());
  auto token = (*creds)->Token();
  ASSERT_THAT(token, IsOk());
  EXPECT_TRUE(*token == kAccessToken1);
  EXPECT_EQ(proxy.received(), "");
  ASSERT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(service_.requests()[0].path, token_path);
  EXPECT_EQ(service_.requests()[0].Header("metadata-flavor"), "Google");
}

TEST_F(TokenSourceTest, RequestsCarryTheTokenOfAnAuthorizedUser) {
  service_.SetReply("POST", "/token", Token(kAccessToken1, 3600));
  FakeService spanner;
  spanner.SetDefaultReply({200, R"({"instanceConfigs":[]})", {}, 0});
  ClientOptions options;
  options.endpoint = "http://127.0.0.1:" + std::to_string(spanner.port());
  options.credential_file = Write("user.json", AuthorizedUser());
  auto conn = RestConnection::Make(options);
  ASSERT_THAT(conn, IsOk());
  for (int i = 0; i < 2; ++i) {
    ASSERT_THAT((*conn)->Call("GET", "projects/p/instanceConfigs", std::nullopt), IsOk());
  }
  auto reqs = spanner.requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& r : reqs) {
    EXPECT_TRUE(r.Header("authorization") == std::string("Bearer ") + kAccessToken1);
  }
  EXPECT_EQ(service_.requests().size(), 1u);
}

// `key`'s text grown to exactly `size` bytes by a member of its own: a file
// that is honest but for its length.
std::string PaddedTo(const Json& key, size_t size) {
  std::string text = key.dump();
  text.pop_back();
  text += R"(,"z":")";
  text.append(size - text.size() - 2, 'x');
  text += "\"}";
  return text;
}

// A key file is read up to kMaxCredentialsFileBytes, by each way it is
// found, of either kind: one of exactly that size is a key like any other,
// one a byte longer is refused with a message that names the file and the
// bound.
TEST_F(TokenSourceTest, AKeyFileIsReadUpToItsBound) {
  service_.SetReply("POST", "/token", Token(kAccessToken1, 3600));
  service_.SetDefaultReply({200, R"({"instanceConfigs":[]})", {}, 0});
  const TestKey key = MakeKey();
  struct Kind {
    const char* label;
    Json file;
    std::string source;  // how Credentials::source() names the file
  };
  const Kind kinds[] = {
      {"service account", Json::parse(KeyJson(key.pem)), "the service-account key file "},
      {"authorized user", AuthorizedUser(), "the authorized-user file "},
  };
  // Each way reads the file at `path` and says what it found or why not.
  using Load = std::function<common::Result<std::string>(const std::string& path)>;
  const Load by_default = [this](const std::string&) -> common::Result<std::string> {
    HV_ASSIGN_OR_RETURN(auto creds, DefaultCredentials(options_));
    HV_ASSIGN_OR_RETURN(auto token, creds->Token());
    return creds->source();
  };
  struct Way {
    const char* label;
    std::string path;
    std::string suffix;  // what messages add to the path
    Load load;
    bool names_source = true;  // else it gives the scheme of the header sent
  };
  const Way ways[] = {
      {"SetCredentialFile", dir_ + "/given.json", "",
       [this](const std::string& path) -> common::Result<std::string> {
         SpannerClient client("test-project", "inst-1", "db-1", "regional-x");
         client.SetLogger([](const std::string&) {});
         client.AddClientOptions(
             {WithEndpoint("http://127.0.0.1:" + std::to_string(service_.port()))});
         client.SetCredentialFile(path);
         HV_ASSIGN_OR_RETURN(auto admin, client.getInstanceAdminClient());
         HV_ASSIGN_OR_RETURN(auto configs, admin->ListInstanceConfigs("test-project", {}));
         const std::string sent = service_.requests().back().Header("authorization");
         return sent.substr(0, sent.find(' ') + 1);
       },
       false},
      {"CredentialsFromFile", dir_ + "/named.json", "",
       [this](const std::string& path) -> common::Result<std::string> {
         HV_ASSIGN_OR_RETURN(auto creds, CredentialsFromFile(path, options_));
         HV_ASSIGN_OR_RETURN(auto token, creds->Token());
         return creds->source();
       }},
      {"GOOGLE_APPLICATION_CREDENTIALS", dir_ + "/variable.json",
       " (named by GOOGLE_APPLICATION_CREDENTIALS)", by_default},
      {"the cloud SDK's file", dir_ + "/sdk/application_default_credentials.json",
       " (the cloud SDK's application-default credentials)", by_default},
  };
  std::filesystem::create_directories(dir_ + "/sdk");
  for (const Way& way : ways) {
    ScopedEnv env;
    if (way.suffix.find(kCredentialsVariable) != std::string::npos) {
      env.Set(kCredentialsVariable, way.path);
    }
    for (const Kind& kind : kinds) {
      for (size_t size : {kMaxCredentialsFileBytes, kMaxCredentialsFileBytes + 1}) {
        SCOPED_TRACE(Format("{}, {}, {} bytes", way.label, kind.label, size));
        const std::string text = PaddedTo(kind.file, size);
        ASSERT_EQ(text.size(), size);
        std::ofstream(way.path, std::ios::binary | std::ios::trunc) << text;
        auto loaded = way.load(way.path);
        if (size <= kMaxCredentialsFileBytes) {
          ASSERT_THAT(loaded, IsOk());
          EXPECT_EQ(*loaded, way.names_source ? kind.source + way.path + way.suffix : "Bearer ");
          continue;
        }
        EXPECT_THAT(loaded,
                    IsErrorWith(ErrorKind::kIo, "The credentials file " + way.path + way.suffix +
                                                    " is larger than 1 MiB; it was not "
                                                    "read."));
        if (!loaded.ok()) {
          EXPECT_FALSE(HoldsASecret(loaded.error().message()));
        }
      }
    }
    std::filesystem::remove(way.path);
  }

  // A service account's key read by itself has the same bound.
  const std::string path = dir_ + "/key.json";
  const Json key_file = Json::parse(KeyJson(key.pem));
  std::ofstream(path, std::ios::binary) << PaddedTo(key_file, kMaxCredentialsFileBytes);
  EXPECT_THAT(ServiceAccountCredentials::FromFile(path), IsOk());
  std::ofstream(path, std::ios::binary) << PaddedTo(key_file, kMaxCredentialsFileBytes + 1);
  EXPECT_THAT(ServiceAccountCredentials::FromFile(path),
              IsErrorWith(ErrorKind::kIo, "The credentials file " + path +
                                              " is larger than 1 MiB; it was not read."));
}

// A file larger than the bound is refused by its size, before it is read:
// here one of 64 GiB (sparse), which could not be read whole.
TEST_F(TokenSourceTest, AKeyFilePastItsBoundIsRefusedByItsSize) {
  const std::string path = dir_ + "/huge.json";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{1} << 36), 0);
  close(fd);
  EXPECT_THAT(CredentialsFromFile(path, options_),
              IsErrorWith(ErrorKind::kIo, "The credentials file " + path +
                                              " is larger than 1 MiB; it was not read."));
}

// What is no regular file is read no further than the bound allows, and a
// FIFO that no one writes to reads as empty instead of waiting; a pipe that
// a program writes a key into (as a shell's `<(...)` gives it) still works.
TEST_F(TokenSourceTest, AKeyFileThatIsNoRegularFileIsReadWithinTheBound) {
  service_.SetReply("POST", "/token", Token(kAccessToken1, 3600));
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir_ + "/zero";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  const std::string directory = dir_ + "/keys";
  std::filesystem::create_directories(directory);

  // The bytes `text` written into a pipe, by a thread that writes them
  // slowly, in two pieces; the pipe's name as /proc/self/fd gives it.
  struct Piped {
    explicit Piped(const std::string& text) {
      EXPECT_EQ(pipe(fds), 0);
      writer = std::thread([this, text] {
        const size_t half = text.size() / 2;
        for (std::string_view piece :
             {std::string_view(text).substr(0, half), std::string_view(text).substr(half)}) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          while (!piece.empty()) {
            const ssize_t n = write(fds[1], piece.data(), piece.size());
            if (n <= 0) break;
            piece.remove_prefix(static_cast<size_t>(n));
          }
        }
        close(fds[1]);
      });
    }
    ~Piped() {
      writer.join();
      close(fds[0]);
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fds[0]); }
    int fds[2] = {-1, -1};
    std::thread writer;
  };

  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {fifo, "The credentials file " + fifo + " is not valid JSON (invalid JSON at byte 1)."},
      {zero, "The credentials file " + zero + " is larger than 1 MiB; it was not read."},
      {directory, "Could not read the credentials file " + directory + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto creds = CredentialsFromFile(c.path, options_);
    ASSERT_FALSE(creds.ok());
    EXPECT_EQ(creds.error().message(), c.message);
  }
  {
    Piped piped(PaddedTo(AuthorizedUser(), kMaxCredentialsFileBytes + 1));
    EXPECT_THAT(CredentialsFromFile(piped.path(), options_),
                IsErrorWith(ErrorKind::kIo, "The credentials file " + piped.path() +
                                                " is larger than 1 MiB; it was not read."));
  }
  Piped piped(PaddedTo(AuthorizedUser(), kMaxCredentialsFileBytes));
  auto creds = CredentialsFromFile(piped.path(), options_);
  ASSERT_THAT(creds, IsOk());
  EXPECT_EQ((*creds)->source(), "the authorized-user file " + piped.path());
  EXPECT_THAT((*creds)->Token(), IsOk());
}

}  // namespace
}  // namespace halvane::spanner
