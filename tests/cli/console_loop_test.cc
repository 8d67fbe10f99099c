// The console's loop and its other threads: the reader's Control-C and
// Control-D, signals, statements with their wait and cancel, and the ways
// out of Run.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "cli/console_harness.h"

namespace halvane::cli {
namespace {

using ::halvane::cli::testing::ConsoleHarness;
using ::halvane::cli::testing::FakeImplementation;
using ::halvane::cli::testing::MakeTempDir;
using ::halvane::cli::testing::WaitFor;
using ::halvane::testing::FakeTerminalOptions;
using ::halvane::testing::SharedOutput;

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// ---------------------------------------------------------------------------
// Reader: Control-C and Control-D

// Two Control-C within half a second end the console, whether they come in
// two reads or in one (a paste, a double press over a slow link). One
// Control-C after other keys in a read is the prompt's key.
TEST(Console, IdleControlCTwiceWithinHalfASecondExits) {
  const auto t0 = ConsoleClock::now();
  struct Read {
    std::chrono::milliseconds at;
    std::string bytes;
    std::string forwarded;
  };
  struct Case {
    const char* label;
    std::vector<Read> reads;
    bool exits;
  };
  const Case cases[] = {
      {"single press", {{0ms, "\x03", ""}}, false},
      {"400 ms apart", {{0ms, "\x03", ""}, {400ms, "\x03", ""}}, true},
      {"600 ms apart", {{0ms, "\x03", ""}, {600ms, "\x03", ""}}, false},
      {"600 then 300", {{0ms, "\x03", ""}, {600ms, "\x03", ""}, {900ms, "\x03", ""}}, true},
      {"two in one read", {{0ms, "\x03\x03", ""}}, true},
      {"two in one read among keys",
       {{0ms,
         "\x03"
         "ab\x03",
         ""}},
       true},
      {"two after keys in one read", {{0ms, "ab\x03\x03", "ab\x03\x03"}}, true},
      {"one after keys", {{0ms, "ab\x03", "ab\x03"}}, false},
      {"a press, then one read of two 600 ms later",
       {{0ms, "\x03", ""}, {600ms, "x\x03y\x03", "x\x03y\x03"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConsoleHarness h;
    for (const Read& read : c.reads) {
      EXPECT_EQ(h.console().handleRead(read.bytes, t0 + read.at), read.forwarded);
    }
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
  for (Case c : {Case{SIGINT, 0}, Case{SIGTERM, 1}, Case{SIGQUIT, 0}, Case{SIGHUP, 129}}) {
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

// The notice of a cancel says that nothing was sent only when the runner,
// which the cancel ends, reports so in time; otherwise the statement may
// still complete on the service.
TEST(Console, TheCancelNoticeSaysWhetherTheStatementWasSent) {
  struct Case {
    const char* label;
    bool ends_at_the_cancel;
    bool sent_nothing;
    std::string_view notice;
  };
  const Case cases[] = {
      {"ended, nothing sent", true, true, kNotSentNotice},
      {"ended, sent", true, false, kCancelledNotice},
      {"still running", false, true, kCancelledNotice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConsoleHarness h;
    h.impl().until_cancelled = c.ends_at_the_cancel;
    h.impl().hold = !c.ends_at_the_cancel;
    h.impl().sent_nothing = c.sent_nothing;
    std::thread loop([&] { h.console().feed("go;\n"); });
    ASSERT_TRUE(WaitFor([&] { return h.impl().Submitted().size() == 1; }));
    h.console().handleRead("\x03", ConsoleClock::now());
    loop.join();
    EXPECT_THAT(h.output().Screen(), ElementsAre("> go;", std::string(c.notice), ">"));
    EXPECT_FALSE(h.impl().cancelled_at_start);
    EXPECT_EQ(h.impl().finished, c.ends_at_the_cancel ? 1 : 0);
  }
}

// Enter and Control-C in one read: the statement is cancelled before it
// starts, so nothing of it goes out, and the notice says so.
TEST(Console, ControlCInTheReadOfTheEnterCancelsBeforeTheStart) {
  ConsoleHarness h;
  h.impl().until_cancelled = true;
  h.impl().sent_nothing = true;
  EXPECT_FALSE(h.console().feed("go;\n\x03"));
  EXPECT_TRUE(h.impl().cancelled_at_start);
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("go;"));
  EXPECT_THAT(h.output().Screen(), ElementsAre("> go;", std::string(kNotSentNotice), ">"));
  EXPECT_FALSE(h.console().ExecutingCommand());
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
    bool before_start;  // the statement was cancelled before it started
  };
  const Case cases[] = {
      {"after the Enter",
       "go;\n\x03"
       "dropped",
       "", "", true},
      {"after the Enter and keys typed ahead",
       "go;\nab\x03"
       "dropped",
       "", "ab", true},
      {"after keys typed during the wait", "go;\n",
       "ab\x03"
       "dropped",
       "ab", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConsoleHarness h(false);
    h.impl().hold = true;
    std::thread loop([&] { h.console().Run(); });
    ASSERT_TRUE(WaitFor([&] { return h.setups_ == 1; }));
    h.Write(c.first);
    if (!c.later.empty()) {
      // The wait takes cancel requests from before the statement starts.
      ASSERT_TRUE(WaitFor([&] { return h.impl().Submitted().size() == 1; }));
      h.Write(c.later);
    }
    ASSERT_TRUE(WaitFor([&] {
      for (const std::string& row : h.output().Screen()) {
        if (row == kCancelledNotice) return true;
      }
      return false;
    })) << ::testing::PrintToString(h.output().Screen());
    ASSERT_TRUE(WaitFor([&] { return !h.console().ExecutingCommand(); }));
    // The keys after the wait are handled: the prompt shows them.
    const std::string prompt_row = c.left.empty() ? ">" : "> " + c.left;
    ASSERT_TRUE(WaitFor([&] { return h.output().Screen().back() == prompt_row; }))
        << ::testing::PrintToString(h.output().Screen());
    EXPECT_EQ(h.Text(), c.left);
    EXPECT_EQ(h.impl().finished, 0);  // still held: the wait did not wait for it
    EXPECT_THAT(h.impl().Submitted(), ElementsAre("go;"));
    EXPECT_EQ(h.impl().cancelled_at_start, c.before_start);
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
      {"two control-c in one read", [](ConsoleHarness& h) { h.Write("\x03\x03"); }, 0},
      {"sigterm", [](ConsoleHarness& h) { h.console().handleSignal(SIGTERM); }, 1},
      {"sighup", [](ConsoleHarness& h) { h.console().handleSignal(SIGHUP); }, 129},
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

// SIGHUP (the terminal closed) ends the console with status 129 like SIGTERM
// ends it: the notice goes to standard error, where it may still be
// written (not to the terminal, likely gone), and the debug log gets its end
// line.
TEST(ConsoleRun, HangupSaysTheNoticeOnStandardErrorAndLogsTheEnd) {
  int errors[2];
  ASSERT_EQ(::pipe2(errors, O_CLOEXEC | O_NONBLOCK), 0);
  std::string log_path;
  ConsoleHarness h(false, [&](ConsoleOptions& options) {
    options.error_fd = errors[1];
    options.log_path = MakeTempDir() + "hv.log";
    log_path = options.log_path;
  });
  h.impl().exit_notice = "A transaction is open.";
  int result = -1;
  std::thread loop([&] { result = h.console().Run(); });
  ASSERT_TRUE(WaitFor([&] { return h.setups_ == 1; }));
  h.console().handleSignal(SIGHUP);
  loop.join();
  EXPECT_EQ(result, 129);
  EXPECT_EQ(h.ended_with_, 129);
  EXPECT_EQ(h.teardowns_, 1);
  char said[256] = {};
  EXPECT_EQ(::read(errors[0], said, sizeof said), 23);
  EXPECT_STREQ(said, "A transaction is open.\n");
  EXPECT_THAT(h.output().bytes(), Not(HasSubstr("transaction")));
  std::ifstream in(log_path);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(log, HasSubstr("[SIGNAL] Catch SIGHUP\n"));
  EXPECT_THAT(log, HasSubstr("[INFO] Exit with code 129\n"));
  ::close(errors[0]);
  ::close(errors[1]);
  std::filesystem::remove_all(std::filesystem::path(log_path).parent_path());
}

// A terminal that closes ends the input a moment before its SIGHUP comes:
// the console still ends as a hangup, not as on Control-D.
TEST(ConsoleRun, InputThatEndsWithAHangupEndsAsAHangup) {
  ConsoleHarness h(false, [](ConsoleOptions& options) { options.watch_signals = true; });
  int result = -1;
  std::thread loop([&] { result = h.console().Run(); });
  // The handler is in place before the signal is sent.
  ASSERT_TRUE(WaitFor([] {
    struct sigaction action {};
    return ::sigaction(SIGHUP, nullptr, &action) == 0 && action.sa_handler != SIG_DFL;
  }));
  h.CloseInput();
  std::this_thread::sleep_for(40ms);
  ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  loop.join();
  EXPECT_EQ(result, 129);
  EXPECT_EQ(h.ended_with_, 129);
}

}  // namespace
}  // namespace halvane::cli
