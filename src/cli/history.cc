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

// Why a history path is not kept; empty when it is.
enum class Refusal { kNone, kNotRegular, kForeign };

std::string RefusalMessage(Refusal refusal, const std::string& filename) {
  const std::string shown = common::EscapeControlChars(filename);
  if (refusal == Refusal::kForeign) {
    return common::Format(
        "The history file {} belongs to another user: this session keeps no history there.", shown);
  }
  return common::Format(
      "The history file {} is not a regular file: this session keeps no history there.", shown);
}

// Opened non-blocking, so that a FIFO or a device never holds the console.
// Only a regular file of this user is kept open: another user's file could
// feed entries that Up and Enter would run. It holds every statement typed,
// so others lose their access to it.
int OpenRegular(const std::string& filename, int flags, Refusal* refusal) {
  *refusal = Refusal::kNone;
  int fd = ::open(filename.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0600);
  // A FIFO without a reader refuses a non-blocking writer.
  if (fd < 0 && errno == ENXIO) *refusal = Refusal::kNotRegular;
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *refusal = Refusal::kNotRegular;
  } else if (st.st_uid != ::geteuid()) {
    *refusal = Refusal::kForeign;
  }
  if (*refusal != Refusal::kNone) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  // A file that cannot be narrowed (a read-only file system) is still read.
  if ((st.st_mode & 077) != 0) (void)::fchmod(fd, st.st_mode & 0700);
  return fd;
}

constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";       // U+2028
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";  // U+2029

bool At(std::string_view text, size_t pos, std::string_view what) {
  return pos <= text.size() && text.substr(pos).starts_with(what);
}

// Where the U+2029 characters that begin at `pos` end.
size_t SkipParagraphSeparators(std::string_view text, size_t pos) {
  while (At(text, pos, kParagraphSeparator)) pos += kParagraphSeparator.size();
  return pos;
}

// An entry's own U+2028 right before a line feed would read as the end of
// the entry. Such a U+2028, and one that comes before a line feed after
// U+2029 characters, is written with one U+2029 more after it, which reading
// takes off again. Nothing else changes, so files of earlier versions read
// as before (U+2028, U+2029, line feed holds the only difference).
std::string HistoryRecord(std::string_view entry) {
  std::string record;
  record.reserve(entry.size() + kHistorySeparator.size());
  size_t pos = 0;
  for (size_t at; (at = entry.find(kLineSeparator, pos)) != std::string_view::npos;) {
    const size_t end = SkipParagraphSeparators(entry, at + kLineSeparator.size());
    record.append(entry.substr(pos, end - pos));
    if (At(entry, end, "\n")) record.append(kParagraphSeparator);
    pos = end;
  }
  record.append(entry.substr(pos));
  record.append(kHistorySeparator);
  return record;
}

// The entries of `text` from `pos` on, as HistoryRecord wrote them; the piece
// after the last separator (empty when well formed) is dropped.
std::vector<std::string> ReadEntries(std::string_view text, size_t pos) {
  std::vector<std::string> entries;
  std::string entry;
  for (size_t at; (at = text.find(kLineSeparator, pos)) != std::string_view::npos;) {
    entry.append(text.substr(pos, at - pos));
    const size_t after = at + kLineSeparator.size();
    const size_t end = SkipParagraphSeparators(text, after);
    if (!At(text, end, "\n")) {
      entry.append(text.substr(at, end - at));
      pos = end;
      continue;
    }
    if (end == after) {
      entries.push_back(std::move(entry));
      entry.clear();
    } else {
      entry.append(text.substr(at, end - at - kParagraphSeparator.size()));
      entry.push_back('\n');
    }
    pos = end + 1;
  }
  return entries;
}

// What a file of `size` bytes that ends in `end` lacks for its last record
// to end in a separator: nothing when it does (or the file is empty), the
// rest of a separator that was cut short, or a whole one. A kill or a full
// disk can leave a record cut anywhere; the next entry must not join it.
std::string_view MissingSeparator(std::string_view end, uint64_t size) {
  if (size == 0 || end.ends_with(kHistorySeparator)) return {};
  for (size_t k = kHistorySeparator.size() - 1; k > 0; --k) {
    // A record is never empty: bytes of a separator alone are the record.
    if (size > k && end.ends_with(kHistorySeparator.substr(0, k))) {
      return kHistorySeparator.substr(k);
    }
  }
  return kHistorySeparator;
}

// MissingSeparator of an open file; nothing when its end cannot be read (a
// file opened for writing only), so that it is written to as before.
std::string_view MissingSeparatorOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) return {};
  char end[kHistorySeparator.size()];
  const auto size = static_cast<uint64_t>(st.st_size);
  const size_t want = static_cast<size_t>(std::min<uint64_t>(size, sizeof end));
  ssize_t n;
  do {
    n = ::pread(fd, end, want, static_cast<off_t>(size - want));
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(want)) return {};
  return MissingSeparator(std::string_view(end, want), size);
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
  Refusal refusal = Refusal::kNone;
  int fd = OpenRegular(filename_, O_RDONLY, &refusal);
  if (refusal != Refusal::kNone) problem_ = RefusalMessage(refusal, filename_);
  if (fd >= 0) {
    bool cut = false;
    std::string text = ReadTail(fd, max_bytes, &cut);
    ::close(fd);
    size_t start = 0;
    // A window that starts inside an entry keeps only the entries after it.
    if (cut) {
      size_t first = text.find(kHistorySeparator);
      start = first == std::string::npos ? std::string::npos : first + kHistorySeparator.size();
    }
    // A last record cut short is an entry of its own, read as it will read
    // once the next Add has ended it.
    text.append(MissingSeparator(text, text.size()));
    if (start != std::string::npos) histories_ = ReadEntries(text, start);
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
  // A refused path fails as one that cannot be opened: the refusal is said
  // again, and the browse list waits for the next Clear.
  if (!problem_.empty()) return common::Error::Io(problem_);

  Refusal refusal = Refusal::kNone;
  // Read as well, to see how the file ends.
  int fd = OpenRegular(filename_, O_RDWR | O_APPEND | O_CREAT, &refusal);
  if (fd < 0 && errno == EACCES && refusal == Refusal::kNone) {
    fd = OpenRegular(filename_, O_WRONLY | O_APPEND | O_CREAT, &refusal);
  }
  if (refusal != Refusal::kNone) {
    problem_ = RefusalMessage(refusal, filename_);
    return common::Error::Io(problem_);
  }
  if (fd < 0) return FileError("cannot open history file", filename_, errno);
  // Its end is checked now, not at the start: another console may have
  // ended a cut record since.
  std::string record(MissingSeparatorOf(fd));
  record += HistoryRecord(input);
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
