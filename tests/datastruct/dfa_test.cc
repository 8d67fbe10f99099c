#include "datastruct/dfa.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/colliding_names.h"
#include "common/matchers.h"
#include "common/utf8.h"

namespace halvane::datastruct {
namespace {

using ::halvane::common::DecodeUtf8;
using ::halvane::common::EncodeUtf8;
using ::halvane::common::ErrorKind;
using ::halvane::testing::FloodBoundSeconds;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::OrdinaryNames;
using ::halvane::testing::OrdinaryRunes;
using ::halvane::testing::Seconds;
using ::halvane::testing::StdHashCollidingNames;
using ::halvane::testing::StdIntCollidingRunes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

TEST(DFANode, ScanFindsLongestWordPrefix) {
  struct Case {
    const char* label;
    DFAWords words;
    std::string text;
    int64_t tag;
    std::string matched;
  };
  const Case cases[] = {
      {"longer word when all present", {{"select", 1}, {"sel", 2}}, "SELECTED", 1, "select"},
      {"shorter word when longer incomplete", {{"select", 1}, {"sel", 2}}, "SELx", 2, "sel"},
      {"no word is a prefix", {{"select", 1}, {"sel", 2}}, "xyz", -1, ""},
      {"two-character operator", {{"<", 1}, {"<=", 2}}, "<=3", 2, "<="},
      {"one-character operator", {{"<", 1}, {"<=", 2}}, "<3", 1, "<"},
      {"text shorter than any word", {{"select", 1}}, "sel", -1, ""},
      {"empty text", {{"a", 1}}, "", -1, ""},
      {"word added in upper case", {{"RAW", 3}}, "raw'", 3, "raw"},
      {"escape sequence", {{"\x1b[A", 7}, {"\x1b", 8}}, "\x1b[Ax", 7, "\x1b[a"},
      {"multi-byte word", {{"\xC3\xA9t\xC3\xA9", 4}}, "\xC3\xA9t\xC3\xA9!", 4, "\xC3\xA9t\xC3\xA9"},
      {"non-ASCII capital is not folded", {{"\xC3\x89t\xC3\xA9", 4}}, "\xC3\xA9t\xC3\xA9", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto dfa = NewDFA(c.words);
    DFAScanResult r = dfa->Scan(DecodeUtf8(c.text));
    EXPECT_EQ(r.tag, c.tag);
    EXPECT_EQ(EncodeUtf8(r.matched), c.matched);
  }
}

TEST(DFANode, EmptyWordIsNeverReported) {
  auto dfa = NewDFA(DFAWords{{"", 9}});
  EXPECT_TRUE(dfa->Terminal);
  EXPECT_EQ(dfa->Scan(U"abc").tag, -1);
  EXPECT_THAT(dfa->Completion(U"a"), IsEmpty());
}

TEST(DFANode, CompletionListsExtensionsOfFoldedPrefix) {
  auto dfa = NewDFA(DFAWords{{"foo", 0}, {"foobar", 1}});
  EXPECT_THAT(dfa->Completion(U"fo"), ElementsAre("foo", "foobar"));
  EXPECT_THAT(dfa->Completion(U"foo"), ElementsAre("foobar"));
  EXPECT_THAT(dfa->Completion(U"FOO"), ElementsAre("foo", "foobar"));
  EXPECT_THAT(dfa->Completion(U"f"), ElementsAre("foo", "foobar"));
  EXPECT_THAT(dfa->Completion(U"foobar"), IsEmpty());
  EXPECT_THAT(dfa->Completion(U"x"), IsEmpty());
  EXPECT_THAT(dfa->Completion(U"foox"), IsEmpty());
  EXPECT_THAT(dfa->Completion(U""), IsEmpty());
}

TEST(DFANode, CompletionReturnsFoldedWordsAndEveryBranch) {
  auto dfa = NewDFA();
  ASSERT_THAT(dfa->AddNodesFromSlice({"MyTable", "mytag", "other", "my"}), IsOk());
  EXPECT_THAT(dfa->Completion(U"My"), UnorderedElementsAre("my", "mytable", "mytag"));
  // Each word comes before its extensions.
  std::vector<std::string> got = dfa->Completion(U"m");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "my");
}

TEST(DFANode, AddNodesFromSliceTagsByLastPosition) {
  auto dfa = NewDFA();
  ASSERT_THAT(dfa->AddNodesFromSlice({"a", "b", "a"}), IsOk());
  EXPECT_EQ(dfa->Scan(U"a").tag, 2);
  EXPECT_EQ(dfa->Scan(U"b").tag, 1);
}

TEST(DFANode, AddNodeTagRules) {
  auto dfa = NewDFA();
  EXPECT_THAT(dfa->AddNode("word", 5), IsOk());
  EXPECT_THAT(dfa->AddNode("word", 5), IsOk());
  EXPECT_THAT(dfa->AddNode("Word", 7),
              IsErrorWith(ErrorKind::kAlreadyExists, "Conflicting tags on DFA node with rune d"));
  EXPECT_EQ(dfa->Scan(U"word").tag, 5);  // the first tag stays

  EXPECT_THAT(dfa->AddNode("late", -1), IsOk());
  EXPECT_THAT(dfa->AddNode("late", 5), IsOk());
  EXPECT_EQ(dfa->Scan(U"late").tag, 5);

  EXPECT_THAT(dfa->AddNode("\xC3\xA9", 1), IsOk());
  EXPECT_THAT(
      dfa->AddNode("\xC3\xA9", -1),
      IsErrorWith(ErrorKind::kAlreadyExists, "Conflicting tags on DFA node with rune \xC3\xA9"));
}

// Table names from a schema that differ only in A-Z case fold to one word with
// two tags: the word must stay usable and the process must go on.
TEST(DFANode, CaseVariantsFromSchemaKeepTheWord) {
  auto dfa = NewDFA();
  EXPECT_THAT(dfa->AddNodesFromSlice({"Users", "users", "orders"}),
              IsErrorWith(ErrorKind::kAlreadyExists, "Conflicting tags on DFA node with rune s"));
  EXPECT_THAT(dfa->Completion(U"u"), ElementsAre("users"));
  EXPECT_THAT(dfa->Completion(U"o"), ElementsAre("orders"));
}

TEST(DFANode, FixedTableConflictStops) {
  EXPECT_DEATH(NewDFA(DFAWords{{"ab", 1}, {"AB", 2}}), "Conflicting tags on DFA node with rune b");
}

TEST(DFANode, InvalidBytesAreOneReplacementCharacter) {
  auto dfa = NewDFA(DFAWords{{"a\xFF", 1}});
  DFAScanResult r = dfa->Scan(U"a\uFFFDz");
  EXPECT_EQ(r.tag, 1);
  EXPECT_EQ(r.matched, U"a\uFFFD");
}

TEST(DFANode, VeryLongWordsNeedNoDeepRecursion) {
  const std::string word(100000, 'x');
  auto dfa = NewDFA();
  ASSERT_THAT(dfa->AddNode(word, 1), IsOk());
  EXPECT_EQ(dfa->Scan(DecodeUtf8(word)).tag, 1);
  EXPECT_THAT(dfa->Completion(U"x"), ElementsAre(word));
  dfa.reset();  // destruction must not overflow the stack either
}

TEST(DFANode, CompletionComesInCodePointOrder) {
  auto dfa = NewDFA();
  ASSERT_THAT(dfa->AddNodesFromSlice({"tz", "t\xC3\xA9", "tb", "TA", "ta", "tab", "t_"}),
              IsErrorWith(ErrorKind::kAlreadyExists, "Conflicting tags on DFA node with rune a"));
  EXPECT_THAT(dfa->Completion(U"t"), ElementsAre("t_", "ta", "tab", "tb", "tz", "t\xC3\xA9"));
  // Words are added in byte order, so of "TA" and "ta" the first keeps its tag.
  EXPECT_EQ(dfa->Scan(U"ta").tag, 3);
}

// Words come from schemas, so neither the words nor the characters that
// follow a shared start may pile into one bucket of an unseeded table. Each
// case adds words crafted against libstdc++'s tables (20,000 words of a
// slice for one bucket of its string hash; a node's 1,000 next characters
// for one bucket of 1,109, under each of 40 letters) and a control of as many
// ordinary words of the same length. Under the sanitizers each takes about
// half a second; with the old tables the crafted slice took 4.7 s against
// 0.5 s, the crafted characters 4.2 s against 0.4 s.
TEST(DFANode, WordsFromOutsideTakeAboutAsLongAsOthers) {
  auto characters = [](const std::vector<char32_t>& runes) {
    std::vector<std::string> words;
    for (char32_t letter = 0; letter < 40; ++letter) {
      for (char32_t rune : runes)
        words.push_back(EncodeUtf8(std::u32string{U'w', U'\u00e0' + letter, rune}));
    }
    return words;
  };
  struct Case {
    const char* label;
    std::vector<std::string> crafted;
    std::vector<std::string> control;
  };
  const Case cases[] = {
      {"the words of a slice", StdHashCollidingNames("word", 20000), OrdinaryNames("word", 20000)},
      {"the characters after a shared start", characters(StdIntCollidingRunes(1000)),
       characters(OrdinaryRunes(1000))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(c.crafted.size(), c.control.size()) << "the library's hash is not the one modelled";
    auto add = [](const std::vector<std::string>& words) {
      auto dfa = NewDFA();
      EXPECT_THAT(dfa->AddNodesFromSlice(words), IsOk());
      return dfa;
    };
    std::unique_ptr<DFANode> control;
    std::unique_ptr<DFANode> crafted;
    const double control_seconds = Seconds([&] { control = add(c.control); });
    const double crafted_seconds = Seconds([&] { crafted = add(c.crafted); });
    for (size_t i = 0; i < c.crafted.size(); i += 997) {
      EXPECT_EQ(crafted->Scan(DecodeUtf8(c.crafted[i])).tag, static_cast<int64_t>(i));
    }
    EXPECT_LE(crafted_seconds, FloodBoundSeconds(control_seconds))
        << "control " << control_seconds << " s";
  }
}

}  // namespace
}  // namespace halvane::datastruct
