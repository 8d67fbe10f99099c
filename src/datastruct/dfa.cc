/*
 * Builds and queries a trie whose edges carry folded code points. AddNode is the one place words
 * enter: AddNodes and AddNodesFromSlice only feed it, and NewDFA uses AddNodes. Scan walks the
 * text from the root and remembers the deepest terminal node it passes. Completion first walks to
 * the node of the prefix, then lists every terminal node below it.
 */
#include "datastruct/dfa.h"

#include <utility>

#include "common/fatal.h"
#include "common/format.h"
#include "common/utf8.h"

namespace halvane::datastruct {

DFANode::~DFANode() {
  // Tear down iteratively: a long word would otherwise recurse once per
  // character through the children's destructors.
  std::vector<std::unique_ptr<DFANode>> pending;
  // Children are moved out of the map before it is cleared, so that clearing destroys empty
  // pointers rather than whole subtrees.
  for (auto& [rune, child] : Next) pending.push_back(std::move(child));
  Next.clear();
  while (!pending.empty()) {
    std::unique_ptr<DFANode> node = std::move(pending.back());
    pending.pop_back();
    // Each popped node loses its children before it is destroyed at the end of the iteration, so
    // its own destructor finds an empty map.
    for (auto& [rune, child] : node->Next) pending.push_back(std::move(child));
    node->Next.clear();
  }
}

std::unique_ptr<DFANode> NewDFANode(int32_t rune) { return std::make_unique<DFANode>(rune); }

std::unique_ptr<DFANode> NewDFA(const std::optional<DFAWords>& words) {
  auto root = NewDFANode(0);
  if (words.has_value()) {
    common::Status status = root->AddNodes(*words);
    // Only fixed tables come here, so a conflict stops the process.
    if (!status.ok()) common::Fatal(status.error().message());
  }
  return root;
}

common::Status DFANode::AddNode(std::string_view word, int64_t tag) {
  DFANode* node = this;
  for (char32_t c : common::DecodeUtf8(word)) {
    int32_t r = RuneToLowerCase(static_cast<int32_t>(c));
    auto it = node->Next.find(r);
    if (it == node->Next.end()) it = node->Next.emplace(r, NewDFANode(r)).first;
    node = it->second.get();
  }
  // Terminal is set before the conflict check, so a conflicting word still ends up terminal while
  // its node keeps its first tag.
  node->Terminal = true;
  if (node->Tag != -1 && node->Tag != tag) {
    return common::Error::AlreadyExists(
        common::Format("Conflicting tags on DFA node with rune {}",
                       common::Char(static_cast<char32_t>(node->Rune))));
  }
  node->Tag = tag;
  return common::OkStatus();
}

common::Status DFANode::AddNodes(const DFAWords& words) {
  std::optional<common::Error> first;
  for (const auto& [word, tag] : words) {
    common::Status status = AddNode(word, tag);
    if (!status.ok() && !first.has_value()) first = std::move(status).error();
  }
  if (first.has_value()) return std::move(*first);
  return common::OkStatus();
}

common::Status DFANode::AddNodesFromSlice(const std::vector<std::string>& words) {
  DFAWords positions;
  // A duplicate overwrites its map entry, so it gets its last index and never causes a conflict.
  for (size_t i = 0; i < words.size(); ++i) positions[words[i]] = static_cast<int64_t>(i);
  return AddNodes(positions);
}

DFAScanResult DFANode::Scan(std::u32string_view text) const {
  DFAScanResult result;
  const DFANode* node = this;
  size_t consumed = 0;
  size_t longest = 0;
  for (char32_t c : text) {
    auto it = node->Next.find(RuneToLowerCase(static_cast<int32_t>(c)));
    if (it == node->Next.end()) break;
    node = it->second.get();
    ++consumed;
    if (node->Terminal) {
      result.tag = node->Tag;
      // With words "ab" (tag 1) and "abcd" (tag 2), the text "ABCx" passes terminal "ab" and then
      // "c", and stops at "x". The result is tag 1 and length 2.
      longest = consumed;
    }
  }
  // The walked edges spell the folded prefix of `text`.
  result.matched.reserve(longest);
  for (size_t i = 0; i < longest; ++i) {
    result.matched.push_back(static_cast<char32_t>(RuneToLowerCase(static_cast<int32_t>(text[i]))));
  }
  return result;
}

std::vector<std::string> DFANode::Completion(std::u32string_view incomplete) const {
  std::vector<std::string> completions;
  if (incomplete.empty()) return completions;
  const DFANode* node = this;
  std::u32string prefix;  // folded characters walked, without the last one
  for (char32_t c : incomplete) {
    auto it = node->Next.find(RuneToLowerCase(static_cast<int32_t>(c)));
    if (it == node->Next.end()) return completions;
    // This records the node being left, never the one being entered. After "Ab" the prefix is "a",
    // and the first frame then adds "b" itself.
    if (node != this) prefix.push_back(static_cast<char32_t>(node->Rune));
    node = it->second.get();
  }

  // Pre-order walk with an explicit stack; each entry carries the length of
  // `word` at its parent so siblings can truncate back to it.
  struct Frame {
    const DFANode* node;
    size_t parent_length;
  };
  std::u32string word = prefix;
  std::vector<Frame> stack{{node, prefix.size()}};
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    // Truncating back to the parent's length removes the characters of a sibling's subtree walked
    // earlier.
    word.resize(frame.parent_length);
    word.push_back(static_cast<char32_t>(frame.node->Rune));
    // The folded word is compared with the text as typed, so "Ab" still lists "ab".
    if (frame.node->Terminal && word != incomplete) {
      completions.push_back(common::EncodeUtf8(word));
    }
    // Pushed last first, so that the smallest rune's words come out first.
    for (auto it = frame.node->Next.rbegin(); it != frame.node->Next.rend(); ++it) {
      stack.push_back({it->second.get(), word.size()});
    }
  }
  return completions;
}

}  // namespace halvane::datastruct
