// Key codes, their names and the fixed key-sequence table from which the
// console builds its key decoder. Pure data: nothing here touches a terminal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace halvane::prompt {

// Values are fixed: the console compares key codes by number.
enum class Key : int32_t {
  Escape = 0,
  ControlA,
  ControlB,
  ControlC,
  ControlD,
  ControlE,
  ControlF,
  ControlG,
  ControlH,
  ControlI,
  ControlJ,
  ControlK,
  ControlL,
  ControlM,
  ControlN,
  ControlO,
  ControlP,
  ControlQ,
  ControlR,
  ControlS,
  ControlT,
  ControlU,
  ControlV,
  ControlW,
  ControlX,
  ControlY,
  ControlZ,  // 26
  ControlSpace,
  ControlBackslash,
  ControlSquareClose,
  ControlCircumflex,
  ControlUnderscore,
  ControlLeft,
  ControlRight,
  ControlUp,
  ControlDown,
  Up,  // 36
  Down,
  Right,
  Left,
  ShiftLeft,
  ShiftUp,
  ShiftDown,
  ShiftRight,
  Home,
  End,
  Delete,  // 46
  ShiftDelete,
  ControlDelete,
  PageUp,
  PageDown,
  BackTab,
  Insert,
  Backspace,
  Tab,
  Enter,  // 55
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  F13,
  F14,
  F15,
  F16,
  F17,
  F18,
  F19,
  F20,
  F21,
  F22,
  F23,
  F24,  // 79
  Any,
  CPRResponse,
  Vt100MouseEvent,
  WindowsMouseEvent,
  BracketedPaste,
  Ignore,      // 85
  NotDefined,  // 86: plain text, not a key sequence
};

// The member name for 0 to 85; "Key(%d)" for anything else, NotDefined
// included.
std::string String(Key key);

// One row of the key-sequence table: the bytes a terminal sends for a key.
struct ASCIICode {
  prompt::Key Key;
  std::string_view ASCIICode;
};

// The 112 rows in their fixed order. Where two rows carry the same bytes the
// earlier row decides, so a decoder must be built from them in this order.
std::span<const ASCIICode> AsciiSequences();

}  // namespace halvane::prompt
