// The memo of full-context predictions: answers the LL pass gave before on
// the same thread, given again without the work. One memo per thread,
// bounded; only the budgeted simulator reads and fills it.
//
// Written against internals of the ANTLR 4.9 C++ runtime (what the runtime's
// full-context prediction reads), which other releases change without notice;
// the build takes no other release (cmake/antlr4_runtime.cmake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"

namespace antlr4 {
class RuleContext;
class TokenStream;
}  // namespace antlr4

namespace halvane::parsegen {

// Full-context predictions made before on this thread, given again without
// the work. Such a prediction reads only the decision, the stack of rule
// invocations it starts from, the precedence of the innermost left-recursive
// rule (precedence predicates read nothing else; the grammar has no other
// predicates) and the types of the tokens it looks at, one after the other.
// So an entry whose tokens all come again is what the prediction would
// answer. Console texts are parsed again and again: each Tab parses the
// text before the cursor, which usually ends in a syntax error and so takes
// the LL pass, where these predictions are made.
//
// Invariants:
// 1. Under one key no entry's tokens begin another's: a prediction that
//    stopped after some tokens stops there whatever follows.
// 2. size_ counts the entries and stays at most kMaxEntries; a memo that
//    would grow past it starts again empty.
class FullContextMemo {
 public:
  struct Entry {
    std::vector<size_t> tokens;  // types, from the decision's first token on
    size_t alt;
    uint64_t work;  // closure steps the prediction took
  };

  static FullContextMemo& ThisThread();

  static std::string Key(size_t decision, int precedence, const antlr4::RuleContext* ctx);

  // The entry under `key` whose tokens come next in `input` from `start`,
  // or null. Reads no token past the first that differs, which the
  // prediction itself would read too; leaves the stream where it was.
  const Entry* Find(const std::string& key, antlr4::TokenStream& input, size_t start);

  void Add(std::string key, Entry entry);

 private:
  // About 200 bytes each: the memo stays under a megabyte per thread.
  static constexpr size_t kMaxEntries = 4096;
  // Keys spell the rule invocations that the text's nesting chose, so the
  // hash is seeded per process.
  absl::flat_hash_map<std::string, std::vector<Entry>> entries_;
  size_t size_ = 0;
};

}  // namespace halvane::parsegen
