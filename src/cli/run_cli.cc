#include "cli/run_cli.h"

#include <poll.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "cli/client.h"
#include "cli/config.h"
#include "cli/console_printer.h"
#include "cli/halvane_console.h"
#include "cli/hidden_question.h"
#include "cli/signals.h"
#include "cli/statement_reader.h"
#include "common/format.h"
#include "common/utf8.h"
#include "sql/tree/statement_vocabulary.h"

namespace halvane::cli {

using common::Format;

namespace {

constexpr std::string_view kVersionFormatPrefix = "0.5.0-";
constexpr std::string_view kTokenVariable = "HALVANE_TOKEN";

std::string ProgramName(const std::vector<std::string>& args) {
  if (args.empty()) return "halvane-cli";
  const std::string& path = args[0];
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

BuildInfo WithDefaults(BuildInfo build) {
  if (build.Company.empty()) build.Company = "dev";
  return build;
}

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A token check that could not ask the service: it was not reached, did not
// answer in time, or failed itself. Start-up then ends with the status that
// --execute gives the same failure.
bool IsUnreachable(const common::Error& error) {
  switch (error.kind()) {
    case common::ErrorKind::kNetwork:
    case common::ErrorKind::kTimeout:
      return true;
    case common::ErrorKind::kService:
      return !IsRefusedToken(error);
    default:
      return false;
  }
}

// The statement side's console while piped input runs: output goes to the
// plain printer, an exit statement ends the run, and nothing touches a
// terminal.
class PipedControl : public ConsoleControl {
 public:
  explicit PipedControl(consolePrinter& printer) : printer_(printer) {}
  void Errorf(std::string_view text) override { printer_.Errorf(text); }
  void Printf(std::string_view text) override { printer_.Printf(text); }
  void Println(std::string_view text) override { printer_.Println(text); }
  void Quit() override { quit_ = true; }
  void Clear() override {}
  void SetPrefix(const std::string&, prompt::Color) override {}
  bool quit() const { return quit_; }

 private:
  consolePrinter& printer_;
  bool quit_ = false;
};

// Reads what is there, waiting when the descriptor was left non-blocking.
ssize_t ReadSome(int fd, char* buf, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd ready{fd, POLLIN, 0};
    ::poll(&ready, 1, -1);
  }
}

// The text may be the service's (a refused token): it is shown escaped.
void PrintError(std::string_view message) {
  const std::string text = common::EscapeControlChars(message, true);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The end of a plain run (--execute or piped input): output that could not
// be written is reported, since it is lost, and the run fails.
int FinishPlainRun(int status, const stdoutPrinter& printer) {
  if (int err = printer.WriteError(); err != 0) {
    PrintError(Format("halvane-cli: cannot write to standard output: {}", std::strerror(err)));
    return 1;
  }
  return status;
}

// Ends the process by `signo` as if the console had never caught it, so
// that its caller sees the signal (a shell: status 128 + signo).
[[noreturn]] void EndBySignal(int signo) {
  std::signal(signo, SIG_DFL);
  ::raise(signo);
  ::_exit(128 + signo);  // not reached: the signal ends the process
}

// A plain run (--execute or piped input) stopped from outside by SIGINT,
// SIGTERM, SIGQUIT or SIGHUP says what every other way out says (a
// transaction left open, or of unknown outcome) before the signal ends it. A
// signal the run was started with ignored stays ignored (the watcher leaves
// it alone).
common::Status WatchPlainRunSignals(SignalWatcher& watcher, HalvaneConsole& console) {
  return watcher.Start([&console](int signo) {
    if (signo == SIGWINCH) return;
    if (const std::string notice = console.ExitNotice(); !notice.empty()) PrintError(notice);
    EndBySignal(signo);
  });
}

}  // namespace

std::string getVersion(const BuildInfo& build) {
  return Format("{}{}", kVersionFormatPrefix, build.Commit);
}

std::string getLongHelpText(const BuildInfo& build) {
  std::string text;
  text += Format("Halvane Spanner CLI v{}\n", getVersion(build));
  text += Format("Send feedback to {}\n", build.FeedbackContact);
  text += Format("Manual at {}\n", build.ManualUrl);
  text +=
      "\n"
      "A console for querying Halvane data. You can select and manipulate data, create tables, "
      "even open transactions. It's possible to query anonymously or log in with a user token.\n"
      "\n\n"
      "# Basic Operation\n"
      "- End queries with a semicolon to execute them.\n"
      "- Use Control-C to cancel a query.\n"
      "- Use Control-C twice to exit the console.\n"
      "- Use Tab to autocomplete.\n"
      "\n\n"
      "# Authorization\n";
  text += Format(
      "The CLI gets its authorization through a token. Create a token on your account page at "
      "{}, copy it and paste it when the CLI starts. The token can also be set with the "
      "HALVANE_TOKEN environment variable.\n",
      build.AccountUrl);
  text +=
      "\n\n"
      "# DQL Language\n"
      " > show status;\n"
      " > show configs;\n"
      " > show tables;\n"
      " > show (table|config) <name>;\n"
      "\n"
      " > start transaction;\n"
      " > commit;\n"
      " > rollback;\n"
      "\n"
      " > about;\n"
      " > exit;\n"
      "\n"
      "# DML Language\n"
      " > insert into <table> (<column>, ...) (values (<value>, ...) | select ...);\n"
      "\n"
      " > update <table> set <column> = <value> where <condition>;\n"
      "\n"
      " > delete from <table> where <condition>;\n";
  return text;
}

std::string getAboutText(const BuildInfo& build) {
  std::string text = "Halvane Spanner CLI\n";
  text += Format("Send feedback to {}\n", build.FeedbackContact);
  text += Format("Manual at {}\n", build.ManualUrl);
  text += Format("Version {}\n", getVersion(build));
  text += Format("Built at {}\n", build.Timestamp);
  text += Format("Built for {}\n", build.Company);
  return text;
}

CommandLine parseCommandLine(const BuildInfo& build, const std::vector<std::string>& args,
                             std::ostream& out, std::ostream& err) {
  CommandLine result;
  CliFlags& flags = result.flags;
  flags.Domain = build.DefaultDomain;

  CLI::App app(getLongHelpText(build), "halvane-cli");
  app.set_help_flag("-h,--help", "Show context-sensitive help.");
  app.set_version_flag("-v,--version", getVersion(build), "Show application version.");
  app.add_flag("-V,--longversion", flags.LongVersion, "Show full application version.");
  app.add_flag("-T,--timing", flags.Timing, "Show query times.");
  app.add_flag("-d,--debug", flags.Debug, "Show requests / responses.");
  app.add_option("-c,--config", flags.Config, "Set path of desired config.")->capture_default_str();
  app.add_option("-e,--execute", flags.Execute, "Execute SQL, print results, exit.")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            return text.empty() ? "the text to run is empty" : "";
          },
          "TEXT"));
  app.add_option("--timeout-ms", flags.TimeoutMs, "Timeout for command execution.")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            return !text.empty() && text[0] == '-'
                       ? "the time limit must be 0 (no limit) or more milliseconds"
                       : "";
          },
          "NONNEGATIVE"));
  app.add_option("-D,--domain", flags.Domain, "Domain of Halvane server.")->capture_default_str();
  app.add_flag("--http", flags.Http, "Use HTTP instead of HTTPS.");
  app.add_option("--port", flags.Port, "Port of Halvane server.")->capture_default_str();

  std::vector<const char*> argv;
  argv.reserve(args.size() + 1);
  if (args.empty()) argv.push_back("halvane-cli");
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    result.exit_status = 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    result.exit_status = 0;
  } catch (const CLI::ParseError& e) {
    err << ProgramName(args) << ": error: " << e.what() << ", try --help\n";
    result.exit_status = 1;
  }
  return result;
}

namespace {

// Why a statement or text was refused for its bytes, where they go wrong.
std::string NotUtf8Message(std::string_view which, TextPlace bad) {
  return Format(
      "{} is not valid UTF-8 at line {}, byte {}; the console reads UTF-8 text. It was not run.",
      which, bad.line, bad.byte);
}

// Said once when a piped transaction is given up.
constexpr std::string_view kTransactionGivenUp =
    "A statement inside the open transaction was refused, so the transaction is not committed in "
    "part: the statements after it up to its COMMIT or ROLLBACK are not run, and it is rolled "
    "back.";

int RunStatementsOf(HalvaneConsole& console, PipedControl& control, int input_fd,
                    stdoutPrinter& printer) {
  int result = CommandResultSuccess;
  auto fail = [&result](int code) {
    if (result == CommandResultSuccess && code != CommandResultNoInput) result = code;
  };
  // Within one text a statement that does not parse keeps every statement
  // of it from running; piped input is a text a statement, so a transaction
  // that it opened is given up instead once a statement inside it is
  // refused: nothing more of it is sent, and a ROLLBACK goes in place of its
  // COMMIT or ROLLBACK (or at the end of the input, or at an exit statement,
  // whichever comes first).
  bool given_up = false;
  auto refused = [&] {
    fail(CommandResultParseError);
    if (given_up || console.transactionId().empty()) return;
    given_up = true;
    printer.Errorf(kTransactionGivenUp);
  };
  auto roll_back = [&] {
    given_up = false;
    if (!console.transactionId().empty()) fail(console.Submit("rollback;", {}));
  };
  // A statement refused before it is parsed; the others still run. One of a
  // transaction given up is not run anyway.
  auto refuse = [&](const std::string& message) {
    if (given_up) return true;
    printer.Errorf(message);
    refused();
    return printer.WriteError() == 0;
  };
  auto run = [&](const std::string& statement) {
    if (given_up) {
      const std::optional<int> type = console.StatementTypeOf(statement);
      const bool exits = type == sql::StatementTypeDQLExit;
      if (exits || type == sql::StatementTypeDQLCommit || type == sql::StatementTypeDQLRollback) {
        roll_back();
      }
      return !exits && printer.WriteError() == 0;
    }
    const int code = console.Submit(statement, common::ExecutionContext());
    if (code == CommandResultParseError) {
      refused();
    } else {
      fail(code);
    }
    return !control.quit() && printer.WriteError() == 0;
  };
  // Each statement is its own text: a parse error refuses only its own.
  StatementReader reader(
      [&console](const std::string& text) { return console.ShouldSubmit(text); },
      kMaxStatementBytes,
      {run, [&](size_t line) { return refuse(StatementTooLongMessage(line)); },
       [&](size_t line, TextPlace bad) {
         return refuse(NotUtf8Message(Format("The statement that begins on line {}", line), bad));
       }});

  auto read_all = [&] {
    char buf[65536];
    for (;;) {
      const ssize_t n = ReadSome(input_fd, buf, sizeof buf);
      if (n < 0) {
        printer.Errorf(Format("Cannot read the input: {}", std::strerror(errno)));
        if (result == CommandResultSuccess) result = CommandResultNoInput;
        return;
      }
      if (n == 0) break;
      if (!reader.Feed(std::string_view(buf, static_cast<size_t>(n)))) return;
    }
    if (!reader.Finish()) return;
    if (!reader.unended().empty() && !given_up) {
      printer.Errorf(
          Format("The input ended inside a statement, which was not run:\n{}",
                 common::EscapeControlChars(reader.unended(), /*keep_line_breaks=*/true)));
      refused();
    }
  };
  read_all();
  // However the reading ended, a transaction given up is not left open.
  if (given_up) roll_back();
  return result;
}

// The text of --execute, refused before it is parsed when it is no UTF-8.
int RunWholeText(HalvaneConsole& console, std::string_view text, stdoutPrinter& printer) {
  const PreparedText prepared = PrepareWholeText(text);
  if (prepared.bad) {
    printer.Errorf(NotUtf8Message("The text", *prepared.bad));
    return CommandResultParseError;
  }
  return console.Submit(prepared.text, common::ExecutionContext());
}

}  // namespace

int RunPipedInput(HalvaneConsole& console, int input_fd, stdoutPrinter& printer) {
  PipedControl control(printer);
  console.SetConsole(&control);
  const int result = RunStatementsOf(console, control, input_fd, printer);
  console.SetConsole(nullptr);
  return result;
}

common::Status checkSpannerConfig(HalvaneConsole& console, HalvaneClient& client, CliConfig& config,
                                  consolePrinter& printer, int in_fd, int out_fd) {
  if (!config.Token.empty()) {
    common::Status checked = console.checkToken(config.Token);
    if (checked.ok()) return common::OkStatus();
    // A service that cannot be asked is no reason to doubt the token.
    if (!IsRefusedToken(checked.error())) return checked;
  }

  printer.Printf("Let's connect to Halvane. Enter the following.\n\n");
  auto validate = [&](const std::string& answer) -> common::Status {
    if (answer.empty()) return common::OkStatus();  // anonymous
    HV_RETURN_IF_ERROR(console.checkToken(answer));
    client.SetToken(answer);
    return config.Set("token", answer, printer);
  };
  // Asking again helps only when the token was refused.
  auto cannot_ask = [](const common::Error& error) { return IsUnreachable(error); };
  HV_RETURN_IF_ERROR(AskHidden("Halvane Token", validate, in_fd, out_fd, cannot_ask));

  if (!config.Saveable()) {
    // Already said at start-up: the answer is used, not stored.
  } else if (common::Status saved = config.Save(); !saved.ok()) {
    printer.Errorf(Format("Failed to save config. {}", saved.error().message()));
  } else {
    printer.Printf(
        Format("Saved config to {}. To use another token later, start the console with "
               "HALVANE_TOKEN set to it.\n\n",
               config.GetConfigPath()));
  }
  (void)console.showStatus(common::ExecutionContext());
  return common::OkStatus();
}

int RunCli(const BuildInfo& given_build, const std::vector<std::string>& args,
           const CliEnvironment& env) {
  const BuildInfo build = WithDefaults(given_build);
  CommandLine command_line = parseCommandLine(build, args, std::cout, std::cerr);
  std::cout.flush();
  if (command_line.exit_status) return *command_line.exit_status;
  const CliFlags& flags = command_line.flags;

  if (flags.LongVersion) {
    std::cout << getAboutText(build) << "\n";
    std::cout.flush();
    return 0;
  }

  stdoutPrinter printer;
  auto [loaded, load_status] = LoadCliConfig(flags.Config);
  auto config = std::make_shared<CliConfig>(std::move(loaded));
  if (!load_status.ok()) printer.Println(load_status.error().message());
  // Said once: later saves (the environment's token, the first-run answer)
  // quietly leave the file alone.
  if (!config->Saveable()) printer.Println(config->SaveBlocked);
  for (const std::string& warning : config->LoadWarnings) printer.Println(warning);
  if (flags.Debug) {
    if (common::Status st = config->Set("debug", "true", printer); !st.ok()) {
      printer.Errorf(st.error().message());
    }
  }
  if (flags.Timing) {
    if (common::Status st = config->Set("timing", "true", printer); !st.ok()) {
      printer.Errorf(st.error().message());
    }
  }

  const bool execute = !flags.Execute.empty();
  const bool piped = !execute && !env.input_is_terminal.value_or(::isatty(env.input_fd) == 1);
  if (!execute && !piped && config->Saveable()) {
    if (common::Status saved = config->Save(); !saved.ok()) {
      const std::string failed = Format("Failed to save config. {}", saved.error().message());
      printer.Println(failed);
      // Said once: the session runs with the token it has, and later saves
      // (the environment's token, the first-run answer) are not tried.
      config->SaveBlocked = failed;
    }
  }

  auto getenv = env.getenv ? env.getenv : ProcessEnv;
  std::optional<std::string> env_token = getenv(std::string(kTokenVariable));
  if (env_token && env_token->empty()) env_token.reset();
  const std::string token = env_token ? *env_token : config->Token;

  std::shared_ptr<HalvaneClient> client =
      NewHalvaneClient(flags.Domain, flags.Port, flags.Http, token, flags.Debug, printer,
                       flags.TimeoutMs.value_or(0));
  if (flags.Domain == build.DefaultDomain) {
    client->SetUnreachableHint(
        Format("{} is the default service host; choose another with --domain, --port and --http.",
               flags.Domain));
  }
  const consolePrinter::SecretSource secrets = [client] {
    return std::vector<std::string>{client->token()};
  };
  printer.SetSecretSource(secrets);
  auto console =
      std::make_unique<HalvaneConsole>(printer, client, execute, "halvane", config,
                                       ConsoleTexts{getLongHelpText(build), getAboutText(build)});

  if (execute || piped) {
    // A closed pipe on the output is reported like any other write error.
    std::signal(SIGPIPE, SIG_IGN);
    SignalWatcher signals;
    if (common::Status watched = WatchPlainRunSignals(signals, *console); !watched.ok()) {
      PrintError(Format("halvane-cli: {}", watched.error().message()));
    }
    // Requests wait for their reply unless --timeout-ms bounds them.
    const int status = execute ? RunWholeText(*console, flags.Execute, printer)
                               : RunPipedInput(*console, env.input_fd, printer);
    if (const std::string notice = console->ExitNotice(); !notice.empty()) printer.Errorf(notice);
    signals.Stop();
    console.reset();  // its schema tasks print too
    return FinishPlainRun(status, printer);
  }

  std::unique_ptr<Console> terminal =
      NewConsole(console.get(), env.console_options ? env.console_options() : ConsoleOptions{});
  terminal->log().SetSecretSource(secrets);
  terminal->SetSecretSource(secrets);
  console->SetConsole(terminal.get());

  // The statement side (and its schema fetch tasks, which print through the
  // terminal) goes before the terminal console.
  auto finish = [&](int status) {
    console.reset();
    terminal.reset();
    return status;
  };

  if (env_token) {
    if (common::Status st = console->checkToken(*env_token); !st.ok()) {
      PrintError(st.error().message());
      return finish(IsUnreachable(st.error()) ? RequestFailureCode(st.error()) : 1);
    }
    if (*env_token != config->Token) {
      client->SetToken(*env_token);
      if (common::Status st = config->Set("token", *env_token, *terminal); !st.ok()) {
        PrintError(st.error().message());
        return finish(1);
      }
      // A token that cannot be stored is used all the same: it was checked.
      if (!config->Saveable()) {
        // Already said at start-up: the token is used, not stored.
      } else if (common::Status saved = config->Save(); !saved.ok()) {
        printer.Println(Format("Failed to save config. {}", saved.error().message()));
      }
    }
  } else {
    common::Status asked =
        checkSpannerConfig(*console, *client, *config, *terminal, env.input_fd, env.output_fd);
    if (!asked.ok()) {
      PrintError(asked.error().message());
      return finish(IsUnreachable(asked.error()) ? RequestFailureCode(asked.error()) : 1);
    }
  }

  console->setConsolePrefix();
  terminal->Run();
  return finish(0);
}

}  // namespace halvane::cli
