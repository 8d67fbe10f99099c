#include "cli/code_scanner.h"

#include <string_view>

#include "common/utf8.h"

namespace halvane::cli {
namespace {

// The lexer shows itself every character lower-cased, but never turns one
// outside ASCII into an ASCII one.
char32_t AsciiLower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool IsAsciiLetter(char32_t lower) { return lower >= 'a' && lower <= 'z'; }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
// What the lexer takes between back-quotes.
bool IsNameChar(char32_t c) {
  return IsAsciiLetter(AsciiLower(c)) || IsDigit(c) || c == '_' || c == '.';
}

}  // namespace

CodeScanner::Kind CodeScanner::Step(char32_t c) {
  decided_ = Kind::kUndecided;
  string_may_end_ = false;
  escaped_end_ = false;
  long_opened_ = false;
  back_quote_read_ = false;
  switch (state_) {
    case State::kCode:
      return Code(c);
    case State::kAfterDash:
      if (c == '-') {
        state_ = State::kLineComment;
        decided_ = Kind::kComment;
        return Kind::kComment;
      }
      state_ = State::kCode;
      decided_ = Kind::kCode;
      return Code(c);
    case State::kAfterSlash:
      if (c == '*') {
        state_ = State::kBlockComment;
        star_ = false;
        decided_ = Kind::kComment;
        return Kind::kComment;
      }
      state_ = State::kCode;
      decided_ = Kind::kCode;
      return Code(c);
    case State::kNameDashes:
      return AfterNameDashes(c);
    case State::kLineComment:
      // A carriage return ends it too, and is a blank.
      if (c != '\n' && c != '\r') return Kind::kComment;
      state_ = State::kCode;
      return c == '\n' ? Kind::kLineEnd : Kind::kBlank;
    case State::kBlockComment:
      if (star_ && c == '/') state_ = State::kCode;
      star_ = c == '*';
      return Kind::kComment;
    case State::kOneQuote:
      if (c == quote_) {
        state_ = State::kTwoQuotes;
        return Kind::kCode;
      }
      state_ = State::kString;
      backslashes_ = Backslashes::kNone;
      may_end_ = false;
      return InString(c);
    case State::kTwoQuotes:
      if (c == quote_) {
        state_ = State::kLongString;
        quote_run_ = 0;
        long_opened_ = true;
        return Kind::kCode;
      }
      state_ = State::kCode;  // the two were an empty literal
      return Code(c);
    case State::kString:
      return InString(c);
    case State::kLongString:
      // The first three quotes in a row close it; a backslash escapes none.
      quote_run_ = c == quote_ ? quote_run_ + 1 : 0;
      if (quote_run_ == 3) state_ = State::kCode;
      return Kind::kCode;
    case State::kQuotedName:
      if (c == '\n') {
        // Left open, it closes with its line, which ends as any other.
        state_ = State::kCode;
        return Code(c);
      }
      if (c == '`') state_ = State::kCode;
      return Kind::kCode;
    case State::kUnclosedName:
      if (IsNameChar(c)) return Kind::kCode;
      state_ = State::kCode;
      // The lexer drops a semicolon or a line feed here as well, but they
      // still end what they end: the statement fails all the same, and
      // reading on would take the next one with it.
      if (c == ';' || c == '\n') return Code(c);
      return Kind::kCode;
  }
  return Kind::kCode;
}

void CodeScanner::NoClosingBackQuote() {
  back_quote_read_ = false;
  // Only queries and schema statements have back-quoted names; elsewhere
  // the lexer drops the back-quote alone.
  state_ = mode_ == Mode::kQuery || mode_ == Mode::kSchema ? State::kUnclosedName : State::kCode;
}

CodeScanner::Kind CodeScanner::Code(char32_t c) {
  switch (c) {
    case ';':
      // The statement's own semicolon ends its vocabulary.
      EndWords();
      mode_ = Mode::kDefault;
      return Kind::kSemicolon;
    case '\n':
      EndWords();
      return Kind::kLineEnd;
    case '-':
      if (mode_ == Mode::kSchema && word_ == Word::kName) {
        state_ = State::kNameDashes;
        dashes_ = 1;
        return Kind::kCode;
      }
      EndWords();
      state_ = State::kAfterDash;
      return Kind::kUndecided;
    case '/':
      EndWords();
      state_ = State::kAfterSlash;
      return Kind::kUndecided;
    case '#':
      EndWords();
      state_ = State::kLineComment;
      return Kind::kComment;
    case '`':
      EndWords();
      state_ = State::kQuotedName;
      back_quote_read_ = true;
      return Kind::kCode;
    default:
      break;
  }
  if (common::IsUnicodeSpace(c)) {
    EndWords();
    return Kind::kBlank;
  }
  switch (mode_) {
    case Mode::kDefault:
      return DefaultWord(c);
    case Mode::kSchema:
      return SchemaWord(c);
    case Mode::kQuery:
      if (c == '\'' || c == '"') {
        quote_ = c;
        state_ = State::kOneQuote;
      }
      return Kind::kCode;
    case Mode::kConsole:
      return Kind::kCode;
  }
  return Kind::kCode;
}

CodeScanner::Kind CodeScanner::DefaultWord(char32_t c) {
  struct Opener {
    std::string_view word;
    Mode mode;
  };
  // The words of the lexer's default mode; none is the start of another.
  static constexpr Opener kOpeners[] = {
      {"select", Mode::kQuery},   {"insert", Mode::kQuery},     {"update", Mode::kQuery},
      {"delete", Mode::kQuery},   {"create", Mode::kSchema},    {"drop", Mode::kSchema},
      {"alter", Mode::kSchema},   {"show", Mode::kConsole},     {"start", Mode::kConsole},
      {"about", Mode::kDefault},  {"clear", Mode::kDefault},    {"help", Mode::kDefault},
      {"commit", Mode::kDefault}, {"rollback", Mode::kDefault}, {"quit", Mode::kDefault},
      {"exit", Mode::kDefault},
  };
  const char32_t lower = AsciiLower(c);
  if (!IsAsciiLetter(lower)) {
    EndWords();
    if (c == '(') mode_ = Mode::kQuery;
    return Kind::kCode;
  }
  if (opener_dead_) return Kind::kCode;
  if (opener_size_ == sizeof opener_) {
    opener_dead_ = true;
    return Kind::kCode;
  }
  opener_[opener_size_++] = static_cast<char>(lower);
  const std::string_view typed(opener_, opener_size_);
  opener_dead_ = true;
  for (const Opener& opener : kOpeners) {
    if (!opener.word.starts_with(typed)) continue;
    if (opener.word.size() == typed.size()) {
      // The word is a token of its own: what follows is read in its mode.
      mode_ = opener.mode;
      EndWords();
      return Kind::kCode;
    }
    opener_dead_ = false;
  }
  return Kind::kCode;
}

CodeScanner::Kind CodeScanner::SchemaWord(char32_t c) {
  const char32_t lower = AsciiLower(c);
  if (IsAsciiLetter(lower)) {
    if (word_ == Word::kNone) word_ = Word::kName;
  } else if (IsDigit(c) || c == '_') {
    if (word_ == Word::kNone) word_ = Word::kOther;
  } else if (c == '.') {
    // A dotted name is another token, which takes no dash.
    if (word_ == Word::kName) word_ = Word::kOther;
  } else {
    word_ = Word::kNone;
  }
  return Kind::kCode;
}

CodeScanner::Kind CodeScanner::AfterNameDashes(char32_t c) {
  if (c == '-') {
    ++dashes_;
    return Kind::kCode;
  }
  const char32_t lower = AsciiLower(c);
  state_ = State::kCode;
  if (IsAsciiLetter(lower) || IsDigit(c) || c == '_') return Kind::kCode;  // inside the name
  // The name ended before its dashes; two of them open a comment.
  word_ = Word::kNone;
  if (dashes_ < 2) return Code(c);
  state_ = State::kLineComment;
  return Step(c);
}

CodeScanner::Kind CodeScanner::InString(char32_t c) {
  if (c == quote_) {
    if (backslashes_ == Backslashes::kNone) {
      state_ = State::kCode;
      return Kind::kCode;
    }
    // The lexer takes the longest literal it can: a quote after a backslash
    // ends this one only when no other quote could.
    escaped_end_ = backslashes_ == Backslashes::kOdd;
    backslashes_ = Backslashes::kNone;
    may_end_ = true;
    string_may_end_ = true;
    return Kind::kCode;
  }
  if (c != '\\') {
    backslashes_ = Backslashes::kNone;
  } else {
    backslashes_ = backslashes_ == Backslashes::kOdd ? Backslashes::kEven : Backslashes::kOdd;
  }
  return Kind::kCode;
}

size_t CodeScanner::Passable(std::string_view text, bool code) const {
  // Every character of note is ASCII, so a run ends at a character's start.
  auto run_to = [text](auto is_stop) {
    size_t n = 0;
    while (n < text.size() && !is_stop(static_cast<unsigned char>(text[n]))) ++n;
    return n;
  };
  const unsigned char quote = static_cast<unsigned char>(quote_);
  switch (state_) {
    case State::kLineComment:
      return run_to([](unsigned char b) { return b == '\n' || b == '\r'; });
    case State::kBlockComment:
      if (star_) return 0;
      return run_to([](unsigned char b) { return b == '*' || b == '\n'; });
    case State::kString:
      return run_to([quote](unsigned char b) { return b == quote || b == '\\' || b == '\n'; });
    case State::kLongString:
      return run_to([quote](unsigned char b) { return b == quote || b == '\n'; });
    case State::kQuotedName:
      return run_to([](unsigned char b) { return b == '`' || b == '\n'; });
    case State::kCode:
      // Other modes read words.
      if (!code || (mode_ != Mode::kQuery && mode_ != Mode::kConsole)) return 0;
      return run_to([](unsigned char b) {
        return b == ';' || b == '\n' || b == '-' || b == '/' || b == '#' || b == '\'' || b == '"' ||
               b == '`';
      });
    default:
      return 0;
  }
}

void CodeScanner::Pass() {
  decided_ = Kind::kUndecided;
  string_may_end_ = false;
  escaped_end_ = false;
  long_opened_ = false;
  back_quote_read_ = false;
  // The run's last character was none of these.
  backslashes_ = Backslashes::kNone;
  quote_run_ = 0;
  star_ = false;
  EndWords();
}

void CodeScanner::EndWords() {
  opener_size_ = 0;
  opener_dead_ = false;
  word_ = Word::kNone;
}

CodeScanner::End CodeScanner::Finish() {
  decided_ = Kind::kUndecided;
  string_may_end_ = false;
  escaped_end_ = false;
  long_opened_ = false;
  back_quote_read_ = false;
  switch (state_) {
    case State::kAfterDash:
    case State::kAfterSlash:
      state_ = State::kCode;
      decided_ = Kind::kCode;
      return End::kNothing;
    case State::kOneQuote:
      return End::kUnclosed;
    case State::kString:
      return may_end_ ? End::kAtLastEscape : End::kUnclosed;
    case State::kLongString:
      return End::kTwoQuotes;
    default:
      return End::kNothing;
  }
}

void CodeScanner::Reset() {
  state_ = State::kCode;
  mode_ = Mode::kDefault;
  decided_ = Kind::kUndecided;
  string_may_end_ = false;
  escaped_end_ = false;
  long_opened_ = false;
  back_quote_read_ = false;
  EndWords();
}

void CodeScanner::ResumeAfterString() {
  Reset();
  mode_ = Mode::kQuery;
}

}  // namespace halvane::cli
