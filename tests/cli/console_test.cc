#include "cli/console.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/console_fakes.h"
#include "cli/prompt/vt100_writer.h"

namespace halvane::cli {
namespace {

using ::halvane::testing::FakeTerminalOptions;
using ::halvane::testing::SharedOutput;

using namespace std::chrono_literals;
using prompt::Key;
using prompt::Suggest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// ---------------------------------------------------------------------------
// Fixtures

// The statement side: Enter submits a text ending in ";" or the word exit;
// submitted texts are recorded and may be held until released.
class FakeImplementation : public ConsoleImplementation {
 public:
  explicit FakeImplementation(std::string dir) : dir_(std::move(dir)) {}

  std::vector<Suggest> Completer(const prompt::Document& document) override {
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
    if (on_submit) {
      auto action = on_submit;
      lock.unlock();
      action(text);
      lock.lock();
    }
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

  std::vector<Suggest> entries;
  int completer_calls = 0;
  bool hold = false;
  std::atomic<bool> cancelled{false};
  std::atomic<int> finished{0};
  std::function<void(const std::string&)> on_submit;
  std::function<void()> after_hold;  // runs once a held statement is released
  std::string exit_notice;

 private:
  std::string dir_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> submitted;
};

std::string MakeTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "console_test.XXXXXX").string();
  char* dir = ::mkdtemp(tmpl.data());
  if (dir == nullptr) return "/tmp/";
  return std::string(dir) + "/";
}

// The colour sequence of the writer for `fg` on the default background.
std::string Sgr(prompt::Color fg) {
  return "\x1b[0;" + std::string(prompt::ForegroundANSIColor(fg)) + ";" +
         std::string(prompt::BackgroundANSIColor(prompt::Color::DefaultColor)) + "m";
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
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
  // `draw_prompt`: the prompt is drawn as Run draws it first.
  explicit ConsoleHarness(bool draw_prompt = true) : dir_(MakeTempDir()), impl_(dir_) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    ConsoleOptions options = FakeTerminalOptions(read_fd_, &setups_, &teardowns_, output_,
                                                 [this](int code) { ended_with_ = code; });
    options.colors = true;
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

// ---------------------------------------------------------------------------
// Elapsed time

TEST(PrettyDuration, WholeUnitsAboveZero) {
  struct Case {
    std::chrono::milliseconds d;
    const char* want;
  };
  const Case cases[] = {
      {0ms, ""},         {900ms, ""},    {1000ms, " 1s"},   {65s, " 1m 5s"},
      {60s, " 1m"},      {3600s, " 1h"}, {3605s, " 1h 5s"}, {3h + 2min + 1s, " 3h 2m 1s"},
      {59999ms, " 59s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d.count());
    EXPECT_EQ(prettyDuration(c.d), c.want);
  }
}

// ---------------------------------------------------------------------------
// Editing

TEST(Console, ReadWithLineFeedInsertsTextThenHandlesEnter) {
  ConsoleHarness h;
  EXPECT_FALSE(h.console().feed("select 1\n"));
  EXPECT_EQ(h.Text(), "select 1\n");  // no ";": the input goes on below
  EXPECT_THAT(h.impl().Submitted(), IsEmpty());

  EXPECT_FALSE(h.console().feed(";\n"));
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("select 1\n;"));
  EXPECT_EQ(h.Text(), "");
  EXPECT_THAT(h.console().history().histories(), ElementsAre("select 1\n;"));
  // The statement's lines, then a fresh prompt.
  EXPECT_THAT(h.output().Screen(), ElementsAre("> select 1", ";", ">"));
}

TEST(Console, CursorAndDeletionKeys) {
  struct Case {
    const char* label;
    std::vector<std::string> reads;
    std::string text;
    int cursor;
  };
  const Case cases[] = {
      {"delete under cursor", {"abc", "\x1b[D\x1b[D", "\x1b[3~"}, "ac", 1},
      {"home does nothing", {"abc", "\x1b[D", "\x1b[1~"}, "abc", 2},
      {"insert and end do nothing", {"abc", "\x1b[D", "\x1b[2~\x1b[4~"}, "abc", 2},
      {"backspace", {"abc", "\x7f"}, "ab", 2},
      {"control-a then type", {"abc", "\x01", "x"}, "xabc", 1},
      {"control-e to end of last line", {"ab\ncd", "\x01", "\x05"}, "ab\ncd", 5},
      {"right and left", {"abc", "\x1b[D\x1b[D\x1b[C"}, "abc", 2},
      {"control-u empties", {"abc", "\x15"}, "", 0},
      {"control-c inside a read empties", {"abc", "x\x03"}, "", 0},
      {"bare carriage return is unbound", {"ab", "\r"}, "ab", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConsoleHarness h;
    for (const std::string& read : c.reads) EXPECT_FALSE(h.console().feed(read));
    EXPECT_EQ(h.Text(), c.text);
    EXPECT_EQ(h.Cursor(), c.cursor);
  }
}

// A key sequence cut between two reads is one key, not an Escape and text.
TEST(Console, KeySequenceSplitAcrossReads) {
  ConsoleHarness h;
  h.console().feed("ab\x1b");
  h.console().feed("[");
  h.console().feed("D");
  h.console().feed("\xC3");
  h.console().feed("\xA9");
  EXPECT_EQ(h.Text(), "a\u00e9b");
  EXPECT_EQ(h.Cursor(), 2);
}

// Whether the console's output holds `text`; the output itself is too long
// to show on failure.
bool Wrote(ConsoleHarness& h, std::string_view text) {
  return h.output().bytes().find(text) != std::string::npos;
}

// Text past the line limit is refused visibly, and an input cut that way is
// never submitted: the statement would not be what was pasted. Nothing goes
// in after the cut, so the input shown is a beginning of the paste.
TEST(Console, TextPastTheLimitIsRefusedAndNeverSubmitted) {
  ConsoleHarness h;
  const std::string line(prompt::bufferMaxLen - 4, 'x');
  h.console().feed("sel " + line.substr(0, 1000));
  for (size_t at = 1000; at < line.size(); at += 1000) h.console().feed(line.substr(at, 1000));
  EXPECT_EQ(h.console().renderer().bufferLen(0), prompt::bufferMaxLen);
  EXPECT_FALSE(Wrote(h, "Left out"));
  // The paste goes on past the limit: "comm;" would end the line, and the
  // lines after it would make the text look complete.
  h.console().feed("comm;");
  EXPECT_TRUE(Wrote(h, "Left out 5 characters past the limit of 65536 a line or 1024 lines."));
  h.console().feed("\n;");
  h.console().feed("\n");
  EXPECT_EQ(h.Text(), "sel " + line);
  EXPECT_TRUE(Wrote(h, "Left out 8 characters"));
  EXPECT_THAT(h.impl().Submitted(), IsEmpty());
  // Browsing away and back brings the cut input back, still unsendable.
  h.console().feed("\x1b[A");
  h.console().feed("\x1b[B");
  h.console().feed("\n");
  EXPECT_THAT(h.impl().Submitted(), IsEmpty());
  // Control-U discards it; what comes after is sent as usual.
  h.console().feed("\x15");
  h.console().feed("ok;\n");
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("ok;"));
}

// A paste of more lines than the input holds, arriving in many reads, leaves
// the text before it and the paste's lines up to the limit, ending at a line
// break; the rest is counted, and the input is never sent.
TEST(Console, PastePastTheLastLineKeepsWholeLines) {
  std::string paste = "\n";
  for (int i = 0; i < 1100; ++i) paste += "a" + std::to_string(i) + ",\n";
  paste += "b;\n";
  // The lines that fit: the first one, and the paste up to the line break
  // that would start line 1,025.
  size_t kept = 0;
  for (int breaks = 0; breaks < prompt::bufferMaxLines; ++breaks) {
    kept = paste.find('\n', kept) + 1;
  }
  const std::string shown = "select" + paste.substr(0, kept - 1);
  ConsoleHarness h;
  h.console().feed("select");
  for (size_t at = 0; at < paste.size(); at += 1000) h.console().feed(paste.substr(at, 1000));
  EXPECT_TRUE(h.Text() == shown);
  const size_t left_out = paste.size() - (kept - 1);
  EXPECT_TRUE(Wrote(h, "Left out " + std::to_string(left_out) + " characters")) << left_out;
  EXPECT_THAT(h.impl().Submitted(), IsEmpty());
  // Typing is refused too until the input is emptied; a complete statement
  // is not sent.
  h.console().feed(";");
  EXPECT_TRUE(h.Text() == shown);
  EXPECT_TRUE(Wrote(h, "Left out " + std::to_string(left_out + 1) + " characters"));
  h.console().feed("\x15");
  h.console().feed("ok;\n");
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("ok;"));
}

TEST(Console, ControlLDrawsThePromptAndInputAtTheTop) {
  ConsoleHarness h;
  h.console().Println("earlier output");
  h.console().renderer().RenderPrefix();
  h.console().feed("select 1");
  h.console().feed("\x0c");
  EXPECT_THAT(h.output().Screen(), ElementsAre("> select 1"));
  EXPECT_EQ(h.Text(), "select 1");
}

TEST(Console, ControlDEndsTheLoop) {
  ConsoleHarness h;
  EXPECT_FALSE(h.console().feed("ab"));
  EXPECT_TRUE(h.console().feed("\x04"));
  // Keys after Control-D in the same read are not handled.
  EXPECT_TRUE(h.console().feed("\x04xyz"));
  EXPECT_EQ(h.Text(), "ab");
}

TEST(Console, HistoryBrowsingAndRestart) {
  std::string dir;
  {
    ConsoleHarness h;
    dir = h.dir();
    h.console().feed("one;\n");
    h.console().feed("two\nlines;\n");
    h.console().feed("exit\n");  // submitted, not kept
    EXPECT_THAT(h.impl().Submitted(), ElementsAre("one;", "two\nlines;", "exit"));
    h.console().feed("draft");
    h.console().feed("\x1b[A");
    EXPECT_EQ(h.Text(), "two\nlines;");
    h.console().feed("\x10");  // Control-P
    EXPECT_EQ(h.Text(), "one;");
    h.console().feed("\x1b[A");  // nothing older
    EXPECT_EQ(h.Text(), "one;");
    h.console().feed("\x1b[B\x1b[B");
    EXPECT_EQ(h.Text(), "draft");  // the typed text comes back

    // A second console over the same directory reads the same file.
    FakeImplementation impl(dir);
    SharedOutput output;
    std::atomic<int> setups{0}, teardowns{0};
    Console again(&impl, FakeTerminalOptions(0, &setups, &teardowns, output));
    EXPECT_THAT(again.history().histories(), ElementsAre("one;", "two\nlines;"));
    again.feed("\x1b[A");
    EXPECT_EQ(again.renderer().Text(), "two\nlines;");
  }
}

TEST(Console, HistoryWriteFailureIsShownAndTheTextStillRuns) {
  ConsoleHarness h;
  // A directory where the history file should be.
  std::filesystem::create_directory(h.dir() + "history.log");
  h.console().feed("go;\n");
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("go;"));
  std::string bytes = h.output().bytes();
  EXPECT_THAT(bytes, HasSubstr("history.log"));
  EXPECT_THAT(bytes, HasSubstr(Sgr(prompt::Color::Red)));
}

// ---------------------------------------------------------------------------
// Completion

TEST(Console, TabWithOneEntryReplacesTheTypedWord) {
  struct Case {
    const char* label;
    std::string typed;
    std::string entry;
    std::string want;
  };
  const Case cases[] = {
      {"word continued", "SEL", "select", "select "},
      {"complete word not doubled", "select", "select", "select "},
      {"after a dot", "t.na", "name", "t.name "},
      {"after a line feed", "from\nus", "users", "from\nusers "},
      {"after a blank", "from ", "users", "from users "},
      {"nothing typed continued", "x", "users", "x users "},
      // The end of a longer name is no typed part of a word.
      {"name not cut", "ida", "and", "ida and "},
      {"symbol after a name", "a!", "!=", "a!= "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConsoleHarness h;
    h.impl().entries = {{c.entry, ""}};
    h.console().feed(c.typed);
    h.console().feed("\t");
    EXPECT_EQ(h.Text(), c.want);
    EXPECT_FALSE(h.console().completionMode());
  }
}

TEST(Console, TabWithSeveralEntriesOpensTheMenu) {
  ConsoleHarness h;
  h.impl().entries = {{"alpha", ""}, {"beta", ""}, {"gamma", ""}};
  h.console().feed("x");
  h.console().feed("\t");
  EXPECT_TRUE(h.console().completionMode());
  EXPECT_EQ(h.console().completion().GetSelected(), 0);
  std::vector<std::string> screen = h.output().Screen();
  ASSERT_EQ(screen.size(), 4u);
  EXPECT_THAT(screen[1], HasSubstr("alpha"));
  EXPECT_THAT(screen[3], HasSubstr("gamma"));

  h.console().feed("\t");
  EXPECT_EQ(h.console().completion().GetSelected(), 1);
  h.console().feed("\t");
  EXPECT_EQ(h.console().completion().GetSelected(), 2);
  h.console().feed("\t");  // on the last entry: closed
  EXPECT_FALSE(h.console().completionMode());
  EXPECT_EQ(h.Text(), "x");
  EXPECT_THAT(h.output().Screen(), ElementsAre("> x"));
}

TEST(Console, MenuKeys) {
  const std::vector<Suggest> entries = {{"alpha", ""}, {"beta", ""}, {"gamma", ""}};
  struct Case {
    const char* label;
    std::vector<std::string> reads;  // after "x" and Tab
    bool mode;
    std::string text;
  };
  const Case cases[] = {
      {"escape closes", {"\x1b"}, false, "x"},
      {"enter inserts the selection", {"\x1b[B", "\n"}, false, "x beta "},
      {"up from the first selects none, enter goes on", {"\x1b[A", "\n"}, false, "x\n"},
      {"up twice wraps to the last", {"\x1b[A", "\x1b[A", "\n"}, false, "x gamma "},
      {"backtab like up", {"\x1b[Z\x1b[Z", "\n"}, false, "x gamma "},
      {"backspace closes and deletes", {"\x7f"}, false, ""},
      {"typing keeps it open", {"y"}, true, "xy"},
      {"control-c closes", {"ab\x03"}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConsoleHarness h;
    h.impl().entries = entries;
    h.console().feed("x");
    h.console().feed("\t");
    ASSERT_TRUE(h.console().completionMode());
    for (const std::string& read : c.reads) {
      h.console().feed(read);
      h.console().flushKeys();  // a pause after each read
    }
    EXPECT_EQ(h.console().completionMode(), c.mode);
    EXPECT_EQ(h.Text(), c.text);
  }
}

TEST(Console, EnterWithNothingSelectedClosesTheMenuFirst) {
  ConsoleHarness h;
  h.impl().entries = {{"alpha", ""}, {"beta", ""}};
  h.console().feed("x");
  h.console().feed("\t");
  h.console().feed("\x1b[A");  // none selected
  h.console().feed("y;\n");
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("xy;"));
  // No menu row is left between the input and what follows.
  EXPECT_THAT(h.output().Screen(), ElementsAre("> xy;", ">"));
}

TEST(Console, TabWithoutEntriesDoesNothing) {
  ConsoleHarness h;
  h.console().feed("x");
  h.console().feed("\t");
  EXPECT_FALSE(h.console().completionMode());
  EXPECT_EQ(h.Text(), "x");
}

// ---------------------------------------------------------------------------
// Reader: Control-C and Control-D

TEST(Console, IdleControlCTwiceWithinHalfASecondExits) {
  const auto t0 = ConsoleClock::now();
  struct Case {
    const char* label;
    std::vector<std::chrono::milliseconds> presses;
    bool exits;
  };
  const Case cases[] = {
      {"single press", {0ms}, false},
      {"400 ms apart", {0ms, 400ms}, true},
      {"600 ms apart", {0ms, 600ms}, false},
      {"600 then 300", {0ms, 600ms, 900ms}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConsoleHarness h;
    for (auto at : c.presses) EXPECT_EQ(h.console().handleRead("\x03", t0 + at), "");
    std::optional<int> code = h.console().TryTakeExitCode();
    EXPECT_EQ(code.has_value(), c.exits);
    if (code) {
      EXPECT_EQ(*code, 0);
    }
  }
}

TEST(Console, ReaderForwardsOtherReads) {
  ConsoleHarness h;
  const auto now = ConsoleClock::now();
  EXPECT_EQ(h.console().handleRead("abc", now), "abc");
  EXPECT_EQ(h.console().handleRead("a\x03", now), "a\x03");  // at the prompt: a key
  EXPECT_FALSE(h.console().TryTakeExitCode().has_value());
  // Control-D queues exit code 0 and is forwarded as well.
  EXPECT_EQ(h.console().handleRead("\x04", now), "\x04");
  EXPECT_EQ(h.console().TryTakeExitCode(), std::optional<int>(0));
}

TEST(Console, ControlCDuringAStatementIsACancelRequest) {
  ConsoleHarness h;
  h.console().SetExecutingCommand(true);
  const auto now = ConsoleClock::now();
  // Nobody waits for the request: dropped, no exit, never blocks. Keys typed
  // ahead of it wait for the prompt; the rest of the read goes with it.
  EXPECT_EQ(h.console().handleRead("\x03", now), "");
  EXPECT_EQ(h.console().handleRead("\x03", now + 10ms), "");
  EXPECT_EQ(h.console().handleRead("ab\x03"
                                   "cd",
                                   now + 20ms),
            "ab");
  EXPECT_EQ(h.console().handleRead("abc", now + 30ms), "abc");
  EXPECT_FALSE(h.console().TryTakeExitCode().has_value());
  h.console().SetExecutingCommand(false);
}

TEST(Console, SignalsBecomeExitCodes) {
  struct Case {
    int signo;
    int code;
  };
  for (Case c : {Case{SIGINT, 0}, Case{SIGTERM, 1}, Case{SIGQUIT, 0}}) {
    SCOPED_TRACE(c.signo);
    ConsoleHarness h;
    h.console().handleSignal(c.signo);
    EXPECT_EQ(h.console().TryTakeExitCode(), std::optional<int>(c.code));
  }
  ConsoleHarness h;
  h.console().handleSignal(SIGWINCH);
  EXPECT_FALSE(h.console().TryTakeExitCode().has_value());
}

TEST(Console, ExitQueueHoldsSixteenCodes) {
  ConsoleHarness h;
  for (int i = 0; i < 20; ++i) h.console().queueExit(i);
  int taken = 0;
  while (h.console().TryTakeExitCode()) ++taken;
  EXPECT_EQ(taken, 16);
}

// ---------------------------------------------------------------------------
// Statements

TEST(Console, StatementShowsTheWaitAnimationAndItsOutput) {
  ConsoleHarness h;
  h.impl().hold = true;
  h.impl().on_submit = [&](const std::string&) { h.console().Println("row 1"); };
  std::thread loop([&] { h.console().feed("go;\n"); });
  ASSERT_TRUE(WaitFor([&] { return h.console().ExecutingCommand(); }));
  // The first tick shows the second frame; the cursor is hidden meanwhile.
  ASSERT_TRUE(WaitFor([&] { return h.output().bytes().find("\u259B") != std::string::npos; }));
  EXPECT_THAT(h.output().bytes(), HasSubstr("\x1b[?25l"));
  h.impl().Release();
  loop.join();
  EXPECT_FALSE(h.console().ExecutingCommand());
  std::string bytes = h.output().bytes();
  EXPECT_THAT(bytes.substr(bytes.rfind("\u259B")), HasSubstr("\x1b[?25h"));
  EXPECT_THAT(h.output().Screen(), ElementsAre("> go;", "row 1", ">"));
}

TEST(Console, LongStatementShowsElapsedTime) {
  ConsoleHarness h;
  h.impl().hold = true;
  std::thread loop([&] { h.console().feed("go;\n"); });
  ASSERT_TRUE(WaitFor([&] { return h.output().bytes().find("   1s") != std::string::npos; }));
  h.impl().Release();
  loop.join();
  EXPECT_THAT(h.output().Screen(), ElementsAre("> go;", ">"));
}

// Control-C during a statement ends the wait at once: the prompt comes back
// with the notice, the statement's context is cancelled, what it prints
// afterwards is dropped, and the next statement waits for it to end.
TEST(Console, ControlCEndsTheWaitAtOnce) {
  ConsoleHarness h;
  h.impl().hold = true;
  h.impl().after_hold = [&h] { h.console().Println("late rows"); };
  std::thread loop([&] { h.console().feed("go;\n"); });
  // The reader hands requests only to a submit that waits for them, which it
  // does once the statement runs.
  ASSERT_TRUE(WaitFor([&] { return h.impl().Submitted().size() == 1; }));
  h.console().handleRead("\x03", ConsoleClock::now());
  loop.join();  // submit returned while the statement still runs
  EXPECT_FALSE(h.console().ExecutingCommand());
  EXPECT_EQ(h.impl().finished, 0);
  EXPECT_FALSE(h.console().TryTakeExitCode().has_value());
  EXPECT_THAT(h.output().Screen(), ElementsAre("> go;", std::string(kCancelledNotice), ">"));
  // The cursor is visible again.
  std::string bytes = h.output().bytes();
  EXPECT_LT(bytes.rfind("\x1b[?25l"), bytes.rfind("\x1b[?25h"));

  h.impl().hold = false;  // the next statement runs at once...
  std::thread next([&] { h.console().feed("next;\n"); });
  std::this_thread::sleep_for(100ms);
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("go;"));  // ...after the first ended
  h.impl().Release();
  next.join();
  EXPECT_TRUE(h.impl().cancelled);
  EXPECT_EQ(h.impl().finished, 2);
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("go;", "next;"));
  const std::vector<std::string> screen = h.output().Screen();
  EXPECT_THAT(screen,
              ElementsAre("> go;", std::string(kCancelledNotice), "> next;", "late rows", ">"));
}

// A Control-C anywhere in a read cancels the wait it falls in, whatever came
// before it in that read: the Enter that started the statement, or keys
// typed ahead while it runs. Those keys wait for the prompt; the Control-C
// takes the rest of its read with it.
TEST(ConsoleRun, ControlCAnywhereInAReadCancelsTheWait) {
  struct Case {
    const char* label;
    std::string first;  // the read that starts the statement
    std::string later;  // a read while it runs; empty for none
    std::string left;   // the input afterwards
  };
  const Case cases[] = {
      {"after the Enter",
       "go;\n\x03"
       "dropped",
       "", ""},
      {"after the Enter and keys typed ahead",
       "go;\nab\x03"
       "dropped",
       "", "ab"},
      {"after keys typed during the wait", "go;\n",
       "ab\x03"
       "dropped",
       "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConsoleHarness h(false);
    h.impl().hold = true;
    std::thread loop([&] { h.console().Run(); });
    ASSERT_TRUE(WaitFor([&] { return h.setups_ == 1; }));
    h.Write(c.first);
    if (!c.later.empty()) {
      ASSERT_TRUE(WaitFor([&] { return h.impl().Submitted().size() == 1; }));
      std::this_thread::sleep_for(30ms);  // the wait has begun
      h.Write(c.later);
    }
    ASSERT_TRUE(WaitFor([&] {
      for (const std::string& row : h.output().Screen()) {
        if (row == kCancelledNotice) return true;
      }
      return false;
    })) << ::testing::PrintToString(h.output().Screen());
    ASSERT_TRUE(WaitFor([&] { return !h.console().ExecutingCommand(); }));
    std::this_thread::sleep_for(30ms);  // the keys after the wait are handled
    EXPECT_EQ(h.Text(), c.left);
    EXPECT_EQ(h.impl().finished, 0);  // still held: the wait did not wait for it
    EXPECT_THAT(h.impl().Submitted(), ElementsAre("go;"));
    h.impl().Release();
    h.Write("\x04");
    loop.join();
  }
}

// Each way out says what the statement side wants said (a transaction left
// open); without a notice nothing more is printed.
TEST(ConsoleRun, ExitNoticeOnEveryWayOut) {
  const std::function<void(ConsoleHarness&)> ways[] = {
      [](ConsoleHarness& h) { h.Write("\x04"); },
      [](ConsoleHarness& h) { h.console().queueExit(0); },
  };
  for (const auto& way_out : ways) {
    for (const std::string notice : {"", "A transaction is open."}) {
      SCOPED_TRACE(notice);
      ConsoleHarness h(false);
      h.impl().exit_notice = notice;
      std::thread loop([&] { h.console().Run(); });
      ASSERT_TRUE(WaitFor([&] { return h.setups_ == 1; }));
      way_out(h);
      loop.join();
      const std::vector<std::string> screen = h.output().Screen();
      if (notice.empty()) {
        EXPECT_THAT(h.output().bytes(), Not(HasSubstr("transaction")));
      } else {
        EXPECT_THAT(screen, ::testing::Contains(notice));
      }
    }
  }
}

TEST(Console, AsyncTextsPrintWhileAStatementRuns) {
  ConsoleHarness h;
  h.impl().hold = true;
  h.impl().on_submit = [&](const std::string&) { h.console().AsyncPrintf("later"); };
  std::thread loop([&] { h.console().feed("go;\n"); });
  ASSERT_TRUE(WaitFor([&] { return h.output().bytes().find("later") != std::string::npos; }));
  h.impl().Release();
  loop.join();
  EXPECT_THAT(h.output().Screen(), ElementsAre("> go;", "later", ">"));
}

// ---------------------------------------------------------------------------
// Printers

TEST(Console, Printers) {
  ConsoleHarness h;
  h.console().Printf("a");
  h.console().Println("b");
  h.console().Println("c\n");
  h.console().Errorf("bad");
  h.console().Errorf("");
  EXPECT_THAT(h.output().Screen(), ElementsAre("> ab", "c", "bad"));
  // Red on the default background, then the colour reset.
  std::string bytes = h.output().bytes();
  size_t red = bytes.find(Sgr(prompt::Color::Red));
  ASSERT_NE(red, std::string::npos);
  EXPECT_LT(red, bytes.find("bad"));
  EXPECT_THAT(bytes.substr(bytes.find("bad")), HasSubstr(Sgr(prompt::Color::DefaultColor)));
}

TEST(Console, PrefixAndClear) {
  ConsoleHarness h;
  h.console().SetPrefix("me> ", prompt::Color::Yellow);
  h.console().feed("abc");
  h.console().Clear();
  EXPECT_EQ(h.Text(), "");
  h.console().renderer().RenderPrefix();
  EXPECT_THAT(h.output().Screen(), ElementsAre("me>"));
}

// ---------------------------------------------------------------------------
// The loop

TEST(ConsoleRun, ControlDReturnsAndRestoresTheTerminal) {
  ConsoleHarness h(false);
  int result = -1;
  std::thread loop([&] { result = h.console().Run(); });
  ASSERT_TRUE(WaitFor([&] { return h.setups_ == 1; }));
  h.Write("show;\n");
  ASSERT_TRUE(WaitFor([&] { return h.impl().Submitted().size() == 1; }));
  h.Write("\x04");
  loop.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(h.teardowns_, 1);
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("show;"));
}

TEST(ConsoleRun, ExitCodesEndTheProcessAfterRestoringTheTerminal) {
  struct Case {
    const char* label;
    std::function<void(ConsoleHarness&)> act;
    int code;
  };
  const Case cases[] = {
      {"exit statement",
       [](ConsoleHarness& h) {
         h.impl().on_submit = [&h](const std::string&) { h.console().Quit(); };
         h.Write("exit\n");
       },
       0},
      {"double control-c",
       [](ConsoleHarness& h) {
         h.Write("\x03");
         std::this_thread::sleep_for(60ms);  // two reads, not one
         h.Write("\x03");
       },
       0},
      {"sigterm", [](ConsoleHarness& h) { h.console().handleSignal(SIGTERM); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConsoleHarness h(false);
    int result = -1;
    std::thread loop([&] { result = h.console().Run(); });
    ASSERT_TRUE(WaitFor([&] { return h.setups_ == 1; }));
    c.act(h);
    loop.join();
    EXPECT_EQ(result, c.code);
    EXPECT_EQ(h.ended_with_, c.code);
    EXPECT_EQ(h.teardowns_, 1);
  }
}

TEST(ConsoleRun, NoPromptAfterAnExitStatement) {
  ConsoleHarness h(false);
  h.impl().on_submit = [&h](const std::string&) { h.console().Quit(); };
  std::thread loop([&] { h.console().Run(); });
  ASSERT_TRUE(WaitFor([&] { return h.setups_ == 1; }));
  h.Write("exit\n");
  loop.join();
  EXPECT_THAT(h.output().Screen(), ElementsAre("> exit"));
}

TEST(ConsoleRun, LoneEscapeClosesTheMenuAfterAPause) {
  ConsoleHarness h(false);
  h.impl().entries = {{"alpha", ""}, {"beta", ""}};
  std::thread loop([&] { h.console().Run(); });
  ASSERT_TRUE(WaitFor([&] { return h.setups_ == 1; }));
  h.Write("x\t");
  ASSERT_TRUE(WaitFor([&] { return h.console().completionMode(); }));
  h.Write("\x1b");
  ASSERT_TRUE(WaitFor([&] { return !h.console().completionMode(); }));
  EXPECT_EQ(h.Text(), "x");
  h.Write("\x04");
  loop.join();
}

// A closed pipe, /dev/null, or a terminal that hung up while SIGHUP is
// ignored: the console ends as on Control-D instead of waiting forever.
TEST(ConsoleRun, EndOfInputEndsTheConsole) {
  {
    SCOPED_TRACE("closed pipe");
    ConsoleHarness h(false);
    int result = -1;
    std::thread loop([&] { result = h.console().Run(); });
    ASSERT_TRUE(WaitFor([&] { return h.setups_ == 1; }));
    h.Write("abc");
    h.CloseInput();
    loop.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(h.teardowns_, 1);
  }
  {
    SCOPED_TRACE("terminal gone (EIO)");
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    FakeImplementation impl(MakeTempDir());
    SharedOutput output;
    std::atomic<int> setups{0}, teardowns{0};
    std::optional<int> ended;
    ConsoleOptions options =
        FakeTerminalOptions(slave, &setups, &teardowns, output, [&](int code) { ended = code; });
    Console console(&impl, std::move(options));
    int result = -1;
    std::thread loop([&] { result = console.Run(); });
    ASSERT_TRUE(WaitFor([&] { return setups == 1; }));
    ::close(master);
    loop.join();
    EXPECT_EQ(ended.value_or(result), 0);
    EXPECT_EQ(teardowns, 1);
    ::close(slave);
    std::filesystem::remove_all(impl.GetTempDir());
  }
}

// One turn of the reader takes everything waiting, not one read: a paste
// of 200 KB goes in at once rather than 1 KB every poll interval.
TEST(Console, ReaderTakesAllWaitingInputInOneTurn) {
  ConsoleHarness h;
  constexpr size_t kPaste = 200 * 1024;
  ASSERT_GE(::fcntl(h.write_fd(), F_SETPIPE_SZ, static_cast<int>(kPaste)),
            static_cast<int>(kPaste));
  const std::string paste(kPaste, 'x');
  h.Write(paste);
  EXPECT_TRUE(h.console().readAvailable());
  size_t taken = 0;
  while (std::optional<std::string> bytes = h.console().TryTakeBytes()) {
    EXPECT_LE(bytes->size(), maxReadBytes);
    taken += bytes->size();
  }
  EXPECT_EQ(taken, kPaste);
  // Nothing waits: the turn ends without blocking; a closed input ends it.
  EXPECT_TRUE(h.console().readAvailable());
  h.CloseInput();
  EXPECT_FALSE(h.console().readAvailable());
  EXPECT_EQ(h.console().TryTakeExitCode(), std::optional<int>(0));
}

TEST(ConsoleRun, KeysTypedDuringAStatementWaitForIt) {
  ConsoleHarness h(false);
  h.impl().hold = true;
  std::thread loop([&] { h.console().Run(); });
  ASSERT_TRUE(WaitFor([&] { return h.setups_ == 1; }));
  h.Write("one;\n");
  ASSERT_TRUE(WaitFor([&] { return h.console().ExecutingCommand(); }));
  h.Write("two;\n");
  std::this_thread::sleep_for(50ms);
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("one;"));
  h.impl().Release();
  ASSERT_TRUE(WaitFor([&] { return h.impl().Submitted().size() == 2; }));
  h.Write("\x04");
  loop.join();
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("one;", "two;"));
}

}  // namespace
}  // namespace halvane::cli
