// Fixtures of the console tests: a statement side that records and can hold
// what it is given (FakeImplementation), and a console on a fake terminal
// with input through a pipe (ConsoleHarness).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "cli/console_fakes.h"
#include "cli/prompt/vt100_writer.h"

namespace halvane::cli::testing {

using ::halvane::testing::FakeTerminalOptions;
using ::halvane::testing::SharedOutput;
using namespace std::chrono_literals;

// The statement side: Enter submits a text ending in ";" or the word exit;
// submitted texts are recorded and may be held until released.
class FakeImplementation : public ConsoleImplementation {
 public:
  explicit FakeImplementation(std::string dir) : dir_(std::move(dir)) {}

  std::vector<prompt::Suggest> Completer(const prompt::Document& document) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++completer_calls;
    if (document.Text.empty()) return {};
    return entries;
  }
  std::string GetTempDir() override { return dir_; }
  bool ShouldSubmit(const std::string& text) override {
    return (!text.empty() && text.back() == ';') || text == "exit";
  }
  int Submit(const std::string& text, const common::ExecutionContext& context) override {
    std::unique_lock<std::mutex> lock(mu_);
    submitted.push_back(text);
    if (context.IsCancelled()) cancelled_at_start = true;
    if (on_submit) {
      auto action = on_submit;
      lock.unlock();
      action(text);
      lock.lock();
    }
    // A request that ends when it is cancelled.
    while (until_cancelled && !context.IsCancelled()) cv_.wait_for(lock, 5ms);
    cv_.wait(lock, [&] { return !hold; });
    if (context.IsCancelled()) cancelled = true;  // any statement so far
    if (after_hold) {
      auto action = after_hold;
      lock.unlock();
      action();
      lock.lock();
    }
    ++finished;
    return 0;
  }
  bool SubmitSentNothing() override { return sent_nothing; }
  std::string ExitNotice() override {
    std::lock_guard<std::mutex> lock(mu_);
    return exit_notice;
  }

  void Release() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      hold = false;
    }
    cv_.notify_all();
  }
  std::vector<std::string> Submitted() {
    std::lock_guard<std::mutex> lock(mu_);
    return submitted;
  }

  std::vector<prompt::Suggest> entries;
  int completer_calls = 0;
  bool hold = false;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> cancelled_at_start{false};
  bool until_cancelled = false;  // Submit waits for its context's cancel
  std::atomic<int> finished{0};
  std::function<void(const std::string&)> on_submit;
  std::function<void()> after_hold;  // runs once a held statement is released
  std::string exit_notice;
  std::atomic<bool> sent_nothing{false};  // what a cancelled run reports

 private:
  std::string dir_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> submitted;
};

inline std::string MakeTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "console_test.XXXXXX").string();
  char* dir = ::mkdtemp(tmpl.data());
  if (dir == nullptr) return "/tmp/";
  return std::string(dir) + "/";
}

// The colour sequence of the writer for `fg` on the default background.
inline std::string Sgr(prompt::Color fg) {
  return "\x1b[0;" + std::string(prompt::ForegroundANSIColor(fg)) + ";" +
         std::string(prompt::BackgroundANSIColor(prompt::Color::DefaultColor)) + "m";
}

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// A console on a fake terminal: input through a pipe, output into a screen
// model, no debug log, no signal handlers, and a process end that only
// records its code.
class ConsoleHarness {
 public:
  // `draw_prompt`: the prompt is drawn as Run draws it first. `adjust`
  // changes the options before the console is made; `prepare_dir` is given
  // the console's directory (its history file's) before it is made.
  explicit ConsoleHarness(bool draw_prompt = true,
                          const std::function<void(ConsoleOptions&)>& adjust = nullptr,
                          const std::function<void(const std::string&)>& prepare_dir = nullptr)
      : dir_(MakeTempDir()), impl_(dir_) {
    if (prepare_dir) prepare_dir(dir_);
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    ConsoleOptions options = FakeTerminalOptions(read_fd_, &setups_, &teardowns_, output_,
                                                 [this](int code) { ended_with_ = code; });
    options.colors = true;
    if (adjust) adjust(options);
    console_ = NewConsole(&impl_, std::move(options));
    if (draw_prompt) console_->renderer().RenderPrefix();
  }
  ~ConsoleHarness() {
    impl_.Release();
    console_.reset();
    ::close(read_fd_);
    if (write_fd_ >= 0) ::close(write_fd_);
    std::filesystem::remove_all(dir_);
  }

  Console& console() { return *console_; }
  FakeImplementation& impl() { return impl_; }
  SharedOutput& output() { return output_; }
  const std::string& dir() const { return dir_; }
  std::string Text() { return console_->renderer().Text(); }
  int Cursor() { return console_->renderer().Document().CursorPosition; }

  // Writes one read's worth of bytes into the console's input.
  void Write(std::string_view bytes) {
    ASSERT_EQ(::write(write_fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The end of the input, as a closed pipe or terminal gives it.
  void CloseInput() {
    ::close(write_fd_);
    write_fd_ = -1;
  }
  int write_fd() const { return write_fd_; }

  std::atomic<int> setups_{0};
  std::atomic<int> teardowns_{0};
  std::atomic<int> ended_with_{-1};

 private:
  std::string dir_;
  FakeImplementation impl_;
  SharedOutput output_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::unique_ptr<Console> console_;
};

}  // namespace halvane::cli::testing
