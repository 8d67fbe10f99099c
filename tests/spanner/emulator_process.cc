#include "spanner/emulator_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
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

#include "net/http_client.h"

namespace halvane::testing {
namespace {

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

bool Listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool up = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return up;
}

// Sends `signal` to every process of the group but its leader, which must
// stay able to notice the program's end.
void SignalAllButLeader(pid_t leader, int signal) {
  kill(-leader, signal);
  if (signal == SIGSTOP) kill(leader, SIGCONT);
}

}  // namespace

std::string EmulatorGatewayPath() {
  const char* named = getenv("HALVANE_SPANNER_EMULATOR");
  return named != nullptr && *named != '\0' ? named : kEmulatorGateway;
}

EmulatorProcess::EmulatorProcess() {
  static std::atomic<int> counter{0};
  grpc_port_ = FreePort();
  http_port_ = FreePort();
  log_path_ = ::testing::TempDir() + "/spanner_emulator_" + std::to_string(getpid()) + "_" +
              std::to_string(++counter) + ".log";
}

EmulatorProcess::~EmulatorProcess() {
  Kill();
  unlink(log_path_.c_str());
}

std::string EmulatorProcess::rest_host() const { return "127.0.0.1:" + std::to_string(http_port_); }

std::string EmulatorProcess::Log() const {
  std::ifstream in(log_path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

::testing::AssertionResult EmulatorProcess::Start() {
  // A port found free may be taken before the emulator binds it (by another
  // program's outgoing connection, say): a first start then tries other
  // ports. A start again keeps its ports, which its clients were given.
  for (int attempt = 1;; ++attempt) {
    ::testing::AssertionResult started = StartOnPorts();
    if (started || ever_started_ || attempt == 5 ||
        std::string(started.message()).find("address already in use") == std::string::npos) {
      ever_started_ = ever_started_ || started;
      return started;
    }
    grpc_port_ = FreePort();
    http_port_ = FreePort();
    unlink(log_path_.c_str());
  }
}

::testing::AssertionResult EmulatorProcess::StartOnPorts() {
  const std::string gateway_path = EmulatorGatewayPath();
  struct stat st;
  if (stat(gateway_path.c_str(), &st) != 0) {
    return ::testing::AssertionFailure()
           << "The Cloud Spanner emulator is missing: " << gateway_path
           << " does not exist (Debian package google-cloud-cli-spanner-emulator; "
              "HALVANE_SPANNER_EMULATOR may name its gateway_main elsewhere).";
  }
  if (grpc_port_ <= 0 || http_port_ <= 0 || grpc_port_ == http_port_) {
    return ::testing::AssertionFailure() << "no free ports";
  }
  Kill();
  setenv("NO_PROXY", "*", 1);
  setenv("no_proxy", "*", 1);

  int lifeline[2];
  if (pipe(lifeline) != 0) return ::testing::AssertionFailure() << "no pipe";
  const std::string grpc = std::to_string(grpc_port_), http = std::to_string(http_port_);
  leader_ = fork();
  if (leader_ < 0) return ::testing::AssertionFailure() << "fork failed";
  if (leader_ == 0) {
    // The group leader: runs the gateway in its own group and kills the
    // whole group once the program's end of the lifeline closes.
    setsid();
    close(lifeline[1]);
    pid_t gateway = fork();
    if (gateway == 0) {
      close(lifeline[0]);
      int log = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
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

  // Ready once it lists the instance configurations.
  net::HttpRequest probe;
  probe.url = "http://" + rest_host() + "/v1/projects/p/instanceConfigs";
  net::HttpOptions options;
  options.timeout_ms = 2000;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (true) {
    auto reply = net::Send(probe, options);
    if (reply.ok() && reply->status == 200) return ::testing::AssertionSuccess();
    int status = 0;
    // The gateway ends at once when a port is taken, but its group's
    // leader stays for the lifeline: its output says so.
    if (waitpid(leader_, &status, WNOHANG) == leader_ ||
        Log().find("address already in use") != std::string::npos ||
        std::chrono::steady_clock::now() > give_up) {
      // Its ports may be another program's: they are not waited for.
      const std::string log = Log();
      KillGroup();
      leader_ = -1;
      return ::testing::AssertionFailure() << "The Cloud Spanner emulator did not start; its "
                                              "output:\n"
                                           << log;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void EmulatorProcess::KillGroup() {
  close(lifeline_);
  lifeline_ = -1;
  kill(-leader_, SIGKILL);
  waitpid(leader_, nullptr, 0);
}

void EmulatorProcess::Kill() {
  if (leader_ <= 0) return;
  KillGroup();
  // The rest of the group dies with the signal, but may be reaped later:
  // what a restart needs is that the ports are no longer listened on.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((Listening(grpc_port_) || Listening(http_port_)) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  leader_ = -1;
}

void EmulatorProcess::Freeze() {
  if (leader_ > 0) SignalAllButLeader(leader_, SIGSTOP);
}

void EmulatorProcess::Thaw() {
  if (leader_ > 0) kill(-leader_, SIGCONT);
}

}  // namespace halvane::testing
