// Terminal colours and the one place that knows their escape sequences (SGR).
// Whatever colours text for a terminal builds it here; a printer that writes
// plain output simply leaves these out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvane::common {

// Values are fixed: they index the SGR tables.
enum class TerminalColor : int32_t {
  DefaultColor = 0,
  Black,
  DarkRed,
  DarkGreen,
  Brown,
  DarkBlue,
  Purple,
  Cyan,
  LightGray,
  DarkGray,
  Red,
  Green,
  Yellow,
  Blue,
  Fuchsia,
  Turquoise,
  White,  // 16
};

// The SGR parameter texts ("35", "45"); a value outside the enumeration gives
// DefaultColor's.
std::string_view ForegroundSgr(TerminalColor c);
std::string_view BackgroundSgr(TerminalColor c);

// ESC [ fg m
std::string ForegroundEscape(TerminalColor fg);
// ESC [ fg ; bg m
std::string ColorEscape(TerminalColor fg, TerminalColor bg);
// The text in `fg`, followed by the default foreground.
std::string Colored(std::string_view text, TerminalColor fg);

// ESC [ 0 m: every attribute back to its default.
inline constexpr std::string_view kResetAttributes = "\x1b[0m";

}  // namespace halvane::common
