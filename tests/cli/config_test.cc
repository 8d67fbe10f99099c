/*
 * Tests the CLI configuration against real files in a fresh temporary directory per test.
 * LoadCliConfig decodes a JSON file over the defaults, Set changes one field from text, and Save
 * writes the whole object back. The tests check the order of keys that Save writes, keys it does
 * not know, file modes, and symbolic links. They also cover the leftover temporary files that Save
 * clears. A load that fails, or that finds a read-only or unreadable file, yields the defaults
 * plus a save block, and the tests assert that the bytes on disk stay untouched afterwards.
 */
#include "cli/config.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/recording_printer.h"
#include "common/matchers.h"

namespace halvane::cli {
namespace {

using common::ErrorKind;
using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::RecordingPrinter;
using ::testing::HasSubstr;
using ::testing::Not;

// Six-character prefix followed by 22 characters; Set accepts it, and MaskToken keeps the prefix
// and stars the 22.
constexpr char kValidToken[] = "token_0123456789abcdefghijkl";

// Owns a directory made by mkdtemp and removes it with all its contents when the test's scope
// ends.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable and live until
    // the call returns.
    std::string tmpl = (std::filesystem::temp_directory_path() / "hvcfg.XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // Joins with a plain slash, so a name like "a/b/config.json" yields a nested path that need not
  // exist yet.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content) {
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the test goes on.
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

mode_t FileMode(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  // Keeps only the permission bits, so the result compares directly with octal modes such as 0600.
  return st.st_mode & 0777;
}

TEST(LoadCliConfig, MissingFileGivesDefaultsAndSaveCreatesIt) {
  TempDir dir;
  // Neither a nor b exists yet, so the load sees no file and Save has to create both directories.
  std::string path = dir / "a/b/config.json";
  auto [config, status] = LoadCliConfig(path);
  EXPECT_THAT(status, IsOk());
  EXPECT_EQ(config.Token, "");
  EXPECT_FALSE(config.TimingMode);
  EXPECT_FALSE(config.DebugMode);
  // 60000 is the default timeout in milliseconds; the other cases fall back to it as well.
  EXPECT_EQ(config.TimeoutMs, 60000);
  EXPECT_EQ(config.GetConfigPath(), path);
  // The directory keeps its trailing slash; ReportsEachFailingStep relies on the same form in its
  // message.
  EXPECT_EQ(config.GetConfigDir(), dir / "a/b/");

  ASSERT_THAT(config.Save(), IsOk());
  // Known keys are written in a fixed order (token, timing, debug, timeout_ms) with no whitespace.
  EXPECT_EQ(ReadFile(path), R"({"token":"","timing":false,"debug":false,"timeout_ms":60000})");
  EXPECT_EQ(FileMode(path), 0600u);
  // The new file is private to the user, while the directories created for it get 0755.
  EXPECT_EQ(FileMode(dir / "a/b"), 0755u);
}

TEST(CliConfigSave, KeysOfOthersSurviveASave) {
  TempDir dir;
  const std::string path = dir / "config.json";
  // Only lowercase "token" is a known key, so "Token" is kept as foreign data alongside zzz and
  // theme.
  WriteFile(path, R"({"zzz":1,"timeout_ms":4242,"theme":{"dark":[true,null]},"Token":"x"})");
  auto [config, status] = LoadCliConfig(path);
  ASSERT_THAT(status, IsOk());
  EXPECT_EQ(config.TimeoutMs, 4242);
  RecordingPrinter printer;
  ASSERT_THAT(config.Set("debug", "true", printer), IsOk());
  ASSERT_THAT(config.Save(), IsOk());
  // Foreign keys follow the four known ones in their original order, and nested values come back
  // byte for byte.
  EXPECT_EQ(ReadFile(path), R"({"token":"","timing":false,"debug":true,"timeout_ms":4242,)"
                            R"("zzz":1,"theme":{"dark":[true,null]},"Token":"x"})");
  // And again after a second load.
  auto [again, again_status] = LoadCliConfig(path);
  ASSERT_THAT(again_status, IsOk());
  // A second round trip must not drop or reorder the foreign keys a second time.
  ASSERT_THAT(again.Save(), IsOk());
  EXPECT_THAT(ReadFile(path), HasSubstr(R"("zzz":1,"theme":{"dark":[true,null]},"Token":"x"})"));
}

TEST(LoadCliConfig, DecodesOverDefaults) {
  struct Case {
    const char* label;
    const char* content;
    const char* token;
    bool timing;
    bool debug;
    int64_t timeout;
  };
  // clang-format off
  const Case cases[] = {
      {"only timeout",  R"({"timeout_ms":5000})",                                    "",  false, false, 5000},
      {"all keys",      R"({"token":"t","timing":true,"debug":true,"timeout_ms":7})", "t", true,  true,  7},
      {"unknown key",   R"({"colour":"red","debug":true})",                           "",  false, true,  60000},
      {"null value",    R"({"timeout_ms":null,"timing":true})",                       "",  true,  false, 60000},
      {"empty object",  R"({})",                                                      "",  false, false, 60000},
  };
  // clang-format on
  TempDir dir;
  // All cases share one file path, and each WriteFile replaces the previous case's content.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(dir / "c.json", c.content);
    auto [config, status] = LoadCliConfig(dir / "c.json");
    EXPECT_THAT(status, IsOk());
    EXPECT_EQ(config.Token, c.token);
    EXPECT_EQ(config.TimingMode, c.timing);
    EXPECT_EQ(config.DebugMode, c.debug);
    EXPECT_EQ(config.TimeoutMs, c.timeout);
  }
}

// A file that failed to load gives the defaults and is left alone: a later
// save (a token from the environment or the first-run question) must not
// replace a hand-set value with the defaults.
TEST(LoadCliConfig, BadContentGivesDefaultsAndTheFileIsNeverWritten) {
  struct Case {
    const char* label;
    const char* content;
    const char* reason;
  };
  // clang-format off
  const Case cases[] = {
      {"timeout as string",  R"({"debug":true,"timeout_ms":"5000","timing":true})", "timeout_ms is not a 64-bit integer"},
      {"wrong type after a good value", R"({"timeout_ms":5,"debug":1})",           "debug is not a boolean"},
      {"timeout as float",   R"({"timeout_ms":5000.5})",                            "timeout_ms is not a 64-bit integer"},
      {"timeout too large",  R"({"timeout_ms":18446744073709551615})",              "timeout_ms is not a 64-bit integer"},
      {"token as number",    R"({"token":5})",                                      "token is not a string"},
      {"array",              R"([1,2])",                                            "the content is not a JSON object"},
      {"not json",           R"({"token":"token_secretsecret")",                    "invalid JSON at byte 30"},
      {"empty file",         "",                                                    "invalid JSON at byte 1"},
  };
  // clang-format on
  TempDir dir;
  // Each case expects the load to fail: the message names the path and the first bad field, or the
  // byte where parsing stopped.
  std::string path = dir / "c.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(path, c.content);
    auto [config, status] = LoadCliConfig(path);
    // Byte positions count from 1 and point just past the last byte read. The unterminated object
    // is 29 bytes, so it reports byte 30; the empty file reports byte 1.
    EXPECT_THAT(status, IsErrorWith(ErrorKind::kInvalidArgument, "Failed to load CLI config from " +
                                                                     path + ": " + c.reason + "."));
    // A partly decoded file must not leak into the result: in "wrong type after a good value",
    // timeout_ms 5 is dropped as well.
    EXPECT_EQ(config.GetKeyValues(), cliConfigDefaults().GetKeyValues());
    EXPECT_EQ(config.GetConfigPath(), path);
    if (!status.ok()) {
      // The error reports only a position, never the file's content, so a token in a broken file
      // stays out of logs.
      EXPECT_THAT(status.error().message(), Not(HasSubstr("secret")));
    }
    EXPECT_FALSE(config.Saveable());
    EXPECT_EQ(config.SaveBlocked,
              "Changes to the configuration will not be saved until " + path + " is fixed.");
    // Even a change to a valid value cannot get past the block.
    config.Token = kValidToken;
    EXPECT_THAT(config.Save(), IsErrorWith(ErrorKind::kIo, config.SaveBlocked));
    // The bad content is still on disk exactly as written.
    EXPECT_EQ(ReadFile(path), c.content);
  }
}

TEST(LoadCliConfig, NegativeTimeoutCountsAsTheDefaultWithAWarning) {
  TempDir dir;
  std::string path = dir / "c.json";
  // A value of the right type but out of range does not fail the load. It is replaced by the
  // default and reported in LoadWarnings, and the file stays saveable.
  WriteFile(path, R"({"timeout_ms":-5,"debug":true})");
  auto [config, status] = LoadCliConfig(path);
  EXPECT_THAT(status, IsOk());
  EXPECT_EQ(config.TimeoutMs, 60000);
  EXPECT_TRUE(config.DebugMode);
  EXPECT_THAT(config.LoadWarnings,
              ::testing::ElementsAre("The timeout_ms of " + path +
                                     " is -5, but it must be 0 (no limit) or more; the default "
                                     "60000 is used."));
  EXPECT_TRUE(config.Saveable());
  // Zero is a valid timeout meaning no limit, so it loads without a warning.
  WriteFile(path, R"({"timeout_ms":0})");  // 0 keeps its meaning: no limit
  auto [unlimited, st] = LoadCliConfig(path);
  EXPECT_EQ(unlimited.TimeoutMs, 0);
  EXPECT_TRUE(unlimited.LoadWarnings.empty());
}

// What the user made read-only stays as it is, and so does a file that
// cannot be read at all.
TEST(LoadCliConfig, ReadOnlyAndUnreadableFilesAreNeverWritten) {
  // 0444 and 0400 can be read but not written; 0000 cannot be read at all unless the process is
  // the superuser.
  for (mode_t mode : {0444, 0400, 0000}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    std::string path = dir / "c.json";
    WriteFile(path, R"({"timeout_ms":5})");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    auto [config, status] = LoadCliConfig(path);
    // Mode 000 cannot be read, except by the superuser.
    if (status.ok()) {
      EXPECT_EQ(config.TimeoutMs, 5);
      EXPECT_EQ(config.SaveBlocked,
                "The configuration file " + path + " is read-only: changes will not be saved.");
    } else {
      // Only mode 000 may fail, and it fails as an I/O error rather than as bad content.
      EXPECT_EQ(mode, 0u);
      EXPECT_THAT(status, IsErrorWith(ErrorKind::kIo, "Failed to load CLI config from " + path +
                                                          ": Permission denied."));
    }
    EXPECT_FALSE(config.Saveable());
    EXPECT_FALSE(config.Save().ok());
    // A refused save must not change the mode either.
    EXPECT_EQ(FileMode(path), mode);
    // Restores access so that ReadFile can read the file and TempDir can delete it.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(path), R"({"timeout_ms":5})");
  }
}

// A FIFO would block the open forever and /dev/zero never ends; a huge file
// is no configuration either.
TEST(LoadCliConfig, RefusesWhatIsNotASmallRegularFile) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir / "zero";
  // The load follows the link, finds a character device, and refuses it.
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  const std::string big = dir / "big.json";
  // The file is the token's x characters plus 12 bytes of JSON around them, so it goes past
  // kMaxConfigFileBytes by exactly 12.
  WriteFile(big, "{\"token\":\"" + std::string(kMaxConfigFileBytes, 'x') + "\"}");
  const std::string directory = dir / "cfg";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  struct Case {
    std::string path;
    const char* reason;
  };
  for (const Case& c : {Case{fifo, "not a regular file"}, Case{zero, "not a regular file"},
                        Case{big, "larger than 1 MiB"}, Case{directory, "not a regular file"}}) {
    SCOPED_TRACE(c.path);
    auto [config, status] = LoadCliConfig(c.path);
    EXPECT_THAT(status, IsErrorWith(ErrorKind::kIo, "Failed to load CLI config from " + c.path +
                                                        ": " + c.reason + "."));
    EXPECT_EQ(config.TimeoutMs, 60000);
    EXPECT_FALSE(config.Saveable());
  }
  // Saving over something that is not a regular file is refused as well.
  CliConfig over_fifo = cliConfigDefaults();
  // ConfigPath is a public field, so the type check before writing is tested without going through
  // a load.
  over_fifo.ConfigPath = fifo;
  EXPECT_THAT(over_fifo.Save(),
              IsErrorWith(ErrorKind::kIo, "Unable to write Halvane CLI config to " + fifo +
                                              ": not a regular file"));
}

// Dotfile managers keep the configuration as a link into their own tree: a
// save replaces the link's target and the link stays.
TEST(CliConfigSave, WritesThroughASymbolicLink) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "dotfiles").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "home").c_str(), 0700), 0);
  const std::string target = dir / "dotfiles/halvane.json";
  WriteFile(target, R"({"timeout_ms":5})");
  const std::string link = dir / "home/config.json";
  // Relative link targets resolve from the link's own directory, so home/config.json reaches
  // dotfiles/halvane.json.
  ASSERT_EQ(symlink("../dotfiles/halvane.json", link.c_str()), 0);
  const std::string chain = dir / "home/again.json";
  ASSERT_EQ(symlink("config.json", chain.c_str()), 0);

  // Two hops: again.json points to config.json, which points to the dotfiles file.
  auto [config, status] = LoadCliConfig(chain);
  ASSERT_THAT(status, IsOk());
  EXPECT_EQ(config.TimeoutMs, 5);
  config.DebugMode = true;
  ASSERT_THAT(config.Save(), IsOk());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(chain));
  // Only the final target receives the new content; both links remain links.
  EXPECT_EQ(ReadFile(target), R"({"token":"","timing":false,"debug":true,"timeout_ms":5})");
  // The temporary file went beside the target and is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "dotfiles"),
                          std::filesystem::directory_iterator()),
            1);
  // Two entries, which are just the two links; nothing is written into the link's directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "home"),
                          std::filesystem::directory_iterator()),
            2);

  // A link whose target does not exist yet: the target is created.
  const std::string dangling = dir / "home/new.json";
  ASSERT_EQ(symlink("../dotfiles/new.json", dangling.c_str()), 0);
  // The missing target loads as defaults, and Save creates it through the link.
  auto [fresh, fresh_status] = LoadCliConfig(dangling);
  ASSERT_THAT(fresh_status, IsOk());
  ASSERT_THAT(fresh.Save(), IsOk());
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(ReadFile(dir / "dotfiles/new.json"),
            R"({"token":"","timing":false,"debug":false,"timeout_ms":60000})");
}

TEST(CliConfigSave, ReplacesTheFileWholeAndTightensItsMode) {
  TempDir dir;
  std::string path = dir / "config.json";
  WriteFile(path, R"({"timeout_ms":1})");
  // Starts out readable by group and others; the save must narrow it to 0600 because the file now
  // holds a token.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  auto [config, status] = LoadCliConfig(path);
  ASSERT_THAT(status, IsOk());
  config.Token = kValidToken;
  config.DebugMode = true;
  ASSERT_THAT(config.Save(), IsOk());
  EXPECT_EQ(ReadFile(path), std::string(R"({"token":")") + kValidToken +
                                R"(","timing":false,"debug":true,"timeout_ms":1})");
  EXPECT_EQ(FileMode(path), 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A save killed between making its temporary file and renaming it leaves
// the file, which holds the token. The next save removes such files: this
// user's regular files with the names saves give them, that no running save
// holds. Nothing else beside the configuration is touched.
TEST(CliConfigSave, RemovesTheTemporaryFilesOfAKilledSave) {
  TempDir dir;
  const std::string path = dir / "config.json";
  WriteFile(path, R"({"timeout_ms":5})");
  // Names made of "config.json.tmp." plus exactly six letters or digits are what a save leaves;
  // these two hold a token and must go.
  const std::vector<std::string> left = {"config.json.tmp.Ab3xY9", "config.json.tmp.zzzzzz"};
  for (const std::string& name : left) WriteFile(dir / name, kValidToken);
  // Each near miss stays: five or seven characters, a '-' or '_', another base name, no suffix, or
  // an extra leading character. inuse1 matches but is locked.
  std::vector<std::string> kept = {"config.json.tmp.abc12",  "config.json.tmp.abc1234",
                                   "config.json.tmp.ab-d_f", "other.json.tmp.abcdef",
                                   "config.json.tmp",        "xconfig.json.tmp.abcdef",
                                   "config.json.tmp.inuse1", "precious"};
  for (const std::string& name : kept) WriteFile(dir / name, "keep");
  // A link, a folder and another user's file with such a name stay.
  ASSERT_EQ(symlink("precious", (dir / "config.json.tmp.link01").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "config.json.tmp.dir001").c_str(), 0700), 0);
  kept.insert(kept.end(), {"config.json.tmp.link01", "config.json.tmp.dir001"});
  // Only the superuser can give a file to another owner, so this case runs only as root.
  if (geteuid() == 0) {
    WriteFile(dir / "config.json.tmp.nobody", "keep");
    // Assigns a different owner and group id so that the name matches but the owner is not this
    // user.
    ASSERT_EQ(chown((dir / "config.json.tmp.nobody").c_str(), 65534, 65534), 0);
    kept.push_back("config.json.tmp.nobody");
  }
  // A save of another console that is still running holds its file.
  const int running = open((dir / "config.json.tmp.inuse1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(running, 0);
  ASSERT_EQ(flock(running, LOCK_EX), 0);

  auto [config, status] = LoadCliConfig(path);
  ASSERT_THAT(status, IsOk());
  ASSERT_THAT(config.Save(), IsOk());
  // The lock is released only after the save, so it was held for the whole cleanup.
  close(running);

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  kept.push_back("config.json");
  std::sort(names.begin(), names.end());
  std::sort(kept.begin(), kept.end());
  // Sorting both lists makes the comparison independent of the directory's listing order.
  EXPECT_EQ(names, kept);
  // The link to precious was kept and its target was not followed or altered.
  EXPECT_EQ(ReadFile(dir / "precious"), "keep");
  EXPECT_EQ(ReadFile(path), R"({"token":"","timing":false,"debug":false,"timeout_ms":5})");
}

TEST(CliConfigSave, ReportsEachFailingStep) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  CliConfig in_file_dir = cliConfigDefaults();
  in_file_dir.ConfigPath = dir / "file/sub/config.json";
  // mkdir fails because "file" is a regular file; the reported directory keeps its trailing slash.
  EXPECT_THAT(in_file_dir.Save(),
              IsErrorWith(ErrorKind::kIo, "Unable to create directory " + dir / "file/sub/" +
                                              " for saving config: Not a directory"));

  CliConfig bad_text = cliConfigDefaults();
  bad_text.ConfigPath = dir / "c.json";
  // A lone 0xff byte is not valid UTF-8, so serializing to JSON fails before anything is written.
  bad_text.Token = "\xff";
  auto st = bad_text.Save();
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().message(), HasSubstr("Unable to serialize config to JSON: "));

  CliConfig over_dir = cliConfigDefaults();
  over_dir.ConfigPath = dir / "d";
  ASSERT_EQ(mkdir(over_dir.ConfigPath.c_str(), 0700), 0);
  // Renaming a file over a non-empty directory fails, so the error comes from the final write
  // step.
  ASSERT_EQ(mkdir((dir / "d/x").c_str(), 0700), 0);  // a non-empty directory cannot be replaced
  st = over_dir.Save();
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().message(),
              HasSubstr("Unable to write Halvane CLI config to " + over_dir.ConfigPath + ": "));
}

TEST(CliConfigSet, ChangesOneFieldFromText) {
  struct Case {
    const char* label;
    const char* field;
    std::string value;
    const char* error;  // nullptr: success
    const char* printed;
  };
  // One character too many; it is refused even though the prefix and alphabet are right.
  const std::string long_token = std::string(kValidToken) + "m";
  // Booleans match case-insensitively, and the error shows the value lowercased. The printed line
  // echoes the text as typed, apart from a token, which is masked.
  const Case cases[] = {
      {"timing on", "timing", "ON", nullptr, "Set console config \"timing\" to \"ON\"\n"},
      {"debug false", "debug", "False", nullptr, "Set console config \"debug\" to \"False\"\n"},
      {"timing yes", "timing", "YES", "Boolean value should be 'true' or 'false', found 'yes'.",
       ""},
      {"token valid", "token", kValidToken, nullptr,
       "Set console config \"token\" to \"token_**********************\"\n"},
      {"token long", "token", long_token,
       "Invalid token (tokens look like 'token_[random characters]'.", ""},
      {"token bad chars", "token", "token_0123456789abcdefghijkw",
       "Invalid token (tokens look like 'token_[random characters]'.", ""},
      {"token other prefix", "token", "tokex_0123456789abcdefghijkl",
       "Invalid token (tokens look like 'token_[random characters]'.", ""},
      {"timeout plus", "timeout_ms", "+250", nullptr,
       "Set console config \"timeout_ms\" to \"+250\"\n"},
      {"timeout text", "timeout_ms", "12a", "parsing \"12a\": invalid syntax", ""},
      {"timeout two signs", "timeout_ms", "+-5", "parsing \"+-5\": invalid syntax", ""},
      {"timeout sign only", "timeout_ms", "-", "parsing \"-\": invalid syntax", ""},
      {"timeout blank", "timeout_ms", " 5", "parsing \" 5\": invalid syntax", ""},
      {"timeout empty", "timeout_ms", "", "parsing \"\": invalid syntax", ""},
      {"timeout huge", "timeout_ms", "99999999999999999999",
       "parsing \"99999999999999999999\": value out of range", ""},
      {"timeout negative", "timeout_ms", "-15",
       "timeout_ms must be 0 (no limit) or more, found -15.", ""},
      {"timeout zero", "timeout_ms", "0", nullptr, "Set console config \"timeout_ms\" to \"0\"\n"},
      {"capital Token", "Token", kValidToken,
       "Could not find config field \"Token\". Valid config fields are \"config\", \"timing\", "
       "\"debug\".",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CliConfig config = cliConfigDefaults();
    RecordingPrinter printer;
    auto st = config.Set(c.field, c.value, printer);
    if (c.error == nullptr) {
      EXPECT_THAT(st, IsOk());
    } else {
      EXPECT_THAT(st, IsErrorWith(ErrorKind::kInvalidArgument, c.error));
      // A refused value leaves every field at its default and prints nothing.
      EXPECT_EQ(config.GetKeyValues(), cliConfigDefaults().GetKeyValues());
    }
    EXPECT_EQ(printer.out(), c.printed);
    // The token's body, 0123456789, never reaches the output, even when the token is accepted.
    EXPECT_THAT(printer.out(), Not(HasSubstr("0123456789")));
  }
}

TEST(CliConfigSet, StoresParsedValues) {
  CliConfig config = cliConfigDefaults();
  RecordingPrinter printer;
  ASSERT_THAT(config.Set("timing", "on", printer), IsOk());
  ASSERT_THAT(config.Set("debug", "TRUE", printer), IsOk());
  // Validated and stored in full; only printing masks it.
  ASSERT_THAT(config.Set("token", kValidToken, printer), IsOk());
  ASSERT_THAT(config.Set("timeout_ms", "15", printer), IsOk());
  // GetKeyValues lists fields in the same fixed order Save writes them, with booleans as "true" or
  // "false" and the timeout in decimal.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"token", kValidToken}, {"timing", "true"}, {"debug", "true"}, {"timeout_ms", "15"}};
  EXPECT_EQ(config.GetKeyValues(), expected);
  EXPECT_EQ(config.GetConfigMap().at("timeout_ms"), "15");
  // The map holds exactly the four known fields and nothing else.
  EXPECT_EQ(config.GetConfigMap().size(), 4u);
}

TEST(NormalizeHomeDir, ReplacesLeadingTilde) {
  const char* old_home = getenv("HOME");
  // HOME is copied because setenv may replace the storage that getenv's pointer refers to.
  std::string saved = old_home ? old_home : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(normalizeHomeDir(""), "");
  EXPECT_EQ(normalizeHomeDir("~"), "/home/someone");
  EXPECT_EQ(normalizeHomeDir("~/x.json"), "/home/someone/x.json");
  // Only a tilde at the start of the path is expanded.
  EXPECT_EQ(normalizeHomeDir("/etc/~x"), "/etc/~x");
  EXPECT_EQ(normalizeHomeDir("rel/x"), "rel/x");
  if (old_home) setenv("HOME", saved.c_str(), 1);
}

TEST(LoadCliConfig, ExpandsTildeForLoadAndSave) {
  TempDir dir;
  const char* old_home = getenv("HOME");
  std::string saved = old_home ? old_home : "";
  // Pointing HOME at the temporary directory keeps the test away from the user's real files.
  setenv("HOME", dir.path().c_str(), 1);
  WriteFile(dir / "x.json", R"({"timing":true})");
  auto [config, status] = LoadCliConfig("~/x.json");
  EXPECT_THAT(status, IsOk());
  EXPECT_TRUE(config.TimingMode);
  // Once expanded, the path is stored as absolute, so Save writes to the same file it loaded.
  EXPECT_EQ(config.GetConfigPath(), dir / "x.json");
  EXPECT_EQ(config.GetConfigDir(), dir.path() + "/");
  ASSERT_THAT(config.Save(), IsOk());
  EXPECT_EQ(ReadFile(dir / "x.json"),
            R"({"token":"","timing":true,"debug":false,"timeout_ms":60000})");
  if (old_home) setenv("HOME", saved.c_str(), 1);
}

TEST(CliConfig, ConfigDirOfPathWithoutSlashIsEmpty) {
  CliConfig config;
  // With no slash in the path, there is no directory part.
  config.ConfigPath = "config.json";
  EXPECT_EQ(config.GetConfigDir(), "");
}

TEST(MaskToken, HidesEverythingAfterTheShortPrefix) {
  EXPECT_EQ(MaskToken(kValidToken), "token_**********************");
  // Without the token prefix, all 13 characters are starred.
  EXPECT_EQ(MaskToken("secretvalue_x"), "*************");
  EXPECT_EQ(MaskToken(""), "");
}

}  // namespace
}  // namespace halvane::cli
