/*
 * Tests the completion manager, which asks a completer for suggestions about a Document, keeps at
 * most a fixed number and tracks a selected index where -1 means none, and the helpers that pad,
 * shorten and escape suggestion texts to fit a menu width. A fake completer controls how many
 * suggestions come back and records every text it is asked about, so the tests can see when the
 * manager queries it again. Selection errors and width warnings go to a logger callable the tests
 * collect.
 */
#include "cli/prompt/completion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::prompt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A completer that answers `count` suggestions for any non-empty text and
// none for the empty text, recording the texts it was asked about.
struct FakeCompleter {
  explicit FakeCompleter(int n) : count(n) {}
  int count;
  std::vector<std::string> asked;
  // The returned completer captures this, so the fake has to outlive every manager holding it.
  Completer AsCompleter() {
    return [this](const Document& d) {
      asked.push_back(d.Text);
      std::vector<Suggest> out;
      // Answering nothing for empty text lets the tests tell the reset query, which sends empty
      // text, from an ordinary update.
      if (d.Text.empty()) return out;
      for (int i = 0; i < count; ++i) out.push_back({"s" + std::to_string(i), ""});
      return out;
    };
  }
};

// Update returns the number kept: of twelve answers only the first eight, s0 to s7, remain, and a
// fresh list has nothing selected.
TEST(CompletionManager, UpdateKeepsAtMostMax) {
  FakeCompleter fake{12};
  CompletionManager m(fake.AsCompleter(), maxCompletionSize);
  EXPECT_EQ(m.Update(Document{"sel", 3}), 8);
  EXPECT_EQ(m.GetSuggestions().size(), 8u);
  EXPECT_EQ(m.GetSuggestions().back().Text, "s7");
  EXPECT_EQ(m.GetSelected(), -1);
}

TEST(CompletionManager, StepsWrapAndReset) {
  FakeCompleter fake{3};
  CompletionManager m(fake.AsCompleter(), maxCompletionSize);
  m.Update(Document{"x", 1});
  Suggest s;
  EXPECT_FALSE(m.GetSelectedSuggestion(&s));
  EXPECT_FALSE(m.Completing());

  // Stepping wraps through the none state: Previous from -1 goes to the last index, 2, and Next
  // past the last does not wrap to 0.
  m.Previous();  // from none: the last
  EXPECT_EQ(m.GetSelected(), 2);
  EXPECT_TRUE(m.IsAtLastItem());
  ASSERT_TRUE(m.GetSelectedSuggestion(&s));
  EXPECT_EQ(s.Text, "s2");

  fake.asked.clear();
  // Past the last entry the manager resets, asking the completer once more with empty text, which
  // leaves the list empty.
  m.Next();  // past the last: reset on the empty text
  EXPECT_EQ(m.GetSelected(), -1);
  EXPECT_THAT(fake.asked, ElementsAre(""));
  EXPECT_THAT(m.GetSuggestions(), IsEmpty());

  m.Update(Document{"x", 1});
  m.Next();
  EXPECT_EQ(m.GetSelected(), 0);
  EXPECT_TRUE(m.Completing());
  m.Previous();  // from the first: none
  EXPECT_EQ(m.GetSelected(), -1);
}

// A selection below -1 cannot name an entry or none; reading it returns false, sets the selection
// back to -1 and logs the bad value.
TEST(CompletionManager, SelectionBelowMinusOneIsRepairedAndLogged) {
  FakeCompleter fake{3};
  std::vector<std::string> log;
  CompletionManager m(fake.AsCompleter(), maxCompletionSize,
                      [&log](const std::string& line) { log.push_back(line); });
  m.Update(Document{"x", 1});
  m.SetSelected(-5);
  Suggest s;
  EXPECT_FALSE(m.GetSelectedSuggestion(&s));
  EXPECT_EQ(m.GetSelected(), -1);
  EXPECT_THAT(log, ElementsAre("[ERROR] shoud be reached here, selected=-5"));
}

// The selection 2 survives an update that shrinks the list to one entry, and reading it then
// returns false.
TEST(CompletionManager, SelectionPastAShrunkListSelectsNothing) {
  FakeCompleter fake{3};
  CompletionManager m(fake.AsCompleter(), maxCompletionSize);
  m.Update(Document{"x", 1});
  m.SetSelected(2);
  fake.count = 1;
  m.Update(Document{"x", 1});
  Suggest s;
  EXPECT_FALSE(m.GetSelectedSuggestion(&s));
}

// Each text is padded to the widest and wrapped in the prefix and suffix, so width is the widest
// text plus 2: "select" gives 8. Widths are terminal cells, not bytes: "\xC3\xA9t\xC3\xA9" is 3
// cells and each CJK character 2. A text too wide is cut and ends in "...": max 10 leaves 8 cells,
// "abcde...". With max 8 the 6 cells fit one CJK character and "..." in 5, and a blank fills the
// sixth. Control and reordering characters are shown as escapes, so "a\x1b[2J" counts 8 cells,
// width 10.
TEST(FormatTexts, PadsShortensAndChecksRoom) {
  std::vector<std::string> log;
  Logger logger = [&log](const std::string& line) { log.push_back(line); };
  const struct {
    const char* label;
    std::vector<std::string> texts;
    int max;
    std::vector<std::string> want;
    int width;
  } cases[] = {
      {"padded", {"select", "set"}, 80, {" select ", " set    "}, 8},
      {"all empty", {"", ""}, 80, {"", ""}, 0},
      {"no texts", {}, 80, {}, 0},
      {"too little room", {"select"}, 5, {""}, 0},
      {"just enough room", {"select", "abc"}, 6, {" s... ", " abc  "}, 6},
      {"shortened", {"abcdefghijkl"}, 10, {" abcde... "}, 10},
      {"counted in cells", {"\xC3\xA9t\xC3\xA9", "a"}, 80, {" \xC3\xA9t\xC3\xA9 ", " a   "}, 5},
      {"wide characters take two cells",
       {"\u6F22\u5B57", "ab"},
       80,
       {" \u6F22\u5B57 ", " ab   "},
       6},
      {"a cut wide character leaves a blank", {"\u6F22\u5B57\u6F22\u5B57"}, 8, {" \u6F22...  "}, 8},
      {"names from the service are escaped",
       {"a\x1b[2J", "\u202Eb"},
       80,
       {" a\\x1b[2J ", " \\u202eb  "},
       10},
      {"negative room", {"a"}, -3, {""}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FormattedTexts got = formatTexts(c.texts, c.max, " ", " ", logger);
    EXPECT_EQ(got.texts, c.want);
    EXPECT_EQ(got.width, c.width);
  }
  // Across all eleven cases exactly two warnings are logged.
  EXPECT_THAT(log,
              ElementsAre("[WARN] formatTexts: max is lower than length of prefix and suffix.",
                          "[WARN] formatTexts: max is lower than length of prefix and suffix."));
}

// Texts are formatted first and descriptions get the room left: with max 10 the texts take 4
// cells, leaving 6 for " f... " and " x    ".
TEST(FormatSuggestions, TextsThenDescriptionsInTheRoomLeft) {
  FormattedSuggestions menu = FormatSuggestions({{"select", ""}, {"set", ""}}, 80);
  ASSERT_EQ(menu.suggestions.size(), 2u);
  EXPECT_EQ(menu.suggestions[0].Text, " select ");
  EXPECT_EQ(menu.suggestions[1].Text, " set    ");
  EXPECT_EQ(menu.suggestions[0].Description, "");
  EXPECT_EQ(menu.width, 8);

  menu = FormatSuggestions({{"ab", "first"}, {"c", "x"}}, 10);
  ASSERT_EQ(menu.suggestions.size(), 2u);
  EXPECT_EQ(menu.suggestions[0].Text, " ab ");
  EXPECT_EQ(menu.suggestions[0].Description, " f... ");  // 6 cells left: w = 4
  EXPECT_EQ(menu.suggestions[1].Description, " x    ");
  EXPECT_EQ(menu.width, 10);

  // "abc" needs 5 cells with its padding, more than 4, so the menu comes back empty.
  EXPECT_TRUE(FormatSuggestions({{"abc", ""}}, 4).suggestions.empty());
}

}  // namespace
}  // namespace halvane::prompt
