#include "cli/hidden_question.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/format.h"
#include "common/terminal_color.h"
#include "common/utf8.h"
#include "common/write_all.h"

namespace halvane::cli {
namespace {

constexpr int kTerminationSignals[4] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

// What the signal handler needs to put the terminal back.
int g_echo_fd = -1;
termios g_saved_termios{};

extern "C" void RestoreEchoAndDie(int signo) {
  if (g_echo_fd >= 0) ::tcsetattr(g_echo_fd, TCSAFLUSH, &g_saved_termios);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(signo, &dfl, nullptr);
  ::raise(signo);
}

// Echo off for one answer; restores the terminal and the signal actions when
// it goes out of scope.
class EchoOff {
 public:
  explicit EchoOff(int fd) {
    if (::tcgetattr(fd, &saved_) != 0) return;  // not a terminal: nothing to hide
    fd_ = fd;
    g_saved_termios = saved_;
    g_echo_fd = fd;
    struct sigaction action {};
    action.sa_handler = RestoreEchoAndDie;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kTerminationSignals); ++i) {
      ::sigaction(kTerminationSignals[i], &action, &previous_[i]);
    }
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the line end still shows, so output goes on below
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ~EchoOff() {
    if (fd_ < 0) return;
    ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    for (size_t i = 0; i < std::size(kTerminationSignals); ++i) {
      ::sigaction(kTerminationSignals[i], &previous_[i], nullptr);
    }
    g_echo_fd = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  bool active() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  termios saved_{};
  struct sigaction previous_[4] = {};
};

// The question goes to the terminal; a failed write shows up as an answer
// that never comes.
void WriteAll(int fd, std::string_view text) { (void)common::WriteAll(fd, text); }

// One line from `fd`, without its line end; an error when the input ends
// first.
common::Result<std::string> ReadLine(int fd) {
  std::string line;
  for (;;) {
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') break;
      line.push_back(c);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (n == 0) return common::Error::Io("standard input closed");
    return common::Error::Io(
        common::Format("cannot read standard input: {}", std::strerror(errno)));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

common::Result<std::string> AskHidden(std::string_view question, const AnswerValidator& validate,
                                      int in_fd, int out_fd, const FinalError& is_final) {
  const bool colored = ::isatty(out_fd) == 1;
  const std::string asked =
      colored ? common::Colored(question, common::TerminalColor::Cyan) : std::string(question);
  for (;;) {
    WriteAll(out_fd, asked);
    WriteAll(out_fd, ": ");
    common::Result<std::string> answer = [&] {
      EchoOff echo(in_fd);
      common::Result<std::string> line = ReadLine(in_fd);
      // Without a terminal (or when echo could not be changed) the line end
      // was not shown either.
      if (!echo.active()) WriteAll(out_fd, "\n");
      return line;
    }();
    if (!answer.ok()) return answer;
    common::Status verdict = validate(*answer);
    if (verdict.ok()) return answer;
    if (is_final && is_final(verdict.error())) return verdict.error();
    // The message may come from the service: it is shown escaped.
    const std::string message =
        common::Format("\u2718 {}", common::EscapeControlChars(verdict.error().message()));
    WriteAll(out_fd, colored ? common::Colored(message, common::TerminalColor::DarkRed) : message);
    WriteAll(out_fd, "\n");
  }
}

}  // namespace halvane::cli
