#include "sql/complete/viable_prefix.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sql/complete/atn_edges.h"
#include "sql/complete/atn_graph.h"

namespace halvane::sql {
namespace {

// Bounds of the search for covering nodes: the steps along a chain of
// covers, and the parents of the two nodes compared. Past them a node is
// not known to be covered and its configurations are kept, which costs
// work but changes no answer.
constexpr int kCoverSteps = 4;
constexpr int kCoverParents = 8;

}  // namespace

ViablePrefix::ViablePrefix(const antlr4::atn::ATN& atn, size_t start_state, size_t budget,
                           Deadline* deadline)
    : graph_(AtnGraph::Of(atn)), budget_(budget), deadline_(deadline) {
  nodes_.push_back({});  // the empty stack
  first_new_node_ = 1;
  Closure({static_cast<uint32_t>(start_state), 0, 0}, configs_);
  NoteCovers();
}

void ViablePrefix::Consume(size_t type) {
  if (stopped_) return;  // nothing is known past the budget
  node_ids_.clear();
  linked_.Clear();
  seen_.Clear();
  std::fill(invoked_.begin(), invoked_.end(), false);
  next_.clear();
  first_new_node_ = static_cast<uint32_t>(nodes_.size());
  for (const Config& config : configs_) {
    for (const AtnGraph::Edge& edge : graph_.edges(config.state)) {
      if (graph_.Takes(edge, type)) Closure({edge.target, config.node, config.precedence}, next_);
    }
  }
  configs_.swap(next_);
  NoteCovers();
}

bool ViablePrefix::CanTake(size_t type) const {
  for (const Config& config : configs_) {
    for (const AtnGraph::Edge& edge : graph_.edges(config.state)) {
      if (graph_.Takes(edge, type)) return true;
    }
  }
  return false;
}

void ViablePrefix::AddNextTokens(size_t skip_rule, std::vector<size_t>& out) const {
  std::unordered_set<size_t> have(out.begin(), out.end());
  std::vector<bool> done(graph_.states(), false);
  std::vector<size_t> labels;
  for (const Config& config : configs_) {
    if (done[config.state] || graph_.RuleOf(config.state) == skip_rule) continue;
    done[config.state] = true;
    for (const AtnGraph::Edge& edge : graph_.edges(config.state)) graph_.AppendLabel(edge, labels);
  }
  for (size_t type : labels) {
    if (have.insert(type).second) out.push_back(type);
  }
}

std::vector<size_t> ViablePrefix::BegunRules(const std::unordered_set<size_t>& wanted,
                                             const std::vector<size_t>& rules) const {
  auto begun = [&](size_t rule) { return rule < invoked_.size() && invoked_[rule]; };
  std::vector<size_t> out;
  for (size_t rule : rules) {
    if (begun(rule)) out.push_back(rule);
  }
  for (size_t rule = 0; rule < invoked_.size(); ++rule) {
    if (begun(rule) && wanted.count(rule) > 0 &&
        std::find(out.begin(), out.end(), rule) == out.end()) {
      out.push_back(rule);
    }
  }
  return out;
}

uint32_t ViablePrefix::Push(uint32_t follow, int32_t precedence, uint32_t parent,
                            std::vector<Config>& stack) {
  auto [it, added] =
      node_ids_.emplace(Key(follow, 0, precedence), static_cast<uint32_t>(nodes_.size()));
  if (added) nodes_.push_back({follow, precedence, false, kNone, kNone});
  Node& node = nodes_[it->second];
  ++work_;
  if (!linked_.Insert((uint64_t{it->second} << 32) | parent)) return it->second;
  links_.push_back({parent, node.parents});
  node.parents = static_cast<uint32_t>(links_.size() - 1);
  if (node.popped_here) stack.push_back({node.follow, parent, node.precedence});
  return it->second;
}

void ViablePrefix::Closure(Config from, std::vector<Config>& out) {
  std::vector<Config>& stack = stack_;
  stack.assign(1, from);
  const bool any_covered = any_covered_;  // covers are noted between closures
  while (!stack.empty()) {
    Config c = stack.back();
    stack.pop_back();
    if (stopped_ || ++work_ > budget_ || (deadline_ != nullptr && deadline_->Passed())) {
      stopped_ = true;
      return;
    }
    if (!seen_.Insert(Key(c.state, c.node, c.precedence))) continue;
    if (any_covered && Subsumed(c)) continue;
    if (graph_.IsRuleStop(c.state)) {
      // The empty stack ends the start rule: only the end of input follows.
      if (c.node == 0) continue;
      Node& node = nodes_[c.node];
      if (c.node >= first_new_node_) node.popped_here = true;
      for (uint32_t link = node.parents; link != kNone; link = links_[link].next) {
        stack.push_back({node.follow, links_[link].parent, node.precedence});
      }
      continue;
    }
    bool takes_token = false;
    for (const AtnGraph::Edge& edge : graph_.edges(c.state)) {
      switch (edge.kind) {
        case AtnGraph::Kind::kRule: {
          if (invoked_.size() <= edge.arg) invoked_.resize(edge.arg + 1, false);
          invoked_[edge.arg] = true;
          uint32_t node = Push(edge.follow, c.precedence, c.node, stack);
          stack.push_back({edge.target, node, edge.precedence});
          break;
        }
        case AtnGraph::Kind::kPrecedence:
          if (static_cast<int32_t>(edge.arg) >= c.precedence) {
            stack.push_back({edge.target, c.node, c.precedence});
          }
          break;
        case AtnGraph::Kind::kPlain:
          stack.push_back({edge.target, c.node, c.precedence});
          break;
        case AtnGraph::Kind::kAtom:
        case AtnGraph::Kind::kSet:
          takes_token = true;
          break;
        default:
          UnknownTransition();
      }
    }
    if (takes_token) out.push_back(c);
  }
}

// A node covers a parent of its own that returns to the same place with the
// same precedence when each parent of that one is also a parent of the
// node, or is covered by one: every stack of the parent is then one of the
// node's. Chains of set operations and joins make exactly such nodes, one
// a link.
void ViablePrefix::NoteCovers() {
  if (stopped_) return;
  // Whether each parent of `inner` is one of `outer`, or covered by one.
  auto parents_covered = [&](const Node& inner, const Node& outer) {
    int compared = 0;
    for (uint32_t own = inner.parents; own != kNone; own = links_[own].next) {
      if (++compared > kCoverParents) return false;
      bool found = false;
      int others = 0;
      for (uint32_t other = outer.parents; !found && other != kNone && others < kCoverParents;
           other = links_[other].next, ++others) {
        found = Covers(links_[other].parent, links_[own].parent);
      }
      if (!found) return false;
    }
    return true;
  };
  for (uint32_t id = first_new_node_; id < nodes_.size(); ++id) {
    const Node& node = nodes_[id];
    // A node with one parent never covers it: each of the parent's stacks
    // would have to be one frame longer than another of them.
    if (node.parents == kNone || links_[node.parents].next == kNone) continue;
    for (uint32_t link = node.parents; link != kNone; link = links_[link].next) {
      const uint32_t parent = links_[link].parent;
      Node& candidate = nodes_[parent];
      if (parent == 0 || parent == id || candidate.covered_by != kNone ||
          candidate.follow != node.follow || candidate.precedence != node.precedence) {
        continue;
      }
      ++work_;
      if (parents_covered(candidate, node)) {
        candidate.covered_by = id;
        any_covered_ = true;
      }
    }
  }
}

bool ViablePrefix::Covers(uint32_t node, uint32_t covered) const {
  for (int step = 0; step <= kCoverSteps && covered != kNone; ++step) {
    if (covered == node) return true;
    covered = nodes_[covered].covered_by;
  }
  return false;
}

bool ViablePrefix::Subsumed(const Config& c) const {
  uint32_t node = nodes_[c.node].covered_by;
  for (int step = 0; step < kCoverSteps && node != kNone; ++step) {
    if (seen_.Contains(Key(c.state, node, c.precedence))) return true;
    node = nodes_[node].covered_by;
  }
  return false;
}

}  // namespace halvane::sql
