// EdgeMemo: the DFA edges of the parser's prediction that one thread has
// followed, read again without the runtime's lock (budgeted_simulator.cc).
//
// Written against internals of the ANTLR 4.9 C++ runtime (the DFA states of
// prediction and when the runtime publishes their edges), which other releases
// change without notice; the build takes no other release
// (cmake/antlr4_runtime.cmake).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "antlr4-runtime.h"

namespace halvane::parsegen {

// The DFA edges this thread has followed, so that a warm prediction reads
// them without the runtime's edge lock, one mutex that every parsing thread
// takes at every edge. An edge never changes once added, and its states
// live as long as the cache generation they belong to; so an entry is good
// while predictions ask with that generation, and all are dropped when one
// asks with another. Direct-mapped: a new edge takes the place of the one in
// its slot, so the memo never grows.
class EdgeMemo {
 public:
  // This thread's memo, made on first use.
  static EdgeMemo& ThisThread();

  // Starts using `generation`'s edges: forgets the others.
  void Use(uint64_t generation) {
    if (generation == generation_) return;
    entries_.fill({});
    generation_ = generation;
  }
  antlr4::dfa::DFAState* Find(antlr4::dfa::DFAState* from, size_t symbol) const {
    const Entry& entry = entries_[Slot(from, symbol)];
    return entry.from == from && entry.symbol == symbol ? entry.to : nullptr;
  }
  void Add(antlr4::dfa::DFAState* from, size_t symbol, antlr4::dfa::DFAState* to) {
    entries_[Slot(from, symbol)] = {from, symbol, to};
  }

 private:
  static constexpr size_t kSlots = 4096;
  struct Entry {
    antlr4::dfa::DFAState* from = nullptr;
    size_t symbol = 0;
    antlr4::dfa::DFAState* to = nullptr;
  };
  static size_t Slot(const antlr4::dfa::DFAState* from, size_t symbol) {
    uint64_t h = (reinterpret_cast<uintptr_t>(from) >> 4) ^ (symbol * 0x9E3779B97F4A7C15ULL);
    h ^= h >> 29;
    return static_cast<size_t>(h) & (kSlots - 1);
  }

  std::array<Entry, kSlots> entries_{};
  uint64_t generation_ = 0;
};

}  // namespace halvane::parsegen
