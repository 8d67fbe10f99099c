/*
 * Maps keys to named console actions through two constant tables, one for the open completion menu
 * and one for the prompt, and names each action for the debug log and tests. MenuAction and
 * PromptAction scan their table row by row. The name table is indexed by the action's enum value,
 * so its entries must follow the enum's order.
 */
#include <array>

#include "cli/key_bindings.h"

namespace halvane::cli {
namespace {

using prompt::Key;

// A key without a row here goes on to the prompt's binding, the menu staying
// open.
// clang-format off
constexpr std::array<KeyBinding, 8> kMenuBindings = {{
    {Key::Tab,       KeyAction::kMenuNextOrClose},
    {Key::ControlI,  KeyAction::kMenuNextOrClose},
    {Key::Escape,    KeyAction::kMenuClose},
    {Key::Up,        KeyAction::kMenuPrevious},
    {Key::BackTab,   KeyAction::kMenuPrevious},
    {Key::Down,      KeyAction::kMenuNext},
    {Key::Backspace, KeyAction::kMenuCloseAndEdit},
    {Key::Enter,     KeyAction::kMenuAccept},
}};

// Every other key does nothing.
constexpr std::array<KeyBinding, 19> kPromptBindings = {{
    {Key::Tab,        KeyAction::kComplete},
    {Key::ControlI,   KeyAction::kComplete},
    {Key::ControlA,   KeyAction::kCursorToStart},
    {Key::ControlE,   KeyAction::kCursorToEnd},
    {Key::ControlC,   KeyAction::kDiscardInput},
    {Key::ControlU,   KeyAction::kDiscardInput},
    {Key::ControlD,   KeyAction::kEndConsole},
    {Key::Enter,      KeyAction::kSubmitOrNewLine},
    {Key::ControlJ,   KeyAction::kSubmitOrNewLine},
    {Key::Up,         KeyAction::kHistoryOlder},
    {Key::ControlP,   KeyAction::kHistoryOlder},
    {Key::Down,       KeyAction::kHistoryNewer},
    {Key::ControlN,   KeyAction::kHistoryNewer},
    {Key::Right,      KeyAction::kCursorForward},
    {Key::Left,       KeyAction::kCursorBackward},
    {Key::Delete,     KeyAction::kDeleteCurrent},
    {Key::Backspace,  KeyAction::kDeletePrevious},
    {Key::NotDefined, KeyAction::kInsertText},
    {Key::ControlL,   KeyAction::kRedraw},
}};

// Entry k names the enumerator whose value is k, so a new action needs its name at the matching
// position. The static_assert below catches a wrong count but not a wrong order.
constexpr std::array<std::string_view, 21> kActionNames = {
    "none",
    "menu-next-or-close", "menu-close", "menu-previous", "menu-next", "menu-close-and-edit",
    "menu-accept",
    "complete", "cursor-to-start", "cursor-to-end", "discard-input", "end-console",
    "submit-or-new-line", "history-older", "history-newer", "cursor-forward", "cursor-backward",
    "delete-current", "delete-previous", "insert-text", "redraw",
};
// clang-format on
static_assert(kActionNames.size() == static_cast<size_t>(KeyAction::kRedraw) + 1);

// A linear scan of at most 19 rows; if a key were listed twice, the earlier row would win. A key
// with no row gives kNone.
KeyAction Find(std::span<const KeyBinding> table, Key key) {
  for (const KeyBinding& row : table) {
    if (row.key == key) return row.action;
  }
  return KeyAction::kNone;
}

}  // namespace

std::span<const KeyBinding> MenuKeyBindings() { return kMenuBindings; }
std::span<const KeyBinding> PromptKeyBindings() { return kPromptBindings; }

// Tab and ControlI share an action in both tables, so either code for the key behaves the same.
KeyAction MenuAction(Key key) { return Find(kMenuBindings, key); }
KeyAction PromptAction(Key key) { return Find(kPromptBindings, key); }

// Requires an action from kNone to kRedraw; its numeric value is used directly as the array index.
std::string_view ActionName(KeyAction action) { return kActionNames[static_cast<size_t>(action)]; }

}  // namespace halvane::cli
