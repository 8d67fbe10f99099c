// Fakes of the terminal for console tests: the bytes the console writes,
// readable while other threads draw (SharedOutput), a terminal reader that
// counts set-ups and tear-downs (FakeParser), and the options that put a
// console on them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/prompt/console_io.h"
#include "cli/prompt/screen_model.h"
#include "cli/prompt/vt100_writer.h"

namespace halvane::testing {

// Terminal bytes written by the console, readable while other threads draw.
class SharedOutput {
 public:
  std::unique_ptr<prompt::ConsoleWriter> NewWriter() {
    return std::make_unique<prompt::VT100Writer>(-1, [this](int, const void* data, size_t size) {
      std::lock_guard<std::mutex> lock(mu_);
      bytes_.append(static_cast<const char*>(data), size);
      return static_cast<ssize_t>(size);
    });
  }
  std::string bytes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return bytes_;
  }
  // Rows of an 80x24 screen after every byte written so far (trailing blanks
  // of a row trimmed).
  std::vector<std::string> Screen() const {
    prompt::testing::ScreenModel screen(80, 24);
    screen.Feed(bytes());
    return screen.Rows();
  }

 private:
  mutable std::mutex mu_;
  std::string bytes_;
};

class FakeParser : public prompt::ConsoleParser {
 public:
  explicit FakeParser(std::atomic<int>* setups, std::atomic<int>* teardowns)
      : setups_(setups), teardowns_(teardowns) {}
  prompt::Key GetKey(std::string_view) override { return prompt::Key::NotDefined; }
  common::Result<prompt::WinSize> GetWinSize() override { return prompt::WinSize{24, 80}; }
  common::Status Setup() override {
    ++*setups_;
    return common::OkStatus();
  }
  common::Status TearDown() override {
    ++*teardowns_;
    return common::OkStatus();
  }

 private:
  std::atomic<int>* setups_;
  std::atomic<int>* teardowns_;
};

// A console on a fake terminal: input from `input_fd`, output into
// `output`, set-ups and tear-downs counted, no debug log, no signal handlers,
// and a process end that only calls `end_process` (recording the code).
inline cli::ConsoleOptions FakeTerminalOptions(int input_fd, std::atomic<int>* setups,
                                               std::atomic<int>* teardowns, SharedOutput& output,
                                               std::function<void(int)> end_process = nullptr) {
  cli::ConsoleOptions options;
  options.input_fd = input_fd;
  options.parser = std::make_unique<FakeParser>(setups, teardowns);
  options.writer = output.NewWriter();
  options.log_path = "";
  options.watch_signals = false;
  options.end_process = end_process ? std::move(end_process) : [](int) {};
  return options;
}

}  // namespace halvane::testing
