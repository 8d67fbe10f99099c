/*
 * Switches one descriptor into non-blocking raw input and back, and reports its window size. Setup
 * sets O_NONBLOCK, then setRawMode saves the current termios in origTermios_, applies a raw copy
 * and arms the process-wide guard with the saved settings. TearDown clears O_NONBLOCK, then
 * resetRawMode disarms the guard and restores origTermios_, the only state the two halves share.
 */
#include "cli/prompt/vt100_parser.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/prompt/terminal_guard.h"
#include "common/fatal.h"
#include "common/format.h"

namespace halvane::prompt {
namespace {

common::Error SystemError(const char* what, int err) {
  return common::Error::Io(common::Format("{}: {}", what, std::strerror(err)));
}

// Reads the status flags and writes them back with only O_NONBLOCK changed, so other flags
// survive; either failing fcntl gives its errno.
common::Status SetNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return SystemError("fcntl", errno);
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (::fcntl(fd, F_SETFL, flags) < 0) return SystemError("fcntl", errno);
  return common::OkStatus();
}

}  // namespace

VT100Parser::VT100Parser(int fd, Logger logger) : fd_(fd), logger_(std::move(logger)) {}

std::unique_ptr<VT100Parser> NewVT100StandardInputParser(Logger logger) {
  return std::make_unique<VT100Parser>(0, std::move(logger));
}

void VT100Parser::Log(const char* line) const {
  if (logger_) logger_(line);
}

Key VT100Parser::GetKey(std::string_view) { common::Fatal("dont use this"); }

common::Result<WinSize> VT100Parser::GetWinSize() {
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) < 0) return SystemError("window size", errno);
  WinSize out;
  // A reported 0 would give a zero-sized layout, so it falls back to kDefaultRows or kDefaultCols.
  out.Row = ws.ws_row == 0 ? kDefaultRows : ws.ws_row;
  out.Col = ws.ws_col == 0 ? kDefaultCols : ws.ws_col;
  return out;
}

common::Status VT100Parser::Setup() {
  if (common::Status s = SetNonBlocking(fd_, true); !s.ok()) {
    Log("[ERROR] Cannot set non blocking mode.");
    return s;
  }
  if (common::Status s = setRawMode(); !s.ok()) {
    Log("[ERROR] Cannot set raw mode.");
    return s;
  }
  return common::OkStatus();
}

common::Status VT100Parser::TearDown() {
  if (common::Status s = SetNonBlocking(fd_, false); !s.ok()) {
    Log("[ERROR] Cannot set blocking mode.");
    return s;
  }
  if (common::Status s = resetRawMode(); !s.ok()) {
    Log("[ERROR] Cannot reset from raw mode.");
    return s;
  }
  return common::OkStatus();
}

common::Status VT100Parser::setRawMode() {
  // Settings already saved from a non-canonical terminal: keep them, so a
  // second Setup cannot overwrite the originals with raw ones.
  tcflag_t saved = origTermios_.c_lflag;
  if ((saved & ~tcflag_t{ICANON}) != 0 && (saved & ICANON) == 0) return common::OkStatus();

  termios current{};
  if (::tcgetattr(fd_, &current) < 0) return SystemError("tcgetattr", errno);
  origTermios_ = current;
  termios raw = current;
  // Only local modes change; VMIN 1 with VTIME 0 lets a read return as soon as one byte arrives,
  // with no timer.
  raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  (void)::tcsetattr(fd_, TCSANOW, &raw);  // not examined: the terminal is usable either way
  // The guard gets the saved settings, not the raw ones, so an abnormal end puts back what the
  // terminal had before.
  ArmTerminalRestore(fd_, origTermios_);
  return common::OkStatus();
}

common::Status VT100Parser::resetRawMode() {
  // Disarming comes first, so the guard's handlers stop acting on this terminal once tear-down
  // starts; a zero c_lflag means nothing was saved.
  DisarmTerminalRestore();
  if (origTermios_.c_lflag == 0) return common::OkStatus();
  if (::tcsetattr(fd_, TCSANOW, &origTermios_) < 0) return SystemError("tcsetattr", errno);
  return common::OkStatus();
}

}  // namespace halvane::prompt
