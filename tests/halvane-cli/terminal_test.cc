// halvane-cli in a real terminal (tmux, 80x24) against an in-process fake
// service: typing and editing, submission with the wait animation, history
// across restarts, the first-run dialog and the terminal settings after
// every way out. Tab completion runs through a console driver with a fixed
// completer. Control-C and signals are in terminal_signals_test.cc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "terminal_fixture.h"

namespace halvane::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(TerminalTest, EditSubmitAndShowRows) {
  StartCli();
  EXPECT_THAT(tmux_.Screen(), HasSubstr("Logged in as ada."));

  // Editing: a typo fixed with Backspace, a blank too many removed with
  // Delete after moving back.
  tmux_.Type("drop  tabel");
  tmux_.Press("BSpace BSpace");
  tmux_.Type("le");
  tmux_.Press("Left Left Left Left Left Left");
  tmux_.Press("DC");
  ASSERT_TRUE(tmux_.WaitForScreen("ada> drop table"));

  // Without a semicolon Enter adds a line; with one the text goes out.
  tmux_.Press("End");
  tmux_.Press("C-e");
  tmux_.Press("Enter");
  tmux_.Type("t;");
  ASSERT_TRUE(tmux_.WaitForScreen("ada> drop table\nt;"));
  service_.SetReply("POST", "/sql",
                    {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["r1"]])"), {}, 1500});
  tmux_.Press("Enter");
  // The wait animation, then the elapsed time.
  ASSERT_TRUE(WaitUntil([&] {
    std::string s = tmux_.Screen();
    return s.find("\u259B") != std::string::npos || s.find("\u259C") != std::string::npos;
  }));
  EXPECT_FALSE(tmux_.CursorVisible());
  ASSERT_TRUE(tmux_.WaitForScreen("r1"));
  ASSERT_TRUE(WaitUntil([&] { return tmux_.CursorVisible(); }));
  auto sql = SqlRequests();
  ASSERT_EQ(sql.size(), 1u);
  EXPECT_EQ(sql[0].Header("x-auth-token"), kToken);
  EXPECT_THAT(sql[0].body, HasSubstr("drop table t"));

  // The entry comes back with Up.
  ASSERT_TRUE(WaitUntil([&] {
    std::string s = tmux_.Screen();
    return s.rfind("ada>") > s.find("r1");
  }));
  tmux_.Press("Up");
  ASSERT_TRUE(WaitUntil([&] {
    std::string s = tmux_.Screen();
    return s.rfind("ada> drop table\nt;") > s.find("r1");
  })) << tmux_.Screen();

  tmux_.Press("C-u");
  tmux_.Press("C-d");
  ExpectExit(0);
}

// A query is checked against the user's schema before it goes out: a type
// error shows its message and position and sends nothing; a valid query is
// sent as its canonical text and its rows are printed.
TEST_F(TerminalTest, QueriesAreCheckedThenSentAsCanonicalSql) {
  StartCli();
  // SHOW TABLES answers from the schema, so checks use it from then on.
  ASSERT_TRUE(ShowTablesOnceTheSchemaIsIn("t"));

  tmux_.Type("select id + 1 from t;");
  tmux_.Press("Enter");
  ASSERT_TRUE(tmux_.WaitForScreen("Your query attempts to do an operation 'string + int64'"))
      << tmux_.Screen();
  EXPECT_THAT(tmux_.Screen(), HasSubstr(":: line 0 character 7"));
  EXPECT_TRUE(SqlRequests().empty());

  service_.SetReply("POST", "/sql",
                    {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["row-x"]])"), {}, 0});
  tmux_.Type("SELECT id FROM t WHERE id = 'x' ORDER BY id LIMIT 3;");
  tmux_.Press("Enter");
  ASSERT_TRUE(tmux_.WaitForScreen("row-x")) << tmux_.Screen();
  auto sql = SqlRequests();
  ASSERT_EQ(sql.size(), 1u);
  EXPECT_EQ(sql[0].body, "select id\nfrom t\nwhere id = 'x'\norder by id asc\nlimit 3");

  tmux_.Press("C-d");
  ExpectExit(0);
}

// Every statement that --help and help; name parses and does what it says.
// Each example line of the help is run in its concrete forms; a new line in
// the help needs its forms here.
TEST_F(TerminalTest, EveryStatementTheHelpNamesWorks) {
  struct Form {
    std::string statement;
    std::string shown;  // printed right below the statement; empty: sent instead
  };
  const std::map<std::string, std::vector<Form>> forms = {
      {"show status;", {{"show status;", "Connected to Halvane as ada"}}},
      {"show configs;", {{"show configs;", "config     \u2502 value"}}},
      {"show tables;", {{"show tables;", "t"}}},
      {"show (table|config) <name>;",
       {{"show table t;", "\ncreate table t ("}, {"show config timeout_ms;", "60000"}}},
      {"start transaction;", {{"start transaction;", ""}}},
      {"commit;", {{"commit;", ""}}},
      {"rollback;", {{"rollback;", ""}}},
      {"about;", {{"about;", "Halvane Spanner CLI\nSend feedback to"}}},
      {"insert into <table> (<column>, ...) (values (<value>, ...) | select ...);",
       {{"insert into t (id) values ('a');", ""}, {"insert into t (id) select id from t;", ""}}},
      {"update <table> set <column> = <value> where <condition>;",
       {{"update t set id = 'b' where id = 'a';", ""}}},
      {"delete from <table> where <condition>;", {{"delete from t where id = 'b';", ""}}},
      {"exit;", {}},  // last: it ends the console
  };
  int status = -1;
  const std::string help = RunShell(ShellQuote(kCli) + " --help", &status);
  ASSERT_EQ(status, 0);
  std::set<std::string> named;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(" > ", 0) == 0) named.insert(line.substr(3));
  }
  std::set<std::string> covered;
  for (const auto& [line, unused] : forms) covered.insert(line);
  EXPECT_EQ(named, covered);

  StartCli();
  tmux_.Type("help;");
  tmux_.Press("Enter");
  ASSERT_TRUE(tmux_.WaitForScreen(" > delete from <table> where <condition>;")) << tmux_.Screen();
  for (const auto& [line, line_forms] : forms) {
    for (const Form& form : line_forms) {
      SCOPED_TRACE(form.statement);
      const size_t sent = SqlRequests().size();
      tmux_.Type(form.statement);
      tmux_.Press("Enter");
      if (form.shown.empty()) {
        ASSERT_TRUE(WaitUntil([&] { return SqlRequests().size() == sent + 1; })) << tmux_.Screen();
        const std::string body = SqlRequests().back().body;
        EXPECT_EQ(body.substr(0, 6), form.statement.substr(0, 6));
      } else {
        ASSERT_TRUE(tmux_.WaitForScreen(form.statement + "\n" + form.shown)) << tmux_.Screen();
      }
      ASSERT_TRUE(WaitUntil([&] {
        std::string screen = tmux_.Screen();
        return screen.rfind("ada>") > screen.rfind(form.statement);
      })) << tmux_.Screen();
    }
  }
  tmux_.Type("exit;");
  tmux_.Press("Enter");
  ExpectExit(0);
}

TEST_F(TerminalTest, HistoryAcrossRestarts) {
  StartCli();
  tmux_.Type("show status;");
  tmux_.Press("Enter");
  ASSERT_TRUE(tmux_.WaitForScreen("Connected to Halvane as ada"));
  tmux_.Type("exit");
  tmux_.Press("Enter");
  ExpectExit(0);

  const std::string history = tmux_.dir() + "/history.log";
  EXPECT_EQ(ReadWholeFile(history), "show status;\xE2\x80\xA8\n");  // exit is not kept
  struct stat st {};
  ASSERT_EQ(::stat(history.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  StartCli();
  tmux_.Press("Up");
  ASSERT_TRUE(WaitUntil([&] {
    std::string s = tmux_.Screen();
    return s.rfind("ada> show status;") > s.rfind("Logged in as ada.");
  })) << tmux_.Screen();
  tmux_.Press("C-d");
  ExpectExit(0);
}

// A FIFO at the history path neither holds the start nor takes entries: the
// console says so and runs.
TEST_F(TerminalTest, HistoryPathThatIsAFifoIsRefused) {
  const std::string history = tmux_.dir() + "/history.log";
  ASSERT_EQ(::mkfifo(history.c_str(), 0600), 0);
  StartCli();
  EXPECT_THAT(tmux_.Screen(), HasSubstr("The history file " + history + " is not a regular file"));
  tmux_.Type("show status;");
  tmux_.Press("Enter");
  ASSERT_TRUE(tmux_.WaitForScreen("Connected to Halvane as ada")) << tmux_.Screen();
  tmux_.Press("C-d");
  ExpectExit(0);
}

TEST_F(TerminalTest, FirstRunDialogHidesTheAnswer) {
  service_.SetReply("GET", "/verify_token",
                    {401, R"({"success":false,"error":{"message":"Invalid token"}})", {}, 0});
  StartCli("", "");
  ASSERT_TRUE(tmux_.WaitForScreen("Halvane Token:")) << tmux_.Screen();
  tmux_.Type("token_wrongwrongwrongwrongwr");
  tmux_.Press("Enter");
  ASSERT_TRUE(tmux_.WaitForScreen("Invalid token")) << tmux_.Screen();
  EXPECT_THAT(tmux_.Screen(), Not(HasSubstr("wrongwrong")));
  // An empty answer: anonymous.
  tmux_.Press("Enter");
  ASSERT_TRUE(tmux_.WaitForScreen("Connected to Halvane as halvane")) << tmux_.Screen();
  ASSERT_TRUE(tmux_.WaitForScreen("halvane>"));
  EXPECT_THAT(tmux_.Screen(), HasSubstr("Saved config to " + ConfigPath()));
  tmux_.Press("C-d");
  ExpectExit(0);
}

// With a saved token and the service down, the start says what failed and
// ends with the status --execute gives it, instead of asking for a token.
TEST_F(TerminalTest, StartWithTheServiceDownSaysWhatFailed) {
  std::ofstream(ConfigPath()) << R"({"token":")" << kToken << R"("})";
  int gone_port = 0;
  {
    FakeService gone;
    gone_port = gone.port();
  }
  ASSERT_TRUE(tmux_.Start({kCli, "--http", "-D", "127.0.0.1", "--port", std::to_string(gone_port),
                           "-c", ConfigPath()}));
  ExpectExit(3);
  EXPECT_THAT(tmux_.Screen(), HasSubstr(std::to_string(gone_port)));
  EXPECT_THAT(tmux_.Screen(), Not(HasSubstr("Halvane Token")));
  EXPECT_THAT(ReadWholeFile(ConfigPath()), HasSubstr(kToken));
}

TEST_F(TerminalTest, TabCompletionAndMenu) {
  ASSERT_TRUE(tmux_.Start({kDriver, tmux_.dir() + "/"}));
  ASSERT_TRUE(tmux_.WaitForScreen(">"));
  // One entry: the typed word is completed.
  tmux_.Type("FR");
  tmux_.Press("Tab");
  tmux_.Type("|");  // shows the blank after the entry
  ASSERT_TRUE(tmux_.WaitForScreen("> from |\n")) << tmux_.Screen();
  tmux_.Press("BSpace");
  // Three entries: the menu, first selected; Tab three times closes it.
  tmux_.Type("sel");
  tmux_.Press("Tab");
  ASSERT_TRUE(tmux_.WaitForScreen("selector")) << tmux_.Screen();
  EXPECT_THAT(tmux_.Screen(), HasSubstr("selection"));
  tmux_.Press("Tab");
  tmux_.Press("Tab");
  tmux_.Press("Tab");
  ASSERT_TRUE(WaitUntil([&] { return tmux_.Screen().find("selector") == std::string::npos; }))
      << tmux_.Screen();
  // Down to the second entry and Enter inserts it in place of the word.
  tmux_.Press("Tab");
  ASSERT_TRUE(tmux_.WaitForScreen("selector"));
  tmux_.Press("Down");
  tmux_.Press("Enter");
  tmux_.Type(";");
  ASSERT_TRUE(tmux_.WaitForScreen("> from selection ;\n")) << tmux_.Screen();
  tmux_.Press("Enter");
  ASSERT_TRUE(tmux_.WaitForScreen("ran: from selection ;"));
  tmux_.Type("exit;");
  tmux_.Press("Enter");
  ExpectExit(0);
}

// Tab in the program itself: names from the schema the service sends.
TEST_F(TerminalTest, TabCompletesNamesFromTheSchema) {
  service_.SetReply(
      "GET", "/schema/user/user_7",
      {200, SchemaWithTables({{"orders", {"id", "amount"}}, {"origins", {"id", "name"}}}), {}, 0});
  StartCli();
  // The listing comes from the schema, which completion reads as well.
  ASSERT_TRUE(ShowTablesOnceTheSchemaIsIn("orders\norigins"));

  // The typed word is completed, not repeated.
  tmux_.Type("select * from ord");
  tmux_.Press("Tab");
  tmux_.Type("|");
  ASSERT_TRUE(tmux_.WaitForScreen("ada> select * from orders |")) << tmux_.Screen();
  tmux_.Press("BSpace");
  tmux_.Type("where am");
  tmux_.Press("Tab");
  tmux_.Type("|");
  ASSERT_TRUE(tmux_.WaitForScreen("ada> select * from orders where amount |")) << tmux_.Screen();

  // Two tables begin with "o": the menu offers both, orders first.
  tmux_.Press("C-u");
  tmux_.Type("select * from o");
  tmux_.Press("Tab");
  std::string menu;
  ASSERT_TRUE(WaitUntil([&] {
    std::string screen = tmux_.Screen();
    size_t prompt = screen.rfind("ada> select * from o\n");
    menu = prompt == std::string::npos ? "" : screen.substr(prompt);
    return menu.find("origins") != std::string::npos;
  })) << tmux_.Screen();
  EXPECT_LT(menu.find("orders"), menu.find("origins")) << menu;
  tmux_.Press("Enter");
  tmux_.Type("|");
  ASSERT_TRUE(tmux_.WaitForScreen("ada> select * from orders |")) << tmux_.Screen();

  tmux_.Press("C-u");
  tmux_.Press("C-d");
  ExpectExit(0);
}

// Tab on a deeply nested text ends within its time budget, so Control-C
// pressed while it works still ends the console at once (it used to parse
// the whole text first, for seconds).
TEST_F(TerminalTest, ControlCWhileTabWorks) {
  StartCli();
  const std::string paste = tmux_.dir() + "/deep.txt";
  std::string text = "select ";
  while (text.size() < 9000) text += "-(";
  std::ofstream(paste) << text;
  ASSERT_EQ(RunShell("tmux -L " + tmux_.socket() + " load-buffer " + ShellQuote(paste) +
                     " && tmux -L " + tmux_.socket() + " paste-buffer"),
            "");
  ASSERT_TRUE(tmux_.WaitForScreen("-(-(-(", 20s)) << tmux_.Screen();
  tmux_.Press("Tab");
  // Apart from Tab by more than the reader's poll, so that the Control-C comes
  // in a read of its own, as a key pressed by hand does.
  std::this_thread::sleep_for(30ms);
  PressControlCTwice();
  ExpectExit(0);
}

// A statement that fails its check against the schema shows the message and
// goes nowhere.
TEST_F(TerminalTest, InsertWithoutItsKeyIsRefusedLocally) {
  service_.SetReply("GET", "/schema/user/user_7",
                    {200, SchemaWithTables({{"items", {"id", "name"}}}), {}, 0});
  StartCli();
  ASSERT_TRUE(ShowTablesOnceTheSchemaIsIn("items"));

  tmux_.Type("insert into items (name) values ('x');");
  tmux_.Press("Enter");
  ASSERT_TRUE(tmux_.WaitForScreen("includes id as part of its primary key")) << tmux_.Screen();
  EXPECT_TRUE(SqlRequests().empty());

  tmux_.Type("insert into Items (ID, name) values ('a', 'x');");
  tmux_.Press("Enter");
  ASSERT_TRUE(WaitUntil([&] { return SqlRequests().size() == 1; })) << tmux_.Screen();
  EXPECT_THAT(SqlRequests()[0].body, HasSubstr("insert into items (ID, name)"));
  tmux_.Press("C-d");
  ExpectExit(0);
}

// A new table: the CREATE TABLE goes out, the schema is fetched again, and a
// query on the new table then passes the check.
TEST_F(TerminalTest, CreateTableFetchesTheSchemaAgain) {
  service_.SetReply("GET", "/schema/user/user_7",
                    {200, SchemaWithTables({{"ledger", {"id"}}}), {}, 0});
  StartCli();
  ASSERT_TRUE(ShowTablesOnceTheSchemaIsIn("ledger"));

  tmux_.Type("select note from fresh;");
  tmux_.Press("Enter");
  ASSERT_TRUE(tmux_.WaitForScreen("Unable to find the table named 'fresh'.")) << tmux_.Screen();
  EXPECT_TRUE(SqlRequests().empty());

  service_.SetReply(
      "GET", "/schema/user/user_7",
      {200, SchemaWithTables({{"ledger", {"id"}}, {"fresh", {"id", "note"}}}), {}, 0});
  const size_t fetches = SchemaFetches();
  tmux_.Type("CREATE TABLE fresh (id STRING(MAX) NOT NULL, note STRING(MAX)) PRIMARY KEY (id);");
  tmux_.Press("Enter");
  ASSERT_TRUE(WaitUntil([&] { return SqlRequests().size() == 1; })) << tmux_.Screen();
  EXPECT_THAT(SqlRequests()[0].body, HasSubstr("create table fresh ("));

  tmux_.Type("select note from fresh;");
  tmux_.Press("Enter");
  ASSERT_TRUE(WaitUntil([&] { return SqlRequests().size() == 2; })) << tmux_.Screen();
  EXPECT_THAT(SqlRequests()[1].body, HasSubstr("from fresh"));
  EXPECT_EQ(SchemaFetches(), fetches + 1);
  tmux_.Press("C-d");
  ExpectExit(0);
}

TEST_F(TerminalTest, WindowSizeChanges) {
  ASSERT_TRUE(tmux_.Start({kDriver, tmux_.dir() + "/"}));
  ASSERT_TRUE(tmux_.WaitForScreen(">"));
  tmux_.Resize(40, 24);
  std::this_thread::sleep_for(200ms);  // the console takes the new width
  // 50 runes wrap at 40 columns; moving back across the wrap lands where the
  // new width says.
  tmux_.Type(std::string(50, 'x'));
  for (int i = 0; i < 45; ++i) tmux_.Press("Left");
  tmux_.Type("Y");
  ASSERT_TRUE(tmux_.WaitForScreen("> xxxxxYxxx")) << tmux_.Screen();
  tmux_.Press("C-d");
  ExpectExit(0);
}

// The screen shows exactly the text that Enter sends, whatever the width of
// its characters: CJK and emoji take two cells, accents none (Backspace takes
// a letter with its accents), and a line of wide characters wraps as the
// terminal wraps it. Control characters recalled from the history show in
// caret form.
TEST(TerminalCells, TheScreenShowsWhatEnterSends) {
  std::string cjk;
  for (int i = 0; i < 50; ++i) cjk += "\u6F22";
  std::string cjk_edited;
  for (int i = 0; i < 39; ++i) cjk_edited += "\u6F22";
  cjk_edited += "ab";
  for (int i = 0; i < 10; ++i) cjk_edited += "\u6F22";
  struct Case {
    const char* label;
    std::string typed;
    int lefts;  // then Backspace
    std::string then_typed;
    std::string sent;
  };
  const Case cases[] = {
      {"emoji", "select '\U0001F600x';", 3, "", "select 'x';"},
      {"accents", "select 'cafe\u0301s';", 3, "", "select 'cafs';"},
      {"a wrapped line of CJK", "select '" + cjk + "';", 12, "ab", "select '" + cjk_edited + "';"},
  };
  for (int width : {80, 41, 30}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + " at width " + std::to_string(width));
      TmuxSession tmux(width, 24);
      ASSERT_TRUE(tmux.Start({kDriver, tmux.dir() + "/"}));
      ASSERT_TRUE(tmux.WaitForScreen(">"));
      tmux.Type(c.typed);
      for (int i = 0; i < c.lefts; ++i) tmux.Press("Left");
      tmux.Press("BSpace");
      if (!c.then_typed.empty()) tmux.Type(c.then_typed);
      auto joined = [&] {
        std::string all;
        std::istringstream rows(tmux.Screen());
        for (std::string row; std::getline(rows, row);) all += row;
        return all;
      };
      ASSERT_TRUE(WaitUntil([&] { return joined() == "> " + c.sent; }))
          << tmux.Screen() << "\nwant: > " << c.sent;
      tmux.Press("Enter");
      ASSERT_TRUE(WaitUntil([&] {
        return ReadWholeFile(tmux.dir() + "/history.log") == c.sent + "\u2028\n";
      })) << tmux.Screen();
      tmux.Type("exit;");
      tmux.Press("Enter");
      ASSERT_TRUE(tmux.WaitForExit().has_value());
    }
  }
}

// An escape sequence stored in the history is shown in caret form when the
// entry comes back, and is sent as it was stored.
TEST_F(TerminalTest, RecalledControlCharactersShowInCaretForm) {
  const std::string entry = "select '\x1b[2J\x1b]0;x\x07';\u2028\n";
  const std::string history = tmux_.dir() + "/history.log";
  std::ofstream(history) << entry;
  ASSERT_TRUE(tmux_.Start({kDriver, tmux_.dir() + "/"}));
  ASSERT_TRUE(tmux_.WaitForScreen(">"));
  tmux_.Press("Up");
  ASSERT_TRUE(tmux_.WaitForScreen("> select '^[[2J^[]0;x^G';")) << tmux_.Screen();
  tmux_.Press("Enter");
  ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(history) == entry + entry; })) << tmux_.Screen();
  tmux_.Type("exit;");
  tmux_.Press("Enter");
  ExpectExit(0);
}

// Narrowing the window rewraps what is on screen; the prompt and the input
// are drawn again from the buffer, so nothing stale stays and edits land
// where the screen shows them.
TEST_F(TerminalTest, NarrowingRedrawsThePromptAndInput) {
  ASSERT_TRUE(tmux_.Start({kDriver, tmux_.dir() + "/"}));
  ASSERT_TRUE(tmux_.WaitForScreen(">"));
  const std::string input = "select " + std::string(150, 'a');
  tmux_.Type(input);
  ASSERT_TRUE(tmux_.WaitForScreen("aaaa\n"));
  // The rows of the prompt and input at a width, and nothing below them.
  auto drawn = [](const std::string& text, size_t width) {
    std::string rows;
    for (size_t at = 0; at < text.size(); at += width) rows += text.substr(at, width) + "\n";
    return rows;
  };
  for (int width : {40, 30}) {
    SCOPED_TRACE(width);
    tmux_.Resize(width, 24);
    ASSERT_TRUE(WaitUntil([&] {
      std::string screen = tmux_.Screen();
      return screen.rfind(drawn("> " + input, width), 0) == 0 &&
             screen.find_first_not_of('\n', drawn("> " + input, width).size()) == std::string::npos;
    })) << tmux_.Screen();
  }
  tmux_.Press("C-a");
  tmux_.Type("Q");
  ASSERT_TRUE(tmux_.WaitForScreen(drawn("> Q" + input, 30))) << tmux_.Screen();
  tmux_.Press("C-d");
  ExpectExit(0);
}

// A paste past the line limit is refused visibly, saying how much was left
// out; nothing of the paste goes in after the cut, so the rest of the paste
// cannot make the cut text look complete, and it is never sent.
TEST_F(TerminalTest, PastePastTheLineLimitIsNeverSent) {
  ASSERT_TRUE(tmux_.Start({kDriver, tmux_.dir() + "/"}));
  ASSERT_TRUE(tmux_.WaitForScreen(">"));
  const std::string paste = tmux_.dir() + "/paste.txt";
  std::ofstream(paste) << "select " << std::string(70000, 'x') << " comm\n;\n";
  ASSERT_EQ(RunShell("tmux -L " + tmux_.socket() + " load-buffer " + ShellQuote(paste) +
                     " && tmux -L " + tmux_.socket() + " paste-buffer -r"),
            "");
  // 70,015 characters, of which a line holds 65,536.
  ASSERT_TRUE(tmux_.WaitForScreen("Left out 4479 characters", 20s)) << tmux_.Screen();
  EXPECT_THAT(tmux_.Screen(), Not(HasSubstr("ran:")));
  EXPECT_THAT(tmux_.Screen(), Not(HasSubstr("comm")));
  tmux_.Press("C-u");
  tmux_.Type("ok;");
  tmux_.Press("Enter");
  ASSERT_TRUE(tmux_.WaitForScreen("ran: ok;")) << tmux_.Screen();
  tmux_.Press("C-d");
  ExpectExit(0);
}

// Text from outside reaches the output bounded and inert: a long message is
// cut, invisible characters that reorder text are escaped (also in the echo
// of the user's own statement), and the console's token is masked wherever
// the service echoes it.
TEST_F(TerminalTest, OutsideTextIsBoundedAndInert) {
  const std::string run = "cd " + ShellQuote(tmux_.dir()) + " && HOME=" + ShellQuote(tmux_.dir()) +
                          " NO_PROXY='*' HALVANE_TOKEN=" + kToken + " " + ShellQuote(kCli) +
                          " --http -D " + service_.host() + " --port " +
                          std::to_string(service_.port()) + " -c " + ShellQuote(ConfigPath()) +
                          " -e ";
  const std::string rlo = "\u202e";
  struct Case {
    const char* label;
    std::string statement;
    CannedReply reply;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"long message",
       "select 1;",
       {400,
        nlohmann::json{{"success", false}, {"error", {{"message", std::string(50000, 'm')}}}}
            .dump(),
        {},
        0},
       {"mmm\n(48976 more bytes not shown)\n"}},
      {"reordering characters in a message",
       "select 1;",
       {400,
        nlohmann::json{{"success", false}, {"error", {{"message", "a" + rlo + "b"}}}}.dump(),
        {},
        0},
       {"a\\u202eb\n"}},
      {"the token echoed in a message and a cell",
       "select 1;",
       {400,
        nlohmann::json{{"success", false}, {"error", {{"message", std::string("bad ") + kToken}}}}
            .dump(),
        {},
        0},
       {"bad token_**********************\n"}},
      {"the token in a cell",
       "select 1;",
       {200,
        FakeService::SqlReplyBody({"t"}, {"string"}, std::string(R"([[")") + kToken + R"("]])"),
        {},
        0},
       {"token_**********************\n"}},
      {"the user's own statement",
       "selec '" + rlo + "';",
       {200, R"({"success":true})", {}, 0},
       {"selec '\\u202e';\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    service_.SetReply("POST", "/sql", c.reply);
    std::string out = RunShell(run + ShellQuote(c.statement) + " 2>&1");
    EXPECT_LT(out.size(), 2000u);
    EXPECT_EQ(out.find(rlo), std::string::npos) << out;
    EXPECT_EQ(out.find(kToken), std::string::npos) << out;
    for (const std::string& part : c.shown) EXPECT_THAT(out, HasSubstr(part));
  }
}

// Requests wait for their reply: the configuration's timeout_ms bounds none
// of them. --timeout-ms bounds each request of its run, and a request cut by
// it is reported as of unknown outcome.
TEST_F(TerminalTest, WaitsHaveTheBoundsUsersSet) {
  std::ofstream(ConfigPath()) << R"({"timeout_ms":200})";
  const std::string run = "cd " + ShellQuote(tmux_.dir()) + " && HOME=" + ShellQuote(tmux_.dir()) +
                          " NO_PROXY='*' " + ShellQuote(kCli) + " --http -D " + service_.host() +
                          " --port " + std::to_string(service_.port()) + " -c " +
                          ShellQuote(ConfigPath());
  service_.SetReply(
      "POST", "/sql",
      {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["slow"]])"), {}, 1500});
  int status = -1;
  std::string out = RunShell(run + " -e 'select 1;' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_THAT(out, HasSubstr("slow"));

  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 5000});
  out = RunShell(run + " --timeout-ms 300 -e 'delete from t where true;' 2>&1", &status);
  EXPECT_EQ(status, 6) << out;
  EXPECT_THAT(out, HasSubstr("The console stopped waiting: the outcome of the statement is "
                             "unknown, and the service may still complete it."));
  EXPECT_THAT(out, Not(HasSubstr("failed")));

  // A COMMIT cut by the limit may have been applied: the exit notice says
  // so, never that it was not committed.
  service_.SetReplies("POST", "/sql",
                      {{200, FakeService::SqlReplyBody({}, {}, "[]", "txn_1"), {}, 0},
                       {200, R"({"success":true})", {}, 3000}});
  out = RunShell(run + " --timeout-ms 500 -e 'start transaction; commit;' 2>&1", &status);
  EXPECT_EQ(status, 6) << out;
  EXPECT_THAT(out, HasSubstr("The outcome of the transaction opened here is unknown: no answer "
                             "came to its COMMIT, which the service may have applied. Check on "
                             "the service before running its statements again.\n"));
  EXPECT_THAT(out, Not(HasSubstr("not committed")));
}

// The program without a terminal: statuses of --execute, flag errors, a
// first-run question on closed input and a console whose input ends.
TEST_F(TerminalTest, ProgramStatusesWithoutATerminal) {
  const std::string env =
      "cd " + ShellQuote(tmux_.dir()) + " && HOME=" + ShellQuote(tmux_.dir()) + " NO_PROXY='*'";
  const std::string program = ShellQuote(kCli) + " --http -D " + service_.host() + " --port " +
                              std::to_string(service_.port()) + " -c " + ShellQuote(ConfigPath());
  const std::string base = env + " " + program;
  struct Case {
    const char* label;
    std::string args;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {"execute a console statement", "-e 'show status;' 2>&1", 0,
       "Connected to Halvane as halvane\n"},
      // Standard output is a pipe here: the parse error in its plain form.
      {"execute a text that does not parse", "-e 'selec 1;' 2>&1", 2,
       "\n:: line 0 character 7\nselec 1;\n"},
      {"execute a statement the service refuses", "-e 'drop table t;' 2>&1", 5, "no such table"},
      {"flag error", "--port x 2>&1 >/dev/null", 1, ", try --help\n"},
      {"version", "-v", 0, "0.5.0-"},
      {"empty execute", "-e '' 2>&1", 1, "the text to run is empty, try --help\n"},
      // Input that is no terminal runs as --execute runs its text.
      {"piped statements", "2>&1 < " + ShellQuote(tmux_.dir() + "/two.sql"), 5,
       "no such table\nno such table\n"},
      {"empty input", "< /dev/null 2>&1", 0, ""},
      // Output that cannot be written is reported, never lost silently.
      {"full output", "-e 'show status;' 2>&1 >/dev/full", 1,
       "halvane-cli: cannot write to standard output: No space left on device\n"},
      {"closed output", "-e 'show status;' 2>&1 >&-", 1,
       "halvane-cli: cannot write to standard output: Bad file descriptor\n"},
  };
  std::ofstream(tmux_.dir() + "/two.sql") << "select 1;\ncommit;\n";
  service_.SetReply("POST", "/sql",
                    {400, R"({"success":false,"error":{"message":"no such table"}})", {}, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int status = -1;
    std::string out = RunShell(base + " " + c.args, &status);
    EXPECT_EQ(status, c.status) << out;
    EXPECT_THAT(out, HasSubstr(c.output));
    if (std::string(c.label).rfind("execute", 0) == 0 ||
        std::string(c.label) == "piped statements") {
      EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;  // plain: nothing for a terminal
      if (c.status == 0) {
        EXPECT_EQ(out, c.output);  // nothing of the interactive terminal leaks in
      }
    }
  }
  {
    // Statements and the end of the input in one read: each runs, in order.
    SCOPED_TRACE("piped in one read");
    service_.ClearRequests();
    service_.SetReply("POST", "/sql",
                      {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["r1"]])"), {}, 0});
    int status = -1;
    std::string out =
        RunShell("cd " + ShellQuote(tmux_.dir()) +
                     " && printf 'select 1;\\ncommit;\\n' | HOME=" + ShellQuote(tmux_.dir()) +
                     " NO_PROXY='*' HALVANE_TOKEN=" + kToken + " timeout 10 " + program + " 2>&1",
                 &status);
    EXPECT_EQ(status, 0) << out;
    ASSERT_EQ(SqlRequests().size(), 2u) << out;
    EXPECT_EQ(SqlRequests()[0].body, "select 1");
    EXPECT_EQ(SqlRequests()[1].body, "commit");
    EXPECT_EQ(out, "id\n──\nr1\nid\n──\nr1\n");
  }
}

}  // namespace
}  // namespace halvane::testing
