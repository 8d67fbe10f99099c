// The terminal-side interfaces of the line editor: the input side
// (ConsoleParser: raw mode and window size) and the output side
// (ConsoleWriter: drawing operations as escape sequences), with the colour
// codes and the line logger through which the layer reports problems.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cli/prompt/key.h"
#include "common/result.h"
#include "common/terminal_color.h"

namespace halvane::prompt {

// Receives one log line ("[ERROR] ...", "[WARN] ..."); an empty function
// discards the lines. The console points it at its debug log.
using Logger = std::function<void(const std::string&)>;

// The colours of the terminal; their escape sequences live in one place.
using Color = common::TerminalColor;

struct WinSize {
  uint16_t Row = 0;
  uint16_t Col = 0;
};

// A window size with 0 rows or columns (unknown, or reported as such) is taken
// as 80x24 so that no position computation divides by zero.
inline constexpr uint16_t kDefaultRows = 24;
inline constexpr uint16_t kDefaultCols = 80;

class ConsoleParser {
 public:
  virtual ~ConsoleParser() = default;
  virtual Key GetKey(std::string_view bytes) = 0;
  virtual common::Result<WinSize> GetWinSize() = 0;
  virtual common::Status Setup() = 0;
  virtual common::Status TearDown() = 0;
};

class ConsoleWriter {
 public:
  virtual ~ConsoleWriter() = default;
  virtual void AskForCPR() = 0;
  virtual void ClearTitle() = 0;
  virtual void CursorBackward(int n) = 0;
  virtual void CursorDown(int n) = 0;
  virtual void CursorForward(int n) = 0;
  virtual void CursorGoTo(int row, int col) = 0;
  virtual void CursorUp(int n) = 0;
  virtual void EraseDown() = 0;
  virtual void EraseEndOfLine() = 0;
  virtual void EraseLine() = 0;
  virtual void EraseScreen() = 0;
  virtual void EraseStartOfLine() = 0;
  virtual void EraseUp() = 0;
  virtual common::Status Flush() = 0;
  virtual void HideCursor() = 0;
  virtual void ResetColor() = 0;
  virtual void SaveCursor() = 0;
  virtual void ScrollDown() = 0;
  virtual void ScrollUp() = 0;
  virtual void SetColor(Color fg, Color bg, bool bold) = 0;
  virtual void SetInsertMode() = 0;
  virtual void SetOverwriteMode() = 0;
  virtual void SetTitle(std::string_view title) = 0;
  virtual void ShowCursor() = 0;
  virtual void UnSaveCursor() = 0;
  virtual void Write(std::string_view bytes) = 0;
  virtual void WriteRaw(std::string_view bytes) = 0;
  virtual void WriteRawStr(std::string_view text) = 0;
  virtual void WriteStr(std::string_view text) = 0;
};

}  // namespace halvane::prompt
