// ParserBase: the base class of the generated parser (the tool's superClass).
// The generated rule functions call a few runtime members per rule by
// unqualified name; the ones that cannot be overridden (exitRule,
// getInterpreter, the free function finally) are hidden here by cheaper
// equivalents, and enterOuterAlt is overridden. Each does what the runtime's
// does for the parsers of this grammar.
//
// Included before the generated parser (generated_prelude.h, grammar.h): it
// includes nothing of ours.
//
// Written against internals of the ANTLR 4.9 C++ runtime (the parser members
// that the generated rules call, which it replaces), which other releases
// change without notice; the build takes no other release
// (cmake/antlr4_runtime.cmake).
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "antlr4-runtime.h"

namespace halvane::parsegen {

class ParserBase : public antlr4::Parser {
 public:
  using antlr4::Parser::Parser;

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
    _ctx = static_cast<antlr4::ParserRuleContext*>(_ctx->parent);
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
      parent->addChild(localctx);
    }
    _ctx = localctx;
  }
};

}  // namespace halvane::parsegen
