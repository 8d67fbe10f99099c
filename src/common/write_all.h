// WriteAll: the program's one way of writing bytes to a descriptor. It goes
// on until every byte is out: short writes are continued, EINTR is retried
// and a non-blocking descriptor that is full is waited on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string_view>

#include "common/result.h"

namespace halvane::common {

// The write call; replaceable so that tests can simulate short writes, EINTR
// and EAGAIN. It reports errors as write(2) does (-1 and errno).
using WriteFunction = std::function<ssize_t(int fd, const void* data, size_t size)>;

// Writes all of `data` to `fd`. On an error other than EINTR and EAGAIN (or
// a write that makes no progress) stops with an Io error naming it;
// `*written`, when given, receives the number of bytes that went out either
// way.
Status WriteAll(int fd, std::string_view data, size_t* written = nullptr,
                const WriteFunction& write = nullptr);

}  // namespace halvane::common
