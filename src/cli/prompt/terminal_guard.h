// The terminal guard: puts a terminal in raw mode back as it was when the
// process ends a way that skips the console's own tear-down: an internal
// stop (common::Fatal), a signal whose default action ends the process
// (SIGHUP when the terminal closes, SIGPIPE, SIGUSR1 ...), or a crash.
//
// Process-wide, one terminal at a time: the parser arms the guard once raw
// mode is set and disarms it when the settings are back. The handlers are
// installed at the first arming, only for signals whose action is still the
// default, and stay: while disarmed they do what the default would.
#pragma once

#include <termios.h>

namespace halvane::prompt {

// Requires: `saved` holds the settings to put back on `fd`.
void ArmTerminalRestore(int fd, const termios& saved);
void DisarmTerminalRestore();

// Puts the armed terminal back: its saved settings, blocking mode, and on a
// standard output that is a terminal a visible cursor and default colours.
// Uses only async-signal-safe calls; does nothing when disarmed.
void RestoreArmedTerminal();

}  // namespace halvane::prompt
