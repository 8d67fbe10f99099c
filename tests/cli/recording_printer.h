// RecordingPrinter: a consolePrinter for tests that keeps everything written
// to it, errors marked apart. It says it writes colours unless told not to.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "cli/console_printer.h"

namespace halvane::testing {

class RecordingPrinter : public cli::consolePrinter {
 public:
  void Errorf(std::string_view text) override {
    std::lock_guard<std::mutex> lock(mu_);
    std::string line(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    errors_ += line;
    all_ += "[ERR]" + line;
  }
  void Printf(std::string_view text) override {
    std::lock_guard<std::mutex> lock(mu_);
    out_ += text;
    all_ += text;
  }
  void Println(std::string_view text) override {
    std::string line(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    Printf(line);
  }

  bool Colored() const override { return colored; }

  std::string out() const {
    std::lock_guard<std::mutex> lock(mu_);
    return out_;
  }
  std::string errors() const {
    std::lock_guard<std::mutex> lock(mu_);
    return errors_;
  }
  // Output and errors in the order written, errors prefixed "[ERR]".
  std::string all() const {
    std::lock_guard<std::mutex> lock(mu_);
    return all_;
  }
  bool colored = true;

  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    out_.clear();
    errors_.clear();
    all_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::string out_, errors_, all_;
};

}  // namespace halvane::testing
