#include "cli/key_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.h"

namespace halvane::cli {
namespace {

using prompt::Key;

TEST(KeyDecoder, DecodesReadsIntoKeysAndTextRuns) {
  const KeyDecoder decoder;
  auto text = [](std::u32string t) { return KeyEvent{Key::NotDefined, std::move(t)}; };
  auto key = [](Key k) { return KeyEvent{k, {}}; };
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<KeyEvent> events;
  };
  const Case cases[] = {
      {"text then enter", "abc\n", {text(U"abc"), key(Key::Enter), text(U"")}},
      {"key between text", "ab\x1b[Dc", {text(U"ab"), key(Key::Left), text(U"c")}},
      {"delete", "\x1b[3~", {key(Key::Delete), text(U"")}},
      // Sequences listed twice decode as their first row.
      {"home first row", "\x1b[1~", {key(Key::Home), text(U"")}},
      {"insert first row", "\x1b[2~", {key(Key::Insert), text(U"")}},
      {"end first row", "\x1b[4~", {key(Key::End), text(U"")}},
      {"esc [F is End", "\x1b[F", {key(Key::End), text(U"")}},
      {"bare carriage return", "\r", {key(Key::ControlM), text(U"")}},
      {"letters fold", "\x1bop", {key(Key::F1), text(U"")}},
      {"longest sequence", "\x1b[1;5A", {key(Key::ControlUp), text(U"")}},
      {"unknown sequence", "\x1b[", {key(Key::Escape), text(U"[")}},
      {"two keys", "\t\x7f", {key(Key::Tab), key(Key::Backspace), text(U"")}},
      {"utf8 text", "\xC3\xA9t\xC3\xA9", {text(U"\u00e9t\u00e9")}},
      {"invalid byte", "a\xFF", {text(U"a\uFFFD")}},
      {"empty read", "", {text(U"")}},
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

}  // namespace
}  // namespace halvane::cli
