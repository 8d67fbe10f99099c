// StatementReader: cuts piped input into the statements the console runs,
// one at a time. A statement ends at a semicolon that the SQL lexer reads as
// code (never one inside a comment, a string literal or a quoted name,
// whatever line it ends), or, for the console's own statements ("show
// tables", "exit"), at the end of a line in code, as the console's
// ShouldSubmit says by the first word. What lies between statements (blanks,
// Unicode ones too, comments and UTF-8 byte-order marks) belongs to none and
// is dropped. A statement whose bytes are not valid UTF-8 is refused, not
// handed on.
//
// Each statement is cut as the lexer reads it on its own, never by what
// follows it. The lexer ends a string literal at a quote after a backslash
// only when no later quote of its kind could end it; the reader ends it
// there ('C:\\temp\\') once a semicolon of code comes before any such
// quote. The one place where the rest of the input still counts is a quote
// after an odd run of backslashes ('it\'s'): a statement cut after it would
// end its literal inside an escape, which no statement that runs can hold,
// so the literal goes on, and only the end of the input inside it makes it
// end at its last such quote.
//
// A back-quote opens a quoted name only when another closes it on its line.
// One that none closes there (the input's end closes a line too) opens
// nothing: what follows it is code as the lexer reads it, so a semicolon
// after it on its line ends its statement, which fails on its own, and the
// next statement runs. Until the back-quote that closes it or its line end
// is read, the statement waits.
//
// Cost: linear in the input. Each character is looked at once (CodeScanner
// carries what the lexer would know at it, and one or two more the text
// after a literal's last quote that may end it), the inside of comments and
// literals in runs; the rest of a back-quote's line is searched once more,
// however it comes in reads. ShouldSubmit is asked about the statement's
// first words once, never about the whole statement. Only where the input
// ends inside a string literal that the lexer, seeing the end, closes
// earlier is the rest of that statement read again, from a copy (a few times
// at most: each time leaves fewer quotes to open another such literal).
//
// Bound: a statement longer than its limit is never held. Once it passes the
// limit the reader says so, drops what it holds of it and reads on without
// keeping it, up to where it ends by the same rule; the statements before
// and after it, on its lines too, are not touched. A back-quote waits on no
// more than the limit's worth of bytes after it: a line that goes on further
// without another leaves it open.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/code_scanner.h"

namespace halvane::cli {

// A place in a text: its line (from 1, lines end at line feeds) and the byte
// within that line (from 1).
struct TextPlace {
  size_t line = 1;
  size_t byte = 1;
  bool operator==(const TextPlace&) const = default;
};

// The place in `text` of the byte at `offset`.
TextPlace PlaceOf(std::string_view text, size_t offset);

class StatementReader {
 public:
  // What the reader hands on. Each returns false to stop the reading.
  struct Handlers {
    // A complete statement, from its first character of code to its
    // semicolon (a console statement: to its line's last character that is
    // not blank).
    std::function<bool(const std::string& statement)> statement;
    // A statement past the limit, beginning on `line`; nothing of it will be
    // handed on.
    std::function<bool(size_t line)> too_long;
    // A statement beginning on `line` whose bytes are not UTF-8 from `bad`
    // on; it is not handed on.
    std::function<bool(size_t line, TextPlace bad)> not_utf8;
  };

  // `ends` is the console's ShouldSubmit; it is asked about a statement's
  // start only, at the end of its lines.
  StatementReader(std::function<bool(const std::string&)> ends, size_t max_statement_bytes,
                  Handlers handlers);

  // Reads more input. False once a handler asked to stop.
  bool Feed(std::string_view bytes);
  // The end of the input, which ends a last line without a line feed.
  // False once a handler asked to stop.
  bool Finish();

  // The statement the input ended inside, without the blanks at its end,
  // unless it was too long; empty when the input ended between statements.
  // Requires: Finish() returned true.
  const std::string& unended() const { return statement_; }

 private:
  // A place in the statement held: its size then, and where the input was.
  struct Mark {
    size_t offset = 0;
    size_t line = 0;
    size_t line_bytes = 0;
  };

  // Reads `text` (to the end of the input when `last`) up to where it must
  // wait for more, and says where that is; nothing once a handler asked to
  // stop.
  std::optional<size_t> Scan(std::string_view text, bool last);
  // Some reading read the last character as a back-quote in code.
  bool BackQuoteRead() const;
  // Tells the readings that read it whether another back-quote closes it on
  // its line, from `after` (the text after it); false while `after` does
  // not tell yet.
  bool SettleBackQuote(std::string_view after, bool last);
  // Follows `c`, just read inside a statement, after the open literal's last
  // quote that may end it; true when it ends the statement there.
  bool FollowAfterEscape(char32_t c);
  void Begin(size_t line, size_t byte);
  bool Keep(std::string_view part);
  bool EndAtLine();
  bool End(bool at_line_end);
  bool IsConsoleStatement();

  std::function<bool(const std::string&)> ends_;
  size_t max_bytes_;
  Handlers handlers_;
  CodeScanner scanner_;

  // A character cut by the end of a read, or what follows a back-quote
  // whose line has not yet shown whether another closes it.
  std::string carry_;
  // Of that back-quote: how many bytes after it hold neither a back-quote
  // nor a line feed.
  std::optional<size_t> open_back_quote_;
  size_t line_number_ = 1;  // of the character being read
  size_t line_bytes_ = 0;   // bytes of its line before it
  TextPlace held_;          // of an undecided "-" or "/" between statements
  char held_char_ = 0;

  bool in_statement_ = false;
  std::string statement_;  // what is held of it; empty while skipping
  size_t statement_line_ = 0;
  size_t statement_byte_ = 0;
  // Its text from the start, at most kHeadBytes of it: all ShouldSubmit
  // reads, kept while skipping too.
  std::string head_;
  std::optional<bool> console_;  // its first word is a console statement's
  bool skipping_ = false;        // past the limit: read without keeping it
  // Inside a string literal: how the lexer reads on if the literal ends at
  // its last quote after an even run of backslashes, while no other quote
  // of its kind has come; then, inside a literal of the other quote that
  // this reading opened, how it reads on if that one ends so (no deeper:
  // any quote ends or restarts one of the two). The first semicolon of code
  // of either ends the statement.
  std::vector<CodeScanner> after_escape_;
  // Where a string literal left open at the end of the input closes
  // instead (CodeScanner::End).
  Mark last_escape_;
  Mark third_quote_;
};

// A text run whole (--execute), made ready as piped input is read: a
// byte-order mark at its start is skipped, and the Unicode blanks the lexer
// does not take, byte-order marks among them, are made spaces where no
// statement holds them (after a statement's semicolon, and at the end of the
// text).
struct PreparedText {
  std::string text;
  // Where the text first is not UTF-8; `text` is then empty.
  std::optional<TextPlace> bad;
};
PreparedText PrepareWholeText(std::string_view text);

}  // namespace halvane::cli
