/*
 * Makes and frees CompactTokens in memory blocks, and derives their lines and columns. Make places
 * each token with placement new into the current block: first the inline block, then heap blocks
 * that double in size up to kLargestBlockTokens. Reset drops the heap blocks and goes back to the
 * inline one. Lines and columns come from a table of line starts, built once from the decoded text
 * on first use and searched by binary search.
 */
#include "sql/parsegen/compact_token.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "sql/parsegen/case_changing_stream.h"

namespace halvane::parsegen {
namespace {

// Blocks after the inline one grow to a size whose allocation is a small
// share of a long text's.
constexpr size_t kLargestBlockTokens = 4096;

static_assert(sizeof(CompactToken) == 32);

}  // namespace

std::string CompactToken::getText() const {
  antlr4::CharStream* input = getInputStream();
  const size_t start = getStartIndex();
  const size_t stop = getStopIndex();
  const size_t n = input->size();
  // The end-of-input token's start or stop lies outside the text (or is SIZE_MAX), so it writes
  // "<EOF>" instead of reading text.
  if (start < n && stop < n) return input->getText(antlr4::misc::Interval(start, stop));
  return "<EOF>";
}

size_t CompactToken::getLine() const { return arena_->LineOf(start_); }

size_t CompactToken::getCharPositionInLine() const { return arena_->ColumnOf(start_); }

antlr4::TokenSource* CompactToken::getTokenSource() const { return arena_->source(); }

antlr4::CharStream* CompactToken::getInputStream() const { return arena_->input(); }

std::string CompactToken::toString() const {
  // As the runtime's token writes itself.
  antlr4::CommonToken copy(const_cast<CompactToken*>(this));
  return copy.toString();
}

CompactToken* TokenArena::Make(size_t type, size_t channel, size_t start, size_t stop, size_t line,
                               size_t column) {
  // SIZE_MAX, the runtime's end-of-input type, is allowed and kept as kNoType, and a stop of
  // SIZE_MAX is kept as kNone. Any other value that reaches those all-bits-set markers is refused,
  // so the caller falls back to another token.
  if ((type >= CompactToken::kNoType && type != SIZE_MAX) || channel > UINT8_MAX ||
      start >= CompactToken::kNone || !CompactToken::Fits(stop)) {
    return nullptr;
  }
  // The lexer counts lines and columns as LineOf and ColumnOf do.
  assert(LineOf(start) == line && ColumnOf(start) == column);
  (void)line;
  (void)column;
  if (used_ == capacity_) {
    // The inline block holds 64 tokens, so heap blocks hold 128, then 256, and so on up to 4096
    // tokens each.
    capacity_ = std::min(2 * capacity_, kLargestBlockTokens);
    blocks_.push_back(
        std::make_unique_for_overwrite<unsigned char[]>(capacity_ * sizeof(CompactToken)));
    block_ = blocks_.back().get();
    used_ = 0;
  }
  void* at = block_ + used_++ * sizeof(CompactToken);
  return ::new (at) CompactToken(this, type, channel, start, stop);
}

void TokenArena::Reset() {
  blocks_.clear();
  block_ = inline_;
  used_ = 0;
  capacity_ = kInlineTokens;
}

const std::vector<uint32_t>& TokenArena::LineStarts() const {
  if (line_starts_.empty()) {
    line_starts_.push_back(0);
    const std::u32string& characters = text_->characters();
    for (size_t i = 0; i < characters.size(); ++i) {
      // A new line begins right after each line feed.
      if (characters[i] == U'\n') line_starts_.push_back(static_cast<uint32_t>(i + 1));
    }
  }
  return line_starts_;
}

size_t TokenArena::LineOf(size_t index) const {
  const std::vector<uint32_t>& starts = LineStarts();
  return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), index) -
                             starts.begin());
}

size_t TokenArena::ColumnOf(size_t index) const {
  const std::vector<uint32_t>& starts = LineStarts();
  return index - starts[LineOf(index) - 1];
}

}  // namespace halvane::parsegen
