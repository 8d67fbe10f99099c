/*
 * Turns TerminalColor values into SGR parameter texts by table lookup and wraps them in escape
 * sequences. There is one table for foreground and one for background, both indexed by the
 * enumeration value.
 */
#include "common/terminal_color.h"

#include <array>

namespace halvane::common {
namespace {

// clang-format off
constexpr std::array<std::string_view, 17> kForeground = {
    "39", "30", "31", "32", "33", "34", "35", "36", "37",
    "90", "91", "92", "93", "94", "95", "96", "97",
};
constexpr std::array<std::string_view, 17> kBackground = {
    "49", "40", "41", "42", "43", "44", "45", "46", "47",
    "100", "101", "102", "103", "104", "105", "106", "107",
};
// clang-format on
static_assert(static_cast<size_t>(TerminalColor::White) + 1 == kForeground.size());

std::string_view LookUp(const std::array<std::string_view, 17>& table, TerminalColor c) {
  auto i = static_cast<int32_t>(c);
  // Any value out of range, whether negative or past White, is clamped to index 0, the
  // DefaultColor entry.
  if (i < 0 || i >= static_cast<int32_t>(table.size())) i = 0;
  return table[i];
}

}  // namespace

std::string_view ForegroundSgr(TerminalColor c) { return LookUp(kForeground, c); }
std::string_view BackgroundSgr(TerminalColor c) { return LookUp(kBackground, c); }

std::string ForegroundEscape(TerminalColor fg) {
  std::string out = "\x1b[";
  out += ForegroundSgr(fg);
  out += 'm';
  return out;
}

std::string ColorEscape(TerminalColor fg, TerminalColor bg) {
  std::string out = "\x1b[";
  out += ForegroundSgr(fg);
  out += ';';
  out += BackgroundSgr(bg);
  out += 'm';
  return out;
}

std::string Colored(std::string_view text, TerminalColor fg) {
  std::string out = ForegroundEscape(fg);
  out += text;
  // Only the foreground is reset, so a background set earlier stays in effect after the text.
  out += ForegroundEscape(TerminalColor::DefaultColor);
  return out;
}

}  // namespace halvane::common
