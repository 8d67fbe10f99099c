// consolePrinter: where the console's statement side writes its output. The
// interactive console implements it (under its render lock); stdoutPrinter
// serves before the console exists, under --execute and for the client's
// debug lines.
//
// Every method takes finished text and writes it verbatim: callers format with
// common::Format from fixed formats, so text from the service, a schema or a
// configuration value is never interpreted as a format.
#pragma once

#include <string_view>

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
};

// Standard output, no colours; errors go to standard output as well.
class stdoutPrinter : public consolePrinter {
 public:
  void Errorf(std::string_view text) override;
  void Printf(std::string_view text) override;
  void Println(std::string_view text) override;
};

}  // namespace halvane::cli
