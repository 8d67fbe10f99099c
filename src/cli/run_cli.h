// Start-up of halvane-cli: the command line, the configuration, the access
// token, the objects of the console, and then either one --execute text or
// the token check (or first-run dialog) and the interactive loop. Also the
// console's fixed texts (long help, about).
//
// Runs on the main thread before the console loop starts. Build settings
// (stamps, the service host, the contact and links of the texts) come from
// the program's build through BuildInfo.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "common/result.h"

namespace halvane::cli {

class HalvaneClient;
class HalvaneConsole;
struct CliConfig;
class consolePrinter;
class stdoutPrinter;

struct BuildInfo {
  std::string Timestamp;
  std::string Commit;
  std::string Company;  // for whom it was built; "dev" when empty
  std::string DefaultDomain;
  std::string FeedbackContact;
  std::string ManualUrl;
  std::string AccountUrl;
};

inline constexpr std::string_view kDefaultConfigPath = "~/.config/halvane/config.json";

struct CliFlags {
  bool LongVersion = false;
  bool Timing = false;
  bool Debug = false;
  std::string Config = std::string(kDefaultConfigPath);
  std::string Execute;
  // The request time limit of this run (0: none); not saved. Unset when not
  // given: requests then wait for their reply (the configuration's
  // timeout_ms bounds no request).
  std::optional<int64_t> TimeoutMs;
  std::string Domain;
  bool Http = false;
  int Port = 443;
};

struct CommandLine {
  CliFlags flags;
  // Set when parsing already ended the run: 0 after --help or --version, 1
  // after a flag error.
  std::optional<int> exit_status;
};

// "0.5.0-<commit>".
std::string getVersion(const BuildInfo& build);
std::string getLongHelpText(const BuildInfo& build);
// Six lines, each ended by a line feed.
std::string getAboutText(const BuildInfo& build);

// Parses `args` (the program's name first). Help and version go to `out`; a
// flag error goes to `err` as "<program>: error: <message>, try --help".
CommandLine parseCommandLine(const BuildInfo& build, const std::vector<std::string>& args,
                             std::ostream& out, std::ostream& err);

// The first-run dialog: nothing when the configuration's token passes the
// check; otherwise asks for a token (hidden) on `in_fd`/`out_fd` until one
// passes or the answer is empty (anonymous), stores it, saves the
// configuration and shows the connection status. The error is the question
// failing (input closed), after which start-up ends with status 1.
common::Status checkSpannerConfig(HalvaneConsole& console, HalvaneClient& client, CliConfig& config,
                                  consolePrinter& printer, int in_fd, int out_fd);

// What start-up reads from the process; replaceable in tests.
struct CliEnvironment {
  // Null: the process environment.
  std::function<std::optional<std::string>(const std::string& name)> getenv;
  int input_fd = 0;
  int output_fd = 1;
  // Whether the input is a terminal; unset: isatty(input_fd). Input that is
  // no terminal is read to its end and run as --execute runs its text.
  std::optional<bool> input_is_terminal;
  // Null: the real terminal.
  std::function<ConsoleOptions()> console_options;
};

// Runs the statements of `input_fd` to its end, in order, each as soon as it
// is complete (as Enter would submit it): plain output, no prompt. Stops after
// an exit statement or when `printer` could not write. The result is the
// code of the first text that failed (0 when none did); input that ends
// inside a statement is reported and counts as a parse error.
int RunPipedInput(HalvaneConsole& console, int input_fd, stdoutPrinter& printer);

// The whole start-up; the process exit status. Does not return when the
// interactive console ends through its exit queue.
int RunCli(const BuildInfo& build, const std::vector<std::string>& args,
           const CliEnvironment& env = {});

}  // namespace halvane::cli
