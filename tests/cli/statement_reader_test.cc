#include "cli/statement_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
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

// The console's own ShouldSubmit, which the reader must agree with.
class ReaderTest : public ::testing::Test {
 protected:
  ReaderTest()
      : client_(NewHalvaneClient("127.0.0.1", 1, true, "", false, printer_, 0)),
        console_(printer_, client_, true, "halvane",
                 std::make_shared<CliConfig>(cliConfigDefaults()), ConsoleTexts{}) {}

  struct Run {
    std::vector<std::string> statements;
    std::vector<size_t> too_long;  // the lines they began on
    std::string unended;
  };

  // Feeds `input` in reads of `chunk` bytes.
  Run Read(const std::string& input, size_t max_bytes, size_t chunk) {
    Run run;
    StatementReader reader([this](const std::string& text) { return console_.ShouldSubmit(text); },
                           max_bytes,
                           {[&run](const std::string& s) {
                              run.statements.push_back(s);
                              return true;
                            },
                            [&run](size_t line) {
                              run.too_long.push_back(line);
                              return true;
                            }});
    for (size_t at = 0; at < input.size(); at += chunk) {
      EXPECT_TRUE(reader.Feed(std::string_view(input).substr(at, chunk)));
    }
    EXPECT_TRUE(reader.Finish());
    run.unended = reader.unended();
    return run;
  }

  RecordingPrinter printer_;
  std::shared_ptr<HalvaneClient> client_;
  HalvaneConsole console_;
};

// The statements are those the console gives when ShouldSubmit is asked
// about the whole text after every line, whatever the reads' sizes.
TEST_F(ReaderTest, CutsWhereShouldSubmitCutsAtEveryReadSize) {
  struct Case {
    const char* label;
    std::string input;
    std::vector<std::string> statements;
    std::string unended;
  };
  const Case cases[] = {
      {"one a line", "select 1;\ncommit;\n", {"select 1;", "commit;"}, ""},
      {"over lines, blank lines kept inside, dropped between",
       "\n  \nselect\n\n  1\n;  \n\n\nrollback;",
       {"select\n\n  1\n;  ", "rollback;"},
       ""},
      {"a console statement ends with its line",
       "  Show tables\nhelp\nselect 1\n;\n",
       {"  Show tables", "help", "select 1\n;"},
       ""},
      {"a console word later on does not", "select\nhelp\n;\n", {"select\nhelp\n;"}, ""},
      {"blanks past the semicolon, Unicode ones too",
       "select 1;\t\xc2\xa0\xe3\x80\x80\nselect 2",
       {"select 1;\t\xc2\xa0\xe3\x80\x80"},
       "select 2"},
      {"a semicolon inside a line does not end it",
       "select ';' || x\n;\n",
       {"select ';' || x\n;"},
       ""},
      {"the input ends inside one", "select 1\n\n+ 2\n\n", {}, "select 1\n\n+ 2\n"},
      {"a long first word is no console word",
       std::string(100, 'h') + "\n;\n",
       {std::string(100, 'h') + "\n;"},
       ""},
      {"a first word cut at a character", "\xe2\x84\xaaill 1\n;\n", {"\xe2\x84\xaaill 1\n;"}, ""},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.label) + ", reads of " + std::to_string(chunk));
      const Run run = Read(c.input, 1 << 20, chunk);
      EXPECT_EQ(run.statements, c.statements);
      EXPECT_EQ(run.unended, c.unended);
      EXPECT_THAT(run.too_long, IsEmpty());
    }
  }
}

// Past the limit a statement is reported once, on the line it began on, and
// the reading goes on after its end by the same rule; nothing of it is kept.
TEST_F(ReaderTest, StatementPastTheLimitIsSkippedToItsEnd) {
  const std::string big(40, 'x');  // past the limit of 32 used here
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
      {"blanks alone are no statement", std::string(50, ' ') + "\ncommit;\n", {"commit;"}, {}, ""},
      {"blanks, then a statement on that line",
       std::string(50, ' ') + "help\ncommit;\n",
       {"commit;"},
       {1},
       ""},
      {"exactly at the limit", std::string(31, 'y') + ";\n", {std::string(31, 'y') + ";"}, {}, ""},
      {"the input ends inside it", "commit;\nselect " + big, {"commit;"}, {2}, ""},
      {"then a statement the input ends inside",
       "select " + big + ";\nselect 2\n",
       {},
       {1},
       "select 2"},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{5}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.label) + ", reads of " + std::to_string(chunk));
      const Run run = Read(c.input, 32, chunk);
      EXPECT_EQ(run.statements, c.statements);
      EXPECT_EQ(run.too_long, c.too_long);
      EXPECT_EQ(run.unended, c.unended);
    }
  }
}

TEST_F(ReaderTest, HandlerEndsTheReading) {
  std::vector<std::string> seen;
  StatementReader reader([this](const std::string& text) { return console_.ShouldSubmit(text); },
                         1 << 20,
                         {[&seen](const std::string& s) {
                            seen.push_back(s);
                            return s != "exit;";
                          },
                          [](size_t) { return true; }});
  EXPECT_FALSE(reader.Feed("commit;\nexit;\nrollback;\n"));
  EXPECT_THAT(seen, ElementsAre("commit;", "exit;"));
}

}  // namespace
}  // namespace halvane::cli
