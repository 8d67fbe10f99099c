#include "net/http_client.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/fake_service.h"
#include "common/matchers.h"
#include "spanner/scoped_env.h"

namespace halvane::net {
namespace {

using common::ErrorKind;
using ::halvane::testing::CannedReply;
using ::halvane::testing::FakeService;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::ListenOnLoopback;
using ::halvane::testing::ProxyRecorder;
using ::halvane::testing::ReadWholeRequest;
using ::halvane::testing::ScopedEnv;

class SendTest : public ::testing::Test {
 protected:
  HttpRequest Request(const std::string& method, const std::string& path) {
    HttpRequest r;
    r.method = method;
    r.url = "http://127.0.0.1:" + std::to_string(service_.port()) + path;
    return r;
  }

  FakeService service_;
};

TEST_F(SendTest, SendsMethodBodyHeadersAndQuery) {
  service_.SetDefaultReply({200, R"({"ok":1})", {}, 0});
  struct Case {
    const char* method;
    const char* body;
  };
  const Case cases[] = {{"GET", ""}, {"POST", "{}"}, {"PATCH", "a\0b"}, {"DELETE", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    service_.ClearRequests();
    HttpRequest r = Request(c.method, "/v1/x");
    r.body = c.body;
    r.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}};
    r.query = {{"pageToken", "a b&c"}, {"filter", "x=1"}};
    auto reply = Send(r, {});
    ASSERT_THAT(reply, IsOk());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, R"({"ok":1})");
    auto reqs = service_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, c.method);
    EXPECT_EQ(reqs[0].target, "/v1/x?pageToken=a+b%26c&filter=x%3D1");
    EXPECT_EQ(reqs[0].body, c.body);
    EXPECT_EQ(reqs[0].Header("authorization"), "Bearer t");
    EXPECT_EQ(reqs[0].Header("content-type"), "application/json");
    EXPECT_FALSE(reqs[0].HasHeader("expect"));
  }
}

TEST_F(SendTest, EveryStatusIsAReplyAndRedirectsAreNotFollowed) {
  for (int status : {201, 302, 404, 500, 501}) {
    SCOPED_TRACE(status);
    service_.ClearRequests();
    service_.SetReply("GET", "/s", {status, "body", {{"Location", "/elsewhere"}}, 0});
    auto reply = Send(Request("GET", "/s"), {});
    ASSERT_THAT(reply, IsOk());
    EXPECT_EQ(reply->status, status);
    EXPECT_EQ(reply->body, "body");
    EXPECT_EQ(service_.requests().size(), 1u);
  }
}

TEST_F(SendTest, HeaderWithLineBreakIsRefusedBeforeSending) {
  for (const std::string& value :
       {std::string("a\r\nx: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
    HttpRequest r = Request("GET", "/");
    r.headers = {{"x-auth-token", value}};
    EXPECT_THAT(Send(r, {}), IsErrorWith(ErrorKind::kNetwork,
                                         "Invalid value for the request header x-auth-token."));
  }
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(SendTest, TimeLimitAndCancellation) {
  service_.SetReply("GET", "/slow", {200, "late", {}, 5000});
  HttpOptions limited;
  limited.timeout_ms = 200;
  auto timed_out = Send(Request("GET", "/slow"), limited);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error().kind(), ErrorKind::kTimeout);
  EXPECT_EQ(timed_out.error().code(), common::StatusCode::kDeadlineExceeded);

  HttpOptions cancellable;
  cancellable.context = common::ExecutionContext::WithCancel();
  std::thread canceller([&] {
    while (service_.requests().size() < 2)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancellable.context.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto cancelled = Send(Request("GET", "/slow"), cancellable);
  canceller.join();
  // It had gone out whole: the peer may act on it.
  EXPECT_THAT(cancelled, IsErrorWith(ErrorKind::kCancelled,
                                     "The request was cancelled after it was sent; the peer may "
                                     "have acted on it."));
  EXPECT_EQ(cancelled.error().code(), common::StatusCode::kUnknown);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

  // A context cancelled before the call sends nothing.
  service_.ClearRequests();
  EXPECT_THAT(Send(Request("GET", "/slow"), cancellable),
              IsErrorWith(ErrorKind::kCancelled, "The request was cancelled."));
  EXPECT_TRUE(service_.requests().empty());
}

// A request cancelled while its body is still going out never reached the
// peer whole: it is only cancelled.
TEST(Send, ARequestCancelledBeforeItWentOutWholeIsOnlyCancelled) {
  int port = 0;
  const int listener = ListenOnLoopback(1, &port);  // never read: the body stalls
  ASSERT_GE(listener, 0);
  HttpRequest r;
  r.method = "POST";
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/sql";
  r.body.assign(32 << 20, 'x');
  HttpOptions options;
  options.context = common::ExecutionContext::WithCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    options.context.Cancel();
  });
  auto reply = Send(r, options);
  canceller.join();
  ::close(listener);
  EXPECT_THAT(reply, IsErrorWith(ErrorKind::kCancelled, "The request was cancelled."));
  EXPECT_EQ(reply.error().code(), common::StatusCode::kCancelled);
}

// A request that carries a secret over plain http goes straight to this
// machine, whatever proxy the environment names; over https it still takes
// the proxy, as a tunnel that the proxy cannot read.
TEST(Send, ASecretOverPlainHttpNeverGoesThroughAProxy) {
  FakeService service;
  service.SetDefaultReply({200, "direct", {}, 0});
  ProxyRecorder proxy;
  ASSERT_FALSE(proxy.url().empty());
  ScopedEnv env;
  env.Set("NO_PROXY", std::nullopt).Set("no_proxy", std::nullopt);
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    env.Set(name, proxy.url());
  }
  HttpRequest r;
  r.url = "http://127.0.0.1:" + std::to_string(service.port()) + "/verify";
  r.headers = {{"Authorization", "Bearer SECRET"}};

  // The environment's proxy is taken by requests that carry no secret.
  auto proxied = Send(r, {});
  ASSERT_THAT(proxied, IsOk());
  EXPECT_EQ(proxied->status, 502);
  EXPECT_THAT(proxy.received(), ::testing::HasSubstr("GET http://127.0.0.1:"));
  EXPECT_TRUE(service.requests().empty());

  const std::string before = proxy.received();
  r.carries_secret = true;
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    r.url = "http://" + host + ":" + std::to_string(service.port()) + "/verify";
    auto direct = Send(r, {});
    ASSERT_THAT(direct, IsOk());
    EXPECT_EQ(direct->body, "direct");
  }
  EXPECT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(proxy.received(), before);

  // Over plain http to another machine it is not sent at all.
  r.url = "http://192.0.2.1/verify";
  auto refused = Send(r, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "A secret is sent only over HTTPS or to this machine.");
  EXPECT_EQ(proxy.received(), before);

  // https: a CONNECT tunnel through the proxy (which refuses it here).
  r.url = "https://127.0.0.1:" + std::to_string(service.port()) + "/verify";
  EXPECT_FALSE(Send(r, {}).ok());
  const std::string tunnel = proxy.received().substr(before.size());
  EXPECT_THAT(tunnel, ::testing::StartsWith("CONNECT 127.0.0.1:"));
  EXPECT_THAT(tunnel, ::testing::Not(::testing::HasSubstr("SECRET")));
}

// The metadata server's token comes back over plain http: the request goes
// straight to that server, never through the environment's proxy, and the
// flag that lets plain http through lets it through to that server alone.
TEST(Send, AMetadataServerRequestGoesStraightToThatServerAlone) {
  FakeService server;
  server.SetDefaultReply({200, "token", {}, 0});
  ProxyRecorder proxy;
  ASSERT_FALSE(proxy.url().empty());
  const std::string port = std::to_string(server.port());
  ScopedEnv env;
  env.Set("NO_PROXY", std::nullopt).Set("no_proxy", std::nullopt);
  for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) {
    env.Set(name, proxy.url());
  }
  env.Set(kMetadataServerVariable, "127.0.0.1:" + port);
  HttpRequest r;
  r.url = "http://127.0.0.1:" + port + "/computeMetadata/v1/token";
  r.headers = {{"Metadata-Flavor", "Google"}};
  r.to_metadata_server = true;
  auto direct = Send(r, {});
  ASSERT_THAT(direct, IsOk());
  EXPECT_EQ(direct->body, "token");
  ASSERT_EQ(server.requests().size(), 1u);

  // Anywhere else nothing is sent, a secret it carries or not.
  for (const std::string& url : std::vector<std::string>{
           "http://localhost:" + port + "/", "http://127.0.0.2:" + port + "/",
           "http://127.0.0.1:1/", "http://x@127.0.0.1:" + port + "/", "http://192.0.2.1/"}) {
    for (const bool secret : {false, true}) {
      SCOPED_TRACE(url + (secret ? " with a secret" : ""));
      r.url = url;
      r.carries_secret = secret;
      EXPECT_THAT(Send(r, {}), IsErrorWith(ErrorKind::kNetwork,
                                           "A request for the metadata server's token goes only "
                                           "to the metadata server."));
    }
  }
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(proxy.received(), "");
}

// The metadata server is the host and port the variable names, as libcurl
// reads a URL's, else metadata.google.internal on port 80.
TEST(IsMetadataServerUrl, TheHostAndPortTheEnvironmentNames) {
  struct Case {
    std::optional<std::string> variable;
    const char* url;
    bool expected;
  };
  const Case cases[] = {
      {std::nullopt, "http://metadata.google.internal/computeMetadata/v1", true},
      {"", "http://METADATA.google.internal:80/", true},
      {std::nullopt, "https://metadata.google.internal/", false},  // port 443
      {std::nullopt, "http://metadata.google.internal:8080/", false},
      {std::nullopt, "http://metadata.google.internal.example/", false},
      {std::nullopt, "http://metadata.google.internal./", false},
      {std::nullopt, "http://metadata.google.internal@192.0.2.1/", false},
      {std::nullopt, "http://user@metadata.google.internal/", false},
      {std::nullopt, "http://192.0.2.1/?metadata.google.internal", false},
      {std::nullopt, "http://127.0.0.1/", false},
      {std::nullopt, "metadata.google.internal", false},
      {"169.254.169.254", "http://169.254.169.254/", true},
      {"169.254.169.254", "http://metadata.google.internal/", false},
      {"127.0.0.1:8080", "http://127.0.0.1:8080/x", true},
      {"127.0.0.1:8080", "http://127.1:8080/x", true},  // read as 127.0.0.1
      {"127.0.0.1:8080", "http://127.0.0.1/x", false},
      {"127.0.0.1:8080", "http://localhost:8080/x", false},
      {"[::1]:9", "http://[::1]:9/", true},
      {"user@127.0.0.1", "http://127.0.0.1/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)"));
    ScopedEnv env;
    env.Set(kMetadataServerVariable, c.variable);
    EXPECT_EQ(IsMetadataServerUrl(c.url), c.expected) << c.url;
  }
}

// A reply past the size limit ends the request at once, whether its length
// is announced or not: an endless body is not read on.
TEST(Send, BodyPastTheLimitIsRefusedWithoutReadingOn) {
  int port = 0;
  const int listener = ListenOnLoopback(1, &port);
  ASSERT_GE(listener, 0);
  std::thread server([listener] {
    int conn = ::accept(listener, nullptr, nullptr);
    if (conn < 0) return;
    char buf[4096];
    (void)::recv(conn, buf, sizeof(buf), 0);
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    (void)::send(conn, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string chunk(4096, 'x');
    while (::send(conn, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
    }
    ::close(conn);
  });
  HttpRequest r;
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  HttpOptions options;
  options.max_body_bytes = 100000;
  options.timeout_ms = 10000;
  auto reply = Send(r, options);
  EXPECT_THAT(reply, IsErrorWith(ErrorKind::kService,
                                 "The reply is larger than 100000 bytes; it was not read."));
  server.join();
  ::close(listener);

  FakeService announced;
  announced.SetDefaultReply({200, std::string(3 << 20, 'x'), {}, 0});
  r.url = "http://127.0.0.1:" + std::to_string(announced.port()) + "/";
  options.max_body_bytes = 1 << 20;
  EXPECT_THAT(Send(r, options),
              IsErrorWith(ErrorKind::kService, "The reply is larger than 1 MiB; it was not read."));
}

TEST(Send, UnreachablePeerIsANetworkError) {
  int port = 0;
  {
    FakeService gone;
    port = gone.port();
  }
  HttpRequest r;
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto reply = Send(r, {});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind(), ErrorKind::kNetwork);
  EXPECT_EQ(reply.error().code(), common::StatusCode::kUnavailable);

  r.url = "file:///etc/passwd";
  reply = Send(r, {});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind(), ErrorKind::kNetwork);
}

// The host is the one libcurl connects to, not a prefix of the text.
TEST(CheckSecretUrl, OnlyHttpsOrThisMachineByItsOwnNames) {
  struct Case {
    const char* url;
    SecretUrl expected;
  };
  const Case cases[] = {
      {"https://spanner.googleapis.com", SecretUrl::kAllowed},
      {"https://spanner.example:8443/v1", SecretUrl::kAllowed},
      {"http://127.0.0.1", SecretUrl::kAllowed},
      {"http://127.0.0.1:9020/v1", SecretUrl::kAllowed},
      {"HTTP://127.0.0.1:9020", SecretUrl::kAllowed},
      {"http://localhost/", SecretUrl::kAllowed},
      {"http://LOCALHOST:80", SecretUrl::kAllowed},
      {"http://[::1]:80", SecretUrl::kAllowed},
      {"http://[0:0:0:0:0:0:0:1]:80", SecretUrl::kAllowed},  // read as [::1]
      {"http://127.1:80", SecretUrl::kAllowed},              // read as 127.0.0.1
      // A user part that looks like this machine hides the real host.
      {"http://127.0.0.1:1@192.0.2.2:9119", SecretUrl::kUserInfo},
      {"http://localhost@192.0.2.2", SecretUrl::kUserInfo},
      {"http://127.0.0.1\\@192.0.2.2", SecretUrl::kUserInfo},
      {"http://user@127.0.0.1", SecretUrl::kUserInfo},
      {"http://@127.0.0.1", SecretUrl::kUserInfo},
      {"https://user:secret@spanner.example", SecretUrl::kUserInfo},
      {"http://192.0.2.2#@127.0.0.1", SecretUrl::kPlainHttp},
      {"http://127.0.0.1.example.com", SecretUrl::kPlainHttp},
      {"http://localhost.example.com:80", SecretUrl::kPlainHttp},
      {"http://localhost.:80", SecretUrl::kPlainHttp},
      {"http://127.0.0.1.:80", SecretUrl::kPlainHttp},
      {"http://[::1%25lo]:80", SecretUrl::kPlainHttp},
      {"http://[::ffff:127.0.0.1]:80", SecretUrl::kPlainHttp},
      {"http://127.0.0.2", SecretUrl::kPlainHttp},
      {"http://10.0.0.1", SecretUrl::kPlainHttp},
      {"ftp://127.0.0.1/", SecretUrl::kMalformed},
      {"127.0.0.1:9020", SecretUrl::kMalformed},
      {"http://127.0.0.1%40192.0.2.2/", SecretUrl::kMalformed},
      {" http://127.0.0.1", SecretUrl::kMalformed},
      {"", SecretUrl::kMalformed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckSecretUrl(c.url), c.expected) << c.url;
  }
  EXPECT_EQ(CheckSecretUrl(std::string_view("http://127.0.0.1\0@192.0.2.2", 27)),
            SecretUrl::kMalformed);
}

// A service that drops its connections the ways a service may, since
// either side may close an idle HTTP/1.1 connection. It answers with a
// length, serves each connection on a thread of its own and counts the
// whole requests it reads.
// A statement POSTed to `url`, as the console's client sends one.
HttpRequest PostStatement(const std::string& url, std::string body) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.body = std::move(body);
  return r;
}

enum class Drops {
  // None: every connection is kept.
  kNone,
  // The first connection is kept after its first reply and closed, without
  // a reply, once the second request has come in whole: a service that
  // drops a kept connection just as a request goes out on it. The others
  // are kept.
  kSecondRequestUnanswered,
  // The first connection is closed right after its first reply, without
  // saying so; first_closed() is true once the client's end has taken the
  // close in, so that libcurl finds it closed when it comes to reuse it.
  // The others are kept.
  kFirstAfterItsReply,
  // Every connection is closed right after its reply, without saying so.
  kAfterEveryReply,
  // As kAfterEveryReply, but the first connection is kept after its reply
  // and closed once the next request's head has come, its body still going
  // out.
  kSecondBodyCut,
};

class DroppingService {
 public:
  explicit DroppingService(Drops drops) : drops_(drops) {
    listener_ = ListenOnLoopback(64, &port_);
    if (listener_ < 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    acceptor_ = std::thread([this] {
      for (bool first = true;; first = false) {
        const int conn = ::accept(listener_, nullptr, nullptr);
        if (conn < 0) return;
        if (!OthersKept() && !first) {
          Serve(conn, first);  // closed after one reply: no thread of its own needed
          ::close(conn);
          continue;
        }
        std::lock_guard<std::mutex> lock(mu_);
        open_.push_back(conn);
        threads_.emplace_back([this, conn, first] { Serve(conn, first); });
      }
    });
  }
  ~DroppingService() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard<std::mutex> lock(mu_);
    for (int conn : open_) ::shutdown(conn, SHUT_RDWR);
    for (std::thread& t : threads_) t.join();
    for (int conn : open_) ::close(conn);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/sql"; }
  int requests() const { return requests_; }
  // The connections that carried a request: libcurl may open one that it
  // then gives up on.
  int connections() const { return connections_; }
  bool first_closed() const { return first_closed_; }

 private:
  // Whether the connections after the first are kept after their replies.
  bool OthersKept() const {
    return drops_ == Drops::kNone || drops_ == Drops::kSecondRequestUnanswered ||
           drops_ == Drops::kFirstAfterItsReply;
  }

  void Serve(int conn, bool first) {
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    std::string pending;
    for (int on_this = 0; ReadWholeRequest(conn, pending); ++on_this) {
      ++requests_;
      if (on_this == 0) ++connections_;
      if (first && on_this == 1 && drops_ != Drops::kNone) break;  // kSecondRequestUnanswered
      (void)::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
      if (!first) {
        if (OthersKept()) continue;
        break;
      }
      if (drops_ == Drops::kAfterEveryReply) break;
      if (drops_ == Drops::kFirstAfterItsReply) {
        ::shutdown(conn, SHUT_WR);
        // FIN_WAIT2: the client's end acknowledged the close.
        tcp_info info{};
        socklen_t size = sizeof(info);
        while (::getsockopt(conn, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
               info.tcpi_state == TCP_FIN_WAIT1) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        first_closed_ = true;
        break;
      }
      if (drops_ == Drops::kSecondBodyCut) {
        char buf[4096];
        while (pending.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::recv(conn, buf, sizeof(buf), 0);
          if (n <= 0) break;
          pending.append(buf, static_cast<size_t>(n));
        }
        break;
      }
    }
    ::shutdown(conn, SHUT_RDWR);
  }

  const Drops drops_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<int> open_;             // by mu_: closed when the service ends
  std::vector<std::thread> threads_;  // by mu_
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  std::atomic<bool> first_closed_{false};
};

// A request that went out whole on a kept connection is never sent a second
// time on a new one: the service may have acted on it before it closed.
TEST(HttpSession, ARequestIsNotSentAgainWhenItsKeptConnectionCloses) {
  setenv("NO_PROXY", "*", 1);
  DroppingService service(Drops::kSecondRequestUnanswered);
  HttpSession session;
  HttpRequest r = PostStatement(service.url(), "update t set n = n + 1 where true");
  HttpOptions options;
  options.timeout_ms = 10000;

  auto first = session.Send(r, options);
  ASSERT_THAT(first, IsOk());
  EXPECT_EQ(first->body, "ok");

  auto second = session.Send(r, options);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind(), ErrorKind::kNetwork);
  EXPECT_EQ(second.error().code(), common::StatusCode::kUnknown) << second.error().message();
  EXPECT_EQ(service.requests(), 2);

  // The next request takes a new connection.
  auto third = session.Send(r, options);
  ASSERT_THAT(third, IsOk());
  EXPECT_EQ(service.requests(), 3);
}

// Every request reaches the service once: a read goes again on a new
// connection when the kept one closed before any reply; a write that went
// out whole does not, and says its outcome is unknown. Only the first such
// write is lost: the writes after it go on new connections.
TEST(HttpSession, AKeptConnectionClosedBeforeAnyReplyLosesNoRequest) {
  setenv("NO_PROXY", "*", 1);
  HttpOptions options;
  options.timeout_ms = 10000;
  HttpRequest r;
  r.method = "POST";
  r.body = "select 1";
  {
    DroppingService service(Drops::kAfterEveryReply);
    HttpSession session;
    r.url = service.url();
    options.resendable = true;
    for (int i = 0; i < 1000; ++i) {
      auto reply = session.Send(r, options);
      ASSERT_THAT(reply, IsOk()) << "request " << i;
      ASSERT_EQ(reply->body, "ok");
    }
    EXPECT_EQ(service.requests(), 1000);
  }
  {
    DroppingService service(Drops::kAfterEveryReply);
    HttpSession session;
    r.url = service.url();
    r.body = "update t set n = n + 1 where true";
    options.resendable = false;
    int answered = 0;
    for (int i = 0; i < 300; ++i) {
      auto reply = session.Send(r, options);
      if (reply.ok()) {
        ++answered;
        continue;
      }
      EXPECT_EQ(reply.error().code(), common::StatusCode::kUnknown) << reply.error().message();
    }
    EXPECT_EQ(service.requests(), answered);
    EXPECT_GE(answered, 299);
  }
}

// A request cut while it was still going out cannot have been acted on: it
// goes again on a new connection, even a write.
TEST(HttpSession, ARequestNotSentWholeGoesAgainOnANewConnection) {
  setenv("NO_PROXY", "*", 1);
  DroppingService service(Drops::kSecondBodyCut);
  HttpSession session;
  HttpRequest r = PostStatement(service.url(), "insert into t (id) values (1)");
  HttpOptions options;
  options.timeout_ms = 10000;
  ASSERT_THAT(session.Send(r, options), IsOk());
  r.body.assign(16 << 20, ' ');  // far more than the socket takes before the close
  auto second = session.Send(r, options);
  ASSERT_THAT(second, IsOk());
  EXPECT_EQ(second->body, "ok");
  EXPECT_EQ(service.requests(), 2);
}

// Once a kept connection has ended before any reply, or libcurl has found
// one closed when it came to reuse it, the peer is known to close idle
// connections without saying so: a request that may not go twice goes on a
// new connection of its own from then on, while reads still take the kept
// one. A peer that keeps its connections gets every request on one.
TEST(HttpSession, APeerSeenToCloseKeptConnectionsGetsWritesOnNewOnes) {
  setenv("NO_PROXY", "*", 1);
  struct Step {
    bool resendable;
    bool answered;
    int connections;  // accepted so far, once the request has ended
  };
  struct Case {
    const char* label;
    Drops drops;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"kept",
       Drops::kNone,
       {{false, true, 1}, {false, true, 1}, {false, true, 1}, {false, true, 1}, {true, true, 1}}},
      {"closed on its second request",
       Drops::kSecondRequestUnanswered,
       {{false, true, 1}, {false, false, 1}, {false, true, 2}, {false, true, 3}, {true, true, 3}}},
      {"closed after its first reply",
       Drops::kFirstAfterItsReply,
       {{false, true, 1}, {false, true, 2}, {false, true, 3}, {false, true, 4}, {true, true, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DroppingService service(c.drops);
    HttpSession session;
    HttpRequest r = PostStatement(service.url(), "insert into t (id) values (1)");
    HttpOptions options;
    options.timeout_ms = 10000;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      options.resendable = c.steps[i].resendable;
      auto reply = session.Send(r, options);
      if (c.steps[i].answered) {
        ASSERT_THAT(reply, IsOk());
      } else {
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().code(), common::StatusCode::kUnknown) << reply.error().message();
      }
      EXPECT_EQ(service.connections(), c.steps[i].connections);
      if (i == 0 && c.drops == Drops::kFirstAfterItsReply) {
        for (int wait = 0; !service.first_closed() && wait < 5000; ++wait) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(service.first_closed());
      }
    }
    EXPECT_EQ(service.requests(), static_cast<int>(c.steps.size()));
  }
}

TEST(PercentEncode, KeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(PercentEncode("aZ09-._~", false), "aZ09-._~");
  EXPECT_EQ(PercentEncode("a b/c?d#e", false), "a%20b%2Fc%3Fd%23e");
  EXPECT_EQ(PercentEncode("a b", true), "a+b");
  EXPECT_EQ(PercentEncode("\xff", true), "%FF");
}

}  // namespace
}  // namespace halvane::net
