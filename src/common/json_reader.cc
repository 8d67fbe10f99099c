#include "common/json_reader.h"

#include <algorithm>
#include <charconv>
#include <type_traits>

#include "common/format.h"

namespace halvane::common {
namespace {

struct TooDeep {};

Error NestedTooDeep(int max_depth) {
  return Error::InvalidArgument(Format("JSON nested more than {} levels deep", max_depth));
}

// Reads JSON text as the JSON reader's lexer and parser do, one token after
// another, building nothing; the first fault is told by its position only.
// Nestings are kept as one byte each, and bounded.
class Checker {
 public:
  Checker(std::string_view text, int max_depth) : text_(text), max_depth_(max_depth) {}

  Status Run() {
    // A byte-order mark may open the text, as the reader allows.
    if (!text_.empty() && Byte(0) == 0xEF) {
      if (!Take('\xEF') || !Take('\xBB') || !Take('\xBF')) return Fault();
    }
    while (true) {
      // A value.
      SkipBlanks();
      if (AtEndOfTokens()) return Fault();
      const char c = text_[pos_];
      if (c == '[' || c == '{') {
        if (open_.size() >= static_cast<size_t>(max_depth_)) return NestedTooDeep(max_depth_);
        open_.push_back(c);
        ++pos_;
        SkipBlanks();
        const char close = c == '[' ? ']' : '}';
        if (AtEnd() || text_[pos_] != close) {
          if (c == '{') HV_RETURN_IF_ERROR(Key());
          continue;
        }
        ++pos_;
        open_.pop_back();
      } else {
        HV_RETURN_IF_ERROR(Scalar());
      }
      // After a value: the end of the lists and objects it closes, then the
      // next item, or the end of the text.
      while (true) {
        SkipBlanks();
        if (open_.empty()) return AtEndOfTokens() ? OkStatus() : Fault();
        if (AtEndOfTokens()) return Fault();
        const char next = text_[pos_];
        if (next == ',') {
          ++pos_;
          if (open_.back() == '{') HV_RETURN_IF_ERROR(Key());
          break;
        }
        if (next != (open_.back() == '[' ? ']' : '}')) return Fault();
        ++pos_;
        open_.pop_back();
      }
    }
  }

 private:
  unsigned char Byte(size_t at) const { return static_cast<unsigned char>(text_[at]); }
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Where a token may begin, the reader takes a NUL byte for the end of the
  // text (it reads C strings too): whatever follows is not read.
  bool AtEndOfTokens() const { return AtEnd() || text_[pos_] == '\0'; }
  // "At byte N" counts from 1, the end of the text being the byte after it.
  Error Fault() const {
    return Error::InvalidArgument(
        Format("invalid JSON at byte {}", std::min(pos_, text_.size()) + 1));
  }
  // The byte before pos_ is at fault.
  Error FaultBefore() {
    --pos_;
    return Fault();
  }
  bool Take(char c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  void SkipBlanks() {
    while (!AtEnd()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }
  // Scalars and keys are values one level below their list or object, and
  // bounded as such.
  Status Leaf() const {
    if (open_.size() >= static_cast<size_t>(max_depth_)) return NestedTooDeep(max_depth_);
    return OkStatus();
  }

  // A member's key and its colon.
  Status Key() {
    SkipBlanks();
    if (AtEnd() || text_[pos_] != '"') return Fault();
    HV_RETURN_IF_ERROR(String());
    HV_RETURN_IF_ERROR(Leaf());
    SkipBlanks();
    if (!Take(':')) return Fault();
    return OkStatus();
  }

  Status Scalar() {
    switch (text_[pos_]) {
      case '"':
        HV_RETURN_IF_ERROR(String());
        break;
      case 't':
        HV_RETURN_IF_ERROR(Literal("true"));
        break;
      case 'f':
        HV_RETURN_IF_ERROR(Literal("false"));
        break;
      case 'n':
        HV_RETURN_IF_ERROR(Literal("null"));
        break;
      default:
        HV_RETURN_IF_ERROR(Number());
        break;
    }
    return Leaf();
  }

  Status Literal(std::string_view word) {
    for (char c : word) {
      if (!Take(c)) return Fault();
    }
    return OkStatus();
  }

  // Requires: a quote at pos_.
  Status String() {
    ++pos_;
    while (!AtEnd()) {
      const unsigned char c = Byte(pos_);
      if (c == '"') {
        ++pos_;
        return OkStatus();
      }
      if (c == '\\') {
        HV_RETURN_IF_ERROR(Escape());
      } else if (c < 0x20) {
        return Fault();
      } else if (c < 0x80) {
        ++pos_;
      } else {
        HV_RETURN_IF_ERROR(Utf8());
      }
    }
    return Fault();
  }

  // Requires: a backslash at pos_.
  Status Escape() {
    ++pos_;
    if (AtEnd()) return Fault();
    const char c = text_[pos_];
    if (c != 'u') {
      if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos) return Fault();
      ++pos_;
      return OkStatus();
    }
    ++pos_;
    // A low surrogate only follows a high one, at once. A unit out of place
    // is at fault at its last digit.
    uint32_t unit = 0;
    HV_RETURN_IF_ERROR(Hex4(unit));
    if (unit >= 0xDC00 && unit <= 0xDFFF) return FaultBefore();
    if (unit < 0xD800 || unit > 0xDBFF) return OkStatus();
    if (!Take('\\') || !Take('u')) return Fault();
    HV_RETURN_IF_ERROR(Hex4(unit));
    if (unit < 0xDC00 || unit > 0xDFFF) return FaultBefore();
    return OkStatus();
  }

  Status Hex4(uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (AtEnd()) return Fault();
      const char c = text_[pos_];
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return Fault();
      }
      out = out * 16 + digit;
    }
    return OkStatus();
  }

  // A character of two to four bytes, as UTF-8 allows them: no overlong
  // form, no surrogate, nothing above U+10FFFF.
  Status Utf8() {
    const unsigned char lead = Byte(pos_);
    unsigned char low = 0x80, high = 0xBF;
    int more = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return Fault();
    }
    ++pos_;
    for (int i = 0; i < more; ++i, ++pos_) {
      if (AtEnd() || Byte(pos_) < low || Byte(pos_) > high) return Fault();
      low = 0x80;
      high = 0xBF;
    }
    return OkStatus();
  }

  // As the reader scans a number, and then reads it: an integer that fits 64
  // bits, or a double, which it refuses past the largest.
  Status Number() {
    const size_t start = pos_;
    Take('-');
    if (AtEnd()) return Fault();
    if (text_[pos_] == '0') {
      ++pos_;
    } else if (!Digits()) {
      return Fault();
    }
    bool integer = true;
    if (Take('.')) {
      integer = false;
      if (!Digits()) return Fault();
    }
    if (Take('e') || Take('E')) {
      integer = false;
      if (!Take('+')) Take('-');
      if (!Digits()) return Fault();
    }
    const std::string_view number = text_.substr(start, pos_ - start);
    const char* first = number.data();
    const char* last = first + number.size();
    if (integer) {
      int64_t i;
      uint64_t u;
      const auto fits = number[0] == '-' ? std::from_chars(first, last, i).ec
                                         : std::from_chars(first, last, u).ec;
      if (fits == std::errc()) return OkStatus();
    }
    double d;
    if (std::from_chars(first, last, d).ec == std::errc::result_out_of_range &&
        !JsonNumberBelowDoubleRange(number)) {
      pos_ = start;
      return Fault();
    }
    return OkStatus();
  }

  // One digit or more.
  bool Digits() {
    const size_t start = pos_;
    while (!AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  std::string_view text_;
  int max_depth_;
  size_t pos_ = 0;
  std::string open_;  // the lists and objects the value at pos_ is in
};

template <typename J>
Result<J> Parse(std::string_view text, int max_depth, const JsonKeep& keep) {
  HV_RETURN_IF_ERROR(CheckJson(text, max_depth));
  typename J::parser_callback_t limit = [max_depth, &keep](
                                            int depth, typename J::parse_event_t event, J& value) {
    // The outermost value is at depth 0.
    if (depth >= max_depth) throw TooDeep{};
    if constexpr (std::is_same_v<J, nlohmann::json>) {
      if (keep) return keep(depth, event, value);
    } else {
      (void)keep;  // only plain JSON takes a keep callback
    }
    return true;
  };
  try {
    return J::parse(text, limit);
  } catch (const TooDeep&) {
    return NestedTooDeep(max_depth);
  } catch (const nlohmann::json::parse_error& e) {
    // e.what() quotes the input: only the position is passed on.
    return Error::InvalidArgument(Format("invalid JSON at byte {}", e.byte));
  } catch (const nlohmann::json::exception&) {
    return Error::InvalidArgument("invalid JSON");
  }
}

}  // namespace

Status CheckJson(std::string_view text, int max_depth) { return Checker(text, max_depth).Run(); }

bool JsonNumberBelowDoubleRange(std::string_view number) {
  const size_t e = number.find_first_of("eE");
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    // An exponent past 64 bits decides alone.
    if (ec == std::errc::result_out_of_range) return digits[0] == '-';
  }
  const std::string_view mantissa = number.substr(0, e);
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return true;  // zero
  const auto place = first < point ? static_cast<int64_t>(point - first - 1)
                                   : -static_cast<int64_t>(first - point);
  // place + exponent < 0, without the sum: the exponent may be any 64-bit
  // number, and the place is bounded by the text's length.
  return exponent < -place;
}

Result<nlohmann::json> ParseJson(std::string_view text, int max_depth, const JsonKeep& keep) {
  return Parse<nlohmann::json>(text, max_depth, keep);
}

Result<nlohmann::ordered_json> ParseOrderedJson(std::string_view text, int max_depth) {
  return Parse<nlohmann::ordered_json>(text, max_depth, nullptr);
}

}  // namespace halvane::common
