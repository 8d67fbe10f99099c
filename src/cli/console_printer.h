// consolePrinter: where the console's statement side writes its output. The
// interactive console implements it (under its render lock); stdoutPrinter
// serves before the console exists, under --execute and for the client's
// debug lines.
//
// Every method takes finished text and writes it verbatim: callers format with
// common::Format from fixed formats, so text from the service, a schema or a
// configuration value is never interpreted as a format. Such text is also
// passed through common::EscapeControlChars first: only the program's own
// colours may reach the terminal, and only through a printer that says it
// writes to one (Colored).
//
// The access token is never printed in the clear: the printers of the
// program mask the secrets of their secret source in everything they write,
// whoever wrote the text (the service may echo the token back).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/terminal_color.h"

namespace halvane::cli {

class consolePrinter {
 public:
  virtual ~consolePrinter() = default;

  // An error line: appends a line feed when `text` lacks one.
  virtual void Errorf(std::string_view text) = 0;
  // The text as it stands.
  virtual void Printf(std::string_view text) = 0;
  // Appends a line feed when `text` lacks one.
  virtual void Println(std::string_view text) = 0;
  // Whether colour escapes reach a terminal through this printer; plain
  // output (a pipe, a file, --execute) gets none.
  virtual bool Colored() const { return false; }

  // The text in `fg` when the printer is Colored, else as it is.
  std::string Paint(std::string_view text, common::TerminalColor fg) const;

  // The texts to mask (the tokens in use), asked at every print. Set before
  // the printer is shared between threads.
  using SecretSource = std::function<std::vector<std::string>()>;
  void SetSecretSource(SecretSource source) { secrets_ = std::move(source); }
  // `text` with the secrets masked, each by as many characters.
  std::string Masked(std::string_view text) const;

 private:
  SecretSource secrets_;
};

// Standard output, no colours; errors go to standard output as well. A
// failed write (a closed or full output) is remembered, for the caller to
// report: what was printed is lost.
class stdoutPrinter : public consolePrinter {
 public:
  void Errorf(std::string_view text) override;
  void Printf(std::string_view text) override;
  void Println(std::string_view text) override;

  // The errno of the first failed write; 0 while every write succeeded.
  int WriteError() const { return write_error_.load(); }

 private:
  void WriteOut(std::string_view text, bool ensure_line_end);

  std::atomic<int> write_error_{0};
};

}  // namespace halvane::cli
