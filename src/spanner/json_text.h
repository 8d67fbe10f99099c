// Package-private: JSON read in place. A streamed result's values stay the
// text they came as until their row is handed out, so a reply costs its
// bytes and an index rather than a document. common::CheckJson proves a text
// whole first, building nothing; these helpers find where values and members
// start and end in text it accepted, and trust its form.
//
// Requires: the text passed common::CheckJson, and `at` is where the
// helper's comment says.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace halvane::spanner::json_text {

// A few bytes to look for, found with a table rather than a search per byte
// of the text (std::string_view::find_first_of): replies are long.
class ByteSet {
 public:
  constexpr explicit ByteSet(std::string_view bytes) {
    for (char c : bytes) in_[static_cast<unsigned char>(c)] = true;
  }
  // The first of them at or after `from`, or npos.
  size_t Find(std::string_view text, size_t from) const {
    for (size_t i = from; i < text.size(); ++i) {
      if (in_[static_cast<unsigned char>(text[i])]) return i;
    }
    return std::string_view::npos;
  }

 private:
  std::array<bool, 256> in_{};
};

// Whether `c` is a blank between JSON tokens.
inline bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
// The first character at or after `at` that is not a blank.
size_t SkipBlanks(std::string_view text, size_t at);
// The end of the value that starts at `at`.
size_t ValueEnd(std::string_view text, size_t at);

// The items of the array or object that opens at `open`: its first item (an
// element, or a member's key), or npos when it is empty.
size_t FirstItem(std::string_view text, size_t open);
// After the item that ends at `end`: the next one, or npos after the last.
size_t NextItem(std::string_view text, size_t end);

// The one walk over an object's members: calls `each(key, value)` for each
// member of the object that opens at `object`, in order, with its key as its
// token and where its value starts; `each` returns where that value ends (a
// caller that reads the value finds its end as it goes), or npos to stop.
// Returns where the object ends, or npos once stopped. A value at `object`
// that is no object has no members.
template <typename Each>
size_t ForEachMember(std::string_view text, size_t object, Each&& each) {
  if (text[object] != '{') return ValueEnd(text, object);
  size_t end = object + 1;
  for (size_t item = FirstItem(text, object); item != std::string_view::npos;) {
    const size_t key_end = ValueEnd(text, item);
    const size_t value = SkipBlanks(text, SkipBlanks(text, key_end) + 1);
    end = each(text.substr(item, key_end - item), value);
    if (end == std::string_view::npos) return end;
    item = NextItem(text, end);
  }
  return SkipBlanks(text, end) + 1;
}

// A JSON number as the JSON reader reads it: an integer when it has no
// fraction and no exponent and fits, signed when it has a minus sign; a
// float otherwise.
using Number = std::variant<int64_t, uint64_t, double>;
// Reads the number token `token`; false when it is none the reader takes: a
// number past a double's range is refused (the service writes infinities as
// "Infinity" and "-Infinity"), one below its smallest is zero.
bool ParseNumber(std::string_view token, Number& out);

// Strings, given as their token (quotes included). Decoded as the JSON
// reader decodes them: escapes, and a surrogate pair as one character.

// Appends the string's decoded bytes to `out`, taking no more room than
// the token's bytes.
void DecodeString(std::string_view token, std::string& out);
// Appends the string as the JSON library writes the string it read from the
// token (dump(-1, ' ', false, replace)): '"', '\\' and the control
// characters escaped, the rest as it is. Never longer than the token.
void AppendWrittenString(std::string& out, std::string_view token);
// Orders two strings by their decoded bytes, as the library orders an
// object's keys: less than, equal to or greater than zero.
int CompareStrings(std::string_view a, std::string_view b);
// Whether the string decodes to `plain`.
bool StringIs(std::string_view token, std::string_view plain);

// Appends `value` (one value) without the blanks between its tokens.
void AppendCompact(std::string& out, std::string_view value);
// A hash of `value` (one value) and whether two values are equal, both as
// their compact text (AppendCompact) would be, read where they stand. The
// hash is absl's, seeded anew by each process, so that no one can choose
// values whose hashes meet.
size_t CompactHash(std::string_view value);
bool CompactEqual(std::string_view a, std::string_view b);

}  // namespace halvane::spanner::json_text
