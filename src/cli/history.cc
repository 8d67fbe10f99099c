#include "cli/history.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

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

}  // namespace

History::History(std::string filename) : filename_(std::move(filename)) {
  std::ifstream in(filename_, std::ios::binary);
  if (in) {
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    // The piece after the last separator (empty when well formed) is dropped.
    size_t start = 0;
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

  int fd = ::open(filename_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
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
