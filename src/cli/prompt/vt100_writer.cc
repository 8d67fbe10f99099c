/*
 * Turns console drawing calls into VT100/ANSI escape sequences on one descriptor. Every operation
 * goes through WriteRaw to Piece, which appends to buffer_ and calls Flush; Flush erases only the
 * bytes WriteAll reports as sent, so after a failure the leftovers go out first on the next call.
 * Write and SetTitle pass text through byteFilter so it cannot open or end an escape sequence.
 */
#include "cli/prompt/vt100_writer.h"

#include <climits>
#include <memory>
#include <string>

namespace halvane::prompt {

bool writeFilter(char b) { return b != '\x1b' && b != '?'; }
bool setTextFilter(char b) { return b != '\x1b' && b != '\x07'; }

// Runs each filter over the previous filter's output, so a byte survives only if every filter
// keeps it; with writeFilter, "a?b" becomes "ab".
std::string byteFilter(std::string_view bytes, std::span<const ByteFilterFunc> filters) {
  std::string out(bytes);
  for (ByteFilterFunc keep : filters) {
    std::string next;
    next.reserve(out.size());
    for (char b : out) {
      if (keep(b)) next.push_back(b);
    }
    out = std::move(next);
  }
  return out;
}

VT100Writer::VT100Writer(int fd, WriteFunction write) : fd_(fd), write_(std::move(write)) {}

std::unique_ptr<VT100Writer> NewVT100Writer() { return std::make_unique<VT100Writer>(1); }

common::Status VT100Writer::Flush() {
  size_t sent = 0;
  common::Status written = common::WriteAll(fd_, buffer_, &sent, write_);
  // Only the sent prefix is dropped, so the unsent tail stays at the front of buffer_, ahead of
  // the next operation's bytes.
  buffer_.erase(0, sent);
  return written;
}

void VT100Writer::Piece(std::string_view bytes) {
  buffer_.append(bytes);
  (void)Flush();
}

void VT100Writer::WriteRaw(std::string_view bytes) { Piece(bytes); }

void VT100Writer::Write(std::string_view bytes) {
  static constexpr ByteFilterFunc kFilters[] = {writeFilter};
  // Dropping ESC and '?' keeps caller text from starting an escape sequence; WriteRaw sends bytes
  // unchanged.
  WriteRaw(byteFilter(bytes, kFilters));
}

void VT100Writer::WriteRawStr(std::string_view text) { WriteRaw(text); }
void VT100Writer::WriteStr(std::string_view text) { Write(text); }

void VT100Writer::SetInsertMode() { WriteRaw("\x1b[4h"); }
void VT100Writer::SetOverwriteMode() { WriteRaw("\x1b[4l"); }
void VT100Writer::EraseScreen() { WriteRaw("\x1b[2J"); }
void VT100Writer::EraseUp() { WriteRaw("\x1b[1J"); }
void VT100Writer::EraseDown() { WriteRaw("\x1b[J"); }
void VT100Writer::EraseStartOfLine() { WriteRaw("\x1b[1K"); }
void VT100Writer::EraseEndOfLine() { WriteRaw("\x1b[K"); }
void VT100Writer::EraseLine() { WriteRaw("\x1b[2K"); }
void VT100Writer::ShowCursor() { WriteRaw("\x1b[?12l\x1b[?25h"); }
void VT100Writer::HideCursor() { WriteRaw("\x1b[?25l"); }
void VT100Writer::SaveCursor() { WriteRaw("\x1b[s"); }
void VT100Writer::UnSaveCursor() { WriteRaw("\x1b[u"); }
// The literal is split because "\x1bD" would be read as one hex escape, since D is a hex digit.
void VT100Writer::ScrollDown() {
  WriteRaw(
      "\x1b"
      "D");
}
void VT100Writer::ScrollUp() {
  WriteRaw(
      "\x1b"
      "M");
}
void VT100Writer::ClearTitle() { WriteRaw("\x1b]2;\x07"); }

// The query is flushed again so that bytes left from an earlier failed write are retried before a
// reply is awaited.
void VT100Writer::AskForCPR() {
  WriteRaw("\x1b[6n");
  (void)Flush();
}

// Each piece is flushed on its own; row 3, column 5 gives ESC [ 3 ; 5 H.
void VT100Writer::CursorGoTo(int row, int col) {
  WriteRaw("\x1b[");
  WriteRaw(std::to_string(row));
  WriteRaw(";");
  WriteRaw(std::to_string(col));
  WriteRaw("H");
}

// Sends ESC [ then the count and the final letter; CursorUp(-3) reaches here as CursorDown(3) and
// gives ESC [ 3 B.
void VT100Writer::CursorMove(int n, char code) {
  WriteRaw("\x1b[");
  WriteRaw(std::to_string(n));
  WriteRaw(std::string_view(&code, 1));
}

// A negative count moves the other way; INT_MIN cannot be negated, so it is
// clamped one short (no terminal is that large).
void VT100Writer::CursorUp(int n) {
  if (n == 0) return;
  if (n < 0) return CursorDown(n == INT_MIN ? INT_MAX : -n);
  CursorMove(n, 'A');
}
void VT100Writer::CursorDown(int n) {
  if (n == 0) return;
  if (n < 0) return CursorUp(n == INT_MIN ? INT_MAX : -n);
  CursorMove(n, 'B');
}
void VT100Writer::CursorForward(int n) {
  if (n == 0) return;
  if (n < 0) return CursorBackward(n == INT_MIN ? INT_MAX : -n);
  CursorMove(n, 'C');
}
void VT100Writer::CursorBackward(int n) {
  if (n == 0) return;
  if (n < 0) return CursorForward(n == INT_MIN ? INT_MAX : -n);
  CursorMove(n, 'D');
}

// An OSC 2 title ended by BEL; dropping ESC and BEL from the title keeps it from ending the
// sequence early.
void VT100Writer::SetTitle(std::string_view title) {
  static constexpr ByteFilterFunc kFilters[] = {setTextFilter};
  WriteRaw("\x1b]2;");
  WriteRaw(byteFilter(title, kFilters));
  WriteRaw("\x07");
}

// The leading reset to default colours goes through the buffer like every
// other byte, so it can never overtake output that is still waiting there.
void VT100Writer::SetColor(Color fg, Color bg, bool bold) {
  WriteRaw(common::ColorEscape(Color::DefaultColor, Color::DefaultColor));
  WriteRaw("\x1b[");
  // Without bold, the "0;" parameter resets every attribute first, so bold set earlier is cleared;
  // with bold, ";1" goes last.
  if (!bold) WriteRaw("0;");
  WriteRaw(ForegroundANSIColor(fg));
  WriteRaw(";");
  WriteRaw(BackgroundANSIColor(bg));
  if (bold) WriteRaw(";1");
  WriteRaw("m");
}

void VT100Writer::ResetColor() { SetColor(Color::DefaultColor, Color::DefaultColor, false); }

}  // namespace halvane::prompt
