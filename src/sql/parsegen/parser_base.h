// ParserBase: the base class of the generated parser (the tool's superClass).
// The generated rule functions call a few runtime members per rule by
// unqualified name; the ones that cannot be overridden (exitRule,
// getInterpreter, the free function finally, the tree tracker) are hidden
// here by cheaper equivalents, and enterOuterAlt is overridden. Each does
// what the runtime's does for the parsers of this grammar, except that the
// parser may tell a sink of every rule node it completes, and free what the
// sink no longer needs while the parse goes on (CompletedRuleSink).
//
// Included before the generated parser (generated_prelude.h, grammar.h): it
// includes nothing of ours but node_pool.h.
//
// Written against internals of the ANTLR 4.9 C++ runtime (the parser members
// that the generated rules call, which it replaces), which other releases
// change without notice; the build takes no other release
// (cmake/antlr4_runtime.cmake).
#pragma once

#include <cstddef>
#include <exception>
#include <iterator>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "antlr4-runtime.h"
#include "node_pool.h"

namespace halvane::parsegen {

// Owns the rule nodes and token nodes the generated parser makes (its calls
// of _tracker.createInstance find this tracker before the runtime's). A node
// is owned through its tree: every node made here ends up below a root, a
// rule node made without a parent, so freeing walks the trees and keeps no
// list of all the nodes, and a subtree can be freed while the parse goes on.
// The token nodes the runtime makes itself (error nodes, and token nodes of a
// parser that does not make its own) stay the runtime's.
class NodeTracker {
 public:
  NodeTracker() = default;
  ~NodeTracker() { reset(); }
  NodeTracker(const NodeTracker&) = delete;
  NodeTracker& operator=(const NodeTracker&) = delete;

  template <typename T, typename... Args>
  T* createInstance(Args&&... args) {
    static_assert(std::is_base_of_v<antlr4::tree::ParseTree, T>);
    T* node = new T(std::forward<Args>(args)...);
    if constexpr (std::is_base_of_v<antlr4::ParserRuleContext, T>) {
      if (node->parent == nullptr) roots_.push_back(node);
    }
    return node;
  }

  // Makes `node`, taken out of the tree, a root of its own.
  void AddRoot(antlr4::tree::ParseTree* node) { roots_.push_back(node); }

  // Frees every tree.
  void reset() {
    for (antlr4::tree::ParseTree* root : roots_) Free(root);
    roots_.clear();
  }

  // Frees the nodes below `node`, which keeps no children (the storage of
  // its list goes back to the pool).
  void ReleaseChildren(antlr4::tree::ParseTree* node) {
    for (antlr4::tree::ParseTree* child : node->children) Free(child);
    NodePool::GiveChildList(node->children);
  }

  // Frees the token nodes made here that stand right before `node`, the
  // last child of its parent, back to the parent's previous rule node.
  void ReleaseTokensBefore(antlr4::tree::ParseTree* node) {
    std::vector<antlr4::tree::ParseTree*>& siblings = node->parent->children;
    if (siblings.empty() || siblings.back() != node) return;
    size_t first = siblings.size() - 1;
    while (first > 0) {
      const antlr4::tree::ParseTree& previous = *siblings[first - 1];
      if (typeid(previous) != typeid(PooledTerminalNode)) break;
      --first;
    }
    for (size_t i = first; i + 1 < siblings.size(); ++i) delete siblings[i];
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(first), siblings.end() - 1);
  }

 private:
  // Frees `tree` and what is below it, without recursion: chains of
  // operators make trees as deep as they are long.
  void Free(antlr4::tree::ParseTree* tree) {
    stack_.push_back(tree);
    while (!stack_.empty()) {
      antlr4::tree::ParseTree* node = stack_.back();
      stack_.pop_back();
      if (Owned(*node)) {
        stack_.insert(stack_.end(), node->children.begin(), node->children.end());
        delete node;
      }
    }
  }

  // Made here: a rule node, or a token node of ours.
  static bool Owned(const antlr4::tree::ParseTree& node) {
    return typeid(node) == typeid(PooledTerminalNode) || !IsTokenNode(node);
  }

  std::vector<antlr4::tree::ParseTree*> roots_;
  std::vector<antlr4::tree::ParseTree*> stack_;
};

// Told of every rule node the parse completes without a syntax error, while
// the parse goes on: an ordinary rule's node as it is left, each level of a
// left-recursive rule as the next level takes it as its first child, and
// such a rule's last level as it is left.
class CompletedRuleSink {
 public:
  virtual ~CompletedRuleSink() = default;
  // What of the tree nothing reads any more once a rule node is complete.
  enum class Unread {
    kNothing,
    kBelow,           // its subtree: it stays in the tree without children
    kBelowAndBefore,  // that, and the token nodes of its parent right before it
  };
  // `ctx` has its final children and tokens; the parser frees what the
  // answer says.
  virtual Unread Completed(antlr4::ParserRuleContext* ctx) = 0;
  // The parse starts again: whatever was reported is gone.
  virtual void Discarded() = 0;
};

class ParserBase : public antlr4::Parser {
 public:
  using antlr4::Parser::Parser;

  // The runtime's, and the nodes made here.
  void reset() override {
    _tracker.reset();
    antlr4::Parser::reset();
  }

  // Reports completed rule nodes to `sink`, or to nobody when null.
  // Requires: `sink` outlives its use by the parser.
  void SetCompletedRuleSink(CompletedRuleSink* sink) { completed_ = sink; }
  CompletedRuleSink* completed_rule_sink() const { return completed_; }

  // Runs a rule's clean-up when the rule function returns or unwinds, as
  // the runtime's finally does, without wrapping it in a std::function.
  template <typename Action>
  class [[nodiscard]] ScopeExit {
   public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit() { action_(); }

    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

   private:
    Action action_;
  };

  template <typename Action>
  static ScopeExit<Action> finally(Action action) {
    return ScopeExit<Action>(std::move(action));
  }

  // The runtime's, without its dynamic_cast of the parent at every rule
  // left: the parent of a context a generated parser makes is a rule
  // context.
  void exitRule() {
    _ctx->stop = _matchedEOF ? _input->LT(1) : _input->LT(-1);
    if (!_parseListeners.empty()) triggerExitRuleEvent();
    setState(_ctx->invokingState);
    antlr4::ParserRuleContext* done = _ctx;
    _ctx = static_cast<antlr4::ParserRuleContext*>(_ctx->parent);
    if (completed_ != nullptr) Complete(done);
  }

  // The runtime's; the level of a left-recursive rule they complete goes to
  // the sink: the one taken as the first child of the next, and the last.
  void pushNewRecursionContext(antlr4::ParserRuleContext* localctx, size_t state,
                               size_t rule) override {
    antlr4::Parser::pushNewRecursionContext(localctx, state, rule);
    if (completed_ != nullptr) {
      Complete(static_cast<antlr4::ParserRuleContext*>(localctx->children.front()));
    }
  }
  void unrollRecursionContexts(antlr4::ParserRuleContext* parentctx) override {
    antlr4::ParserRuleContext* done = _ctx;
    antlr4::Parser::unrollRecursionContexts(parentctx);
    if (completed_ != nullptr) Complete(done);
  }

  // The runtime's dynamic_cast, except for the one type asked for at every
  // prediction: a generated parser's simulator is always a parser
  // simulator (its constructor makes one; only one of a derived class
  // replaces it).
  template <class T>
  T* getInterpreter() const {
    if constexpr (std::is_same_v<T, antlr4::atn::ParserATNSimulator>) {
      return static_cast<T*>(_interpreter);
    } else {
      return antlr4::Parser::getInterpreter<T>();
    }
  }

  // The runtime's, without the alternative number, which no context of
  // this grammar keeps (RuleContext::setAltNumber does nothing and no
  // context overrides it), and without a dynamic_cast of the parent.
  void enterOuterAlt(antlr4::ParserRuleContext* localctx, size_t /*alt*/) override {
    if (_buildParseTrees && _ctx != localctx && _ctx->parent != nullptr) {
      auto* parent = static_cast<antlr4::ParserRuleContext*>(_ctx->parent);
      parent->removeLastChild();
      _tracker.AddRoot(_ctx);  // still owned
      parent->addChild(localctx);
    }
    _ctx = localctx;
  }

 protected:
  // Hands `done` to the sink, unless it holds or follows a syntax error or
  // is left by an exception (the first pass gives up so); frees its subtree
  // when the sink asks.
  void Complete(antlr4::ParserRuleContext* done) {
    if (_syntaxErrors != 0 || std::uncaught_exceptions() != 0 || done->exception != nullptr) {
      return;
    }
    switch (completed_->Completed(done)) {
      case CompletedRuleSink::Unread::kNothing:
        break;
      case CompletedRuleSink::Unread::kBelow:
        _tracker.ReleaseChildren(done);
        break;
      case CompletedRuleSink::Unread::kBelowAndBefore:
        _tracker.ReleaseChildren(done);
        _tracker.ReleaseTokensBefore(done);
        break;
    }
  }

  NodeTracker _tracker;

 private:
  CompletedRuleSink* completed_ = nullptr;
};

}  // namespace halvane::parsegen
