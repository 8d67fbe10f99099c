#include "cli/prompt/render_buffer.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>
#include <thread>

#include "cli/prompt/glyph.h"
#include "cli/prompt/vt100_writer.h"
#include "common/fatal.h"
#include "common/utf8.h"

namespace halvane::prompt {
namespace {

constexpr auto kPrintChunkPause = std::chrono::milliseconds(5);

int ToInt(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// The cells that a prompt takes as the writer shows it.
int PromptCells(std::string_view prompt) {
  static constexpr ByteFilterFunc kFilters[] = {writeFilter};
  return ToInt(DisplayWidth(common::EscapeControlChars(byteFilter(prompt, kFilters))));
}

}  // namespace

std::vector<std::u32string> splitRunes(std::u32string_view runes) {
  std::vector<std::u32string> rows;
  size_t start = 0;
  for (size_t nl; (nl = runes.find(U'\n', start)) != std::u32string_view::npos; start = nl + 1) {
    rows.emplace_back(runes.substr(start, nl - start));
  }
  rows.emplace_back(runes.substr(start));
  return rows;
}

RenderBuffer::RenderBuffer(CompletionManager* completion, std::unique_ptr<ConsoleWriter> out,
                           Logger logger)
    : out_(std::move(out)), completion_(completion), logger_(std::move(logger)) {
  out_->SetOverwriteMode();
}

std::unique_ptr<RenderBuffer> NewRenderBuffer(CompletionManager* completion, Logger logger) {
  return std::make_unique<RenderBuffer>(completion, NewVT100Writer(), std::move(logger));
}

void RenderBuffer::AssertInvariants() const {
#ifndef NDEBUG
  assert(!lines_.empty() && bufferLines() <= bufferMaxLines);
  assert(cursorLine_ >= 0 && cursorLine_ < bufferLines());
  assert(cursor_ >= 0 && cursor_ <= bufferLen(cursorLine_));
  for (const std::u32string& line : lines_) {
    assert(line.size() <= static_cast<size_t>(bufferMaxLen));
    assert(line.find(U'\n') == std::u32string::npos);
  }
#endif
}

void RenderBuffer::Log(const std::string& line) const {
  if (logger_) logger_(line);
}

void RenderBuffer::Setup() {
  if (title_.empty()) return;
  out_->SetTitle(title_);
  (void)out_->Flush();
}

void RenderBuffer::TearDown() {
  out_->ClearTitle();
  out_->EraseDown();
  (void)out_->Flush();
}

void RenderBuffer::UpdateWinSize(WinSize ws) {
  row_ = ws.Row == 0 ? kDefaultRows : ws.Row;
  col_ = ws.Col == 0 ? kDefaultCols : ws.Col;
}

void RenderBuffer::SetPrefix(std::string prefix, Color color) {
  prefix_ = std::move(prefix);
  prefixTextColor_ = color;
}

void RenderBuffer::RenderPrefix() {
  out_->SetColor(prefixTextColor_, prefixBGColor_, false);
  out_->WriteStr(prefix_);
  out_->ResetColor();
  prefixLen_ = PromptCells(prefix_);
}

void RenderBuffer::ResetBuffer() {
  lines_.resize(1);
  lines_[0].clear();
  cursor_ = 0;
  cursorLine_ = 0;
}

void RenderBuffer::Clear() {
  out_->CursorGoTo(0, 0);
  out_->EraseDown();
}

std::string RenderBuffer::Text() const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].find(U'\n') != std::u32string::npos) common::Fatal("NOO");
    if (i > 0) text.push_back('\n');
    text += common::EncodeUtf8(lines_[i]);
  }
  return text;
}

prompt::Document RenderBuffer::Document() const {
  return prompt::Document{Text(), calcCursorDepth(cursorLine_, cursor_)};
}

std::pair<int, int> RenderBuffer::calcXY(int line, int col) const {
  int64_t y = 0;
  for (int i = 0; i < line && i < bufferLines(); ++i) y += screenRows(i);
  const CellSpot at = spotInLine(line, col);
  return {static_cast<int>(at.x), static_cast<int>(y + at.y)};
}

int RenderBuffer::calcX(int line, int col) const {
  return static_cast<int>(spotInLine(line, col).x);
}

CellSpot RenderBuffer::spotInLine(int line, int col) const {
  const std::u32string_view runes =
      line < bufferLines() ? std::u32string_view(lines_[line]) : std::u32string_view();
  const size_t n = static_cast<size_t>(std::max(col, 0));
  const int64_t w = Width();
  CellSpot at = AdvanceCells(runes.substr(0, n), false, line == 0 ? prefixLen_ : 0, w);
  // Past the end of the line every position counts one cell.
  if (n > runes.size()) {
    at.x += static_cast<int64_t>(n - runes.size());
    at.y += at.x / w;
    at.x %= w;
  }
  return at;
}

int RenderBuffer::screenRows(int line) const {
  const std::u32string& runes = lines_[line];
  return static_cast<int>(AdvanceCells(runes, false, line == 0 ? prefixLen_ : 0, Width()).y + 1);
}

int RenderBuffer::clusterStart(int line, int col) const {
  const std::vector<Glyph> glyphs = LineGlyphs(lines_[line]);
  while (col > 0 && col < static_cast<int>(glyphs.size()) && glyphs[col].combines) --col;
  return col;
}

int RenderBuffer::clusterEnd(int line, int col) const {
  const std::vector<Glyph> glyphs = LineGlyphs(lines_[line]);
  const int n = static_cast<int>(glyphs.size());
  if (col < n) ++col;
  while (col < n && glyphs[col].combines) ++col;
  return col;
}

int RenderBuffer::calcCursorDepth(int line, int col) const {
  int64_t depth = col;
  for (int i = 0; i < line && i < bufferLines(); ++i) depth += ToInt(lines_[i].size()) + 1;
  return static_cast<int>(depth);
}

std::pair<int, int> RenderBuffer::MoveCursorToBufferLocation(int line, int col) {
  line = std::clamp(line, 0, bufferLines() - 1);
  col = std::clamp(col, 0, bufferLen(line));
  auto [cur_x, cur_y] = calcXY(cursorLine_, cursor_);
  auto [x, y] = calcXY(line, col);
  out_->CursorForward(x - cur_x);
  out_->CursorDown(y - cur_y);
  cursorLine_ = line;
  cursor_ = col;
  return {x, y};
}

void RenderBuffer::MoveCursorForward() {
  if (cursor_ < bufferLen(cursorLine_)) {
    MoveCursorToBufferLocation(cursorLine_, clusterEnd(cursorLine_, cursor_));
  } else if (cursorLine_ + 1 < bufferLines()) {
    MoveCursorToBufferLocation(cursorLine_ + 1, 0);
  }
}

void RenderBuffer::MoveCursorBackward() {
  if (cursor_ > 0) {
    MoveCursorToBufferLocation(cursorLine_, clusterStart(cursorLine_, cursor_ - 1));
  } else if (cursorLine_ > 0) {
    MoveCursorToBufferLocation(cursorLine_ - 1, bufferLen(cursorLine_ - 1));
  }
}

void RenderBuffer::CursorToStart() { MoveCursorToBufferLocation(0, 0); }

void RenderBuffer::CursorToEnd() {
  MoveCursorToBufferLocation(bufferLines() - 1, bufferLen(bufferLines() - 1));
}

// Prints rows from the terminal cursor, the first continuing the cursor's
// line and each further one on a new line; the cursor fields follow the
// printing. Requires: the rows are what the grid holds from the cursor on.
void RenderBuffer::printRunes(const std::vector<std::u32string>& rows, bool goBack) {
  const int saved_cursor = cursor_;
  const int saved_line = cursorLine_;
  // The first row goes on its line: a mark at its start attaches to what
  // stands before it.
  bool base = BaseBefore(lines_[cursorLine_], cursor_);
  size_t last_length = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0 && cursorLine_ + 1 >= bufferMaxLines) {
      out_->EraseEndOfLine();
      break;
    }
    // A row that ended exactly at the right margin leaves the terminal
    // waiting to wrap, while its line owns one more (empty) screen row: go
    // there first, so the next line starts on the row calcXY gives it.
    if (i > 0 && last_length > 0 && calcX(cursorLine_, cursor_) == 0) {
      out_->WriteStr("\n");
    }
    out_->EraseEndOfLine();
    if (i > 0) {
      out_->WriteStr("\n");
      cursor_ = 0;
      ++cursorLine_;
    }
    out_->WriteRawStr(ShownRow(rows[i], base, calcX(cursorLine_, cursor_), Width()));
    base = false;
    cursor_ += ToInt(rows[i].size());
    last_length = rows[i].size();
  }
  out_->EraseEndOfLine();
  auto [x, y] = calcXY(cursorLine_, cursor_);
  maxY_ = std::max(maxY_, y);
  // Likewise for the last row; the row it reaches belongs to no text, so
  // whatever a longer text left there goes.
  if (last_length > 0 && x == 0) {
    out_->WriteStr("\n");
    out_->EraseEndOfLine();
  }
  if (goBack) MoveCursorToBufferLocation(saved_line, saved_cursor);
}

void RenderBuffer::PrintRestOfBuffer() {
  std::vector<std::u32string> rows;
  rows.push_back(lines_[cursorLine_].substr(cursor_));
  for (int i = cursorLine_ + 1; i < bufferLines(); ++i) rows.push_back(lines_[i]);
  printRunes(rows, true);
  (void)out_->Flush();
}

void RenderBuffer::PrintRestOfLine() {
  if (cursor_ >= bufferLen(cursorLine_)) return;
  const int line = cursorLine_;
  const int col = cursor_;
  std::u32string rest = lines_[line].substr(col);
  out_->WriteRawStr(ShownRow(rest, BaseBefore(lines_[line], col), calcX(line, col), Width()));
  out_->EraseEndOfLine();
  // Back by the cells drawn, which calcXY knows, also across a wrap.
  cursor_ = bufferLen(line);
  MoveCursorToBufferLocation(line, col);
  (void)out_->Flush();
}

size_t RenderBuffer::InsertText(std::u32string_view runes) {
  // Existing text is never pushed out: of the new text, the longest
  // beginning goes in that keeps every line within bufferMaxLen runes and the
  // buffer within bufferMaxLines lines.
  const size_t whole = runes.size();
  const size_t tail_length = lines_[cursorLine_].size() - cursor_;
  size_t lines = lines_.size();
  size_t row = cursor_;  // length of the row being built
  size_t row_start = 0;  // where in `runes` that row begins
  size_t kept = 0;
  for (; kept < runes.size(); ++kept) {
    if (runes[kept] == U'\n') {
      if (lines + 1 > static_cast<size_t>(bufferMaxLines)) break;
      ++lines;
      row = 0;
      row_start = kept + 1;
    } else {
      if (row + 1 > static_cast<size_t>(bufferMaxLen)) break;
      ++row;
    }
  }
  // The rest of the cursor's line follows the last row.
  while (row + tail_length > static_cast<size_t>(bufferMaxLen) && kept > row_start) {
    --kept;
    --row;
  }
  runes = runes.substr(0, kept);

  std::vector<std::u32string> rows = splitRunes(runes);
  const bool at_end = cursorLine_ + 1 == bufferLines() && cursor_ == bufferLen(cursorLine_);

  // Build the lines the insertion produces, keeping only what fits the grid:
  // the rows printed below are exactly what was stored.
  std::u32string& line = lines_[cursorLine_];
  std::u32string tail = line.substr(cursor_);
  line.resize(cursor_);
  std::vector<std::u32string> printed;
  printed.push_back(rows[0].substr(0, bufferMaxLen - cursor_));
  line += printed[0];
  std::vector<std::u32string> added;
  for (size_t i = 1; i < rows.size(); ++i) {
    if (cursorLine_ + ToInt(i) >= bufferMaxLines) break;
    printed.push_back(rows[i].substr(0, bufferMaxLen));
    added.push_back(printed.back());
  }
  std::u32string& last = added.empty() ? line : added.back();
  if (added.size() + 1 == rows.size()) {
    last += tail;
    if (last.size() > static_cast<size_t>(bufferMaxLen)) last.resize(bufferMaxLen);
  }
  lines_.insert(lines_.begin() + cursorLine_ + 1, std::make_move_iterator(added.begin()),
                std::make_move_iterator(added.end()));
  if (bufferLines() > bufferMaxLines) lines_.resize(bufferMaxLines);

  printRunes(printed, false);
  if (!at_end) PrintRestOfBuffer();
  AssertInvariants();
  return whole - kept;
}

size_t RenderBuffer::SetText(std::string_view text) {
  CursorToStart();
  ResetBuffer();
  std::vector<std::u32string> rows = splitRunes(common::DecodeUtf8(text));
  size_t dropped = 0;
  for (size_t i = bufferMaxLines; i < rows.size(); ++i) dropped += rows[i].size() + 1;
  if (rows.size() > static_cast<size_t>(bufferMaxLines)) rows.resize(bufferMaxLines);
  for (std::u32string& row : rows) {
    if (row.size() > static_cast<size_t>(bufferMaxLen)) {
      dropped += row.size() - bufferMaxLen;
      row.resize(bufferMaxLen);
    }
  }
  lines_ = rows;
  printRunes(rows, false);
  out_->EraseEndOfLine();
  out_->EraseDown();
  AssertInvariants();
  return dropped;
}

void RenderBuffer::RemoveLine(int line) {
  lines_.erase(lines_.begin() + line);
  if (lines_.empty()) lines_.emplace_back();
}

void RenderBuffer::DeletePrevious() {
  const int l = cursorLine_;
  const int c = cursor_;
  const int n = bufferLen(l);
  const bool was_last = l + 1 == bufferLines();
  if (c > 0) {
    // The cursor moves while the grid still holds what the screen shows.
    const int start = clusterStart(l, c - 1);
    MoveCursorToBufferLocation(l, start);
    eraseInLine(start, c);
  } else if (c == 0 && n == 0 && l > 0) {
    MoveCursorToBufferLocation(l - 1, bufferLen(l - 1));
    RemoveLine(l);
    if (!was_last) {
      PrintRestOfBuffer();
      clearLinesBelowBuffer();
    }
  } else if (c == 0 && n > 0 && l > 0) {
    out_->EraseEndOfLine();
    MoveCursorToBufferLocation(l - 1, bufferLen(l - 1));
    std::u32string& previous = lines_[l - 1];
    previous += lines_[l];
    if (previous.size() > static_cast<size_t>(bufferMaxLen)) previous.resize(bufferMaxLen);
    RemoveLine(l);
    PrintRestOfBuffer();
    // Also for the last line: when it wrapped, the joined text may take fewer
    // screen rows than the two lines did.
    clearLinesBelowBuffer();
  }
  AssertInvariants();
}

void RenderBuffer::DeleteCurrent() {
  const int l = cursorLine_;
  const int c = cursor_;
  const int n = bufferLen(l);
  if (c < n) {
    eraseInLine(c, clusterEnd(l, c));
  } else if (n > 0) {
    // At the end of a line the glyph before the cursor goes.
    const int start = clusterStart(l, c - 1);
    MoveCursorToBufferLocation(l, start);
    eraseInLine(start, c);
  } else {
    out_->EraseEndOfLine();
  }
  AssertInvariants();
}

void RenderBuffer::eraseInLine(int start, int end) {
  const int l = cursorLine_;
  const int rows_before = screenRows(l);
  lines_[l].erase(start, end - start);
  PrintRestOfBuffer();
  // Fewer rows: the lines below moved up, and the old last row still shows
  // text.
  if (screenRows(l) != rows_before) clearLinesBelowBuffer();
}

void RenderBuffer::BreakLine() {
  CursorToEnd();
  out_->WriteStr("\n");
  if (noticeShown_) {
    out_->EraseDown();
    noticeShown_ = false;
  }
}

void RenderBuffer::Redraw() {
  out_->CursorUp(calcXY(cursorLine_, cursor_).second);
  out_->WriteRaw("\r");
  RedrawFromPromptStart();
}

void RenderBuffer::ClearAndRedraw() {
  Clear();
  RedrawFromPromptStart();
}

void RenderBuffer::RedrawFromPromptStart() {
  out_->EraseDown();
  noticeShown_ = false;
  RenderPrefix();
  const int line = cursorLine_;
  const int col = cursor_;
  cursorLine_ = 0;
  cursor_ = 0;
  printRunes(lines_, /*goBack=*/false);
  MoveCursorToBufferLocation(line, col);
  (void)out_->Flush();
}

void RenderBuffer::RenderNotice(std::string_view text) {
  const int line = cursorLine_;
  const int col = cursor_;
  CursorToEnd();
  const auto [end_x, end_y] = calcXY(cursorLine_, cursor_);
  out_->WriteStr("\n");
  out_->EraseDown();
  std::string shown = common::EscapeControlChars(text);
  shown.resize(PrefixWithinCells(shown, static_cast<size_t>(Width() - 1)));
  out_->SetColor(Color::Red, Color::DefaultColor, false);
  out_->WriteRawStr(shown);
  out_->ResetColor();
  // Back to the end of the input: the row above, at its column.
  out_->WriteRaw("\r");
  out_->CursorUp(1);
  out_->CursorForward(end_x);
  maxY_ = std::max(maxY_, end_y + 1);
  noticeShown_ = true;
  MoveCursorToBufferLocation(line, col);
}

void RenderBuffer::RenderCompletion() {
  const std::vector<Suggest>& suggestions = completion_->GetSuggestions();
  if (suggestions.empty()) return;
  const int w = Width();
  FormattedSuggestions menu = FormatSuggestions(suggestions, w - prefixLen_, logger_);
  // Too little room: no rows, and nothing is drawn or moved.
  if (menu.suggestions.empty()) return;
  const int rows = ToInt(menu.suggestions.size());
  const int width = menu.width;

  for (int i = 0; i < rows; ++i) out_->ScrollDown();
  for (int i = 0; i < rows; ++i) out_->ScrollUp();
  completionLines_ = rows;

  // The menu starts below the cursor, moved left so that it ends at the
  // right margin at the latest.
  const int d = calcX(cursorLine_, cursor_);
  const int shift = std::max(0, d + width - w);
  out_->CursorBackward(shift);
  out_->SetColor(Color::White, Color::Cyan, false);
  const int selected = completion_->GetSelected();
  for (int i = 0; i < rows; ++i) {
    const bool is_selected = i == selected;
    out_->CursorDown(1);
    out_->SetColor(is_selected ? selectedSuggestionTextColor_ : suggestionTextColor_,
                   is_selected ? selectedSuggestionBGColor_ : suggestionBGColor_, false);
    out_->WriteStr(menu.suggestions[i].Text);
    out_->SetColor(is_selected ? selectedDescriptionTextColor_ : descriptionTextColor_,
                   is_selected ? selectedDescriptionBGColor_ : descriptionBGColor_, false);
    out_->WriteStr(menu.suggestions[i].Description);
    out_->CursorBackward(width);
  }
  out_->CursorForward(shift);
  out_->CursorUp(rows);
  maxY_ = std::max(maxY_, calcXY(cursorLine_, cursor_).second + rows);
  out_->SetColor(Color::DefaultColor, Color::DefaultColor, false);
}

void RenderBuffer::ClearCompletion() { clearLinesBelowBuffer(); }

void RenderBuffer::clearLinesBelowBuffer() {
  const int line = cursorLine_;
  const int col = cursor_;
  CursorToEnd();
  out_->EraseDown();
  noticeShown_ = false;
  MoveCursorToBufferLocation(line, col);
}

void RenderBuffer::SetWaitStatusMode() {
  waitMode_ = true;
  out_->HideCursor();
}

void RenderBuffer::UpdateWaitStatus(std::string status) {
  waitModeStatus_ = std::move(status);
  RenderWaitStatus();
}

// Moves back by the status's bytes, not its cells: the status stands at
// column 0 of a fresh row, so overshooting stops at the margin.
void RenderBuffer::RenderWaitStatus() {
  out_->WriteStr(waitModeStatus_);
  out_->CursorBackward(ToInt(waitModeStatus_.size()));
}

void RenderBuffer::ClearWaitStatus() {
  waitMode_ = false;
  out_->EraseEndOfLine();
  out_->ShowCursor();
}

void RenderBuffer::PrintText(std::string_view text) {
  if (waitMode_) out_->EraseEndOfLine();
  if (text.size() <= kPrintChunkBytes) {
    out_->WriteRawStr(text);
  } else {
    for (size_t start = 0; start < text.size(); start += kPrintChunkBytes) {
      if (start > 0) std::this_thread::sleep_for(kPrintChunkPause);
      out_->WriteRawStr(text.substr(start, kPrintChunkBytes));
    }
  }
  if (waitMode_) RenderWaitStatus();
}

void RenderBuffer::LogBuffer() const {
  Log("== buf ===");
  for (const std::u32string& line : lines_) {
    Log(common::Format("[{}] {}", common::EncodeUtf8(line), line.size()));
  }
  Log(common::Format("cursor:{}", cursor_));
  Log(common::Format("cursorLine:{}", cursorLine_));
  Log(common::Format("maxY:{}", maxY_));
  Log("==========");
}

}  // namespace halvane::prompt
