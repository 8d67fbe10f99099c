/*
 * These tests run HttpStream::Open, Read and ReadRest, and the one-shot Send, against two kinds of
 * loopback peer. One is a FakeService that answers by method and path. The other is RawPeer, which
 * answers one request with raw bytes and then stalls or hangs up. The tests check that a large
 * body comes in several bounded pieces and that a time limit or a cancellation ends a wait. They
 * also check how a failure is classed: a refused connection is UNAVAILABLE, a request sent whole
 * without a whole reply is a network error with UNKNOWN, and a malformed reply is a service error,
 * INTERNAL for a resendable request and UNKNOWN otherwise.
 */
#include "net/http_stream.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/fake_service.h"
#include "common/matchers.h"

namespace halvane::net {
namespace {

using common::ErrorKind;
using common::StatusCode;
using ::halvane::testing::FakeService;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;

// A peer on loopback that reads one whole request and then does what the
// test asks: closes without a word, or sends `reply` and then falls silent
// (or, with `hang_up`, closes). It lets go of the connection when destroyed.
class RawPeer {
 public:
  // The listener exists and port_ is set before the thread starts, so url() is usable as soon as
  // the constructor returns.
  explicit RawPeer(std::string reply, bool hang_up = false)
      : reply_(std::move(reply)), hang_up_(hang_up) {
    listener_ = ::halvane::testing::ListenOnLoopback(4, &port_);
    thread_ = std::thread([this] { Serve(); });
  }
  // done_ is set before the join so a stalling Serve leaves its wait loop within one 20 ms poll;
  // shutting down the listener makes an accept still waiting fail, so Serve returns and the join
  // cannot hang.
  ~RawPeer() {
    done_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  bool got_request() const { return got_request_; }

 private:
  // Serves exactly one connection. With an empty reply_ it closes right after reading the request,
  // which is the "no reply" case; with hang_up_ it closes right after sending.
  void Serve() {
    int conn = ::accept(listener_, nullptr, nullptr);
    if (conn < 0) return;
    std::string in;
    (void)::halvane::testing::ReadWholeRequest(conn, in);
    got_request_ = true;
    if (!reply_.empty()) {
      (void)::send(conn, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      // Polling the listener only serves as a 20 ms sleep; keeping conn open makes the client see
      // a stall rather than an end of stream.
      while (!done_ && !hang_up_) {
        pollfd p{listener_, POLLIN, 0};
        ::poll(&p, 1, 20);
      }
    }
    ::close(conn);
  }

  std::string reply_;
  bool hang_up_ = false;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  // Atomic because Serve writes these on its own thread while the test thread reads them.
  std::atomic<bool> done_{false};
  std::atomic<bool> got_request_{false};
};

// Every test posts the same 100000-byte body, which each peer reads whole before it answers.
HttpRequest Post(const std::string& url) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.body = std::string(100000, 'b');
  return r;
}

TEST(HttpStream, ReadsTheBodyAsItArrives) {
  FakeService service;
  // A 3 MiB body, so reading it must take more than one piece when each piece is at most 2 MiB.
  const std::string body(3 << 20, 'x');
  service.SetReply("POST", "/big", {200, body, {}, 0});
  service.SetReply("POST", "/missing", {404, R"({"error":"no"})", {}, 0});

  auto stream =
      HttpStream::Open(Post("http://127.0.0.1:" + std::to_string(service.port()) + "/big"), {});
  ASSERT_THAT(stream, IsOk());
  EXPECT_EQ((*stream)->status(), 200);
  std::string all;
  int pieces = 0;
  while (true) {
    std::string piece;
    auto more = (*stream)->Read(piece);
    ASSERT_THAT(more, IsOk());
    if (!*more) break;
    // The stream holds about a mebibyte at most, however fast the peer is.
    EXPECT_LE(piece.size(), size_t{2} << 20);
    all += piece;
    ++pieces;
  }
  EXPECT_TRUE(all == body);
  EXPECT_GT(pieces, 1);

  auto missing =
      HttpStream::Open(Post("http://127.0.0.1:" + std::to_string(service.port()) + "/missing"), {});
  ASSERT_THAT(missing, IsOk());
  EXPECT_EQ((*missing)->status(), 404);
  // ReadRest(5) keeps at most five bytes of the error body, so only `{"err` comes back.
  auto text = (*missing)->ReadRest(5);
  ASSERT_THAT(text, IsOk());
  EXPECT_EQ(*text, R"({"err)");
}

// The limit bounds the waits for the peer from the open on, also after part
// of the reply.
TEST(HttpStream, TimeLimitBoundsEveryWait) {
  HttpOptions options;
  // The reply below promises 100 body bytes but sends 5 and then stalls, so the second Read waits
  // for the other 95 until the 300 ms limit.
  options.timeout_ms = 300;
  const auto start = std::chrono::steady_clock::now();
  RawPeer stalls("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst");
  auto stream = HttpStream::Open(Post(stalls.url()), options);
  ASSERT_THAT(stream, IsOk());
  std::string piece;
  auto first = (*stream)->Read(piece);
  ASSERT_THAT(first, IsOk());
  EXPECT_EQ(piece, "first");
  auto stalled = (*stream)->Read(piece);
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().kind(), ErrorKind::kTimeout);
  EXPECT_EQ(stalled.error().code(), StatusCode::kDeadlineExceeded);

  // A status line cut short, so Open itself never gets a whole head and must time out.
  RawPeer mute("HTTP/1.1 2");
  auto no_status = HttpStream::Open(Post(mute.url()), options);
  ASSERT_FALSE(no_status.ok());
  EXPECT_EQ(no_status.error().kind(), ErrorKind::kTimeout);
  // Without a working limit the stalled peers would hold the reads until their destructors, so the
  // test would hang; 20 seconds only catches a wait far past the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(HttpStream, CancellationEndsAWait) {
  RawPeer mute("HTTP/1.1 2");
  HttpOptions options;
  options.context = common::ExecutionContext::WithCancel();
  // Waiting on got_request makes the cancel land after the peer has the whole request, which
  // selects the "after it was sent" message.
  std::thread canceller([&] {
    while (!mute.got_request()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    options.context.Cancel();
  });
  // The peer had the whole request: it may act on it.
  auto cancelled = HttpStream::Open(Post(mute.url()), options);
  canceller.join();
  EXPECT_THAT(cancelled, IsErrorWith(ErrorKind::kCancelled,
                                     "The request was cancelled after it was sent; the peer may "
                                     "have acted on it."));
  // A cancel after sending leaves the outcome open, so the code is UNKNOWN.
  EXPECT_EQ(cancelled.error().code(), StatusCode::kUnknown);
  // Cancelled before it went out: only cancelled.
  EXPECT_THAT(HttpStream::Open(Post(mute.url()), options),
              IsErrorWith(ErrorKind::kCancelled, "The request was cancelled."));
}

// A request that went out whole and got no whole reply may have been acted
// on: its code is UNKNOWN, not the UNAVAILABLE that invites sending it again,
// wherever the reply was cut.
TEST(HttpStream, ARequestSentWithoutAWholeReplyIsUnknown) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 49\r\n\r\n";
  struct Case {
    const char* label;
    std::string reply;
  };
  // Each case cuts the reply at a different stage; hang_up makes the peer close right after
  // sending the cut reply.
  const Case cases[] = {
      {"no reply", ""},
      {"half the status line", "HTTP/1.1 20"},
      {"half the headers", "HTTP/1.1 200 OK\r\nContent-Le"},
      {"headers only", head},
      {"half the body", head + R"({"commitTimestamp":")"},
      {"half a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n{\"a\":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    {
      // A fresh peer for each try, since a RawPeer serves a single connection.
      RawPeer hangs_up(c.reply, /*hang_up=*/true);
      auto sent = Send(Post(hangs_up.url()), {});
      ASSERT_FALSE(sent.ok());
      EXPECT_EQ(sent.error().kind(), ErrorKind::kNetwork);
      EXPECT_EQ(sent.error().code(), StatusCode::kUnknown) << sent.error().message();
    }
    RawPeer hangs_up(c.reply, /*hang_up=*/true);
    auto opened = HttpStream::Open(Post(hangs_up.url()), {});
    common::Status end = common::OkStatus();
    // Depending on where the reply was cut, the failure shows up either in Open (inside the head)
    // or in ReadRest (inside the body).
    if (!opened.ok()) {
      end = opened.error();
    } else {
      auto rest = (*opened)->ReadRest(1000);
      if (!rest.ok()) end = rest.error();
    }
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().kind(), ErrorKind::kNetwork);
    EXPECT_EQ(end.error().code(), StatusCode::kUnknown) << end.error().message();
  }
  // The destroyed FakeService leaves a port with no listener, so the connection is refused before
  // any byte of the request goes out.
  int port = 0;
  {
    FakeService gone;
    port = gone.port();
  }
  auto refused = HttpStream::Open(Post("http://127.0.0.1:" + std::to_string(port) + "/"), {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), StatusCode::kUnavailable);
}

// A reply the peer sent whole but that cannot be read is the peer's fault
// and would come the same again: a service error, never a network one, which
// callers retry. To a read it is INTERNAL; to a request that may change
// something and went out whole it leaves the outcome unknown.
TEST(HttpStream, AMalformedReplyIsTheServicesFaultNotTheNetworks) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  // 400 headers of about 1000 bytes each come to roughly 400 KB: each one is under the 100 KiB
  // per-header bound, but together they pass 300 KiB.
  std::string many_headers = ok;
  for (int i = 0; i < 400; ++i)
    many_headers += "X-H" + std::to_string(i) + ": " + std::string(1000, 'h') + "\r\n";
  struct Case {
    const char* label;
    std::string reply;
    std::string message;  // of a read
  };
  const Case cases[] = {
      {"a header without a colon", ok + "Content-Length: 2\r\nNoColon\r\n\r\nok",
       "The reply is malformed: Header without colon."},
      {"a header past its bound",
       ok + "X-Big: " + std::string(300 << 10, 'h') + "\r\nContent-Length: 2\r\n\r\nok",
       "A header of the reply is larger than 100 KiB; it was not read."},
      {"headers past their bound", many_headers + "Content-Length: 2\r\n\r\nok",
       "The headers of the reply are larger than 300 KiB; they were not read."},
      {"no status line", "hello\r\n\r\n",
       "The reply is malformed: Received HTTP/0.9 when not allowed."},
      {"a length that is no number", ok + "Content-Length: abc\r\n\r\nok",
       "The reply is malformed: Invalid Content-Length: value."},
      {"a chunk size that is no number", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nok\r\n",
       "The reply is malformed: Illegal or missing hexadecimal sequence in chunked-encoding."},
      {"a chunk longer than its size", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nokXX3\r\n",
       "The reply is malformed: Malformed encoding found in chunked-encoding."},
      {"a trailer without a colon",
       ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nNoColon\r\n\r\n",
       "The reply is malformed: Failed reading the chunked-encoded stream."},
      {"an encoding that does not decode",
       ok + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       "The reply is malformed: Error while processing content unencoding: incorrect header "
       "check."},
  };
  for (const Case& c : cases) {
    // Each case runs once as a resendable read and once as a non-resendable write.
    for (const bool read : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (read ? ", a read" : ", a write"));
      HttpOptions options;
      options.resendable = read;
      options.timeout_ms = 10000;
      // Collects the end status of Send and of Open plus ReadRest, so both paths are checked
      // against the same expectations.
      std::vector<common::Status> ends;
      {
        RawPeer peer(c.reply, /*hang_up=*/true);
        auto sent = Send(Post(peer.url()), options);
        ends.push_back(sent.ok() ? common::OkStatus() : sent.error());
      }
      RawPeer peer(c.reply, /*hang_up=*/true);
      auto opened = HttpStream::Open(Post(peer.url()), options);
      if (!opened.ok()) {
        ends.push_back(opened.error());
      } else {
        auto rest = (*opened)->ReadRest(1000);
        ends.push_back(rest.ok() ? common::OkStatus() : rest.error());
      }
      for (const common::Status& end : ends) {
        ASSERT_FALSE(end.ok());
        EXPECT_EQ(end.error().kind(), ErrorKind::kService);
        if (read) {
          EXPECT_EQ(end.error().code(), StatusCode::kInternal);
          EXPECT_EQ(end.error().message(), c.message);
        } else {
          // A write's message is the read's message followed by the sentence about the request
          // already being sent.
          EXPECT_EQ(end.error().code(), StatusCode::kUnknown);
          EXPECT_EQ(
              end.error().message(),
              c.message + " It came after the request was sent; the peer may have acted on it.");
        }
      }
    }
  }
}

}  // namespace
}  // namespace halvane::net
