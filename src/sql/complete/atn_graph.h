// The parser ATN's states and edges in flat arrays, for the completion
// engine's walk and check: an edge is read without a virtual call and a
// token set is tested in one step. One per ATN, built on first use and kept
// for the process; read only afterwards, so any thread may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace antlr4::atn {
class ATN;
}  // namespace antlr4::atn

namespace halvane::sql {

class AtnGraph {
 public:
  enum class Kind : uint8_t {
    kPlain,       // epsilon or action: consumes nothing
    kRule,        // calls `arg`, returning to `follow`, with `precedence`
    kPrecedence,  // a precedence predicate of level `arg`
    kAtom,        // takes the token type `arg`
    kSet,         // takes the token types of set `arg`
    kUnknown,     // a kind the engine does not walk
  };
  struct Edge {
    uint32_t target;
    Kind kind;
    uint32_t arg;
    uint32_t follow;
    int32_t precedence;
  };

  // Requires: `atn` lives as long as the process (the generated parser's
  // static ATN does).
  static const AtnGraph& Of(const antlr4::atn::ATN& atn);

  explicit AtnGraph(const antlr4::atn::ATN& atn);

  size_t states() const { return rule_of_.size(); }
  std::span<const Edge> edges(size_t state) const {
    return {edges_.data() + first_[state], edges_.data() + first_[state + 1]};
  }
  bool IsRuleStop(size_t state) const { return rule_stop_[state]; }
  size_t RuleOf(size_t state) const { return rule_of_[state]; }

  // Whether a token edge takes `type`; false for other kinds.
  bool Takes(const Edge& edge, size_t type) const {
    if (edge.kind == Kind::kAtom) return edge.arg == static_cast<uint32_t>(type);
    if (edge.kind != Kind::kSet) return false;
    const TokenSet& set = sets_[edge.arg];
    if (type < set.bits.size()) return set.bits[type];
    return type == kEndOfInput && set.has_end;
  }
  // Appends the token types a token edge takes, in the label's order.
  void AppendLabel(const Edge& edge, std::vector<size_t>& out) const;

 private:
  static constexpr size_t kEndOfInput = static_cast<size_t>(-1);
  struct TokenSet {
    std::vector<bool> bits;        // by token type
    bool has_end = false;          // the end of input
    std::vector<size_t> in_order;  // as the label lists them
  };

  std::vector<uint32_t> first_;  // by state: its first edge; one more entry at the end
  std::vector<Edge> edges_;
  std::vector<bool> rule_stop_;
  std::vector<size_t> rule_of_;
  std::vector<TokenSet> sets_;
};

}  // namespace halvane::sql
