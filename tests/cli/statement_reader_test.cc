/*
 * Checks how cli::StatementReader cuts fed text into statements, whatever the sizes of the reads.
 * The reader takes a predicate and a byte limit, and it reports through three handlers: each
 * statement it hands on, the line a too-long statement began on, and the place of a statement that
 * is not UTF-8. Text that has no end yet is read from unended() after Finish. The fixture passes
 * the console's own ShouldSubmit as the predicate, and Read gathers one whole reading into a Run,
 * which ExpectCuts repeats for each read size in kChunks. The last test covers PrepareWholeText,
 * which readies a text that is run whole.
 */
#include "cli/statement_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/client.h"
#include "cli/config.h"
#include "cli/halvane_console.h"
#include "cli/recording_printer.h"

namespace halvane::cli {
namespace {

using ::halvane::testing::RecordingPrinter;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the not-UTF-8 handler reported: the line the statement began on, and the line and byte
// (from 1) of its first bad byte. The defaulted == lets EXPECT_EQ compare whole vectors of these.
struct NotUtf8 {
  size_t line;
  TextPlace bad;
  bool operator==(const NotUtf8&) const = default;
};

void PrintTo(const NotUtf8& n, std::ostream* os) {
  *os << "statement of line " << n.line << ", bad at " << n.bad.line << ":" << n.bad.byte;
}

constexpr size_t kChunks[] = {1, 2, 3, 7, 4096};

// The console's own ShouldSubmit, which the reader must agree with.
class ReaderTest : public ::testing::Test {
 protected:
  // Members are built in their declaration order (printer_, client_, console_), not in the order
  // of this list. That order is what lets client_ and console_ take printer_, and lets console_
  // take client_, once each already exists.
  ReaderTest()
      : client_(NewHalvaneClient("127.0.0.1", 1, true, "", false, printer_, 0)),
        console_(printer_, client_, true, "halvane",
                 std::make_shared<CliConfig>(cliConfigDefaults()), ConsoleTexts{}) {}

  // Everything one reading reported, with each vector in the order its handler was called.
  struct Run {
    std::vector<std::string> statements;
    std::vector<size_t> too_long;  // the lines they began on
    std::vector<NotUtf8> not_utf8;
    std::string unended;
  };

  // Feeds `input` in reads of `chunk` bytes.
  Run Read(const std::string& input, size_t max_bytes, size_t chunk) {
    // Every handler returns true, so nothing here stops the reading, and each Feed and Finish is
    // expected to return true.
    Run run;
    // The predicate decides whether a statement is a console statement that ends with its line.
    // The lambda captures this, so the reader must not outlive the fixture.
    StatementReader reader([this](const std::string& text) { return console_.ShouldSubmit(text); },
                           max_bytes,
                           {[&run](const std::string& s) {
                              run.statements.push_back(s);
                              return true;
                            },
                            [&run](size_t line) {
                              run.too_long.push_back(line);
                              return true;
                            },
                            [&run](size_t line, TextPlace bad) {
                              run.not_utf8.push_back({line, bad});
                              return true;
                            }});
    // substr clamps at the end, so the last read can be shorter: 10 bytes at a chunk of 7 are fed
    // as 7 and then 3.
    for (size_t at = 0; at < input.size(); at += chunk) {
      EXPECT_TRUE(reader.Feed(std::string_view(input).substr(at, chunk)));
    }
    // Finish must come before unended(). Trailing blanks are dropped, and text that only held
    // comments leaves unended() empty.
    EXPECT_TRUE(reader.Finish());
    run.unended = reader.unended();
    return run;
  }

  // A reader that hands its statements to `seen`.
  StatementReader ReaderInto(std::vector<std::string>& seen) {
    // The limit of 1 << 20 (1048576) bytes is far above any input here, so the too-long handler
    // never fires. seen is captured by reference and must outlive the returned reader.
    return StatementReader([this](const std::string& text) { return console_.ShouldSubmit(text); },
                           1 << 20,
                           {[&seen](const std::string& s) {
                              seen.push_back(s);
                              return true;
                            },
                            [](size_t) { return true; }, [](size_t, TextPlace) { return true; }});
  }

  // A text, the statements it is cut into and what is left unended.
  struct Cuts {
    const char* label;
    std::string input;
    std::vector<std::string> statements;
    std::string unended;
  };
  // Reads each text in reads of every size of kChunks.
  template <size_t N>
  void ExpectCuts(const Cuts (&cases)[N]) {
    // Each case is read once per size in kChunks, and SCOPED_TRACE names the case and the size on
    // a failure. The inputs are valid UTF-8 and under the limit, so too_long and not_utf8 must
    // stay empty.
    for (const Cuts& c : cases) {
      for (size_t chunk : kChunks) {
        SCOPED_TRACE(std::string(c.label) + ", reads of " + std::to_string(chunk));
        const Run run = Read(c.input, 1 << 20, chunk);
        EXPECT_EQ(run.statements, c.statements);
        EXPECT_EQ(run.unended, c.unended);
        EXPECT_THAT(run.too_long, IsEmpty());
        EXPECT_THAT(run.not_utf8, IsEmpty());
      }
    }
  }

  RecordingPrinter printer_;
  std::shared_ptr<HalvaneClient> client_;
  HalvaneConsole console_;
};

// The lines, each ended.
std::string Lines(std::initializer_list<std::string_view> lines) {
  // Every line gets its '\n', the last one too: Lines({"a", "b"}) gives "a\nb\n".
  std::string text;
  for (std::string_view line : lines) (text += line) += '\n';
  return text;
}

// A statement ends at a semicolon of code, or, for a console statement, at
// the end of a line of code; what lies between statements is dropped;
// whatever the reads' sizes.
TEST_F(ReaderTest, CutsAtSemicolonsOfCodeAtEveryReadSize) {
  // Each case gives an input, the statements in the order they are handed on, and the unended
  // rest. A statement keeps its inner blank lines and comments, but the text between statements is
  // dropped. For example, "\n  \nselect\n\n  1\n;  \n\n\nrollback;" gives "select\n\n  1\n;" and
  // "rollback;". A console word only ends a statement with its line when it comes first:
  // "select\nhelp\n;" stays one statement.
  const Cuts cases[] = {
      {"one a line", "select 1;\ncommit;\n", {"select 1;", "commit;"}, ""},
      {"over lines, blank lines kept inside, dropped between",
       "\n  \nselect\n\n  1\n;  \n\n\nrollback;",
       {"select\n\n  1\n;", "rollback;"},
       ""},
      {"several on a line",
       "select 1; select 2;select 3;\n",
       {"select 1;", "select 2;", "select 3;"},
       ""},
      {"a console statement ends with its line",
       "  Show tables\nhelp\nselect 1\n;\n",
       {"Show tables", "help", "select 1\n;"},
       ""},
      {"a console statement after another statement on its line",
       "select 1; show tables\n",
       {"select 1;", "show tables"},
       ""},
      {"a console statement's blanks at its line end",
       "show tables \xc2\xa0\xe2\x80\xa8\r\nhelp",
       {"show tables", "help"},
       ""},
      {"a console statement's line end inside a comment",
       "show /* a\nb */ tables\ncommit;\n",
       {"show /* a\nb */ tables", "commit;"},
       ""},
      {"a console word later on does not", "select\nhelp\n;\n", {"select\nhelp\n;"}, ""},
      {"blanks past the semicolon, Unicode ones too",
       "select 10;\t\xc2\xa0\xe3\x80\x80\xe2\x80\xa8\nselect 2",
       {"select 10;"},
       "select 2"},
      {"a semicolon in a line comment",
       "select 1 -- not yet;\n+ 1;\n",
       {"select 1 -- not yet;\n+ 1;"},
       ""},
      {"one in a comment among rows",
       "insert into t (id, a) values (1, 2) -- first row;\n, (3, 4);\n",
       {"insert into t (id, a) values (1, 2) -- first row;\n, (3, 4);"},
       ""},
      {"commented-out statements",
       "-- drop table users;\n# drop table users;\n/* drop table users;\n*/select 1;\n",
       {"select 1;"},
       ""},
      {"a string literal over lines",
       "insert into t (id, a) values (1, 'line one;\nline two');\n",
       {"insert into t (id, a) values (1, 'line one;\nline two');"},
       ""},
      {"a comment after the last statement", "select 1; -- one\n", {"select 1;"}, ""},
      {"the input ends in comments", "select 1;\n-- end of file\n/* open", {"select 1;"}, ""},
      {"the input ends inside one", "select 1\n\n+ 2\n\n", {}, "select 1\n\n+ 2"},
      {"the input ends inside a string literal", "select 'a;\n", {}, "select 'a;"},
      {"a lone semicolon is a statement of its own", "select 1;;\n", {"select 1;", ";"}, ""},
      {"a comment opener cut by a read", "select 1 -\n- 2;/", {"select 1 -\n- 2;"}, "/"},
      {"a long first word is no console word",
       std::string(100, 'h') + "\n;\n",
       {std::string(100, 'h') + "\n;"},
       ""},
      {"a first word cut at a character", "\xe2\x84\xaaill 1\n;\n", {"\xe2\x84\xaaill 1\n;"}, ""},
      {"byte-order marks between statements (files joined)",
       "\xef\xbb\xbfselect 1;\n\xef\xbb\xbfselect 2;\xef\xbb\xbf select 3;\n-- "
       "c\n\xef\xbb\xbf\xef\xbb\xbf"
       "show tables\n\xef\xbb\xbf",
       {"select 1;", "select 2;", "select 3;", "show tables"},
       ""},
      {"a byte-order mark, then a comment", "\xef\xbb\xbf-- one\nselect 1;", {"select 1;"}, ""},
      {"a byte-order mark inside a statement is its own",
       "select \xef\xbb\xbf"
       "1;\nselect 2 -\xef\xbb\xbf;\n",
       {"select \xef\xbb\xbf"
        "1;",
        "select 2 -\xef\xbb\xbf;"},
       ""},
      {"a byte-order mark after a minus that starts a statement",
       "-\xef\xbb\xbf;",
       {"-\xef\xbb\xbf;"},
       ""},
  };
  // 25 cases at five read sizes each, 125 readings in all.
  ExpectCuts(cases);
}

// Where a string literal ends is decided by the statement's own text, as the
// statement is lexed alone, never by quotes further on in the input.
TEST_F(ReaderTest, StringLiteralEndsByItsStatementsOwnText) {
  // In "select '\\' as a;" the two backslashes escape each other, so the quote after them closes
  // the literal and the semicolon ends the statement. The quote in "select 'q';" two lines on
  // belongs to that statement alone.
  const Cuts cases[] = {
      {"an escaped backslash at the end, a quote in a later statement",
       Lines({R"(select '\\' as a;)", "select 2;", "select 'q';"}),
       {R"(select '\\' as a;)", "select 2;", "select 'q';"},
       ""},
      {"paths, in either quote",
       Lines({R"(select 'C:\\temp\\' as p; select "D:\\" as q;)", "select 'x';"}),
       {R"(select 'C:\\temp\\' as p;)", R"(select "D:\\" as q;)", "select 'x';"},
       ""},
      {"four backslashes",
       Lines({R"(select 'a\\\\' as b;select 'c';)"}),
       {R"(select 'a\\\\' as b;)", "select 'c';"},
       ""},
      {"the statement's own quote further on takes the literal on",
       Lines({R"(select 'a\\'b';)", "select 'c';"}),
       {R"(select 'a\\'b';)", "select 'c';"},
       ""},
      {"an escaped quote keeps the literal open past a semicolon",
       Lines({R"(select 'it\'s; ok', 'x';)", "select 'y';"}),
       {R"(select 'it\'s; ok', 'x';)", "select 'y';"},
       ""},
      {"and past a line end",
       Lines({R"(insert into t (a) values ('it\'s;)", "fine');", "select 1;"}),
       {"insert into t (a) values ('it\\'s;\nfine');", "select 1;"},
       ""},
      {"an escaped quote the input ends after ends the literal there",
       Lines({R"(select 'a\';)", "select 2;"}),
       {R"(select 'a\';)", "select 2;"},
       ""},
      {"the input ends after an escaped backslash",
       Lines({R"(select 1; select '\\' as a)"}),
       {"select 1;"},
       R"(select '\\' as a)"},
  };
  ExpectCuts(cases);
}

// In code a back-quote that another closes on its line opens a name up to
// that one: nothing inside it ends a statement or opens a comment or a
// literal. The lexer still refuses what it does not take.
TEST_F(ReaderTest, BackQuotedNameEndsAtTheNextBackQuoteOnItsLine) {
  // Example: in "select `a;b` from t;" the semicolon lies inside the name, so only the last
  // semicolon ends the statement.
  const Cuts cases[] = {
      {"a comment opener inside",
       "select `a--b` from t; select 2;\nselect 3;\n",
       {"select `a--b` from t;", "select 2;", "select 3;"},
       ""},
      {"a block comment opener and a hash",
       "select `a/*b`, `#` from t;\nselect 2;",
       {"select `a/*b`, `#` from t;", "select 2;"},
       ""},
      {"quotes",
       "select `it's`, `say \"hi` from t;\nselect 2;",
       {"select `it's`, `say \"hi` from t;", "select 2;"},
       ""},
      {"a semicolon", "select `a;b` from t;\nselect 2;", {"select `a;b` from t;", "select 2;"}, ""},
      {"a backslash escapes no back-quote",
       "select `a\\`b;\nselect 2;",
       {"select `a\\`b;", "select 2;"},
       ""},
      {"in a schema statement",
       "create table `my--t` (a int64) primary key (a);\nselect 1;",
       {"create table `my--t` (a int64) primary key (a);", "select 1;"},
       ""},
      {"in a console statement, which ends with its line",
       "show table `a;b`\nhelp\n",
       {"show table `a;b`", "help"},
       ""},
      {"opening a statement", "`a;b`;\nselect 1;", {"`a;b`;", "select 1;"}, ""},
      {"back-quotes in comments and literals open nothing",
       "select '`', \"`\" -- `\n, 1 /* ` */;\nselect 2;",
       {"select '`', \"`\" -- `\n, 1 /* ` */;", "select 2;"},
       ""},
  };
  ExpectCuts(cases);
}

// A back-quote that no other closes on its line opens no name: what follows
// is code as the lexer reads it after a name it cannot close (it drops the
// back-quote, the name characters after it and the one character after
// those), but a semicolon or line feed right after those still ends what it
// ends. The statement fails on its own; the next one runs.
TEST_F(ReaderTest, BackQuoteNoneClosesOnItsLineOpensNoName) {
  // Worked example for "a comment opened after what the lexer drops is one": in "select `a -- it;"
  // the lexer drops the back-quote, "a" and the space after it. "-- it;" then is a line comment,
  // so its semicolon ends nothing, and the statement runs on to "+ 1;". In "after one that another
  // closes", `a;b` is closed on its line but the third back-quote is not, so "c;" ends a
  // statement.
  const Cuts cases[] = {
      {"then code up to a semicolon",
       Lines({"select `abc from t;", "select 2 as b;"}),
       {"select `abc from t;", "select 2 as b;"},
       ""},
      {"a semicolon right after its name characters",
       Lines({"select `abc;", "select 2;"}),
       {"select `abc;", "select 2;"},
       ""},
      {"a semicolon right after it",
       Lines({"select `;", "select 2;"}),
       {"select `;", "select 2;"},
       ""},
      {"more on its line",
       Lines({"select `a;", "from t; select 2;"}),
       {"select `a;", "from t;", "select 2;"},
       ""},
      {"at the end of its line",
       Lines({"select `", "from t;", "select 2;"}),
       {"select `\nfrom t;", "select 2;"},
       ""},
      {"name characters of every kind, then a dash",
       Lines({"select `Db.T_9-- x;", "select 2;"}),
       {"select `Db.T_9-- x;", "select 2;"},
       ""},
      {"dashes right after it",
       Lines({"select `-- x;", "select 2;"}),
       {"select `-- x;", "select 2;"},
       ""},
      {"a hash", Lines({"select `a#b;", "select 2;"}), {"select `a#b;", "select 2;"}, ""},
      {"a block comment opener",
       Lines({"select `a/*b from t;", "select 2;", "select 3; -- */"}),
       {"select `a/*b from t;", "select 2;", "select 3;"},
       ""},
      {"a quote",
       Lines({"select `it's from t;", "select 2;", "select 'x';"}),
       {"select `it's from t;", "select 2;", "select 'x';"},
       ""},
      {"a double quote",
       Lines({"select `a\"b;", "select \"c\";"}),
       {"select `a\"b;", "select \"c\";"},
       ""},
      {"a comment opened after what the lexer drops is one",
       Lines({"select `a -- it;", "+ 1;", "select 2;"}),
       {"select `a -- it;\n+ 1;", "select 2;"},
       ""},
      {"after one that another closes",
       Lines({"select `a;b`, `c; d from t;", "select 2;"}),
       {"select `a;b`, `c;", "d from t;", "select 2;"},
       ""},
      {"in a schema statement",
       Lines({"create table `my-t (a int64) primary key (a);", "drop table `a--b;", "select 1;"}),
       {"create table `my-t (a int64) primary key (a);", "drop table `a--b;", "select 1;"},
       ""},
      {"in a console statement, where the lexer drops it alone",
       Lines({"show table `t;", "show table `a--b;", "help"}),
       {"show table `t;", "show table `a--b;", "help"},
       ""},
      {"opening a statement", Lines({"`a;", "select 1;"}), {"`a;", "select 1;"}, ""},
      {"after a literal that may end at its last quote",
       Lines({R"(select 'a\\' `b;)", "select 2;"}),
       {R"(select 'a\\' `b;)", "select 2;"},
       ""},
      {"the input ends on its line", "select 1; select `a", {"select 1;"}, "select `a"},
  };
  ExpectCuts(cases);
}

// A statement is handed on once its semicolon is read, before any more
// input comes.
TEST_F(ReaderTest, StatementIsHandedOnBeforeMoreInput) {
  // Each input ends at the semicolon of its last statement, with at most a line feed after it. In
  // "select 'x\"y' -- a;\n;" the first semicolon lies in a comment, so the whole input is one
  // statement.
  const std::string inputs[] = {
      "select 1;\n",
      Lines({R"(select '\\' and 1;)"}),
      R"(select 'C:\\temp\\' as p;)",
      "select `a;b` from t;\n",
      "select 'x\"y' -- a;\n;",
      "select '`';",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    std::vector<std::string> seen;
    StatementReader reader = ReaderInto(seen);
    // Finish is never called, so the statement must be handed on from within Feed itself.
    ASSERT_TRUE(reader.Feed(input));
    // The expected statement runs up to and including the last ';', which drops a trailing line
    // feed.
    EXPECT_THAT(seen, ElementsAre(input.substr(0, input.rfind(';') + 1)));
  }
}

// After a back-quote in code the reader waits for its line to show whether
// another closes it: a statement is handed on once that back-quote or the
// line end is read.
TEST_F(ReaderTest, BackQuoteWaitsForItsLineToTell) {
  // reads and seen are parallel: seen[i] is everything handed on once reads[i] has been fed.
  struct Case {
    const char* label;
    std::vector<std::string> reads;
    // What has been handed on after each read.
    std::vector<std::vector<std::string>> seen;
  };
  // Three reads of 3000 spaces keep the back-quote's line open across many Feeds. Nothing is
  // handed on until the line feed in the fourth read, which then also lets "select 2;" and "select
  // 3;" from that read through.
  const std::string spaces(3000, ' ');
  const Case cases[] = {
      {"left open by its line end",
       {"select `abc;", " select 2;", "\n"},
       {{}, {}, {"select `abc;", "select 2;"}}},
      {"closed on its line", {"select `a;b", "`; select 2;"}, {{}, {"select `a;b`;", "select 2;"}}},
      {"read one byte at a time", {"select `", "a", ";", "\n"}, {{}, {}, {}, {"select `a;"}}},
      {"a long line over many reads",
       {"select `a;" + spaces, spaces, spaces, "select 2;\nselect 3;"},
       {{}, {}, {}, {"select `a;", "select 2;", "select 3;"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> seen;
    StatementReader reader = ReaderInto(seen);
    // Checking after each read, not only at the end, pins down when each statement is handed on.
    for (size_t i = 0; i < c.reads.size(); ++i) {
      ASSERT_TRUE(reader.Feed(c.reads[i]));
      EXPECT_EQ(seen, c.seen[i]) << "after read " << i;
    }
  }
}

// Past the limit a statement is reported once, on the line it began on, and
// the reading goes on after its end by the same rule; nothing of it is kept.
TEST_F(ReaderTest, StatementPastTheLimitIsSkippedToItsEnd) {
  const std::string big(40, 'x');  // past the limit of 32 used here
  std::string many;
  // Twenty statements on one line: "select 0; " through "select 9; " are 10 bytes each and "select
  // 10; " through "select 19; " are 11 bytes each, 210 bytes in all. Each statement stays under
  // the limit of 32, so the limit counts per statement, not per line.
  for (int i = 0; i < 20; ++i) many += "select " + std::to_string(i) + "; ";
  std::vector<std::string> each;
  for (int i = 0; i < 20; ++i) each.push_back("select " + std::to_string(i) + ";");
  struct Case {
    const char* label;
    std::string input;
    std::vector<std::string> statements;
    std::vector<size_t> too_long;
    std::string unended;
  };
  const Case cases[] = {
      {"one long line",
       "select 1;\nselect " + big + ";\ncommit;\n",
       {"select 1;", "commit;"},
       {2},
       ""},
      {"over lines, up to its semicolon",
       "select 1;\nselect\n" + big + "\n" + big + "\n;\ncommit;\n",
       {"select 1;", "commit;"},
       {2},
       ""},
      {"among others on its line",
       "commit;\nselect 1; select " + big + "; select 3;\n",
       {"commit;", "select 1;", "select 3;"},
       {2},
       ""},
      {"a line of many statements, each under the limit", many + "\n", each, {}, ""},
      {"its end is its semicolon of code",
       "select '" + big + ";'; select 2; -- " + big + ";\n",
       {"select 2;"},
       {1},
       ""},
      {"its last line has blanks past the semicolon",
       "select " + big + "; \xe3\x80\x80\ncommit;\n",
       {"commit;"},
       {1},
       ""},
      {"a console statement ends with its line",
       "show " + big + "\ncommit;\n",
       {"commit;"},
       {1},
       ""},
      {"blanks and comments count for none",
       std::string(50, ' ') + "help\n/*" + big + "*/ commit;\n",
       {"help", "commit;"},
       {},
       ""},
      {"exactly at the limit", std::string(31, 'y') + ";\n", {std::string(31, 'y') + ";"}, {}, ""},
      {"the input ends inside it", "commit;\nselect " + big, {"commit;"}, {2}, ""},
      {"then a statement the input ends inside",
       "select " + big + ";\nselect 2\n",
       {},
       {1},
       "select 2"},
      {"a back-quote on a line longer than the limit, none closing it",
       "select `a; select 2; select " + big + "; commit;\n",
       {"select `a;", "select 2;", "commit;"},
       {1},
       ""},
      {"a name of name characters closed past the limit",
       "select `" + big + "`; commit;\n",
       {"commit;"},
       {1},
       ""},
      // Unlike the name it would close, which makes a statement too long,
      // the back-quote opens none.
      {"a back-quote closed past the limit by one after other characters",
       "select `a; select 2; " + std::string(30, ' ') + "`;\ncommit;\n",
       {"select `a;", "select 2;", "`;", "commit;"},
       {},
       ""},
  };
  for (const Case& c : cases) {
    // Sizes of 1 and 5 split the 40-byte runs across reads; a size of 4096 feeds each input whole.
    for (size_t chunk : {size_t{1}, size_t{5}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.label) + ", reads of " + std::to_string(chunk));
      const Run run = Read(c.input, 32, chunk);
      EXPECT_EQ(run.statements, c.statements);
      EXPECT_EQ(run.too_long, c.too_long);
      EXPECT_EQ(run.unended, c.unended);
    }
  }
}

// A statement that is not UTF-8 is refused with the place of its first bad
// byte (byte within the line, from 1); those around it are handed on. Bytes
// between statements belong to none.
TEST_F(ReaderTest, StatementThatIsNotUtf8IsRefusedWithItsPlace) {
  struct Case {
    const char* label;
    std::string input;
    std::vector<std::string> statements;
    std::vector<NotUtf8> not_utf8;
  };
  const Case cases[] = {
      {"latin-1 in a string literal",
       "select 1;\ninsert into t (id, b) values (1, 'caf\xe9');\ncommit;\n",
       {"select 1;", "commit;"},
       {{2, {2, 38}}}},
      {"after another statement on its line",
       "select 1; select '\xff';\n",
       {"select 1;"},
       {{1, {1, 19}}}},
      {"on a later line of the statement",
       "select\n1 -- caf\xe9\n;select 2;",
       {"select 2;"},
       {{1, {2, 9}}}},
      {"a console statement", "show table caf\xe9\nhelp\n", {"help"}, {{1, {1, 15}}}},
      {"a character cut short", "select '\xe2\x82';", {}, {{1, {1, 9}}}},
      {"valid characters cut by reads",
       "select 'caf\xc3\xa9 \xf0\x9f\x98\x80';",
       {"select 'caf\xc3\xa9 \xf0\x9f\x98\x80';"},
       {}},
      {"in a comment between statements",
       "select 1; -- caf\xe9\nselect 2;",
       {"select 1;", "select 2;"},
       {}},
  };
  for (const Case& c : cases) {
    for (size_t chunk : kChunks) {
      SCOPED_TRACE(std::string(c.label) + ", reads of " + std::to_string(chunk));
      const Run run = Read(c.input, 1 << 20, chunk);
      EXPECT_EQ(run.statements, c.statements);
      EXPECT_EQ(run.not_utf8, c.not_utf8);
      EXPECT_EQ(run.unended, "");
    }
  }
}

// The statement handler returns false on "exit;". Feed then returns false, and "rollback;" on the
// same line is never handed on.
TEST_F(ReaderTest, HandlerEndsTheReading) {
  std::vector<std::string> seen;
  StatementReader reader([this](const std::string& text) { return console_.ShouldSubmit(text); },
                         1 << 20,
                         {[&seen](const std::string& s) {
                            seen.push_back(s);
                            return s != "exit;";
                          },
                          [](size_t) { return true; }, [](size_t, TextPlace) { return true; }});
  EXPECT_FALSE(reader.Feed("commit;\nexit; rollback;\n"));
  EXPECT_THAT(seen, ElementsAre("commit;", "exit;"));
}

// A text run whole keeps its places: only what the lexer would refuse and
// no statement holds changes.
TEST(PrepareWholeText, SkipsTheMarkAndBlanksOutsideStatements) {
  // A leading mark is dropped. Each other mark, and each multi-byte or other blank between
  // statements or after a console statement, becomes one space, so "\xc2\xa0" and "\xe3\x80\x80"
  // after "select 10;" give two spaces. Inside a literal, a comment or a statement nothing
  // changes.
  const struct {
    const char* label;
    std::string input;
    std::string text;
  } cases[] = {
      {"a byte-order mark", "\xef\xbb\xbfselect 1;", "select 1;"},
      {"blanks after a semicolon", "select 10;\xc2\xa0\xe3\x80\x80\nselect 2;\xe2\x80\xa8\v",
       "select 10;  \nselect 2;  "},
      {"blanks that end the text", "show tables\xc2\xa0\n", "show tables \n"},
      {"in a string literal", "select '\xc2\xa0;';", "select '\xc2\xa0;';"},
      {"in a comment", "select 1; -- \xc2\xa0", "select 1; -- \xc2\xa0"},
      {"inside a statement", "select\xc2\xa0 1;", "select\xc2\xa0 1;"},
      {"marks between statements", "select 1;\xef\xbb\xbfselect 2;\xef\xbb\xbf",
       "select 1; select 2; "},
      {"a mark inside a statement",
       "select \xef\xbb\xbf"
       "1;",
       "select \xef\xbb\xbf"
       "1;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const PreparedText prepared = PrepareWholeText(c.input);
    EXPECT_EQ(prepared.text, c.text);
    // All of these inputs are valid UTF-8, so none reports a bad place.
    EXPECT_FALSE(prepared.bad.has_value());
  }
  const PreparedText bad = PrepareWholeText("\xef\xbb\xbfselect 1;\nselect 'caf\xe9';");
  ASSERT_TRUE(bad.bad.has_value());
  EXPECT_EQ(*bad.bad, (TextPlace{2, 12}));
}

}  // namespace
}  // namespace halvane::cli
