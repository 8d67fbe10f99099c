// Message formatting. Formats are always fixed literals (checked at compile
// time); text from input, a schema or another message is only ever an
// argument. A `%c`-style argument is a code point: pass it through Char().
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>

#include "common/utf8.h"

namespace halvane::common {

template <typename... Args>
std::string Format(fmt::format_string<Args...> format, Args&&... args) {
  return fmt::format(format, std::forward<Args>(args)...);
}

// A code point as its UTF-8 text, for messages that name one character.
inline std::string Char(char32_t c) { return EncodeUtf8(c); }

}  // namespace halvane::common
