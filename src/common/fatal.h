// The stop for states that no input can reach. Input that reaches a state
// guarded by Fatal is a bug: it must become an error result instead.
#pragma once

#include <string_view>

namespace halvane::common {

// Prints "fatal: <message>" to standard error, runs the cleanup (when one is
// set) and aborts.
[[noreturn]] void Fatal(std::string_view message);

// What Fatal runs before it aborts, such as putting the terminal back; null
// for nothing. The last one set wins. It must not call Fatal.
using FatalCleanup = void (*)();
void SetFatalCleanup(FatalCleanup cleanup);

}  // namespace halvane::common
