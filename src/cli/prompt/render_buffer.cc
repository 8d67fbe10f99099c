#include "cli/prompt/render_buffer.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>
#include <thread>

#include "cli/prompt/vt100_writer.h"
#include "common/fatal.h"
#include "common/utf8.h"

namespace halvane::prompt {
namespace {

constexpr auto kPrintChunkPause = std::chrono::milliseconds(5);

int ToInt(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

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
  prefixLen_ = ToInt(prefix_.size());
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
  const int64_t w = Width();
  int64_t y = 0;
  for (int i = 0; i < line && i < bufferLines(); ++i) {
    int64_t length = static_cast<int64_t>(lines_[i].size()) + (i == 0 ? prefixLen_ : 0);
    y += length / w + 1;
  }
  int64_t c = col + (line == 0 ? prefixLen_ : 0);
  return {static_cast<int>(c % w), static_cast<int>(y + c / w)};
}

int RenderBuffer::screenRows(int line) const {
  const int64_t cells = static_cast<int64_t>(lines_[line].size()) + (line == 0 ? prefixLen_ : 0);
  return static_cast<int>(cells / Width() + 1);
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
    MoveCursorToBufferLocation(cursorLine_, cursor_ + 1);
  } else if (cursorLine_ + 1 < bufferLines()) {
    MoveCursorToBufferLocation(cursorLine_ + 1, 0);
  }
}

void RenderBuffer::MoveCursorBackward() {
  if (cursor_ > 0) {
    MoveCursorToBufferLocation(cursorLine_, cursor_ - 1);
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
  size_t last_length = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0 && cursorLine_ + 1 >= bufferMaxLines) {
      out_->EraseEndOfLine();
      break;
    }
    // A row that ended exactly at the right margin leaves the terminal
    // waiting to wrap, while its line owns one more (empty) screen row: go
    // there first, so the next line starts on the row calcXY gives it.
    if (i > 0 && last_length > 0 && calcXY(cursorLine_, cursor_).first == 0) {
      out_->WriteStr("\n");
    }
    out_->EraseEndOfLine();
    if (i > 0) {
      out_->WriteStr("\n");
      cursor_ = 0;
      ++cursorLine_;
    }
    out_->WriteRawStr(common::EncodeUtf8(rows[i]));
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
  std::u32string rest = lines_[cursorLine_].substr(cursor_);
  out_->WriteStr(common::EncodeUtf8(rest));
  out_->EraseEndOfLine();
  out_->CursorBackward(ToInt(rest.size()));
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
  if (c > 0 && c < n) {
    const int rows_before = screenRows(l);
    lines_[l].erase(c - 1, 1);
    MoveCursorBackward();
    PrintRestOfBuffer();
    // The lines below moved up a row: the old last row still shows text.
    if (screenRows(l) != rows_before && !was_last) clearLinesBelowBuffer();
  } else if (c > 0 && c == n) {
    lines_[l].pop_back();
    MoveCursorBackward();
    out_->EraseEndOfLine();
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
  const int c = cursor_;
  const int n = bufferLen(cursorLine_);
  if (c < n) {
    const int rows_before = screenRows(cursorLine_);
    lines_[cursorLine_].erase(c, 1);
    PrintRestOfBuffer();
    // The lines below moved up a row: the old last row still shows text.
    if (screenRows(cursorLine_) != rows_before && cursorLine_ + 1 < bufferLines()) {
      clearLinesBelowBuffer();
    }
  } else if (n > 0) {
    // At the end of a line the rune before the cursor goes. The move is
    // computed from the grid, so it also crosses a wrapped row's margin.
    lines_[cursorLine_].pop_back();
    MoveCursorToBufferLocation(cursorLine_, c - 1);
    out_->EraseEndOfLine();
  } else {
    out_->EraseEndOfLine();
  }
  AssertInvariants();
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
  std::u32string shown = common::DecodeUtf8(text);
  if (shown.size() >= static_cast<size_t>(Width())) shown.resize(Width() - 1);
  out_->SetColor(Color::Red, Color::DefaultColor, false);
  out_->WriteRawStr(common::EncodeUtf8(shown));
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
  const int prefix_bytes = ToInt(prefix_.size());
  FormattedSuggestions menu = FormatSuggestions(suggestions, w - prefix_bytes, logger_);
  // Too little room: no rows, and nothing is drawn or moved.
  if (menu.suggestions.empty()) return;
  const int rows = ToInt(menu.suggestions.size());
  const int width = menu.width;

  for (int i = 0; i < rows; ++i) out_->ScrollDown();
  for (int i = 0; i < rows; ++i) out_->ScrollUp();
  completionLines_ = rows;

  // The cursor's column as if it stood on the prompt's row.
  const int d = static_cast<int>((int64_t{cursor_} + prefix_bytes) % w);
  if (d == 0) {
    out_->CursorBackward(width);
  } else if (d + width > w) {
    out_->CursorBackward(d + width - w);
  }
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
  if (d != 0 && d + width > w) {
    out_->CursorForward(d + width - w);
  } else if (d == 0) {
    out_->CursorForward(width + 1);
  }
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
