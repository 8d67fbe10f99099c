// The key side of Console: decoding reads into keys, the key bindings and
// their actions on the render buffer, the completion menu and the history.
// Runs on the main loop only.
#include <algorithm>

#include "cli/console.h"
#include "cli/prompt/glyph.h"
#include "common/format.h"
#include "common/utf8.h"

namespace halvane::cli {

using prompt::Key;
using RenderLock = std::unique_lock<std::recursive_mutex>;

namespace {

bool IsNameRune(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
         c == U'_';
}

// Length of the longest non-empty end of `word` that begins `entry`, runes
// compared after the simple lower-case mapping; 0 when there is none. An end
// that starts inside a name is no typed part of the entry: "ida" and "and"
// share the "a", but deleting it would cut the name. An end holding marks
// drawn onto other characters is not taken either: Backspace removes a
// character with its marks, so the end could not be removed rune by rune.
size_t TypedPartOf(std::u32string_view word, std::u32string_view entry) {
  for (size_t k = std::min(word.size(), entry.size()); k > 0; --k) {
    std::u32string_view tail = word.substr(word.size() - k);
    if (k < word.size() && IsNameRune(tail[0]) && IsNameRune(word[word.size() - k - 1])) continue;
    if (std::any_of(tail.begin(), tail.end(),
                    [](char32_t c) { return prompt::GlyphOf(c, true).combines; })) {
      continue;
    }
    bool same = true;
    for (size_t i = 0; i < k && same; ++i) {
      same = common::SimpleLower(tail[i]) == common::SimpleLower(entry[i]);
    }
    if (same) return k;
  }
  return 0;
}

}  // namespace

void Console::initKeyReader() { keyDFA_ = std::make_unique<KeyDecoder>(); }

bool Console::feed(std::string_view bytes) {
  if (!keyDFA_) initKeyReader();
  const std::vector<KeyEvent> events = keyDFA_->Feed(bytes);
  auto is_control_c = [](const KeyEvent& event) { return event.key == Key::ControlC; };
  auto control_c = events.begin();  // the first Control-C after `it`
  for (auto it = events.begin(), end = events.end(); it != end; ++it) {
    // A Control-C later in the same read was pressed after this key: during
    // the wait of a statement that the key starts.
    if (control_c != end && control_c <= it) control_c = std::find_if(it + 1, end, is_control_c);
    controlCAhead_ = control_c != end;
    controlCTaken_ = false;
    const bool ended = processText(it->key, it->text);
    controlCAhead_ = false;
    if (ended) return true;
    // Taken as the statement's cancel: the rest of the read goes with it, as
    // with a read that begins with Control-C.
    if (controlCTaken_) end = control_c;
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
  takeText(text);
  if (completionMode_) {
    renderer_->clearLinesBelowBuffer();
    completion_.Update(renderer_->Document());
    renderer_->RenderCompletion();
  }
}

// Once text did not fit, nothing more goes in until the input is emptied: a
// paste arrives in many reads, and its later lines would otherwise join the
// last line that fit, showing text that is neither the paste nor a part of
// it.
void Console::takeText(std::u32string_view text) {
  if (inputCut_ && renderer_->bufferLines() == 1 && renderer_->bufferLen(0) == 0) {
    inputCut_ = false;
  }
  if (inputCut_) {
    refuseText(text.size());
    return;
  }
  if (const size_t left = renderer_->InsertText(text); left > 0) {
    leftOut_ = 0;
    refuseText(left);
  }
}

void Console::refuseText(size_t left_out) {
  inputCut_ = true;
  leftOut_ += left_out;
  // Short enough for one row of an 80-column window.
  renderer_->RenderNotice(
      common::Format("Left out {} characters past the limit of {} a line or {} lines.", leftOut_,
                     prompt::bufferMaxLen, prompt::bufferMaxLines));
}

void Console::browseHistory(bool older) {
  const std::string current = renderer_->Text();
  auto [entry, moved] = older ? history_.Older(current) : history_.Newer(current);
  if (!moved) return;
  // A cut input waits in the history's browse list; coming back to it
  // brings the mark back too.
  if (inputCut_) cutDraft_ = current;
  const size_t dropped = renderer_->SetText(entry);
  inputCut_ = dropped > 0 || (!cutDraft_.empty() && entry == cutDraft_);
  if (dropped > 0) {
    leftOut_ = 0;
    refuseText(dropped);
  }
}

bool Console::handleEnter(RenderLock& lock) {
  const std::string text = renderer_->Text();
  if (!implementation_->ShouldSubmit(text)) {
    takeText(U"\n");
    return false;
  }
  if (inputCut_) {
    // Never sent: it is not what was typed or pasted.
    renderer_->RenderNotice(common::Format(
        "Not sent: {} characters were left out of the input. Control-U clears it.", leftOut_));
    return false;
  }
  renderer_->BreakLine();
  Log(common::Format("[History] {}", text));
  resetInput();
  common::Status added = common::OkStatus();
  if (!text.empty()) added = history_.Add(text);
  lock.unlock();
  if (!added.ok()) {
    Log(common::Format("[ERROR] {}", added.error().message()));
    Errorf(added.error().message());
  }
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
  if (inputCut_) {
    renderer_->clearLinesBelowBuffer();
    completion_.Reset();
    takeText(common::DecodeUtf8(entry.Text));
    return;
  }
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
  renderer_->clearLinesBelowBuffer();
  completion_.Reset();
  takeText(insert);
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
}  // namespace halvane::cli
