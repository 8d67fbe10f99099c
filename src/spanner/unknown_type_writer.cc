#include "spanner/unknown_type_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/json_reader.h"
#include "spanner/json_text.h"

namespace halvane::spanner {

using common::Error;
using common::Result;
using common::Status;
namespace jt = json_text;

namespace {

constexpr size_t kNone = std::string_view::npos;

Error Invalid() { return Error::InvalidArgument("invalid JSON"); }

// Writes `number` as the JSON library writes the value ParseWireJson reads
// it as (a signed zero is -0.0), into `buffer`; where the text ends.
char* WriteNumber(const jt::Number& number, char* buffer, char* buffer_end) {
  if (const auto* i = std::get_if<int64_t>(&number); i != nullptr && *i == 0) {
    return nlohmann::detail::to_chars(buffer, buffer_end, -0.0);
  }
  if (const auto* d = std::get_if<double>(&number)) {
    // The library's own writer of floats, which dump() calls.
    return nlohmann::detail::to_chars(buffer, buffer_end, *d);
  }
  return std::visit([&](auto v) { return std::to_chars(buffer, buffer_end, v).ptr; }, number);
}

}  // namespace

UnknownTypeWriter::~UnknownTypeWriter() {
  budget_.GiveBack(VectorHeapBytes<ObjectMember>(members_.capacity()) +
                   VectorHeapBytes<Span>(member_value_ends_.capacity()));
}

Result<std::string> UnknownTypeWriter::Write(std::string_view text, size_t at, size_t& end) {
  text_ = text;
  start_ = at;
  const size_t value_end = jt::ValueEnd(text_, at);
  if (value_end - at > std::numeric_limits<uint32_t>::max()) return OverBudget("value");
  HV_RETURN_IF_ERROR(FindMemberValueEnds(at, value_end));
  std::string out;
  // Most text comes out as long as it came, but for its blanks.
  HV_RETURN_IF_ERROR(Room(out, value_end - at));
  HV_ASSIGN_OR_RETURN(end, WriteJson(out, at, 0));
  return out;
}

// Writes the value at `at`; where its text ends.
Result<size_t> UnknownTypeWriter::WriteJson(std::string& out, size_t at, int depth) {
  if (at >= text_.size() || depth > common::kMaxJsonDepth) return Invalid();
  switch (text_[at]) {
    case '"': {
      const size_t end = jt::ValueEnd(text_, at);
      if (end - at < 2 || text_[end - 1] != '"') return Invalid();
      HV_RETURN_IF_ERROR(Room(out, end - at));
      jt::AppendWrittenString(out, text_.substr(at, end - at));
      return end;
    }
    case '[':
      return WriteList(out, at, depth);
    case '{':
      return WriteObject(out, at, depth);
    case 't':
    case 'f':
    case 'n': {
      const std::string_view word =
          text_[at] == 't' ? "true" : (text_[at] == 'f' ? "false" : "null");
      if (text_.compare(at, word.size(), word) != 0) return Invalid();
      HV_RETURN_IF_ERROR(Append(out, word));
      return at + word.size();
    }
    default: {
      const size_t end = jt::ValueEnd(text_, at);
      jt::Number number;
      if (!jt::ParseNumber(text_.substr(at, end - at), number)) return Invalid();
      char buffer[64];
      char* written = WriteNumber(number, buffer, buffer + sizeof(buffer));
      HV_RETURN_IF_ERROR(Append(out, std::string_view(buffer, written - buffer)));
      return end;
    }
  }
}

// Where a list or an object ends whose last item ended at `last`.
Result<size_t> UnknownTypeWriter::Close(size_t last, char closing) const {
  const size_t end = jt::SkipBlanks(text_, last);
  if (end >= text_.size() || text_[end] != closing) return Invalid();
  return end + 1;
}

Result<size_t> UnknownTypeWriter::WriteList(std::string& out, size_t at, int depth) {
  HV_RETURN_IF_ERROR(Append(out, "["));
  size_t end = at + 1;
  for (size_t item = jt::FirstItem(text_, at); item != kNone; item = jt::NextItem(text_, end)) {
    if (end != at + 1) HV_RETURN_IF_ERROR(Append(out, ","));
    HV_ASSIGN_OR_RETURN(end, WriteJson(out, item, depth + 1));
  }
  HV_RETURN_IF_ERROR(Append(out, "]"));
  return Close(end, ']');
}

Result<size_t> UnknownTypeWriter::WriteObject(std::string& out, size_t at, int depth) {
  const size_t first = members_.size();
  size_t end = at + 1;
  for (size_t item = jt::FirstItem(text_, at); item != kNone; item = jt::NextItem(text_, end)) {
    if (text_[item] != '"') return Invalid();
    const size_t key_end = jt::ValueEnd(text_, item);
    const size_t colon = jt::SkipBlanks(text_, key_end);
    if (colon >= text_.size() || text_[colon] != ':') return Invalid();
    const size_t value = jt::SkipBlanks(text_, colon + 1);
    if (value >= text_.size()) return Invalid();
    HV_RETURN_IF_ERROR(
        AddMember({static_cast<uint32_t>(item - start_), static_cast<uint32_t>(value - start_)}));
    end = MemberValueEnd(value);
  }
  HV_ASSIGN_OR_RETURN(end, Close(end, '}'));
  const size_t last = members_.size();
  auto name = [&](const ObjectMember& m) {
    const size_t at = start_ + m.name;
    return text_.substr(at, jt::ValueEnd(text_, at) - at);
  };
  // By name, and a repeated name by place: the last of each name is kept.
  std::sort(members_.begin() + static_cast<ptrdiff_t>(first), members_.end(),
            [&](const ObjectMember& a, const ObjectMember& b) {
              const int c = jt::CompareStrings(name(a), name(b));
              return c != 0 ? c < 0 : a.name < b.name;
            });
  HV_RETURN_IF_ERROR(Append(out, "{"));
  bool written = false;
  for (size_t i = first; i < last; ++i) {
    // Objects within add their members behind these, and take them off
    // again, so these are read by place.
    const ObjectMember member = members_[i];
    if (i + 1 < last && jt::CompareStrings(name(member), name(members_[i + 1])) == 0) continue;
    if (written) HV_RETURN_IF_ERROR(Append(out, ","));
    written = true;
    const std::string_view member_name = name(member);
    HV_RETURN_IF_ERROR(Room(out, member_name.size() + 1));
    jt::AppendWrittenString(out, member_name);
    out += ':';
    HV_RETURN_IF_ERROR(WriteJson(out, start_ + member.value, depth + 1));
  }
  members_.resize(first);
  HV_RETURN_IF_ERROR(Append(out, "}"));
  return end;
}

Status UnknownTypeWriter::AddMember(ObjectMember member) {
  if (members_.size() == members_.capacity()) {
    const size_t old = members_.capacity();
    const size_t capacity = std::max<size_t>(8, 2 * old);
    HV_RETURN_IF_ERROR(Spend(VectorHeapBytes<ObjectMember>(capacity)));
    members_.reserve(capacity);
    budget_.GiveBack(VectorHeapBytes<ObjectMember>(old));
  }
  members_.push_back(member);
  return common::OkStatus();
}

// Where the member value at `at` ends: a list or an object from the ends
// found before (FindMemberValueEnds).
size_t UnknownTypeWriter::MemberValueEnd(size_t at) const {
  if (text_[at] != '[' && text_[at] != '{') return jt::ValueEnd(text_, at);
  const auto start = static_cast<uint32_t>(at - start_);
  auto it = std::lower_bound(member_value_ends_.begin(), member_value_ends_.end(), start,
                             [](const Span& span, uint32_t s) { return span.first < s; });
  if (it == member_value_ends_.end() || it->first != start) return jt::ValueEnd(text_, at);
  return start_ + it->second;
}

// Finds where each list or object in text_[start, end) that is the value of
// a member starts and ends. An object's members are found before they are
// written, in order of name; finding the end of such a value by reading it
// would read it again for each object around it.
Status UnknownTypeWriter::FindMemberValueEnds(size_t start, size_t end) {
  static constexpr jt::ByteSet kOpenOrClose("\"[]{}");
  const std::string_view text = text_.substr(0, end);
  // Whether the list or object opening at `open` is a member's value: a
  // colon comes before it.
  auto member_value = [&](size_t open) {
    size_t p = open;
    while (p > start && jt::IsBlank(text[p - 1])) --p;
    return p > start && text[p - 1] == ':';
  };
  member_value_ends_.clear();
  size_t count = 0;
  for (size_t p = kOpenOrClose.Find(text, start); p != kNone; p = kOpenOrClose.Find(text, p)) {
    if (text[p] == '"') {
      p = jt::ValueEnd(text, p);
      continue;
    }
    if ((text[p] == '[' || text[p] == '{') && member_value(p)) ++count;
    ++p;
  }
  if (count == 0) return common::OkStatus();
  if (count > member_value_ends_.capacity()) {
    const size_t old = member_value_ends_.capacity();
    HV_RETURN_IF_ERROR(Spend(VectorHeapBytes<Span>(count)));
    member_value_ends_.reserve(count);
    budget_.GiveBack(VectorHeapBytes<Span>(old));
  }
  // The open lists and objects: for each, its place in member_value_ends_,
  // or kNone when it is no member's value.
  std::array<size_t, common::kMaxJsonDepth + 1> open;
  size_t depth = 0;
  for (size_t p = kOpenOrClose.Find(text, start); p != kNone; p = kOpenOrClose.Find(text, p)) {
    const char c = text[p];
    if (c == '"') {
      p = jt::ValueEnd(text, p);
      continue;
    }
    if (c == '[' || c == '{') {
      if (depth == open.size()) return Invalid();
      const bool member = member_value(p);
      open[depth++] = member ? member_value_ends_.size() : kNone;
      if (member) member_value_ends_.emplace_back(static_cast<uint32_t>(p - start_), 0);
    } else {
      if (depth == 0) return Invalid();
      if (const size_t i = open[--depth]; i != kNone) {
        member_value_ends_[i].second = static_cast<uint32_t>(p + 1 - start_);
      }
    }
    ++p;
  }
  return common::OkStatus();
}

// Makes room in `out` for `more` bytes, charging the block it takes.
Status UnknownTypeWriter::Room(std::string& out, size_t more) {
  const size_t needed = out.size() + more;
  const size_t old = out.capacity();
  if (needed <= old) return common::OkStatus();
  // A string holds up to 15 bytes in itself; a block holds its capacity and
  // the terminating zero.
  const size_t capacity = std::max(needed, 2 * old);
  HV_RETURN_IF_ERROR(Spend(HeapBytes(capacity + 1)));
  out.reserve(capacity);
  if (old > 15) budget_.GiveBack(HeapBytes(old + 1));
  return common::OkStatus();
}

Status UnknownTypeWriter::Append(std::string& out, std::string_view piece) {
  HV_RETURN_IF_ERROR(Room(out, piece.size()));
  out.append(piece);
  return common::OkStatus();
}

Status UnknownTypeWriter::Spend(size_t bytes) {
  if (!budget_.Take(bytes)) return OverBudget("value");
  return common::OkStatus();
}

}  // namespace halvane::spanner
