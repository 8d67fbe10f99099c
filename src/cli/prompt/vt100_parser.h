// VT100Parser: the input side of the terminal. Setup puts the descriptor into
// non-blocking raw mode (echo, canonical input, extended input and signal keys
// off; output processing and CR-to-LF translation stay on, so Enter arrives as
// a line feed and line feeds still return the carriage); TearDown restores
// exactly the settings saved by Setup. Key decoding is the console's.
//
// The parser owns only the saved settings. No lock: one thread drives it.
#pragma once

#include <termios.h>

#include <memory>
#include <string_view>

#include "cli/prompt/console_io.h"

namespace halvane::prompt {

class VT100Parser : public ConsoleParser {
 public:
  // Requires: `fd` stays open while the parser lives.
  explicit VT100Parser(int fd, Logger logger = nullptr);

  // Never used: the console decodes keys with its own decoder. Stops the
  // program with "dont use this".
  Key GetKey(std::string_view bytes) override;

  // The window size of the descriptor; a dimension reported as 0 counts as
  // the default (80 columns, 24 rows). The system error when the query fails.
  common::Result<WinSize> GetWinSize() override;

  // Non-blocking mode, then raw mode. Logs "[ERROR] Cannot set non blocking
  // mode." or "[ERROR] Cannot set raw mode." and returns the error.
  common::Status Setup() override;

  // Blocking mode, then the saved settings (when any were saved). Logs
  // "[ERROR] Cannot set blocking mode." or "[ERROR] Cannot reset from raw
  // mode." and returns the error.
  common::Status TearDown() override;

  common::Status setRawMode();
  common::Status resetRawMode();

  const termios& origTermios() const { return origTermios_; }

 private:
  void Log(const char* line) const;

  int fd_;
  Logger logger_;
  termios origTermios_{};
};

// A parser on standard input (descriptor 0).
std::unique_ptr<VT100Parser> NewVT100StandardInputParser(Logger logger = nullptr);

}  // namespace halvane::prompt
