// Per-thread free lists for the small objects a parse makes by the hundred
// and frees all together at its end: the generated parser's rule contexts
// (PooledContext, their common base), its terminal nodes and the tokens.
// Through the general allocator these cost more than any other heap traffic
// of the parse, most of it at the teardown, where its bins fill and are
// consolidated; here a freed block waits on the list of its size for the
// next parse on the same thread.
//
// Bounds: a thread keeps at most kNodePoolCacheBytes of free blocks; a block
// freed past that goes back to the general allocator, as does every block of
// a thread's lists when the thread ends. Each block is an allocation of its
// own, so it may be freed on any thread: it joins that thread's lists.
//
// A context's list of children grows one child at a time, so a thread also
// keeps the storage of the lists of the contexts it frees (at most
// kNodePoolChildLists of them, none larger than kNodePoolLargestChildList
// children) and gives it to the next contexts it makes.
//
// Under AddressSanitizer a block on a list, and the storage of a kept list
// of children, is poisoned, so a use after free is reported as it is
// without the lists; the lists then keep their blocks outside them, where
// the leak checker sees them.
//
// Included before the generated parser (generated_prelude.h, grammar.h),
// which names PooledContext as its contexts' base: it includes nothing of
// ours.
//
// Written against internals of the ANTLR 4.9 C++ runtime (how the runtime
// makes and frees rule contexts, terminal nodes, tokens and lists of
// children), which other releases change without notice; the build takes no
// other release (cmake/antlr4_runtime.cmake).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "antlr4-runtime.h"

namespace halvane::parsegen {

// What one thread keeps on its lists at most.
inline constexpr size_t kNodePoolCacheBytes = size_t{1} << 20;
// Larger objects go to the general allocator directly.
inline constexpr size_t kNodePoolLargestBlock = 512;
// The lists of children one thread keeps at most, and the largest kept.
inline constexpr size_t kNodePoolChildLists = 1024;
inline constexpr size_t kNodePoolLargestChildList = 32;

// A context's children, as the runtime holds them.
using ChildList = std::vector<antlr4::tree::ParseTree*>;

class NodePool {
 public:
  // Memory for an object of `size` bytes, aligned for any object up to
  // alignof(std::max_align_t).
  static void* Allocate(size_t size);
  // Requires: `block` came from Allocate(size), with the same `size`.
  static void Free(void* block, size_t size) noexcept;
  // The bytes the calling thread keeps on its lists.
  static size_t CachedBytes();

  // Gives `children` the storage of a list the calling thread keeps, if
  // there is one.
  // Requires: `children` has no storage.
  static void TakeChildList(ChildList& children) noexcept;
  // Keeps the storage of `children` for a later TakeChildList on the calling
  // thread, within the bounds; leaves `children` empty either way.
  static void GiveChildList(ChildList& children) noexcept;
  // The lists of children the calling thread keeps.
  static size_t CachedChildLists();
};

// Base of every rule context of the generated parser (the tool's
// contextSuperClass). The parser's tree tracker frees contexts through their
// virtual destructors, which pass the dynamic type's size here.
class PooledContext : public antlr4::ParserRuleContext {
 public:
  PooledContext() { NodePool::TakeChildList(children); }
  PooledContext(antlr4::ParserRuleContext* parent, size_t invoking_state)
      : antlr4::ParserRuleContext(parent, invoking_state) {
    NodePool::TakeChildList(children);
  }
  ~PooledContext() override { NodePool::GiveChildList(children); }

  static void* operator new(size_t size) { return NodePool::Allocate(size); }
  static void operator delete(void* block, size_t size) noexcept { NodePool::Free(block, size); }
};

// The token nodes of a bundle's parser (BundleParser::consume makes them;
// error nodes are still the runtime's). The tree tracker frees them like
// contexts.
class PooledTerminalNode : public antlr4::tree::TerminalNodeImpl {
 public:
  using antlr4::tree::TerminalNodeImpl::TerminalNodeImpl;

  static void* operator new(size_t size) { return NodePool::Allocate(size); }
  static void operator delete(void* block, size_t size) noexcept { NodePool::Free(block, size); }
};

// Whether `node` is a token node (ours, the runtime's, or an error node)
// rather than a rule node. Only rule nodes have children; a childless node
// is told by its class, the cheap test first: telling two other classes
// apart compares their names.
inline bool IsTokenNode(const antlr4::tree::ParseTree& node) {
  if (!node.children.empty()) return false;
  const std::type_info& type = typeid(node);
  return type == typeid(PooledTerminalNode) || type == typeid(antlr4::tree::TerminalNodeImpl) ||
         type == typeid(antlr4::tree::ErrorNodeImpl);
}

// The tokens of a bundle's lexer (and the parser's error recovery, which
// makes missing tokens through the lexer's factory). The token stream frees
// them through their virtual destructors.
class PooledToken : public antlr4::CommonToken {
 public:
  using antlr4::CommonToken::CommonToken;

  static void* operator new(size_t size) { return NodePool::Allocate(size); }
  static void operator delete(void* block, size_t size) noexcept { NodePool::Free(block, size); }
};

// Makes PooledTokens as the runtime's default factory makes its tokens: the
// text is kept only when given, otherwise read from the character stream
// when asked for. Holds no state, so one instance serves every thread.
class PooledTokenFactory : public antlr4::TokenFactory<antlr4::CommonToken> {
 public:
  static PooledTokenFactory& Instance();

  std::unique_ptr<antlr4::CommonToken> create(
      std::pair<antlr4::TokenSource*, antlr4::CharStream*> source, size_t type,
      const std::string& text, size_t channel, size_t start, size_t stop, size_t line,
      size_t char_position_in_line) override;
  std::unique_ptr<antlr4::CommonToken> create(size_t type, const std::string& text) override;
};

}  // namespace halvane::parsegen
