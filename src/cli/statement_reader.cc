#include "cli/statement_reader.h"

#include <algorithm>
#include <utility>

#include "common/utf8.h"

namespace halvane::cli {
namespace {

using Kind = CodeScanner::Kind;

// What of a statement's start ShouldSubmit reads: its first word, which no
// console word comes near.
constexpr size_t kHeadBytes = 64;

constexpr char32_t kByteOrderMark = 0xFEFF;

// The white space the lexer skips; other Unicode white space it refuses.
bool IsLexerBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Removes the white space at the end of `text`.
void TrimEnd(std::string& text) {
  size_t end = 0;
  size_t len = 1;
  for (size_t pos = 0; pos < text.size(); pos += len) {
    if (!common::IsUnicodeSpace(common::DecodeUtf8At(text, pos, &len))) end = pos + len;
  }
  text.resize(end);
}

}  // namespace

TextPlace PlaceOf(std::string_view text, size_t offset) {
  const std::string_view before = text.substr(0, offset);
  const size_t line_feed = before.rfind('\n');
  return TextPlace{
      1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n')),
      line_feed == std::string_view::npos ? before.size() + 1 : before.size() - line_feed};
}

StatementReader::StatementReader(std::function<bool(const std::string&)> ends,
                                 size_t max_statement_bytes, Handlers handlers)
    : ends_(std::move(ends)), max_bytes_(max_statement_bytes), handlers_(std::move(handlers)) {}

bool StatementReader::Feed(std::string_view bytes) {
  if (carry_.empty()) {
    const std::optional<size_t> stop = Scan(bytes, /*last=*/false);
    if (!stop) return false;
    carry_.assign(bytes.substr(*stop));
    return true;
  }
  // The bytes after a back-quote may wait over many reads: they are
  // appended to, never copied again.
  std::string text = std::move(carry_);
  carry_.clear();
  text.append(bytes);
  const std::optional<size_t> stop = Scan(text, /*last=*/false);
  if (!stop) return false;
  text.erase(0, *stop);
  carry_ = std::move(text);
  return true;
}

std::optional<size_t> StatementReader::Scan(std::string_view text, bool last) {
  if (open_back_quote_ && !SettleBackQuote(text, last)) return 0;
  // A character cut short at the end waits for the rest, unless nothing
  // more comes: its bytes are then invalid characters.
  size_t end = last ? text.size() : text.size() - common::IncompleteUtf8Suffix(text);
  size_t kept = 0;  // what of `text` the statement holds up to
  size_t len = 1;
  for (size_t pos = 0; pos < end; pos += len) {
    const std::string_view rest = text.substr(pos, end - pos);
    size_t run = scanner_.Passable(rest, in_statement_);
    for (const CodeScanner& fork : after_escape_) run = std::min(run, fork.Passable(rest, true));
    if (run > 0) {
      scanner_.Pass();
      for (CodeScanner& fork : after_escape_) fork.Pass();
      line_bytes_ += run;
      len = run;
      continue;
    }
    const char32_t c = common::DecodeUtf8At(text, pos, &len);
    Kind kind = scanner_.Step(c);
    if (!in_statement_) {
      if (scanner_.decided() == Kind::kCode) {
        Begin(held_.line, held_.byte);
        if (!Keep(std::string_view(&held_char_, 1))) return std::nullopt;
        kept = pos;
      } else if (c == kByteOrderMark && kind == Kind::kCode) {
        // Between statements (files joined, each with its mark) the mark is
        // a blank, and the scanner's start of a statement is left as it was.
      } else if (kind == Kind::kCode || kind == Kind::kSemicolon) {
        Begin(line_number_, line_bytes_ + 1);
        kept = pos;
      } else if (kind == Kind::kUndecided) {
        held_ = {line_number_, line_bytes_ + 1};
        held_char_ = static_cast<char>(c);
      }
    }
    if (in_statement_) {
      const size_t here = statement_.size() + (pos - kept);
      if (scanner_.StringMayEndHere()) last_escape_ = {here + len, line_number_, line_bytes_ + len};
      if (scanner_.LongStringOpened()) third_quote_ = {here, line_number_, line_bytes_};
      if (FollowAfterEscape(c)) kind = Kind::kSemicolon;
      if (kind == Kind::kSemicolon) {
        if (!Keep(text.substr(kept, pos + len - kept)) || !End(/*at_line_end=*/false)) {
          return std::nullopt;
        }
      } else if (kind == Kind::kLineEnd) {
        if (!Keep(text.substr(kept, pos - kept))) return std::nullopt;
        kept = pos;
        if (!EndAtLine()) return std::nullopt;
      }
    }
    if (c == '\n') {
      ++line_number_;
      line_bytes_ = 0;
    } else {
      line_bytes_ += len;
    }
    if (BackQuoteRead()) {
      open_back_quote_ = 0;
      if (!SettleBackQuote(text.substr(pos + len), last)) {
        end = pos + len;
        break;
      }
    }
  }
  if (in_statement_ && !Keep(text.substr(kept, end - kept))) return std::nullopt;
  return end;
}

bool StatementReader::BackQuoteRead() const {
  return scanner_.BackQuoteRead() ||
         std::any_of(after_escape_.begin(), after_escape_.end(),
                     [](const CodeScanner& fork) { return fork.BackQuoteRead(); });
}

bool StatementReader::SettleBackQuote(std::string_view after, bool last) {
  // A line that goes on past the limit without telling leaves it open, so
  // that no more than the limit's worth of bytes waits: a name that long
  // would make its statement too long to run anyway, and one of name
  // characters alone, the only kind the lexer takes, reads alike either way.
  const std::string_view line = after.substr(0, max_bytes_);
  const size_t found = line.find_first_of("`\n", *open_back_quote_);
  if (found == std::string_view::npos && line.size() < max_bytes_ && !last) {
    *open_back_quote_ = line.size();
    return false;
  }
  open_back_quote_.reset();
  if (found != std::string_view::npos && line[found] == '`') return true;
  if (scanner_.BackQuoteRead()) scanner_.NoClosingBackQuote();
  for (CodeScanner& fork : after_escape_) {
    if (fork.BackQuoteRead()) fork.NoClosingBackQuote();
  }
  return true;
}

bool StatementReader::FollowAfterEscape(char32_t c) {
  // Each reading has read `c` before the one that follows from its literal.
  const CodeScanner* reading = &scanner_;
  for (size_t level = 0;; ++level) {
    if (!reading->InString()) {
      after_escape_.resize(level);
      return false;
    }
    if (reading->StringMayEndHere()) {
      after_escape_.resize(level);
      // The lexer ends a statement's literal at its last quote that may end
      // it; one that leaves an escape at the end can be no statement's end.
      if (!reading->EndHereIsEscaped()) after_escape_.emplace_back().ResumeAfterString();
      return false;
    }
    if (level == after_escape_.size()) return false;
    if (after_escape_[level].Step(c) == Kind::kSemicolon) return true;
    reading = &after_escape_[level];
  }
}

void StatementReader::Begin(size_t line, size_t byte) {
  in_statement_ = true;
  skipping_ = false;
  statement_.clear();
  head_.clear();
  console_.reset();
  statement_line_ = line;
  statement_byte_ = byte;
}

bool StatementReader::Keep(std::string_view part) {
  if (head_.size() < kHeadBytes) head_.append(part.substr(0, kHeadBytes - head_.size()));
  if (skipping_) return true;
  if (statement_.size() + part.size() > max_bytes_) {
    // Nothing of it is kept.
    skipping_ = true;
    std::string().swap(statement_);
    return handlers_.too_long(statement_line_);
  }
  statement_.append(part);
  return true;
}

bool StatementReader::IsConsoleStatement() {
  // ShouldSubmit answers this probe by the first word alone: it cannot end
  // with ";". The first word ends by the statement's first line end.
  if (!console_) console_ = ends_(head_ + "\nx");
  return *console_;
}

bool StatementReader::EndAtLine() { return !IsConsoleStatement() || End(/*at_line_end=*/true); }

bool StatementReader::End(bool at_line_end) {
  in_statement_ = false;
  scanner_.Reset();
  after_escape_.clear();
  head_.clear();
  if (skipping_) {
    skipping_ = false;
    return true;
  }
  std::string text;
  text.swap(statement_);
  if (at_line_end) TrimEnd(text);
  const size_t bad = common::FindInvalidUtf8(text);
  if (bad == std::string::npos) return handlers_.statement(text);
  TextPlace place = PlaceOf(text, bad);
  if (place.line == 1) place.byte += statement_byte_ - 1;
  place.line += statement_line_ - 1;
  return handlers_.not_utf8(statement_line_, place);
}

bool StatementReader::Finish() {
  CodeScanner::End end = CodeScanner::End::kNothing;
  for (;;) {
    const std::string rest = std::move(carry_);
    carry_.clear();
    if (!Scan(rest, /*last=*/true)) return false;
    end = scanner_.Finish();
    if (!in_statement_ && scanner_.decided() == Kind::kCode) {
      Begin(held_.line, held_.byte);
      if (!Keep(std::string_view(&held_char_, 1))) return false;
    }
    if (!in_statement_ || skipping_) break;
    // A literal that the lexer, seeing the end, closes earlier than a
    // reader of a stream could: the rest is read again after it.
    const Mark* resume = end == CodeScanner::End::kAtLastEscape ? &last_escape_
                         : end == CodeScanner::End::kTwoQuotes  ? &third_quote_
                                                                : nullptr;
    if (resume == nullptr) break;
    carry_ = statement_.substr(resume->offset);
    statement_.resize(resume->offset);
    head_ = statement_.substr(0, kHeadBytes);
    console_.reset();
    line_number_ = resume->line;
    line_bytes_ = resume->line_bytes;
    scanner_.ResumeAfterString();
    after_escape_.clear();
  }
  if (!in_statement_) return true;
  if (skipping_) {
    // Said when it passed the limit.
    in_statement_ = false;
    skipping_ = false;
    return true;
  }
  if (end != CodeScanner::End::kUnclosed && IsConsoleStatement()) return End(/*at_line_end=*/true);
  in_statement_ = false;
  TrimEnd(statement_);
  return true;
}

PreparedText PrepareWholeText(std::string_view text) {
  PreparedText prepared;
  if (const size_t bad = common::FindInvalidUtf8(text); bad != std::string_view::npos) {
    prepared.bad = PlaceOf(text, bad);
    return prepared;
  }
  std::string& out = prepared.text;
  out.reserve(text.size());
  CodeScanner scanner;
  bool in_statement = false;
  size_t trailing = std::string::npos;  // where the blanks that end `out` begin
  size_t len = 1;
  for (size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0; pos < text.size(); pos += len) {
    // Comments and string literals are copied as they are.
    if (const size_t run = scanner.Passable(text.substr(pos), /*code=*/false); run > 0) {
      scanner.Pass();
      out.append(text.substr(pos, run));
      trailing = std::string::npos;
      len = run;
      continue;
    }
    const char32_t c = common::DecodeUtf8At(text, pos, &len);
    const Kind kind = scanner.Step(c);
    if (scanner.decided() == Kind::kCode) in_statement = true;
    if (kind == Kind::kBlank || kind == Kind::kLineEnd ||
        (c == kByteOrderMark && kind == Kind::kCode && !in_statement)) {
      if (trailing == std::string::npos) trailing = out.size();
      if (!in_statement && !IsLexerBlank(c)) {
        out += ' ';
        continue;
      }
    } else {
      trailing = std::string::npos;
      if (kind == Kind::kCode) in_statement = true;
      if (kind == Kind::kSemicolon) in_statement = false;
    }
    out.append(text.substr(pos, len));
  }
  if (trailing != std::string::npos) {
    // The blanks after the last statement belong to none.
    std::string tail;
    for (size_t pos = trailing; pos < out.size(); pos += len) {
      const char32_t c = common::DecodeUtf8At(out, pos, &len);
      tail += IsLexerBlank(c) ? static_cast<char>(c) : ' ';
    }
    out.replace(trailing, std::string::npos, tail);
  }
  return prepared;
}

}  // namespace halvane::cli
