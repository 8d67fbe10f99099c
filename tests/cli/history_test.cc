#include "cli/history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/matchers.h"

namespace halvane::cli {
namespace {

using ::halvane::common::ErrorKind;
using ::halvane::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/history_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/history.log";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void WriteFile(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
  std::string ReadFile() {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  std::string path_;
};

TEST_F(HistoryTest, LoadSplitsAtSeparators) {
  const struct {
    const char* label;
    std::string content;
    std::vector<std::string> entries;
  } cases[] = {
      {"well formed", "a\xE2\x80\xA8\nb\xE2\x80\xA8\n", {"a", "b"}},
      {"no final separator", "a\xE2\x80\xA8\nb", {"a"}},
      {"multi-line entry", "select 1\nfrom t;\xE2\x80\xA8\n", {"select 1\nfrom t;"}},
      {"separator without line feed",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA8\n",
       {"a\xE2\x80\xA8"
        "b"}},
      {"empty entry", "\xE2\x80\xA8\n", {""}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(c.content);
    EXPECT_EQ(NewHistory(path_).histories(), c.entries);
  }
}

TEST_F(HistoryTest, MissingFileGivesNoEntries) {
  History h = NewHistory(dir_ + "/none/history.log");
  EXPECT_THAT(h.histories(), IsEmpty());
  EXPECT_EQ(h.Older("x"), std::make_pair(std::string("x"), false));
}

TEST_F(HistoryTest, AddAppendsAndRoundTrips) {
  History h = NewHistory(path_);
  ASSERT_THAT(h.Add("select 1;"), IsOk());
  ASSERT_THAT(h.Add("select a\nfrom t;"), IsOk());
  ASSERT_THAT(h.Add("select 1;"), IsOk());  // repeated inputs are stored again
  EXPECT_EQ(ReadFile(),
            "select 1;\xE2\x80\xA8\nselect a\nfrom t;\xE2\x80\xA8\nselect 1;\xE2\x80\xA8\n");
  EXPECT_THAT(NewHistory(path_).histories(),
              ElementsAre("select 1;", "select a\nfrom t;", "select 1;"));

  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HistoryTest, ExitAndQuitAreNotStored) {
  History h = NewHistory(path_);
  for (const char* input : {"exit", "QUIT", "Exit"}) {
    SCOPED_TRACE(input);
    EXPECT_THAT(h.Add(input), IsOk());
  }
  EXPECT_THAT(h.histories(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(path_));
  ASSERT_THAT(h.Add("exit;"), IsOk());
  ASSERT_THAT(h.Add(" quit"), IsOk());
  EXPECT_THAT(h.histories(), ElementsAre("exit;", " quit"));
}

TEST_F(HistoryTest, WriteErrorKeepsEntryInMemory) {
  History h = NewHistory(dir_ + "/missing-dir/history.log");
  common::Status status = h.Add("select 1;");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind(), ErrorKind::kIo);
  EXPECT_THAT(status.error().message(), StartsWith("cannot open history file"));
  EXPECT_THAT(h.histories(), ElementsAre("select 1;"));
  // The browse list is rebuilt only by the next Clear.
  EXPECT_EQ(h.Older("typed"), std::make_pair(std::string("typed"), false));
  h.Clear();
  EXPECT_EQ(h.Older("typed"), std::make_pair(std::string("select 1;"), true));
}

TEST_F(HistoryTest, Browsing) {
  History h = NewHistory(path_);
  EXPECT_EQ(h.Older(""), std::make_pair(std::string(""), false));  // empty history
  EXPECT_EQ(h.Newer(""), std::make_pair(std::string(""), false));
  ASSERT_THAT(h.Add("a"), IsOk());
  ASSERT_THAT(h.Add("b"), IsOk());

  EXPECT_EQ(h.Older("x"), std::make_pair(std::string("b"), true));
  EXPECT_EQ(h.Newer("b"), std::make_pair(std::string("x"), true));  // the typed text again
  EXPECT_EQ(h.Newer("x"), std::make_pair(std::string("x"), false));

  EXPECT_EQ(h.Older("x"), std::make_pair(std::string("b"), true));
  EXPECT_EQ(h.Older("b edited"), std::make_pair(std::string("a"), true));
  EXPECT_EQ(h.Older("a"), std::make_pair(std::string("a"), false));  // oldest stays
  EXPECT_EQ(h.Newer("a"), std::make_pair(std::string("b edited"), true));

  // Browsing never changes the entries; a new submission starts afresh.
  ASSERT_THAT(h.Add("c"), IsOk());
  EXPECT_THAT(h.histories(), ElementsAre("a", "b", "c"));
  EXPECT_EQ(h.Older(""), std::make_pair(std::string("c"), true));
  EXPECT_EQ(h.Older("c"), std::make_pair(std::string("b"), true));
}

}  // namespace
}  // namespace halvane::cli
