// Character streams read by the SQL lexer.
//
// CodePointStream holds a text decoded into Unicode code points by the
// program's one UTF-8 decoder: an invalid byte becomes one U+FFFD, so no input
// makes it throw (the runtime's own input stream throws and drops a BOM).
// Indexes, token positions and columns count code points.
//
// CaseChangingStream wraps another character stream and shows the lexer each
// character lower-cased (Unicode simple mapping), while every text it hands
// out comes from the wrapped stream: keywords, written in lower case in the
// grammar, match in any case and token texts keep the case typed. A character
// outside ASCII is never shown as an ASCII one (the Kelvin sign stays itself,
// not k), so no name typed with it lexes as a plain name.
#pragma once

#include <string>
#include <string_view>

#include "antlr4-runtime.h"

namespace halvane::parsegen {

class CodePointStream : public antlr4::CharStream {
 public:
  explicit CodePointStream(std::string_view text);

  CodePointStream(const CodePointStream&) = delete;
  CodePointStream& operator=(const CodePointStream&) = delete;

  // Advances by one character. Throws the runtime's IllegalStateException at
  // the end of the text, as the stream contract demands (the lexer never
  // consumes past the end).
  void consume() override;
  // LA(1) is the current character, LA(-1) the one before it; past either end
  // the end-of-input value antlr4::IntStream::EOF; LA(0) is 0.
  size_t LA(ssize_t i) override;
  // The whole text stays in memory, so marks are not needed.
  ssize_t mark() override;
  void release(ssize_t marker) override;
  size_t index() override;
  void seek(size_t index) override;
  size_t size() override;
  std::string getSourceName() const override;
  // The UTF-8 text of the characters from interval.a to interval.b, both
  // included and clipped to the text; empty for an empty or invalid interval.
  std::string getText(const antlr4::misc::Interval& interval) override;
  std::string toString() const override;

  // The decoded text and the place of LA(1), for a lexer that reads them
  // without a call per character. set_position takes an index within the
  // text.
  const std::u32string& characters() const { return data_; }
  size_t position() const { return pos_; }
  void set_position(size_t index) { pos_ = index; }

 private:
  std::u32string data_;
  size_t pos_ = 0;
};

class CaseChangingStream : public antlr4::CharStream {
 public:
  // Requires: `stream` is not null and outlives this object.
  explicit CaseChangingStream(antlr4::CharStream* stream);

  CaseChangingStream(const CaseChangingStream&) = delete;
  CaseChangingStream& operator=(const CaseChangingStream&) = delete;

  // The wrapped stream's character, lower-cased unless that would make it
  // ASCII; the end of input unchanged.
  size_t LA(ssize_t i) override;

  // Everything else passes through to the wrapped stream.
  void consume() override;
  ssize_t mark() override;
  void release(ssize_t marker) override;
  size_t index() override;
  void seek(size_t index) override;
  size_t size() override;
  std::string getSourceName() const override;
  std::string getText(const antlr4::misc::Interval& interval) override;
  std::string toString() const override;

  antlr4::CharStream* wrapped() const { return stream_; }

 private:
  antlr4::CharStream* stream_;  // not owned
};

}  // namespace halvane::parsegen
