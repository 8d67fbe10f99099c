#include "cli/statement_reader.h"

#include <utility>

#include "common/utf8.h"

namespace halvane::cli {
namespace {

// What of a statement's start ShouldSubmit reads: its first word, which no
// console word comes near.
constexpr size_t kHeadBytes = 64;

// The position of the first character of `text` that is not blank, or the
// size of the text.
size_t FirstNonBlank(std::string_view text) {
  size_t len = 1;
  for (size_t pos = 0; pos < text.size(); pos += len) {
    if (!common::IsUnicodeSpace(common::DecodeUtf8At(text, pos, &len))) return pos;
  }
  return text.size();
}

// The last character of `text` that is not blank, or none; a character cut
// short at the end counts, as an invalid one.
char32_t LastNonBlank(std::string_view text) {
  char32_t last = 0;
  size_t len = 1;
  for (size_t pos = 0; pos < text.size(); pos += len) {
    const char32_t c = common::DecodeUtf8At(text, pos, &len);
    if (!common::IsUnicodeSpace(c)) last = c;
  }
  return last;
}

// A probe that ShouldSubmit answers as it answers the statement: the
// statement's start and its last line, which is not blank.
std::string Probe(const std::string& head, std::string_view last_line) {
  std::string probe;
  probe.reserve(head.size() + 1 + last_line.size());
  probe += head;
  probe += '\n';
  probe += last_line;
  return probe;
}

}  // namespace

StatementReader::StatementReader(std::function<bool(const std::string&)> ends,
                                 size_t max_statement_bytes, Handlers handlers)
    : ends_(std::move(ends)), max_bytes_(max_statement_bytes), handlers_(std::move(handlers)) {}

bool StatementReader::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t nl = bytes.find('\n');
    const std::string_view part = bytes.substr(0, nl);
    bytes = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
    // The statement's text, were the line to end with this part.
    const size_t held = statement_.size() + (statement_.empty() ? 0 : 1) + line_.size();
    if (!skipping_ && held + part.size() > max_bytes_ && !StartSkipping()) return false;
    if (skipping_) {
      if (!Skip(part)) return false;
    } else {
      line_.append(part);
    }
    if (nl == std::string_view::npos) break;
    if (!(skipping_ ? EndSkippedLine() : CompleteLine())) return false;
    ++line_number_;
  }
  return true;
}

bool StatementReader::Finish() {
  if (skipping_) return EndSkippedLine();
  if (line_.empty()) return true;
  return CompleteLine();
}

bool StatementReader::CompleteLine() {
  const bool blank = FirstNonBlank(line_) == line_.size();
  bool submit = false;
  if (statement_.empty()) {
    // Blank lines between statements belong to none.
    if (blank) {
      line_.clear();
      return true;
    }
    statement_.swap(line_);
    line_.clear();
    statement_line_ = line_number_;
    head_ = statement_.substr(FirstNonBlank(statement_), kHeadBytes);
    submit = Ends(statement_);
  } else {
    statement_ += '\n';
    statement_ += line_;
    // A blank line changes neither the first word nor the last character.
    submit = !blank && Ends(Probe(head_, line_));
    line_.clear();
  }
  if (!submit) return true;
  std::string text;
  text.swap(statement_);
  head_.clear();
  return handlers_.statement(text);
}

bool StatementReader::StartSkipping() {
  skipping_ = true;
  skip_carry_.clear();
  skip_semicolon_ = false;
  skip_blank_ = statement_.empty() && FirstNonBlank(line_) == line_.size();
  bool go_on = true;
  if (!skip_blank_) {
    if (statement_.empty()) {
      statement_line_ = line_number_;
      head_ = line_.substr(FirstNonBlank(line_), kHeadBytes);
      head_open_ = head_.size() < kHeadBytes;
    }
    // The line so far; a character it cuts short comes back with the rest.
    const size_t cut = common::IncompleteUtf8Suffix(line_);
    skip_carry_ = line_.substr(line_.size() - cut);
    skip_semicolon_ = LastNonBlank(std::string_view(line_).substr(0, line_.size() - cut)) == ';';
    go_on = handlers_.too_long(statement_line_);
  }
  // Nothing of it is kept.
  std::string().swap(statement_);
  std::string().swap(line_);
  return go_on;
}

bool StatementReader::Skip(std::string_view bytes) {
  // The first word may go on past the read that began it.
  if (head_open_) {
    head_.append(bytes.substr(0, kHeadBytes - head_.size()));
    head_open_ = head_.size() < kHeadBytes;
  }
  std::string text = std::move(skip_carry_);
  text.append(bytes);
  const size_t end = text.size() - common::IncompleteUtf8Suffix(text);
  skip_carry_ = text.substr(end);
  size_t len = 1;
  for (size_t pos = 0; pos < end; pos += len) {
    const char32_t c = common::DecodeUtf8At(text, pos, &len);
    if (common::IsUnicodeSpace(c)) continue;
    skip_semicolon_ = c == ';';
    if (skip_blank_ && !BeginSkippedStatement(text.substr(pos, kHeadBytes))) return false;
  }
  return true;
}

bool StatementReader::BeginSkippedStatement(std::string head) {
  // A statement begins here, past the limit already.
  skip_blank_ = false;
  statement_line_ = line_number_;
  head_ = std::move(head);
  head_open_ = head_.size() < kHeadBytes;
  return handlers_.too_long(statement_line_);
}

bool StatementReader::EndSkippedLine() {
  // The bytes of a character the line cut short are invalid characters.
  if (!skip_carry_.empty()) {
    skip_semicolon_ = false;
    if (skip_blank_ && !BeginSkippedStatement(skip_carry_)) return false;
    skip_carry_.clear();
  }
  head_open_ = false;
  // A line of blanks began no statement.
  const bool ended = skip_blank_ || skip_semicolon_ || Ends(Probe(head_, "x"));
  skip_semicolon_ = false;
  if (ended) {
    skipping_ = false;
    head_.clear();
  }
  return true;
}

}  // namespace halvane::cli
