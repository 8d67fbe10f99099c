/*
 * Checks the exact bytes that each VT100Writer operation sends, through a recording writer that
 * logs every write call. It also checks that the text filters work alone and when chained. A
 * scripted write function tests how Flush deals with short writes, retryable errors and hard
 * errors. Bytes a write fails to send stay in the writer's buffer and go out ahead of the next
 * operation's output.
 */
#include "cli/prompt/vt100_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "cli/prompt/recording_writer.h"
#include "common/matchers.h"

namespace halvane::prompt {
namespace {

using ::halvane::common::ErrorKind;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::testing::ElementsAre;
using testing::NewRecordingWriter;
using testing::WriteLog;

// Table of operations and their full output. A negative count reverses the direction, so
// CursorUp(-2) moves down 2, and for CursorBackward(INT_MIN) the expected count is INT_MAX.
TEST(VT100Writer, OperationBytes) {
  const struct {
    const char* label;
    std::function<void(VT100Writer&)> op;
    std::string bytes;
  } cases[] = {
      {"WriteRaw", [](VT100Writer& w) { w.WriteRaw("a\x1b?b"); }, "a\x1b?b"},
      {"Write drops ESC and ?", [](VT100Writer& w) { w.Write("a\x1b?b"); }, "ab"},
      {"WriteStr drops ?", [](VT100Writer& w) { w.WriteStr("why?"); }, "why"},
      {"WriteRawStr keeps ?", [](VT100Writer& w) { w.WriteRawStr("why?"); }, "why?"},
      {"SetInsertMode", [](VT100Writer& w) { w.SetInsertMode(); }, "\x1b[4h"},
      {"SetOverwriteMode", [](VT100Writer& w) { w.SetOverwriteMode(); }, "\x1b[4l"},
      {"EraseScreen", [](VT100Writer& w) { w.EraseScreen(); }, "\x1b[2J"},
      {"EraseUp", [](VT100Writer& w) { w.EraseUp(); }, "\x1b[1J"},
      {"EraseDown", [](VT100Writer& w) { w.EraseDown(); }, "\x1b[J"},
      {"EraseStartOfLine", [](VT100Writer& w) { w.EraseStartOfLine(); }, "\x1b[1K"},
      {"EraseEndOfLine", [](VT100Writer& w) { w.EraseEndOfLine(); }, "\x1b[K"},
      {"EraseLine", [](VT100Writer& w) { w.EraseLine(); }, "\x1b[2K"},
      {"ShowCursor", [](VT100Writer& w) { w.ShowCursor(); }, "\x1b[?12l\x1b[?25h"},
      {"HideCursor", [](VT100Writer& w) { w.HideCursor(); }, "\x1b[?25l"},
      {"CursorGoTo(0, 0)", [](VT100Writer& w) { w.CursorGoTo(0, 0); }, "\x1b[0;0H"},
      {"CursorGoTo(12, 7)", [](VT100Writer& w) { w.CursorGoTo(12, 7); }, "\x1b[12;7H"},
      {"CursorUp(0)", [](VT100Writer& w) { w.CursorUp(0); }, ""},
      {"CursorUp(3)", [](VT100Writer& w) { w.CursorUp(3); }, "\x1b[3A"},
      {"CursorUp(-2)", [](VT100Writer& w) { w.CursorUp(-2); }, "\x1b[2B"},
      {"CursorDown(-2)", [](VT100Writer& w) { w.CursorDown(-2); }, "\x1b[2A"},
      {"CursorForward(5)", [](VT100Writer& w) { w.CursorForward(5); }, "\x1b[5C"},
      {"CursorForward(-1)", [](VT100Writer& w) { w.CursorForward(-1); }, "\x1b[1D"},
      {"CursorBackward(12)", [](VT100Writer& w) { w.CursorBackward(12); }, "\x1b[12D"},
      {"CursorBackward(-4)", [](VT100Writer& w) { w.CursorBackward(-4); }, "\x1b[4C"},
      {"CursorBackward(INT_MIN)", [](VT100Writer& w) { w.CursorBackward(INT_MIN); },
       "\x1b[2147483647C"},
      {"AskForCPR", [](VT100Writer& w) { w.AskForCPR(); }, "\x1b[6n"},
      {"SaveCursor", [](VT100Writer& w) { w.SaveCursor(); }, "\x1b[s"},
      {"UnSaveCursor", [](VT100Writer& w) { w.UnSaveCursor(); }, "\x1b[u"},
      {"ScrollDown", [](VT100Writer& w) { w.ScrollDown(); },
       "\x1b"
       "D"},
      {"ScrollUp", [](VT100Writer& w) { w.ScrollUp(); },
       "\x1b"
       "M"},
      {"SetTitle filters ESC and BEL",
       [](VT100Writer& w) {
         // The title filter drops ESC and BEL but keeps ?, and the result is wrapped as ESC ] 2 ;
         // ... BEL.
         w.SetTitle(
             "a\x1b"
             "b\x07?");
       },
       "\x1b]2;ab?\x07"},
      {"SetTitle empty", [](VT100Writer& w) { w.SetTitle(""); }, "\x1b]2;\x07"},
      {"ClearTitle", [](VT100Writer& w) { w.ClearTitle(); }, "\x1b]2;\x07"},
      {"SetColor plain",
       [](VT100Writer& w) { w.SetColor(Color::Cyan, Color::DefaultColor, false); },
       "\x1b[39;49m\x1b[0;36;49m"},
      {"SetColor bold", [](VT100Writer& w) { w.SetColor(Color::White, Color::Purple, true); },
       "\x1b[39;49m\x1b[97;45;1m"},
      {"SetColor bright background",
       [](VT100Writer& w) { w.SetColor(Color::DarkGray, Color::Turquoise, false); },
       "\x1b[39;49m\x1b[0;90;106m"},
      {"SetColor out of range",
       [](VT100Writer& w) { w.SetColor(static_cast<Color>(17), static_cast<Color>(99), false); },
       "\x1b[39;49m\x1b[0;39;49m"},
      {"ResetColor", [](VT100Writer& w) { w.ResetColor(); }, "\x1b[39;49m\x1b[0;39;49m"},
  };
  // Each case gets a fresh log, and the empty buffer afterwards shows that every operation flushes
  // what it wrote.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteLog log;
    auto writer = NewRecordingWriter(&log);
    c.op(*writer);
    EXPECT_EQ(log.bytes, c.bytes);
    EXPECT_TRUE(writer->buffer().empty());
  }
}

// Each write call is logged separately, so CursorGoTo(3, 4) reaches the descriptor in five pieces,
// and SetColor sends its reset before the colour sequence.
TEST(VT100Writer, PiecesAreSeparateWrites) {
  WriteLog log;
  auto writer = NewRecordingWriter(&log);
  writer->CursorGoTo(3, 4);
  EXPECT_THAT(log.writes, ElementsAre("\x1b[", "3", ";", "4", "H"));
  log.Clear();
  writer->SetColor(Color::Red, Color::DefaultColor, false);
  EXPECT_THAT(log.writes, ElementsAre("\x1b[39;49m", "\x1b[", "0;", "91", ";", "49", "m"));
}

// An empty filter list passes the bytes through unchanged. Chaining both filters removes ESC, ?
// and BEL, leaving only "a".
TEST(ByteFilter, AppliesEveryFilterInOrder) {
  static constexpr ByteFilterFunc kNone[] = {};
  static constexpr ByteFilterFunc kBoth[] = {writeFilter, setTextFilter};
  EXPECT_EQ(byteFilter("a\x1b?\x07", std::span<const ByteFilterFunc>(kNone, 0)), "a\x1b?\x07");
  EXPECT_EQ(byteFilter("a\x1b?\x07", kBoth), "a");
}

// A write function following a script of results: a positive number writes
// that many bytes (at most what is asked), a negative one fails with that
// errno.
struct ScriptedWrite {
  // Once the script runs out, each call writes the whole request.
  std::vector<int> script;
  size_t next = 0;
  std::string written;
  ssize_t operator()(int, const void* data, size_t size) {
    int step = next < script.size() ? script[next++] : static_cast<int>(size);
    if (step < 0) {
      errno = -step;
      return -1;
    }
    // A step larger than the request is cut down to the request size.
    size_t n = std::min<size_t>(step, size);
    written.append(static_cast<const char*>(data), n);
    return static_cast<ssize_t>(n);
  }
};

// Trace for ten bytes: 3 written, EAGAIN retried, 2 written, EINTR retried, 1 written, then the
// script is exhausted and the last 4 go out. All bytes are sent and the buffer ends empty.
TEST(VT100Writer, FlushRetriesShortWritesAndTransientErrors) {
  auto script = std::make_shared<ScriptedWrite>();
  script->script = {3, -EAGAIN, 2, -EINTR, 1};
  // The shared_ptr lets the copied lambda and the test see the same script state.
  VT100Writer writer(-1, [script](int fd, const void* d, size_t n) { return (*script)(fd, d, n); });
  writer.WriteRaw("0123456789");
  EXPECT_EQ(script->written, "0123456789");
  EXPECT_TRUE(writer.buffer().empty());
}

// After 4 bytes, EIO stops the flush and the other six stay buffered. ResetColor flushes those six
// first, then its own sequence.
TEST(VT100Writer, FailedBytesGoOutFirstWithNextOperation) {
  auto script = std::make_shared<ScriptedWrite>();
  script->script = {4, -EIO};
  VT100Writer writer(-1, [script](int fd, const void* d, size_t n) { return (*script)(fd, d, n); });
  writer.WriteRaw("0123456789");
  EXPECT_EQ(script->written, "0123");
  EXPECT_EQ(writer.buffer(), "456789");
  // The colour reset does not overtake the waiting bytes.
  writer.ResetColor();
  EXPECT_EQ(script->written, "0123456789\x1b[39;49m\x1b[0;39;49m");
  EXPECT_TRUE(writer.buffer().empty());
}

// The flush inside WriteRaw uses the first EBADF and keeps "ab". The explicit Flush hits the
// second EBADF and reports it. The third Flush finds the script exhausted and sends both bytes.
TEST(VT100Writer, FlushReportsTheWriteError) {
  auto script = std::make_shared<ScriptedWrite>();
  script->script = {-EBADF, -EBADF};
  VT100Writer writer(-1, [script](int fd, const void* d, size_t n) { return (*script)(fd, d, n); });
  writer.WriteRaw("ab");
  EXPECT_EQ(writer.buffer(), "ab");
  EXPECT_THAT(writer.Flush(), IsErrorWith(ErrorKind::kIo, "write: Bad file descriptor"));
  EXPECT_THAT(writer.Flush(), IsOk());
  EXPECT_EQ(script->written, "ab");
}

}  // namespace
}  // namespace halvane::prompt
