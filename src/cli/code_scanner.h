// CodeScanner: follows SQL text one character at a time as the SQL lexer
// reads it, to tell where a statement ends without lexing it again: which
// semicolons and line ends are code, and which characters lie inside a
// comment, a string literal or a back-quoted name.
//
// It keeps only the little the lexer's decisions hang on: the lexer mode
// (the words that open a statement choose its vocabulary, and string
// literals exist only in queries and DML), whether it is inside a comment or
// which string literal, and the few characters a token in progress depends
// on. Over text the lexer takes without an error it finds exactly the
// lexer's semicolons; over text the lexer refuses it may cut elsewhere, and
// the statement it cuts fails to parse all the same. One exception: a
// back-quote that another closes on its line opens a name up to that one,
// whatever the lexer makes of it, so that nothing inside it ends a statement
// or opens a comment (the lexer refuses such a name anyway). One that none
// closes on its line opens nothing: what follows is read as the lexer reads
// it after a name it cannot close, but a semicolon or line feed right after
// the name's characters still ends what it ends.
//
// Three decisions hang on text further on, which a reader of a stream has
// not seen yet: whether a string literal ends at a quote after a backslash,
// whether three quotes open a triple-quoted literal, and whether another
// back-quote closes one on its line. For the first two the scanner takes the
// reading that holds if the text goes on far enough, says where the other
// one would begin (StringMayEndHere, LongStringOpened), and says at the end
// what is left open (Finish). For the third it takes a name to be opened
// (BackQuoteRead), up to the line end if none closes it, unless told
// otherwise (NoClosingBackQuote).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace halvane::cli {

class CodeScanner {
 public:
  enum class Kind : uint8_t {
    kBlank,      // white space between tokens (Unicode white space)
    kComment,    // part of a comment
    kCode,       // part of a token, or a character the lexer refuses
    kSemicolon,  // a semicolon that ends a statement
    kLineEnd,    // a line feed between tokens or ending a line comment
    kUndecided,  // "-" or "/" that may open a comment: the next Step tells
  };

  // What the end of the text leaves open.
  enum class End : uint8_t {
    kNothing,       // between tokens, in a comment or in a token that ends here
    kUnclosed,      // inside a string literal the lexer cannot close
    kAtLastEscape,  // inside a string literal that the lexer ends at its last
                    // backslash-quote (StringMayEndHere)
    kTwoQuotes,     // inside a triple-quoted literal that never closes: the
                    // lexer reads its first two quotes as an empty literal and
                    // lexes again from the third (LongStringOpened)
  };

  // Reads the next character of the text.
  Kind Step(char32_t c);

  // What the character held as kUndecided turned out to be (kCode or
  // kComment), when the last Step or Finish decided it; kUndecided otherwise.
  Kind decided() const { return decided_; }
  // The last Step read a quote that ends its string literal only if no quote
  // without a backslash before it follows before the end of the text.
  bool StringMayEndHere() const { return string_may_end_; }
  // That quote follows an odd run of backslashes, the last of which escapes
  // it: a literal that ended there would end in an escape, which the SQL
  // front end refuses ("Failed to scan end").
  bool EndHereIsEscaped() const { return escaped_end_; }
  // Inside a string literal in single quote characters.
  bool InString() const { return state_ == State::kString; }
  // The last Step read the third quote opening a triple-quoted literal.
  bool LongStringOpened() const { return long_opened_; }
  // The last Step read a back-quote in code, taken to open a name.
  bool BackQuoteRead() const { return back_quote_read_; }
  // No back-quote closes that one on its line: it opens no name.
  // Requires: BackQuoteRead(), before the next Step.
  void NoClosingBackQuote();

  // How many bytes at the start of `text` Step would read without a change
  // that matters to anyone: the inside of a comment, a string literal or a
  // back-quoted name up to its next character of note, and with `code` also
  // the code of queries and console statements up to the next character
  // that could end it or open a comment, a literal or a name. No line feed
  // is among them. A reader may take such a run as a whole and then call
  // Pass.
  size_t Passable(std::string_view text, bool code) const;
  // Stands for the Steps over a run of at least one byte that Passable gave.
  void Pass();

  // The end of the text: decides a held character (see decided()).
  End Finish();

  // Between statements: the lexer starts each text in its default mode.
  void Reset();
  // Between tokens of a query, where the lexer goes on after a string
  // literal that Finish said closes earlier.
  void ResumeAfterString();

 private:
  enum class State : uint8_t {
    kCode,
    kAfterDash,   // a "-" that may open a comment
    kAfterSlash,  // a "/" that may open a comment
    kNameDashes,  // dashes after a schema name, which they may continue
    kLineComment,
    kBlockComment,
    kOneQuote,    // an opening quote
    kTwoQuotes,   // two quotes: an empty literal or a triple opening
    kString,      // inside a literal in single quote characters
    kLongString,  // inside a triple-quoted literal
    kQuotedName,  // inside back-quotes
    // After a back-quote that opens no name, among the name characters the
    // lexer drops with it, and with the one character after them.
    kUnclosedName,
  };
  enum class Mode : uint8_t { kDefault, kQuery, kSchema, kConsole };
  // Where a token of a schema statement stands: names that begin with a
  // letter may hold dashes ("my-db", even "a--b"); other words may not.
  enum class Word : uint8_t { kNone, kName, kOther };

  Kind Code(char32_t c);
  Kind DefaultWord(char32_t c);
  Kind SchemaWord(char32_t c);
  Kind AfterNameDashes(char32_t c);
  Kind InString(char32_t c);
  void EndWords();

  State state_ = State::kCode;
  Mode mode_ = Mode::kDefault;
  Kind decided_ = Kind::kUndecided;
  bool string_may_end_ = false;
  bool escaped_end_ = false;
  bool long_opened_ = false;
  bool back_quote_read_ = false;

  char32_t quote_ = 0;  // of the literal open or opening
  // The run of backslashes that the last character inside it ended.
  enum class Backslashes : uint8_t { kNone, kOdd, kEven } backslashes_ = Backslashes::kNone;
  bool may_end_ = false;      // the open literal has had a StringMayEndHere quote
  int quote_run_ = 0;         // quotes in a row inside a triple-quoted literal
  bool star_ = false;         // the last character of a block comment was "*"
  int dashes_ = 0;            // in kNameDashes
  Word word_ = Word::kNone;   // in schema statements
  char opener_[8] = {};       // a statement's first word so far, lower case
  uint8_t opener_size_ = 0;   // in the default mode
  bool opener_dead_ = false;  // it opens no known statement
};

}  // namespace halvane::cli
