// Fakes of the terminal for console tests: the bytes the console writes,
// readable while other threads draw (SharedOutput), and a terminal reader
// that counts set-ups and tear-downs (FakeParser).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

}  // namespace halvane::testing
