/*
 * Holds two constant tables for the prompt's keys: a name for each Key value, stored at the
 * position equal to that key's numeric value, and a list of byte sequences, each paired with the
 * Key it stands for. String looks a Key up in the name table. AsciiSequences hands the sequence
 * table out as a read-only span, keeping its row order. The static_asserts tie name positions to
 * enum values, so indexing by a key's value yields its own name.
 */
#include <array>

#include "cli/prompt/key.h"
#include "common/format.h"

namespace halvane::prompt {
namespace {

// clang-format off
constexpr std::array<std::string_view, 86> kKeyNames = {
    "Escape",
    "ControlA", "ControlB", "ControlC", "ControlD", "ControlE", "ControlF", "ControlG",
    "ControlH", "ControlI", "ControlJ", "ControlK", "ControlL", "ControlM", "ControlN",
    "ControlO", "ControlP", "ControlQ", "ControlR", "ControlS", "ControlT", "ControlU",
    "ControlV", "ControlW", "ControlX", "ControlY", "ControlZ",
    "ControlSpace", "ControlBackslash", "ControlSquareClose", "ControlCircumflex",
    "ControlUnderscore", "ControlLeft", "ControlRight", "ControlUp", "ControlDown",
    "Up", "Down", "Right", "Left", "ShiftLeft", "ShiftUp", "ShiftDown", "ShiftRight",
    "Home", "End", "Delete", "ShiftDelete", "ControlDelete", "PageUp", "PageDown",
    "BackTab", "Insert", "Backspace", "Tab", "Enter",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "Any", "CPRResponse", "Vt100MouseEvent", "WindowsMouseEvent", "BracketedPaste", "Ignore",
};

// Order matters: on equal bytes the earlier row wins (rows 38/112, 41/80,
// 44/78, 45/81, 52/79 share their bytes).
constexpr std::array<ASCIICode, 112> kAsciiSequences = {{
    {Key::Escape,             "\x1b"},
    {Key::ControlSpace,       std::string_view("\x00", 1)},
    {Key::ControlA,           "\x01"},
    {Key::ControlB,           "\x02"},
    {Key::ControlC,           "\x03"},
    {Key::ControlD,           "\x04"},
    {Key::ControlE,           "\x05"},
    {Key::ControlF,           "\x06"},
    {Key::ControlG,           "\x07"},
    {Key::ControlH,           "\x08"},
    {Key::ControlK,           "\x0b"},
    {Key::ControlL,           "\x0c"},
    {Key::ControlM,           "\x0d"},
    {Key::ControlN,           "\x0e"},
    {Key::ControlO,           "\x0f"},
    {Key::ControlP,           "\x10"},
    {Key::ControlQ,           "\x11"},
    {Key::ControlR,           "\x12"},
    {Key::ControlS,           "\x13"},
    {Key::ControlT,           "\x14"},
    {Key::ControlU,           "\x15"},
    {Key::ControlV,           "\x16"},
    {Key::ControlW,           "\x17"},
    {Key::ControlX,           "\x18"},
    {Key::ControlY,           "\x19"},
    {Key::ControlZ,           "\x1a"},
    {Key::ControlBackslash,   "\x1c"},
    {Key::ControlSquareClose, "\x1d"},
    {Key::ControlCircumflex,  "\x1e"},
    {Key::ControlUnderscore,  "\x1f"},
    {Key::Backspace,          "\x7f"},
    {Key::Up,                 "\x1b[A"},
    {Key::Down,               "\x1b[B"},
    {Key::Right,              "\x1b[C"},
    {Key::Left,               "\x1b[D"},
    {Key::Home,               "\x1b[H"},
    {Key::Home,               "\x1b" "0H"},
    {Key::End,                "\x1b[F"},
    {Key::End,                "\x1b" "0F"},
    {Key::Enter,              "\x0a"},
    {Key::Delete,             "\x1b[3~"},
    {Key::ShiftDelete,        "\x1b[3;2~"},
    {Key::ControlDelete,      "\x1b[3;5~"},
    {Key::Home,               "\x1b[1~"},
    {Key::End,                "\x1b[4~"},
    {Key::PageUp,             "\x1b[5~"},
    {Key::PageDown,           "\x1b[6~"},
    {Key::Home,               "\x1b[7~"},
    {Key::End,                "\x1b[8~"},
    {Key::Tab,                "\x09"},
    {Key::BackTab,            "\x1b[Z"},
    {Key::Insert,             "\x1b[2~"},
    {Key::F1,                 "\x1bOP"},
    {Key::F2,                 "\x1bOQ"},
    {Key::F3,                 "\x1bOR"},
    {Key::F4,                 "\x1bOS"},
    {Key::F1,                 "\x1bOPA"},
    {Key::F2,                 "\x1b[[B"},
    {Key::F3,                 "\x1b[[C"},
    {Key::F4,                 "\x1b[[D"},
    {Key::F5,                 "\x1b[[E"},
    {Key::F1,                 "\x1b[\x11~"},
    {Key::F2,                 "\x1b[\x12~"},
    {Key::F3,                 "\x1b[\x13~"},
    {Key::F4,                 "\x1b[\x14~"},
    {Key::F5,                 "\x1b[15~"},
    {Key::F6,                 "\x1b[17~"},
    {Key::F7,                 "\x1b[18~"},
    {Key::F8,                 "\x1b[19~"},
    {Key::F9,                 "\x1b[20~"},
    {Key::F10,                "\x1b[21~"},
    {Key::F11,                "\x1b[22~"},
    {Key::F12,                "\x1b[24~\x08"},
    {Key::F13,                "\x1b[%~"},
    {Key::F14,                "\x1b[&~"},
    {Key::F15,                "\x1b[(~"},
    {Key::F16,                "\x1b[)~"},
    {Key::F17,                "\x1b[1~"},
    {Key::F18,                "\x1b[2~"},
    {Key::F19,                "\x1b[3~"},
    {Key::F20,                "\x1b[4~"},
    {Key::F13,                "\x1b[1;2P"},
    {Key::F14,                "\x1b[1;2Q"},
    {Key::F16,                "\x1b[1;2R"},
    {Key::F17,                "\x1b[\x15;2~"},
    {Key::F18,                "\x1b[\x17;2~"},
    {Key::F19,                "\x1b[\x18;2~"},
    {Key::F20,                "\x1b[\x19;2~"},
    {Key::F21,                "\x1b[ ;2~"},
    {Key::F22,                "\x1b[!;2~"},
    {Key::F23,                "\x1b[#;2~"},
    {Key::F24,                "\x1b[$;2~"},
    {Key::ControlUp,          "\x1b[1;5A"},
    {Key::ControlDown,        "\x1b[1;5B"},
    {Key::ControlRight,       "\x1b[1;5C"},
    {Key::ControlLeft,        "\x1b[1;5D"},
    {Key::ShiftUp,            "\x1b[1;2A"},
    {Key::ShiftDown,          "\x1b[1;2B"},
    {Key::ShiftRight,         "\x1b[1;2C"},
    {Key::ShiftLeft,          "\x1b[1;2D"},
    {Key::Up,                 "\x1bOA"},
    {Key::Down,               "\x1bOB"},
    {Key::Right,              "\x1bOC"},
    {Key::Left,               "\x1bOD"},
    {Key::ControlUp,          "\x1b[5A"},
    {Key::ControlDown,        "\x1b[5B"},
    {Key::ControlRight,       "\x1b[5C"},
    {Key::ControlLeft,        "\x1b[5D"},
    {Key::ControlRight,       "\x1b[Oc"},
    {Key::ControlLeft,        "\x1b[Od"},
    {Key::Ignore,             "\x1b[E"},
    {Key::Ignore,             "\x1b[F"},
}};
// clang-format on

static_assert(static_cast<int32_t>(Key::ControlZ) == 26);
// These spot-check enum values against positions in kKeyNames, so adding or reordering enumerators
// fails the build at these points instead of letting String return a neighbour's name. For
// example, Key::Up is 36: Escape takes index 0, ControlA to ControlZ take 1 to 26, the nine
// Control keys from ControlSpace to ControlDown take 27 to 35, and "Up" is therefore at 36.
static_assert(static_cast<int32_t>(Key::Up) == 36);
static_assert(static_cast<int32_t>(Key::Delete) == 46);
static_assert(static_cast<int32_t>(Key::Enter) == 55);
static_assert(static_cast<int32_t>(Key::F24) == 79);
static_assert(static_cast<int32_t>(Key::Ignore) == 85);
// NotDefined sits one past the last named key (Ignore, 85), so it has no row in kKeyNames.
static_assert(static_cast<int32_t>(Key::NotDefined) == 86);
// Ties the array length to NotDefined: there is one name for each value from 0 to 85, and String's
// bounds check then falls back exactly for NotDefined and anything beyond it.
static_assert(kKeyNames.size() == static_cast<size_t>(Key::NotDefined));

}  // namespace

// Returns the table name for values 0 to 85. Any other value gives a formatted fallback, for
// example "Key(86)" for Key::NotDefined or "Key(-1)" for a negative value cast into the enum.
std::string String(Key key) {
  auto value = static_cast<int32_t>(key);
  // The lower bound matters because the value is read as a signed int32_t. A value forced into the
  // enum from outside its enumerators could be negative and would otherwise index before the
  // array.
  if (value >= 0 && value < static_cast<int32_t>(kKeyNames.size())) {
    // The table holds string_views over literals, so a fresh std::string is built for the caller
    // to own.
    return std::string(kKeyNames[value]);
  }
  return common::Format("Key({})", value);
}

// The span views the constexpr array of 112 rows, which has static storage, so callers can keep
// the span for the program's lifetime. Rows come out in table order, which the earlier-row-wins
// rule above relies on.
std::span<const ASCIICode> AsciiSequences() { return kAsciiSequences; }

}  // namespace halvane::prompt
