// The console's key bindings: which named action a key takes, at the prompt
// and while the completion menu is open. The terminal layer's key table
// names the keys; these tables name what they do. Pure data: the console maps
// each action to its handler.
#pragma once

#include <span>
#include <string_view>

#include "cli/prompt/key.h"

namespace halvane::cli {

enum class KeyAction {
  kNone,  // the key is not bound
  // While the completion menu is open.
  kMenuNextOrClose,   // the next entry; on the last one the menu closes
  kMenuClose,         // closes the menu
  kMenuPrevious,      // the previous entry (from none: the last)
  kMenuNext,          // the next entry (past the last: none)
  kMenuCloseAndEdit,  // closes the menu, then the prompt's binding of the key
  kMenuAccept,        // inserts the selected entry; with none, as kMenuCloseAndEdit
  // At the prompt.
  kComplete,         // completes the word before the cursor or opens the menu
  kCursorToStart,    // line 0, column 0
  kCursorToEnd,      // the end of the last line
  kDiscardInput,     // a fresh prompt below, the input emptied
  kEndConsole,       // ends the console loop
  kSubmitOrNewLine,  // submits a complete text, else breaks the line
  kHistoryOlder,
  kHistoryNewer,
  kCursorForward,
  kCursorBackward,
  kDeleteCurrent,
  kDeletePrevious,
  kInsertText,  // plain text (NotDefined) goes in at the cursor
  kRedraw,      // clears the screen and draws the prompt and input again
};

struct KeyBinding {
  prompt::Key key;
  KeyAction action;
};

// The bindings, one row per key.
std::span<const KeyBinding> MenuKeyBindings();
std::span<const KeyBinding> PromptKeyBindings();

// The action of a key in a table; kNone when the key has no row.
KeyAction MenuAction(prompt::Key key);
KeyAction PromptAction(prompt::Key key);

// "cursor-to-start", "menu-next" ...: for the debug log and tests.
std::string_view ActionName(KeyAction action);

}  // namespace halvane::cli
