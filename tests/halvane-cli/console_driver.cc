// A test-only program: the interactive console on the real terminal with a
// small statement side of its own, so that terminal tests can drive Tab
// completion and slow statements without the SQL engine. Enter submits a
// text ending in ";"; "exit;" quits; "sleep <ms>;" waits that long; every
// other text is echoed as "ran: <text>". Tab offers the words below that
// begin with the word before the cursor.
//
// Usage: halvane_console_driver <history directory/>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "common/utf8.h"

namespace {

using halvane::cli::Console;

const std::vector<std::string> kWords = {"select", "selection", "selector", "from", "users"};

class DriverImplementation : public halvane::cli::ConsoleImplementation {
 public:
  explicit DriverImplementation(std::string dir) : dir_(std::move(dir)) {}
  void SetConsole(Console* console) { console_ = console; }

  std::vector<halvane::prompt::Suggest> Completer(
      const halvane::prompt::Document& document) override {
    std::vector<halvane::prompt::Suggest> entries;
    std::string word = halvane::common::FoldLower(document.GetWordBeforeCursor());
    if (word.empty()) return entries;
    for (const std::string& w : kWords) {
      if (w.compare(0, word.size(), word) == 0) entries.push_back({w, ""});
    }
    return entries;
  }
  std::string GetTempDir() override { return dir_; }
  bool ShouldSubmit(const std::string& text) override {
    return !text.empty() && text.back() == ';';
  }
  int Submit(const std::string& text, const halvane::common::ExecutionContext&) override {
    if (text == "exit;") {
      console_->Quit();
      return 0;
    }
    if (text.rfind("sleep ", 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(text.c_str() + 6)));
    }
    console_->Println("ran: " + text);
    return 0;
  }

 private:
  std::string dir_;
  Console* console_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  DriverImplementation implementation(argc > 1 ? argv[1] : "./");
  auto console = halvane::cli::NewConsole(&implementation);
  implementation.SetConsole(console.get());
  return console->Run();
}
