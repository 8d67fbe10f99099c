// DFANode: a trie over code points whose words carry integer tags, with
// longest-prefix Scan and prefix Completion. ASCII A-Z are folded to a-z when
// words are added and when text is matched; no other character is folded.
//
// A trie is owned by whoever built it and each node owns its children. Scan
// and Completion do not change the trie, so a trie may be read from several
// threads once it is built. Walks are iterative: word length is unbounded.
//
// Words come from schemas and other input, so both maps are ordered: no
// choice of words or characters can pile them into one hash bucket, and
// conflicts and completions come in one order on every run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace halvane::datastruct {

// Word to tag, in byte order.
using DFAWords = std::map<std::string, int64_t>;

struct DFAScanResult {
  int64_t tag = -1;        // tag of the longest matched word; -1 when none
  std::u32string matched;  // the word's characters, folded; empty when none
};

class DFANode {
 public:
  explicit DFANode(int32_t rune) : Rune(rune) {}
  ~DFANode();
  DFANode(const DFANode&) = delete;
  DFANode& operator=(const DFANode&) = delete;

  // Adds `word` (UTF-8) with `tag`. When the word is already present with
  // another tag (not -1), the word stays in the trie with its first tag and
  // the result is an error "Conflicting tags on DFA node with rune %c".
  common::Status AddNode(std::string_view word, int64_t tag);

  // Adds every entry in the map's order; every word is added even when some
  // conflict. The result is the first conflict, if any.
  common::Status AddNodes(const DFAWords& words);

  // Adds each word with its 0-based position in the list as its tag (a word
  // listed twice keeps its last position).
  common::Status AddNodesFromSlice(const std::vector<std::string>& words);

  // The longest prefix of `text` that is a word, with its tag.
  DFAScanResult Scan(std::u32string_view text) const;

  // Every word that begins with the folded `incomplete`, folded, in code
  // point order (so each word before its extensions); a word equal to
  // `incomplete` as typed is left out. Empty for an empty prefix.
  std::vector<std::string> Completion(std::u32string_view incomplete) const;

  int32_t Rune;  // folded character on the edge into this node; 0 at the root
  std::map<int32_t, std::unique_ptr<DFANode>> Next;  // by rune
  bool Terminal = false;
  int64_t Tag = -1;
};

// A node for `rune` with no children, not terminal, tag -1.
std::unique_ptr<DFANode> NewDFANode(int32_t rune);

// The root of a trie holding `words`. For the program's fixed tables only:
// a tag conflict is a programming error and stops the process. Tries of words
// from a schema or other input use NewDFA() and AddNodesFromSlice/AddNodes.
std::unique_ptr<DFANode> NewDFA(const std::optional<DFAWords>& words = std::nullopt);

// Maps A-Z to a-z; every other character, ASCII or not, is unchanged.
constexpr int32_t RuneToLowerCase(int32_t r) {
  return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
}

}  // namespace halvane::datastruct
