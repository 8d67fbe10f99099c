/*
 * Answers position and line questions about a text with a cursor. Each query builds a Runes view
 * holding the decoded runes, each rune's byte offset and the cursor clamped to the text, so an
 * out-of-range cursor never indexes out. Slices cut the original bytes at those offsets, so
 * invalid bytes come back as they were. Rows and columns come from lineStartIndexes searched with
 * BisectRight. The cursor-move queries return deltas that Buffer adds to its cursor after clamping
 * it the same way.
 */
#include "cli/prompt/document.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/utf8.h"

namespace halvane::prompt {
namespace {

// Byte offset of every rune of `text`, plus the text's size at the end.
std::vector<size_t> RuneOffsets(std::string_view text) {
  // The extra final entry lets Slice end at size(). For example, "aé" gives {0, 1, 3}.
  std::vector<size_t> offsets;
  size_t pos = 0;
  while (pos < text.size()) {
    offsets.push_back(pos);
    // A length of 1 is the starting value, so the loop still advances by at least one byte after
    // the decode call.
    size_t length = 1;
    common::DecodeUtf8At(text, pos, &length);
    pos += length;
  }
  offsets.push_back(text.size());
  return offsets;
}

int Clamp(int64_t v, int64_t lo, int64_t hi) { return static_cast<int>(std::clamp(v, lo, hi)); }

// The text split into runes with the byte offsets, and the cursor cut to it.
struct Runes {
  explicit Runes(const Document& d)
      : text(d.Text), offsets(RuneOffsets(d.Text)), runes(common::DecodeUtf8(d.Text)) {
    cursor = Clamp(d.CursorPosition, 0, size());
  }
  int size() const { return static_cast<int>(runes.size()); }
  std::string Slice(int from, int to) const {
    return std::string(text.substr(offsets[from], offsets[to] - offsets[from]));
  }

  std::string_view text;
  std::vector<size_t> offsets;
  std::u32string runes;
  int cursor;
};

// Start of the cursor's line and end of it (index of its line feed or the
// text's end).
int LineStart(const Runes& r) {
  // Stops just after the nearest line feed before the cursor, or at 0.
  int i = r.cursor;
  while (i > 0 && r.runes[i - 1] != U'\n') --i;
  return i;
}
int LineEnd(const Runes& r) {
  int i = r.cursor;
  while (i < r.size() && r.runes[i] != U'\n') ++i;
  return i;
}

}  // namespace

std::string Document::TextBeforeCursor() const {
  Runes r(*this);
  return r.Slice(0, r.cursor);
}

std::string Document::TextAfterCursor() const {
  Runes r(*this);
  return r.Slice(r.cursor, r.size());
}

char32_t Document::GetCharRelativeToCursor(int offset) const {
  Runes r(*this);
  // The sum is taken in 64 bits so that a large offset cannot overflow int.
  int64_t i = int64_t{r.cursor} + offset;
  if (i < 0 || i >= r.size()) return 0;
  return r.runes[i];
}

int Document::FindStartOfPreviousWord() const {
  Runes r(*this);
  for (int i = r.cursor; i > 0; --i) {
    // A blank just before the cursor returns the cursor itself, giving an empty word; "ab cd" with
    // the cursor at 5 gives 3.
    if (r.runes[i - 1] == U' ') return i;
  }
  return 0;
}

std::string Document::GetWordBeforeCursor() const {
  Runes r(*this);
  return r.Slice(FindStartOfPreviousWord(), r.cursor);
}

int Document::FindStartOfPreviousWordWithSpace() const {
  Runes r(*this);
  int end = r.cursor;
  while (end > 0 && r.runes[end - 1] == U' ') --end;
  // A cursor preceded only by blanks gives 0.
  if (end == 0) return 0;
  for (int i = end; i > 0; --i) {
    if (r.runes[i - 1] == U' ') return i;
  }
  return 0;
}

std::string Document::GetWordBeforeCursorWithSpace() const {
  Runes r(*this);
  return r.Slice(FindStartOfPreviousWordWithSpace(), r.cursor);
}

std::string Document::CurrentLineBeforeCursor() const {
  Runes r(*this);
  return r.Slice(LineStart(r), r.cursor);
}

std::string Document::CurrentLineAfterCursor() const {
  Runes r(*this);
  return r.Slice(r.cursor, LineEnd(r));
}

std::string Document::CurrentLine() const {
  Runes r(*this);
  return r.Slice(LineStart(r), LineEnd(r));
}

std::vector<std::string> Document::Lines() const {
  std::vector<std::string> lines;
  std::string_view text = Text;
  size_t start = 0;
  // A trailing line feed yields a final empty line, and an empty text yields one empty line.
  for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    lines.emplace_back(text.substr(start, nl - start));
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

int Document::LineCount() const { return static_cast<int>(Lines().size()); }

// One entry per line; a text of one line gives its start and its length + 1.
std::vector<int> Document::lineStartIndexes() const {
  std::vector<int> starts{0};
  std::vector<std::string> lines = Lines();
  int pos = 0;
  for (const std::string& line : lines) {
    pos += static_cast<int>(common::CountChars(line)) + 1;
    starts.push_back(pos);
  }
  // Example: "ab\ncd" first builds {0, 3, 6}; dropping the past-the-end 6 leaves {0, 3}, one start
  // per line.
  if (lines.size() >= 2) starts.pop_back();
  return starts;
}

std::pair<int, int> Document::TranslateIndexToPosition(int index) const {
  Runes r(*this);
  index = Clamp(index, 0, r.size());
  std::vector<int> starts = lineStartIndexes();
  // BisectRight counts the starts not greater than index, so row is that count minus one. In
  // "ab\ncd", index 3 gives row 1, column 0, while index 2 (the line feed) stays on row 0 at
  // column 2.
  int row = std::max(BisectRight(starts, index) - 1, 0);
  return {row, index - starts[row]};
}

int Document::CursorPositionRow() const { return TranslateIndexToPosition(CursorPosition).first; }

int Document::CursorPositionCol() const { return TranslateIndexToPosition(CursorPosition).second; }

int Document::TranslateRowColToIndex(int row, int col) const {
  std::vector<std::string> lines = Lines();
  std::vector<int> starts = lineStartIndexes();
  int last = static_cast<int>(lines.size()) - 1;
  // Rows beyond the text go to the last line, and the column is cut to that line's length.
  row = std::clamp(row, 0, last);
  int length = static_cast<int>(common::CountChars(lines[row]));
  int64_t index = int64_t{starts[row]} + std::clamp(col, 0, length);
  return Clamp(index, 0, static_cast<int64_t>(common::CountChars(Text)));
}

int Document::GetCursorLeftPosition(int count) const {
  // A negative count moves the other way. INT32_MIN has no positive counterpart, so it is mapped
  // to INT32_MAX.
  if (count < 0) return GetCursorRightPosition(count == INT32_MIN ? INT32_MAX : -count);
  // The move can go back at most to the line's start, so it never crosses a line feed; the result
  // is a negative delta.
  return -std::min(CursorPositionCol(), count);
}

int Document::GetCursorRightPosition(int count) const {
  if (count < 0) return GetCursorLeftPosition(count == INT32_MIN ? INT32_MAX : -count);
  return std::min(GetEndOfLinePosition(), count);
}

int Document::GetCursorUpPosition(int count, int preferredColumn) const {
  int col = preferredColumn == -1 ? CursorPositionCol() : preferredColumn;
  // Only the bottom is clamped here: a row past the last line is cut by TranslateRowColToIndex.
  int row = Clamp(int64_t{CursorPositionRow()} - count, 0, INT32_MAX);
  // The delta is measured from the clamped cursor. For "abcd\nxy" with the cursor at 3, moving
  // down gives row 1, column 3 cut to 2, index 7, delta 4.
  return TranslateRowColToIndex(row, col) - Runes(*this).cursor;
}

int Document::GetCursorDownPosition(int count, int preferredColumn) const {
  int col = preferredColumn == -1 ? CursorPositionCol() : preferredColumn;
  int row = Clamp(int64_t{CursorPositionRow()} + count, 0, INT32_MAX);
  return TranslateRowColToIndex(row, col) - Runes(*this).cursor;
}

bool Document::OnLastLine() const { return CursorPositionRow() == LineCount() - 1; }

int Document::GetEndOfLinePosition() const {
  return static_cast<int>(common::CountChars(CurrentLineAfterCursor()));
}

std::string Document::leadingWhitespaceInCurrentLine() const {
  Runes r(*this);
  int start = LineStart(r);
  int i = start;
  // Unlike the blank tests elsewhere, the indent counts every Unicode space rune, tabs included.
  int end = LineEnd(r);
  while (i < end && common::IsUnicodeSpace(r.runes[i])) ++i;
  return r.Slice(start, i);
}

int bisectRightRange(const std::vector<int>& list, int v, int lo, int hi) {
  // Out-of-range bounds are cut to the list, and the result counts from lo, not from 0.
  lo = std::clamp(lo, 0, static_cast<int>(list.size()));
  hi = std::clamp(hi, lo, static_cast<int>(list.size()));
  auto it = std::upper_bound(list.begin() + lo, list.begin() + hi, v);
  return static_cast<int>(it - (list.begin() + lo));
}

int BisectRight(const std::vector<int>& list, int v) {
  return bisectRightRange(list, v, 0, static_cast<int>(list.size()));
}

}  // namespace halvane::prompt
