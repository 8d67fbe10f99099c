#include "spanner/json_text.h"

#include <cstring>

#include "common/json_reader.h"

namespace halvane::spanner::json_text {

namespace {

constexpr ByteSet kScalarEnd(",]} \t\r\n");
constexpr ByteSet kItemStart("\",[{");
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

}  // namespace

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

Member ReadMember(std::string_view text, size_t at) {
  const size_t key_end = StringEnd(text, at);
  Member m;
  std::string_view raw = text.substr(at + 1, key_end - at - 2);
  if (raw.find('\\') == std::string_view::npos) {
    m.key = raw;
  } else {
    // Escapes are rare in keys; the parser decodes them as it would.
    auto decoded = common::ParseJson(text.substr(at, key_end - at));
    if (decoded.ok() && decoded->is_string()) m.key = decoded->get<std::string>();
  }
  const size_t colon = SkipBlanks(text, key_end);
  m.value = SkipBlanks(text, colon + 1);
  return m;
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

size_t ValueCount(std::string_view value) {
  // Each value after the first follows a comma or opens its list or object;
  // strings are skipped whole, so nothing in them counts.
  size_t count = 1;
  for (size_t p = kItemStart.Find(value, 0); p != std::string_view::npos;
       p = kItemStart.Find(value, p)) {
    if (value[p] == '"') {
      p = StringEnd(value, p);
    } else {
      ++count;
      ++p;
    }
  }
  return count;
}

}  // namespace halvane::spanner::json_text
