#include "spanner/json_text.h"

#include <absl/hash/hash.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

#include "common/json_reader.h"

namespace halvane::spanner::json_text {

namespace {

constexpr ByteSet kScalarEnd(",]} \t\r\n");
constexpr ByteSet kNested("\"[]{}");
constexpr ByteSet kStringOrBlank("\" \t\r\n");

// The end of the string that opens at `at`. memchr, not a loop of our own:
// strings are most of a reply's bytes.
size_t StringEnd(std::string_view text, size_t at) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin + at + 1;
  const char* quote = static_cast<const char*>(std::memchr(p, '"', end - p));
  while (quote != nullptr) {
    const char* escape = static_cast<const char*>(std::memchr(p, '\\', quote - p));
    if (escape == nullptr) return static_cast<size_t>(quote - begin) + 1;
    p = escape + 2;
    // The quote found was escaped: the string goes on.
    if (p > quote)
      quote = p < end ? static_cast<const char*>(std::memchr(p, '"', end - p)) : nullptr;
  }
  return text.size();
}

// The decoded bytes of a string token, one at a time.
class StringBytes {
 public:
  explicit StringBytes(std::string_view token) : token_(token) {}

  // The next byte, or -1 after the last.
  int Next() {
    if (pending_at_ < pending_size_) return pending_[pending_at_++];
    // The closing quote ends it: an escape is read whole, so none can.
    if (pos_ + 1 >= token_.size()) return -1;
    const auto c = static_cast<unsigned char>(token_[pos_]);
    if (c != '\\') {
      ++pos_;
      return c;
    }
    const char escaped = pos_ + 1 < token_.size() ? token_[pos_ + 1] : '\\';
    pos_ += 2;
    switch (escaped) {
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      case 'u':
        return CodePoint();
      default:  // '"', '\\' and '/' stand for themselves
        return static_cast<unsigned char>(escaped);
    }
  }

 private:
  // Four hex digits at `at`.
  uint32_t Hex(size_t at) const {
    uint32_t v = 0;
    for (size_t i = at; i < at + 4 && i < token_.size(); ++i) {
      const char c = token_[i];
      const uint32_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      v = v * 16 + (digit & 0xf);
    }
    return v;
  }

  // After "\\u": the character, as UTF-8, of which the first byte is
  // returned and the rest kept.
  int CodePoint() {
    uint32_t cp = Hex(pos_);
    pos_ += 4;
    if (cp >= 0xd800 && cp <= 0xdbff && token_.compare(pos_, 2, "\\u") == 0) {
      const uint32_t low = Hex(pos_ + 2);
      if (low >= 0xdc00 && low <= 0xdfff) {
        cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
        pos_ += 6;
      }
    }
    pending_at_ = 0;
    if (cp < 0x80) {
      pending_size_ = 0;
      return static_cast<int>(cp);
    }
    if (cp < 0x800) {
      pending_[0] = static_cast<unsigned char>(0x80 | (cp & 0x3f));
      pending_size_ = 1;
      return static_cast<int>(0xc0 | (cp >> 6));
    }
    if (cp < 0x10000) {
      pending_[0] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3f));
      pending_[1] = static_cast<unsigned char>(0x80 | (cp & 0x3f));
      pending_size_ = 2;
      return static_cast<int>(0xe0 | (cp >> 12));
    }
    pending_[0] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3f));
    pending_[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3f));
    pending_[2] = static_cast<unsigned char>(0x80 | (cp & 0x3f));
    pending_size_ = 3;
    return static_cast<int>(0xf0 | (cp >> 18));
  }

  std::string_view token_;
  size_t pos_ = 1;  // after the opening quote
  unsigned char pending_[3] = {};
  size_t pending_at_ = 0;
  size_t pending_size_ = 0;
};

bool HasEscape(std::string_view token) {
  return std::memchr(token.data(), '\\', token.size()) != nullptr;
}

// The content of a token without escapes.
std::string_view Content(std::string_view token) { return token.substr(1, token.size() - 2); }

// The bytes of a value as its compact text would hold them, one at a time:
// blanks outside strings are left out.
class CompactBytes {
 public:
  explicit CompactBytes(std::string_view value) : value_(value) {}

  // The next byte, or -1 after the last.
  int Next() {
    while (pos_ < value_.size()) {
      const char c = value_[pos_++];
      if (in_string_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          in_string_ = false;
        }
      } else if (IsBlank(c)) {
        continue;
      } else if (c == '"') {
        in_string_ = true;
      }
      return static_cast<unsigned char>(c);
    }
    return -1;
  }

 private:
  std::string_view value_;
  size_t pos_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

}  // namespace

void DecodeString(std::string_view token, std::string& out) {
  if (!HasEscape(token)) {
    out.append(Content(token));
    return;
  }
  out.reserve(out.size() + token.size() - 2);
  StringBytes bytes(token);
  for (int b = bytes.Next(); b >= 0; b = bytes.Next()) out += static_cast<char>(b);
}

void AppendWrittenString(std::string& out, std::string_view token) {
  // Without escapes the token is written as it is: a string the reader
  // takes holds no quote, backslash or control character unescaped.
  if (!HasEscape(token)) {
    out.append(token);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  StringBytes bytes(token);
  for (int b = bytes.Next(); b >= 0; b = bytes.Next()) {
    // Bytes of characters past ASCII are 0x80 and above: each is written as
    // it is, so the escapes can be chosen byte by byte.
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xf];
        } else {
          out += static_cast<char>(b);
        }
        break;
    }
  }
  out += '"';
}

int CompareStrings(std::string_view a, std::string_view b) {
  if (!HasEscape(a) && !HasEscape(b)) return Content(a).compare(Content(b));
  StringBytes x(a), y(b);
  while (true) {
    const int p = x.Next(), q = y.Next();
    if (p != q || p < 0) return p - q;
  }
}

bool StringIs(std::string_view token, std::string_view plain) {
  if (!HasEscape(token)) return Content(token) == plain;
  StringBytes bytes(token);
  for (char c : plain) {
    if (bytes.Next() != static_cast<unsigned char>(c)) return false;
  }
  return bytes.Next() < 0;
}

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

size_t ValueEnd(std::string_view text, size_t at) {
  const char c = text[at];
  if (c == '"') return StringEnd(text, at);
  if (c != '[' && c != '{') {
    const size_t end = kScalarEnd.Find(text, at);
    return end == std::string_view::npos ? text.size() : end;
  }
  int depth = 0;
  size_t p = at;
  while (true) {
    p = kNested.Find(text, p);
    if (p == std::string_view::npos) return text.size();
    switch (text[p]) {
      case '"':
        p = StringEnd(text, p);
        continue;
      case '[':
      case '{':
        ++depth;
        break;
      default:
        if (--depth == 0) return p + 1;
        break;
    }
    ++p;
  }
}

size_t FirstItem(std::string_view text, size_t open) {
  const size_t p = SkipBlanks(text, open + 1);
  if (p >= text.size() || text[p] == ']' || text[p] == '}') return std::string_view::npos;
  return p;
}

size_t NextItem(std::string_view text, size_t end) {
  const size_t p = SkipBlanks(text, end);
  if (p >= text.size() || text[p] != ',') return std::string_view::npos;
  return SkipBlanks(text, p + 1);
}

void AppendCompact(std::string& out, std::string_view value) {
  size_t p = 0;
  while (p < value.size()) {
    if (IsBlank(value[p])) {
      ++p;
      continue;
    }
    size_t end;
    if (value[p] == '"') {
      end = StringEnd(value, p);
    } else {
      end = kStringOrBlank.Find(value, p);
      if (end == std::string_view::npos) end = value.size();
    }
    out.append(value.substr(p, end - p));
    p = end;
  }
}

namespace {

// A value's compact bytes, hashed in blocks of a fixed size, so that the
// texts of one value hash alike however their blanks fall.
struct CompactText {
  std::string_view value;

  template <typename H>
  friend H AbslHashValue(H h, const CompactText& text) {
    char block[64];
    size_t filled = 0;
    size_t total = 0;
    CompactBytes bytes(text.value);
    for (int b = bytes.Next(); b >= 0; b = bytes.Next()) {
      block[filled++] = static_cast<char>(b);
      if (filled == sizeof(block)) {
        h = H::combine_contiguous(std::move(h), block, filled);
        total += filled;
        filled = 0;
      }
    }
    h = H::combine_contiguous(std::move(h), block, filled);
    return H::combine(std::move(h), total + filled);
  }
};

}  // namespace

size_t CompactHash(std::string_view value) { return absl::Hash<CompactText>{}(CompactText{value}); }

bool CompactEqual(std::string_view a, std::string_view b) {
  CompactBytes x(a), y(b);
  while (true) {
    const int p = x.Next();
    if (p != y.Next()) return false;
    if (p < 0) return true;
  }
}

bool ParseNumber(std::string_view token, Number& out) {
  if (token.empty()) return false;
  const char* first = token.data();
  const char* last = first + token.size();
  if (token.find_first_of(".eE") == std::string_view::npos) {
    if (token[0] == '-') {
      int64_t v = 0;
      auto [ptr, ec] = std::from_chars(first, last, v);
      if (ec == std::errc() && ptr == last) {
        out = v;
        return true;
      }
    } else {
      uint64_t v = 0;
      auto [ptr, ec] = std::from_chars(first, last, v);
      if (ec == std::errc() && ptr == last) {
        out = v;
        return true;
      }
    }
  }
  // Whatever the process's locale says a decimal point is.
  double v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ptr != last) return false;
  if (ec == std::errc::result_out_of_range && common::JsonNumberBelowDoubleRange(token)) {
    // Below the smallest double: zero, as the JSON reader reads it.
    v = token[0] == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return false;
  }
  out = v;
  return true;
}

}  // namespace halvane::spanner::json_text
