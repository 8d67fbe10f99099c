// CliConfig: the console's persistent settings (access token, timing and
// debug switches, time limit), kept as one compact JSON object in the file
// named by --config. Start-up loads it; the flags, the first-run dialog and
// the SET statement change it. Not thread-safe: changed only on the start-up
// thread (and by the statement runner's SET branch).
//
// The file holds the access token, so it is only ever written whole into a
// temporary file of mode 0600 that is renamed over the old one (over the
// target of a symbolic link, which stays a link); the temporary files that a
// killed save left are removed by the next save. A file that failed to load,
// or that its owner made read-only, is never written.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.h"

namespace halvane::cli {

class consolePrinter;

// The largest configuration file that is read.
inline constexpr size_t kMaxConfigFileBytes = 1 << 20;

struct CliConfig {
  std::string Token;          // "token"; empty means anonymous
  bool TimingMode = false;    // "timing"
  bool DebugMode = false;     // "debug"
  int64_t TimeoutMs = 60000;  // "timeout_ms"; 0 means no limit, never negative
  std::string ConfigPath;     // not stored: the file's path after ~ expansion

  // Not stored either. Set by LoadCliConfig when the file must be left alone
  // (it failed to load, or it is read-only): the sentence that says so.
  std::string SaveBlocked;
  // Values of the file that could not be used and were replaced by their
  // defaults, one sentence each.
  std::vector<std::string> LoadWarnings;
  // Keys of the file that no field names, in the file's order: a save writes
  // them back as they were read, after the fields.
  nlohmann::ordered_json OtherKeys = nlohmann::ordered_json::object();

  bool Saveable() const { return SaveBlocked.empty(); }

  // Writes the file; refused (with SaveBlocked as the message) when the file
  // must be left alone, and for a path that is not a regular file.
  common::Status Save() const;
  // Changes one field from text (the field name compared exactly); does not
  // save. On success prints the confirmation line, the token masked.
  common::Status Set(const std::string& field, const std::string& value, consolePrinter& printer);

  // token, timing, debug, timeout_ms in this order, as text.
  std::vector<std::pair<std::string, std::string>> GetKeyValues() const;
  std::unordered_map<std::string, std::string> GetConfigMap() const;

  const std::string& GetConfigPath() const { return ConfigPath; }
  // ConfigPath up to and including its last '/'; empty when it has none.
  std::string GetConfigDir() const;
};

// The shared defaults copied into every newly loaded configuration.
const CliConfig& cliConfigDefaults();

// Loads the file at `path` (after ~ expansion) over the defaults. A missing
// file means "no configuration" (defaults, no error). Any other failure
// (unreadable, not a regular file, over kMaxConfigFileBytes, not JSON, a
// value of the wrong type) is an error; the configuration then holds the
// defaults and is not saveable. A read-only file loads but is not saveable
// either.
std::pair<CliConfig, common::Status> LoadCliConfig(const std::string& path);

// "~" at the start is replaced by the user's home directory.
std::string normalizeHomeDir(const std::string& path);

// "on"/"true" and "off"/"false", any case.
common::Result<bool> parseBool(const std::string& text);

// The token as shown on screen: the prefix up to its first '_' and a '*' for
// every further character.
std::string MaskToken(const std::string& token);

// Shorter secrets are not masked in what the console prints: no valid token
// is that short, and masking a few letters would garble ordinary text.
inline constexpr size_t kMinMaskedSecretLength = 8;

// `text` with every occurrence of each secret of at least `min_length` bytes
// replaced by its masked form (MaskToken), which has as many characters.
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets,
                        size_t min_length = kMinMaskedSecretLength);

}  // namespace halvane::cli
