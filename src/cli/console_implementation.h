// The two interfaces between the interactive console loop and the
// service-specific statement side:
// - ConsoleImplementation: what the loop asks of the statement side
//   (completion, history directory, when Enter submits, running a text);
//   HalvaneConsole implements it.
// - ConsoleControl: what the statement side asks of the running console
//   (its printer, ending it, clearing the screen, the prompt); the
//   interactive Console implements it.
#pragma once

#include <string>
#include <vector>

#include "cli/console_printer.h"
#include "cli/prompt/completion.h"
#include "cli/prompt/console_io.h"
#include "cli/prompt/document.h"
#include "common/execution_context.h"

namespace halvane::cli {

class ConsoleImplementation {
 public:
  virtual ~ConsoleImplementation() = default;

  // Completion entries for the text before the document's cursor.
  virtual std::vector<prompt::Suggest> Completer(const prompt::Document& document) = 0;
  // The directory that holds the history file, ending in '/' (or empty).
  virtual std::string GetTempDir() = 0;
  // Whether Enter submits the whole input.
  virtual bool ShouldSubmit(const std::string& text) = 0;
  // Runs a submitted text; the result is a CommandResult code. A cancelled
  // context means the console stopped waiting: the run should end at once
  // and start nothing more.
  virtual int Submit(const std::string& text, const common::ExecutionContext& context) = 0;
  // Whether the Submit that just returned on this thread sent nothing of its
  // text to the service, so that nothing of it ran there. False when that is
  // not known. Asked on the thread that ran Submit, after a cancel.
  virtual bool SubmitSentNothing() { return false; }
  // What the console says as it ends (a transaction left open); empty for
  // nothing.
  virtual std::string ExitNotice() { return ""; }
};

// Output through it is serialised with the console's own drawing.
class ConsoleControl : public consolePrinter {
 public:
  // Queues exit code 0; the main loop ends the process when it takes it.
  virtual void Quit() = 0;
  // Empties the input and clears the screen.
  virtual void Clear() = 0;
  // The prompt text and colour, drawn the next time the prompt is drawn.
  virtual void SetPrefix(const std::string& text, prompt::Color color) = 0;
};

}  // namespace halvane::cli
