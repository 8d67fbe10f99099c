// StatementReader: cuts piped input into the texts the console submits, as
// the line editor would on Enter: a statement ends with the line on which
// the console's ShouldSubmit says so (its last character that is not blank
// is ";", or it is a console statement), and runs of blank lines between
// statements are dropped.
//
// Cost: linear in the input. Each line is looked at once, and ShouldSubmit
// is asked about a bounded probe (the statement's first words and its last
// line), never about the whole statement again.
//
// Bound: a statement longer than its limit is never held. Once it passes the
// limit the reader says so, drops what it holds of it and reads on without
// keeping it, up to the line where it would have ended by the same rule;
// the statements before and after it are not touched.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace halvane::cli {

class StatementReader {
 public:
  // What the reader hands on. Each returns false to stop the reading.
  struct Handlers {
    // A complete statement, lines joined by "\n", without the last line feed.
    std::function<bool(const std::string& statement)> statement;
    // A statement past the limit, first seen on `line` (from 1); nothing of
    // it will be handed on.
    std::function<bool(size_t line)> too_long;
  };

  // `ends` is the console's ShouldSubmit.
  StatementReader(std::function<bool(const std::string&)> ends, size_t max_statement_bytes,
                  Handlers handlers);

  // Reads more input. False once a handler asked to stop.
  bool Feed(std::string_view bytes);
  // The end of the input: a last line without a line feed counts as a line.
  // False once a handler asked to stop.
  bool Finish();

  // The statement the input ended inside, unless it was too long; empty
  // when the input ended between statements.
  // Requires: Finish() returned true.
  const std::string& unended() const { return statement_; }

 private:
  bool CompleteLine();
  bool StartSkipping();
  bool Skip(std::string_view bytes);
  bool BeginSkippedStatement(std::string head);
  bool EndSkippedLine();
  bool Ends(const std::string& text) const { return ends_(text); }

  std::function<bool(const std::string&)> ends_;
  size_t max_bytes_;
  Handlers handlers_;

  std::string statement_;  // its whole lines so far; empty while blank
  std::string line_;       // the line being read
  // The statement's text from its first character that is not blank, at
  // most kHeadBytes of it: all ShouldSubmit reads of the start.
  std::string head_;
  size_t line_number_ = 1;     // of the line being read
  size_t statement_line_ = 0;  // where the statement began
  bool head_open_ = false;     // the first line goes on, and head_ may grow

  // Past the limit, the rest of the statement is read without keeping it.
  bool skipping_ = false;
  bool skip_blank_ = false;      // nothing but blanks seen: no statement yet
  bool skip_semicolon_ = false;  // this line's last character not blank is ";"
  std::string skip_carry_;       // a character cut by the end of a read
};

}  // namespace halvane::cli
