// Document: a text with a cursor, and the questions the line editor asks of
// it. A value: no operation changes it. Positions and lengths count runes
// (code points; an invalid UTF-8 byte counts as one), and texts returned are
// slices of `Text` as given. Lines break at line feeds; a "blank" is the
// character 0x20 only.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace halvane::prompt {

struct Document {
  std::string Text;
  int CursorPosition = 0;  // rune index into Text; cut to 0..rune count

  std::string TextBeforeCursor() const;
  std::string TextAfterCursor() const;

  // The rune at CursorPosition + offset; 0 when that index is outside the text.
  char32_t GetCharRelativeToCursor(int offset) const;

  // Just after the last blank before the cursor; 0 when there is none.
  int FindStartOfPreviousWord() const;
  // The run of non-blank runes ending at the cursor (line feeds included).
  std::string GetWordBeforeCursor() const;
  // Just after the first blank met, scanning back, once a non-blank was seen.
  int FindStartOfPreviousWordWithSpace() const;
  // The last word before the cursor with the blanks that follow it.
  std::string GetWordBeforeCursorWithSpace() const;

  std::string CurrentLineBeforeCursor() const;
  std::string CurrentLineAfterCursor() const;
  std::string CurrentLine() const;
  std::vector<std::string> Lines() const;
  int LineCount() const;

  int CursorPositionRow() const;
  int CursorPositionCol() const;
  // (row, column) of a rune index; the index is cut to the text first.
  std::pair<int, int> TranslateIndexToPosition(int index) const;
  // The index of a row and column, rows and columns cut to the text.
  int TranslateRowColToIndex(int row, int col) const;

  // Relative moves, kept within the cursor's line (left, right) or the text
  // (up, down; `preferredColumn` -1 keeps the cursor's column).
  int GetCursorLeftPosition(int count) const;
  int GetCursorRightPosition(int count) const;
  int GetCursorUpPosition(int count, int preferredColumn) const;
  int GetCursorDownPosition(int count, int preferredColumn) const;

  bool OnLastLine() const;
  int GetEndOfLinePosition() const;
  std::string leadingWhitespaceInCurrentLine() const;

 private:
  std::vector<int> lineStartIndexes() const;
};

// For a list sorted ascending: how many of the entries at lo..hi-1 are not
// greater than v (binary search).
int bisectRightRange(const std::vector<int>& list, int v, int lo, int hi);
int BisectRight(const std::vector<int>& list, int v);

}  // namespace halvane::prompt
