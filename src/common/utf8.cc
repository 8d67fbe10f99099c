/*
 * Decodes and encodes UTF-8 one code point at a time, and builds case folding, validation,
 * counting and escaping on that. DecodeUtf8At is the shared step: it reads one sequence at pos and
 * reports its length. For a malformed byte it returns the replacement character with length 1, so
 * any loop that advances by the reported length steps past bad input one byte at a time.
 * AppendUtf8 is the inverse and replaces values that cannot be encoded. Non-ASCII case mapping is
 * left to utf8proc.
 */
#include "common/utf8.h"

#include <utf8proc.h>

namespace halvane::common {

// Requires pos < text.size(). length is always written, and stays 1 unless a whole valid sequence
// is read.
char32_t DecodeUtf8At(std::string_view text, size_t pos, size_t* length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  *length = 1;
  if (b0 < 0x80) return b0;

  size_t need;
  char32_t c;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    return kReplacementChar;
  }
  // The last continuation byte sits at pos + need, which must lie inside the text. A sequence cut
  // off at the end gives the replacement character.
  if (pos + need >= text.size()) return kReplacementChar;
  for (size_t i = 1; i <= need; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return kReplacementChar;
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms fall below min; for example E0 80 80 decodes to 0 and is rejected. Values above
  // U+10FFFF and surrogates are rejected as well.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacementChar;
  *length = need + 1;
  return c;
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t len = 0;
  // Each invalid byte becomes one replacement character, so the output never holds more code
  // points than the input has bytes.
  for (size_t pos = 0; pos < text.size(); pos += len) out.push_back(DecodeUtf8At(text, pos, &len));
  return out;
}

size_t FindInvalidUtf8(std::string_view text) {
  size_t len = 1;
  for (size_t pos = 0; pos < text.size(); pos += len) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      len = 1;
      continue;
    }
    // A valid U+FFFD takes three bytes.
    if (DecodeUtf8At(text, pos, &len) == kReplacementChar && len == 1) return pos;
  }
  return std::string_view::npos;
}

void AppendUtf8(std::string& out, char32_t c) {
  // Values that cannot be encoded become U+FFFD, so the output is always well-formed. For example,
  // U+00E9 gives the two bytes C3 A9.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementChar;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string EncodeUtf8(char32_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  // Reserves one byte per code point as a lower bound; longer encodings grow the string.
  out.reserve(text.size());
  for (char32_t c : text) AppendUtf8(out, c);
  return out;
}

size_t IncompleteUtf8Suffix(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // Looks back at most three bytes for a lead byte. For text ending E2 82, k=1 skips 82, k=2 finds
  // lead E2 needing 2 continuation bytes, 82 is in range, and it returns 2, the number of bytes to
  // hold back.
  for (size_t k = 1; k <= 3 && k <= text.size(); ++k) {
    const size_t lead = text.size() - k;
    const unsigned char b0 = byte(lead);
    if ((b0 & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
      if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return 0;
    }
    if (k > need) return 0;  // complete (or too long): nothing is cut short
    // Only the byte after the lead is range-checked. When k is 1 there is no such byte yet.
    if (k >= 2 && (byte(lead + 1) < lo || byte(lead + 1) > hi)) return 0;
    return k;
  }
  return 0;
}

size_t CountChars(std::string_view text) {
  size_t n = 0, len = 0;
  // Each malformed byte counts as one character.
  for (size_t pos = 0; pos < text.size(); pos += len, ++n) DecodeUtf8At(text, pos, &len);
  return n;
}

char32_t SimpleLower(char32_t c) {
  // ASCII is mapped directly, without calling utf8proc.
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

bool IsUnicodeSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // Covers the run from U+2000 to U+200A that the cases above do not list.
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

char AsciiLower(unsigned char b) { return static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b); }

}  // namespace

std::string FoldLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t len = 0;
  for (size_t pos = 0; pos < text.size(); pos += len) {
    // Identifiers are mostly ASCII, which maps byte for byte.
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out.push_back(AsciiLower(b));
      len = 1;
      continue;
    }
    // An invalid byte is re-encoded as U+FFFD, three bytes each, so the folded text can be longer
    // than the input.
    AppendUtf8(out, SimpleLower(DecodeUtf8At(text, pos, &len)));
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Character by character, without building the folded texts. Equal
  // lowered code points give equal folded bytes, since SimpleLower yields no
  // code point that AppendUtf8 would replace.
  size_t i = 0;
  size_t j = 0;
  // Stops at the end of either text. The final check needs both to be used up, so a text is not
  // equal to a prefix of itself.
  while (i < a.size() && j < b.size()) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[j]);
    if (x < 0x80 && y < 0x80) {
      if (AsciiLower(x) != AsciiLower(y)) return false;
      ++i;
      ++j;
      continue;
    }
    // One side may be ASCII: some other letters lower to ASCII (KELVIN SIGN).
    size_t la = 0;
    size_t lb = 0;
    // Every malformed byte decodes to the replacement character, so invalid bytes at matching
    // places compare equal.
    if (SimpleLower(DecodeUtf8At(a, i, &la)) != SimpleLower(DecodeUtf8At(b, j, &lb))) {
      return false;
    }
    i += la;
    j += lb;
  }
  return i == a.size() && j == b.size();
}

bool IsHiddenFormatChar(char32_t c) {
  // Every listed value is U+00AD or above, so this shortcut answers for all lower code points.
  if (c < 0xAD) return false;
  return c == 0xAD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

bool IsUnsafeToShow(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || IsHiddenFormatChar(c);
}

std::string EscapeControlChars(std::string_view text, bool keep_line_breaks) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  size_t len = 1;
  for (size_t pos = 0; pos < text.size(); pos += len) {
    char32_t c = DecodeUtf8At(text, pos, &len);
    // With keep_line_breaks, only newline and tab pass through; carriage return is still escaped.
    if (keep_line_breaks && (c == '\n' || c == '\t')) {
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      // A C0 control or DEL becomes two hex digits, so 0x1B gives \x1b.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if ((c >= 0x80 && c <= 0x9f) || IsHiddenFormatChar(c)) {
      const int digits = c > 0xFFFF ? 8 : 4;
      out += c > 0xFFFF ? "\\U" : "\\u";
      for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
    } else {
      AppendUtf8(out, c);  // an invalid byte comes back as U+FFFD
    }
  }
  return out;
}

}  // namespace halvane::common
