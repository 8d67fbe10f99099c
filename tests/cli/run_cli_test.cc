/*
 * Drives the command-line entry points end to end: the about and help texts, parseCommandLine,
 * RunCli against a FakeService or a RawService, and the token dialog checkSpannerConfig.
 * RunCliTest gives each test a temporary directory holding the configuration path, a non-blocking
 * pipe as standard input, and a FakeService that already answers the schema request for user_7.
 * Tests script the service with AcceptToken, RejectTokens, SetReply or SetReplies, type into the
 * pipe, and call Run. Run wires everything into a CliEnvironment and captures stdout and stderr.
 * The assertions then read the captured text, the fake terminal's bytes, the configuration file
 * and the recorded requests. FirstRunDialogTest builds a client and console directly and runs the
 * dialog without RunCli.
 */
#include "cli/run_cli.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/client.h"
#include "cli/config.h"
#include "cli/console_fakes.h"
#include "cli/halvane_console.h"
#include "cli/recording_printer.h"
#include "common/fake_service.h"
#include "common/matchers.h"

namespace halvane::cli {
namespace {

using ::halvane::testing::CannedReply;
using ::halvane::testing::FakeService;
using ::halvane::testing::FakeTerminalOptions;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::RawService;
using ::halvane::testing::RecordingPrinter;
using ::halvane::testing::SharedOutput;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Both tokens are 28 characters with the same "token_" prefix. Only their tails differ, which is
// where masking and replacement show.
constexpr char kToken[] = "token_0123456789abcdefghijkl";
constexpr char kOtherToken[] = "token_vvvvvvvvvvvvvvvvvvvvvv";

// The fields follow BuildInfo's order. The third, the company, is left empty: getAboutText prints
// it empty, while RunCli shows "dev" in its place. The fourth is the domain parseCommandLine falls
// back to.
BuildInfo TestBuild() {
  return BuildInfo{"2024-01-02T03:04:05Z",
                   "abc1234",
                   "",
                   "api.halvane.example",
                   "the team <team@halvane.example>",
                   "https://halvane.example/manual",
                   "https://halvane.example/account"};
}

// Splits on line feeds. A trailing line feed adds no empty last element, but a blank line in the
// middle gives an empty one, as the help check relies on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads the whole file into a string; the tests use it to prove a configuration was or was not
// rewritten.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------------------
// Texts

TEST(RunCliTexts, AboutText) {
  // The version line ends in the commit string, and the last line ends right after "Built for "
  // because the company is empty.
  EXPECT_EQ(getAboutText(TestBuild()),
            "Halvane Spanner CLI\n"
            "Send feedback to the team <team@halvane.example>\n"
            "Manual at https://halvane.example/manual\n"
            "Version 0.5.0-abc1234\n"
            "Built at 2024-01-02T03:04:05Z\n"
            "Built for \n");
}

TEST(RunCliTexts, LongHelpSectionsInOrder) {
  std::string help = getLongHelpText(TestBuild());
  std::vector<std::string> lines = Lines(help);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Halvane Spanner CLI v0.5.0-abc1234");
  EXPECT_EQ(lines[1], "Send feedback to the team <team@halvane.example>");
  EXPECT_EQ(lines[2], "Manual at https://halvane.example/manual");
  EXPECT_EQ(lines[3], "");
  // Each piece is searched from where the previous one was found. This checks the order of the
  // sections without pinning the text between them.
  size_t at = 0;
  for (const char* piece :
       {"A console for querying Halvane data.", "\n\n\n# Basic Operation\n",
        "- End queries with a semicolon to execute them.\n- Use Control-C to cancel a query.\n"
        "- Use Control-C twice to exit the console.\n- Use Tab to autocomplete.\n",
        "\n\n\n# Authorization\n", "https://halvane.example/account", "HALVANE_TOKEN",
        "\n\n\n# DQL Language\n > show status;\n", " > show (table|config) <name>;\n\n",
        " > start transaction;\n > commit;\n > rollback;\n\n",
        " > about;\n > exit;\n\n# DML Language\n > insert into", "\n\n > update",
        "\n\n > delete"}) {
    SCOPED_TRACE(piece);
    size_t found = help.find(piece, at);
    ASSERT_NE(found, std::string::npos);
    at = found;
  }
}

// ---------------------------------------------------------------------------
// Command line

TEST(ParseCommandLine, FlagsAndDefaults) {
  // With only the program name nothing ends the run, and every flag takes its default: the domain
  // from the build, port 443, no timeout, every switch off.
  std::ostringstream out, err;
  CommandLine defaults = parseCommandLine(TestBuild(), {"halvane-cli"}, out, err);
  EXPECT_FALSE(defaults.exit_status.has_value());
  EXPECT_EQ(defaults.flags.Config, "~/.config/halvane/config.json");
  EXPECT_EQ(defaults.flags.Domain, "api.halvane.example");
  EXPECT_EQ(defaults.flags.Port, 443);
  EXPECT_FALSE(defaults.flags.TimeoutMs.has_value());
  EXPECT_FALSE(defaults.flags.Http || defaults.flags.Debug || defaults.flags.Timing ||
               defaults.flags.LongVersion);
  EXPECT_EQ(defaults.flags.Execute, "");

  // The short spellings: -T timing, -d debug, -c config, -e execute, -D domain and -V long
  // version. TimeoutMs is optional, so a given 9 stays distinct from no limit.
  CommandLine all =
      parseCommandLine(TestBuild(),
                       {"halvane-cli", "-T", "-d", "-c", "/x/c.json", "-e", "show status;",
                        "--timeout-ms", "9", "-D", "h.example", "--http", "--port", "8080", "-V"},
                       out, err);
  EXPECT_FALSE(all.exit_status.has_value());
  EXPECT_TRUE(all.flags.Timing && all.flags.Debug && all.flags.Http && all.flags.LongVersion);
  EXPECT_EQ(all.flags.Config, "/x/c.json");
  EXPECT_EQ(all.flags.Execute, "show status;");
  EXPECT_EQ(all.flags.TimeoutMs, std::optional<int64_t>(9));
  EXPECT_EQ(all.flags.Domain, "h.example");
  EXPECT_EQ(all.flags.Port, 8080);

  // The long spellings, including the "--config=/y" form. A successful parse writes nothing to
  // either stream, which the two checks after it confirm.
  CommandLine longs = parseCommandLine(TestBuild(),
                                       {"halvane-cli", "--timing", "--debug", "--config=/y",
                                        "--execute", "x", "--domain", "d", "--longversion"},
                                       out, err);
  EXPECT_TRUE(longs.flags.Timing && longs.flags.Debug && longs.flags.LongVersion);
  EXPECT_EQ(longs.flags.Config, "/y");
  EXPECT_EQ(longs.flags.Domain, "d");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
}

// For failures err holds the whole expected stderr, or "" when only its prefix and suffix are
// checked.
TEST(ParseCommandLine, HelpVersionAndErrorsEndTheRun) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string out;  // substring
    std::string err;  // whole text; "" for none
  };
  const Case cases[] = {
      {"help", {"halvane-cli", "--help"}, 0, "Halvane Spanner CLI v0.5.0-abc1234\n", ""},
      {"help short", {"halvane-cli", "-h"}, 0, "--longversion", ""},
      {"version", {"halvane-cli", "--version"}, 0, "0.5.0-abc1234\n", ""},
      {"version short", {"halvane-cli", "-v"}, 0, "0.5.0-abc1234\n", ""},
      {"unknown flag",
       {"/usr/bin/halvane-cli", "--bogus"},
       1,
       "",
       "halvane-cli: error: The following argument was not expected: --bogus, try --help\n"},
      {"bad number", {"./hv", "--port", "abc"}, 1, "", ""},
      {"missing value", {"hv", "--config"}, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::ostringstream out, err;
    CommandLine result = parseCommandLine(TestBuild(), c.args, out, err);
    ASSERT_TRUE(result.exit_status.has_value());
    EXPECT_EQ(*result.exit_status, c.status);
    EXPECT_THAT(out.str(), HasSubstr(c.out));
    // Help and version end with status 0 and must leave stderr empty.
    if (c.status == 0) {
      EXPECT_EQ(err.str(), "");
    } else if (!c.err.empty()) {
      EXPECT_EQ(err.str(), c.err);
    } else {
      // The prefix is the base name of args[0]: "./hv" gives "hv". For "hv", rfind returns npos,
      // npos + 1 wraps to 0, and substr keeps the whole string.
      EXPECT_THAT(err.str(), StartsWith(c.args[0].substr(c.args[0].rfind('/') + 1) + ": error: "));
      EXPECT_THAT(err.str(), EndsWith(", try --help\n"));
    }
  }
  // Help: the long help is the description, then the flags with their texts.
  std::ostringstream out, err;
  (void)parseCommandLine(TestBuild(), {"halvane-cli", "--help"}, out, err);
  // Each flag's help text appears after the long help, since the output also has to start with
  // that help.
  for (const char* text :
       {"Show full application version.", "Show query times.", "Show requests / responses.",
        "Set path of desired config.", "Execute SQL, print results, exit.",
        "Timeout for command execution.", "Domain of Halvane server.", "Use HTTP instead of HTTPS.",
        "Port of Halvane server."}) {
    EXPECT_THAT(out.str(), HasSubstr(text));
  }
  EXPECT_THAT(out.str(), StartsWith(getLongHelpText(TestBuild())));
}

// ---------------------------------------------------------------------------
// Start-up

class RunCliTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of the buffer in place, so the same string then names the new
  // directory.
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "run_cli_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    config_path_ = dir_ + "/config.json";
    int fds[2];
    // Both ends are close-on-exec and non-blocking. FirstRunDialogTest clears O_NONBLOCK on the
    // read end when it needs blocking reads.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    in_read_ = fds[0];
    in_write_ = fds[1];
    // The schema reply is for user_7, the user_id that AcceptToken's verify reply carries.
    service_.SetReply("GET", "/schema/user/user_7",
                      {200, R"({"success":true,"schema":{"name":"db"}})", {}, 0});
  }
  // in_write_ is -1 once a test has closed the write end, so only an open one is closed here.
  void TearDown() override {
    ::close(in_read_);
    if (in_write_ >= 0) ::close(in_write_);
    std::filesystem::remove_all(dir_);
  }

  // Sets the verify reply to success for user_7 with the given username, the name the console
  // later greets and prompts with.
  void AcceptToken(const std::string& token, const std::string& user = "ada") {
    service_.SetReply(
        "GET", "/verify_token",
        {200, R"({"success":true,"user_id":"user_7","username":")" + user + R"("})", {}, 0});
    accepted_ = token;
  }
  // A 401 with an error envelope. An interactive start answers this with the token question; other
  // starts end with status 1.
  void RejectTokens() {
    service_.SetReply("GET", "/verify_token",
                      {401, R"({"success":false,"error":{"message":"Invalid token"}})", {}, 0});
  }

  // A fresh input pipe for one more run.
  void ReopenInput() {
    ::close(in_read_);
    // Each run reads its input to the end, so a second run needs a new pipe. Only the descriptors
    // change; the service, the directory and the configuration stay.
    if (in_write_ >= 0) ::close(in_write_);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    in_read_ = fds[0];
    in_write_ = fds[1];
  }

  // Keys the interactive console will read, in one read.
  void Type(std::string_view keys) {
    // A short write fails the assertion. Because the write end is non-blocking, keys beyond the
    // pipe's buffer would be cut short instead of waiting.
    ASSERT_EQ(::write(in_write_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // args[5] is the port and args[7] the configuration path; some tests overwrite these slots in
  // place.
  std::vector<std::string> Args(std::vector<std::string> extra) {
    std::vector<std::string> args = {"halvane-cli", "--http",
                                     "-D",          service_.host(),
                                     "--port",      std::to_string(service_.port()),
                                     "-c",          config_path_};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // RunCli with the given HALVANE_TOKEN (none when empty), the console on a
  // fake terminal reading from the pipe; returns the status and captures the
  // output streams.
  int Run(const std::vector<std::string>& args, const std::string& env_token = "") {
    // Only HALVANE_TOKEN is answered, and only when a token is given, so every other variable
    // looks unset.
    CliEnvironment env;
    env.getenv = [env_token](const std::string& name) -> std::optional<std::string> {
      if (name == "HALVANE_TOKEN" && !env_token.empty()) return env_token;
      return std::nullopt;
    };
    // in_read_ is read when Run is called and again when the console options are built. A
    // ReopenInput, or a file put into in_read_ before Run, therefore takes effect.
    env.input_fd = in_read_;
    env.output_fd = STDOUT_FILENO;
    env.input_is_terminal = input_is_terminal_;
    // The fake terminal counts setups and teardowns into setups_ and teardowns_ and stores the
    // console's end code. Tests use setups_ to tell whether the interactive console was started.
    env.console_options = [this] {
      return FakeTerminalOptions(in_read_, &setups_, &teardowns_, terminal_,
                                 [this](int code) { ended_with_ = code; });
    };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int status = RunCli(build_, args, env);
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    return status;
  }

  // Runs `input` as piped input, to its end, with the token; the status,
  // and the statements the service received in `*sent`.
  int RunPiped(const std::string& input, std::vector<std::string>* sent) {
    // Clearing first keeps sent to this run's /sql bodies, in the order the service recorded them.
    service_.ClearRequests();
    ReopenInput();
    // The write end is closed after the input is written, so the reader meets end of input and the
    // run ends on its own.
    Type(input);
    ::close(in_write_);
    in_write_ = -1;
    const int status = Run(Args({}), kToken);
    sent->clear();
    for (const auto& r : Requests("/sql")) sent->push_back(r.body);
    return status;
  }

  // Keeps the service's order; requests to other paths are dropped.
  std::vector<testing::RecordedRequest> Requests(const std::string& path) {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : service_.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  FakeService service_;
  BuildInfo build_ = TestBuild();
  // True makes Run treat the pipe as a terminal. Piped-input tests set it false before running.
  bool input_is_terminal_ = true;
  std::string dir_;
  std::string config_path_;
  std::string accepted_;
  int in_read_ = -1;
  int in_write_ = -1;
  // Collects what the interactive console writes to the fake terminal, kept apart from captured
  // stdout.
  SharedOutput terminal_;
  std::atomic<int> setups_{0};
  std::atomic<int> teardowns_{0};
  // Stays -1 until the console reports the code it ended with.
  std::atomic<int> ended_with_{-1};
  std::string out_;
  std::string err_;
};

TEST_F(RunCliTest, LongVersionPrintsTheAboutTextOnly) {
  // A configuration that cannot be read would print an error if it were.
  std::filesystem::create_directory(config_path_);
  // --longversion ends the run before any configuration load or request, so no token is needed.
  EXPECT_EQ(Run(Args({"--longversion"})), 0);
  BuildInfo shown = TestBuild();
  shown.Company = "dev";  // an empty company shows as dev
  // The about text is followed by one extra line feed.
  EXPECT_EQ(out_, getAboutText(shown) + "\n");
  EXPECT_EQ(err_, "");
  EXPECT_TRUE(service_.requests().empty());
}

// An empty -e text fails with status 1 before the terminal is taken or the service is contacted.
TEST_F(RunCliTest, EmptyExecuteIsAnError) {
  EXPECT_EQ(Run(Args({"-e", ""})), 1);
  EXPECT_THAT(err_, HasSubstr("the text to run is empty, try --help\n"));
  EXPECT_EQ(setups_, 0);
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(RunCliTest, FlagErrorEndsWithStatusOne) {
  EXPECT_EQ(Run({"halvane-cli", "--nope"}), 1);
  EXPECT_THAT(err_, EndsWith(", try --help\n"));
}

TEST_F(RunCliTest, ExecuteRunsOneTextWithTheEnvironmentToken) {
  service_.SetReply("POST", "/sql",
                    {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["r1"]])"), {}, 0});
  // The token comes only from the environment and is sent with the statement as it is.
  EXPECT_EQ(Run(Args({"-e", "drop table t;"}), kToken), 0);
  // No token check, no schema: the statement goes out with the token.
  EXPECT_TRUE(Requests("/verify_token").empty());
  auto sql = Requests("/sql");
  ASSERT_EQ(sql.size(), 1u);
  EXPECT_EQ(sql[0].Header("x-auth-token"), kToken);
  EXPECT_THAT(out_, HasSubstr("r1"));
  // The configuration is not written under --execute.
  EXPECT_FALSE(std::filesystem::exists(config_path_));
  EXPECT_EQ(setups_, 0);  // the terminal was never taken
}

// "show status;" is never sent to /sql, as the piped test shows, so its empty reply is unused.
// "tabel" fails to parse before anything is sent.
TEST_F(RunCliTest, ExecuteEndsWithTheResultCodeOfItsText) {
  struct Case {
    const char* label;
    std::string text;
    CannedReply reply;
    int status;
  };
  const Case cases[] = {
      {"console statement", "show status;", {}, CommandResultSuccess},
      {"parse error", "drop tabel t;", {}, CommandResultParseError},
      {"service error",
       "drop table t;",
       {400, R"({"success":false,"error":{"message":"no such table"}})", {}, 0},
       CommandResultCouldNotExecuteQuery},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    service_.SetReply("POST", "/sql", c.reply);
    // Each case sets its own /sql reply before Run, since the service keeps the last one set.
    EXPECT_EQ(Run(Args({"-e", c.text})), c.status);
  }
  // An unreachable service.
  EXPECT_EQ(Run({"halvane-cli", "--http", "-D", "127.0.0.1", "--port", "1", "-c", config_path_,
                 "-e", "drop table t;"}),
            CommandResultCouldNotConnect);
}

// What --execute prints goes to scripts and files: no escape sequences, and
// a parse error in its plain form.
TEST_F(RunCliTest, ExecutePrintsPlainText) {
  // "selec" fails to parse. The message ends with the position line and the statement text.
  EXPECT_EQ(Run(Args({"-e", "selec 1;"})), CommandResultParseError);
  EXPECT_THAT(out_, EndsWith("\n:: line 0 character 7\nselec 1;\n"));
  EXPECT_TRUE(service_.requests().empty());  // checked here first: nothing was sent
  // No ESC byte anywhere, so neither colour nor any other escape sequence reaches --execute
  // output.
  EXPECT_EQ(out_.find('\x1b'), std::string::npos) << out_;

  service_.SetReply("POST", "/sql",
                    {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["r1"]])"), {}, 0});
  EXPECT_EQ(Run(Args({"-e", "drop table t;"})), CommandResultSuccess);
  // The uncoloured table: header, a two-bar rule, then the row.
  EXPECT_EQ(out_, "id\n──\nr1\n");
}

// The text of --execute is read as piped input is: comments after its last
// statement, a byte-order mark and Unicode blanks after a semicolon do not
// fail it; bytes that are not UTF-8 refuse it before anything is sent.
TEST_F(RunCliTest, ExecuteTextIsCheckedAsPipedInput) {
  // One reply serves every case; statements that parse get it, and the UTF-8 failure sends
  // nothing.
  service_.SetReply("POST", "/sql",
                    {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["r1"]])"), {}, 0});
  const struct {
    const char* label;
    std::string text;
    int status;
    size_t sent;
  } cases[] = {
      {"a comment after the last statement", "commit; -- one", 0, 1},
      {"a byte-order mark",
       "\xef\xbb\xbf"
       "commit;",
       0, 1},
      {"Unicode blanks after a semicolon", "commit;\xc2\xa0\nrollback;\xe3\x80\x80", 0, 2},
      {"not UTF-8", "commit;\ninsert into t (id, b) values (1, 'caf\xe9');", 2, 0},
  };
  // Requests are cleared per case so the count belongs to that text: two for the text with two
  // statements, none for the one refused as not UTF-8.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    service_.ClearRequests();
    EXPECT_EQ(Run(Args({"-e", c.text})), c.status);
    EXPECT_EQ(Requests("/sql").size(), c.sent);
  }
  EXPECT_THAT(out_, HasSubstr("The text is not valid UTF-8 at line 2, byte 38; the console reads "
                              "UTF-8 text. It was not run.\n"));
}

// A refused token from the environment is not asked about again. The run ends with status 1
// without taking the terminal.
TEST_F(RunCliTest, RejectedEnvironmentTokenEndsWithStatusOne) {
  RejectTokens();
  EXPECT_EQ(Run(Args({}), kToken), 1);
  EXPECT_THAT(err_, HasSubstr("Invalid token"));
  EXPECT_EQ(setups_, 0);
  // The configuration was saved at start-up, before the check.
  EXPECT_TRUE(std::filesystem::exists(config_path_));
  // The file written at start-up holds no token; the rejected one is not stored.
  EXPECT_THAT(ReadFile(config_path_), Not(HasSubstr(kToken)));
}

TEST_F(RunCliTest, UnreadableConfigurationIsNotOverwritten) {
  RejectTokens();
  { std::ofstream(config_path_) << "{not json"; }
  EXPECT_EQ(Run(Args({"--debug"}), kToken), 1);
  EXPECT_EQ(ReadFile(config_path_), "{not json");
  // The --debug confirmation is still printed while the unreadable file stays as it was written.
  EXPECT_NE(out_.find("Set console config \"debug\" to \"true\"\n"), std::string::npos);
}

// Whatever the way the token comes (the environment or the first-run
// question), a configuration that failed to load, or that its owner made
// read-only, stays as it is; the session says so once.
TEST_F(RunCliTest, FileThatFailedToLoadIsNeverWritten) {
  struct Case {
    const char* label;
    std::string content;
    mode_t mode;
    bool ask;  // the token comes from the first-run question
  };
  // Modes 0444 and 0000 give a read-only and an unreadable file. The other cases fail by content:
  // bad JSON, an empty file, or a value of the wrong type.
  const Case cases[] = {
      {"corrupt JSON", "{not json", 0600, false},
      {"empty file", "", 0600, false},
      {"wrong type keeps a hand-set value", R"({"timeout_ms":5000,"debug":"yes"})", 0600, false},
      {"read-only", R"({"timeout_ms":5000})", 0444, false},
      {"unreadable", R"({"timeout_ms":5000})", 0000, false},
      {"corrupt JSON, token asked for", "{not json", 0600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReopenInput();
    AcceptToken(kToken);
    // The file is removed and written afresh, so it starts from the default mode before chmod sets
    // this case's mode.
    std::filesystem::remove(config_path_);
    { std::ofstream(config_path_) << c.content; }
    ASSERT_EQ(::chmod(config_path_.c_str(), c.mode), 0);
    if (c.ask) Type(std::string(kToken) + "\n");  // the question reads up to the line end
    // Control-D at the prompt ends the interactive session with status 0.
    Type("\x04");
    ::close(in_write_);  // a question asked again finds the input closed
    in_write_ = -1;
    // The environment token is given only when the token is not to be asked for.
    EXPECT_EQ(Run(Args({}), c.ask ? "" : kToken), 0) << out_ << err_;
    // The token question shows on stdout only in the case that asks it.
    EXPECT_EQ(out_.find("Halvane Token") != std::string::npos, c.ask);
    struct stat st {};
    ASSERT_EQ(::stat(config_path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
    // The mode is restored before reading, so the 0000 file can be read back and the next case can
    // remove it.
    ASSERT_EQ(::chmod(config_path_.c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(config_path_), c.content);
    // The notice may reach stdout or the terminal, so both are searched. A second find after
    // notice + 1 would mean it was said twice.
    const std::string all = out_ + terminal_.bytes();
    size_t notice = all.find("will not be saved");
    ASSERT_NE(notice, std::string::npos) << all;
    EXPECT_EQ(all.find("will not be saved", notice + 1), std::string::npos) << all;
    EXPECT_THAT(all, Not(HasSubstr("Saved config to")));
    EXPECT_THAT(all, Not(HasSubstr("Failed to save config")));
  }
}

// --timeout-ms is the request time limit of the run, in place of the
// configuration's, and is not saved.
TEST_F(RunCliTest, TimeoutFlagLimitsTheRequestsOfTheRun) {
  { std::ofstream(config_path_) << R"({"timeout_ms":60000})"; }
  // The /sql reply is delayed by 3000 ms. With a 300 ms limit the run has to end with the timeout
  // status long before the reply comes.
  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 3000});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(Args({"--timeout-ms", "300", "-e", "commit;"})), CommandResultTimeout);
  // 2500 ms stays under the 3000 ms delay, so passing shows that the 300 ms limit applied, not the
  // file's 60000. The file is then still byte for byte as written.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(ReadFile(config_path_), R"({"timeout_ms":60000})");

  // A negative limit is a command-line error: status 1, the allowed range, and the usual help
  // hint.
  EXPECT_EQ(Run(Args({"--timeout-ms", "-5", "-e", "commit;"})), 1);
  EXPECT_THAT(err_, HasSubstr("0 (no limit) or more"));
  EXPECT_THAT(err_, EndsWith(", try --help\n"));
}

TEST_F(RunCliTest, DebugConfirmsThenPrintsTheUrl) {
  RejectTokens();
  EXPECT_EQ(Run(Args({"--debug"}), kToken), 1);
  EXPECT_THAT(out_, StartsWith("Set console config \"debug\" to \"true\"\nurl: http://"));
}

// The file holds kToken and the environment holds kOtherToken. The environment's token is
// verified, written over the stored one, and sent with the statement.
TEST_F(RunCliTest, NewEnvironmentTokenIsCheckedStoredAndUsed) {
  AcceptToken(kOtherToken);
  { std::ofstream(config_path_) << R"({"token":")" << kToken << R"("})"; }
  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 0});
  // One statement goes to /sql, then Control-D ends the console.
  Type("start transaction;\n\x04");
  EXPECT_EQ(Run(Args({}), kOtherToken), 0);
  EXPECT_EQ(setups_, 1);
  EXPECT_EQ(teardowns_, 1);
  EXPECT_THAT(ReadFile(config_path_), HasSubstr(kOtherToken));
  auto sql = Requests("/sql");
  ASSERT_EQ(sql.size(), 1u);
  EXPECT_EQ(sql[0].Header("x-auth-token"), kOtherToken);
  std::string screen = terminal_.bytes();
  EXPECT_THAT(screen, HasSubstr("Logged in as ada."));
  EXPECT_THAT(screen, HasSubstr("ada> "));
  EXPECT_THAT(screen, Not(HasSubstr(kOtherToken)));  // the confirmation masks it
  struct stat st {};
  ASSERT_EQ(::stat(config_path_.c_str(), &st), 0);
  // The saved configuration is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A configuration folder that cannot be made (HOME=/proc, which no user can
// write to) is said in one line; the console runs with the environment's
// token.
TEST_F(RunCliTest, ConfigurationThatCannotBeSavedLeavesTheTokenInUse) {
  AcceptToken(kToken);
  service_.SetReply("POST", "/sql", {200, R"({"success":true})", {}, 0});
  Type("start transaction;\n\x04");
  std::vector<std::string> args = Args({});
  // Slot 7 is the configuration path; a folder under /proc cannot be made.
  args[7] = "/proc/.config/halvane/config.json";
  EXPECT_EQ(Run(args, kToken), 0) << out_ << err_;
  EXPECT_EQ(setups_, 1);
  // The save failure is said once, on stdout, before the console starts; the terminal never shows
  // it.
  EXPECT_EQ(out_,
            "Failed to save config. Unable to create directory /proc/.config/halvane/ for saving "
            "config: No such file or directory\n");
  EXPECT_EQ(err_, "");
  EXPECT_THAT(terminal_.bytes(), HasSubstr("Logged in as ada."));
  EXPECT_THAT(terminal_.bytes(), Not(HasSubstr("Failed to save config")));
  auto sql = Requests("/sql");
  ASSERT_EQ(sql.size(), 1u);
  EXPECT_EQ(sql[0].Header("x-auth-token"), kToken);
}

// With a stored token that the service accepts, no environment token is given and the question
// never appears.
TEST_F(RunCliTest, StoredTokenThatPassesSkipsTheDialog) {
  AcceptToken(kToken);
  { std::ofstream(config_path_) << R"({"token":")" << kToken << R"("})"; }
  Type("\x04");
  EXPECT_EQ(Run(Args({})), 0);
  EXPECT_THAT(terminal_.bytes(), Not(HasSubstr("Halvane Token")));
  EXPECT_THAT(out_, Not(HasSubstr("Halvane Token")));
  EXPECT_THAT(terminal_.bytes(), HasSubstr("Logged in as ada."));
}

// Only a token the service refuses leads to the question. A service that
// cannot be asked (not reached, failing, answering nonsense) ends the start
// with its error and the status --execute gives it, whatever the token's
// source.
TEST_F(RunCliTest, StartThatCannotAskTheServiceSaysWhatFailed) {
  // The FakeService is destroyed at the end of the block. Its port is known, but nothing answers
  // on it any more.
  int gone_port = 0;
  {
    FakeService gone;
    gone_port = gone.port();
  }
  struct Case {
    const char* label;
    bool stored;  // the token comes from the file, else from the environment
    CannedReply reply;
    bool service_gone;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"stored token, service gone", true, {}, true, CommandResultCouldNotConnect, ""},
      {"environment token, service gone", false, {}, true, CommandResultCouldNotConnect, ""},
      {"stored token, 503",
       true,
       {503, R"({"success":false,"error":{"message":"Down for maintenance"}})", {}, 0},
       false,
       CommandResultCouldNotExecuteQuery,
       "Down for maintenance"},
      {"environment token, 500 page",
       false,
       {500, "<h1>oops</h1>", {}, 0},
       false,
       CommandResultCouldNotExecuteQuery,
       "Malformed response:\n<h1>oops</h1>"},
      {"stored token, no such path",
       true,
       {404, "Not Found", {}, 0},
       false,
       CommandResultCouldNotExecuteQuery,
       "Malformed response:\nNot Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    {
      // Each case rewrites the file: with the token when it is stored, else "{}" so the token
      // comes from the environment.
      std::ofstream(config_path_) << (c.stored ? std::string(R"({"token":")") + kToken + "\"}"
                                               : "{}");
    }
    service_.SetReply("GET", "/verify_token", c.reply);
    std::vector<std::string> args = Args({});
    // Slot 5 is the port, pointed at the service that is gone.
    if (c.service_gone) args[5] = std::to_string(gone_port);
    // Nothing is typed into the fresh pipe.
    ReopenInput();
    EXPECT_EQ(Run(args, c.stored ? "" : kToken), c.status);
    EXPECT_THAT(err_, HasSubstr(c.error));
    // Every case writes something to stderr, including the ones whose expected error is "", which
    // HasSubstr matches anywhere.
    EXPECT_FALSE(err_.empty());
    EXPECT_THAT(out_ + terminal_.bytes(), Not(HasSubstr("Halvane Token")));
    // The console is never started when the start cannot ask the service.
    EXPECT_EQ(setups_, 0);
    // The stored token stays.
    if (c.stored) {
      EXPECT_THAT(ReadFile(config_path_), HasSubstr(kToken));
    }
  }
}

// The default host, when it cannot be reached, is named with the flags that
// choose another; a host given on the command line needs no such hint.
TEST_F(RunCliTest, UnreachableDefaultHostNamesTheFlags) {
  int gone_port = 0;
  {
    FakeService gone;
    gone_port = gone.port();
  }
  // With the loopback host as the default domain, a run without -D uses it. The hint shows under
  // --execute on stdout and at an interactive start on stderr.
  build_.DefaultDomain = "127.0.0.1";
  const std::string hint =
      "127.0.0.1 is the default service host; choose another with --domain, --port and --http.";
  EXPECT_EQ(Run({"halvane-cli", "--http", "--port", std::to_string(gone_port), "-c", config_path_,
                 "-e", "commit;"}),
            CommandResultCouldNotConnect);
  EXPECT_THAT(out_, HasSubstr(hint));
  EXPECT_EQ(Run({"halvane-cli", "--http", "--port", std::to_string(gone_port), "-c", config_path_},
                kToken),
            CommandResultCouldNotConnect);
  EXPECT_THAT(err_, HasSubstr(hint));
  // Now -D names the host and the default differs, so the hint must not appear.
  build_.DefaultDomain = "halvane.invalid";
  EXPECT_EQ(Run({"halvane-cli", "--http", "-D", "127.0.0.1", "--port", std::to_string(gone_port),
                 "-c", config_path_, "-e", "commit;"}),
            CommandResultCouldNotConnect);
  EXPECT_THAT(out_, Not(HasSubstr("default service host")));
}

// Input that is no terminal is read to its end: each statement runs as soon
// as it is complete, in order, with plain output and the --execute statuses.
TEST_F(RunCliTest, PipedInputRunsEveryCompleteStatement) {
  // With this false, Run reads the pipe to its end as piped input instead of starting the console.
  input_is_terminal_ = false;
  service_.SetReply("POST", "/sql",
                    {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["r1"]])"), {}, 0});
  struct Case {
    const char* label;
    std::string input;
    int status;
    std::vector<std::string> sent;
    std::string shown;
  };
  // Sent bodies are the statements as the service receives them: without the semicolon, and some
  // reformatted, such as an insert split before "values". "show status;" is not sent; its output
  // is what the second case shows.
  const Case cases[] = {
      {"statements and the end in one read", "select 1;\ncommit;\n", 0, {"select 1", "commit"}, ""},
      {"a statement over lines, blank lines, no final line feed",
       "\n  \nselect\n  1\n;\n\nshow status;\nrollback;",
       0,
       {"select 1", "rollback"},
       "Connected to Halvane as halvane\n"},
      {"a text that does not parse: the first failure, the rest still runs",
       "selec 1;\ncommit;\n",
       CommandResultParseError,
       {"commit"},
       ":: line 0 character"},
      {"an incomplete last statement is reported",
       "commit;\nselect 2\nfrom t",
       CommandResultParseError,
       {"commit"},
       "The input ended inside a statement, which was not run:\nselect 2\nfrom t\n"},
      {"exit ends the run", "commit;\nexit;\nrollback;\n", 0, {"commit"}, ""},
      {"a semicolon in a comment does not end a statement",
       "select 1 -- not yet;\n+ 1;\n",
       0,
       {"select 1 + 1"},
       ""},
      {"commented-out statements, a comment at the end",
       "-- drop table users;\ncommit; -- one\n-- end of file\n",
       0,
       {"commit"},
       ""},
      {"a string literal over lines is sent whole",
       "insert into t (id, a) values (1, 'line one;\nline two');\n",
       0,
       {"insert into t (id, a)\nvalues (1, 'line one;\nline two')"},
       ""},
      {"a parse error refuses its own statement only",
       "selec 1; commit;\n",
       2,
       {"commit"},
       ":: line 0 character"},
      {"a statement that is not UTF-8 is refused",
       "commit;\ninsert into t (id, b) values (1, 'caf\xe9');\nrollback;\n",
       CommandResultParseError,
       {"commit", "rollback"},
       "The statement that begins on line 2 is not valid UTF-8 at line 2, byte 38; the console "
       "reads UTF-8 text. It was not run.\n"},
      {"a byte-order mark, Unicode blanks after semicolons",
       "\xef\xbb\xbf"
       "commit;\xc2\xa0\nrollback;\xe3\x80\x80\xe2\x80\xa8\n",
       0,
       {"commit", "rollback"},
       ""},
      {"a literal ending in an escaped backslash, quotes further on",
       R"(select '\\' as a; select 'C:\\temp\\' as p; select 'q';)",
       0,
       {R"(select '\\' as a)", R"(select 'C:\\temp\\' as p)", "select 'q'"},
       ""},
      {"a back-quoted name the lexer refuses fails alone",
       "select `a--b` from t; select 2;\nselect `it's` from t;\nselect 3;\n",
       CommandResultParseError,
       {"select 2", "select 3"},
       "token recognition error"},
      {"a back-quote none closes on its line fails alone, the next line runs",
       "select `abc from t;\nselect 2 as b;\n",
       CommandResultParseError,
       {"select 2 as b"},
       ":: line 0 character 12\nselect `abc from t;\n"},
      {"so does one before a comment opener or a quote",
       "select `a--b from t;\nselect 2;\nselect `it's from t;\nselect 3;\n",
       CommandResultParseError,
       {"select 2", "select 3"},
       ":: line 0 character 7\nselect `a--b from t;\n"},
      {"files joined, the second with a byte-order mark",
       "select 1;\n\xef\xbb\xbfselect 2;\n",
       0,
       {"select 1", "select 2"},
       ""},
      {"nothing at all", "", 0, {}, ""},
  };
  // RunPiped writes each whole input, closes the pipe and runs with the environment token. Each
  // case therefore ends at end of input, and no verify request is expected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> sent;
    EXPECT_EQ(RunPiped(c.input, &sent), c.status);
    EXPECT_EQ(sent, c.sent);
    EXPECT_THAT(out_, HasSubstr(c.shown));
    EXPECT_EQ(out_.find('\x1b'), std::string::npos) << out_;  // nothing for a terminal
    EXPECT_EQ(setups_, 0);
    EXPECT_TRUE(Requests("/verify_token").empty());
  }
}

// A statement that may change something (a COMMIT, a write, anything inside
// a transaction) is known to have failed only from the service's own
// answer. Any other reply leaves its outcome unknown: the message a read
// gets for it, then the unknown-outcome line, status 3, and for a COMMIT the
// unknown-outcome notice at the end; never "not committed". A read outside a
// transaction keeps its message and status 5. Nothing is sent twice.
TEST_F(RunCliTest, WriteAnsweredByAnythingButTheServiceHasAnUnknownOutcome) {
  const std::string html = "<html><body>Bad gateway</body></html>";
  const std::string gateway_json = R"({"message":"Endpoint request timed out"})";
  struct Reply {
    const char* label;
    std::string raw;  // the whole HTTP reply
    const char* said;
  };
  // None of these replies is a service error envelope. The announced length 268435457 is 256 MiB
  // (268435456) plus one byte, just past the bound.
  const Reply replies[] = {
      {"an empty 200", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "Empty response"},
      {"a 200 that is not JSON", RawService::Reply(html), "Malformed response:\n<html>"},
      {"a gateway's 502 page",
       "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(html.size()) + "\r\n\r\n" + html,
       "Malformed response:\n<html>"},
      {"a gateway's JSON, which is no envelope",
       "HTTP/1.1 504 Gateway Timeout\r\nContent-Length: " + std::to_string(gateway_json.size()) +
           "\r\n\r\n" + gateway_json,
       "Server error"},
      {"an announced length past the bound",
       "HTTP/1.1 200 OK\r\nContent-Length: 268435457\r\n\r\n{",
       "The reply is larger than 256 MiB; it was not read."},
      {"a header without a colon", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nNoColon\r\n\r\n{}",
       "The reply is malformed: Header without colon."},
      {"a 200 whose JSON has no success", RawService::Reply(R"({"data":[]})"),
       "The reply did not say whether the request succeeded."},
  };
  // The line every write gets when its outcome is unknown.
  constexpr char kUnknownLine[] =
      "No answer of the service's own came: the outcome of the statement is unknown, and the "
      "service may "
      "still complete it.";
  constexpr char kNotCommitted[] = "it was not committed";
  constexpr char kCommitUnknown[] =
      "The outcome of the transaction opened here is unknown: no answer came to its COMMIT";
  struct Statement {
    const char* label;
    std::string text;
    std::vector<std::string> sent;
    bool write;
    const char* notice;  // at the end; nullptr: none
  };
  const Statement statements[] = {
      {"a COMMIT",
       "start transaction; commit;",
       {"start transaction", "commit"},
       true,
       kCommitUnknown},
      {"an autocommit INSERT",
       "insert into tt (id) values (1);",
       {"insert into tt (id)\nvalues (1)"},
       true,
       nullptr},
      {"DML inside a transaction",
       "start transaction; delete from tt where id = 1;",
       {"start transaction", "delete from tt\nwhere id = 1"},
       true,
       kNotCommitted},
      {"a read outside a transaction", "select 1;", {"select 1"}, false, nullptr},
  };
  for (const Reply& reply : replies) {
    for (const Statement& statement : statements) {
      SCOPED_TRACE(std::string(statement.label) + " answered by " + reply.label);
      // "start transaction" gets a successful reply that opens txn_1, so the transaction is open
      // when the reply under test comes. Every other body gets that reply.
      RawService raw([&](const std::string& request) {
        if (RawService::BodyOf(request) == "start transaction") {
          return RawService::Reply(FakeService::SqlReplyBody({}, {}, "[]", "txn_1"));
        }
        return reply.raw;
      });
      // Each pairing runs under -e with no environment token, against a new RawService.
      const int status =
          Run({"halvane-cli", "--http", "-D", "127.0.0.1", "--port", std::to_string(raw.port()),
               "-c", config_path_, "-e", statement.text});
      // Each statement is sent exactly once, whatever came back.
      EXPECT_EQ(raw.bodies(), statement.sent);
      EXPECT_THAT(out_, HasSubstr(reply.said));
      // None of them is the service's: none says that it reported anything.
      EXPECT_THAT(out_, Not(HasSubstr("The service reported")));
      // A write ends with CouldNotConnect and the unknown-outcome line. A read outside a
      // transaction ends with CouldNotExecuteQuery and no mention of anything unknown.
      if (statement.write) {
        EXPECT_EQ(status, CommandResultCouldNotConnect) << out_;
        EXPECT_THAT(out_, HasSubstr(kUnknownLine));
      } else {
        EXPECT_EQ(status, CommandResultCouldNotExecuteQuery) << out_;
        EXPECT_THAT(out_, Not(HasSubstr("unknown")));
      }
      if (statement.notice == nullptr) {
        EXPECT_THAT(out_, Not(HasSubstr("transaction opened here")));
      } else {
        EXPECT_THAT(out_, HasSubstr(statement.notice));
      }
      // The COMMIT's unknown-outcome notice takes the place of the not-committed notice entirely.
      if (statement.notice == kCommitUnknown) {
        EXPECT_THAT(out_, Not(HasSubstr(kNotCommitted)));
      }
    }
  }
}

// A piped transaction is never committed in part: once the console refuses
// a statement inside it, nothing more of it is sent, a ROLLBACK goes in
// place of its COMMIT or ROLLBACK (or at the end of the input, or at exit),
// and the run goes on after it with the status of a refused statement.
TEST_F(RunCliTest, PipedTransactionWithARefusedStatementIsRolledBack) {
  input_is_terminal_ = false;
  // Builds a successful empty reply that carries the given transaction id. With "" it answers the
  // statements that leave the transaction or run outside one.
  auto open = [](const std::string& id) {
    return CannedReply{200, FakeService::SqlReplyBody({}, {}, "[]", id), {}, 0};
  };
  const CannedReply in_txn = open("txn_1");
  const CannedReply none = open("");
  const CannedReply refused_by_service{400, R"({"success":false,"error":{"message":"no"}})", {}, 0};
  const std::string start = "start transaction;\ninsert into tt (id) values (1);\n";
  const std::string inserted = "insert into tt (id)\nvalues (1)";
  // What the input opened with, rolled back.
  const std::vector<std::string> rolled_back = {"start transaction", inserted, "rollback"};
  // The replies line up with start, insert, and the ROLLBACK the console sends.
  const std::vector<CannedReply> rolled_back_replies = {in_txn, in_txn, none};
  struct Case {
    const char* label;
    std::string input;
    std::vector<CannedReply> replies;  // to the requests in order
    int status;
    std::vector<std::string> sent;
    bool given_up;  // the console said so, once
  };
  const Case cases[] = {
      {"a typo in the middle: its COMMIT becomes a ROLLBACK, and the run goes on",
       start + "insert into tt (id) valuez (2);\ninsert into tt (id) values (3);\ncommit;\n"
               "select 9;\n",
       {in_txn, in_txn, none, none},
       CommandResultParseError,
       {"start transaction", inserted, "rollback", "select 9"},
       true},
      {"the refused statement is its COMMIT: rolled back at the end of the input",
       start + "comit;\nselect 9;\n", rolled_back_replies, CommandResultParseError, rolled_back,
       true},
      {"a COMMIT that does not parse", start + "commit now;\n", rolled_back_replies,
       CommandResultParseError, rolled_back, true},
      {"its ROLLBACK stays one",
       start + "selec 2;\nrollback;\nselect 9;\n",
       {in_txn, in_txn, none, none},
       CommandResultParseError,
       {"start transaction", inserted, "rollback", "select 9"},
       true},
      {"two refused statements: said once", start + "selec 2;\nselec 3;\ncommit;\n",
       rolled_back_replies, CommandResultParseError, rolled_back, true},
      {"exit inside it: rolled back, and nothing after it runs",
       start + "selec 2;\nexit;\nselect 9;\n", rolled_back_replies, CommandResultParseError,
       rolled_back, true},
      {"the input ends inside a statement of it", start + "select 'abc;\n", rolled_back_replies,
       CommandResultParseError, rolled_back, true},
      {"a statement of it that is not UTF-8",
       start + "insert into tt (id, b) values (2, 'caf\xe9');\ncommit;\n", rolled_back_replies,
       CommandResultParseError, rolled_back, true},
      {"refused outside a transaction: it fails alone",
       "start transaction;\ncommit;\nselec 1;\nselect 2;\n",
       {in_txn, none, none},
       CommandResultParseError,
       {"start transaction", "commit", "select 2"},
       false},
      {"a failure the service reports, then a refused statement: the status of the first",
       start + "insert into tt (id) values (2);\nselec 3;\ncommit;\n",
       {in_txn, in_txn, refused_by_service, none},
       CommandResultCouldNotExecuteQuery,
       {"start transaction", inserted, "insert into tt (id)\nvalues (2)", "rollback"},
       true},
      {"a failure the service reports: the transaction goes on",
       start + "insert into tt (id) values (2);\ncommit;\n",
       {in_txn, in_txn, refused_by_service, none},
       CommandResultCouldNotExecuteQuery,
       {"start transaction", inserted, "insert into tt (id)\nvalues (2)", "commit"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each /sql request takes the next canned reply in this case's order.
    service_.SetReplies("POST", "/sql", c.replies);
    std::vector<std::string> sent;
    EXPECT_EQ(RunPiped(c.input, &sent), c.status);
    EXPECT_EQ(sent, c.sent);
    // The give-up notice appears only when a statement inside the transaction was refused, and no
    // more than once.
    const std::string said = "so the transaction is not committed in part";
    const size_t at = out_.find(said);
    EXPECT_EQ(at != std::string::npos, c.given_up) << out_;
    if (at != std::string::npos) {
      EXPECT_EQ(out_.find(said, at + 1), std::string::npos) << out_;
    }
    // Rolled back or committed: nothing is left open.
    EXPECT_THAT(out_, Not(HasSubstr("still open on the service"))) << out_;
  }
}

// A piped statement runs as soon as its line is read, while the producer
// waits to write more (a literal ending in a backslash included).
TEST_F(RunCliTest, PipedStatementRunsBeforeMoreInputComes) {
  input_is_terminal_ = false;
  service_.SetReply("POST", "/sql",
                    {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["r1"]])"), {}, 0});
  std::atomic<bool> sent_before_more{false};
  // The producer writes one line, then polls up to 2000 × 10 ms for the first /sql request.
  // sent_before_more is true only if that statement ran while the pipe was still open.
  std::thread producer([&] {
    // The raw string holds two backslashes: an escaped backslash inside the literal. The quote
    // after them closes the literal, and the semicolon ends the statement.
    Type(R"(select '\\' and 1;)"
         "\n");
    for (int i = 0; i < 2000 && Requests("/sql").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sent_before_more = !Requests("/sql").empty();
    Type("select 'q';\n");
    ::close(in_write_);
    in_write_ = -1;
  });
  EXPECT_EQ(Run(Args({}), kToken), 0);
  producer.join();
  EXPECT_TRUE(sent_before_more);
  std::vector<std::string> sent;
  for (const auto& r : Requests("/sql")) sent.push_back(r.body);
  EXPECT_EQ(sent, (std::vector<std::string>{R"(select '\\' and 1)", "select 'q'"}));
}

// One statement past the limit is refused, under piped input and --execute
// alike, before it is parsed and without being held whole; the statements
// around it still run, and nothing is sent for it.
TEST_F(RunCliTest, StatementPastTheLimitIsRefusedAndTheOthersRun) {
  service_.SetReply("POST", "/sql",
                    {200, FakeService::SqlReplyBody({"id"}, {"string"}, R"([["r1"]])"), {}, 0});
  // The comment alone is kMaxStatementBytes bytes, so the whole statement is past the limit.
  const std::string big = "select 1 /*" + std::string(kMaxStatementBytes, 'x') + "*/";
  // Piped: from a file, which is read in pieces as a pipe would be.
  input_is_terminal_ = false;
  const std::string path = dir_ + "/input.sql";
  std::ofstream(path) << "commit;\nselect 2; " << big << "\n+ 1; rollback;\n";
  ::close(in_read_);
  // The input is now a regular file read through in_read_, so TearDown closes it as it would the
  // pipe.
  in_read_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in_read_, 0);
  EXPECT_EQ(Run(Args({}), kToken), CommandResultParseError);
  std::vector<std::string> sent;
  for (const auto& r : Requests("/sql")) sent.push_back(r.body);
  EXPECT_EQ(sent, (std::vector<std::string>{"commit", "select 2", "rollback"}));
  EXPECT_THAT(out_, HasSubstr("The statement that begins on line 2 is longer than 16 MiB, the "
                              "longest the console runs; it was not run.\n"));

  service_.ClearRequests();
  // Under -e the oversized text sends nothing at all.
  EXPECT_EQ(Run(Args({"-e", big + ";"}), kToken), CommandResultParseError);
  EXPECT_TRUE(Requests("/sql").empty());
  EXPECT_THAT(out_, HasSubstr("The statement is longer than 16 MiB"));
}

TEST_F(RunCliTest, DialogWithClosedInputEndsWithStatusOne) {
  ::close(in_write_);
  in_write_ = -1;
  // No stored or environment token, so the question is asked, meets end of input, and the run ends
  // with status 1.
  EXPECT_EQ(Run(Args({})), 1);
  EXPECT_THAT(out_, HasSubstr("Halvane Token"));
  EXPECT_EQ(setups_, 0);
}

// ---------------------------------------------------------------------------
// First-run dialog

class FirstRunDialogTest : public RunCliTest {
 protected:
  void SetUp() override {
    RunCliTest::SetUp();
    // Defaults with this test's path, so there is no token unless a test sets one.
    config_ = std::make_shared<CliConfig>(cliConfigDefaults());
    config_->ConfigPath = config_path_;
    client_ = NewHalvaneClient(service_.host(), service_.port(), true, "", false, printer_, 2000);
    // The console is given the name "halvane", the name an anonymous connection reports.
    console_ = std::make_unique<HalvaneConsole>(printer_, client_, false, "halvane", config_,
                                                ConsoleTexts{});
    // A blocking pipe takes the question's output, which Question reads once its write end is
    // closed.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    out_read_ = fds[0];
    out_write_ = fds[1];
    ASSERT_EQ(::fcntl(in_read_, F_SETFL, 0), 0);  // the dialog reads blocking
  }
  void TearDown() override {
    console_.reset();
    ::close(out_read_);
    ::close(out_write_);
    RunCliTest::TearDown();
  }

  // The answers are typed and the write end closed first, so the dialog finds end of input after
  // them. Its question goes to out_write_.
  common::Status Dialog(std::string_view answers) {
    Type(answers);
    ::close(in_write_);
    in_write_ = -1;
    return checkSpannerConfig(*console_, *client_, *config_, printer_, in_read_, out_write_);
  }
  // Closing out_write_ lets the read loop reach end of input. /dev/null takes the slot, so
  // TearDown still has a descriptor to close and later writes go nowhere.
  std::string Question() {
    ::close(out_write_);
    out_write_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(out_read_, buf, sizeof(buf))) > 0;) text.append(buf, n);
    return text;
  }

  RecordingPrinter printer_;
  std::shared_ptr<CliConfig> config_;
  std::shared_ptr<HalvaneClient> client_;
  std::unique_ptr<HalvaneConsole> console_;
  int out_read_ = -1;
  int out_write_ = -1;
};

// An empty answer keeps no token, saves the configuration and never asks the service.
TEST_F(FirstRunDialogTest, EmptyAnswerRunsAnonymously) {
  ASSERT_THAT(Dialog("\n"), IsOk());
  EXPECT_EQ(Question(), "Halvane Token: \n");  // no terminal: no colours
  EXPECT_EQ(printer_.all(),
            "Let's connect to Halvane. Enter the following.\n\n"
            "Saved config to " +
                config_path_ +
                ". To use another token later, start the console with HALVANE_TOKEN set to it.\n\n"
                "Connected to Halvane as halvane\n");
  EXPECT_EQ(config_->Token, "");
  EXPECT_TRUE(std::filesystem::exists(config_path_));
  EXPECT_TRUE(Requests("/verify_token").empty());
}

TEST_F(FirstRunDialogTest, RejectedStoredTokenLeadsToANewOne) {
  config_->Token = kToken;
  service_.SetReply("GET", "/verify_token",
                    {401, R"({"success":false,"error":{"message":"Invalid token"}})", {}, 0});
  // The stored token and the first answer are rejected; then the service
  // accepts. Each answer is typed once the check before it was made.
  auto wait_for_checks = [&](size_t n) {
    // Polls up to 1000 × 5 ms until n verify requests have been recorded.
    for (int i = 0; i < 1000 && Requests("/verify_token").size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  // The three checks are the stored token, "bad", and kOtherToken after the reply is switched to
  // accept.
  std::thread typist([&] {
    wait_for_checks(1);
    Type("bad\n");
    wait_for_checks(2);
    AcceptToken(kOtherToken);
    Type(std::string(kOtherToken) + "\n");
    ::close(in_write_);
    in_write_ = -1;
  });
  common::Status st =
      checkSpannerConfig(*console_, *client_, *config_, printer_, in_read_, out_write_);
  typist.join();
  ASSERT_THAT(st, IsOk());
  EXPECT_EQ(config_->Token, kOtherToken);
  // The accepted token is set on both the configuration and the client, and saved to the file.
  EXPECT_EQ(client_->token(), kOtherToken);
  EXPECT_THAT(ReadFile(config_path_), HasSubstr(kOtherToken));
  std::string question = Question();
  EXPECT_THAT(question, HasSubstr("Invalid token"));
  // The typed answer is not echoed into the question output.
  EXPECT_THAT(question, Not(HasSubstr(kOtherToken)));
  EXPECT_THAT(printer_.out(), HasSubstr("Logged in as ada."));
  EXPECT_THAT(printer_.out(), HasSubstr("Connected to Halvane as ada"));
  EXPECT_THAT(printer_.all(), Not(HasSubstr(kOtherToken)));
  auto checks = Requests("/verify_token");
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[2].Header("x-auth-token"), kOtherToken);
}

TEST_F(FirstRunDialogTest, ValidStoredTokenAsksNothing) {
  config_->Token = kToken;
  AcceptToken(kToken);
  ASSERT_THAT(Dialog(""), IsOk());
  EXPECT_EQ(Question(), "");
  // An accepted stored token prints only the login line and writes no question.
  EXPECT_EQ(printer_.out(), "Logged in as ada.\n");
}

// A service that stops answering while the question runs ends the question:
// asking again would not help.
TEST_F(FirstRunDialogTest, ServiceThatCannotBeAskedEndsTheQuestion) {
  // A 502 page is no service answer. The dialog stops after one check with a kService error rather
  // than asking again for the second answer.
  service_.SetReply("GET", "/verify_token", {502, "<p>bad gateway</p>", {}, 0});
  common::Status st = Dialog(std::string(kToken) + "\nsecond\n");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind(), common::ErrorKind::kService);
  EXPECT_THAT(st.error().message(), HasSubstr("bad gateway"));
  EXPECT_EQ(Requests("/verify_token").size(), 1u);
  EXPECT_EQ(config_->Token, "");
}

TEST_F(FirstRunDialogTest, ClosedInputIsAnError) {
  RejectTokens();
  // "bad" is rejected, the asked-again question meets end of input, and the dialog returns a kIo
  // error.
  EXPECT_THAT(Dialog("bad\n"), IsErrorWith(common::ErrorKind::kIo, "standard input closed"));
}

}  // namespace
}  // namespace halvane::cli
