#include "cli/prompt/vt100_writer.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "common/format.h"

namespace halvane::prompt {
namespace {

// clang-format off
constexpr std::array<std::string_view, 17> kForegroundANSIColors = {
    "39", "30", "31", "32", "33", "34", "35", "36", "37",
    "90", "91", "92", "93", "94", "95", "96", "97",
};
constexpr std::array<std::string_view, 17> kBackgroundANSIColors = {
    "49", "40", "41", "42", "43", "44", "45", "46", "47",
    "100", "101", "102", "103", "104", "105", "106", "107",
};
// clang-format on
static_assert(static_cast<size_t>(Color::White) + 1 == kForegroundANSIColors.size());

// How long one wait for a blocked descriptor lasts before the write is tried
// again; the loop itself goes on until the bytes are out.
constexpr int kWritablePollMs = 100;

std::string_view LookUp(const std::array<std::string_view, 17>& table, Color c) {
  auto i = static_cast<int32_t>(c);
  if (i < 0 || i >= static_cast<int32_t>(table.size())) i = 0;
  return table[i];
}

}  // namespace

bool writeFilter(char b) { return b != '\x1b' && b != '?'; }
bool setTextFilter(char b) { return b != '\x1b' && b != '\x07'; }

std::string byteFilter(std::string_view bytes, std::span<const ByteFilterFunc> filters) {
  std::string out(bytes);
  for (ByteFilterFunc keep : filters) {
    std::string next;
    next.reserve(out.size());
    for (char b : out) {
      if (keep(b)) next.push_back(b);
    }
    out = std::move(next);
  }
  return out;
}

std::string_view ForegroundANSIColor(Color c) { return LookUp(kForegroundANSIColors, c); }
std::string_view BackgroundANSIColor(Color c) { return LookUp(kBackgroundANSIColors, c); }

VT100Writer::VT100Writer(int fd, WriteFunction write) : fd_(fd), write_(std::move(write)) {
  if (!write_)
    write_ = [](int fd, const void* data, size_t size) { return ::write(fd, data, size); };
}

std::unique_ptr<VT100Writer> NewVT100Writer() { return std::make_unique<VT100Writer>(1); }

common::Status VT100Writer::Flush() {
  size_t sent = 0;
  while (sent < buffer_.size()) {
    ssize_t n = write_(fd_, buffer_.data() + sent, buffer_.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, kWritablePollMs);
      continue;
    }
    int err = n < 0 ? errno : EIO;  // a write of 0 bytes makes no progress
    buffer_.erase(0, sent);
    return common::Error::Io(common::Format("write: {}", std::strerror(err)));
  }
  buffer_.clear();
  return common::OkStatus();
}

void VT100Writer::Piece(std::string_view bytes) {
  buffer_.append(bytes);
  (void)Flush();
}

void VT100Writer::WriteRaw(std::string_view bytes) { Piece(bytes); }

void VT100Writer::Write(std::string_view bytes) {
  static constexpr ByteFilterFunc kFilters[] = {writeFilter};
  WriteRaw(byteFilter(bytes, kFilters));
}

void VT100Writer::WriteRawStr(std::string_view text) { WriteRaw(text); }
void VT100Writer::WriteStr(std::string_view text) { Write(text); }

void VT100Writer::SetInsertMode() { WriteRaw("\x1b[4h"); }
void VT100Writer::SetOverwriteMode() { WriteRaw("\x1b[4l"); }
void VT100Writer::EraseScreen() { WriteRaw("\x1b[2J"); }
void VT100Writer::EraseUp() { WriteRaw("\x1b[1J"); }
void VT100Writer::EraseDown() { WriteRaw("\x1b[J"); }
void VT100Writer::EraseStartOfLine() { WriteRaw("\x1b[1K"); }
void VT100Writer::EraseEndOfLine() { WriteRaw("\x1b[K"); }
void VT100Writer::EraseLine() { WriteRaw("\x1b[2K"); }
void VT100Writer::ShowCursor() { WriteRaw("\x1b[?12l\x1b[?25h"); }
void VT100Writer::HideCursor() { WriteRaw("\x1b[?25l"); }
void VT100Writer::SaveCursor() { WriteRaw("\x1b[s"); }
void VT100Writer::UnSaveCursor() { WriteRaw("\x1b[u"); }
void VT100Writer::ScrollDown() {
  WriteRaw(
      "\x1b"
      "D");
}
void VT100Writer::ScrollUp() {
  WriteRaw(
      "\x1b"
      "M");
}
void VT100Writer::ClearTitle() { WriteRaw("\x1b]2;\x07"); }

void VT100Writer::AskForCPR() {
  WriteRaw("\x1b[6n");
  (void)Flush();
}

void VT100Writer::CursorGoTo(int row, int col) {
  WriteRaw("\x1b[");
  WriteRaw(std::to_string(row));
  WriteRaw(";");
  WriteRaw(std::to_string(col));
  WriteRaw("H");
}

void VT100Writer::CursorMove(int n, char code) {
  WriteRaw("\x1b[");
  WriteRaw(std::to_string(n));
  WriteRaw(std::string_view(&code, 1));
}

// A negative count moves the other way; INT_MIN cannot be negated, so it is
// clamped one short (no terminal is that large).
void VT100Writer::CursorUp(int n) {
  if (n == 0) return;
  if (n < 0) return CursorDown(n == INT_MIN ? INT_MAX : -n);
  CursorMove(n, 'A');
}
void VT100Writer::CursorDown(int n) {
  if (n == 0) return;
  if (n < 0) return CursorUp(n == INT_MIN ? INT_MAX : -n);
  CursorMove(n, 'B');
}
void VT100Writer::CursorForward(int n) {
  if (n == 0) return;
  if (n < 0) return CursorBackward(n == INT_MIN ? INT_MAX : -n);
  CursorMove(n, 'C');
}
void VT100Writer::CursorBackward(int n) {
  if (n == 0) return;
  if (n < 0) return CursorForward(n == INT_MIN ? INT_MAX : -n);
  CursorMove(n, 'D');
}

void VT100Writer::SetTitle(std::string_view title) {
  static constexpr ByteFilterFunc kFilters[] = {setTextFilter};
  WriteRaw("\x1b]2;");
  WriteRaw(byteFilter(title, kFilters));
  WriteRaw("\x07");
}

// The leading reset to default colours goes through the buffer like every
// other byte, so it can never overtake output that is still waiting there.
void VT100Writer::SetColor(Color fg, Color bg, bool bold) {
  WriteRaw("\x1b[39;49m");
  WriteRaw("\x1b[");
  if (!bold) WriteRaw("0;");
  WriteRaw(ForegroundANSIColor(fg));
  WriteRaw(";");
  WriteRaw(BackgroundANSIColor(bg));
  if (bold) WriteRaw(";1");
  WriteRaw("m");
}

void VT100Writer::ResetColor() { SetColor(Color::DefaultColor, Color::DefaultColor, false); }

}  // namespace halvane::prompt
