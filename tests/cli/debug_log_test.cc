/*
 * Tests DebugLog and RedactSecrets. DebugLog drops lines logged before Open or after Close, and
 * appends timestamped lines to a file that ends up with mode 0600. It refuses links, directories
 * and other users' files. RedactSecrets masks token-shaped words and the secrets handed to it.
 * Each fixture test works in its own mkdtemp directory, which TearDown deletes.
 */
#include "cli/debug_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/matchers.h"

namespace halvane::cli {
namespace {

using ::halvane::common::ErrorKind;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Six-letter prefix plus 22 characters: one character fewer is not treated as a token (see the
// "too short" case).
constexpr char kToken[] = "token_0123456789abcdefghijkl";

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "debug_log_test.XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's writable buffer; a
    // null return stops SetUp before any path is used.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/hvlog.log";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Reads the whole log as it stands; a missing file reads as empty.
  std::string Contents() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  std::string path_;
};

TEST_F(DebugLogTest, CreatesAPrivateFileAndAppendsStampedLines) {
  DebugLog log;
  log.Log("[INFO] before open");  // discarded
  ASSERT_THAT(log.Open(path_), IsOk());
  log.Log("[INFO] Logging is enabled.");
  log.Close();
  log.Log("[INFO] after close");  // discarded
  // Reopening appends rather than truncates: the regex below expects both enabled-period lines in
  // order.
  ASSERT_THAT(log.Open(path_), IsOk());
  log.Log("[SIGNAL] Catch SIGINT");
  log.Close();

  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // Only the permission bits are compared, so file-type bits in st_mode do not matter.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = Contents();
  EXPECT_THAT(text, Not(HasSubstr("before open")));
  EXPECT_THAT(text, Not(HasSubstr("after close")));
  // MatchesRegex must match the entire text, so any extra line (such as a discarded one) fails it;
  // each line is a 10-character date, an 8-character time, then the message.
  EXPECT_THAT(text,
              ::testing::MatchesRegex("[0-9/]{10} [0-9:]{8} \\[INFO\\] Logging is enabled\\.\n"
                                      "[0-9/]{10} [0-9:]{8} \\[SIGNAL\\] Catch SIGINT\n"));
}

TEST_F(DebugLogTest, RefusesLinksAndForeignFilesAndMakesOwnFilePrivate) {
  // A link planted where the log goes is not followed.
  std::string target = dir_ + "/target";
  std::ofstream(target) << "x";
  std::filesystem::create_symlink(target, path_);
  DebugLog log;
  // The expected text ends in the system's error message for the refused open, so it depends on
  // the C library's wording.
  EXPECT_THAT(log.Open(path_),
              IsErrorWith(ErrorKind::kIo, "cannot open debug log " + path_ +
                                              ": Too many levels of symbolic links"));
  EXPECT_FALSE(log.IsOpen());
  std::filesystem::remove(path_);

  // A directory is not a log.
  std::filesystem::create_directory(path_);
  EXPECT_THAT(log.Open(path_),
              IsErrorWith(ErrorKind::kIo, "cannot open debug log " + path_ + ": Is a directory"));
  std::filesystem::remove(path_);

  // A file of ours that others could read becomes private.
  std::ofstream(path_) << "old\n";
  // A file already present and readable by others is accepted, narrowed to 0600 and appended to,
  // as the "old" first line shows.
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  ASSERT_THAT(log.Open(path_), IsOk());
  log.Log("new");
  log.Close();
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_THAT(Contents(), ::testing::StartsWith("old\n"));
  EXPECT_THAT(Contents(), EndsWith(" new\n"));

  // Another user's file is refused (only root can make one here).
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
    EXPECT_THAT(log.Open(path_),
                IsErrorWith(ErrorKind::kIo, "cannot open debug log " + path_ +
                                                ": not a regular file of this user"));
  }
}

TEST_F(DebugLogTest, TokensNeverReachTheFile) {
  DebugLog log;
  // Values from the secret source are masked even when they are not token-shaped.
  log.SetSecretSource([] { return std::vector<std::string>{"s3cr3t-value"}; });
  ASSERT_THAT(log.Open(path_), IsOk());
  log.Log(std::string("[History] set config token ") + kToken + ";");
  log.Log("[History] set config token s3cr3t-value;");
  log.Close();
  std::string text = Contents();
  EXPECT_THAT(text, Not(HasSubstr(kToken)));
  EXPECT_THAT(text, Not(HasSubstr("s3cr3t-value")));
  // Masking keeps the "token_" prefix and turns each of the 22 following characters into an
  // asterisk.
  EXPECT_THAT(text, HasSubstr("set config token token_**********************;"));
}

TEST(RedactSecrets, MasksSecretsAndTokenShapedWords) {
  struct Case {
    const char* label;
    std::string line;
    std::vector<std::string> secrets;
    std::string want;
  };
  // A secret's characters after its last underscore become asterisks, one for one: "abc_defgh"
  // gives "abc_*****", and "hunter22" gives eight asterisks. An empty secret masks nothing.
  const Case cases[] = {
      {"token word", std::string("x ") + kToken + " y", {}, "x token_********************** y"},
      {"upper case", "TOKEN_0123456789ABCDEFGHIJKL", {}, "TOKEN_**********************"},
      {"twice",
       std::string(kToken) + "," + kToken,
       {},
       "token_**********************,token_**********************"},
      {"too short is not a token",
       "token_0123456789abcdefghijk",
       {},
       "token_0123456789abcdefghijk"},
      {"glued to other text",
       std::string("my") + kToken + "x",
       {},
       "mytoken_**********************x"},
      {"secret", "a hunter22 b hunter22", {"hunter22"}, "a ******** b ********"},
      {"empty secret ignored", "abc", {""}, "abc"},
      {"secret with prefix", "use abc_defgh now", {"abc_defgh"}, "use abc_***** now"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case that produced it.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(RedactSecrets(c.line, c.secrets), c.want);
  }
}

}  // namespace
}  // namespace halvane::cli
