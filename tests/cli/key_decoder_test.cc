#include "cli/key_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.h"

namespace halvane::cli {
namespace {

using prompt::Key;

KeyEvent Text(std::u32string t) { return KeyEvent{Key::NotDefined, std::move(t)}; }
KeyEvent K(Key k) { return KeyEvent{k, {}}; }

// Events with empty text runs dropped and neighbouring runs joined: how the
// console sees input, whatever the reads it arrived in.
std::vector<KeyEvent> Merged(const std::vector<KeyEvent>& events) {
  std::vector<KeyEvent> out;
  for (const KeyEvent& e : events) {
    if (e.key == Key::NotDefined && e.text.empty()) continue;
    if (e.key == Key::NotDefined && !out.empty() && out.back().key == Key::NotDefined) {
      out.back().text += e.text;
    } else {
      out.push_back(e);
    }
  }
  return out;
}

// The input fed in reads cut at `cuts` (byte offsets), then a pause.
std::vector<KeyEvent> FeedInReads(KeyDecoder& decoder, const std::string& bytes,
                                  const std::vector<size_t>& cuts) {
  std::vector<KeyEvent> events;
  size_t start = 0;
  for (size_t cut : cuts) {
    for (KeyEvent& e : decoder.Feed(bytes.substr(start, cut - start))) events.push_back(e);
    start = cut;
  }
  for (KeyEvent& e : decoder.Feed(bytes.substr(start))) events.push_back(e);
  for (KeyEvent& e : decoder.Flush()) events.push_back(e);
  EXPECT_FALSE(decoder.Holding());
  return events;
}

TEST(KeyDecoder, DecodesReadsIntoKeysAndTextRuns) {
  const KeyDecoder decoder;
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<KeyEvent> events;
  };
  const Case cases[] = {
      {"text then enter", "abc\n", {Text(U"abc"), K(Key::Enter), Text(U"")}},
      {"key between text", "ab\x1b[Dc", {Text(U"ab"), K(Key::Left), Text(U"c")}},
      {"delete", "\x1b[3~", {K(Key::Delete), Text(U"")}},
      // Sequences listed twice decode as their first row.
      {"home first row", "\x1b[1~", {K(Key::Home), Text(U"")}},
      {"insert first row", "\x1b[2~", {K(Key::Insert), Text(U"")}},
      {"end first row", "\x1b[4~", {K(Key::End), Text(U"")}},
      {"esc [F is End", "\x1b[F", {K(Key::End), Text(U"")}},
      {"bare carriage return", "\r", {K(Key::ControlM), Text(U"")}},
      {"letters fold", "\x1bop", {K(Key::F1), Text(U"")}},
      {"longest sequence", "\x1b[1;5A", {K(Key::ControlUp), Text(U"")}},
      {"unknown sequence", "\x1b[", {K(Key::Escape), Text(U"[")}},
      {"two keys", "\t\x7f", {K(Key::Tab), K(Key::Backspace), Text(U"")}},
      {"utf8 text", "\xC3\xA9t\xC3\xA9", {Text(U"\u00e9t\u00e9")}},
      {"invalid byte", "a\xFF", {Text(U"a\uFFFD")}},
      {"cut character at the end", "a\xE2\x82", {Text(U"a\uFFFD\uFFFD")}},
      {"empty read", "", {Text(U"")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decoder.Decode(c.bytes), c.events);
  }
}

TEST(KeyDecoder, TableKeepsEveryDistinctSequence) {
  const KeyDecoder decoder;
  for (const prompt::ASCIICode& row : prompt::AsciiSequences()) {
    SCOPED_TRACE(prompt::String(row.Key));
    std::u32string runes = common::DecodeUtf8(row.ASCIICode);
    KeyRead read = decoder.readNextKey(runes);
    EXPECT_EQ(read.length, runes.size());
    EXPECT_NE(read.key, Key::NotDefined);
  }
}

// Over a slow link or in a paste a sequence can arrive in pieces: every row
// of the key table, split at every byte, with text on both sides, decodes
// as the key its bytes stand for.
TEST(KeyDecoder, EveryKeySequenceSplitAtEveryByte) {
  KeyDecoder decoder;
  for (const prompt::ASCIICode& row : prompt::AsciiSequences()) {
    const std::string seq(row.ASCIICode);
    const Key key = decoder.readNextKey(common::DecodeUtf8(seq)).key;  // the first row's
    const std::string bytes = "a" + seq + "b";
    const std::vector<KeyEvent> want = {Text(U"a"), K(key), Text(U"b")};
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      SCOPED_TRACE(prompt::String(row.Key) + " cut at " + std::to_string(cut));
      EXPECT_EQ(Merged(FeedInReads(decoder, bytes, {cut})), want);
    }
    SCOPED_TRACE(prompt::String(row.Key) + " one byte a read");
    std::vector<size_t> every;
    for (size_t cut = 1; cut < bytes.size(); ++cut) every.push_back(cut);
    EXPECT_EQ(Merged(FeedInReads(decoder, bytes, every)), want);
  }
}

TEST(KeyDecoder, MultiByteCharactersSplitAtEveryByte) {
  KeyDecoder decoder;
  for (std::string ch : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"}) {
    const std::string bytes = "x" + ch + "\x1b[A" + ch;
    const std::u32string rune = common::DecodeUtf8(ch);
    const std::vector<KeyEvent> want = {Text(U"x" + rune), K(Key::Up), Text(rune)};
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      EXPECT_EQ(Merged(FeedInReads(decoder, bytes, {cut})), want);
    }
  }
}

TEST(KeyDecoder, HoldsOnlyWhatCouldStillGrow) {
  KeyDecoder decoder;
  // A lone Escape waits for the pause.
  EXPECT_TRUE(decoder.Feed("\x1b").empty());
  EXPECT_TRUE(decoder.Holding());
  EXPECT_EQ(decoder.Flush(), (std::vector<KeyEvent>{K(Key::Escape), Text(U"")}));
  EXPECT_FALSE(decoder.Holding());
  EXPECT_TRUE(decoder.Flush().empty());

  // Escape and then a letter is two keys, at once.
  decoder.Feed("\x1b");
  EXPECT_EQ(decoder.Feed("x"), (std::vector<KeyEvent>{K(Key::Escape), Text(U"x")}));
  EXPECT_FALSE(decoder.Holding());

  // A whole sequence that nothing lengthens, and text, are not held.
  EXPECT_EQ(decoder.Feed("ab\x1b[A"), (std::vector<KeyEvent>{Text(U"ab"), K(Key::Up), Text(U"")}));
  EXPECT_FALSE(decoder.Holding());

  // Text before a held sequence goes out at once.
  EXPECT_EQ(decoder.Feed("ab\x1b["), (std::vector<KeyEvent>{Text(U"ab")}));
  EXPECT_TRUE(decoder.Holding());
  EXPECT_EQ(decoder.Feed("3~"), (std::vector<KeyEvent>{K(Key::Delete), Text(U"")}));

  // Bytes that can never become a character are not held.
  EXPECT_EQ(decoder.Feed("\xFF"), (std::vector<KeyEvent>{Text(U"\uFFFD")}));
  EXPECT_FALSE(decoder.Holding());
}

}  // namespace
}  // namespace halvane::cli
