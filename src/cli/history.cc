#include "cli/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/format.h"
#include "common/utf8.h"
#include "common/write_all.h"

namespace halvane::cli {
namespace {

bool IsFiltered(const std::string& input) {
  std::string lower = common::FoldLower(input);
  return lower == "exit" || lower == "quit";
}

common::Error FileError(const char* what, const std::string& filename, int err) {
  return common::Error::Io(common::Format("{} {}: {}", what, filename, std::strerror(err)));
}

std::string NotAFile(const std::string& filename) {
  return common::Format(
      "The history file {} is not a regular file: this session keeps no history there.",
      common::EscapeControlChars(filename));
}

// Opened non-blocking, so that a FIFO or a device never holds the console;
// only a regular file is kept open (false when the path is something else).
int OpenRegular(const std::string& filename, int flags, bool* not_regular) {
  *not_regular = false;
  int fd = ::open(filename.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0600);
  // A FIFO without a reader refuses a non-blocking writer.
  if (fd < 0 && errno == ENXIO) *not_regular = true;
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *not_regular = true;
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// The last `max_bytes` of the file (all of a smaller one), and whether the
// start was left out.
std::string ReadTail(int fd, size_t max_bytes, bool* cut) {
  struct stat st {};
  off_t start = 0;
  if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > max_bytes) {
    start = st.st_size - static_cast<off_t>(max_bytes);
  }
  *cut = start > 0;
  std::string text;
  char buf[65536];
  for (off_t at = start; text.size() < max_bytes;) {
    ssize_t n = ::pread(fd, buf, std::min(sizeof buf, max_bytes - text.size()), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

}  // namespace

History::History(std::string filename, size_t max_bytes) : filename_(std::move(filename)) {
  bool not_regular = false;
  int fd = OpenRegular(filename_, O_RDONLY, &not_regular);
  if (not_regular) problem_ = NotAFile(filename_);
  if (fd >= 0) {
    bool cut = false;
    const std::string text = ReadTail(fd, max_bytes, &cut);
    ::close(fd);
    size_t start = 0;
    // A window that starts inside an entry keeps only the entries after it.
    if (cut) {
      size_t first = text.find(kHistorySeparator);
      start = first == std::string::npos ? text.size() : first + kHistorySeparator.size();
    }
    // The piece after the last separator (empty when well formed) is dropped.
    for (size_t end; (end = text.find(kHistorySeparator, start)) != std::string::npos;
         start = end + kHistorySeparator.size()) {
      histories_.push_back(text.substr(start, end - start));
    }
  }
  Clear();
}

History NewHistory(std::string filename) { return History(std::move(filename)); }

common::Status History::Add(const std::string& input) {
  if (IsFiltered(input)) {
    Clear();
    return common::OkStatus();
  }
  histories_.push_back(input);
  if (!problem_.empty()) {
    Clear();  // said once, at the start
    return common::OkStatus();
  }

  bool not_regular = false;
  int fd = OpenRegular(filename_, O_WRONLY | O_APPEND | O_CREAT, &not_regular);
  if (fd < 0 && not_regular) {
    problem_ = NotAFile(filename_);
    return common::Error::Io(problem_);
  }
  if (fd < 0) return FileError("cannot open history file", filename_, errno);
  std::string record = input;
  record += kHistorySeparator;
  common::Status written = common::WriteAll(fd, record);
  if (::close(fd) < 0 && written.ok()) {
    return FileError("cannot write history file", filename_, errno);
  }
  if (!written.ok()) {
    return common::Error::Io(
        common::Format("cannot write history file {}: {}", filename_, written.error().message()));
  }
  Clear();
  return common::OkStatus();
}

void History::Clear() {
  tmp_ = histories_;
  tmp_.emplace_back();
  selected_ = static_cast<int>(tmp_.size()) - 1;
}

std::pair<std::string, bool> History::Older(const std::string& current) {
  if (tmp_.size() <= 1 || selected_ <= 0) return {current, false};
  tmp_[selected_] = current;
  --selected_;
  return {tmp_[selected_], true};
}

std::pair<std::string, bool> History::Newer(const std::string& current) {
  if (selected_ >= static_cast<int>(tmp_.size()) - 1) return {current, false};
  tmp_[selected_] = current;
  ++selected_;
  return {tmp_[selected_], true};
}

}  // namespace halvane::cli
