// The parser's prediction caches, bounded: the DFA states that prediction
// learns, and the shared rule-invocation contexts they hold, live in one
// generation at a time. Each parse takes the current generation and keeps it
// alive for as long as it runs; a generation that has grown past its budget
// is no longer handed out, and is freed with the last parse that holds it.
// So a long-lived process that parses statements of ever new shapes stays
// within about one budget of cache (two while parses of the old generation
// finish), and no parse ever sees its cache change under it.
//
// Thread rules: any thread may take the current generation; a generation is
// shared by the parses of every thread, guarded by the runtime's locks.
//
// Written against internals of the ANTLR 4.9 C++ runtime (the runtime's DFA
// and prediction-context cache types and their locks), which other releases
// change without notice; the build takes no other release
// (cmake/antlr4_runtime.cmake).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "antlr4-runtime.h"

namespace halvane::parsegen {

// Budget of one generation, in the estimate of its heap use below.
inline constexpr size_t kPredictionCacheBudgetBytes = size_t{32} << 20;

class PredictionCache {
 public:
  // Empty caches for every decision of `atn`, which outlives them.
  explicit PredictionCache(const antlr4::atn::ATN& atn);

  PredictionCache(const PredictionCache&) = delete;
  PredictionCache& operator=(const PredictionCache&) = delete;

  std::vector<antlr4::dfa::DFA>& decisions() { return decisions_; }
  // Tells generations apart, never reused: from 1 on in the order made.
  uint64_t generation() const { return generation_; }
  antlr4::atn::PredictionContextCache& contexts() { return contexts_; }

  // Counts a DFA state added to the cache with `configurations`
  // configurations.
  void Added(size_t configurations);
  // The estimated heap use of the states added so far.
  size_t estimated_bytes() const { return bytes_.load(std::memory_order_relaxed); }

  // The generation new parses use: the current one, or a new empty one in
  // its place when it has grown past kPredictionCacheBudgetBytes (or
  // `budget`, for tests).
  static std::shared_ptr<PredictionCache> Current(const antlr4::atn::ATN& atn,
                                                  size_t budget = kPredictionCacheBudgetBytes);

 private:
  std::vector<antlr4::dfa::DFA> decisions_;
  antlr4::atn::PredictionContextCache contexts_;
  std::atomic<size_t> bytes_{0};
  uint64_t generation_;
};

}  // namespace halvane::parsegen
