#include "sql/parsegen/case_changing_stream.h"

#include <algorithm>

#include "common/utf8.h"

namespace halvane::parsegen {

CodePointStream::CodePointStream(std::string_view text) : data_(common::DecodeUtf8(text)) {}

void CodePointStream::consume() {
  if (pos_ >= data_.size()) throw antlr4::IllegalStateException("cannot consume EOF");
  ++pos_;
}

size_t CodePointStream::LA(ssize_t i) {
  if (i == 0) return 0;
  // LA(1) is the character at pos_; LA(-1) the one just consumed.
  const ssize_t at = static_cast<ssize_t>(pos_) + (i > 0 ? i - 1 : i);
  if (at < 0 || at >= static_cast<ssize_t>(data_.size())) return antlr4::IntStream::EOF;
  return data_[static_cast<size_t>(at)];
}

ssize_t CodePointStream::mark() { return -1; }

void CodePointStream::release(ssize_t /*marker*/) {}

size_t CodePointStream::index() { return pos_; }

void CodePointStream::seek(size_t index) { pos_ = std::min(index, data_.size()); }

size_t CodePointStream::size() { return data_.size(); }

std::string CodePointStream::getSourceName() const {
  return antlr4::IntStream::UNKNOWN_SOURCE_NAME;
}

std::string CodePointStream::getText(const antlr4::misc::Interval& interval) {
  if (interval.a < 0 || interval.b < interval.a) return {};
  const size_t start = static_cast<size_t>(interval.a);
  if (start >= data_.size()) return {};
  const size_t stop = std::min(static_cast<size_t>(interval.b), data_.size() - 1);
  return common::EncodeUtf8(std::u32string_view(data_).substr(start, stop - start + 1));
}

std::string CodePointStream::toString() const { return common::EncodeUtf8(data_); }

CaseChangingStream::CaseChangingStream(antlr4::CharStream* stream) : stream_(stream) {}

size_t CaseChangingStream::LA(ssize_t i) {
  const size_t c = stream_->LA(i);
  if (c == antlr4::IntStream::EOF) return c;
  const char32_t lower = common::SimpleLower(static_cast<char32_t>(c));
  // The Kelvin sign and the dotted capital I lower-case to ASCII k and i. Shown
  // so, they would lex as part of a plain name and the text sent would name
  // another table or column than the one typed; as themselves they match no
  // name and are refused where they stand.
  if (c >= 0x80 && lower < 0x80) return c;
  return lower;
}

void CaseChangingStream::consume() { stream_->consume(); }

ssize_t CaseChangingStream::mark() { return stream_->mark(); }

void CaseChangingStream::release(ssize_t marker) { stream_->release(marker); }

size_t CaseChangingStream::index() { return stream_->index(); }

void CaseChangingStream::seek(size_t index) { stream_->seek(index); }

size_t CaseChangingStream::size() { return stream_->size(); }

std::string CaseChangingStream::getSourceName() const { return stream_->getSourceName(); }

std::string CaseChangingStream::getText(const antlr4::misc::Interval& interval) {
  return stream_->getText(interval);
}

std::string CaseChangingStream::toString() const { return stream_->toString(); }

}  // namespace halvane::parsegen
