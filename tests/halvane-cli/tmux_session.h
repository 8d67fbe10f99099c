// TmuxSession: runs one program in a detached tmux session (80x24 unless
// given) on a socket of its own, types into it and reads its screen. The
// program runs inside a small shell wrapper that records its exit status and
// the terminal settings after it ends (files in the session's temporary
// directory), then waits, so the screen stays readable. The destructor kills
// the tmux server and removes the directory. Every wait is bounded.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace halvane::testing {

// The text in single quotes for /bin/sh.
inline std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out += "'";
  return out;
}

// Runs a shell command; its standard output (and its status in `status`).
inline std::string RunShell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof(buf), pipe)) > 0;) out.append(buf, n);
  int raw = ::pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

class TmuxSession {
 public:
  explicit TmuxSession(int width = 80, int height = 24) : width_(width), height_(height) {
    static std::atomic<int> counter{0};
    socket_ = "hv-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    std::string tmpl = (std::filesystem::temp_directory_path() / "hv-e2e.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
  }
  ~TmuxSession() {
    Tmux("kill-server");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  const std::string& dir() const { return dir_; }
  // The tmux socket name, for commands of one's own (tmux -L <socket>).
  const std::string& socket() const { return socket_; }
  std::string StatusFile() const { return dir_ + "/status"; }
  std::string SttyFile() const { return dir_ + "/stty"; }

  // Starts `argv` with the extra environment (NAME=value entries) in the
  // session's directory. Any earlier run's records are removed first.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    std::filesystem::remove(StatusFile());
    std::filesystem::remove(SttyFile());
    std::string program = "cd " + ShellQuote(dir_) + " && env HOME=" + ShellQuote(dir_) +
                          " NO_PROXY='*' no_proxy='*'";
    for (const std::string& e : env) program += " " + ShellQuote(e);
    for (const std::string& a : argv) program += " " + ShellQuote(a);
    program += "; echo $? > " + ShellQuote(StatusFile()) + ".tmp; stty -a > " +
               ShellQuote(SttyFile()) + "; mv " + ShellQuote(StatusFile()) + ".tmp " +
               ShellQuote(StatusFile()) + "; sleep 600";
    if (!started_) {
      started_ = true;
      return Tmux("new-session -d -x " + std::to_string(width_) + " -y " + std::to_string(height_) +
                  " " + ShellQuote("sh -c " + ShellQuote(program))) == 0;
    }
    // A later run replaces the first one's window in the same session.
    return Tmux("respawn-pane -k " + ShellQuote("sh -c " + ShellQuote(program))) == 0;
  }

  std::string Screen() const {
    int status = 0;
    std::string out = RunShell(TmuxCommand("capture-pane -p"), &status);
    return out;
  }
  bool WaitForScreen(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, limit);
  }

  // Literal text, or named keys (Enter, Tab, C-c, Up, ...).
  void Type(std::string text) {
    // tmux reads a ";" ending an argument as a command separator.
    if (!text.empty() && text.back() == ';') text.insert(text.size() - 1, "\\");
    Tmux("send-keys -l -- " + ShellQuote(text));
  }
  void Press(const std::string& key) { Tmux("send-keys " + key); }
  // The bytes as they stand, in one write to the terminal (one tmux command
  // writes its keys together).
  void SendBytes(const std::string& bytes) {
    std::string hex;
    char byte[4];
    for (unsigned char c : bytes) {
      std::snprintf(byte, sizeof byte, " %02x", c);
      hex += byte;
    }
    Tmux("send-keys -H" + hex);
  }

  void Resize(int cols, int rows) {
    Tmux("resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }

  // The exit status of the program once it ended; nullopt when it did not
  // end within the limit.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (!WaitUntil([&] { return std::filesystem::exists(StatusFile()); }, limit)) {
      return std::nullopt;
    }
    return std::atoi(ReadWholeFile(StatusFile()).c_str());
  }
  // The terminal settings after the program ended (stty -a).
  std::string SttyAfterExit() const { return ReadWholeFile(SttyFile()); }

  // Whether the terminal shows its cursor.
  bool CursorVisible() const {
    return RunShell(TmuxCommand("display-message -p '#{cursor_flag}'")) == "1\n";
  }

  // The process id of the running program whose first argument is `path`,
  // below the session's pane; -1 when none is found.
  pid_t ProgramPid(const std::string& path) const {
    std::string pane = RunShell(TmuxCommand("display-message -p '#{pane_pid}'"));
    pid_t root = static_cast<pid_t>(std::atoi(pane.c_str()));
    std::vector<pid_t> todo = {root};
    while (!todo.empty()) {
      pid_t pid = todo.back();
      todo.pop_back();
      std::string cmdline = ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
      if (cmdline.compare(0, path.size() + 1, path + std::string(1, '\0')) == 0) return pid;
      std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
      std::istringstream children(ReadWholeFile(task + "/children"));
      for (pid_t child; children >> child;) todo.push_back(child);
    }
    return -1;
  }

 private:
  // -u: the text is UTF-8 whatever the locale of the test run.
  std::string TmuxCommand(const std::string& args) const {
    return "tmux -u -L " + socket_ + " " + args + " 2>/dev/null";
  }
  int Tmux(const std::string& args) const {
    int status = 0;
    RunShell(TmuxCommand(args), &status);
    return status;
  }

  int width_;
  int height_;
  std::string socket_;
  std::string dir_;
  bool started_ = false;
};

// Whether `stty -a` output shows canonical input and echo switched on.
inline bool CanonicalWithEcho(const std::string& stty) {
  auto has_word = [&](const std::string& word) {
    std::istringstream in(stty);
    for (std::string w; in >> w;) {
      if (w == word) return true;
    }
    return false;
  };
  return has_word("icanon") && has_word("echo") && !has_word("-icanon") && !has_word("-echo");
}

}  // namespace halvane::testing
