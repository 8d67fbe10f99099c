/*
 * Tests the menu and prompt key tables: no key appears twice in a table and no row maps to kNone.
 * MenuAction and PromptAction give the expected action for each listed key. Every KeyAction value
 * up to kRedraw has a distinct, non-empty name.
 */
#include "cli/key_bindings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace halvane::cli {
namespace {

using prompt::Key;

TEST(KeyBindings, EachKeyHasAtMostOneRowPerTable) {
  for (auto table : {MenuKeyBindings(), PromptKeyBindings()}) {
    std::set<Key> seen;
    for (const KeyBinding& row : table) {
      SCOPED_TRACE(prompt::String(row.key));
      // A false second from insert means the key already had a row in this table.
      EXPECT_TRUE(seen.insert(row.key).second);
      EXPECT_NE(row.action, KeyAction::kNone);
    }
  }
}

// Keys without a row give kNone: Escape and BackTab in the prompt, Home, ControlM and F1 in both.
// Tab and ControlI behave alike in both tables, and NotDefined, any key without a binding of its
// own, inserts text at the prompt.
TEST(KeyBindings, ActionsOfTheKeys) {
  struct Case {
    Key key;
    KeyAction menu;
    KeyAction prompt;
  };
  // clang-format off
  const Case cases[] = {
      {Key::Tab,        KeyAction::kMenuNextOrClose,  KeyAction::kComplete},
      {Key::ControlI,   KeyAction::kMenuNextOrClose,  KeyAction::kComplete},
      {Key::Escape,     KeyAction::kMenuClose,        KeyAction::kNone},
      {Key::Up,         KeyAction::kMenuPrevious,     KeyAction::kHistoryOlder},
      {Key::BackTab,    KeyAction::kMenuPrevious,     KeyAction::kNone},
      {Key::Down,       KeyAction::kMenuNext,         KeyAction::kHistoryNewer},
      {Key::Backspace,  KeyAction::kMenuCloseAndEdit, KeyAction::kDeletePrevious},
      {Key::Enter,      KeyAction::kMenuAccept,       KeyAction::kSubmitOrNewLine},
      {Key::ControlJ,   KeyAction::kNone,             KeyAction::kSubmitOrNewLine},
      {Key::ControlA,   KeyAction::kNone,             KeyAction::kCursorToStart},
      {Key::ControlE,   KeyAction::kNone,             KeyAction::kCursorToEnd},
      {Key::ControlC,   KeyAction::kNone,             KeyAction::kDiscardInput},
      {Key::ControlU,   KeyAction::kNone,             KeyAction::kDiscardInput},
      {Key::ControlD,   KeyAction::kNone,             KeyAction::kEndConsole},
      {Key::ControlP,   KeyAction::kNone,             KeyAction::kHistoryOlder},
      {Key::ControlN,   KeyAction::kNone,             KeyAction::kHistoryNewer},
      {Key::Right,      KeyAction::kNone,             KeyAction::kCursorForward},
      {Key::Left,       KeyAction::kNone,             KeyAction::kCursorBackward},
      {Key::Delete,     KeyAction::kNone,             KeyAction::kDeleteCurrent},
      {Key::NotDefined, KeyAction::kNone,             KeyAction::kInsertText},
      {Key::ControlL,   KeyAction::kNone,             KeyAction::kRedraw},
      {Key::Home,       KeyAction::kNone,             KeyAction::kNone},
      {Key::ControlM,   KeyAction::kNone,             KeyAction::kNone},
      {Key::F1,         KeyAction::kNone,             KeyAction::kNone},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(prompt::String(c.key));
    EXPECT_EQ(MenuAction(c.key), c.menu);
    EXPECT_EQ(PromptAction(c.key), c.prompt);
  }
}

TEST(KeyBindings, EveryActionHasAName) {
  std::set<std::string_view> names;
  // Walks the values 0 through kRedraw as integers, so it relies on them being contiguous; an
  // action numbered above kRedraw goes unchecked.
  for (int a = 0; a <= static_cast<int>(KeyAction::kRedraw); ++a) {
    std::string_view name = ActionName(static_cast<KeyAction>(a));
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  EXPECT_EQ(ActionName(KeyAction::kCursorToStart), "cursor-to-start");
}

}  // namespace
}  // namespace halvane::cli
