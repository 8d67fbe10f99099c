// Buffer: a line editor's text with a cursor and its editing operations, and
// the key-binding types. The console edits through its render buffer instead;
// these keep the editor's text model complete. Positions count runes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/prompt/console_io.h"
#include "cli/prompt/document.h"
#include "cli/prompt/key.h"

namespace halvane::prompt {

class Buffer {
 public:
  explicit Buffer(Logger logger = nullptr);

  std::string Text() const { return workingLines_[workingIndex_]; }
  // A document of the current text and cursor, cached until either changes.
  prompt::Document Document();

  void InsertText(const std::string& text, bool overwrite, bool moveCursor);
  void NewLine(bool copyMargin);
  std::string DeleteBeforeCursor(int count);
  std::string Delete(int count);
  void JoinNextLine(const std::string& separator);
  void CursorLeft(int count);
  void CursorRight(int count);
  void CursorUp(int count);
  void CursorDown(int count);
  void SwapCharactersBeforeCursor();

  void setText(const std::string& text);
  void setDocument(const prompt::Document& document);

  int CursorPosition = 0;

 private:
  void ClampCursor();

  std::vector<std::string> workingLines_{""};
  int workingIndex_ = 0;
  std::optional<prompt::Document> cacheDocument_;
  int preferredColumn_ = -1;
  Logger logger_;
};

using KeyBindFunc = std::function<void(Buffer*)>;

struct KeyBind {
  prompt::Key Key;
  KeyBindFunc Fn;
};

using KeyBindMode = std::string;

}  // namespace halvane::prompt
