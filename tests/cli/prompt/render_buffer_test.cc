#include "cli/prompt/render_buffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cli/prompt/recording_writer.h"
#include "cli/prompt/screen_model.h"
#include "common/utf8.h"

namespace halvane::prompt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::NewRecordingWriter;
using testing::ScreenModel;
using testing::WriteLog;

constexpr char kReset[] = "\x1b[39;49m";

// A render buffer drawing into a screen model of the given width, with the
// prompt "> " already drawn.
class Editor {
 public:
  explicit Editor(int width, std::vector<Suggest> suggestions = {})
      : completion_(
            [suggestions](const Document& d) {
              return d.Text.empty() ? std::vector<Suggest>{} : suggestions;
            },
            maxCompletionSize),
        screen_(width, 40) {
    rb_ = std::make_unique<RenderBuffer>(&completion_, NewRecordingWriter(&log_));
    rb_->UpdateWinSize(WinSize{40, static_cast<uint16_t>(width)});
    rb_->RenderPrefix();
    Sync();
  }

  RenderBuffer& rb() { return *rb_; }
  CompletionManager& completion() { return completion_; }
  WriteLog& log() { return log_; }
  const ScreenModel& screen() const { return screen_; }

  // Hands the bytes written so far to the screen; returns them.
  std::string Sync() {
    std::string bytes = log_.bytes;
    screen_.Feed(bytes);
    log_.Clear();
    return bytes;
  }
  void Type(std::u32string_view text) {
    rb_->InsertText(text);
    Sync();
  }
  // The terminal cursor stands where the grid says it does.
  void ExpectCursorInPlace() {
    auto [x, y] = rb_->calcXY(rb_->cursorLine(), rb_->cursor());
    EXPECT_EQ(screen_.x(), x);
    EXPECT_EQ(screen_.y(), y);
  }

 private:
  WriteLog log_;
  CompletionManager completion_;
  std::unique_ptr<RenderBuffer> rb_;
  ScreenModel screen_;
};

TEST(RenderBuffer, CreationWritesOverwriteMode) {
  WriteLog log;
  CompletionManager completion(nullptr, maxCompletionSize);
  RenderBuffer rb(&completion, NewRecordingWriter(&log));
  EXPECT_EQ(log.bytes, "\x1b[4l");
  EXPECT_EQ(rb.Text(), "");
  EXPECT_EQ(rb.bufferLines(), 1);
  EXPECT_EQ(rb.prefix(), "> ");
}

TEST(RenderBuffer, RenderPrefixDrawsInItsColour) {
  WriteLog log;
  CompletionManager completion(nullptr, maxCompletionSize);
  RenderBuffer rb(&completion, NewRecordingWriter(&log));
  log.Clear();
  rb.SetPrefix("db?> ", Color::Cyan);
  rb.RenderPrefix();
  EXPECT_EQ(log.bytes, std::string(kReset) + "\x1b[0;36;49m" + "db> " + kReset + "\x1b[0;39;49m");
}

TEST(RenderBuffer, BackspaceInsideLine) {
  Editor e(80);
  e.Type(U"abc");
  e.rb().MoveCursorBackward();
  e.rb().DeletePrevious();
  e.Sync();
  EXPECT_EQ(e.rb().Text(), "ac");
  EXPECT_THAT(e.screen().Rows(), ElementsAre("> ac"));
  EXPECT_EQ(e.screen().x(), 3);  // before the c
  e.ExpectCursorInPlace();
}

TEST(RenderBuffer, BackspaceJoinsAndRemovesLines) {
  const struct {
    const char* label;
    std::u32string text;
    int line;
    std::string want_text;
    std::vector<std::string> want_rows;
  } cases[] = {
      {"start of middle line", U"ab\ncd\nef", 1, "abcd\nef", {"> abcd", "ef"}},
      {"start of last line", U"ab\ncd", 1, "abcd", {"> abcd"}},
      {"empty middle line", U"ab\n\nef", 1, "ab\nef", {"> ab", "ef"}},
      {"empty last line", U"ab\n", 1, "ab", {"> ab"}},
      {"start of buffer", U"ab\ncd", 0, "ab\ncd", {"> ab", "cd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Editor e(80);
    e.Type(c.text);
    e.rb().MoveCursorToBufferLocation(c.line, 0);
    e.Sync();
    e.rb().DeletePrevious();
    std::string bytes = e.Sync();
    EXPECT_EQ(e.rb().Text(), c.want_text);
    EXPECT_EQ(e.screen().Rows(), c.want_rows);
    e.ExpectCursorInPlace();
    if (c.line == 0) {
      EXPECT_EQ(bytes, "");
    }
  }
}

TEST(RenderBuffer, LineFeedInMiddlePushesLinesDown) {
  Editor e(80);
  e.Type(U"abcd\nxy");
  e.rb().MoveCursorToBufferLocation(0, 2);
  e.Sync();
  e.Type(U"\n");
  EXPECT_EQ(e.rb().Text(), "ab\ncd\nxy");
  EXPECT_EQ(e.rb().bufferLines(), 3);
  EXPECT_EQ(e.rb().cursorLine(), 1);
  EXPECT_EQ(e.rb().cursor(), 0);
  EXPECT_THAT(e.screen().Rows(), ElementsAre("> ab", "cd", "xy"));
  e.ExpectCursorInPlace();

  e.Type(U"1\n2\n3");  // several rows in the middle
  EXPECT_EQ(e.rb().Text(), "ab\n1\n2\n3cd\nxy");
  EXPECT_THAT(e.screen().Rows(), ElementsAre("> ab", "1", "2", "3cd", "xy"));
  e.ExpectCursorInPlace();
}

TEST(RenderBuffer, InsertInsideLineRedrawsTail) {
  Editor e(80);
  e.Type(U"ad");
  e.rb().MoveCursorBackward();
  e.Sync();
  e.Type(U"bc");
  EXPECT_EQ(e.rb().Text(), "abcd");
  EXPECT_THAT(e.screen().Rows(), ElementsAre("> abcd"));
  EXPECT_EQ(e.rb().cursor(), 3);
  e.ExpectCursorInPlace();
}

TEST(RenderBuffer, WrapAtExactWidth) {
  Editor e(10);
  e.Type(U"12345678");  // 2 prompt cells + 8 = the full row
  EXPECT_EQ(e.rb().calcXY(0, 8), std::make_pair(0, 1));
  EXPECT_EQ(e.screen().x(), 0);
  EXPECT_EQ(e.screen().y(), 1);
  e.Type(U"9");
  EXPECT_THAT(e.screen().Rows(), ElementsAre("> 12345678", "9"));
  e.ExpectCursorInPlace();
  e.rb().MoveCursorBackward();
  e.rb().MoveCursorBackward();
  e.Sync();
  EXPECT_EQ(e.screen().x(), 9);
  EXPECT_EQ(e.screen().y(), 0);
  e.ExpectCursorInPlace();
}

// Redraws through rows that end exactly at the right margin (each such line
// owns one more, empty, screen row) and through lines that lose a screen row
// leave the screen showing the grid, with no stale text and the cursor in
// place. Width 10 with the prompt "> ": line 0 fills its row at 8 runes.
TEST(RenderBuffer, RedrawAtRightMarginKeepsScreenInStep) {
  enum Edit { kNone, kInsertX, kBackspace, kDelete };
  const struct {
    const char* label;
    std::u32string text;
    int line, col;
    Edit edit;
    std::string want_text;
    std::vector<std::string> want_rows;
  } cases[] = {
      {"paste across a filled row",
       U"12345678\nab",
       1,
       2,
       kNone,
       "12345678\nab",
       {"> 12345678", "", "ab"}},
      {"insert fills a middle line",
       U"1234567\nab",
       0,
       3,
       kInsertX,
       "123x4567\nab",
       {"> 123x4567", "", "ab"}},
      {"backspace shrinks a line to the margin",
       U"123456789",
       0,
       3,
       kBackspace,
       "12456789",
       {"> 12456789"}},
      {"delete shrinks a line to the margin",
       U"123456789",
       0,
       3,
       kDelete,
       "12356789",
       {"> 12356789"}},
      {"backspace drops a row of a middle line",
       U"12345678\nab",
       0,
       3,
       kBackspace,
       "1245678\nab",
       {"> 1245678", "ab"}},
      {"delete drops a row of a middle line",
       U"12345678\nab\ncd",
       0,
       3,
       kDelete,
       "1235678\nab\ncd",
       {"> 1235678", "ab", "cd"}},
      {"backspace joins a wrapped last line",
       U"ab\nABCDEFGHIJKLMNOPQRSTUVWXY",
       1,
       0,
       kBackspace,
       "abABCDEFGHIJKLMNOPQRSTUVWXY",
       {"> abABCDEF", "GHIJKLMNOP", "QRSTUVWXY"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Editor e(10);
    if (c.edit == kNone) {
      e.Type(c.text);
    } else {
      for (char32_t r : c.text) e.Type(std::u32string(1, r));  // key by key
    }
    e.rb().MoveCursorToBufferLocation(c.line, c.col);
    e.Sync();
    switch (c.edit) {
      case kNone:
        break;
      case kInsertX:
        e.rb().InsertText(U"x");
        break;
      case kBackspace:
        e.rb().DeletePrevious();
        break;
      case kDelete:
        e.rb().DeleteCurrent();
        break;
    }
    e.Sync();
    EXPECT_EQ(e.rb().Text(), c.want_text);
    EXPECT_EQ(e.screen().Rows(), c.want_rows);
    e.ExpectCursorInPlace();
  }
}

TEST(RenderBuffer, CursorStaysInPlaceThroughEdits) {
  Editor e(12);
  e.Type(U"select a, b\nfrom t");
  e.ExpectCursorInPlace();
  for (int i = 0; i < 9; ++i) {
    e.rb().MoveCursorBackward();
    e.Sync();
    e.ExpectCursorInPlace();
  }
  e.Type(U"xyz\nq");
  e.ExpectCursorInPlace();
  e.rb().DeletePrevious();
  e.Sync();
  e.ExpectCursorInPlace();
  e.rb().DeletePrevious();  // joins two lines
  e.Sync();
  e.ExpectCursorInPlace();
  e.rb().CursorToEnd();
  e.Sync();
  e.ExpectCursorInPlace();
  e.rb().CursorToStart();
  e.Sync();
  EXPECT_EQ(e.screen().x(), 2);
  EXPECT_EQ(e.screen().y(), 0);
  for (int i = 0; i < 30; ++i) {
    e.rb().MoveCursorForward();
    e.Sync();
    e.ExpectCursorInPlace();
  }
  EXPECT_EQ(e.rb().Text(), "select a,xyz b\nfrom t");
}

TEST(RenderBuffer, DeleteCurrent) {
  const struct {
    const char* label;
    std::u32string text;
    int line, col;
    std::string want_text;
    int want_cursor;
  } cases[] = {
      {"under the cursor", U"abc", 0, 1, "ac", 1},
      {"at line end deletes the one before", U"abc", 0, 3, "ab", 2},
      {"never joins lines", U"ab\ncd", 0, 2, "a\ncd", 1},
      {"empty line", U"ab\n\ncd", 1, 0, "ab\n\ncd", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Editor e(80);
    e.Type(c.text);
    e.rb().MoveCursorToBufferLocation(c.line, c.col);
    e.Sync();
    e.rb().DeleteCurrent();
    e.Sync();
    EXPECT_EQ(e.rb().Text(), c.want_text);
    EXPECT_EQ(e.rb().cursor(), c.want_cursor);
    e.ExpectCursorInPlace();
  }
}

TEST(RenderBuffer, DeleteCurrentAtWrappedLineEnd) {
  Editor e(10);
  e.Type(U"12345678");  // ends exactly at the margin
  e.rb().DeleteCurrent();
  e.Sync();
  EXPECT_EQ(e.rb().Text(), "1234567");
  EXPECT_THAT(e.screen().Rows(), ElementsAre("> 1234567"));
  e.ExpectCursorInPlace();
}

TEST(RenderBuffer, SetTextReplacesEverything) {
  Editor e(80);
  e.Type(U"first line\nsecond\nthird");
  e.rb().SetText("select 1;");
  e.Sync();
  EXPECT_EQ(e.rb().Text(), "select 1;");
  EXPECT_THAT(e.screen().Rows(), ElementsAre("> select 1;"));
  EXPECT_EQ(e.rb().cursor(), 9);
  e.ExpectCursorInPlace();

  e.rb().SetText("a\nbb");
  e.Sync();
  EXPECT_THAT(e.screen().Rows(), ElementsAre("> a", "bb"));
  EXPECT_EQ(e.rb().bufferLines(), 2);
  e.ExpectCursorInPlace();
}

TEST(RenderBuffer, TextAndDocument) {
  Editor e(80);
  EXPECT_EQ(e.rb().Text(), "");
  EXPECT_EQ(e.rb().Document().CursorPosition, 0);
  e.Type(U"ab\nc");
  Document d = e.rb().Document();
  EXPECT_EQ(d.Text, "ab\nc");
  EXPECT_EQ(d.CursorPosition, 4);
  e.Type(U"\u00e9");
  EXPECT_EQ(e.rb().Text(), "ab\nc\xC3\xA9");
}

// Text past the limits is left out and counted; text already in the buffer
// is never pushed out.
TEST(RenderBuffer, GridLimits) {
  WriteLog log;
  CompletionManager completion(nullptr, maxCompletionSize);
  RenderBuffer rb(&completion, NewRecordingWriter(&log));
  rb.UpdateWinSize(WinSize{24, 80});

  std::u32string many(1100, U'\n');
  EXPECT_EQ(rb.InsertText(many), 1100u - (bufferMaxLines - 1));
  EXPECT_EQ(rb.bufferLines(), bufferMaxLines);
  EXPECT_EQ(rb.cursorLine(), bufferMaxLines - 1);
  EXPECT_EQ(rb.InsertText(U"\nmore"), 5u);  // no line past the last
  EXPECT_EQ(rb.bufferLines(), bufferMaxLines);
  EXPECT_EQ(rb.cursorLine(), bufferMaxLines - 1);
  EXPECT_EQ(rb.bufferLen(bufferMaxLines - 1), 0);
  EXPECT_EQ(rb.InsertText(U"fits"), 0u);  // the last line still takes text

  rb.ResetBuffer();
  EXPECT_EQ(rb.bufferLines(), 1);
  std::u32string wide(bufferMaxLen + 100, U'x');
  EXPECT_EQ(rb.InsertText(wide), 100u);
  EXPECT_EQ(rb.bufferLen(0), bufferMaxLen);
  EXPECT_EQ(rb.cursor(), bufferMaxLen);
  rb.MoveCursorToBufferLocation(0, 10);
  EXPECT_EQ(rb.InsertText(U"abc"), 3u);  // the line is full: its end stays
  EXPECT_EQ(rb.bufferLen(0), bufferMaxLen);
  EXPECT_EQ(rb.cursor(), 10);

  // A line break in the middle of a full line fits; what follows it must
  // leave room for the line's end, which moves to the new line.
  EXPECT_EQ(rb.InsertText(U"\nab"), 0u);
  EXPECT_EQ(rb.bufferLines(), 2);
  EXPECT_EQ(rb.bufferLen(0), 10);
  EXPECT_EQ(rb.bufferLen(1), bufferMaxLen - 8);
  EXPECT_EQ(rb.InsertText(std::u32string(10, U'y')), 2u);
  EXPECT_EQ(rb.bufferLen(1), bufferMaxLen);
  EXPECT_EQ(rb.cursor(), 10);

  EXPECT_EQ(rb.SetText(std::string(bufferMaxLen + 5, 'y') + "\nz"), 5u);
  EXPECT_EQ(rb.bufferLen(0), bufferMaxLen);
  EXPECT_EQ(rb.bufferLen(1), 1);
  EXPECT_EQ(rb.cursor(), 1);
}

// After a resize the prompt and the input are drawn again from the grid, at
// the new width, wherever the old wrapping left them.
TEST(RenderBuffer, RedrawAtANewWidth) {
  Editor e(40);
  e.Type(std::u32string(50, U'x') + U"\nab");
  e.rb().MoveCursorToBufferLocation(0, 45);
  e.Sync();
  // The window narrows to 20 columns; the screen keeps what the old width
  // drew until the console redraws.
  ScreenModel narrow(20, 40);
  e.rb().UpdateWinSize(WinSize{40, 20});
  auto [x, y] = e.rb().calcXY(0, 45);
  narrow.Feed("stale row one\nstale row two\nstale three\nstale four\nstale five");
  // A rewrapping terminal keeps the cursor on its rune.
  narrow.Feed("\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H");
  e.rb().Redraw();
  narrow.Feed(e.Sync());
  EXPECT_THAT(narrow.Rows(),
              ElementsAre("> xxxxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxxxxxx", "xxxxxxxxxxxx", "ab"));
  EXPECT_EQ(narrow.x(), x);
  EXPECT_EQ(narrow.y(), y);
}

TEST(RenderBuffer, ClearAndRedrawStartsAtTheTop) {
  Editor e(40);
  e.rb().PrintText("earlier output\n");
  e.rb().RenderPrefix();
  e.Type(U"select 1");
  e.rb().MoveCursorBackward();
  e.Sync();
  e.rb().ClearAndRedraw();
  e.Sync();
  EXPECT_THAT(e.screen().Rows(), ElementsAre("> select 1"));
  e.ExpectCursorInPlace();
}

// A notice stands below the input without moving it, and goes with the next
// line break.
TEST(RenderBuffer, NoticeBelowTheInput) {
  Editor e(20);
  e.Type(U"abc\nde");
  e.rb().MoveCursorToBufferLocation(0, 1);
  e.Sync();
  e.rb().RenderNotice("a notice longer than the window");
  e.Sync();
  EXPECT_THAT(e.screen().Rows(), ElementsAre("> abc", "de", "a notice longer tha"));
  e.ExpectCursorInPlace();
  e.Type(U"x");
  EXPECT_THAT(e.screen().Rows(), ElementsAre("> axbc", "de", "a notice longer tha"));
  e.rb().BreakLine();
  e.Sync();
  EXPECT_THAT(e.screen().Rows(), ElementsAre("> axbc", "de"));
}

TEST(RenderBuffer, WindowSizeOfZeroCountsAsDefault) {
  WriteLog log;
  CompletionManager completion(nullptr, maxCompletionSize);
  RenderBuffer rb(&completion, NewRecordingWriter(&log));
  EXPECT_EQ(rb.calcXY(0, 85), std::make_pair(5, 1));  // never told: 80 columns
  rb.UpdateWinSize(WinSize{0, 0});
  EXPECT_EQ(rb.col(), 80);
  EXPECT_EQ(rb.row(), 24);
  rb.InsertText(U"abc");
  rb.RenderCompletion();
}

TEST(RenderBuffer, PrintfSplitsLargeOutput) {
  Editor e(80);
  std::string big(2000, 'r');
  auto start = std::chrono::steady_clock::now();
  e.rb().Printf("{}", big);
  auto elapsed = std::chrono::steady_clock::now() - start;
  std::vector<size_t> sizes;
  for (const std::string& w : e.log().writes) sizes.push_back(w.size());
  EXPECT_THAT(sizes, ElementsAre(768, 768, 464));
  EXPECT_GE(elapsed, std::chrono::milliseconds(10));

  e.log().Clear();
  e.rb().Printf("{} rows\n", 3);
  EXPECT_THAT(e.log().writes, ElementsAre("3 rows\n"));
}

TEST(RenderBuffer, PrintfAroundWaitStatus) {
  Editor e(80);
  e.rb().BreakLine();
  e.rb().SetWaitStatusMode();
  EXPECT_EQ(e.Sync(), "\n\x1b[?25l");
  e.rb().UpdateWaitStatus("\u2599");
  EXPECT_EQ(e.Sync(), "\u2599\x1b[3D");  // back by bytes, stopping at column 0
  EXPECT_EQ(e.screen().x(), 0);
  e.rb().Printf("{}\n", "row");
  EXPECT_EQ(e.Sync(), "\x1b[Krow\n\u2599\x1b[3D");
  e.rb().ClearWaitStatus();
  EXPECT_EQ(e.Sync(), "\x1b[K\x1b[?12l\x1b[?25h");
  EXPECT_FALSE(e.rb().waitMode());
  EXPECT_THAT(e.screen().Rows(), ElementsAre(">", "row"));
}

TEST(RenderBuffer, CompletionMenuBytes) {
  Editor e(80, {{"select", ""}, {"set", ""}});
  e.Type(U"se");
  e.completion().Update(e.rb().Document());
  e.completion().Next();  // the first selected
  e.rb().RenderCompletion();
  std::string color_menu = std::string(kReset) + "\x1b[0;97;46m";
  std::string selected = std::string(kReset) + "\x1b[0;97;105m";
  std::string plain = std::string(kReset) + "\x1b[0;97;45m";
  std::string selected_desc = std::string(kReset) + "\x1b[0;97;46m";
  std::string desc = std::string(kReset) + "\x1b[0;30;106m";
  EXPECT_EQ(e.Sync(),
            "\x1b"
            "D\x1b"
            "D\x1bM\x1bM" +
                color_menu +                                                     //
                "\x1b[1B" + selected + " select " + selected_desc + "\x1b[8D" +  //
                "\x1b[1B" + plain + " set    " + desc + "\x1b[8D" +              //
                "\x1b[2A" + kReset + "\x1b[0;39;49m");
  EXPECT_EQ(e.rb().completionLines(), 2);
  EXPECT_THAT(e.screen().Rows(), ElementsAre("> se", "     select", "     set"));
  e.ExpectCursorInPlace();

  e.rb().ClearCompletion();
  e.Sync();
  EXPECT_THAT(e.screen().Rows(), ElementsAre("> se"));
  e.ExpectCursorInPlace();
}

TEST(RenderBuffer, CompletionMenuAtRightMarginAndColumnZero) {
  {
    SCOPED_TRACE("ends at the right margin");
    Editor e(12, {{"select", ""}});
    e.Type(U"abcdef");  // column 8; the 8-cell menu would end at 16
    e.completion().Update(e.rb().Document());
    e.rb().RenderCompletion();
    std::string bytes = e.Sync();
    EXPECT_NE(bytes.find("\x1b[4D"), std::string::npos);
    EXPECT_NE(bytes.find("\x1b[4C"), std::string::npos);
    EXPECT_THAT(e.screen().Rows(), ElementsAre("> abcdef", "     select"));
    e.ExpectCursorInPlace();
  }
  {
    // The terminal cursor stands at column 0 of the next row (the buffer
    // moves it there): the menu starts at that column and the cursor comes
    // back to it.
    SCOPED_TRACE("cursor at column 0 of a filled window");
    Editor e(10, {{"select", ""}});
    e.Type(U"12345678");
    e.completion().Update(e.rb().Document());
    e.rb().RenderCompletion();
    e.Sync();
    EXPECT_THAT(e.screen().Rows(), ElementsAre("> 12345678", "", " select"));
    e.ExpectCursorInPlace();
  }
  {
    SCOPED_TRACE("no room: nothing drawn");
    Editor e(6, {{"select", ""}});
    e.Type(U"s");
    e.completion().Update(e.rb().Document());
    e.rb().RenderCompletion();
    EXPECT_EQ(e.Sync(), "");
  }
}

TEST(RenderBuffer, ClearScreenAndTearDown) {
  Editor e(80);
  e.Type(U"abc");
  e.rb().Clear();
  EXPECT_EQ(e.Sync(), "\x1b[0;0H\x1b[J");
  EXPECT_EQ(e.rb().Text(), "abc");  // the grid is kept
  e.rb().Setup();
  EXPECT_EQ(e.Sync(), "");  // no title
  e.rb().TearDown();
  EXPECT_EQ(e.Sync(), "\x1b]2;\x07\x1b[J");
}

TEST(RenderBuffer, BreakLineLeavesGrid) {
  Editor e(80);
  e.Type(U"ab\ncd");
  e.rb().CursorToStart();
  e.Sync();
  e.rb().BreakLine();
  e.Sync();
  EXPECT_EQ(e.rb().Text(), "ab\ncd");
  EXPECT_EQ(e.screen().y(), 2);
  EXPECT_EQ(e.screen().x(), 0);
}

TEST(RenderBuffer, LogBuffer) {
  std::vector<std::string> log;
  WriteLog bytes;
  CompletionManager completion(nullptr, maxCompletionSize);
  RenderBuffer rb(&completion, NewRecordingWriter(&bytes),
                  [&log](const std::string& line) { log.push_back(line); });
  rb.InsertText(U"ab\nc");
  rb.LogBuffer();
  EXPECT_THAT(log, ElementsAre("== buf ===", "[ab] 2", "[c] 1", "cursor:1", "cursorLine:1",
                               "maxY:1", "=========="));
}

// ---------------------------------------------------------------------------
// Terminal cells: the screen always shows exactly the text Enter would send.

// The screen's rows from the prompt's row down, joined: a wide glyph pushed
// to the next row leaves only a blank at the end of its row, which the rows
// drop.
std::string Joined(const Editor& e) {
  std::string all;
  for (const std::string& row : e.screen().Rows()) all += row;
  return all;
}

TEST(RenderBufferCells, WideCharactersTakeTwoCells) {
  struct Case {
    const char* label;
    std::u32string typed;
    int lefts;          // moves left after typing, then one Backspace
    std::string text;   // what Enter would send
    std::string shown;  // the prompt and the text as the screen shows them
  };
  const std::u32string cjk(50, U'\u6F22');
  std::string cjk_utf8;
  for (int i = 0; i < 49; ++i) cjk_utf8 += "\u6F22";
  const Case cases[] = {
      {"emoji before the cursor", U"select '\U0001F600x';", 3, "select 'x';", "> select 'x';"},
      {"CJK in the middle", U"a\u6F22\u5B57b", 1, "a\u6F22b", "> a\u6F22b"},
      {"a wrapped line of CJK", cjk, 0, cjk_utf8, "> " + cjk_utf8},
      {"accents that combine", U"cafe\u0301s", 1, "cafs", "> cafs"},
      // Backspace takes a character with its marks.
      {"emoji then accents", U"\U0001F600e\u0301\u0300x", 1, "\U0001F600x", "> \U0001F600x"},
  };
  for (int width : {80, 31, 30, 12}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + " at width " + std::to_string(width));
      Editor e(width);
      e.Type(c.typed);
      e.ExpectCursorInPlace();
      for (int i = 0; i < c.lefts; ++i) {
        e.rb().MoveCursorBackward();
        e.Sync();
        e.ExpectCursorInPlace();
      }
      e.rb().DeletePrevious();
      e.Sync();
      EXPECT_EQ(e.rb().Text(), c.text);
      EXPECT_EQ(Joined(e), c.shown);
      e.ExpectCursorInPlace();
      // An insertion where the cursor stands lands where the screen shows
      // the cursor.
      e.Type(U"|");
      EXPECT_EQ(common::DecodeUtf8(e.rb().Text()).find(U'|'),
                e.rb().Document().CursorPosition - 1u);
      e.rb().CursorToEnd();
      e.Sync();
      e.ExpectCursorInPlace();
    }
  }
}

// 50 CJK characters wrap as the terminal wraps them: a character never
// straddles the margin, and the cursor stays where the grid says.
TEST(RenderBufferCells, WrappedRowsOfWideCharacters) {
  for (int width : {40, 41, 80}) {
    SCOPED_TRACE(width);
    Editor e(width);
    e.Type(std::u32string(50, U'\u6F22'));
    // Each row holds as many whole characters as fit; the first after the
    // prompt.
    std::vector<size_t> expected;
    for (int left = 50, room = (width - 2) / 2; left > 0; left -= room, room = width / 2) {
      expected.push_back(static_cast<size_t>(std::min(left, room)));
    }
    std::vector<size_t> counted;
    for (const std::string& row : e.screen().Rows()) {
      counted.push_back(common::CountChars(row) - (counted.empty() ? 2 : 0));
    }
    EXPECT_EQ(counted, expected);
    e.ExpectCursorInPlace();
    for (int i = 0; i < 30; ++i) e.rb().MoveCursorBackward();
    e.Sync();
    e.ExpectCursorInPlace();
    e.rb().DeleteCurrent();
    e.Sync();
    EXPECT_EQ(common::CountChars(e.rb().Text()), 49u);
    EXPECT_EQ(Joined(e), "> " + e.rb().Text());
    e.ExpectCursorInPlace();
  }
}

// The menu stands below the cursor's cell, its rows as wide as their cells,
// and the cursor comes back to its place.
TEST(RenderBufferCells, CompletionMenuAfterWideCharacters) {
  // At 12 columns the 6-cell menu would pass the margin: it moves left.
  for (auto [width, column] : {std::pair{80, 9}, std::pair{12, 6}}) {
    SCOPED_TRACE(width);
    Editor e(width, {{"\u6F22\u5B57", ""}, {"ab", ""}});
    e.Type(U"\u6F22\u6F22\u6F22 ");  // the cursor at column 9
    e.completion().Update(e.rb().Document());
    e.rb().RenderCompletion();
    e.Sync();
    e.ExpectCursorInPlace();
    const std::vector<std::string> rows = e.screen().Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], std::string(column, ' ') + " \u6F22\u5B57");
    EXPECT_EQ(rows[2], std::string(column, ' ') + " ab");
  }
}

// Controls in the text (recalled from the history, pasted) are shown in
// caret form, invisible characters that reorder or hide text as <U+...>;
// none reaches the terminal raw, and the text is unchanged.
TEST(RenderBufferCells, ControlAndInvisibleCharactersShowVisibly) {
  struct Case {
    std::u32string text;
    std::string shown;
  };
  const Case cases[] = {
      {U"a\x1b[2Jb", "> a^[[2Jb"},       {U"\x07\x7f\x01", "> ^G^?^A"},
      {U"x\u202Eabc", "> x<U+202E>abc"}, {U"a\u200Bb\u2066c", "> a<U+200B>b<U+2066>c"},
      {U"\u0301e", "> <U+0301>e"},  // a mark with nothing to attach to
      {U"\x01\u0301", "> ^A<U+0301>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Editor e(80);
    e.rb().SetText(common::EncodeUtf8(c.text));
    const std::string bytes = e.Sync();
    EXPECT_EQ(bytes.find('\x07'), std::string::npos);
    EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(bytes.find("\u202E"), std::string::npos);
    EXPECT_EQ(e.rb().Text(), common::EncodeUtf8(c.text));
    EXPECT_EQ(Joined(e), c.shown);
    e.ExpectCursorInPlace();
    // Moving over an escaped character takes one step, however wide it
    // shows.
    e.rb().MoveCursorBackward();
    e.Sync();
    e.ExpectCursorInPlace();
    e.rb().DeletePrevious();
    e.Sync();
    EXPECT_EQ(
        Joined(e), "> " + [&] {
          std::u32string left = c.text;
          left.erase(left.size() - 2, 1);
          Editor shown(80);
          shown.rb().SetText(common::EncodeUtf8(left));
          shown.Sync();
          return Joined(shown).substr(2);
        }());
    e.ExpectCursorInPlace();
  }
}

TEST(SplitRunes, CutsAtLineFeeds) {
  EXPECT_THAT(splitRunes(U"a\n\nb"), ElementsAre(U"a", U"", U"b"));
  EXPECT_THAT(splitRunes(U""), ElementsAre(U""));
  EXPECT_THAT(splitRunes(U"ab\n"), ElementsAre(U"ab", U""));
}

}  // namespace
}  // namespace halvane::prompt
