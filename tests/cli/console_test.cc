#include "cli/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console_harness.h"

namespace halvane::cli {
namespace {

using ::halvane::cli::testing::ConsoleHarness;
using ::halvane::cli::testing::FakeImplementation;
using ::halvane::cli::testing::Sgr;
using ::halvane::testing::FakeTerminalOptions;
using ::halvane::testing::SharedOutput;

using namespace std::chrono_literals;
using prompt::Key;
using prompt::Suggest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// ---------------------------------------------------------------------------
// Elapsed time

TEST(PrettyDuration, WholeUnitsAboveZero) {
  struct Case {
    std::chrono::milliseconds d;
    const char* want;
  };
  const Case cases[] = {
      {0ms, ""},         {900ms, ""},    {1000ms, " 1s"},   {65s, " 1m 5s"},
      {60s, " 1m"},      {3600s, " 1h"}, {3605s, " 1h 5s"}, {3h + 2min + 1s, " 3h 2m 1s"},
      {59999ms, " 59s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d.count());
    EXPECT_EQ(prettyDuration(c.d), c.want);
  }
}

// ---------------------------------------------------------------------------
// Editing

TEST(Console, ReadWithLineFeedInsertsTextThenHandlesEnter) {
  ConsoleHarness h;
  EXPECT_FALSE(h.console().feed("select 1\n"));
  EXPECT_EQ(h.Text(), "select 1\n");  // no ";": the input goes on below
  EXPECT_THAT(h.impl().Submitted(), IsEmpty());

  EXPECT_FALSE(h.console().feed(";\n"));
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("select 1\n;"));
  EXPECT_EQ(h.Text(), "");
  EXPECT_THAT(h.console().history().histories(), ElementsAre("select 1\n;"));
  // The statement's lines, then a fresh prompt.
  EXPECT_THAT(h.output().Screen(), ElementsAre("> select 1", ";", ">"));
}

TEST(Console, CursorAndDeletionKeys) {
  struct Case {
    const char* label;
    std::vector<std::string> reads;
    std::string text;
    int cursor;
  };
  const Case cases[] = {
      {"delete under cursor", {"abc", "\x1b[D\x1b[D", "\x1b[3~"}, "ac", 1},
      {"home does nothing", {"abc", "\x1b[D", "\x1b[1~"}, "abc", 2},
      {"insert and end do nothing", {"abc", "\x1b[D", "\x1b[2~\x1b[4~"}, "abc", 2},
      {"backspace", {"abc", "\x7f"}, "ab", 2},
      {"control-a then type", {"abc", "\x01", "x"}, "xabc", 1},
      {"control-e to end of last line", {"ab\ncd", "\x01", "\x05"}, "ab\ncd", 5},
      {"right and left", {"abc", "\x1b[D\x1b[D\x1b[C"}, "abc", 2},
      {"control-u empties", {"abc", "\x15"}, "", 0},
      {"control-c inside a read empties", {"abc", "x\x03"}, "", 0},
      {"bare carriage return is unbound", {"ab", "\r"}, "ab", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConsoleHarness h;
    for (const std::string& read : c.reads) EXPECT_FALSE(h.console().feed(read));
    EXPECT_EQ(h.Text(), c.text);
    EXPECT_EQ(h.Cursor(), c.cursor);
  }
}

// A key sequence cut between two reads is one key, not an Escape and text.
TEST(Console, KeySequenceSplitAcrossReads) {
  ConsoleHarness h;
  h.console().feed("ab\x1b");
  h.console().feed("[");
  h.console().feed("D");
  h.console().feed("\xC3");
  h.console().feed("\xA9");
  EXPECT_EQ(h.Text(), "a\u00e9b");
  EXPECT_EQ(h.Cursor(), 2);
}

// Whether the console's output holds `text`; the output itself is too long
// to show on failure.
bool Wrote(ConsoleHarness& h, std::string_view text) {
  return h.output().bytes().find(text) != std::string::npos;
}

// Text past the line limit is refused visibly, and an input cut that way is
// never submitted: the statement would not be what was pasted. Nothing goes
// in after the cut, so the input shown is a beginning of the paste.
TEST(Console, TextPastTheLimitIsRefusedAndNeverSubmitted) {
  ConsoleHarness h;
  const std::string line(prompt::bufferMaxLen - 4, 'x');
  h.console().feed("sel " + line.substr(0, 1000));
  for (size_t at = 1000; at < line.size(); at += 1000) h.console().feed(line.substr(at, 1000));
  EXPECT_EQ(h.console().renderer().bufferLen(0), prompt::bufferMaxLen);
  EXPECT_FALSE(Wrote(h, "Left out"));
  // The paste goes on past the limit: "comm;" would end the line, and the
  // lines after it would make the text look complete.
  h.console().feed("comm;");
  EXPECT_TRUE(Wrote(h, "Left out 5 characters past the limit of 65536 a line or 1024 lines."));
  h.console().feed("\n;");
  h.console().feed("\n");
  EXPECT_EQ(h.Text(), "sel " + line);
  EXPECT_TRUE(Wrote(h, "Left out 8 characters"));
  EXPECT_THAT(h.impl().Submitted(), IsEmpty());
  // Browsing away and back brings the cut input back, still unsendable.
  h.console().feed("\x1b[A");
  h.console().feed("\x1b[B");
  h.console().feed("\n");
  EXPECT_THAT(h.impl().Submitted(), IsEmpty());
  // Control-U discards it; what comes after is sent as usual.
  h.console().feed("\x15");
  h.console().feed("ok;\n");
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("ok;"));
}

// A paste of more lines than the input holds, arriving in many reads, leaves
// the text before it and the paste's lines up to the limit, ending at a line
// break; the rest is counted, and the input is never sent.
TEST(Console, PastePastTheLastLineKeepsWholeLines) {
  std::string paste = "\n";
  for (int i = 0; i < 1100; ++i) paste += "a" + std::to_string(i) + ",\n";
  paste += "b;\n";
  // The lines that fit: the first one, and the paste up to the line break
  // that would start line 1,025.
  size_t kept = 0;
  for (int breaks = 0; breaks < prompt::bufferMaxLines; ++breaks) {
    kept = paste.find('\n', kept) + 1;
  }
  const std::string shown = "select" + paste.substr(0, kept - 1);
  ConsoleHarness h;
  h.console().feed("select");
  for (size_t at = 0; at < paste.size(); at += 1000) h.console().feed(paste.substr(at, 1000));
  EXPECT_TRUE(h.Text() == shown);
  const size_t left_out = paste.size() - (kept - 1);
  EXPECT_TRUE(Wrote(h, "Left out " + std::to_string(left_out) + " characters")) << left_out;
  EXPECT_THAT(h.impl().Submitted(), IsEmpty());
  // Typing is refused too until the input is emptied; a complete statement
  // is not sent.
  h.console().feed(";");
  EXPECT_TRUE(h.Text() == shown);
  EXPECT_TRUE(Wrote(h, "Left out " + std::to_string(left_out + 1) + " characters"));
  h.console().feed("\x15");
  h.console().feed("ok;\n");
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("ok;"));
}

TEST(Console, ControlLDrawsThePromptAndInputAtTheTop) {
  ConsoleHarness h;
  h.console().Println("earlier output");
  h.console().renderer().RenderPrefix();
  h.console().feed("select 1");
  h.console().feed("\x0c");
  EXPECT_THAT(h.output().Screen(), ElementsAre("> select 1"));
  EXPECT_EQ(h.Text(), "select 1");
}

TEST(Console, ControlDEndsTheLoop) {
  ConsoleHarness h;
  EXPECT_FALSE(h.console().feed("ab"));
  EXPECT_TRUE(h.console().feed("\x04"));
  // Keys after Control-D in the same read are not handled.
  EXPECT_TRUE(h.console().feed("\x04xyz"));
  EXPECT_EQ(h.Text(), "ab");
}

TEST(Console, HistoryBrowsingAndRestart) {
  std::string dir;
  {
    ConsoleHarness h;
    dir = h.dir();
    h.console().feed("one;\n");
    h.console().feed("two\nlines;\n");
    h.console().feed("exit\n");  // submitted, not kept
    EXPECT_THAT(h.impl().Submitted(), ElementsAre("one;", "two\nlines;", "exit"));
    h.console().feed("draft");
    h.console().feed("\x1b[A");
    EXPECT_EQ(h.Text(), "two\nlines;");
    h.console().feed("\x10");  // Control-P
    EXPECT_EQ(h.Text(), "one;");
    h.console().feed("\x1b[A");  // nothing older
    EXPECT_EQ(h.Text(), "one;");
    h.console().feed("\x1b[B\x1b[B");
    EXPECT_EQ(h.Text(), "draft");  // the typed text comes back

    // A second console over the same directory reads the same file.
    FakeImplementation impl(dir);
    SharedOutput output;
    std::atomic<int> setups{0}, teardowns{0};
    Console again(&impl, FakeTerminalOptions(0, &setups, &teardowns, output));
    EXPECT_THAT(again.history().histories(), ElementsAre("one;", "two\nlines;"));
    again.feed("\x1b[A");
    EXPECT_EQ(again.renderer().Text(), "two\nlines;");
  }
}

// A history file that cannot be opened or written, or a path refused when
// the console starts (no regular file), is said in red after each text, and
// every text still runs.
TEST(Console, HistoryWriteFailureIsShownEachTimeAndTheTextStillRuns) {
  struct Case {
    const char* label;
    std::function<void(const std::string& path)> make;
    bool at_start;     // made before the console starts, else after
    std::string said;  // after the path
  };
  const std::string not_regular = " is not a regular file: this session keeps no history there.";
  const Case cases[] = {
      {"a directory made after the start, which cannot be opened",
       [](const std::string& path) { std::filesystem::create_directory(path); }, false, ""},
      {"a directory, refused at the start",
       [](const std::string& path) { std::filesystem::create_directory(path); }, true, not_regular},
      {"a FIFO, refused at the start",
       [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, true,
       not_regular},
      {"a device, refused at the start",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/null", path); }, true,
       not_regular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConsoleHarness h(true, nullptr, [&](const std::string& dir) {
      if (c.at_start) c.make(dir + "history.log");
    });
    if (!c.at_start) c.make(h.dir() + "history.log");
    h.console().feed("go;\n");
    h.console().feed("again;\n");
    EXPECT_THAT(h.impl().Submitted(), ElementsAre("go;", "again;"));
    const std::string path = h.dir() + "history.log";
    const std::string said =
        c.said.empty() ? "cannot open history file " + path : "The history file " + path + c.said;
    const std::string red = Sgr(prompt::Color::Red) + said;
    const std::string bytes = h.output().bytes();
    // Once after each text, before the next one is typed.
    const size_t first = bytes.find(red);
    const size_t second = bytes.find(red, first + 1);
    const size_t typed_again = bytes.find("again;");
    ASSERT_NE(second, std::string::npos) << bytes;
    EXPECT_LT(first, typed_again);
    EXPECT_GT(second, typed_again);
    EXPECT_EQ(bytes.find(red, second + 1), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// Completion

TEST(Console, TabWithOneEntryReplacesTheTypedWord) {
  struct Case {
    const char* label;
    std::string typed;
    std::string entry;
    std::string want;
  };
  const Case cases[] = {
      {"word continued", "SEL", "select", "select "},
      {"complete word not doubled", "select", "select", "select "},
      {"after a dot", "t.na", "name", "t.name "},
      {"after a line feed", "from\nus", "users", "from\nusers "},
      {"after a blank", "from ", "users", "from users "},
      {"nothing typed continued", "x", "users", "x users "},
      // The end of a longer name is no typed part of a word.
      {"name not cut", "ida", "and", "ida and "},
      {"symbol after a name", "a!", "!=", "a!= "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConsoleHarness h;
    h.impl().entries = {{c.entry, ""}};
    h.console().feed(c.typed);
    h.console().feed("\t");
    EXPECT_EQ(h.Text(), c.want);
    EXPECT_FALSE(h.console().completionMode());
  }
}

TEST(Console, TabWithSeveralEntriesOpensTheMenu) {
  ConsoleHarness h;
  h.impl().entries = {{"alpha", ""}, {"beta", ""}, {"gamma", ""}};
  h.console().feed("x");
  h.console().feed("\t");
  EXPECT_TRUE(h.console().completionMode());
  EXPECT_EQ(h.console().completion().GetSelected(), 0);
  std::vector<std::string> screen = h.output().Screen();
  ASSERT_EQ(screen.size(), 4u);
  EXPECT_THAT(screen[1], HasSubstr("alpha"));
  EXPECT_THAT(screen[3], HasSubstr("gamma"));

  h.console().feed("\t");
  EXPECT_EQ(h.console().completion().GetSelected(), 1);
  h.console().feed("\t");
  EXPECT_EQ(h.console().completion().GetSelected(), 2);
  h.console().feed("\t");  // on the last entry: closed
  EXPECT_FALSE(h.console().completionMode());
  EXPECT_EQ(h.Text(), "x");
  EXPECT_THAT(h.output().Screen(), ElementsAre("> x"));
}

TEST(Console, MenuKeys) {
  const std::vector<Suggest> entries = {{"alpha", ""}, {"beta", ""}, {"gamma", ""}};
  struct Case {
    const char* label;
    std::vector<std::string> reads;  // after "x" and Tab
    bool mode;
    std::string text;
  };
  const Case cases[] = {
      {"escape closes", {"\x1b"}, false, "x"},
      {"enter inserts the selection", {"\x1b[B", "\n"}, false, "x beta "},
      {"up from the first selects none, enter goes on", {"\x1b[A", "\n"}, false, "x\n"},
      {"up twice wraps to the last", {"\x1b[A", "\x1b[A", "\n"}, false, "x gamma "},
      {"backtab like up", {"\x1b[Z\x1b[Z", "\n"}, false, "x gamma "},
      {"backspace closes and deletes", {"\x7f"}, false, ""},
      {"typing keeps it open", {"y"}, true, "xy"},
      {"control-c closes", {"ab\x03"}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConsoleHarness h;
    h.impl().entries = entries;
    h.console().feed("x");
    h.console().feed("\t");
    ASSERT_TRUE(h.console().completionMode());
    for (const std::string& read : c.reads) {
      h.console().feed(read);
      h.console().flushKeys();  // a pause after each read
    }
    EXPECT_EQ(h.console().completionMode(), c.mode);
    EXPECT_EQ(h.Text(), c.text);
  }
}

TEST(Console, EnterWithNothingSelectedClosesTheMenuFirst) {
  ConsoleHarness h;
  h.impl().entries = {{"alpha", ""}, {"beta", ""}};
  h.console().feed("x");
  h.console().feed("\t");
  h.console().feed("\x1b[A");  // none selected
  h.console().feed("y;\n");
  EXPECT_THAT(h.impl().Submitted(), ElementsAre("xy;"));
  // No menu row is left between the input and what follows.
  EXPECT_THAT(h.output().Screen(), ElementsAre("> xy;", ">"));
}

TEST(Console, TabWithoutEntriesDoesNothing) {
  ConsoleHarness h;
  h.console().feed("x");
  h.console().feed("\t");
  EXPECT_FALSE(h.console().completionMode());
  EXPECT_EQ(h.Text(), "x");
}

// ---------------------------------------------------------------------------
// Printers

TEST(Console, Printers) {
  ConsoleHarness h;
  h.console().Printf("a");
  h.console().Println("b");
  h.console().Println("c\n");
  h.console().Errorf("bad");
  h.console().Errorf("");
  EXPECT_THAT(h.output().Screen(), ElementsAre("> ab", "c", "bad"));
  // Red on the default background, then the colour reset.
  std::string bytes = h.output().bytes();
  size_t red = bytes.find(Sgr(prompt::Color::Red));
  ASSERT_NE(red, std::string::npos);
  EXPECT_LT(red, bytes.find("bad"));
  EXPECT_THAT(bytes.substr(bytes.find("bad")), HasSubstr(Sgr(prompt::Color::DefaultColor)));
}

TEST(Console, PrefixAndClear) {
  ConsoleHarness h;
  h.console().SetPrefix("me> ", prompt::Color::Yellow);
  h.console().feed("abc");
  h.console().Clear();
  EXPECT_EQ(h.Text(), "");
  h.console().renderer().RenderPrefix();
  EXPECT_THAT(h.output().Screen(), ElementsAre("me>"));
}

}  // namespace
}  // namespace halvane::cli
