// The console's connection to the service: one for a whole run while the
// service keeps it open, a new one when it does not, one of their own for
// requests that come at the same time, and none that holds what is left of
// a reply cut short.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/client.h"
#include "cli/recording_printer.h"
#include "cli/run_cli.h"
#include "common/fake_service.h"
#include "common/matchers.h"

namespace halvane::cli {
namespace {

using common::ErrorKind;
using ::halvane::testing::FakeService;
using ::halvane::testing::IsOk;
using ::halvane::testing::RecordingPrinter;
using Json = nlohmann::json;

// The server's pool of workers, counting the connections handed to it: one
// task per accepted connection.
class CountingPool : public httplib::ThreadPool {
 public:
  explicit CountingPool(std::atomic<int>& accepted) : ThreadPool(8), accepted_(accepted) {}
  void enqueue(std::function<void()> fn) override {
    ++accepted_;
    ThreadPool::enqueue(std::move(fn));
  }

 private:
  std::atomic<int>& accepted_;
};

// A service on 127.0.0.1 whose POST /sql answers with the statement as its
// one value, that counts the connections it accepts and serves at most
// `requests_per_connection` requests on each. The statement "slow" gets the
// start of a reply and then nothing until the client hangs up; "big" gets a
// reply of a mebibyte.
class CountingService {
 public:
  explicit CountingService(size_t requests_per_connection) {
    setenv("NO_PROXY", "*", 1);
    setenv("no_proxy", "*", 1);
    server_.set_keep_alive_max_count(requests_per_connection);
    // Headers and body in one go, as services send them: without it each
    // reply on a kept connection waits for the client's delayed ACK.
    server_.set_tcp_nodelay(true);
    server_.new_task_queue = [this] { return new CountingPool(accepted_); };
    server_.Post("/sql", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests_;
      if (req.body == "slow") {
        res.set_chunked_content_provider(
            "application/json", [this](size_t, httplib::DataSink& sink) {
              const std::string start = R"({"success":true,"data":[["sl)";
              sink.write(start.data(), start.size());
              ++slow_started_;
              // Until the client hangs up, which fails the next write.
              std::unique_lock<std::mutex> lock(mu_);
              while (!stopping_ && sink.is_writable())
                cv_.wait_for(lock, std::chrono::milliseconds(20));
              return false;
            });
        return;
      }
      if (req.body == "big") {
        res.set_content(R"({"success":true,"data":[[")" + std::string(1 << 20, 'b') + R"("]]})",
                        "application/json");
        return;
      }
      res.set_content(
          FakeService::SqlReplyBody({"s"}, {"string"}, Json::array({{req.body}}).dump()),
          "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("counting service: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~CountingService() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  int connections() const { return accepted_; }
  int requests() const { return requests_; }
  // How many replies to "slow" have begun.
  int slow_started() const { return slow_started_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<int> requests_{0};
  std::atomic<int> slow_started_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;  // guarded by mu_
};

struct PipedRun {
  int status = 0;
  std::string out;  // standard output
};

// Runs `statements` as piped input through the console's own start-up.
PipedRun RunPipedInput(int port, const std::vector<std::string>& statements) {
  std::string input;
  for (const std::string& s : statements) input += s + "\n";
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // The pipe holds the whole input: it is written before the run reads it.
  EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  const std::string config =
      (std::filesystem::temp_directory_path() / "client_connection_test.json").string();
  CliEnvironment env;
  env.getenv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  env.input_fd = fds[0];
  env.input_is_terminal = false;
  ::testing::internal::CaptureStdout();
  const int status = RunCli(
      {},
      {"halvane-cli", "--http", "-D", "127.0.0.1", "--port", std::to_string(port), "-c", config},
      env);
  std::string out = ::testing::internal::GetCapturedStdout();
  ::close(fds[0]);
  return {status, std::move(out)};
}

// The same, for a run in which nothing fails; the exit status.
int RunPiped(int port, const std::vector<std::string>& statements) {
  const PipedRun run = RunPipedInput(port, statements);
  EXPECT_EQ(run.out.find("rror"), std::string::npos) << run.out.substr(0, 2000);
  return run.status;
}

TEST(ClientConnection, OneConnectionForAThousandPipedStatements) {
  CountingService service(100000);
  EXPECT_EQ(RunPiped(service.port(), std::vector<std::string>(1000, "commit;")), 0);
  EXPECT_EQ(service.requests(), 1000);
  EXPECT_EQ(service.connections(), 1);
}

TEST(ClientConnection, AServiceThatClosesEachConnectionGetsANewOneEachTime) {
  CountingService service(1);
  EXPECT_EQ(RunPiped(service.port(), std::vector<std::string>(100, "commit;")), 0);
  EXPECT_EQ(service.requests(), 100);
  EXPECT_EQ(service.connections(), 100);
}

// A service that answers each statement with a length and closes the
// connection right after the reply without saying so, which either side of
// an idle connection may do. It keeps the statements it reads. "start
// transaction" opens a transaction that the replies carry until "commit".
class ClosesAfterEveryReply {
 public:
  ClosesAfterEveryReply() {
    setenv("NO_PROXY", "*", 1);
    listener_ = ::halvane::testing::ListenOnLoopback(64, &port_);
    if (listener_ < 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    thread_ = std::thread([this] {
      bool in_transaction = false;
      for (;;) {
        const int conn = ::accept(listener_, nullptr, nullptr);
        if (conn < 0) return;
        std::string pending;
        std::string request;
        if (::halvane::testing::ReadWholeRequest(conn, pending, &request)) {
          std::string statement = request.substr(request.find("\r\n\r\n") + 4);
          if (statement == "start transaction") in_transaction = true;
          if (statement == "commit") in_transaction = false;
          {
            std::lock_guard<std::mutex> lock(mu_);
            received_.push_back(std::move(statement));
          }
          const std::string body =
              FakeService::SqlReplyBody({"n"}, {"int64"}, R"([["1"]])", in_transaction ? "t1" : "");
          const std::string reply =
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body;
          (void)::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        ::close(conn);
      }
    });
  }
  ~ClosesAfterEveryReply() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

  int port() const { return port_; }
  int requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(received_.size());
  }
  std::vector<std::string> received() const {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<std::string> received_;  // by mu_
  std::thread thread_;
};

// A query that went out on a kept connection just as the service closed it
// goes again on a new one: none is lost, none is run twice.
TEST(ClientConnection, AServiceThatClosesAfterEveryReplyLosesNoStatement) {
  ClosesAfterEveryReply service;
  EXPECT_EQ(RunPiped(service.port(), std::vector<std::string>(1000, "select 1;")), 0);
  EXPECT_EQ(service.requests(), 1000);
}

// Writes, and every statement inside a transaction, may not go twice: once
// the service has been seen to close a kept connection, they go on new
// connections, so that at most the one that showed it is lost, and none
// reaches the service twice.
TEST(ClientConnection, AServiceThatClosesAfterEveryReplyLosesAtMostOneWrite) {
  struct Case {
    const char* label;
    std::vector<std::string> statements;
  };
  Case inserts{"inserts", {}};
  for (int i = 0; i < 1000; ++i) {
    inserts.statements.push_back("insert into t (id) values (" + std::to_string(i) + ");");
  }
  Case in_transaction{"selects inside a transaction", {"start transaction;"}};
  for (int i = 0; i < 200; ++i) {
    in_transaction.statements.push_back("select " + std::to_string(i) + ";");
  }
  in_transaction.statements.push_back("commit;");
  for (const Case& c : {inserts, in_transaction}) {
    SCOPED_TRACE(c.label);
    ClosesAfterEveryReply service;
    const PipedRun run = RunPipedInput(service.port(), c.statements);
    std::map<std::string, int> times;
    for (const std::string& statement : service.received()) ++times[statement];
    for (const auto& [statement, count] : times) EXPECT_EQ(count, 1) << statement;
    const size_t lost = c.statements.size() - times.size();
    EXPECT_LE(lost, 1u) << run.out.substr(0, 2000);
    // A lost one is said to be of unknown outcome, and fails the run.
    EXPECT_EQ(run.status, lost == 0 ? 0 : 3);
    if (lost > 0) {
      EXPECT_THAT(run.out, ::testing::HasSubstr("outcome of the statement is unknown"));
    }
  }
}

// A reply cut short (past the time limit, cancelled, too long) closes its
// connection: the next request gets its own reply on a new one.
TEST(ClientConnection, AReplyCutShortLeavesNothingOnTheConnection) {
  CountingService service(100000);
  RecordingPrinter printer;
  HalvaneClient client("127.0.0.1", service.port(), true, "", false, printer, 1000);
  client.SetMaxReplyBytes(100000);
  auto expect_own_reply = [&](const std::string& statement) {
    auto reply = client.Sql(statement, "");
    ASSERT_THAT(reply, IsOk());
    ASSERT_EQ(reply->Data.size(), 1u);
    EXPECT_EQ(reply->Data[0][0], statement);
  };
  expect_own_reply("first");

  auto timed_out = client.Sql("slow", "");
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error().kind(), ErrorKind::kTimeout);
  expect_own_reply("second");

  auto context = common::ExecutionContext::WithCancel();
  std::thread canceller([&] {
    // Once this request's reply has begun, the first "slow" having timed out.
    while (service.slow_started() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    context.Cancel();
  });
  auto cancelled = client.Sql("slow", "", context);
  canceller.join();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().kind(), ErrorKind::kCancelled);
  expect_own_reply("third");

  auto too_long = client.Sql("big", "", {}, /*read_only=*/true);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().code(), common::StatusCode::kResourceExhausted)
      << too_long.error().message();
  expect_own_reply("fourth");

  EXPECT_EQ(service.connections(), 4);
}

// The schema fetch may run beside a statement: requests at the same time
// each get their own reply.
TEST(ClientConnection, RequestsAtTheSameTimeEachGetTheirOwnReply) {
  CountingService service(100000);
  RecordingPrinter printer;
  HalvaneClient client("127.0.0.1", service.port(), true, "", false, printer, 10000);
  constexpr int kThreads = 3;
  constexpr int kEach = 100;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string statement = std::to_string(t) + "-" + std::to_string(i);
        auto reply = client.Sql(statement, "");
        if (!reply.ok() || reply->Data.size() != 1 || reply->Data[0][0] != statement) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(service.requests(), kThreads * kEach);
}

}  // namespace
}  // namespace halvane::cli
