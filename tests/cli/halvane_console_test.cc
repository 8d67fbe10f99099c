#include "cli/halvane_console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "cli/recording_printer.h"
#include "common/database_schema.h"
#include "common/fake_service.h"
#include "common/matchers.h"
#include "sql/tree/ast.h"
#include "sql/tree/console_node.h"

namespace halvane::cli {
namespace {

using ::halvane::testing::CannedReply;
using ::halvane::testing::FakeService;
using ::halvane::testing::IsOk;
using ::halvane::testing::RawService;
using ::halvane::testing::RecordingPrinter;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kToken[] = "token_0123456789abcdefghijkl";

// The interactive console as the statement side sees it.
class FakeConsole : public ConsoleControl {
 public:
  void Errorf(std::string_view text) override { printer.Errorf(text); }
  void Printf(std::string_view text) override { printer.Printf(text); }
  void Println(std::string_view text) override { printer.Println(text); }
  bool Colored() const override { return printer.colored; }
  void Quit() override { ++quits; }
  void Clear() override { ++clears; }
  void SetPrefix(const std::string& text, prompt::Color color) override {
    prefix = text;
    prefix_color = color;
  }

  RecordingPrinter printer;
  int quits = 0;
  int clears = 0;
  std::string prefix;
  prompt::Color prefix_color = prompt::Color::DefaultColor;
};

std::string SchemaReply(const std::vector<std::string>& tables) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& t : tables) {
    list.push_back(
        {{"name", t},
         {"columns", {{{"name", "id"}, {"data_type", {{"base_type", 5}}}, {"not_null", true}}}},
         {"primary_key", {{{"column_name", "id"}}}}});
  }
  return nlohmann::json{{"success", true},
                        {"schema", {{"name", "db"}, {"default_schemata", {{"tables", list}}}}}}
      .dump();
}

class HalvaneConsoleTest : public ::testing::Test {
 protected:
  HalvaneConsoleTest() {
    config_ = std::make_shared<CliConfig>(cliConfigDefaults());
    config_->ConfigPath = "/tmp/halvane-test-cfg/config.json";
    client_ =
        NewHalvaneClient(service_.host(), service_.port(), true, "", false, start_printer_, 1000);
    console_ = std::make_unique<HalvaneConsole>(start_printer_, client_, false, "halvane", config_,
                                                ConsoleTexts{"LONG HELP", "ABOUT\n"});
    console_->SetConsole(&term_);
  }

  int Submit(const std::string& text) { return console_->Submit(text, {}); }

  std::vector<testing::RecordedRequest> SqlRequests() {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : service_.requests()) {
      if (r.path == "/sql") out.push_back(r);
    }
    return out;
  }

  FakeService service_;
  RecordingPrinter start_printer_;
  FakeConsole term_;
  std::shared_ptr<CliConfig> config_;
  std::shared_ptr<HalvaneClient> client_;
  std::unique_ptr<HalvaneConsole> console_;
};

TEST(HalvaneConsoleShouldSubmit, CompleteTextsAndConsoleWords) {
  struct Case {
    const char* text;
    bool submit;
  };
  const Case cases[] = {
      {"", true},
      {"   \n\t ", true},
      {"select 1", false},
      {"select 1;", true},
      {"select 1 ;  \n", true},
      {"select 1\nfrom t", false},
      {"Show tables", true},
      {"SHOW", true},
      {"helpme", false},
      {"help me", true},
      {"exit", true},
      {"  quit  ", true},
      {"start", true},
      {"commit", true},
      {"rollback", true},
      {"about", true},
      {"clear", true},
      {"set x", true},
      {"use db", true},
      {"insert into t", false},
      {"create instance abc", false},
      {"drop database abc", false},
      {"show*", true},
      {"1show", false},
      {"\u00a0\u3000", true},
      {"select 1;\u00a0", true},
      {"\u2003show tables", true},
      {"select 1\u00a0", false},
  };
  RecordingPrinter printer;
  auto config = std::make_shared<CliConfig>(cliConfigDefaults());
  auto client = NewHalvaneClient("h.example", 443, false, "", false, printer, 0);
  HalvaneConsole console(printer, client, false, "halvane", config, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(console.ShouldSubmit(c.text), c.submit);
  }
}

TEST_F(HalvaneConsoleTest, SendsQueriesAndPrintsTheirRows) {
  service_.SetReply(
      "POST", "/sql",
      {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["a"],["bbbb"]])"), {}, 0});
  EXPECT_EQ(Submit("DROP  TABLE Foo;"), CommandResultSuccess);
  auto reqs = SqlRequests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, "drop table foo");  // the canonical text
  EXPECT_EQ(reqs[0].query, "");
  EXPECT_EQ(term_.printer.all(), "\x1b[35mid  \x1b[39m\n────\na   \nbbbb\n");
  EXPECT_EQ(start_printer_.all(), "");  // the console is the printer now
  EXPECT_EQ(term_.prefix, "halvane> ");
  EXPECT_EQ(term_.prefix_color, prompt::Color::Cyan);
}

TEST_F(HalvaneConsoleTest, ParseErrorRejectsTheWholeText) {
  EXPECT_EQ(Submit("select 1; selec 2;"), CommandResultParseError);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_THAT(term_.printer.errors(), HasSubstr("parse error"));
  EXPECT_EQ(term_.printer.out(), "");
  EXPECT_EQ(Submit(""), CommandResultNoInput);
}

// What the editor submits is bounded like piped input: a text past the
// limit is refused before it is parsed, and nothing is sent. (The reader's
// tests hold a text at the limit against one byte more.)
TEST_F(HalvaneConsoleTest, TextPastTheLimitIsRefusedBeforeAnyParse) {
  const std::string text = "select 1 /*" + std::string(kMaxStatementBytes, 'x') + "*/;";
  EXPECT_EQ(Submit(text), CommandResultParseError);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(term_.printer.errors(),
            "The statement is longer than 16 MiB, the longest the console runs; it was not "
            "run.\n");
}

TEST_F(HalvaneConsoleTest, TransactionIdIsCarriedAndReplaced) {
  auto reply_with = [](const std::string& txn) {
    return CannedReply{200, FakeService::SqlReplyBody({}, {}, "[]", txn), {}, 0};
  };
  service_.SetReply("POST", "/sql", reply_with("txn_1"));
  EXPECT_EQ(Submit("start transaction;"), CommandResultSuccess);
  EXPECT_EQ(console_->transactionId(), "txn_1");
  EXPECT_EQ(term_.prefix, "halvane+> ");
  EXPECT_EQ(term_.prefix_color, prompt::Color::Yellow);

  // A failed request inside the transaction keeps it.
  service_.SetReply("POST", "/sql",
                    {400, R"({"success":false,"error":{"message":"Bad column"}})", {}, 0});
  EXPECT_EQ(Submit("drop table t;"), CommandResultCouldNotExecuteQuery);
  EXPECT_EQ(term_.printer.errors(), "Bad column\n");
  EXPECT_EQ(console_->transactionId(), "txn_1");
  EXPECT_EQ(term_.prefix, "halvane+> ");
  EXPECT_EQ(term_.prefix_color, prompt::Color::Yellow);

  service_.SetReply("POST", "/sql", reply_with(""));
  EXPECT_EQ(Submit("commit;"), CommandResultSuccess);
  EXPECT_EQ(console_->transactionId(), "");
  EXPECT_EQ(term_.prefix, "halvane> ");
  EXPECT_EQ(term_.prefix_color, prompt::Color::Cyan);

  auto reqs = SqlRequests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].body, "start transaction");
  EXPECT_EQ(reqs[0].query, "");
  EXPECT_EQ(reqs[1].query, "transaction=txn_1");
  EXPECT_EQ(reqs[2].body, "commit");
  EXPECT_EQ(reqs[2].query, "transaction=txn_1");
}

TEST_F(HalvaneConsoleTest, FailureCodesByKindAndLaterStatementsStillRun) {
  // A service error, then a good statement: the text's result is the failure.
  service_.SetReply("POST", "/sql", {500, R"({"success":false})", {}, 0});
  EXPECT_EQ(Submit("drop table t; rollback;"), CommandResultCouldNotExecuteQuery);
  EXPECT_EQ(SqlRequests().size(), 2u);
  EXPECT_EQ(term_.printer.errors(), "Server error\nServer error\n");

  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 3000});
  EXPECT_EQ(Submit("commit;"), CommandResultTimeout);

  int port = 0;
  {
    FakeService gone;
    port = gone.port();
  }
  RecordingPrinter printer;
  auto client = NewHalvaneClient("127.0.0.1", port, true, "", false, printer, 2000);
  HalvaneConsole offline(printer, client, true, "halvane", config_, {});
  EXPECT_EQ(offline.Submit("rollback;", {}), CommandResultCouldNotConnect);
  EXPECT_FALSE(printer.errors().empty());
}

// A wait cut by the time limit, or a connection that ended after the
// statement went out, is reported as of unknown outcome, never as a failed
// statement; the transaction mark stays, as the service may still hold it.
TEST_F(HalvaneConsoleTest, CutWaitsLeaveTheOutcomeUnknown) {
  service_.SetReply("POST", "/sql", {200, FakeService::SqlReplyBody({}, {}, "[]", "txn_1"), {}, 0});
  ASSERT_EQ(Submit("start transaction;"), CommandResultSuccess);
  term_.printer.Clear();
  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 3000});
  EXPECT_EQ(Submit("delete from t where true;"), CommandResultTimeout);
  EXPECT_THAT(term_.printer.errors(),
              HasSubstr("\nThe console stopped waiting: the outcome of the statement is unknown, "
                        "and the service may still complete it.\n"));
  EXPECT_EQ(console_->transactionId(), "txn_1");
  EXPECT_EQ(term_.prefix, "halvane+> ");
  EXPECT_EQ(console_->ExitNotice(),
            "The transaction opened here is still open on the service: it was not committed.");

  service_.SetReply("POST", "/sql", {200, FakeService::SqlReplyBody({}, {}, "[]", ""), {}, 0});
  ASSERT_EQ(Submit("rollback;"), CommandResultSuccess);
  EXPECT_EQ(console_->ExitNotice(), "");
}

// A cancelled run stops at once: the request in flight is aborted and no
// later statement of the text is sent; nothing is printed (the console said
// so already) and the transaction id stays.
TEST_F(HalvaneConsoleTest, CancelledRunSendsNothingMore) {
  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 20000});
  const common::ExecutionContext context = common::ExecutionContext::WithCancel();
  std::thread canceller([&] {
    while (SqlRequests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    context.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  console_->Submit("delete from t where true; commit;", context);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(SqlRequests().size(), 1u);
  EXPECT_EQ(term_.printer.all(), "");
  EXPECT_EQ(console_->transactionId(), "");
  EXPECT_FALSE(console_->SubmitSentNothing());  // the first went out

  // Cancelled before it starts (Control-C typed with its Enter): it ends at
  // once, without even the parse error of its text.
  const size_t sent = SqlRequests().size();
  console_->Submit("commit; selec 1;", context);
  EXPECT_EQ(SqlRequests().size(), sent);
  EXPECT_EQ(term_.printer.all(), "");
  EXPECT_TRUE(console_->SubmitSentNothing());
}

const char kNotCommitted[] =
    "The transaction opened here is still open on the service: it was not committed.";

std::string UnknownEnd(const std::string& statement) {
  return "The outcome of the transaction opened here is unknown: no answer came to its " +
         statement +
         ", which the service may have applied. Check on the service before running its "
         "statements again.";
}

// "Not committed" is said only when the console knows it: a COMMIT or
// ROLLBACK cut by the time limit or by Control-C may have been applied, from
// the moment it goes out, until the service answers again.
TEST_F(HalvaneConsoleTest, ExitNoticeSaysWhenTheEndOfATransactionIsUnknown) {
  auto reply_with = [](const std::string& txn) {
    return CannedReply{200, FakeService::SqlReplyBody({}, {}, "[]", txn), {}, 0};
  };
  const CannedReply refused{400, R"({"success":false,"error":{"message":"no"}})", {}, 0};
  service_.SetReply("POST", "/sql", reply_with("txn_1"));
  ASSERT_EQ(Submit("start transaction;"), CommandResultSuccess);
  EXPECT_EQ(console_->ExitNotice(), kNotCommitted);
  // Refused: known not to be applied.
  service_.SetReply("POST", "/sql", refused);
  EXPECT_EQ(Submit("commit;"), CommandResultCouldNotExecuteQuery);
  EXPECT_EQ(console_->ExitNotice(), kNotCommitted);

  // Cut by the time limit (the client's is 1 s here, as --timeout-ms sets it).
  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 3000});
  EXPECT_EQ(Submit("commit;"), CommandResultTimeout);
  EXPECT_EQ(console_->transactionId(), "txn_1");
  EXPECT_EQ(term_.prefix, "halvane+> ");
  EXPECT_EQ(console_->ExitNotice(), UnknownEnd("COMMIT"));
  // A later COMMIT refused says nothing of what the first one did.
  service_.SetReply("POST", "/sql", refused);
  EXPECT_EQ(Submit("commit;"), CommandResultCouldNotExecuteQuery);
  EXPECT_EQ(console_->ExitNotice(), UnknownEnd("COMMIT"));
  // An answer of the service does.
  service_.SetReply("POST", "/sql", reply_with("txn_1"));
  ASSERT_EQ(Submit("select 1;"), CommandResultSuccess);
  EXPECT_EQ(console_->ExitNotice(), kNotCommitted);

  // Control-C while the ROLLBACK waits: unknown from the moment it went out.
  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 20000});
  const size_t sent = SqlRequests().size();
  const common::ExecutionContext context = common::ExecutionContext::WithCancel();
  std::string while_waiting;
  std::thread canceller([&] {
    while (SqlRequests().size() == sent) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while_waiting = console_->ExitNotice();
    context.Cancel();
  });
  console_->Submit("rollback;", context);
  canceller.join();
  EXPECT_EQ(while_waiting, UnknownEnd("ROLLBACK"));
  EXPECT_EQ(console_->ExitNotice(), UnknownEnd("ROLLBACK"));

  service_.SetReply("POST", "/sql", reply_with(""));
  ASSERT_EQ(Submit("rollback;"), CommandResultSuccess);
  EXPECT_EQ(console_->ExitNotice(), "");
}

// The answers of a raw service whose first request gets a transaction id,
// and every later one `later`; nothing ends the connection without a reply.
RawService::Answer OpensThenAnswers(std::string later = "") {
  return [later, served = 0](const std::string&) mutable {
    return served++ == 0 ? RawService::Reply(FakeService::SqlReplyBody({}, {}, "[]", "txn_1"))
                         : later;
  };
}

TEST(HalvaneConsoleExitNotice, DroppedConnectionLeavesTheCommitUnknown) {
  RawService service(OpensThenAnswers());
  RecordingPrinter printer;
  auto config = std::make_shared<CliConfig>(cliConfigDefaults());
  auto client = NewHalvaneClient("127.0.0.1", service.port(), true, "", false, printer, 5000);
  HalvaneConsole console(printer, client, true, "halvane", config, {});
  ASSERT_EQ(console.Submit("start transaction;", {}), CommandResultSuccess) << printer.all();
  ASSERT_EQ(console.transactionId(), "txn_1");
  EXPECT_EQ(console.Submit("commit;", {}), CommandResultCouldNotConnect);
  EXPECT_THAT(printer.errors(), HasSubstr("No answer of the service's own came: the outcome"));
  EXPECT_EQ(console.transactionId(), "txn_1");
  EXPECT_EQ(console.ExitNotice(), UnknownEnd("COMMIT"));
}

// A reply that cannot be read as HTTP (a header without a colon) came after
// the COMMIT went out whole: the service may have applied it, so its outcome
// is unknown, as when the connection ends before the reply.
TEST(HalvaneConsoleExitNotice, UnreadableReplyLeavesTheCommitUnknown) {
  RawService service(OpensThenAnswers("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nNoColon\r\n\r\n{}"));
  RecordingPrinter printer;
  auto config = std::make_shared<CliConfig>(cliConfigDefaults());
  auto client = NewHalvaneClient("127.0.0.1", service.port(), true, "", false, printer, 5000);
  HalvaneConsole console(printer, client, true, "halvane", config, {});
  ASSERT_EQ(console.Submit("start transaction;", {}), CommandResultSuccess) << printer.all();
  EXPECT_EQ(console.Submit("commit;", {}), CommandResultCouldNotConnect);
  EXPECT_THAT(printer.errors(), HasSubstr("The reply is malformed: Header without colon."));
  EXPECT_THAT(printer.errors(), HasSubstr("the outcome of the statement is unknown"));
  EXPECT_EQ(console.transactionId(), "txn_1");
  EXPECT_EQ(console.ExitNotice(), UnknownEnd("COMMIT"));
}

// A COMMIT cancelled before it went out did not end the transaction: the
// notice says it is still open, and the run reports that nothing was sent.
// The service answers the first request and closes; then a connection of
// the test's own fills its queue, so that the COMMIT cannot even connect.
TEST(HalvaneConsoleExitNotice, CommitCancelledBeforeItWentOutLeavesTheTransactionOpen) {
  int port = 0;
  const int listener = ::halvane::testing::ListenOnLoopback(0, &port);
  ASSERT_GE(listener, 0);
  std::thread first([listener] {
    const int conn = ::accept(listener, nullptr, nullptr);
    std::string request;
    (void)::halvane::testing::ReadWholeRequest(conn, request);
    const std::string body = FakeService::SqlReplyBody({}, {}, "[]", "txn_1");
    const std::string reply =
        "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    EXPECT_EQ(::write(conn, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    ::close(conn);
  });
  RecordingPrinter printer;
  auto config = std::make_shared<CliConfig>(cliConfigDefaults());
  auto client = NewHalvaneClient("127.0.0.1", port, true, "", false, printer, 0);
  HalvaneConsole console(printer, client, false, "halvane", config, {});
  ASSERT_EQ(console.Submit("start transaction;", {}), CommandResultSuccess) << printer.all();
  first.join();
  EXPECT_FALSE(console.SubmitSentNothing());
  EXPECT_EQ(console.Submit("show status;", {}), CommandResultSuccess);
  EXPECT_TRUE(console.SubmitSentNothing());  // answered here

  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const common::ExecutionContext context = common::ExecutionContext::WithCancel();
  std::string while_waiting;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    while_waiting = console.ExitNotice();
    context.Cancel();
  });
  const size_t printed = printer.all().size();
  console.Submit("commit;", context);
  canceller.join();
  EXPECT_EQ(while_waiting, UnknownEnd("COMMIT"));  // it might have gone out
  EXPECT_TRUE(console.SubmitSentNothing());
  EXPECT_EQ(console.transactionId(), "txn_1");
  EXPECT_EQ(console.ExitNotice(), kNotCommitted);
  EXPECT_EQ(printer.all().size(), printed);
  ::close(filler);
  ::close(listener);
}

TEST_F(HalvaneConsoleTest, ExitQueuesTheEndAndStillSendsLaterStatements) {
  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 0});
  EXPECT_EQ(Submit("exit; drop table t;"), CommandResultSuccess);
  EXPECT_EQ(term_.quits, 1);
  EXPECT_EQ(SqlRequests().size(), 1u);
}

TEST_F(HalvaneConsoleTest, CreateInstanceIsRefusedAndTheRestRuns) {
  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 0});
  EXPECT_EQ(Submit("create instance foo; commit;"), CommandResultCouldNotExecuteQuery);
  EXPECT_EQ(term_.printer.errors(), "Don't know how to handle create instance foo\n");
  ASSERT_EQ(SqlRequests().size(), 1u);
  EXPECT_EQ(SqlRequests()[0].body, "commit");
}

TEST_F(HalvaneConsoleTest, LocalConsoleStatements) {
  EXPECT_EQ(Submit("help;"), CommandResultSuccess);
  EXPECT_EQ(Submit("about;"), CommandResultSuccess);
  EXPECT_EQ(Submit("clear;"), CommandResultSuccess);
  EXPECT_EQ(Submit("show status;"), CommandResultSuccess);
  EXPECT_EQ(term_.printer.all(), "LONG HELP\nABOUT\nConnected to Halvane as halvane\n");
  EXPECT_EQ(term_.clears, 1);
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(HalvaneConsoleTest, ShowConfig) {
  struct Case {
    const char* key;
    int code;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"timeout_ms", CommandResultSuccess, "60000\n", ""},
      {"debug", CommandResultSuccess, "false\n", ""},
      {"token", CommandResultNotFound, "null\n", ""},
      {"Token", CommandResultNotFound, "", "No config named Token\n"},
      {"colour", CommandResultNotFound, "", "No config named colour\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    RecordingPrinter printer;
    EXPECT_EQ(console_->showConfig(c.key, printer), c.code);
    EXPECT_EQ(printer.out(), c.out);
    EXPECT_EQ(printer.errors(), c.err);
  }
  config_->Token = kToken;
  RecordingPrinter printer;
  EXPECT_EQ(console_->showConfig("token", printer), CommandResultSuccess);
  EXPECT_EQ(printer.out(), "token_**********************\n");

  // Through a statement: the key is the statement's name as typed.
  EXPECT_EQ(Submit("show config timeout_ms;"), CommandResultSuccess);
  EXPECT_EQ(term_.printer.out(), "60000\n");
  EXPECT_EQ(Submit("show config Timeout_ms;"), CommandResultSuccess);
  EXPECT_EQ(term_.printer.errors(), "No config named Timeout_ms\n");
}

// SHOW CONFIGS lists every key with its value as SHOW CONFIG shows it.
TEST_F(HalvaneConsoleTest, ShowConfigsListsEveryKey) {
  term_.printer.colored = false;
  EXPECT_EQ(Submit("show configs;"), CommandResultSuccess);
  config_->Token = kToken;
  config_->DebugMode = true;
  EXPECT_EQ(Submit("show configs;"), CommandResultSuccess);
  const std::string table =
      "config     \u2502 value\n"
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u253c";
  EXPECT_EQ(term_.printer.out().find(table), 0u) << term_.printer.out();
  EXPECT_THAT(term_.printer.out(), HasSubstr("token      \u2502 null \n"));
  EXPECT_THAT(term_.printer.out(), HasSubstr("timeout_ms \u2502 60000\n"));
  EXPECT_THAT(term_.printer.out(), HasSubstr("token      \u2502 token_******"));
  EXPECT_THAT(term_.printer.out(), HasSubstr("debug      \u2502 true"));
  EXPECT_THAT(term_.printer.out(), ::testing::Not(HasSubstr(kToken)));
}

TEST_F(HalvaneConsoleTest, ShowTablesNeedsAFetchedSchema) {
  common::ExecutionContext ctx;
  EXPECT_EQ(console_->showTables(ctx), CommandResultCouldNotFetchSchema);
  EXPECT_EQ(console_->showTable("t", ctx), CommandResultCouldNotFetchSchema);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(term_.printer.all(), "");
}

TEST_F(HalvaneConsoleTest, CheckTokenTakesTheUserAndFetchesTheSchema) {
  service_.SetReply("GET", "/verify_token",
                    {200, R"({"success":true,"user_id":"user_7","username":"larch"})", {}, 0});
  service_.SetReply("GET", "/schema/user/user_7", {200, SchemaReply({"larch.foo", "bar"}), {}, 0});
  ASSERT_THAT(console_->checkToken(kToken), IsOk());
  EXPECT_EQ(console_->username(), "larch");
  EXPECT_EQ(console_->userId(), "user_7");
  for (int i = 0; i < 500 && console_->getSchema() == nullptr; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(console_->getSchema(), nullptr);
  EXPECT_THAT(term_.printer.out(), StartsWith("Logged in as larch.\n"));
  auto reqs = service_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].Header("x-auth-token"), kToken);

  // SHOW TABLES fetches afresh and lists the user's tables in magenta.
  term_.printer.Clear();
  service_.ClearRequests();
  config_->Token = kToken;
  EXPECT_EQ(Submit("show tables;"), CommandResultSuccess);
  EXPECT_EQ(term_.printer.out(), "\x1b[35mlarch.foo\x1b[39m\n\x1b[35mbar\x1b[39m\n");
  ASSERT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(service_.requests()[0].target, "/schema/user/user_7");
  EXPECT_FALSE(console_->SubmitSentNothing());  // a cancel would not say "not sent"

  // A failed fetch keeps the cached copy and prints why.
  service_.SetReply("GET", "/schema/user/user_7", {500, R"({"success":false})", {}, 0});
  auto before = console_->getSchema();
  EXPECT_EQ(console_->showTables({}), CommandResultCouldNotFetchSchema);
  EXPECT_EQ(console_->getSchema(), before);
  EXPECT_THAT(term_.printer.errors(), HasSubstr("Server error"));

  // Statements are now type-checked against the schema.
  EXPECT_TRUE(console_->getParserOptions().CheckTypes);

  // A DDL statement that succeeds makes the console fetch the schema again.
  service_.SetReply("GET", "/schema/user/user_7", {200, SchemaReply({"bar"}), {}, 0});
  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 0});
  service_.ClearRequests();
  EXPECT_EQ(Submit("drop table larch.foo;"), CommandResultSuccess);
  auto after_ddl = service_.requests();
  ASSERT_EQ(after_ddl.size(), 2u);
  EXPECT_EQ(after_ddl[0].target, "/sql");
  EXPECT_EQ(after_ddl[1].target, "/schema/user/user_7");
  auto names = console_->getSchema()->GetTableNames();
  ASSERT_THAT(names, IsOk());
  EXPECT_EQ(*names, std::vector<std::string>{"bar"});

  // A statement that is not DDL does not.
  service_.ClearRequests();
  EXPECT_EQ(Submit("commit;"), CommandResultSuccess);
  EXPECT_EQ(service_.requests().size(), 1u);
}

// Escape sequences in what the service sends (clear screen, window title,
// clipboard writes) are shown, never sent to the terminal.
TEST_F(HalvaneConsoleTest, TextFromTheServiceIsShownEscaped) {
  service_.SetReply(
      "GET", "/verify_token",
      {200, R"({"success":true,"user_id":"u1","username":"ada\u001b]0;x\u0007"})", {}, 0});
  service_.SetReply("GET", "/schema/user/u1", {200, SchemaReply({"t\x1b[2J"}), {}, 0});
  ASSERT_THAT(console_->checkToken(kToken), IsOk());
  for (int i = 0; i < 500 && console_->getSchema() == nullptr; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(console_->getSchema(), nullptr);
  EXPECT_EQ(term_.printer.out(), "Logged in as ada\\x1b]0;x\\x07.\n");
  console_->setConsolePrefix();
  EXPECT_EQ(term_.prefix, "ada\\x1b]0;x\\x07> ");

  term_.printer.Clear();
  config_->Token = kToken;
  EXPECT_EQ(Submit("show tables; show status;"), CommandResultSuccess);
  EXPECT_EQ(term_.printer.out(),
            "\x1b[35mt\\x1b[2J\x1b[39m\nConnected to Halvane as ada\\x1b]0;x\\x07\n");

  term_.printer.Clear();
  service_.SetReply(
      "POST", "/sql",
      {400,
       R"({"success":false,"error":{"message":"no\u001b]52;c;eA==\u0007 table\nhere"}})",
       {},
       0});
  EXPECT_EQ(Submit("commit;"), CommandResultCouldNotExecuteQuery);
  EXPECT_EQ(term_.printer.errors(), "no\\x1b]52;c;eA==\\x07 table\nhere\n");
}

// A reply past the size limit fails its statement (exit status 5 under
// --execute) with a message that says why; so does a failure that said
// nothing.
TEST_F(HalvaneConsoleTest, RefusedRepliesFailTheirStatement) {
  constexpr char kUnknown[] =
      "No answer of the service's own came: the outcome of the statement is unknown, and the "
      "service may still "
      "complete it.\n";
  service_.SetReply("POST", "/sql",
                    {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["a"]])"), {}, 0});
  client_->SetMaxReplyBytes(10);
  EXPECT_EQ(Submit("select 1;"), CommandResultCouldNotExecuteQuery);
  EXPECT_EQ(term_.printer.errors(), "The reply is larger than 10 bytes; it was not read.\n");
  // A COMMIT so answered may have been applied.
  term_.printer.Clear();
  EXPECT_EQ(Submit("commit;"), CommandResultCouldNotConnect);
  EXPECT_EQ(term_.printer.errors(),
            std::string("The reply is larger than 10 bytes; it was not read.\n") + kUnknown);
  client_->SetMaxReplyBytes(kMaxReplyBytes);

  term_.printer.Clear();
  service_.SetReply("POST", "/sql", {200, "null", {}, 0});
  EXPECT_EQ(Submit("select 1;"), CommandResultCouldNotExecuteQuery);
  EXPECT_EQ(term_.printer.errors(), "Empty response\n");
  term_.printer.Clear();
  EXPECT_EQ(Submit("commit;"), CommandResultCouldNotConnect);
  EXPECT_EQ(term_.printer.errors(), std::string("Empty response\n") + kUnknown);
}

// A printer without a terminal gets the plain forms: no colours anywhere.
TEST_F(HalvaneConsoleTest, PlainPrinterGetsNoColours) {
  term_.printer.colored = false;
  EXPECT_EQ(Submit("selec 1;"), CommandResultParseError);
  EXPECT_THAT(term_.printer.errors(), HasSubstr("\n:: line 0 character 7\nselec 1;\n"));
  service_.SetReply("POST", "/sql",
                    {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["a"]])"), {}, 0});
  EXPECT_EQ(Submit("drop table t;"), CommandResultSuccess);
  console_->printEnrichedSql({{sql::EnrichedSqlNodeTypeKeyword, "select"},
                              {sql::EnrichedSqlNodeTypeWhitespace, " "},
                              {sql::EnrichedSqlNodeTypeIdent, "a"}});
  EXPECT_EQ(term_.printer.out(), "id\n──\na \nselect a\n");
  EXPECT_EQ(term_.printer.all().find('\x1b'), std::string::npos);
}

TEST_F(HalvaneConsoleTest, RejectedTokenLeavesTheUserAlone) {
  service_.SetReply("GET", "/verify_token",
                    {401, R"({"success":false,"error":{"message":"Invalid token"}})", {}, 0});
  auto st = console_->checkToken("token_x");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "Invalid token");
  EXPECT_EQ(console_->username(), "halvane");
  EXPECT_EQ(console_->getSchema(), nullptr);
  EXPECT_FALSE(console_->getParserOptions().CheckTypes);
}

TEST_F(HalvaneConsoleTest, PrintEnrichedSqlColoursKeywordsAndIdents) {
  using sql::EnrichedSqlNode;
  console_->printEnrichedSql({{sql::EnrichedSqlNodeTypeKeyword, "select"},
                              {sql::EnrichedSqlNodeTypeWhitespace, " "},
                              {sql::EnrichedSqlNodeTypeIdent, "a"},
                              {sql::EnrichedSqlNodeTypeNewline, ""},
                              {sql::EnrichedSqlNodeTypeKeyword, "from"},
                              {sql::EnrichedSqlNodeTypeWhitespace, " "},
                              {sql::EnrichedSqlNodeTypeNumber, "1"},
                              {sql::EnrichedSqlNodeTypeMinor, ","},
                              {sql::EnrichedSqlNodeTypeString, "'%s'"}});
  EXPECT_EQ(term_.printer.out(),
            "\x1b[36mselect\x1b[39m \x1b[35ma\x1b[39m\n\x1b[36mfrom\x1b[39m 1,'%s'\n");
}

// No typed text yields a SET statement; the console still handles one.
TEST_F(HalvaneConsoleTest, SetStatementChangesOnlyTheTimeout) {
  std::string dir = ::testing::TempDir() + "hvset" + std::to_string(getpid());
  config_->ConfigPath = dir + "/config.json";
  auto set = [&](const std::string& key, const std::string& value) {
    auto node = std::make_unique<sql::SetStatement>(sql::NodeOrigin{});
    node->Key = key;
    node->Value = value;
    sql::SqlStatement statement(sql::NodeOrigin{}, sql::StatementTypeDQLSet, std::move(node));
    return console_->handleDqlStatement(statement, {});
  };
  EXPECT_EQ(set("timeout_ms", "250"), CommandResultSuccess);
  EXPECT_EQ(config_->TimeoutMs, 250);
  EXPECT_EQ(term_.printer.out(), "Set console config \"timeout_ms\" to \"250\"\n");
  auto [saved, status] = LoadCliConfig(config_->ConfigPath);
  EXPECT_THAT(status, IsOk());
  EXPECT_EQ(saved.TimeoutMs, 250);

  EXPECT_EQ(set("timeout_ms", "soon"), CommandResultCouldNotSetConfig);
  EXPECT_EQ(term_.printer.errors(), "parsing \"soon\": invalid syntax\n");
  EXPECT_EQ(set("debug", "true"), CommandResultSuccess);
  EXPECT_FALSE(config_->DebugMode);
  EXPECT_EQ(config_->TimeoutMs, 250);
  std::filesystem::remove_all(dir);
}

TEST_F(HalvaneConsoleTest, ShowTableLooksTheNameUpWithoutRegardToCase) {
  service_.SetReply("GET", "/schema", {200, SchemaReply({"Orders"}), {}, 0});
  auto wire = SchemaFromWire(nlohmann::json::parse(SchemaReply({}))["schema"]);
  ASSERT_THAT(wire, IsOk());
  console_->setSchema(*wire);
  EXPECT_EQ(console_->showTable("missing", {}), CommandResultNotFound);
  EXPECT_EQ(term_.printer.errors(), "No table named missing\n");
  // The name is found in any case, and its CREATE TABLE text is printed.
  term_.printer.Clear();
  EXPECT_EQ(console_->showTable("ORDERS", {}), CommandResultSuccess);
  EXPECT_EQ(term_.printer.errors(), "");
  EXPECT_EQ(term_.printer.out(),
            "\n"
            "\x1b[36mcreate\x1b[39m \x1b[36mtable\x1b[39m \x1b[35mOrders\x1b[39m (\n"
            "  \x1b[35mid\x1b[39m \x1b[36mstring(0)\x1b[39m \x1b[36mnot\x1b[39m "
            "\x1b[36mnull\x1b[39m)\n"
            "\x1b[36mprimary\x1b[39m \x1b[36mkey\x1b[39m (\x1b[35mid\x1b[39m "
            "\x1b[36masc\x1b[39m)\n"
            "\n");
}

TEST_F(HalvaneConsoleTest, CompleterIgnoresParseErrors) {
  prompt::Document document{"selec t from", 5};
  std::vector<prompt::Suggest> entries = console_->Completer(document);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Text, "select");
  EXPECT_EQ(term_.printer.all(), "");
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(HalvaneConsoleTest, CompleterPrefersEntriesThatContinueTheWord) {
  struct Case {
    const char* text;
    std::vector<std::string> first;  // the first entries, in order
    bool only;                       // and no others
  };
  const Case cases[] = {
      {"select * from t wh", {"where"}, true},
      // After a finished word: the next words.
      {"select * from t ", {"where"}, false},
      // A hint goes on the name without a blank but is no part of it.
      {"select * from t", {"@{", "where"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<prompt::Suggest> entries =
        console_->Completer(prompt::Document{c.text, static_cast<int>(strlen(c.text))});
    std::vector<std::string> texts;
    for (const prompt::Suggest& e : entries) texts.push_back(e.Text);
    ASSERT_GE(texts.size(), c.first.size());
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + c.first.size()), c.first);
    if (c.only) {
      EXPECT_EQ(texts.size(), c.first.size());
    }
  }
}

// Tab inside a string or a comment gets no entry, so it leaves the text as
// typed; outside one, the same words complete.
TEST_F(HalvaneConsoleTest, CompleterOffersNothingInsideAStringOrAComment) {
  // A schema as the service sends it, with the information schema: names
  // are offered only from a populated one.
  nlohmann::json schema = nlohmann::json::parse(SchemaReply({"orders"}))["schema"];
  schema["information_schemata"] = {{"tables", nlohmann::json::array()}};
  auto wire = SchemaFromWire(schema);
  ASSERT_THAT(wire, IsOk());
  ASSERT_TRUE((*wire)->IsPopulated());
  console_->setSchema(*wire);
  struct Case {
    const char* text;
    bool inside;
  };
  const Case cases[] = {
      {"select 'orders.i", true},     {"select \"orders.i", true},
      {"select '''orders.i", true},   {"select \"\"\"x orders.i", true},
      {"select r'orders.i", true},    {"select b\"orders.i", true},
      {"select 1 -- orders.i", true}, {"select 1 # orders.i", true},
      {"select /* orders.i", true},   {"select 'x', orders.i", false},
      {"select orders.i", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<prompt::Suggest> entries =
        console_->Completer(prompt::Document{c.text, static_cast<int>(strlen(c.text))});
    if (c.inside) {
      EXPECT_TRUE(entries.empty()) << entries.size() << " entries, the first " << entries[0].Text;
    } else {
      ASSERT_FALSE(entries.empty());
      EXPECT_EQ(entries[0].Text, "orders.id");
    }
  }
}

TEST_F(HalvaneConsoleTest, HistoryLivesBesideTheConfiguration) {
  EXPECT_EQ(console_->GetTempDir(), "/tmp/halvane-test-cfg/");
}

}  // namespace
}  // namespace halvane::cli
