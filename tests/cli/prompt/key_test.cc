/*
 * Tests the key names and the table of byte sequences that terminals send for keys. Keys build a
 * decoder: the table's rows become words of a DFA tagged with the key's value, and scanning an
 * input returns the tag and the runes of its longest matching prefix. Where two rows share bytes
 * the earlier row's key is the one decoded, and input that starts no sequence returns tag -1.
 */
#include "cli/prompt/key.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "common/utf8.h"
#include "datastruct/dfa.h"

namespace halvane::prompt {
namespace {

// Defined values 0 to 85 print their names; anything outside, 86, 87 or -1, prints as Key with its
// number.
TEST(Key, StringNamesMembersAndNumbersTheRest) {
  const struct {
    int value;
    const char* name;
  } cases[] = {
      {0, "Escape"},  {1, "ControlA"}, {26, "ControlZ"},  {29, "ControlSquareClose"},
      {36, "Up"},     {46, "Delete"},  {53, "Backspace"}, {55, "Enter"},
      {56, "F1"},     {79, "F24"},     {80, "Any"},       {84, "BracketedPaste"},
      {85, "Ignore"}, {86, "Key(86)"}, {87, "Key(87)"},   {-1, "Key(-1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(String(static_cast<Key>(c.value)), c.name);
  }
}

// The decoder the console builds: each row's bytes to its key, the earliest
// row keeping bytes that stand twice.
std::unique_ptr<datastruct::DFANode> BuildDecoder() {
  datastruct::DFAWords words;
  for (const ASCIICode& row : AsciiSequences()) {
    // The key is stored as the word's int64 tag, which Scan hands back as r.tag.
    words.emplace(std::string(row.ASCIICode), static_cast<int64_t>(row.Key));
  }
  return datastruct::NewDFA(words);
}

TEST(AsciiSequences, TableShape) {
  auto rows = AsciiSequences();
  ASSERT_EQ(rows.size(), 112u);
  EXPECT_EQ(rows[0].Key, Key::Escape);
  // The explicit length keeps the NUL byte; a string_view built from the literal alone would stop
  // at it and be empty.
  EXPECT_EQ(rows[1].ASCIICode, std::string_view("\0", 1));
  EXPECT_EQ(rows[72].ASCIICode, "\x1b[24~\x08");  // F12: six bytes ending in BS
  EXPECT_EQ(rows[111].Key, Key::Ignore);
  std::set<std::string_view> distinct;
  for (const ASCIICode& row : rows) {
    distinct.insert(row.ASCIICode);
    // With every byte below 0x80, decoding a row as UTF-8 gives one rune per byte, so matched
    // lengths below equal byte counts.
    for (char b : row.ASCIICode) EXPECT_LT(static_cast<unsigned char>(b), 0x80);
  }
  // Of 112 rows only 107 byte strings are distinct: five rows repeat an earlier row's bytes.
  EXPECT_EQ(distinct.size(), 107u);
}

// A longer row wins when the input holds it, "\x1bOPA" over "\x1bOP"; when no row goes further, as
// with "\x1b[", the match falls back to the longest complete prefix, Escape alone.
TEST(AsciiSequences, DecoderKeepsEarliestRowAndLongestMatch) {
  auto decoder = BuildDecoder();
  const struct {
    const char* label;
    std::string input;
    Key key;
    size_t length;
  } cases[] = {
      {"delete, not F19", "\x1b[3~", Key::Delete, 4},
      {"home, not F17", "\x1b[1~", Key::Home, 4},
      {"home", "\x1b[H", Key::Home, 3},
      {"end, not ignore", "\x1b[F", Key::End, 3},
      {"insert, not F18", "\x1b[2~", Key::Insert, 4},
      {"end, not F20", "\x1b[4~", Key::End, 4},
      {"home with digit zero",
       "\x1b"
       "0H",
       Key::Home, 3},
      {"F1 longest", "\x1bOPA", Key::F1, 4},
      {"F1 short form", "\x1bOPx", Key::F1, 3},
      {"F12 with BS", "\x1b[24~\x08", Key::F12, 6},
      {"enter is line feed", "\n", Key::Enter, 1},
      {"carriage return is ControlM", "\r", Key::ControlM, 1},
      {"tab", "\t", Key::Tab, 1},
      {"backspace", "\x7f", Key::Backspace, 1},
      {"NUL", std::string("\0", 1), Key::ControlSpace, 1},
      {"escape then text", "\x1bx", Key::Escape, 1},
      {"shift delete", "\x1b[3;2~", Key::ShiftDelete, 6},
      {"control right alt", "\x1b[Oc", Key::ControlRight, 4},
      {"arrow up then more", "\x1b[Aabc", Key::Up, 3},
      {"split sequence stops at escape", "\x1b[", Key::Escape, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    datastruct::DFAScanResult r = decoder->Scan(common::DecodeUtf8(c.input));
    EXPECT_EQ(r.tag, static_cast<int64_t>(c.key));
    EXPECT_EQ(r.matched.size(), c.length);
  }
  // Input that starts no sequence returns tag -1.
  EXPECT_EQ(decoder->Scan(U"a").tag, -1);  // plain text
}

}  // namespace
}  // namespace halvane::prompt
