#include "common/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace halvane::common {

void Fatal(std::string_view message) {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace halvane::common
