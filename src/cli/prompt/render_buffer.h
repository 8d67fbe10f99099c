// RenderBuffer: the console's editable input area. It keeps the typed text as
// a grid of lines of runes with a cursor, and keeps the terminal showing it
// after the prompt: each edit changes the grid and redraws only what it
// touched, with cursor moves relative to positions computed from the grid. It
// also draws the completion menu, the wait status and the console's output.
//
// Screen model: the prompt starts at column 0 of the prompt's row; line 0
// follows it; every further line starts a new row; a line wraps every W cells
// (W = the window's columns). Runes show as glyphs (glyph.h): each takes its
// terminal cells (two for CJK and most emoji, none for a combining mark, the
// caret or <U+...> form of a control or invisible character), and a wide
// glyph that does not fit at the end of a row starts the next. Positions in
// the grid count runes; the cursor never stands between a rune and the marks
// drawn onto it.
//
// Invariants, between operations:
//  1. 1 <= number of lines <= bufferMaxLines; every line holds at most
//     bufferMaxLen runes and no line feed.
//  2. cursorLine < number of lines and cursor <= that line's length.
//  3. The terminal cursor stands at calcXY(cursorLine, cursor), relative to
//     the start of the prompt.
// The grid grows as text is typed, up to the limits; text past them is left
// out and counted for the caller, who says so. No lock: the console
// serialises calls (its render lock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/prompt/completion.h"
#include "cli/prompt/console_io.h"
#include "cli/prompt/document.h"
#include "cli/prompt/glyph.h"
#include "common/format.h"

namespace halvane::prompt {

inline constexpr int bufferMaxLines = 1024;
inline constexpr int bufferMaxLen = 65536;

// Printf hands the writer at most this many bytes at a time, pausing between
// pieces so that a slow terminal keeps up with large tables.
inline constexpr size_t kPrintChunkBytes = 768;

class RenderBuffer {
 public:
  // Writes ESC [ 4 l (overwrite mode) at once. Requires: `completion`
  // outlives the buffer.
  RenderBuffer(CompletionManager* completion, std::unique_ptr<ConsoleWriter> out,
               Logger logger = nullptr);

  void Setup();
  void TearDown();
  // A dimension of 0 counts as the default (80 columns, 24 rows).
  void UpdateWinSize(WinSize ws);
  ConsoleWriter* GetWriter() { return out_.get(); }

  void SetPrefix(std::string prefix, Color color);
  void RenderPrefix();
  // Empties the grid; the screen is not touched.
  void ResetBuffer();
  // Clears the whole screen from its top-left corner; the grid is kept.
  void Clear();

  std::string Text() const;
  prompt::Document Document() const;

  // Both keep within the grid's limits (bufferMaxLines lines of bufferMaxLen
  // runes) and return how many runes did not fit and were left out; an
  // insertion never pushes existing text out.
  size_t InsertText(std::u32string_view runes);
  size_t SetText(std::string_view text);
  void DeletePrevious();  // Backspace
  void DeleteCurrent();   // Delete: never joins lines
  void MoveCursorForward();
  void MoveCursorBackward();
  void CursorToStart();
  void CursorToEnd();
  // Moves to (line, col), cut to the grid; returns the target's screen x, y.
  std::pair<int, int> MoveCursorToBufferLocation(int line, int col);
  // Redraws from the cursor to the end of the buffer and moves back.
  void PrintRestOfBuffer();
  void PrintRestOfLine();
  // Cursor past the end of the input, then a line feed (and what a notice
  // left below is erased); the grid is kept.
  void BreakLine();

  // Draws the prompt and the whole input again from the grid, starting where
  // the prompt starts at the current width (after a resize the terminal may
  // have rewrapped the old rows), and puts the cursor back.
  void Redraw();
  // Clears the screen and draws the prompt and the input at its top.
  void ClearAndRedraw();
  // One line (cut to the window's width) below the input, in red; the cursor
  // stays where it is. It goes with clearLinesBelowBuffer or BreakLine.
  void RenderNotice(std::string_view text);

  void RenderCompletion();
  void ClearCompletion();
  void clearLinesBelowBuffer();

  void SetWaitStatusMode();
  void UpdateWaitStatus(std::string status);
  void RenderWaitStatus();
  void ClearWaitStatus();

  // Formats from a fixed format and writes the result raw (colour sequences
  // in arguments reach the terminal), erasing and redrawing the wait status.
  template <typename... Args>
  void Printf(fmt::format_string<Args...> format, Args&&... args) {
    PrintText(common::Format(format, std::forward<Args>(args)...));
  }
  // Writes a finished text as Printf does.
  void PrintText(std::string_view text);

  void LogBuffer() const;

  // State the console reads.
  const std::string& prefix() const { return prefix_; }
  Color prefixTextColor() const { return prefixTextColor_; }
  bool waitMode() const { return waitMode_; }
  const std::string& waitModeStatus() const { return waitModeStatus_; }
  uint16_t row() const { return row_; }
  uint16_t col() const { return col_; }
  int bufferLines() const { return static_cast<int>(lines_.size()); }
  int bufferLen(int line) const { return static_cast<int>(lines_.at(line).size()); }
  int cursor() const { return cursor_; }
  int cursorLine() const { return cursorLine_; }
  int maxY() const { return maxY_; }
  int completionLines() const { return completionLines_; }

  // Screen place (x, y) of a grid position, relative to the prompt's start.
  std::pair<int, int> calcXY(int line, int col) const;
  // Its x alone, from that line only.
  int calcX(int line, int col) const;
  // Rune index of a grid position in Text().
  int calcCursorDepth(int line, int col) const;

 private:
  int Width() const { return col_ == 0 ? kDefaultCols : col_; }
  // Screen rows that `line` takes (one more when it fills its last row).
  int screenRows(int line) const;
  // Where a grid position stands within the rows of its own line.
  CellSpot spotInLine(int line, int col) const;
  // The cursor never stands inside a glyph's cluster (a rune and the marks
  // drawn onto it): the cluster's start at or before `col`, and the end of
  // the cluster that starts at `col`.
  int clusterStart(int line, int col) const;
  int clusterEnd(int line, int col) const;
  // Removes runes [start, end) of the cursor's line, the cursor standing at
  // `start`, and redraws what follows.
  void eraseInLine(int start, int end);
  void printRunes(const std::vector<std::u32string>& rows, bool goBack);
  // Requires: the terminal cursor at column 0 of the prompt's row.
  void RedrawFromPromptStart();
  void RemoveLine(int line);
  void AssertInvariants() const;
  void Log(const std::string& line) const;

  std::unique_ptr<ConsoleWriter> out_;
  CompletionManager* completion_;
  Logger logger_;
  int completionLines_ = 0;
  std::string prefix_ = "> ";
  std::string title_;
  uint16_t row_ = 0;
  uint16_t col_ = 0;
  bool waitMode_ = false;
  std::string waitModeStatus_;
  int cursor_ = 0;
  int cursorLine_ = 0;
  std::vector<std::u32string> lines_{std::u32string()};  // each holds its used runes only
  int prefixLen_ = 0;
  int maxY_ = 0;
  bool noticeShown_ = false;  // a notice stands below the input

  Color prefixTextColor_ = Color::Blue;
  Color prefixBGColor_ = Color::DefaultColor;
  Color suggestionTextColor_ = Color::White;
  Color suggestionBGColor_ = Color::Purple;
  Color selectedSuggestionTextColor_ = Color::White;
  Color selectedSuggestionBGColor_ = Color::Fuchsia;
  Color descriptionTextColor_ = Color::Black;
  Color descriptionBGColor_ = Color::Turquoise;
  Color selectedDescriptionTextColor_ = Color::White;
  Color selectedDescriptionBGColor_ = Color::Cyan;
};

// A render buffer drawing on standard output.
std::unique_ptr<RenderBuffer> NewRenderBuffer(CompletionManager* completion,
                                              Logger logger = nullptr);

// Cuts runes at every line feed into rows without the line feeds.
std::vector<std::u32string> splitRunes(std::u32string_view runes);

}  // namespace halvane::prompt
