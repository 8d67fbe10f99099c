/*
 * Holds an editable text and a rune-counted cursor, and applies editing and cursor commands to
 * them. The text lives in workingLines_[workingIndex_]. Every edit decodes it to UTF-32, changes
 * the runes and stores the re-encoded result through setText. Line and column questions go to a
 * Document that Document() rebuilds whenever the text or cursor no longer match the cached copy.
 * Cursor moves first clamp the cursor to the text, then add the relative offset that the Document
 * computes.
 */
#include "cli/prompt/buffer.h"

#include <algorithm>

#include "common/utf8.h"

namespace halvane::prompt {
namespace {

int RuneCount(const std::string& text) { return static_cast<int>(common::CountChars(text)); }

}  // namespace

Buffer::Buffer(Logger logger) : logger_(std::move(logger)) {}

prompt::Document Buffer::Document() {
  // Text() returns a copy, so each call compares the whole text against the cache; any edit or
  // cursor change forces a rebuild on the next call.
  if (!cacheDocument_.has_value() || cacheDocument_->Text != Text() ||
      cacheDocument_->CursorPosition != CursorPosition) {
    cacheDocument_ = prompt::Document{Text(), CursorPosition};
  }
  return *cacheDocument_;
}

void Buffer::setText(const std::string& text) {
  // The text is stored even when the cursor now lies past its end; the cursor is left alone, and
  // later moves clamp it first.
  if (RuneCount(text) < CursorPosition && logger_) {
    logger_("[ERROR] The length of input value should be shorter than the position of cursor.");
  }
  workingLines_[workingIndex_] = text;
}

void Buffer::setDocument(const prompt::Document& document) {
  cacheDocument_ = document;
  // The cache keeps the document as given, so a negative cursor in it differs from the stored 0
  // and Document() rebuilds on its next call.
  CursorPosition = std::max(document.CursorPosition, 0);
  setText(document.Text);
}

void Buffer::InsertText(const std::string& text, bool overwrite, bool moveCursor) {
  std::u32string runes = common::DecodeUtf8(Text());
  std::u32string inserted = common::DecodeUtf8(text);
  // A negative cursor inserts at 0 and a cursor past the end inserts at the end, so the replace
  // below never goes out of range.
  size_t at = std::clamp<size_t>(static_cast<size_t>(std::max(CursorPosition, 0)), 0, runes.size());
  size_t replaced = 0;
  if (overwrite) {
    // Never past the next line feed or the end of the text.
    while (replaced < inserted.size() && at + replaced < runes.size() &&
           runes[at + replaced] != U'\n') {
      ++replaced;
    }
  }
  // With overwrite, text "ab\ncd", cursor 1 and insert "XYZ" replace only 'b', because the line
  // feed stops the count: the result is "aXYZ\ncd".
  runes.replace(at, replaced, inserted);
  setText(common::EncodeUtf8(runes));
  // The cursor is set from the clamped insertion point, so it lands just after the inserted runes
  // even if it started out of range.
  if (moveCursor) CursorPosition = static_cast<int>(at + inserted.size());
}

void Buffer::NewLine(bool copyMargin) {
  std::string text = "\n";
  // The indent is read before the line feed goes in, so the new line starts with the same leading
  // whitespace as the line the cursor was on.
  if (copyMargin) text += Document().leadingWhitespaceInCurrentLine();
  InsertText(text, false, true);
}

std::string Buffer::DeleteBeforeCursor(int count) {
  if (count <= 0) {
    if (logger_) logger_("[ERROR] The count argument on DeleteBeforeCursor should grater than 0.");
    return "";
  }
  std::u32string runes = common::DecodeUtf8(Text());
  int cursor = std::clamp(CursorPosition, 0, static_cast<int>(runes.size()));
  if (cursor == 0) return "";
  // A count larger than the cursor deletes back to the start: with "hello", cursor 3 and count 5,
  // "hel" is removed and the cursor goes to 0.
  int start = std::max(cursor - count, 0);
  std::u32string deleted = runes.substr(start, cursor - start);
  runes.erase(start, cursor - start);
  // setDocument is used so that the shortened text and the moved cursor are stored together.
  setDocument(prompt::Document{common::EncodeUtf8(runes), start});
  return common::EncodeUtf8(deleted);
}

std::string Buffer::Delete(int count) {
  std::u32string runes = common::DecodeUtf8(Text());
  int cursor = std::max(CursorPosition, 0);
  if (count <= 0 || cursor >= static_cast<int>(runes.size())) return "";
  // Deletes forward from the cursor, at most up to the end of the text; the cursor stays where it
  // is.
  size_t n = std::min<size_t>(count, runes.size() - cursor);
  std::u32string deleted = runes.substr(cursor, n);
  runes.erase(cursor, n);
  setText(common::EncodeUtf8(runes));
  return common::EncodeUtf8(deleted);
}

void Buffer::JoinNextLine(const std::string& separator) {
  if (Document().OnLastLine()) return;
  // Moves the cursor to the end of its line, so that Delete(1) below removes that line's line
  // feed.
  CursorPosition += Document().GetEndOfLinePosition();
  Delete(1);
  prompt::Document d = Document();
  std::string after = d.TextAfterCursor();
  // Example: "ab\n  cd" with separator " " becomes "ab cd", because the blanks leading the joined
  // line are dropped; the cursor stays at 2.
  size_t first = after.find_first_not_of(' ');
  after.erase(0, first == std::string::npos ? after.size() : first);
  setText(d.TextBeforeCursor() + separator + after);
}

// Moves are relative to the cursor as the document cuts it to the text.
void Buffer::ClampCursor() { CursorPosition = std::clamp(CursorPosition, 0, RuneCount(Text())); }

void Buffer::CursorLeft(int count) {
  ClampCursor();
  CursorPosition += Document().GetCursorLeftPosition(count);
}

void Buffer::CursorRight(int count) {
  ClampCursor();
  CursorPosition += Document().GetCursorRightPosition(count);
}

void Buffer::CursorUp(int count) {
  ClampCursor();
  // The first vertical move records the cursor's column; later up and down moves reuse it, so
  // crossing a short line does not lose the column.
  int column = preferredColumn_ == -1 ? Document().CursorPositionCol() : preferredColumn_;
  CursorPosition += Document().GetCursorUpPosition(count, column);
  preferredColumn_ = column;
}

void Buffer::CursorDown(int count) {
  ClampCursor();
  int column = preferredColumn_ == -1 ? Document().CursorPositionCol() : preferredColumn_;
  CursorPosition += Document().GetCursorDownPosition(count, column);
  preferredColumn_ = column;
}

void Buffer::SwapCharactersBeforeCursor() {
  std::u32string runes = common::DecodeUtf8(Text());
  int cursor = std::clamp(CursorPosition, 0, static_cast<int>(runes.size()));
  // Two runes must precede the cursor. With "abc" and cursor 2 the result is "bac", and the cursor
  // does not move.
  if (cursor < 2) return;
  std::swap(runes[cursor - 2], runes[cursor - 1]);
  setText(common::EncodeUtf8(runes));
}

}  // namespace halvane::prompt
