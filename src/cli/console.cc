#include "cli/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "cli/prompt/vt100_parser.h"
#include "cli/prompt/vt100_writer.h"
#include "common/format.h"
#include "common/utf8.h"

namespace halvane::cli {

using prompt::Key;
using RenderLock = std::unique_lock<std::recursive_mutex>;

namespace {

constexpr std::string_view kHistoryFileName = "history.log";

void EndProcess(int code) {
  std::fflush(nullptr);
  // Not exit(): a statement runner may still be working, and static
  // destructors must not run under it.
  ::_exit(code);
}

std::string WithLineEnd(std::string_view text) {
  std::string line(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  return line;
}

bool IsNameRune(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
         c == U'_';
}

// Length of the longest non-empty end of `word` that begins `entry`, runes
// compared after the simple lower-case mapping; 0 when there is none. An end
// that starts inside a name is no typed part of the entry: "ida" and "and"
// share the "a", but deleting it would cut the name.
size_t TypedPartOf(std::u32string_view word, std::u32string_view entry) {
  for (size_t k = std::min(word.size(), entry.size()); k > 0; --k) {
    std::u32string_view tail = word.substr(word.size() - k);
    if (k < word.size() && IsNameRune(tail[0]) && IsNameRune(word[word.size() - k - 1])) continue;
    bool same = true;
    for (size_t i = 0; i < k && same; ++i) {
      same = common::SimpleLower(tail[i]) == common::SimpleLower(entry[i]);
    }
    if (same) return k;
  }
  return 0;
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
  for (std::thread& runner : runners_) {
    if (runner.joinable()) runner.join();
  }
  tearDown();
  log_.Close();
}

// ---------------------------------------------------------------------------
// The loop

int Console::Run() {
  if (!logPath_.empty() && log_.Open(logPath_).ok()) Log("[INFO] Logging is enabled.");
  setUp();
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
  ConsoleClock::time_point lastInput = ConsoleClock::now();
  for (;;) {
    if (std::optional<int> exit = exitCh_.TryPop()) {
      {
        RenderLock lock(renderLock_);
        renderer_->BreakLine();
      }
      tearDown();
      Log(common::Format("[INFO] Exit with code {}", *exit));
      log_.Close();
      endProcess_(*exit);
      code = *exit;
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
    std::string_view bytes(buf, static_cast<size_t>(n));
    if (!handleRead(bytes, ConsoleClock::now())) continue;
    if (!bytesCh_.Push(std::string(bytes))) return false;
  }
  endOfInput();
  return false;
}

void Console::endOfInput() {
  Log("[INFO] End of input");
  constexpr std::string_view kControlD = "\x04";
  if (handleRead(kControlD, ConsoleClock::now())) (void)bytesCh_.Push(std::string(kControlD));
}

bool Console::handleRead(std::string_view bytes, ConsoleClock::time_point now) {
  if (bytes.empty()) return false;
  if (bytes[0] == '\x03') {
    if (ExecutingCommand()) {
      offerCancel();
    } else {
      if (lastCtrlC_ && now - *lastCtrlC_ < LONG_OP_INTERVAL) queueExit(0);
      lastCtrlC_ = now;
    }
    return false;
  }
  if (bytes[0] == '\x04') {
    if (ExecutingCommand()) offerCancel();
    queueExit(0);
  }
  return true;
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
// Keys

void Console::initKeyReader() { keyDFA_ = std::make_unique<KeyDecoder>(); }

bool Console::feed(std::string_view bytes) {
  if (!keyDFA_) initKeyReader();
  for (const KeyEvent& event : keyDFA_->Feed(bytes)) {
    if (processText(event.key, event.text)) return true;
  }
  return false;
}

bool Console::flushKeys() {
  if (!keyDFA_) return false;
  for (const KeyEvent& event : keyDFA_->Flush()) {
    if (processText(event.key, event.text)) return true;
  }
  return false;
}

bool Console::processText(Key key, std::u32string_view text) {
  RenderLock lock(renderLock_);
  if (completionMode_) {
    if (const KeyAction menu = MenuAction(key); menu != KeyAction::kNone) {
      if (runAction(menu, text, lock) == Outcome::kDone) return false;
    }
    // The key goes on to the prompt's binding with the entries brought up
    // to date; the menu stays open unless the action closed it.
    completion_.Update(renderer_->Document());
  }
  return runAction(PromptAction(key), text, lock) == Outcome::kEndLoop;
}

Console::Outcome Console::runAction(KeyAction action, std::u32string_view text, RenderLock& lock) {
  switch (action) {
    case KeyAction::kNone:
      return Outcome::kDone;
    case KeyAction::kMenuNextOrClose:
      if (completion_.IsAtLastItem()) {
        clearCompletion();
      } else {
        completion_.Next();
        redrawCompletion();
      }
      return Outcome::kDone;
    case KeyAction::kMenuClose:
      clearCompletion();
      return Outcome::kDone;
    case KeyAction::kMenuPrevious:
      completion_.Previous();
      redrawCompletion();
      return Outcome::kDone;
    case KeyAction::kMenuNext:
      completion_.Next();
      redrawCompletion();
      return Outcome::kDone;
    case KeyAction::kMenuCloseAndEdit:
      clearCompletion();
      return Outcome::kGoOn;
    case KeyAction::kMenuAccept:
      return acceptCompletion();
    case KeyAction::kComplete:
      complete();
      return Outcome::kDone;
    case KeyAction::kCursorToStart:
      renderer_->CursorToStart();
      return Outcome::kDone;
    case KeyAction::kCursorToEnd:
      renderer_->CursorToEnd();
      return Outcome::kDone;
    case KeyAction::kDiscardInput:
      discardInput();
      return Outcome::kDone;
    case KeyAction::kEndConsole:
      return Outcome::kEndLoop;
    case KeyAction::kSubmitOrNewLine:
      return handleEnter(lock) ? Outcome::kEndLoop : Outcome::kDone;
    case KeyAction::kHistoryOlder:
      browseHistory(/*older=*/true);
      return Outcome::kDone;
    case KeyAction::kHistoryNewer:
      browseHistory(/*older=*/false);
      return Outcome::kDone;
    case KeyAction::kCursorForward:
      renderer_->MoveCursorForward();
      return Outcome::kDone;
    case KeyAction::kCursorBackward:
      renderer_->MoveCursorBackward();
      return Outcome::kDone;
    case KeyAction::kDeleteCurrent:
      renderer_->DeleteCurrent();
      return Outcome::kDone;
    case KeyAction::kDeletePrevious:
      renderer_->DeletePrevious();
      return Outcome::kDone;
    case KeyAction::kInsertText:
      insertText(text);
      return Outcome::kDone;
    case KeyAction::kRedraw:
      renderer_->ClearAndRedraw();
      if (completionMode_) renderer_->RenderCompletion();
      return Outcome::kDone;
  }
  return Outcome::kDone;
}

void Console::complete() {
  int n = completion_.Update(renderer_->Document());
  if (n == 1) {
    prompt::Suggest entry = completion_.GetSuggestions()[0];
    insertCompletion(entry);
  } else if (n >= 2) {
    completionMode_ = true;
    completion_.SetSelected(0);
    renderer_->RenderCompletion();
  }
}

Console::Outcome Console::acceptCompletion() {
  prompt::Suggest entry;
  if (completion_.GetSelectedSuggestion(&entry)) {
    insertCompletion(entry);
    return Outcome::kDone;
  }
  // The menu goes before the input is submitted or continued.
  clearCompletion();
  return Outcome::kGoOn;
}

void Console::discardInput() {
  clearCompletion();
  renderer_->BreakLine();
  resetInput();
  renderer_->RenderPrefix();
}

void Console::resetInput() {
  renderer_->ResetBuffer();
  inputCut_ = false;
  cutDraft_.clear();
}

void Console::insertText(std::u32string_view text) {
  if (renderer_->InsertText(text) > 0) refuseText();
  if (completionMode_) {
    renderer_->clearLinesBelowBuffer();
    completion_.Update(renderer_->Document());
    renderer_->RenderCompletion();
  }
}

void Console::refuseText() {
  inputCut_ = true;
  renderer_->RenderNotice(
      common::Format("Text past {} characters a line or {} lines was not inserted.",
                     prompt::bufferMaxLen, prompt::bufferMaxLines));
}

void Console::browseHistory(bool older) {
  const std::string current = renderer_->Text();
  auto [entry, moved] = older ? history_.Older(current) : history_.Newer(current);
  if (!moved) return;
  // A cut input waits in the history's browse list; coming back to it
  // brings the mark back too.
  if (inputCut_) cutDraft_ = current;
  const bool entry_cut = renderer_->SetText(entry) > 0;
  inputCut_ = entry_cut || (!cutDraft_.empty() && entry == cutDraft_);
  if (entry_cut) refuseText();
}

bool Console::handleEnter(RenderLock& lock) {
  const std::string text = renderer_->Text();
  if (!implementation_->ShouldSubmit(text)) {
    if (renderer_->InsertText(U"\n") > 0) refuseText();
    return false;
  }
  if (inputCut_) {
    // Never sent: it is not what was typed or pasted.
    renderer_->RenderNotice("The input was cut at its limit and is not sent; Control-U clears it.");
    return false;
  }
  renderer_->BreakLine();
  Log(common::Format("[History] {}", text));
  resetInput();
  common::Status added = common::OkStatus();
  if (!text.empty()) added = history_.Add(text);
  lock.unlock();
  if (!added.ok()) Errorf(added.error().message());
  submit(text);
  lock.lock();
  if (!exiting_) renderer_->RenderPrefix();
  return false;
}

// The entry replaces the part of the word before the cursor that it
// continues ("SEL" becomes "select"), so a finished word is not doubled; an
// entry that continues nothing is added as a word of its own.
void Console::insertCompletion(const prompt::Suggest& entry) {
  completionMode_ = false;
  const prompt::Document document = renderer_->Document();
  const std::u32string word = common::DecodeUtf8(document.GetWordBeforeCursor());
  const std::u32string runes = common::DecodeUtf8(entry.Text);
  std::u32string insert;
  if (size_t typed = TypedPartOf(word, runes); typed > 0) {
    for (size_t i = 0; i < typed; ++i) renderer_->DeletePrevious();
  } else {
    char32_t before = document.GetCharRelativeToCursor(-1);
    if (before != U' ' && before != U'\n') insert.push_back(U' ');
  }
  insert += runes;
  insert.push_back(U' ');
  const bool cut = renderer_->InsertText(insert) > 0;
  renderer_->clearLinesBelowBuffer();
  completion_.Reset();
  if (cut) refuseText();
}

void Console::clearCompletion() {
  completionMode_ = false;
  renderer_->clearLinesBelowBuffer();
  completion_.Reset();
}

void Console::redrawCompletion() {
  renderer_->clearLinesBelowBuffer();
  renderer_->RenderCompletion();
}

// ---------------------------------------------------------------------------
// Statements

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
  SetExecutingCommand(true);
  const common::ExecutionContext context = common::ExecutionContext::WithCancel();
  const ConsoleClock::time_point start = ConsoleClock::now();
  {
    RenderLock lock(renderLock_);
    renderer_->SetWaitStatusMode();
  }

  std::unique_lock<std::mutex> lk(submitMu_);
  const uint64_t serial = ++submitSerial_;
  cancelRequests_ = 0;
  submitWaiting_ = true;
  lk.unlock();
  std::thread runner([this, text, context, serial] {
    implementation_->Submit(text, context);
    {
      std::lock_guard<std::mutex> lock(submitMu_);
      finishedSerial_ = std::max(finishedSerial_, serial);
    }
    submitCv_.notify_all();
  });
  lk.lock();

  size_t frame = 0;
  int cancels = 0;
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
    if (finishedSerial_ >= serial) {
      submitWaiting_ = false;
      lk.unlock();
      runner.join();
      RenderLock lock(renderLock_);
      renderer_->ClearWaitStatus();
      break;
    }
    if (cancelRequests_ > 0) {
      --cancelRequests_;
      if (++cancels == 1) {
        // Nothing in a statement run waits on the context: the request is
        // recorded and the statement goes on.
        context.Cancel();
        Log("[INFO] Cancel requested");
        continue;
      }
      submitWaiting_ = false;
      cancelRequests_ = 0;
      lk.unlock();
      queueExit(0);
      {
        RenderLock lock(renderLock_);
        renderer_->ClearWaitStatus();
      }
      runners_.push_back(std::move(runner));  // left behind; the process ends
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
  RenderLock lock(renderLock_);
  renderer_->PrintText(text);
}

void Console::Println(std::string_view text) { Printf(WithLineEnd(text)); }

void Console::Errorf(std::string_view text) {
  const std::string line = WithLineEnd(text);
  RenderLock lock(renderLock_);
  prompt::ConsoleWriter* out = renderer_->GetWriter();
  if (colors_) out->SetColor(prompt::Color::Red, prompt::Color::DefaultColor, false);
  renderer_->PrintText(line);
  if (colors_) out->ResetColor();
}

void Console::AsyncPrintf(std::string_view text) {
  std::string line = WithLineEnd(text);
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
