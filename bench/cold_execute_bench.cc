// Cold start: the program run with --execute on one query, from the start of
// its process to the first byte of its request, against a listener on
// 127.0.0.1 that answers with one row; beside it curl making the same
// request to the same kind of listener, timed the same way. Each iteration
// starts a fresh process with a home of its own, no token and no proxy.
// HALVANE_CLI names another build of the program to hold against this one.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* Program() {
  const char* other = std::getenv("HALVANE_CLI");
  return other != nullptr && *other != '\0' ? other : HALVANE_CLI_PATH;
}
constexpr char kQuery[] =
    "select f.id, b.col_string from data_foo f join data_bar b on f.id = b.id where b.col_bool;";
// The body the program sends: the statement's canonical text.
constexpr char kCanonicalBody[] =
    "select\n  f.id,\n  b.col_string\nfrom data_foo as f\n  join data_bar as b on f.id = "
    "b.id\nwhere b.col_bool";
constexpr char kReply[] =
    R"({"success":true,"column_names":["id"],"column_types":["string"],"data":[["r1"]],)"
    R"("time_ms":1,"transaction":""})";

// A socket listening on 127.0.0.1 at a free port, or -1.
int Listen(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Reads the request's head and answers it with kReply.
void Answer(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n <= 0) return;
    head.append(buf, static_cast<size_t>(n));
  }
  const std::string body = kReply;
  const std::string reply =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)!::write(fd, reply.data(), reply.size());
}

using Command = std::vector<std::string> (*)(const std::string& port, const std::string& config);

// Runs `command` once against a fresh listener and returns the seconds from
// the start of its process to the first byte it sends, or a negative value
// when it sent nothing.
double TimeOnce(Command command, const std::string& config,
                const std::vector<std::string>& env_texts) {
  int port = 0;
  const int listener = Listen(port);
  if (listener < 0) return -1;
  const std::vector<std::string> arg_texts = command(std::to_string(port), config);
  std::vector<const char*> argv;
  for (const std::string& a : arg_texts) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::vector<const char*> env;
  for (const std::string& e : env_texts) env.push_back(e.c_str());
  env.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr) {
      ::_exit(126);
    }
    ::execve(argv[0], const_cast<char* const*>(argv.data()), const_cast<char* const*>(env.data()));
    ::_exit(127);
  }
  // A program that ends without asking must not hang the benchmark.
  pollfd ready{listener, POLLIN, 0};
  const int connection = child > 0 && ::poll(&ready, 1, 10'000) == 1
                             ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)
                             : -1;
  char first = 0;
  const bool asked = connection >= 0 && ::recv(connection, &first, 1, MSG_PEEK) == 1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (asked) Answer(connection);
  if (connection >= 0) ::close(connection);
  ::close(listener);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  return asked ? seconds : -1;
}

// A home of its own for the runs, with no configuration, token or proxy.
class ColdHome {
 public:
  ColdHome() : ok_(::mkdtemp(dir_) != nullptr) {}
  ~ColdHome() {
    std::remove(Config().c_str());
    if (ok_) ::rmdir(dir_);
  }
  bool ok() const { return ok_; }
  std::string Config() const { return std::string(dir_) + "/config.json"; }
  std::vector<std::string> Env() const {
    return {std::string("HOME=") + dir_, "NO_PROXY=*", "PATH=/usr/bin:/bin"};
  }

 private:
  char dir_[32] = "/tmp/halvane-cold-XXXXXX";
  bool ok_;
};

std::vector<std::string> ProgramCommand(const std::string& port, const std::string& config) {
  return {Program(), "--http", "-D", "127.0.0.1", "--port", port, "-c", config, "-e", kQuery};
}

// The same request as the program sends.
std::vector<std::string> CurlCommand(const std::string& port, const std::string&) {
  return {"/usr/bin/curl", "-s",           "-o",
          "/dev/null",     "-H",           "Content-Type: application/json",
          "--data-binary", kCanonicalBody, "http://127.0.0.1:" + port + "/sql"};
}

// Runs `command` once per iteration and times it to its first request.
void TimeToFirstRequest(benchmark::State& state, Command command) {
  const ColdHome home;
  if (!home.ok()) {
    state.SkipWithError("no temporary directory");
    return;
  }
  for (auto _ : state) {
    const double seconds = TimeOnce(command, home.Config(), home.Env());
    if (seconds < 0) {
      state.SkipWithError("no request");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_ExecuteToFirstRequest(benchmark::State& state) {
  TimeToFirstRequest(state, ProgramCommand);
}
BENCHMARK(BM_ExecuteToFirstRequest)
    ->UseManualTime()
    ->Iterations(30)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

void BM_CurlToFirstRequest(benchmark::State& state) { TimeToFirstRequest(state, CurlCommand); }
BENCHMARK(BM_CurlToFirstRequest)
    ->UseManualTime()
    ->Iterations(30)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The program and curl in turn, each iteration one run of each in
// alternating order, so that both meet the same load: the medians of both
// (ms) and their ratio. The iteration's time is the program's.
void BM_ExecuteBesideCurl(benchmark::State& state) {
  const ColdHome home;
  if (!home.ok()) {
    state.SkipWithError("no temporary directory");
    return;
  }
  std::vector<double> program;
  std::vector<double> curl;
  for (auto _ : state) {
    double seconds = -1;
    double curl_seconds = -1;
    if (program.size() % 2 == 0) {
      seconds = TimeOnce(ProgramCommand, home.Config(), home.Env());
      curl_seconds = TimeOnce(CurlCommand, home.Config(), home.Env());
    } else {
      curl_seconds = TimeOnce(CurlCommand, home.Config(), home.Env());
      seconds = TimeOnce(ProgramCommand, home.Config(), home.Env());
    }
    if (seconds < 0 || curl_seconds < 0) {
      state.SkipWithError("no request");
      break;
    }
    program.push_back(seconds * 1e3);
    curl.push_back(curl_seconds * 1e3);
    state.SetIterationTime(seconds);
  }
  if (program.empty()) return;
  const double program_ms = Median(program);
  const double curl_ms = Median(curl);
  state.counters["program_ms"] = program_ms;
  state.counters["curl_ms"] = curl_ms;
  state.counters["times_curl"] = program_ms / curl_ms;
}
BENCHMARK(BM_ExecuteBesideCurl)
    ->UseManualTime()
    ->Iterations(100)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
