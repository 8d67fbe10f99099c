// Record IDs: a lower-case prefix, "_" and 22 characters of the base32hex
// alphabet "0123456789abcdefghijklmnopqrstuv". The 22 characters are two
// random ones and the 20-character text of a new 12-byte unique ID, reversed.
// Access tokens are record IDs, so the random parts come from the operating
// system's secure random source. Every function here is safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvane::common {

// 12 bytes: seconds since the epoch (big-endian, 4), machine identifier (3),
// process id (big-endian low 16 bits, 2), counter (big-endian low 24 bits, 3).
// The layout reaches stored records through the IDs: do not change.
using UniqueId = std::array<uint8_t, 12>;

// A new unique ID. The machine identifier, the process id and the counter's
// random start are fixed on first use; the counter advances atomically.
UniqueId NewUniqueId();

// The 96 bits in base32hex, most significant first, 20 characters without
// padding; the last holds the lowest bit followed by four zero bits.
std::string UniqueIdText(const UniqueId& id);

// The characters (code points) of `s` in reverse order.
std::string reverse(std::string_view s);

// A new record ID with `prefix`, used as given (not checked).
std::string GenerateId(std::string_view prefix);

// True when `id` is a record ID with exactly `prefix`: its length is the
// prefix's plus 23, it begins with the prefix, and it matches
// "^[a-z]+_[0-9a-v]{22}$".
bool ValidateId(std::string_view id, std::string_view prefix);

}  // namespace halvane::common
