// A VT100Writer whose writes are recorded instead of reaching a descriptor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/prompt/vt100_writer.h"

namespace halvane::prompt::testing {

struct WriteLog {
  std::string bytes;                // everything written, in order
  std::vector<std::string> writes;  // one entry per write call

  void Clear() {
    bytes.clear();
    writes.clear();
  }
};

inline std::unique_ptr<VT100Writer> NewRecordingWriter(WriteLog* log) {
  return std::make_unique<VT100Writer>(-1, [log](int, const void* data, size_t size) {
    log->writes.emplace_back(static_cast<const char*>(data), size);
    log->bytes.append(static_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
  });
}

}  // namespace halvane::prompt::testing
