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
      // A last record cut short (a kill, a full disk) is an entry of its own.
      {"no final separator", "a\xE2\x80\xA8\nb", {"a", "b"}},
      {"cut before the line feed", "a\xE2\x80\xA8\nb\xE2\x80\xA8", {"a", "b"}},
      {"cut inside the separator", "a\xE2\x80\xA8\nb\xE2\x80", {"a", "b"}},
      {"one cut record", "select 'half", {"select 'half"}},
      {"a cut record of a separator's bytes only", "\xE2\x80", {"\xE2\x80"}},
      {"multi-line entry", "select 1\nfrom t;\xE2\x80\xA8\n", {"select 1\nfrom t;"}},
      {"separator without line feed",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA8\n",
       {"a\xE2\x80\xA8"
        "b"}},
      {"empty entry", "\xE2\x80\xA8\n", {""}},
      // As earlier versions wrote an entry that ends in U+2028.
      {"entry ending in U+2028",
       "a\xE2\x80\xA8\xE2\x80\xA8\nb\xE2\x80\xA8\n",
       {"a\xE2\x80\xA8", "b"}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(c.content);
    EXPECT_EQ(NewHistory(path_).histories(), c.entries);
  }
}

// The next entry after a cut last record is written after the separator the
// record lacks: the cut record stays an entry of its own, and the new one
// comes back as it was typed.
TEST_F(HistoryTest, CutLastRecordIsEndedBeforeTheNextEntry) {
  const std::string sep = "\xE2\x80\xA8\n";
  struct Case {
    const char* label;
    std::string content;
    std::vector<std::string> entries;  // after "select 22;" was added
  };
  const Case cases[] = {
      {"cut in the entry",
       "select 1;" + sep + "select 'half-writ",
       {"select 1;", "select 'half-writ", "select 22;"}},
      {"cut before the line feed", "a" + sep + "b\xE2\x80\xA8", {"a", "b", "select 22;"}},
      {"cut inside the separator", "b\xE2", {"b", "select 22;"}},
      {"well formed", "a" + sep, {"a", "select 22;"}},
      {"empty", "", {"select 22;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(c.content);
    History h(path_);
    ASSERT_THAT(h.Add("select 22;"), IsOk());
    EXPECT_EQ(h.histories(), c.entries);
    EXPECT_EQ(NewHistory(path_).histories(), c.entries);
  }
  WriteFile("select 'half-writ");
  History h(path_);
  ASSERT_THAT(h.Add("select 22;"), IsOk());
  EXPECT_EQ(ReadFile(), "select 'half-writ" + sep + "select 22;" + sep);

  // Another console ended the cut record first: it is not ended twice.
  WriteFile("select 'half-writ");
  History first(path_);
  History second(path_);
  ASSERT_THAT(second.Add("b;"), IsOk());
  ASSERT_THAT(first.Add("a;"), IsOk());
  EXPECT_THAT(NewHistory(path_).histories(), ElementsAre("select 'half-writ", "b;", "a;"));
}

// A history path that is no regular file is never read or written, so that
// it can neither hold the console (a FIFO) nor fill its memory (a device).
TEST_F(HistoryTest, PathThatIsNotARegularFileIsRefused) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  const std::string zero_link = dir_ + "/zero.log";
  std::filesystem::create_symlink("/dev/zero", zero_link);
  for (const std::string& path : {path_, zero_link, dir_}) {
    SCOPED_TRACE(path);
    History h(path);
    EXPECT_THAT(h.histories(), IsEmpty());
    EXPECT_EQ(h.problem(), "The history file " + path +
                               " is not a regular file: this session keeps no history there.");
    // It fails as a file that cannot be opened: every entry says so again,
    // and stays in memory only; the file is left alone, and the browse list
    // waits for the next Clear.
    for (const char* entry : {"select 1;", "select 2;"}) {
      common::Status added = h.Add(entry);
      ASSERT_FALSE(added.ok());
      EXPECT_EQ(added.error().message(), h.problem());
    }
    EXPECT_THAT(h.histories(), ElementsAre("select 1;", "select 2;"));
    EXPECT_EQ(h.Older("typed"), std::make_pair(std::string("typed"), false));
    h.Clear();
    EXPECT_EQ(h.Older(""), std::make_pair(std::string("select 2;"), true));
    EXPECT_EQ(h.Older(""), std::make_pair(std::string("select 1;"), true));
  }
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A FIFO put there after the start is refused when written.
  const std::string later = dir_ + "/later.log";
  History h(later);
  EXPECT_EQ(h.problem(), "");
  ASSERT_EQ(::mkfifo(later.c_str(), 0600), 0);
  common::Status added = h.Add("select 2;");
  ASSERT_FALSE(added.ok());
  EXPECT_THAT(added.error().message(), ::testing::HasSubstr("is not a regular file"));
  // Said at every entry after it, as at the first.
  EXPECT_EQ(h.Add("select 3;").error().message(), added.error().message());
}

// Of a file over the limit only the newest whole entries are read.
TEST_F(HistoryTest, LargeFileIsReadFromItsEnd) {
  std::string content;
  for (int i = 0; i < 100; ++i) content += "entry " + std::to_string(i) + "\xE2\x80\xA8\n";
  WriteFile(content);
  const size_t entry = std::string("entry 99\xE2\x80\xA8\n").size();
  // Five entries and a half fit: the half one is left out.
  History h(path_, entry * 11 / 2);
  EXPECT_THAT(h.histories(),
              ElementsAre("entry 95", "entry 96", "entry 97", "entry 98", "entry 99"));
  EXPECT_EQ(h.problem(), "");
  // A window holding no whole entry gives none.
  EXPECT_THAT(History(path_, 5).histories(), IsEmpty());
  EXPECT_EQ(History(path_).histories().size(), 100u);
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

// Whatever an entry holds, it comes back as it was saved, on its own.
TEST_F(HistoryTest, EveryEntryComesBackAsSaved) {
  const std::string ls = "\xE2\x80\xA8";  // U+2028, which ends entries in the file
  const std::string ps = "\xE2\x80\xA9";  // U+2029, which marks one inside an entry
  const std::vector<std::string> entries = {
      "select 1;",
      "a" + ls + "\nb",
      ls + "\n",
      ls,
      "a" + ls,
      ls + ls + "\n" + ls,
      "a" + ps + "\nb",
      "a" + ls + ps + "\nb",
      "a" + ls + ps + ps + "\n" + ps,
      ps,
      ps + "\n",
      "\n",
      "",
      "a\r\nb\rc\n",
      "\x01\x1b[2J\x07\x7f",
      "\xE2\x80",  // cut short before the separator that follows it
      "\xff\xfe" + ls + "\x80\n",
      "\xE2\x80\xE2\x80\xA8\n",
      "x\xE2",
  };
  History h = NewHistory(path_);
  for (const std::string& entry : entries) ASSERT_THAT(h.Add(entry), IsOk());
  EXPECT_EQ(NewHistory(path_).histories(), entries);
  // Entries without U+2028 are written as they are.
  EXPECT_THAT(ReadFile(), StartsWith("select 1;" + ls + "\na"));
}

// The file holds every statement typed: one of this user's that others can
// read is made private when the console opens it; one that belongs to
// another user is neither read nor written.
TEST_F(HistoryTest, FileIsPrivateAndThisUsersOwn) {
  for (mode_t mode : {0644, 0640, 0604, 0600}) {
    SCOPED_TRACE(mode);
    WriteFile("a\xE2\x80\xA8\n");
    ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
    EXPECT_THAT(NewHistory(path_).histories(), ElementsAre("a"));
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  std::filesystem::remove(path_);
  if (::geteuid() == 0) {
    WriteFile("planted;\xE2\x80\xA8\n");
    ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
  } else {
    std::filesystem::create_symlink("/etc/passwd", path_);  // root's
  }
  const std::string before = ReadFile();
  History h(path_);
  EXPECT_THAT(h.histories(), IsEmpty());
  EXPECT_EQ(h.problem(), "The history file " + path_ +
                             " belongs to another user: this session keeps no history there.");
  EXPECT_EQ(h.Add("select 1;").error().message(), h.problem());
  EXPECT_THAT(h.histories(), ElementsAre("select 1;"));
  EXPECT_EQ(h.Older(""), std::make_pair(std::string(""), false));
  EXPECT_EQ(ReadFile(), before);

  // Handed to another user after the start: refused when written.
  std::filesystem::remove(path_);
  History later(path_);
  ASSERT_EQ(later.problem(), "");
  WriteFile("");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
  } else {
    std::filesystem::remove(path_);
    std::filesystem::create_symlink("/etc/passwd", path_);
  }
  common::Status added = later.Add("select 2;");
  ASSERT_FALSE(added.ok());
  EXPECT_THAT(added.error().message(), ::testing::HasSubstr("belongs to another user"));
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
