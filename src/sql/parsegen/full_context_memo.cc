/*
 * Answers full-context predictions again from a memo kept per thread. Key packs the decision, the
 * precedence and each invoking state up to the root into raw bytes. Find matches stored token
 * types against the stream, and Add appends, emptying the whole memo once it is full.
 */
#include "sql/parsegen/full_context_memo.h"

#include <utility>

#include "antlr4-runtime.h"

namespace halvane::parsegen {

FullContextMemo& FullContextMemo::ThisThread() {
  thread_local FullContextMemo memo;
  return memo;
}

std::string FullContextMemo::Key(size_t decision, int precedence, const antlr4::RuleContext* ctx) {
  std::string key;
  auto put = [&key](size_t value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof(value));
  };
  put(decision);
  put(static_cast<size_t>(precedence));
  // Walks parent links to the root, so contexts with the same chain of invoking states share one
  // key.
  for (; ctx != nullptr; ctx = static_cast<const antlr4::RuleContext*>(ctx->parent)) {
    put(ctx->invokingState);
  }
  return key;
}

const FullContextMemo::Entry* FullContextMemo::Find(const std::string& key,
                                                    antlr4::TokenStream& input, size_t start) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  const size_t at = input.index();
  input.seek(start);
  const Entry* found = nullptr;
  for (const Entry& entry : it->second) {
    size_t same = 0;
    while (same < entry.tokens.size() &&
           input.LA(static_cast<ssize_t>(same) + 1) == entry.tokens[same]) {
      ++same;
    }
    if (same == entry.tokens.size()) {
      found = &entry;
      break;
    }
  }
  // Seeks back on a miss too, so the caller sees the stream unmoved.
  input.seek(at);
  return found;
}

void FullContextMemo::Add(std::string key, Entry entry) {
  // There is no eviction: the 4097th Add clears everything first, which leaves size_ at 1.
  if (size_ >= kMaxEntries) {
    entries_.clear();
    size_ = 0;
  }
  entries_[std::move(key)].push_back(std::move(entry));
  ++size_;
}

}  // namespace halvane::parsegen
