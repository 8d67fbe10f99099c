// halvane-cli: hands the build settings and the command line to start-up.
#include <string>
#include <vector>

#include "build_settings.h"
#include "cli/run_cli.h"
#include "halvane-cli/heap_settings.h"

int main(int argc, char** argv) {
  // Called first, so that the allocator settings apply to everything start-up allocates.
  halvane::cli::KeepHeapBetweenKeyPresses();
  const halvane::cli::BuildInfo build{
      .Timestamp = HALVANE_BUILD_TIMESTAMP,
      .Commit = HALVANE_BUILD_COMMIT,
      .Company = HALVANE_BUILD_COMPANY,
      .DefaultDomain = HALVANE_DEFAULT_DOMAIN,
      .FeedbackContact = HALVANE_FEEDBACK_CONTACT,
      .ManualUrl = HALVANE_MANUAL_URL,
      .AccountUrl = HALVANE_ACCOUNT_URL,
  };
  // The list includes argv[0], the program's name, as its first element.
  std::vector<std::string> args(argv, argv + argc);
  // RunCli's result becomes the process's exit status.
  return halvane::cli::RunCli(build, args);
}
