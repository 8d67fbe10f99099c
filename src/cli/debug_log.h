// DebugLog: the interactive console's line log (by default /tmp/hvlog.log).
// Lines can quote typed statements, so the file is private to its owner and
// access tokens are masked before a line is written.
//
// Thread rules: Log may be called from any thread; Open and Close from the
// thread that runs the console. A log that is not open discards its lines.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace halvane::cli {

inline constexpr std::string_view kDebugLogPath = "/tmp/hvlog.log";

class DebugLog {
 public:
  // The texts to mask in every line (the tokens in use); asked per line.
  using SecretSource = std::function<std::vector<std::string>()>;

  DebugLog() = default;
  ~DebugLog();
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;

  // Opens `path` for appending. The file is created with mode 0600; a
  // symbolic link, something other than a regular file, or a file of another
  // user is refused (the log then stays closed). An existing file of ours that
  // others can read is made private.
  common::Status Open(const std::string& path);
  void Close();
  bool IsOpen() const;

  // Appends "<date> <time> <line>\n" with secrets masked.
  void Log(std::string_view line);

  void SetSecretSource(SecretSource source);

 private:
  mutable std::mutex mu_;
  int fd_ = -1;           // guarded by mu_
  SecretSource secrets_;  // guarded by mu_
};

// `line` with every occurrence of a non-empty secret and everything shaped
// like an access token ("token_" and 22 or more base32hex characters, any
// case) replaced by its masked form (MaskToken).
std::string RedactSecrets(std::string_view line, const std::vector<std::string>& secrets);

}  // namespace halvane::cli
