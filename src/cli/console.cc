#include "cli/console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "cli/prompt/vt100_parser.h"
#include "cli/prompt/vt100_writer.h"
#include "common/format.h"
#include "common/utf8.h"
#include "common/write_all.h"

namespace halvane::cli {

using RenderLock = std::unique_lock<std::recursive_mutex>;

namespace {

static_assert(kHangupExitCode == 128 + SIGHUP);

constexpr std::string_view kHistoryFileName = "history.log";

void EndProcess(int code) {
  std::fflush(nullptr);
  // Not exit(): a statement runner may still be working, and static
  // destructors must not run under it.
  ::_exit(code);
}

// The statement runner's flag that the console stopped waiting for it;
// null on every other thread. What a muted run prints is dropped.
thread_local const std::atomic<bool>* t_mutedRun = nullptr;

bool Muted() { return t_mutedRun != nullptr && t_mutedRun->load(); }

std::string WithLineEnd(std::string_view text) {
  std::string line(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  return line;
}

}  // namespace

std::string prettyDuration(std::chrono::nanoseconds d) {
  using std::chrono::duration_cast;
  std::string out;
  auto hours = duration_cast<std::chrono::hours>(d);
  if (hours.count() > 0) {
    out += common::Format(" {}h", hours.count());
    d -= hours;
  }
  auto minutes = duration_cast<std::chrono::minutes>(d);
  if (minutes.count() > 0) {
    out += common::Format(" {}m", minutes.count());
    d -= minutes;
  }
  auto seconds = duration_cast<std::chrono::seconds>(d);
  if (seconds.count() > 0) out += common::Format(" {}s", seconds.count());
  return out;
}

Console::Console(ConsoleImplementation* implementation, ConsoleOptions options)
    : implementation_(implementation),
      completion_(
          [this](const prompt::Document& document) { return implementation_->Completer(document); },
          prompt::maxCompletionSize, [this](const std::string& line) { Log(line); }),
      history_(NewHistory(implementation->GetTempDir() + std::string(kHistoryFileName))),
      inputFd_(options.input_fd),
      logPath_(std::move(options.log_path)),
      watchSignals_(options.watch_signals),
      errorFd_(options.error_fd),
      colors_(options.colors.value_or(::isatty(1) == 1)),
      endProcess_(options.end_process ? std::move(options.end_process) : EndProcess) {
  prompt::Logger logger = [this](const std::string& line) { Log(line); };
  in_ = options.parser ? std::move(options.parser)
                       : std::make_unique<prompt::VT100Parser>(inputFd_, logger);
  std::unique_ptr<prompt::ConsoleWriter> writer =
      options.writer ? std::move(options.writer) : std::make_unique<prompt::VT100Writer>(1);
  renderer_ = std::make_unique<prompt::RenderBuffer>(&completion_, std::move(writer), logger);
  renderer_->SetPrefix("> ", prompt::Color::Cyan);
}

std::unique_ptr<Console> NewConsole(ConsoleImplementation* implementation, ConsoleOptions options) {
  return std::make_unique<Console>(implementation, std::move(options));
}

Console::~Console() {
  stopThreads();
  joinRunners();
  tearDown();
  log_.Close();
}

// ---------------------------------------------------------------------------
// The loop

int Console::Run() {
  if (!logPath_.empty() && log_.Open(logPath_).ok()) Log("[INFO] Logging is enabled.");
  setUp();
  if (!history_.problem().empty()) Errorf(history_.problem());
  {
    RenderLock lock(renderLock_);
    renderer_->RenderPrefix();
  }
  reader_ = std::thread([this] { readBuffer(); });
  if (watchSignals_) {
    signals_ = std::make_unique<SignalWatcher>();
    if (common::Status st = signals_->Start([this](int signo) { handleSignal(signo); }); !st.ok()) {
      Log(common::Format("[ERROR] Cannot watch signals: {}", st.error().message()));
    }
  }

  int code = 0;
  bool endedByExitCode = false;
  ConsoleClock::time_point lastInput = ConsoleClock::now();
  for (;;) {
    if (std::optional<int> exit = exitCh_.TryPop()) {
      // A hangup decides the end even when another code came first: the
      // terminal closed, and its input ended with it.
      const bool hangup = hangup_;
      code = hangup ? kHangupExitCode : *exit;
      {
        RenderLock lock(renderLock_);
        renderer_->BreakLine();
      }
      if (!hangup) sayExitNotice();
      endedByExitCode = true;
      tearDown();
      if (hangup) sayExitNoticeOnStandardError();
      Log(common::Format("[INFO] Exit with code {}", code));
      log_.Close();
      endProcess_(code);
      break;
    }
    if (std::optional<std::string> bytes = bytesCh_.TryPop()) {
      lastInput = ConsoleClock::now();
      if (feed(*bytes)) break;
      continue;
    }
    if (keyDFA_ && keyDFA_->Holding() && ConsoleClock::now() - lastInput >= kEscapeTimeout) {
      if (flushKeys()) break;
      continue;
    }
    std::optional<prompt::WinSize> size;
    {
      std::lock_guard<std::mutex> lock(winSizeMu_);
      size.swap(winSize_);
    }
    if (size) {
      // The terminal may have rewrapped the input's rows: they are drawn
      // again from the buffer.
      RenderLock lock(renderLock_);
      renderer_->UpdateWinSize(*size);
      renderer_->Redraw();
      if (completionMode_) renderer_->RenderCompletion();
      continue;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  // Control-D ended the loop.
  if (!endedByExitCode && !implementation_->ExitNotice().empty()) {
    {
      RenderLock lock(renderLock_);
      renderer_->BreakLine();
    }
    sayExitNotice();
  }
  stopThreads();
  tearDown();
  log_.Close();
  return code;
}

void Console::setUp() {
  RenderLock lock(renderLock_);
  (void)in_->Setup();  // failures are logged by the reader
  renderer_->Setup();
  common::Result<prompt::WinSize> size = in_->GetWinSize();
  renderer_->UpdateWinSize(size.ok() ? *size : prompt::WinSize{});
  setUpDone_ = true;
}

void Console::tearDown() {
  RenderLock lock(renderLock_);
  if (!setUpDone_) return;
  setUpDone_ = false;
  (void)in_->TearDown();
  renderer_->TearDown();
}

void Console::sayExitNotice() {
  const std::string notice = implementation_->ExitNotice();
  if (!notice.empty()) Errorf(notice);
}

void Console::sayExitNoticeOnStandardError() {
  const std::string notice = implementation_->ExitNotice();
  if (notice.empty()) return;
  // A reader of standard error that is gone must not end the process
  // before its end is logged: the write fails instead.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  const common::Status written = common::WriteAll(errorFd_, WithLineEnd(Masked(notice)));
  if (!written.ok()) Log(common::Format("[WARN] Exit notice not shown: {}", notice));
  // A SIGPIPE the write raised is taken before the signal is let through.
  timespec none{};
  while (sigtimedwait(&pipe_signal, nullptr, &none) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void Console::stopThreads() {
  {
    std::lock_guard<std::mutex> lock(submitMu_);  // no AsyncPrintf misses the wake-up
    stopping_ = true;
  }
  bytesCh_.Close();
  asyncRoom_.notify_all();
  if (signals_) {
    signals_->Stop();
    signals_.reset();
    Log("[INFO] stop handleSignals");
  }
  if (reader_.joinable()) reader_.join();
}

void Console::readBuffer() {
  Log("[INFO] readBuffer start");
  for (;;) {
    std::this_thread::sleep_for(kPollInterval);
    if (stopping_) {
      Log("[INFO] stop readBuffer");
      return;
    }
    if (!readAvailable()) return;
  }
}

bool Console::readAvailable() {
  char buf[maxReadBytes];
  for (;;) {
    // Polled first so that a descriptor left blocking never holds the thread.
    pollfd ready{inputFd_, POLLIN, 0};
    int polled = ::poll(&ready, 1, 0);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return true;
    if (polled < 0 || (ready.revents & POLLNVAL) != 0) break;
    ssize_t n = ::read(inputFd_, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Nothing more will come: the end of a pipe or file, or a terminal that is
    // gone (EIO, when SIGHUP is ignored).
    if (n <= 0) break;
    const std::string_view forward =
        handleRead(std::string_view(buf, static_cast<size_t>(n)), ConsoleClock::now());
    if (forward.empty()) continue;
    if (!bytesCh_.Push(std::string(forward))) return false;
  }
  endOfInput();
  return false;
}

void Console::endOfInput() {
  Log("[INFO] End of input");
  // A terminal that closed ends its input and sends SIGHUP: the signal,
  // which may come a moment later, ends the console as a hangup.
  if (watchSignals_) {
    const ConsoleClock::time_point until = ConsoleClock::now() + kHangupGrace;
    while (!hangup_ && !stopping_ && ConsoleClock::now() < until) {
      std::this_thread::sleep_for(kPollInterval);
    }
    if (hangup_) return;
  }
  constexpr std::string_view kControlD = "\x04";
  if (!handleRead(kControlD, ConsoleClock::now()).empty()) {
    (void)bytesCh_.Push(std::string(kControlD));
  }
}

void Console::idleControlC(size_t presses, ConsoleClock::time_point now) {
  // Two in one read are two presses within the interval.
  const bool twice = presses >= 2 || (lastCtrlC_ && now - *lastCtrlC_ < LONG_OP_INTERVAL);
  lastCtrlC_ = now;
  if (twice) queueExit(0);
}

std::string_view Console::handleRead(std::string_view bytes, ConsoleClock::time_point now) {
  if (bytes.empty()) return {};
  const auto control_cs = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\x03'));
  if (bytes[0] == '\x03') {
    if (ExecutingCommand()) {
      offerCancel();
    } else {
      // Each one is a press: two in one read (a paste, a double press over a
      // slow link) end the console as two reads do.
      idleControlC(control_cs, now);
    }
    return {};
  }
  if (bytes[0] == '\x04') {
    if (ExecutingCommand()) offerCancel();
    queueExit(0);
    return bytes;
  }
  // During a statement a Control-C after typed-ahead keys cancels it as
  // well; the keys before it wait for the prompt.
  if (const size_t at = bytes.find('\x03'); at != std::string_view::npos && ExecutingCommand()) {
    offerCancel();
    return bytes.substr(0, at);
  }
  // One Control-C after other keys is the prompt's binding (it empties the
  // input); two are a double press as well.
  if (control_cs >= 2) idleControlC(control_cs, now);
  return bytes;
}

void Console::handleSignal(int signo) {
  switch (signo) {
    case SIGINT:
      Log("[SIGNAL] Catch SIGINT");
      queueExit(0);
      break;
    case SIGTERM:
      Log("[SIGNAL] Catch SIGTERM");
      queueExit(1);
      break;
    case SIGQUIT:
      Log("[SIGNAL] Catch SIGQUIT");
      queueExit(0);
      break;
    case SIGHUP:
      Log("[SIGNAL] Catch SIGHUP");
      hangup_ = true;
      queueExit(kHangupExitCode);
      break;
    case SIGWINCH: {
      Log("[SIGNAL] Catch SIGWINCH");
      common::Result<prompt::WinSize> size = in_->GetWinSize();
      if (!size.ok()) break;
      std::lock_guard<std::mutex> lock(winSizeMu_);
      winSize_ = *size;
      break;
    }
    default:
      break;
  }
}

void Console::queueExit(int code) { exitCh_.TryPush(code); }

// ---------------------------------------------------------------------------
// Statements

void Console::joinRunners() {
  for (std::thread& runner : runners_) {
    if (runner.joinable()) runner.join();
  }
  runners_.clear();
}

void Console::SetExecutingCommand(bool executing) {
  std::lock_guard<std::mutex> lock(executingCommandLock_);
  executingCommand_ = executing;
}

bool Console::ExecutingCommand() const {
  std::lock_guard<std::mutex> lock(executingCommandLock_);
  return executingCommand_;
}

bool Console::offerCancel() {
  {
    std::lock_guard<std::mutex> lock(submitMu_);
    if (!submitWaiting_) return false;  // nobody waits: dropped, never blocks
    ++cancelRequests_;
  }
  submitCv_.notify_all();
  return true;
}

void Console::submit(const std::string& text) {
  // A cancelled statement may still be ending (its request is being
  // aborted): statements never overlap.
  joinRunners();
  SetExecutingCommand(true);
  const common::ExecutionContext context = common::ExecutionContext::WithCancel();
  auto muted = std::make_shared<std::atomic<bool>>(false);
  const ConsoleClock::time_point start = ConsoleClock::now();
  {
    RenderLock lock(renderLock_);
    renderer_->SetWaitStatusMode();
  }

  std::unique_lock<std::mutex> lk(submitMu_);
  const uint64_t serial = ++submitSerial_;
  // A Control-C that came in the same read after the Enter was pressed
  // during this wait: the wait ends at once, and the statement is cancelled
  // before it starts, so that nothing of it goes out.
  const bool cancelledAtStart = controlCAhead_;
  cancelRequests_ = cancelledAtStart ? 1 : 0;
  controlCTaken_ = cancelledAtStart;
  if (cancelledAtStart) {
    muted->store(true);
    context.Cancel();
  }
  submitWaiting_ = true;
  lk.unlock();
  std::thread runner([this, text, context, serial, muted] {
    t_mutedRun = muted.get();
    implementation_->Submit(text, context);
    const bool sent_nothing = context.IsCancelled() && implementation_->SubmitSentNothing();
    t_mutedRun = nullptr;
    {
      std::lock_guard<std::mutex> lock(submitMu_);
      finishedSerial_ = std::max(finishedSerial_, serial);
      if (sent_nothing) unsentSerial_ = serial;
    }
    submitCv_.notify_all();
  });
  lk.lock();

  size_t frame = 0;
  ConsoleClock::time_point nextTick = start + kAnimationTick;
  for (;;) {
    submitCv_.wait_until(lk, nextTick, [&] {
      return finishedSerial_ >= serial || cancelRequests_ > 0 || !asyncPrinter_.empty();
    });
    while (!asyncPrinter_.empty()) {
      std::string line = std::move(asyncPrinter_.front());
      asyncPrinter_.pop_front();
      asyncRoom_.notify_one();
      lk.unlock();
      {
        RenderLock lock(renderLock_);
        renderer_->PrintText(line);
      }
      lk.lock();
    }
    // A statement cancelled before it started gets its notice even when its
    // runner ended before this first look. A cancel from the reader that
    // the statement's end overtook was too late: the rows are shown.
    const bool cancelled = cancelRequests_ > 0 && (cancelledAtStart || finishedSerial_ < serial);
    if (!cancelled && finishedSerial_ >= serial) {
      submitWaiting_ = false;
      lk.unlock();
      runner.join();
      RenderLock lock(renderLock_);
      renderer_->ClearWaitStatus();
      break;
    }
    if (cancelled) {
      // The wait ends at once: the request is aborted, and whatever the
      // statement still prints is dropped, so the prompt stays clean.
      submitWaiting_ = false;
      cancelRequests_ = 0;
      lk.unlock();
      muted->store(true);
      context.Cancel();
      Log("[INFO] Statement cancelled");
      {
        RenderLock lock(renderLock_);
        renderer_->ClearWaitStatus();
      }
      // The service may have received it, unless the runner, which the
      // cancel ends quickly, reports that nothing of it went out.
      lk.lock();
      const bool ended =
          submitCv_.wait_for(lk, kCancelReportWait, [&] { return finishedSerial_ >= serial; });
      const bool sent_nothing = ended && unsentSerial_ == serial;
      lk.unlock();
      Log(sent_nothing ? "[INFO] Nothing of it was sent" : "[INFO] It may have been sent");
      Errorf(sent_nothing ? kNotSentNotice : kCancelledNotice);
      if (ended) {
        runner.join();
      } else {
        runners_.push_back(std::move(runner));  // joined before the next statement
      }
      break;
    }
    const ConsoleClock::time_point now = ConsoleClock::now();
    if (now >= nextTick) {
      frame = (frame + 1) % std::size(waitAnimation);
      const std::string elapsed = prettyDuration(now - start);
      std::string status = now - start > kShowElapsedAfter
                               ? common::Format("{}  {}", waitAnimation[frame], elapsed)
                               : std::string(waitAnimation[frame]);
      lk.unlock();
      {
        RenderLock lock(renderLock_);
        renderer_->UpdateWaitStatus(std::move(status));
      }
      lk.lock();
      nextTick += kAnimationTick;
      if (nextTick <= now) nextTick = now + kAnimationTick;
    }
  }
  SetExecutingCommand(false);
}

// ---------------------------------------------------------------------------
// Printers and control

void Console::Printf(std::string_view text) {
  const std::string masked = Masked(text);
  RenderLock lock(renderLock_);
  if (Muted()) return;
  renderer_->PrintText(masked);
}

void Console::Println(std::string_view text) { Printf(WithLineEnd(text)); }

void Console::Errorf(std::string_view text) {
  const std::string line = WithLineEnd(Masked(text));
  RenderLock lock(renderLock_);
  if (Muted()) return;
  prompt::ConsoleWriter* out = renderer_->GetWriter();
  if (colors_) out->SetColor(prompt::Color::Red, prompt::Color::DefaultColor, false);
  renderer_->PrintText(line);
  if (colors_) out->ResetColor();
}

void Console::AsyncPrintf(std::string_view text) {
  if (Muted()) return;
  std::string line = WithLineEnd(Masked(text));
  {
    std::unique_lock<std::mutex> lk(submitMu_);
    asyncRoom_.wait(lk, [&] { return asyncPrinter_.size() < kAsyncPrinterSize || stopping_; });
    if (stopping_) return;
    asyncPrinter_.push_back(std::move(line));
  }
  submitCv_.notify_all();
}

void Console::Quit() {
  queueExit(0);
  exiting_ = true;
}

void Console::Clear() {
  RenderLock lock(renderLock_);
  resetInput();
  renderer_->Clear();
}

void Console::SetPrefix(const std::string& text, prompt::Color color) {
  RenderLock lock(renderLock_);
  renderer_->SetPrefix(text, color);
}

}  // namespace halvane::cli
