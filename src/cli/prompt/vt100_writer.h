// VT100Writer: turns drawing operations into VT100/ANSI escape sequences and
// writes them to one descriptor. Each operation appends its bytes to the
// buffer and flushes; Flush writes until every byte is out, so nothing is
// lost when the descriptor is non-blocking (standard input is, and often
// shares its open file with standard output).
//
// No lock: callers serialise the calls (the console's render lock).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "cli/prompt/console_io.h"
#include "common/write_all.h"

namespace halvane::prompt {

// The write call; replaceable so tests can record bytes and simulate short
// writes and EAGAIN.
using WriteFunction = common::WriteFunction;

// A predicate on one byte: true keeps it.
using ByteFilterFunc = bool (*)(char);

bool writeFilter(char b);    // drops ESC and ?
bool setTextFilter(char b);  // drops ESC and BEL

// Keeps the bytes every filter accepts; no filters keep everything.
std::string byteFilter(std::string_view bytes, std::span<const ByteFilterFunc> filters);

// The SGR parameter texts of a colour; a value outside the enumeration gives
// DefaultColor's.
inline std::string_view ForegroundANSIColor(Color c) { return common::ForegroundSgr(c); }
inline std::string_view BackgroundANSIColor(Color c) { return common::BackgroundSgr(c); }

class VT100Writer : public ConsoleWriter {
 public:
  // Requires: `fd` stays open while the writer lives.
  explicit VT100Writer(int fd, WriteFunction write = nullptr);

  void AskForCPR() override;
  void ClearTitle() override;
  void CursorBackward(int n) override;
  void CursorDown(int n) override;
  void CursorForward(int n) override;
  void CursorGoTo(int row, int col) override;
  void CursorUp(int n) override;
  void EraseDown() override;
  void EraseEndOfLine() override;
  void EraseLine() override;
  void EraseScreen() override;
  void EraseStartOfLine() override;
  void EraseUp() override;
  // Writes the whole buffer, retrying short writes, EINTR and EAGAIN. On any
  // other error the unsent bytes stay buffered, ahead of the next operation's.
  common::Status Flush() override;
  void HideCursor() override;
  void ResetColor() override;
  void SaveCursor() override;
  void ScrollDown() override;
  void ScrollUp() override;
  void SetColor(Color fg, Color bg, bool bold) override;
  void SetInsertMode() override;
  void SetOverwriteMode() override;
  void SetTitle(std::string_view title) override;
  void ShowCursor() override;
  void UnSaveCursor() override;
  void Write(std::string_view bytes) override;
  void WriteRaw(std::string_view bytes) override;
  void WriteRawStr(std::string_view text) override;
  void WriteStr(std::string_view text) override;

  // Bytes not yet written (empty unless a write failed).
  const std::string& buffer() const { return buffer_; }

 private:
  // Appends one piece and flushes it; the flush result is deliberately not
  // acted on: output resumes with the next operation, old bytes first.
  void Piece(std::string_view bytes);
  void CursorMove(int n, char code);

  int fd_;
  WriteFunction write_;
  std::string buffer_;
};

// A writer on standard output (descriptor 1).
std::unique_ptr<VT100Writer> NewVT100Writer();

}  // namespace halvane::prompt
