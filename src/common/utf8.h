// The program's one UTF-8 decoder and encoder, and the Unicode simple
// lower-case fold used by every schema and identifier lookup.
//
// Decoding rule: a byte that does not start a valid sequence (truncated,
// overlong, surrogate, above U+10FFFF) becomes one U+FFFD and consumes exactly
// one byte, so positions in text count decoded characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvane::common {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes one character at `pos` of `text`; stores its length in bytes in
// `*length` (1 for an invalid byte). Requires: pos < text.size().
char32_t DecodeUtf8At(std::string_view text, size_t pos, size_t* length);

// Decodes the whole text into code points.
std::u32string DecodeUtf8(std::string_view text);

// The offset of the first byte of `text` that starts no valid character (one
// that DecodeUtf8At makes U+FFFD), or npos when the text is valid UTF-8.
size_t FindInvalidUtf8(std::string_view text);

// Appends the UTF-8 encoding of `c` to `out`; invalid code points (surrogates,
// above U+10FFFF) are written as U+FFFD.
void AppendUtf8(std::string& out, char32_t c);
std::string EncodeUtf8(char32_t c);
std::string EncodeUtf8(std::u32string_view text);

// The length in bytes of a character cut short at the end of `text`: a lead
// byte and continuation bytes that could still become a valid character. 0
// when the text ends with a whole character or with bytes that can never
// become one.
size_t IncompleteUtf8Suffix(std::string_view text);

// Number of decoded characters of `text`.
size_t CountChars(std::string_view text);

// The Unicode simple lower-case mapping of one code point.
char32_t SimpleLower(char32_t c);

// True for Unicode white space (the White_Space property): ASCII blanks and
// controls \t-\r, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000.
bool IsUnicodeSpace(char32_t c);

// The text with every character mapped by SimpleLower; invalid bytes come back
// as U+FFFD.
std::string FoldLower(std::string_view text);

// True when the two texts are equal after FoldLower.
bool EqualFold(std::string_view a, std::string_view b);

// Invisible characters that change how the text around them shows or reads:
// bidirectional controls and marks (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069), U+2028 and U+2029, zero-width and other invisible format
// characters (U+00AD, U+180E, U+200B-U+200D, U+2060-U+206F, U+FEFF,
// U+FFF9-U+FFFB) and tag characters (U+E0000-U+E007F).
bool IsHiddenFormatChar(char32_t c);

// Whether a character is escaped for the terminal: controls (C0, DEL, C1)
// and the hidden format characters above.
bool IsUnsafeToShow(char32_t c);

// The text made safe to show on a terminal: control characters (C0, DEL and
// C1) become escapes (\n, \t, \r, \xHH, \u00HH), hidden format characters
// \uHHHH (\UHHHHHHHH above U+FFFF) and invalid bytes U+FFFD, so no escape
// sequence in it can reach the terminal and no invisible character can make
// it read as another text. With `keep_line_breaks` line feeds and tabs stay
// as they are.
std::string EscapeControlChars(std::string_view text, bool keep_line_breaks = false);

}  // namespace halvane::common
