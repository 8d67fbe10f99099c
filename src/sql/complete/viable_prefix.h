// The viable-prefix check of the completion engine: the configurations a
// parser can be in after a sequence of tokens, over every parse at once, so
// that the engine offers what some parse takes next and nothing else.
//
// Thread rules: a check keeps all of its state in its own object and only
// reads the ATN; checks may go on on several threads at once.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sql/complete/atn_graph.h"
#include "sql/complete/deadline.h"

namespace antlr4::atn {
class ATN;
}  // namespace antlr4::atn

namespace halvane::sql {

// Work budget of the check, in configurations handled and stack links
// offered. The check carries every parse at once; the texts measured need up
// to about 150 per token, chains of set operations and joins included
// (figures in bench/README.md). Past it nothing is known of what the parses
// take, and the run offers nothing.
inline constexpr WorkBudget kDefaultCheckBudget{300'000, 1'000};

// A set of 64-bit keys, open addressing; clearing keeps the memory.
class KeySet {
 public:
  // True when the key was not in the set.
  bool Insert(uint64_t key) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    return InsertNew(key);
  }
  bool Contains(uint64_t key) const {
    if (size_ == 0) return false;
    const size_t mask = slots_.size() - 1;
    for (size_t i = Slot(key);; i = (i + 1) & mask) {
      if (slots_[i] == key) return true;
      if (slots_[i] == kEmpty) return false;
    }
  }
  void Clear() {
    if (size_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), kEmpty);
    size_ = 0;
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};

  // The product's top bits: they depend on every bit of the key (a node
  // number sits in the key's top half).
  size_t Slot(uint64_t key) const { return (key * 0x9E3779B97F4A7C15ULL) >> shift_; }
  bool InsertNew(uint64_t key) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = Slot(key);; i = (i + 1) & mask) {
      if (slots_[i] == key) return false;
      if (slots_[i] == kEmpty) {
        slots_[i] = key;
        ++size_;
        return true;
      }
    }
  }
  void Grow() {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), kEmpty);
    shift_ = 64 - std::countr_zero(slots_.size());
    size_ = 0;
    for (uint64_t key : old) {
      if (key != kEmpty) InsertNew(key);
    }
  }

  std::vector<uint64_t> slots_;  // a power of two of them
  int shift_ = 64;
  size_t size_ = 0;
};

// The configurations a parser can be in after a sequence of tokens, over
// every parse at once: an ATN state, a node of the graph of rule-return
// stacks, and the precedence of the innermost call of a left-recursive rule.
// Rule returns go back only to where the rule was called, and precedence
// predicates are evaluated. A stack node stands for every call of one rule,
// returning to one place, made after the same number of tokens; its parents
// are the stacks of those calls. So texts that parse in many ways (nested
// parentheses) keep a bounded number of configurations per token. In chains
// of joins or set operations each right operand may hold the rest of the
// chain: after n links a parse may be inside any of n nested calls, and the
// node of each link's call stands for the stacks of the link before and
// more. It is noted as covering that one, and a configuration whose node is
// covered by the node of one met already with the same state is dropped: it
// can take nothing the other cannot. So these chains, too, cost a bounded
// amount per token.
// Tells whether a token may come next in some parse.
//
// Requires: the ATN outlives the check and its copies; so does `deadline`,
// which may be null (a passed deadline ends the check as the budget does).
class ViablePrefix {
 public:
  ViablePrefix(const antlr4::atn::ATN& atn, size_t start_state, size_t budget,
               Deadline* deadline = nullptr);

  // Takes the next token.
  void Consume(size_t type);

  // Whether the tokens so far begin some text of the grammar; false also
  // once the work budget ran out, when nothing is known.
  bool viable() const { return !configs_.empty() && !exhausted(); }
  // Whether the work budget or the deadline ended the check.
  bool exhausted() const { return stopped_ || work_ > budget_; }

  bool CanTake(size_t type) const;

  // Appends to `out` the token types that some parse takes next and that it
  // lacks, leaving out those taken inside `skip_rule`.
  void AddNextTokens(size_t skip_rule, std::vector<size_t>& out) const;

  // Of the rules in `wanted`, those that some parse begins where the tokens
  // end: those of `rules` in their order, then the others.
  std::vector<size_t> BegunRules(const std::unordered_set<size_t>& wanted,
                                 const std::vector<size_t>& rules) const;

 private:
  struct Config {
    uint32_t state;
    uint32_t node;
    int32_t precedence;
  };
  static constexpr uint32_t kNone = ~uint32_t{0};
  struct Node {
    uint32_t follow = 0;          // where the rule returns to
    int32_t precedence = 0;       // the caller's
    bool popped_here = false;     // called since the last token, the rule ended already
    uint32_t parents = kNone;     // first link of the list of its stacks
    uint32_t covered_by = kNone;  // a node that stands for all of its stacks and more
  };
  struct ParentLink {
    uint32_t parent;
    uint32_t next;
  };

  static uint64_t Key(uint32_t state, uint32_t node, int32_t precedence) {
    return (uint64_t{node} << 32) | (uint64_t{static_cast<uint16_t>(precedence)} << 16) | state;
  }

  // The node for a call made now that returns to `follow`, with `parent` as
  // one of its stacks; a parent new to a rule that has ended already without
  // consuming a token gets that return at once.
  uint32_t Push(uint32_t follow, int32_t precedence, uint32_t parent, std::vector<Config>& stack);

  // Adds every configuration with a token edge that `from` reaches without
  // consuming a token.
  void Closure(Config from, std::vector<Config>& out);

  // Notes which nodes the calls made since the last token cover. Requires:
  // no more links are made before the next token (a node's stacks are known).
  void NoteCovers();
  // Whether `node` is known to stand for every stack that `covered` does.
  bool Covers(uint32_t node, uint32_t covered) const;
  // Whether a configuration met already takes whatever `c` can.
  bool Subsumed(const Config& c) const;

  const AtnGraph& graph_;
  size_t budget_;
  Deadline* deadline_;
  size_t work_ = 0;
  bool stopped_ = false;  // the budget or the deadline ended the check
  std::vector<Node> nodes_;
  uint32_t first_new_node_ = 0;  // nodes from here on are calls made since the last token
  bool any_covered_ = false;     // some node is covered by another
  std::vector<ParentLink> links_;
  std::unordered_map<uint64_t, uint32_t> node_ids_;  // calls made since the last token
  KeySet linked_;                                    // (node, parent) of their links
  KeySet seen_;                                      // configurations since the last token
  std::vector<Config> stack_;
  std::vector<Config> configs_;
  std::vector<Config> next_;   // the configurations of the next position
  std::vector<bool> invoked_;  // by rule index: a call begins since the last token
};

}  // namespace halvane::sql
