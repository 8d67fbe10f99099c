/*
 * Appends timestamped lines to a private log file after masking secrets in them. Open checks and
 * hands its descriptor to the object under mu_, and Close releases it. Log runs under that same
 * lock: it asks the secret source for the current secrets, redacts the line with RedactSecrets and
 * writes the record. RedactSecrets masks known secrets first, then scans what remains for
 * token-shaped runs.
 */
#include "cli/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "cli/config.h"
#include "common/format.h"
#include "common/write_all.h"

namespace halvane::cli {
namespace {

constexpr std::string_view kTokenPrefix = "token_";
constexpr size_t kTokenIdLength = 22;

bool IsBase32Hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'v') || (c >= 'A' && c <= 'V');
}

bool StartsWithFold(std::string_view text, size_t pos, std::string_view prefix) {
  // Callers must pass pos <= text.size(), or the size_t subtraction wraps.
  if (text.size() - pos < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[pos + i];
    // Only the text is folded to lowercase, so the prefix must be written in lowercase, as
    // kTokenPrefix is.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Length of a token-shaped run at `pos` ("token_" and at least 22 base32hex
// characters, so that a token glued to other text is caught too), or 0.
size_t TokenWordAt(std::string_view text, size_t pos) {
  if (!StartsWithFold(text, pos, kTokenPrefix)) return 0;
  size_t end = pos + kTokenPrefix.size();
  size_t n = 0;
  while (end + n < text.size() && IsBase32Hex(text[end + n])) ++n;
  // For example, "token_" followed by 21 base32hex characters gives 0, while 30 such characters
  // give 36, so the whole run is masked.
  if (n < kTokenIdLength) return 0;
  return kTokenPrefix.size() + n;
}

common::Status OpenError(const std::string& path, const char* why) {
  return common::Error::Io(common::Format("cannot open debug log {}: {}", path, why));
}

}  // namespace

std::string RedactSecrets(std::string_view line, const std::vector<std::string>& secrets) {
  const std::string out = MaskSecrets(line, secrets, /*min_length=*/1);
  std::string result;
  result.reserve(out.size());
  for (size_t i = 0; i < out.size();) {
    size_t n = TokenWordAt(out, i);
    if (n == 0) {
      // When no token starts here, one byte is copied and the scan moves on, so a token that
      // starts in the middle of a word is still found.
      result.push_back(out[i++]);
      continue;
    }
    result += MaskToken(out.substr(i, n));
    i += n;
  }
  return result;
}

DebugLog::~DebugLog() { Close(); }

common::Status DebugLog::Open(const std::string& path) {
  Close();
  // /tmp is shared: never follow a planted link, never append to a file that
  // someone else owns (and can read).
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return OpenError(path, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return OpenError(path, std::strerror(err));
  }
  // fstat checks the file that was actually opened rather than looking the path up again.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return OpenError(path, "not a regular file of this user");
  }
  // fchmod runs only when group or other permission bits are set.
  if ((st.st_mode & 0077) != 0 && ::fchmod(fd, 0600) != 0) {
    int err = errno;
    ::close(fd);
    return OpenError(path, std::strerror(err));
  }
  std::lock_guard<std::mutex> lock(mu_);
  fd_ = fd;
  return common::OkStatus();
}

void DebugLog::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool DebugLog::IsOpen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fd_ >= 0;
}

void DebugLog::SetSecretSource(SecretSource source) {
  std::lock_guard<std::mutex> lock(mu_);
  secrets_ = std::move(source);
}

void DebugLog::Log(std::string_view line) {
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ < 0) return;
  std::vector<std::string> secrets;
  // The source is called while mu_ is held, so it must not call back into this log.
  if (secrets_) secrets = secrets_();

  char stamp[32] = {};
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // If localtime_r fails, the stamp stays empty and the record carries no time.
  if (::localtime_r(&now, &local) != nullptr) {
    std::strftime(stamp, sizeof(stamp), "%Y/%m/%d %H:%M:%S ", &local);
  }
  std::string record = stamp;
  record += RedactSecrets(line, secrets);
  record.push_back('\n');
  (void)common::WriteAll(fd_, record);  // a log that cannot be written is given up silently
}

}  // namespace halvane::cli
