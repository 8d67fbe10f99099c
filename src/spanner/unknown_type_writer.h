// Package-private: the JSON text of a value of a type this layer does not
// know (a PROTO, an ENUM, a type added to the service later), which is
// handed out as a STRING holding that text, so that such a column never
// costs the whole result.
//
// The text is the one the JSON reader's document of the value would write
// (ParseWireJson, then dump(-1, ' ', false, replace)), written straight from
// the reply's text: no blanks, the members of each object in order of their
// names' bytes with the last of a repeated name kept, strings and numbers as
// the library writes what it reads of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "spanner/heap_budget.h"

namespace halvane::spanner {

// One writer serves the values of one read, reusing its buffers; every
// block of memory the text and the writer's own buffers take is charged to
// the read's budget before it is taken, and given back as it is freed.
class UnknownTypeWriter {
 public:
  // `budget` as HeapBudget takes it; null counts nothing.
  explicit UnknownTypeWriter(size_t* budget) : budget_(budget) {}
  ~UnknownTypeWriter();
  UnknownTypeWriter(const UnknownTypeWriter&) = delete;
  UnknownTypeWriter& operator=(const UnknownTypeWriter&) = delete;

  // The text of the value that starts at `at` in `text`; `end` is set past
  // it. Requires: the value is valid JSON (common::CheckJson); other text
  // fails as "invalid JSON". Past the budget: RESOURCE_EXHAUSTED.
  common::Result<std::string> Write(std::string_view text, size_t at, size_t& end);

 private:
  // One member of an object being written: where its name and its value
  // start, from the start of the value (which is refused past 4 GiB, far
  // past any row).
  struct ObjectMember {
    uint32_t name;
    uint32_t value;
  };
  // Where a list or an object that is a member's value starts and ends,
  // from the start of the value.
  using Span = std::pair<uint32_t, uint32_t>;

  common::Result<size_t> WriteJson(std::string& out, size_t at, int depth);
  common::Result<size_t> Close(size_t last, char closing) const;
  common::Result<size_t> WriteList(std::string& out, size_t at, int depth);
  common::Result<size_t> WriteObject(std::string& out, size_t at, int depth);
  common::Status AddMember(ObjectMember member);
  size_t MemberValueEnd(size_t at) const;
  common::Status FindMemberValueEnds(size_t start, size_t end);
  common::Status Room(std::string& out, size_t more);
  common::Status Append(std::string& out, std::string_view piece);
  common::Status Spend(size_t bytes);

  HeapBudget budget_;
  std::string_view text_;
  size_t start_ = 0;  // of the value being written
  // The members of the objects open, each object's behind those of the
  // objects around it.
  std::vector<ObjectMember> members_;
  std::vector<Span> member_value_ends_;
};

}  // namespace halvane::spanner
