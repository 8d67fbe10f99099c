// A small VT100 screen for tests: it interprets exactly the sequences the
// line editor writes and exposes row texts and the cursor. Line feeds also
// return the carriage, as on a terminal whose output processing is on.
// A row filled to the right margin leaves the cursor pending at column W
// until the next printable character wraps it (as tmux does). Characters
// take their cells as terminals give them (utf8proc's width): a wide one
// that does not fit at the end of a row goes to the next row, and a
// zero-width one joins the cell before the cursor (dropped at column 0).
#pragma once

#include <utf8proc.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"

namespace halvane::prompt::testing {

class ScreenModel {
 public:
  ScreenModel(int width, int height) : width_(width), height_(height), cells_(height, Blank()) {}

  void Feed(std::string_view bytes) {
    std::u32string text = common::DecodeUtf8(bytes);
    for (size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      if (c == 0x1b) {
        i = Escape(text, i + 1);
      } else if (c == U'\n') {
        x_ = 0;
        LineFeed();
      } else if (c == U'\r') {
        x_ = 0;
      } else if (c >= 0x20) {
        Put(c);
      }
    }
  }

  // Row text without trailing blanks.
  std::string Row(int y) const {
    std::u32string row;
    for (const std::u32string& cell : cells_[y])
      row += cell;  // a wide glyph's second cell is empty
    row.erase(row.find_last_not_of(U' ') + 1);
    return common::EncodeUtf8(row);
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int y = 0; y < height_; ++y) rows.push_back(Row(y));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  int x() const { return x_; }
  int y() const { return y_; }

 private:
  void LineFeed() {
    if (y_ + 1 < height_) {
      ++y_;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.push_back(Blank());
  }
  void ReverseLineFeed() {
    if (y_ > 0) {
      --y_;
      return;
    }
    cells_.pop_back();
    cells_.insert(cells_.begin(), Blank());
  }
  using CellRow = std::vector<std::u32string>;
  CellRow Blank() const { return CellRow(width_, U" "); }

  // A cell written over: the other half of a wide glyph it was part of goes.
  void Clear(int y, int x) {
    CellRow& row = cells_[y];
    if (row[x].empty() && x > 0) row[x - 1] = U" ";
    if (x + 1 < width_ && row[x + 1].empty()) row[x + 1] = U" ";
    row[x] = U" ";
  }

  void Put(char32_t c) {
    const int w = std::max(utf8proc_charwidth(static_cast<utf8proc_int32_t>(c)), 0);
    if (w == 0) {
      if (x_ == 0) return;
      int x = std::min(x_, width_) - 1;
      if (cells_[y_][x].empty() && x > 0) --x;
      cells_[y_][x].push_back(c);
      return;
    }
    if (x_ >= width_ || x_ + w > width_) {
      x_ = 0;
      LineFeed();
    }
    Clear(y_, x_);
    cells_[y_][x_] = std::u32string(1, c);
    if (w == 2) {
      Clear(y_, x_ + 1);
      cells_[y_][x_ + 1].clear();
    }
    x_ += w;
  }

  void Erase(int y, int from, int to) {
    for (int x = std::max(from, 0); x < std::min(to, width_); ++x) Clear(y, x);
  }

  // Returns the index of the sequence's last character.
  size_t Escape(const std::u32string& t, size_t i) {
    if (i >= t.size()) return i;
    if (t[i] == U'D') {
      LineFeed();
      return i;
    }
    if (t[i] == U'M') {
      ReverseLineFeed();
      return i;
    }
    if (t[i] == U']') {  // title: up to BEL
      while (i < t.size() && t[i] != 0x07) ++i;
      return i;
    }
    if (t[i] != U'[') return i;
    std::string params;
    ++i;
    while (i < t.size() && !(t[i] >= 0x40 && t[i] <= 0x7e)) params.push_back(char(t[i++]));
    if (i >= t.size()) return i;
    std::vector<int> n;
    if (!params.empty() && params[0] != '?') {
      size_t start = 0;
      while (start <= params.size()) {
        size_t end = params.find(';', start);
        if (end == std::string::npos) end = params.size();
        n.push_back(end > start ? std::stoi(params.substr(start, end - start)) : 0);
        start = end + 1;
      }
    }
    int p0 = n.empty() ? 0 : n[0];
    int count = std::max(p0, 1);
    switch (t[i]) {
      case U'A':
        x_ = std::min(x_, width_ - 1);
        y_ = std::max(y_ - count, 0);
        break;
      case U'B':
        x_ = std::min(x_, width_ - 1);
        y_ = std::min(y_ + count, height_ - 1);
        break;
      case U'C':
        x_ = std::min(std::min(x_, width_ - 1) + count, width_ - 1);
        break;
      case U'D':
        x_ = std::max(x_ - count, 0);
        break;
      case U'H':
        y_ = std::clamp(p0 - 1, 0, height_ - 1);
        x_ = std::clamp((n.size() > 1 ? n[1] : 0) - 1, 0, width_ - 1);
        break;
      case U'K':
        if (p0 == 0) Erase(y_, x_, width_);
        break;
      case U'J':
        if (p0 == 0) {
          Erase(y_, x_, width_);
          for (int y = y_ + 1; y < height_; ++y) Erase(y, 0, width_);
        }
        break;
      default:  // colours, modes, cursor visibility
        break;
    }
    return i;
  }

  int width_;
  int height_;
  std::vector<CellRow> cells_;
  int x_ = 0;
  int y_ = 0;
};

}  // namespace halvane::prompt::testing
