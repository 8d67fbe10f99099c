#include "sql/parsegen/prediction_cache.h"

#include <atomic>
#include <mutex>

namespace halvane::parsegen {
namespace {

// Heap per DFA state and per configuration it holds, fitted to the heap in
// use that parse_bench --cache-growth shows (the states' configurations and
// their contexts are most of it).
constexpr size_t kBytesPerState = 520;
constexpr size_t kBytesPerConfiguration = 160;

}  // namespace

PredictionCache::PredictionCache(const antlr4::atn::ATN& atn) {
  static std::atomic<uint64_t> made{0};
  generation_ = made.fetch_add(1, std::memory_order_relaxed) + 1;
  decisions_.reserve(atn.getNumberOfDecisions());
  for (size_t i = 0; i < atn.getNumberOfDecisions(); ++i) {
    decisions_.emplace_back(atn.getDecisionState(i), i);
  }
}

void PredictionCache::Added(size_t configurations) {
  bytes_.fetch_add(kBytesPerState + kBytesPerConfiguration * configurations,
                   std::memory_order_relaxed);
}

std::shared_ptr<PredictionCache> PredictionCache::Current(const antlr4::atn::ATN& atn,
                                                          size_t budget) {
  static std::mutex mutex;
  static std::shared_ptr<PredictionCache> current;
  std::lock_guard<std::mutex> lock(mutex);
  if (current == nullptr || current->estimated_bytes() > budget) {
    current = std::make_shared<PredictionCache>(atn);
  }
  return current;
}

}  // namespace halvane::parsegen
