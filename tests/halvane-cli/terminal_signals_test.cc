// halvane-cli in a real terminal (tmux, or a pseudo-terminal of the test's
// own) and without one: Control-C while a statement runs and at the prompt,
// signals from outside, a terminal that closes, and what each way out says
// of a transaction left open.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "terminal_fixture.h"

namespace halvane::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Control-C during a statement ends the wait at once and says that the
// statement may still complete; the open transaction keeps its mark, and a
// console that ends with it open says so.
TEST_F(TerminalTest, ControlCCancelsTheWait) {
  StartCli();
  service_.SetReply("POST", "/sql", {200, FakeService::SqlReplyBody({}, {}, "[]", "txn_1"), {}, 0});
  tmux_.Type("start transaction;");
  tmux_.Press("Enter");
  ASSERT_TRUE(tmux_.WaitForScreen("ada+>")) << tmux_.Screen();

  service_.SetReply(
      "POST", "/sql",
      {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["late"]])"), {}, 30000});
  tmux_.Type("delete from t where true;");
  tmux_.Press("Enter");
  ASSERT_TRUE(WaitUntil([&] { return SqlRequests().size() == 2; }));
  tmux_.Press("C-c");
  ASSERT_TRUE(tmux_.WaitForScreen(
      "Cancelled here; the statement may still complete on the service.\nada+>"))
      << tmux_.Screen();
  ASSERT_TRUE(WaitUntil([&] { return tmux_.CursorVisible(); }));
  EXPECT_FALSE(tmux_.WaitForExit(10ms).has_value());

  // The console goes on at once, in the transaction.
  service_.SetReply(
      "POST", "/sql",
      {200, FakeService::SqlReplyBody({"n"}, {"string"}, R"([["next"]])", "txn_1"), {}, 0});
  tmux_.Type("select 1;");
  tmux_.Press("Enter");
  ASSERT_TRUE(tmux_.WaitForScreen("next")) << tmux_.Screen();
  EXPECT_EQ(SqlRequests().back().query, "transaction=txn_1");
  EXPECT_THAT(tmux_.Screen(), Not(HasSubstr("late")));

  PressControlCTwice();
  ExpectExit(0);
  EXPECT_THAT(tmux_.Screen(), HasSubstr("The transaction opened here is still open on the service: "
                                        "it was not committed."));
}

// Control-C ends the wait wherever it stands in a read. In the same write as
// the Enter that starts the statement, it cancels the statement before
// anything of it is sent, and the console says so; a COMMIT cancelled so
// leaves the transaction open. A COMMIT cancelled while it waits may have
// been applied: the exit notice says its outcome is unknown.
TEST_F(TerminalTest, ControlCInAnyReadCancelsAndSaysWhetherItWasSent) {
  StartCli();
  service_.SetReply("POST", "/sql", {200, FakeService::SqlReplyBody({}, {}, "[]", "txn_1"), {}, 0});
  tmux_.Type("start transaction;");
  tmux_.Press("Enter");
  ASSERT_TRUE(tmux_.WaitForScreen("ada+>")) << tmux_.Screen();

  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 30000});
  const size_t before = SqlRequests().size();
  for (const std::string statement : {"select 1;", "commit;"}) {
    tmux_.Type(statement);
    tmux_.SendBytes("\r\x03");
    ASSERT_TRUE(tmux_.WaitForScreen("ada+> " + statement +
                                        "\nCancelled before it was sent: nothing of it reached the "
                                        "service.\nada+>",
                                    5s))
        << tmux_.Screen();
  }
  EXPECT_EQ(SqlRequests().size(), before);

  tmux_.Type("commit;");
  tmux_.Press("Enter");
  ASSERT_TRUE(WaitUntil([&] { return SqlRequests().size() == before + 1; })) << tmux_.Screen();
  tmux_.Press("C-c");
  ASSERT_TRUE(tmux_.WaitForScreen(
      "ada+> commit;\nCancelled here; the statement may still complete on the service.\nada+>", 5s))
      << tmux_.Screen();
  tmux_.Press("C-d");
  ExpectExit(0);
  EXPECT_THAT(tmux_.Screen(), HasSubstr("The outcome of the transaction opened here is unknown"));
  EXPECT_THAT(tmux_.Screen(), Not(HasSubstr("it was not committed")));
}

// Two Control-C in one read at the prompt (a paste, a double press over a
// slow link) end the console as two presses do.
TEST_F(TerminalTest, TwoControlCInOneReadEndTheConsole) {
  StartCli();
  tmux_.Type("abc");
  ASSERT_TRUE(tmux_.WaitForScreen("ada> abc"));
  tmux_.SendBytes("\x03\x03");
  ExpectExit(0);
}

TEST_F(TerminalTest, IdleControlC) {
  StartCli();
  tmux_.Type("abc");
  ASSERT_TRUE(tmux_.WaitForScreen("ada> abc"));
  std::string before = tmux_.Screen();
  // One press changes nothing.
  tmux_.Press("C-c");
  std::this_thread::sleep_for(700ms);
  EXPECT_FALSE(tmux_.WaitForExit(10ms).has_value());
  EXPECT_EQ(tmux_.Screen(), before);
  // Two within half a second end the console.
  PressControlCTwice();
  ExpectExit(0);
}

TEST_F(TerminalTest, ControlDQuits) {
  StartCli();
  tmux_.Press("C-d");
  ExpectExit(0);
}

TEST_F(TerminalTest, SignalsFromOutside) {
  struct Case {
    int signo;
    int status;
  };
  // SIGHUP (the terminal closed) ends the console with the status a shell
  // gives a process the signal ended, with the terminal restored first.
  for (Case c : {Case{SIGTERM, 1}, Case{SIGINT, 0}, Case{SIGQUIT, 0}, Case{SIGHUP, 128 + SIGHUP}}) {
    SCOPED_TRACE(c.signo);
    StartCli();
    pid_t pid = tmux_.ProgramPid(kCli);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, c.signo), 0);
    ExpectExit(c.status);
  }
}

TEST_F(TerminalTest, SigtermDuringAStatementWaitsForIt) {
  StartCli();
  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 1500});
  tmux_.Type("start transaction;");
  tmux_.Press("Enter");
  ASSERT_TRUE(WaitUntil([&] { return SqlRequests().size() == 1; }));
  pid_t pid = tmux_.ProgramPid(kCli);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_FALSE(tmux_.WaitForExit(800ms).has_value());
  ExpectExit(1);
}

// A program on a pseudo-terminal of the test's own, as the leader of its
// session, so that closing the master is its terminal closing: the kernel
// sends it SIGHUP. Standard error goes to a file.
class PtyProgram {
 public:
  ~PtyProgram() {
    if (master_ >= 0) ::close(master_);
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& dir, const std::string& errors) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
    const std::string slave = ::ptsname(master_);
    winsize size{24, 80, 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &size);
    // Nothing is allocated after the fork.
    auto c_strings = [](const std::vector<std::string>& texts) {
      std::vector<char*> out;
      for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
      out.push_back(nullptr);
      return out;
    };
    std::vector<char*> args = c_strings(argv);
    std::vector<char*> envp = c_strings(env);
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::setsid();
      const int terminal = ::open(slave.c_str(), O_RDWR);  // becomes the session's terminal
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (terminal < 0 || err < 0 || ::dup2(terminal, 0) < 0 || ::dup2(terminal, 1) < 0 ||
          ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) {
        ::_exit(127);
      }
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    return true;
  }

  // Reads the terminal's output until it holds `text` after `from`; the
  // position after it, or npos.
  size_t WaitFor(const std::string& text, size_t from = 0, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (size_t at = output_.find(text, from); at != std::string::npos) return at + text.size();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::string::npos;
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return std::string::npos;
      output_.append(buf, static_cast<size_t>(n));
    }
  }
  void Write(const std::string& bytes) {
    EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The terminal closes.
  void Hangup() {
    ::close(master_);
    master_ = -1;
  }
  // The status as a shell shows it (128 + the signal that ended it).
  std::optional<int> WaitForExit(std::chrono::milliseconds limit = 10s) {
    int raw = 0;
    if (!WaitUntil([&] { return ::waitpid(pid_, &raw, WNOHANG) == pid_; }, limit)) {
      return std::nullopt;
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
  }
  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_;
};

// The terminal closes while a transaction is open: the console ends as on
// SIGTERM, with status 129, says the transaction is open on standard error
// (a file here, where it can still be written), and the debug log gets the
// signal and its end line.
TEST_F(TerminalTest, TerminalThatClosesWithATransactionOpen) {
  service_.SetReply("POST", "/sql", {200, FakeService::SqlReplyBody({}, {}, "[]", "txn_1"), {}, 0});
  const std::string errors = tmux_.dir() + "/errors";
  PtyProgram program;
  ASSERT_TRUE(program.Start({kCli, "--http", "-D", service_.host(), "--port",
                             std::to_string(service_.port()), "-c", tmux_.dir() + "/config.json"},
                            {"HOME=" + tmux_.dir(), "NO_PROXY=*", "no_proxy=*", "TERM=xterm",
                             std::string("HALVANE_TOKEN=") + kToken},
                            tmux_.dir(), errors));
  ASSERT_NE(program.WaitFor("ada> "), std::string::npos) << program.output();
  program.Write("start transaction;\r");
  // A statement of this run alone, to find its lines in the shared log.
  const std::string marker =
      "select 'hangup " + std::to_string(::getpid()) + " " +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "';";
  program.Write(marker + "\r");
  // It went out inside the transaction: the first reply was taken.
  ASSERT_TRUE(WaitUntil([&] { return SqlRequests().size() == 2; })) << program.output();
  EXPECT_EQ(SqlRequests().back().query, "transaction=txn_1");

  program.Hangup();
  EXPECT_EQ(program.WaitForExit(), std::optional<int>(129));
  EXPECT_EQ(ReadWholeFile(errors),
            "The transaction opened here is still open on the service: it was not committed.\n");
  const std::string log = ReadWholeFile("/tmp/hvlog.log");
  const size_t typed = log.find("[History] " + marker);
  ASSERT_NE(typed, std::string::npos) << "the debug log /tmp/hvlog.log was not written";
  const size_t caught = log.find("[SIGNAL] Catch SIGHUP\n", typed);
  EXPECT_NE(caught, std::string::npos);
  EXPECT_NE(log.find("[INFO] Exit with code 129\n", caught), std::string::npos);
}

// A plain run (piped input, --execute) ended from outside by SIGINT,
// SIGTERM or SIGHUP says what every other way out says, on standard error,
// and ends by that signal (status 130, 143 or 129 in a shell).
TEST_F(TerminalTest, PlainRunEndedBySignalSaysTheTransactionIsOpen) {
  const std::string input = tmux_.dir() + "/input";
  const std::string errors = tmux_.dir() + "/errors";
  std::ofstream(input) << "start transaction;\nselect 1;\ncommit;\n";
  const std::string program = "cd " + ShellQuote(tmux_.dir()) +
                              " && HOME=" + ShellQuote(tmux_.dir()) + " NO_PROXY='*' exec " +
                              ShellQuote(kCli) + " --http -D " + service_.host() + " --port " +
                              std::to_string(service_.port()) + " -c " + ShellQuote(ConfigPath()) +
                              " 2>" + ShellQuote(errors) + " >/dev/null";
  const std::string open_notice =
      "The transaction opened here is still open on the service: it was not committed.\n";
  struct Case {
    const char* label;
    std::string args;
    int signo;
    size_t slow_request;  // the request the signal comes during (1 is the first)
    std::string notice;
  };
  const Case cases[] = {
      {"piped, SIGINT", " <" + ShellQuote(input), SIGINT, 2, open_notice},
      {"piped, SIGTERM", " <" + ShellQuote(input), SIGTERM, 2, open_notice},
      {"execute, SIGTERM", " -e 'start transaction; select 1;'", SIGTERM, 2, open_notice},
      {"piped, SIGHUP", " <" + ShellQuote(input), SIGHUP, 2, open_notice},
      {"piped, SIGINT during the COMMIT", " <" + ShellQuote(input), SIGINT, 3,
       "The outcome of the transaction opened here is unknown"},
      {"execute, SIGINT before a transaction", " -e 'select 1;'", SIGINT, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    service_.ClearRequests();
    std::vector<CannedReply> replies(
        c.slow_request - 1, {200, FakeService::SqlReplyBody({}, {}, "[]", "txn_1"), {}, 0});
    replies.push_back({200, R"({"success":true})", {}, 30000});
    service_.SetReplies("POST", "/sql", replies);
    const std::string command = program + c.args;  // nothing is allocated after the fork
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(WaitUntil([&] { return SqlRequests().size() == c.slow_request; }));
    ASSERT_EQ(::kill(pid, c.signo), 0);
    int raw = 0;
    ASSERT_TRUE(WaitUntil([&] { return ::waitpid(pid, &raw, WNOHANG) == pid; }, 5s));
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    EXPECT_EQ(status, 128 + c.signo);
    const std::string said = ReadWholeFile(errors);
    if (c.notice.empty()) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_THAT(said, HasSubstr(c.notice));
    }
  }
}

}  // namespace
}  // namespace halvane::testing
