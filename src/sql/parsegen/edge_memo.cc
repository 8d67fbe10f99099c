#include "sql/parsegen/edge_memo.h"

#include <memory>

namespace halvane::parsegen {

EdgeMemo& EdgeMemo::ThisThread() {
  // On the heap: every thread of the process would carry it otherwise.
  thread_local std::unique_ptr<EdgeMemo> memo = std::make_unique<EdgeMemo>();
  return *memo;
}

}  // namespace halvane::parsegen
