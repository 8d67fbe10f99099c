#include "spanner/emulator_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/matchers.h"
#include "net/http_client.h"

namespace halvane::testing {
namespace {

std::string g_rest_host;

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return 0;
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

class EmulatorEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string gateway_path = EmulatorGatewayPath();
    struct stat st;
    ASSERT_EQ(stat(gateway_path.c_str(), &st), 0)
        << "The Cloud Spanner emulator is missing: " << gateway_path
        << " does not exist (Debian package google-cloud-cli-spanner-emulator; "
           "HALVANE_SPANNER_EMULATOR may name its gateway_main elsewhere).";
    setenv("NO_PROXY", "*", 1);
    setenv("no_proxy", "*", 1);

    int grpc_port = FreePort(), http_port = FreePort();
    ASSERT_TRUE(grpc_port > 0 && http_port > 0 && grpc_port != http_port) << "no free ports";
    log_path_ = ::testing::TempDir() + "/spanner_emulator_" + std::to_string(getpid()) + ".log";

    int lifeline[2];
    ASSERT_EQ(pipe(lifeline), 0);
    std::string grpc = std::to_string(grpc_port), http = std::to_string(http_port);
    leader_ = fork();
    ASSERT_GE(leader_, 0);
    if (leader_ == 0) {
      // The group leader: runs the gateway in its own group and kills the
      // whole group once the test program's end of the lifeline closes.
      setsid();
      close(lifeline[1]);
      pid_t gateway = fork();
      if (gateway == 0) {
        close(lifeline[0]);
        int log = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (log >= 0) {
          dup2(log, 1);
          dup2(log, 2);
        }
        int null_in = open("/dev/null", O_RDONLY);
        if (null_in >= 0) dup2(null_in, 0);
        execl(gateway_path.c_str(), gateway_path.c_str(), "--hostname", "127.0.0.1", "--grpc_port",
              grpc.c_str(), "--http_port", http.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      char byte;
      while (read(lifeline[0], &byte, 1) != 0) {
      }
      kill(0, SIGKILL);
      _exit(0);
    }
    close(lifeline[0]);
    lifeline_ = lifeline[1];
    fcntl(lifeline_, F_SETFD, FD_CLOEXEC);

    g_rest_host = "127.0.0.1:" + http;
    setenv("SPANNER_EMULATOR_REST_HOST", g_rest_host.c_str(), 1);

    // Ready once it lists the instance configurations.
    net::HttpRequest probe;
    probe.url = "http://" + g_rest_host + "/v1/projects/p/instanceConfigs";
    net::HttpOptions options;
    options.timeout_ms = 2000;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
      auto reply = net::Send(probe, options);
      if (reply.ok() && reply->status == 200) break;
      int status = 0;
      if (waitpid(leader_, &status, WNOHANG) == leader_ ||
          std::chrono::steady_clock::now() > give_up) {
        FAIL() << "The Cloud Spanner emulator did not start; its output:\n" << Log();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void TearDown() override {
    if (leader_ > 0) {
      close(lifeline_);
      kill(-leader_, SIGKILL);
      waitpid(leader_, nullptr, 0);
    }
    unlink(log_path_.c_str());
  }

 private:
  std::string Log() const {
    std::ifstream in(log_path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  pid_t leader_ = -1;
  int lifeline_ = -1;
  std::string log_path_;
};

// Registered before main runs; gtest sets it up only when tests run (not
// while listing them).
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new EmulatorEnvironment());

}  // namespace

const std::string& EmulatorRestHost() { return g_rest_host; }

std::string EmulatorGatewayPath() {
  const char* named = getenv("HALVANE_SPANNER_EMULATOR");
  return named != nullptr && *named != '\0' ? named : kEmulatorGateway;
}

std::string UniqueId(const std::string& prefix) {
  static std::atomic<int> counter{0};
  return prefix + "-" + std::to_string(++counter);
}

EmulatorTest::EmulatorTest()
    : instance_(UniqueId("inst")),
      database_(UniqueId("db")),
      client_(kEmulatorProject, instance_, database_, kEmulatorConfig) {
  client_.SetLogger([this](const std::string& line) { log_.push_back(line); });
  client_.SetWaitOptions({std::chrono::milliseconds(10), std::chrono::seconds(30)});
}

EmulatorTest::~EmulatorTest() {
  (void)client_.SetInstanceExists(false, common::ExecutionContext());
}

void EmulatorTest::CreateDatabase(const std::vector<std::string>& ddl) {
  ASSERT_THAT(client_.SetInstanceExists(true, common::ExecutionContext()), IsOk());
  ASSERT_THAT(client_.CreateDatabaseForTesting(ddl, common::ExecutionContext()), IsOk());
  ASSERT_THAT(client_.WaitForDatabaseReady(), IsOk());
}

}  // namespace halvane::testing
