// The stop for states that no input can reach. Input that reaches a state
// guarded by Fatal is a bug: it must become an error result instead.
#pragma once

#include <string_view>

namespace halvane::common {

[[noreturn]] void Fatal(std::string_view message);

}  // namespace halvane::common
