// FakeService: an in-process HTTP server on 127.0.0.1 (port chosen by the
// system) that records every request and answers with canned replies, for
// tests of the HTTP clients. Constructing one sets NO_PROXY=* so
// that libcurl never routes the test's requests through a proxy.
//
// Thread rules: the server answers on its own threads; every method may be
// called from the test thread while requests run.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace halvane::testing {

// A listening TCP socket on 127.0.0.1 at a port the system chooses, for the
// raw servers of tests that must misbehave in ways no HTTP library will: the
// socket, or -1 when it cannot be made. `*port` gets its port.
int ListenOnLoopback(int backlog, int* port);

// Reads from `fd` until `pending` holds a whole request: its head and as
// many body bytes as its Content-Length names. Moves that request out of
// `pending`, into `*request` when given. False when the connection ends
// first.
bool ReadWholeRequest(int fd, std::string& pending, std::string* request = nullptr);

// A stand-in for a proxy named in the environment, on 127.0.0.2 (another
// address of this machine than the services of the tests): it keeps every
// byte it is sent and answers each connection with 502, so that a test can
// tell whether a request went through it.
class ProxyRecorder {
 public:
  ProxyRecorder();
  ~ProxyRecorder();
  ProxyRecorder(const ProxyRecorder&) = delete;
  ProxyRecorder& operator=(const ProxyRecorder&) = delete;

  // "http://127.0.0.2:PORT"; empty when it could not listen.
  std::string url() const;
  std::string received() const;

 private:
  void Serve();

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::string received_;
};

// A service on a raw socket, for replies that no HTTP library sends (a
// header without a colon, a length past every bound, nothing at all): each
// connection carries one request, which `answer` is given whole (head and
// body) and answers with the bytes it returns; then the connection closes.
// Connections are served one at a time, on the accepting thread.
class RawService {
 public:
  using Answer = std::function<std::string(const std::string& request)>;
  explicit RawService(Answer answer);
  ~RawService();
  RawService(const RawService&) = delete;
  RawService& operator=(const RawService&) = delete;

  int port() const { return port_; }
  // The bodies of the requests received whole, in order.
  std::vector<std::string> bodies() const;

  // The body of a whole request.
  static std::string BodyOf(const std::string& request);
  // A whole reply: status 200, "Connection: close", the body's length.
  static std::string Reply(const std::string& body);

 private:
  void Serve();

  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> bodies_;
};

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  std::string query;   // the raw text after '?', empty when none
  std::string body;
  // Header names lower-cased; repeated headers keep every value in order.
  std::multimap<std::string, std::string> headers;

  bool HasHeader(const std::string& name) const;
  // The first value of the header (name in any case); empty when absent.
  std::string Header(const std::string& name) const;
};

struct CannedReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  int delay_ms = 0;  // the reply waits this long (cut short when the service stops)
};

class FakeService {
 public:
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const { return port_; }
  const std::string& host() const { return host_; }

  // The reply to `method` on exactly `path` (query ignored).
  void SetReply(const std::string& method, const std::string& path, CannedReply reply);
  // Replies to successive requests for `method` on `path`, in order; the last
  // one answers every request after it. Lets a test script a conversation
  // without racing the client.
  void SetReplies(const std::string& method, const std::string& path,
                  std::vector<CannedReply> replies);
  // The reply to every request without a reply of its own (initially 404 with
  // an empty body).
  void SetDefaultReply(CannedReply reply);

  std::vector<RecordedRequest> requests() const;
  void ClearRequests();

  // A JSON success reply of a SQL statement.
  static std::string SqlReplyBody(const std::vector<std::string>& names,
                                  const std::vector<std::string>& types,
                                  const std::string& data_json,
                                  const std::string& transaction = "");

 private:
  CannedReply Answer(const RecordedRequest& request);

  std::string host_ = "127.0.0.1";
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;

  mutable std::mutex mu_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  // Never empty: the front answers the next request and is dropped unless last.
  std::map<std::pair<std::string, std::string>, std::deque<CannedReply>> replies_;
  CannedReply default_reply_{404, "", {}, 0};
  std::vector<RecordedRequest> requests_;
};

}  // namespace halvane::testing
