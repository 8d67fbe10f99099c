// The one way the program reads JSON: text into a document with a nesting
// bound, and scalar values with one rule per type, so that every decoder
// (service replies, the configuration file, the schema wire form, Spanner
// replies) accepts and refuses the same values.
//
// Scalar rules: an integer is a JSON integer (no fraction, no exponent, no
// text) within the signed 64-bit range; a boolean is true or false (no
// number); a string is a JSON string. JSON null is none of them: callers
// decide what null means for them. J is nlohmann::json or ordered_json.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halvane::common {

// Copying, printing and destroying a document recurse, so documents nested
// deeper than any real reply or file are refused.
inline constexpr int kMaxJsonDepth = 256;

// Decides, as the parser finishes each value (and reads each key), whether it
// stays in the document; `depth` and `event` are those of nlohmann's parser
// callback. Lets a reader drop what it will never use while the text is
// read, instead of holding all of it, or change a value as it is read. A
// member refused after its key was kept leaves its object without that key,
// an earlier member of the same key included.
using JsonKeep =
    std::function<bool(int depth, nlohmann::json::parse_event_t event, nlohmann::json& value)>;

// Parses `text`. Errors are InvalidArgument: "invalid JSON at byte N" (the
// input is never quoted, since it may hold a secret) or "JSON nested more
// than N levels deep". Text that is not JSON is found by CheckJson first, so
// refusing it costs nothing in step with it.
Result<nlohmann::json> ParseJson(std::string_view text, int max_depth = kMaxJsonDepth,
                                 const JsonKeep& keep = nullptr);
// The same, keeping the members of objects in document order.
Result<nlohmann::ordered_json> ParseOrderedJson(std::string_view text,
                                                int max_depth = kMaxJsonDepth);

// Whether `text` is one JSON value (blanks around it allowed) that ParseJson
// reads, nested no deeper than `max_depth`, with ParseJson's errors; nothing
// is built. The JSON reader's own errors copy what it read of the token at
// fault, written out (a newline as "<U+000A>"): tens of times the bytes of a
// long string or run of blanks. Here an error costs nothing.
Status CheckJson(std::string_view text, int max_depth = kMaxJsonDepth);

// Whether `number`, a JSON number whose value a double cannot hold, is below
// the smallest one (the JSON reader reads it as zero) rather than above the
// largest (it refuses it): the power of ten of its first digit that is not
// zero, with its exponent, is negative. Any exponent, however long, is read
// without overflow.
bool JsonNumberBelowDoubleRange(std::string_view number);

// Why a value could not be read as the wanted type.
enum class JsonFault { kNone, kWrongType, kOutOfRange };

template <typename J>
JsonFault ReadJsonValue(const J& v, int64_t& out) {
  if (!v.is_number_integer()) return JsonFault::kWrongType;
  if (v.is_number_unsigned()) {
    const auto u = v.template get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return JsonFault::kOutOfRange;
    }
    out = static_cast<int64_t>(u);
    return JsonFault::kNone;
  }
  out = v.template get<int64_t>();
  return JsonFault::kNone;
}

template <typename J>
JsonFault ReadJsonValue(const J& v, bool& out) {
  if (!v.is_boolean()) return JsonFault::kWrongType;
  out = v.template get<bool>();
  return JsonFault::kNone;
}

template <typename J>
JsonFault ReadJsonValue(const J& v, std::string& out) {
  if (!v.is_string()) return JsonFault::kWrongType;
  out = v.template get<std::string>();
  return JsonFault::kNone;
}

// The member `key` of an object, or nullptr when `object` is not an object
// or has no such member.
template <typename J>
const J* FindJsonMember(const J& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// Reads an optional member: absent or null leaves `out` as it is. False when
// the value breaks the type's rule.
template <typename J, typename T>
bool ReadJsonMember(const J& object, std::string_view key, T& out) {
  const J* v = FindJsonMember(object, key);
  if (v == nullptr || v->is_null()) return true;
  return ReadJsonValue(*v, out) == JsonFault::kNone;
}

}  // namespace halvane::common
