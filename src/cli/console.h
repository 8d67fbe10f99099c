// Console: the interactive terminal loop. It puts the terminal into raw mode,
// reads keys on a reader thread, decodes them, applies the key bindings to the
// render buffer, drives the completion menu and the history, and runs each
// submitted text on a statement runner thread while it shows a wait animation
// and handles Control-C. Everything about SQL and the service goes through
// ConsoleImplementation; the console is the statement side's printer while it
// runs.
//
// Threads: the main loop (Run: every key, completion and edit); the reader
// (polls the input every 10 ms and takes all that waits, handles Control-C and
// Control-D itself, and treats the end of the input as Control-D unless a
// SIGHUP comes with it); the signal watcher; one statement runner per
// submitted text. They meet through
// the byte queue (1024 reads), the exit queue (16 codes), a window-size slot
// and the cancel hand-over, which accepts a request only while submit waits
// for one. renderLock_ is held around every terminal write (it is recursive
// so that a completer that prints from the main loop cannot deadlock).
//
// Cancel: Control-C (or Control-D) while a statement runs ends the wait at
// once, wherever it stands in a read: after typed-ahead keys, or after the
// Enter that started the statement. The statement's context is cancelled
// (its request is aborted), what its runner still prints is dropped, and the
// runner is joined before the next statement starts. The notice waits
// briefly for the runner to end: only a runner that reports that nothing of
// its text was sent makes it say so.
//
// Ending: an exit code taken by the main loop breaks the line, says the
// statement side's exit notice (a transaction left open), restores the
// terminal and ends the process (ConsoleOptions::end_process); Control-D ends
// Run, which does the same on its way out. After SIGHUP the terminal is
// likely gone: the notice goes to standard error instead.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/bounded_queue.h"
#include "cli/console_implementation.h"
#include "cli/debug_log.h"
#include "cli/history.h"
#include "cli/key_bindings.h"
#include "cli/key_decoder.h"
#include "cli/prompt/buffer.h"
#include "cli/prompt/completion.h"
#include "cli/prompt/console_io.h"
#include "cli/prompt/key.h"
#include "cli/prompt/render_buffer.h"
#include "cli/signals.h"

namespace halvane::cli {

using ConsoleClock = std::chrono::steady_clock;

// Two idle Control-C presses closer than this end the console.
inline constexpr std::chrono::milliseconds LONG_OP_INTERVAL{500};
inline constexpr size_t maxReadBytes = 1024;
inline constexpr std::chrono::milliseconds kPollInterval{10};
inline constexpr std::chrono::milliseconds kAnimationTick{200};
// Input held back as the start of a longer key sequence (a lone Escape) is
// taken as it stands once nothing more has come for this long.
inline constexpr std::chrono::milliseconds kEscapeTimeout{100};
// The wait status shows the elapsed time once a statement runs longer.
inline constexpr std::chrono::seconds kShowElapsedAfter{1};
inline constexpr size_t kByteQueueSize = 1024;
inline constexpr size_t kExitQueueSize = 16;
inline constexpr size_t kAsyncPrinterSize = 1024;
// ▙ ▛ ▜ ▟
inline constexpr std::string_view waitAnimation[] = {"\u2599", "\u259B", "\u259C", "\u259F"};
// Printed when Control-C ends the wait for a statement: the first when the
// statement may have reached the service, the second when it is known that
// nothing of it did.
inline constexpr std::string_view kCancelledNotice =
    "Cancelled here; the statement may still complete on the service.";
inline constexpr std::string_view kNotSentNotice =
    "Cancelled before it was sent: nothing of it reached the service.";
// How long a cancel waits for the statement runner to say whether anything
// was sent. A cancelled request ends within a twentieth of a second.
inline constexpr std::chrono::milliseconds kCancelReportWait{300};
// The exit code after SIGHUP, as a shell reports a process that it ended
// (128 + SIGHUP).
inline constexpr int kHangupExitCode = 129;
// A terminal that closes ends the input and sends SIGHUP about at once; the
// end of the input waits this long for the signal, which decides the end.
inline constexpr std::chrono::milliseconds kHangupGrace{200};

// " 1h 2m 5s": whole hours, minutes and seconds, each only when above 0 (a
// zero hour or minute between others is left out). Empty under one second.
std::string prettyDuration(std::chrono::nanoseconds d);

// Seams for tests; the defaults are the real terminal and process.
struct ConsoleOptions {
  int input_fd = 0;                                   // what the reader polls
  std::unique_ptr<prompt::ConsoleParser> parser;      // null: VT100Parser on input_fd
  std::unique_ptr<prompt::ConsoleWriter> writer;      // null: VT100Writer on stdout
  std::string log_path = std::string(kDebugLogPath);  // empty: no debug log
  int error_fd = 2;                                   // where the exit notice goes after SIGHUP
  bool watch_signals = true;
  // Whether the printers colour their output; unset: when standard output is
  // a terminal.
  std::optional<bool> colors;
  // Ends the process with the code; null: flush stdio and _exit. When it
  // returns (tests), Run returns the code.
  std::function<void(int)> end_process;
};

class Console : public ConsoleControl {
 public:
  // Loads the history from the implementation's GetTempDir + "history.log".
  // Requires: `implementation` outlives the console.
  Console(ConsoleImplementation* implementation, ConsoleOptions options = {});
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The loop. Returns 0 when Control-D ended it; any other end goes through
  // the exit queue and end_process (the code is returned if that returns).
  int Run();

  // consolePrinter: finished texts, written under the render lock.
  void Errorf(std::string_view text) override;  // red, line end added
  void Printf(std::string_view text) override;
  void Println(std::string_view text) override;
  bool Colored() const override { return colors_; }
  // Queued and printed by a waiting submit; waits while 1024 are queued.
  void AsyncPrintf(std::string_view text);

  // ConsoleControl.
  void Quit() override;
  void Clear() override;
  void SetPrefix(const std::string& text, prompt::Color color) override;

  void SetExecutingCommand(bool executing);
  bool ExecutingCommand() const;

  DebugLog& log() { return log_; }

  // ---- Loop steps, public so that tests can drive them without a terminal.

  // Handles one read: true when Control-D ended the loop. A key sequence cut
  // at the end of the read waits for the next read or for flushKeys.
  bool feed(std::string_view bytes);
  // Handles input held back by feed as it stands (after a pause); true when
  // Control-D ended the loop.
  bool flushKeys();
  bool processText(prompt::Key key, std::u32string_view text);
  // The reader's part of one read at time `now`: Control-C and Control-D
  // handling. The part of `bytes` that goes on to the main loop (empty for
  // none): a Control-C during a statement takes the rest of the read with it.
  std::string_view handleRead(std::string_view bytes, ConsoleClock::time_point now);
  void handleSignal(int signo);
  // The reader's turn: takes everything waiting on the input, one read of up
  // to maxReadBytes at a time, so that a paste goes in as fast as it
  // arrives. False once the input has ended (handled as Control-D).
  bool readAvailable();
  std::optional<std::string> TryTakeBytes() { return bytesCh_.TryPop(); }
  // Queues an exit code (dropped when 16 are waiting).
  void queueExit(int code);
  std::optional<int> TryTakeExitCode() { return exitCh_.TryPop(); }

  prompt::RenderBuffer& renderer() { return *renderer_; }
  const History& history() const { return history_; }
  bool completionMode() const { return completionMode_; }
  const prompt::CompletionManager& completion() const { return completion_; }

 private:
  void Log(std::string_view line) { log_.Log(line); }
  void setUp();
  void tearDown();
  void readBuffer();
  // The input ended (a closed pipe or terminal): as Control-D.
  void endOfInput();
  void initKeyReader();
  // What an action leaves to do: nothing, the prompt's binding of the key
  // (after a menu action), or ending the loop.
  enum class Outcome { kDone, kGoOn, kEndLoop };
  // The handler of each action of the key-binding tables.
  Outcome runAction(KeyAction action, std::u32string_view text,
                    std::unique_lock<std::recursive_mutex>& lock);
  void complete();
  Outcome acceptCompletion();
  void discardInput();
  void resetInput();
  void insertText(std::u32string_view text);
  // Inserts `text`, or refuses it when it does not fit or the input is cut.
  void takeText(std::u32string_view text);
  // Says how much text did not fit and marks the input as cut.
  void refuseText(size_t left_out);
  void browseHistory(bool older);
  bool handleEnter(std::unique_lock<std::recursive_mutex>& lock);
  void insertCompletion(const prompt::Suggest& entry);
  void clearCompletion();
  void redrawCompletion();
  void submit(const std::string& text);
  bool offerCancel();
  void joinRunners();
  void sayExitNotice();
  // After SIGHUP: on standard error, where it may still be written.
  void sayExitNoticeOnStandardError();
  // `presses` Control-C at the prompt at `now`: two within LONG_OP_INTERVAL
  // queue exit code 0.
  void idleControlC(size_t presses, ConsoleClock::time_point now);
  void stopThreads();

  ConsoleImplementation* implementation_;
  DebugLog log_;
  std::unique_ptr<prompt::ConsoleParser> in_;
  prompt::CompletionManager completion_;
  std::unique_ptr<prompt::RenderBuffer> renderer_;
  History history_;
  std::vector<prompt::KeyBind> keyBindings_;   // not read
  prompt::KeyBindMode keyBindMode_ = "emacs";  // not read
  std::unique_ptr<KeyDecoder> keyDFA_;         // built on the first key

  int inputFd_;
  std::string logPath_;
  bool watchSignals_;
  int errorFd_;
  bool colors_;
  std::function<void(int)> endProcess_;

  BoundedQueue<int> exitCh_{kExitQueueSize};
  BoundedQueue<std::string> bytesCh_{kByteQueueSize};
  std::mutex winSizeMu_;
  std::optional<prompt::WinSize> winSize_;  // guarded by winSizeMu_; newest wins
  std::atomic<bool> exiting_{false};
  std::atomic<bool> hangup_{false};  // SIGHUP came: the terminal is likely gone

  mutable std::mutex executingCommandLock_;
  bool executingCommand_ = false;  // guarded by executingCommandLock_

  std::recursive_mutex renderLock_;
  bool completionMode_ = false;  // main loop only
  // Set by feed while a Control-C follows the key being handled in the same
  // read; a statement that the key starts takes it as a cancel request
  // (controlCTaken_). Main loop only.
  bool controlCAhead_ = false;
  bool controlCTaken_ = false;
  // Text did not fit into the input, which is then never submitted, until
  // it is emptied. A cut input left for the history's browse list is
  // remembered, so that coming back to it brings the mark back (main loop).
  bool inputCut_ = false;
  size_t leftOut_ = 0;  // runes refused since the input was cut
  std::string cutDraft_;

  // The reader's clock of idle Control-C presses (reader thread only).
  std::optional<ConsoleClock::time_point> lastCtrlC_;

  // Submit hand-over state, guarded by submitMu_.
  std::mutex submitMu_;
  std::condition_variable submitCv_;
  bool submitWaiting_ = false;  // a submit accepts cancel requests
  int cancelRequests_ = 0;
  uint64_t submitSerial_ = 0;    // the statement being waited for
  uint64_t finishedSerial_ = 0;  // the last statement that ended
  uint64_t unsentSerial_ = 0;    // the last cancelled one that sent nothing
  std::deque<std::string> asyncPrinter_;
  std::condition_variable asyncRoom_;
  // Runners of cancelled statements, joined before the next one starts.
  std::vector<std::thread> runners_;

  std::atomic<bool> stopping_{false};
  std::thread reader_;
  std::unique_ptr<SignalWatcher> signals_;
  bool setUpDone_ = false;
};

std::unique_ptr<Console> NewConsole(ConsoleImplementation* implementation,
                                    ConsoleOptions options = {});

}  // namespace halvane::cli
