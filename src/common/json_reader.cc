#include "common/json_reader.h"

#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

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

// ---------------------------------------------------------------------------
// Building the document

// Builds a document from the JSON reader's SAX events in time linear in the
// text. The reader's own builder with a callback, each time an object ends,
// looks through the whole list or object that holds it for a dropped value,
// and ordered objects find each key by a scan: a list of n objects, or an
// ordered object of n members, cost n squared.
//
// The keep callback is offered the events, depths and values that callback
// builder offers. What stays in the document is what stays there, except
// that a member refused after its key was kept is left out at once, where
// that builder leaves a "discarded" value in its place (and drops it only
// when some later object in the same parent ends): the earlier value of a
// repeated key is gone either way, and an object offered at its end holds no
// such value.
//
// Invariants:
//  1. open_ holds one frame for each list and object begun and not yet ended;
//     an event's depth is open_.size() (one less for the end of a container),
//     as that builder counts it.
//  2. A frame's `value` is null when its container is not in the document
//     (refused at its start, under a refused key, or inside a container that
//     is not); otherwise it points into the document, and its parent gains no
//     member while it is open, so the pointer holds.
//  3. Values are offered to the callback only inside a container whose start
//     was kept (frame.kept), and only values offered and kept are placed.
//  4. The members of an open ordered object are gathered in its frame's
//     scratch and moved into the object when it ends, at its final size: the
//     object's own vector copies its members whole each time it grows (their
//     keys are const), where the scratch moves them.
//
// Ordered documents take no keep callback: nothing is refused in them.
template <typename J>
class DocumentBuilder {
 public:
  using Keep = std::function<bool(int depth, nlohmann::json::parse_event_t event, J& value)>;
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  // Requires: `root` is null, and it and `keep` outlive the builder.
  DocumentBuilder(J& root, int max_depth, const Keep* keep)
      : root_(root), max_depth_(max_depth), keep_(keep) {}

  bool null() { return Value(J(nullptr)); }
  bool boolean(bool b) { return Value(J(b)); }
  bool number_integer(number_integer_t n) { return Value(J(n)); }
  bool number_unsigned(number_unsigned_t n) { return Value(J(n)); }
  bool number_float(number_float_t n, const string_t&) { return Value(J(n)); }
  bool string(string_t& s) { return Value(J(std::move(s))); }
  bool binary(binary_t& b) { return Value(J(std::move(b))); }
  bool start_object(std::size_t) { return Open(ValueKind::object, Event::object_start); }
  bool start_array(std::size_t) { return Open(ValueKind::array, Event::array_start); }
  bool end_object() { return Close(Event::object_end); }
  bool end_array() { return Close(Event::array_end); }
  bool key(string_t& key);

  // The reader's errors leave it as they would leave J::parse.
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  using Event = nlohmann::json::parse_event_t;
  using ValueKind = typename J::value_t;
  using Object = typename J::object_t;
  static constexpr bool kOrdered = std::is_same_v<J, nlohmann::ordered_json>;
  // Below this many members an ordered object's keys are compared one by one.
  static constexpr size_t kIndexFrom = 16;

  // The members of an open ordered object, and once there are kIndexFrom of
  // them, their positions hashed by key.
  struct Scratch {
    using Members = std::vector<std::pair<string_t, J>>;
    struct KeyHash {
      const Members* members;
      size_t operator()(size_t at) const {
        return absl::Hash<std::string_view>{}((*members)[at].first);
      }
    };
    struct KeyEq {
      const Members* members;
      bool operator()(size_t a, size_t b) const {
        return (*members)[a].first == (*members)[b].first;
      }
    };

    Scratch() : index(0, KeyHash{&members}, KeyEq{&members}) {}
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    Members members;
    absl::flat_hash_set<size_t, KeyHash, KeyEq> index;
  };

  struct Frame {
    bool kept;                           // its start was kept
    J* value;                            // where it is in the document, or null
    Scratch* scratch;                    // ordered objects in the document
    bool key_kept = false;               // objects: the current member's key was kept
    string_t key{};                      // objects: the current member's key, until it is placed
    typename Object::iterator member{};  // plain objects: the member last placed
  };

  int Depth() const { return static_cast<int>(open_.size()); }

  void Guard(int depth) const {
    if (depth >= max_depth_) throw TooDeep{};
  }

  bool Fire(int depth, Event event, J& value) const {
    if constexpr (kOrdered) {
      return true;
    } else {
      return keep_ == nullptr || !*keep_ || (*keep_)(depth, event, value);
    }
  }

  bool Open(ValueKind kind, Event event);
  bool Close(Event event);
  bool Value(J value);
  // Puts a value kept by the callback where the text has it; where it stays
  // in the document, or null.
  J* Place(J value);
  // A member of an object in the document: its key was kept.
  J* PlaceMember(Frame& object, J value);
  // The current member of the innermost object is left out: not placed, or
  // (`placed`) refused at its end.
  void DropMember(bool placed);

  J& root_;
  const int max_depth_;
  const Keep* const keep_;
  std::vector<Frame> open_;
  // Scratches of the open ordered objects, innermost last, then spare ones
  // kept for the next objects.
  std::vector<std::unique_ptr<Scratch>> scratch_;
  size_t scratch_open_ = 0;
  J discarded_ = J(ValueKind::discarded);  // what starts are offered, as by the reader's builder
};

template <typename J>
bool DocumentBuilder<J>::key(string_t& key) {
  Frame& object = open_.back();
  const int depth = Depth();
  Guard(depth);
  object.key_kept = true;
  if constexpr (!kOrdered) {
    if (keep_ != nullptr && *keep_) {
      J offered(key);
      object.key_kept = (*keep_)(depth, Event::key, offered);
    }
  }
  if (object.key_kept && object.value != nullptr) object.key = std::move(key);
  return true;
}

template <typename J>
bool DocumentBuilder<J>::Open(ValueKind kind, Event event) {
  const int depth = Depth();
  Guard(depth);
  const bool kept = Fire(depth, event, discarded_);
  J* value = nullptr;
  if (kept) {
    value = Place(J(kind));
  } else {
    DropMember(/*placed=*/false);
  }
  Scratch* scratch = nullptr;
  if constexpr (kOrdered) {
    if (kind == ValueKind::object && value != nullptr) {
      if (scratch_open_ == scratch_.size()) scratch_.push_back(std::make_unique<Scratch>());
      scratch = scratch_[scratch_open_++].get();
    }
  }
  open_.push_back(Frame{kept, value, scratch});
  return true;
}

template <typename J>
bool DocumentBuilder<J>::Close(Event event) {
  Frame& frame = open_.back();
  const int depth = Depth() - 1;
  if (frame.value == nullptr) {
    open_.pop_back();
    return true;
  }
  if constexpr (kOrdered) {
    if (frame.scratch != nullptr) {
      auto& members = frame.scratch->members;
      auto& object = frame.value->template get_ref<Object&>();
      object.reserve(members.size());
      for (auto& [key, value] : members) object.emplace_back(std::move(key), std::move(value));
      members.clear();
      frame.scratch->index.clear();
      --scratch_open_;
    }
  }
  const bool kept = Fire(depth, event, *frame.value);
  open_.pop_back();
  if (!kept) {
    if (open_.empty()) {
      root_ = J();
    } else if (open_.back().value->is_array()) {
      open_.back().value->template get_ref<typename J::array_t&>().pop_back();
    } else {
      DropMember(/*placed=*/true);
    }
  }
  return true;
}

template <typename J>
bool DocumentBuilder<J>::Value(J value) {
  const int depth = Depth();
  Guard(depth);
  if (!open_.empty() && !open_.back().kept) return true;
  if (Fire(depth, Event::value, value)) {
    Place(std::move(value));
  } else {
    DropMember(/*placed=*/false);
  }
  return true;
}

template <typename J>
J* DocumentBuilder<J>::Place(J value) {
  if (open_.empty()) {
    root_ = std::move(value);
    return &root_;
  }
  Frame& parent = open_.back();
  if (parent.value == nullptr) return nullptr;
  if (parent.value->is_array()) {
    auto& array = parent.value->template get_ref<typename J::array_t&>();
    array.push_back(std::move(value));
    return &array.back();
  }
  if (!parent.key_kept) return nullptr;
  return PlaceMember(parent, std::move(value));
}

template <typename J>
J* DocumentBuilder<J>::PlaceMember(Frame& object, J value) {
  if constexpr (!kOrdered) {
    auto& members = object.value->template get_ref<Object&>();
    object.member = members.insert_or_assign(std::move(object.key), std::move(value)).first;
    return &object.member->second;
  } else {
    // A repeated key keeps the place of its first member and takes the last
    // value, as the reader's ordered objects do.
    auto& members = object.scratch->members;
    auto& index = object.scratch->index;
    size_t at = members.size();
    if (members.size() < kIndexFrom) {
      for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == object.key) {
          at = i;
          break;
        }
      }
    }
    if (at < members.size()) {
      members[at].second = std::move(value);
      return &members[at].second;
    }
    members.emplace_back(std::move(object.key), std::move(value));
    if (members.size() == kIndexFrom) {
      for (size_t i = 0; i < members.size(); ++i) index.insert(i);
    } else if (members.size() > kIndexFrom) {
      // Added first and taken back when the key is there already: the index
      // holds positions and reads their keys from the members.
      auto [found, added] = index.insert(members.size() - 1);
      if (!added) {
        members[*found].second = std::move(members.back().second);
        members.pop_back();
        return &members[*found].second;
      }
    }
    return &members.back().second;
  }
}

template <typename J>
void DocumentBuilder<J>::DropMember(bool placed) {
  if constexpr (!kOrdered) {
    if (open_.empty()) return;
    Frame& object = open_.back();
    if (object.value == nullptr || !object.value->is_object() || !object.key_kept) return;
    // The reader's builder empties the member when its key is kept, so an
    // earlier value of the same key goes too.
    auto& members = object.value->template get_ref<Object&>();
    if (placed) {
      members.erase(object.member);
    } else {
      members.erase(object.key);
    }
  }
}

template <typename J>
Result<J> Parse(std::string_view text, int max_depth,
                const typename DocumentBuilder<J>::Keep* keep) {
  HV_RETURN_IF_ERROR(CheckJson(text, max_depth));
  J document;
  DocumentBuilder<J> builder(document, max_depth, keep);
  try {
    // Handlers never return false: a fault throws, as under J::parse.
    if (!J::sax_parse(text, &builder, nlohmann::json::input_format_t::json, /*strict=*/true,
                      /*ignore_comments=*/false)) {
      return Error::InvalidArgument("invalid JSON");
    }
  } catch (const TooDeep&) {
    return NestedTooDeep(max_depth);
  } catch (const nlohmann::json::parse_error& e) {
    // e.what() quotes the input: only the position is passed on.
    return Error::InvalidArgument(Format("invalid JSON at byte {}", e.byte));
  } catch (const nlohmann::json::exception&) {
    return Error::InvalidArgument("invalid JSON");
  }
  return document;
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
  return Parse<nlohmann::json>(text, max_depth, &keep);
}

Result<nlohmann::ordered_json> ParseOrderedJson(std::string_view text, int max_depth) {
  return Parse<nlohmann::ordered_json>(text, max_depth, nullptr);
}

}  // namespace halvane::common
