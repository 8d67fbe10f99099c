#include "cli/config.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/console_printer.h"
#include "common/format.h"
#include "common/id.h"
#include "common/json_reader.h"
#include "common/utf8.h"

namespace halvane::cli {

using common::Error;
using common::Format;
using common::JsonFault;
using common::OkStatus;
using common::ReadJsonValue;
using common::Result;
using common::Status;

namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

std::string HomeDir() {
  if (const char* home = getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd pw;
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return "";
  }
  return found->pw_dir;
}

// Reads the whole file; errno of the failing call on error.
Result<std::string> ReadWholeFile(const std::string& path, int* err) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return Error::Io(ErrnoText(*err));
  }
  std::string content;
  char buf[4096];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      close(fd);
      return Error::Io(ErrnoText(*err));
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return content;
}

// mkdir -p with mode 0755 for every directory it creates.
Status MakeDirs(const std::string& dir) {
  std::string prefix;
  size_t pos = 0;
  while (pos <= dir.size()) {
    size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    prefix = dir.substr(0, next);
    pos = next + 1;
    if (prefix.empty()) continue;  // the root
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return Error::Io(ErrnoText(errno));
    struct stat st;
    if (stat(prefix.c_str(), &st) != 0) return Error::Io(ErrnoText(errno));
    if (!S_ISDIR(st.st_mode)) return Error::Io(ErrnoText(ENOTDIR));
  }
  return OkStatus();
}

Status WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::Io(ErrnoText(errno));
    }
    done += static_cast<size_t>(n);
  }
  return OkStatus();
}

// Writes `data` to a fresh 0600 file beside `path` and renames it over `path`,
// so that a failed or interrupted save leaves the old file as it was.
Status ReplaceFile(const std::string& path, const std::string& data) {
  if (path.empty()) return Error::Io(ErrnoText(ENOENT));
  std::string tmp = path + ".tmp.XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return Error::Io(ErrnoText(errno));
  Status st = OkStatus();
  if (fchmod(fd, 0600) != 0) st = Error::Io(ErrnoText(errno));
  if (st.ok()) st = WriteAll(fd, data);
  if (st.ok() && fsync(fd) != 0) st = Error::Io(ErrnoText(errno));
  if (close(fd) != 0 && st.ok()) st = Error::Io(ErrnoText(errno));
  if (st.ok() && rename(tmp.c_str(), path.c_str()) != 0) st = Error::Io(ErrnoText(errno));
  if (!st.ok()) unlink(tmp.c_str());
  return st;
}

// Decodes the keys of `object` in document order into `config`; stops at the
// first value of the wrong type.
Status DecodeOver(const nlohmann::ordered_json& object, CliConfig& config) {
  if (object.is_null()) return OkStatus();
  if (!object.is_object()) return Error::InvalidArgument("the content is not a JSON object");
  for (const auto& [key, value] : object.items()) {
    if (value.is_null()) continue;  // null leaves the field as it was
    if (key == "token") {
      if (ReadJsonValue(value, config.Token) != JsonFault::kNone) {
        return Error::InvalidArgument("token is not a string");
      }
    } else if (key == "timing") {
      if (ReadJsonValue(value, config.TimingMode) != JsonFault::kNone) {
        return Error::InvalidArgument("timing is not a boolean");
      }
    } else if (key == "debug") {
      if (ReadJsonValue(value, config.DebugMode) != JsonFault::kNone) {
        return Error::InvalidArgument("debug is not a boolean");
      }
    } else if (key == "timeout_ms") {
      if (ReadJsonValue(value, config.TimeoutMs) != JsonFault::kNone) {
        return Error::InvalidArgument("timeout_ms is not a 64-bit integer");
      }
    }
  }
  return OkStatus();
}

Result<int64_t> ParseInt(const std::string& text) {
  // One optional sign, then decimal digits only ("+-5" is not a number).
  std::string_view digits = text;
  bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') {
    return Error::InvalidArgument(Format("parsing \"{}\": invalid syntax", text));
  }
  // from_chars takes a "-" but no "+".
  std::string_view number = negative ? std::string_view(text) : digits;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value, 10);
  if (ec == std::errc::result_out_of_range) {
    return Error::InvalidArgument(Format("parsing \"{}\": value out of range", text));
  }
  if (ec != std::errc() || end != number.data() + number.size()) {
    return Error::InvalidArgument(Format("parsing \"{}\": invalid syntax", text));
  }
  return value;
}

const char* BoolText(bool b) { return b ? "true" : "false"; }

}  // namespace

const CliConfig& cliConfigDefaults() {
  static const CliConfig defaults;
  return defaults;
}

std::string normalizeHomeDir(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  std::string home = HomeDir();
  if (home.empty()) return path;
  return home + path.substr(1);
}

Result<bool> parseBool(const std::string& text) {
  std::string lower = common::FoldLower(text);
  if (lower == "on" || lower == "true") return true;
  if (lower == "off" || lower == "false") return false;
  return Error::InvalidArgument(
      Format("Boolean value should be 'true' or 'false', found '{}'.", lower));
}

std::string MaskToken(const std::string& token) {
  size_t underscore = token.find('_');
  // A long "prefix" may itself be secret: then nothing is shown.
  size_t keep = (underscore != std::string::npos && underscore < 8) ? underscore + 1 : 0;
  return token.substr(0, keep) + std::string(common::CountChars(token.substr(keep)), '*');
}

std::pair<CliConfig, Status> LoadCliConfig(const std::string& path) {
  CliConfig config = cliConfigDefaults();
  config.ConfigPath = normalizeHomeDir(path);
  const std::string& expanded = config.ConfigPath;

  int err = 0;
  auto content = ReadWholeFile(expanded, &err);
  if (!content.ok()) {
    if (err == ENOENT) return {std::move(config), OkStatus()};
    return {std::move(config), Error::Io(Format("Failed to load CLI config from {}: {}.", expanded,
                                                content.error().message()))};
  }

  // The parse error names only a position, never the content (the token).
  auto object = common::ParseOrderedJson(*content);
  if (!object.ok()) {
    return {std::move(config),
            Error::InvalidArgument(Format("Failed to load CLI config from {}: {}.", expanded,
                                          object.error().message()))};
  }
  Status decoded = DecodeOver(*object, config);
  if (!decoded.ok()) {
    return {std::move(config),
            Error::InvalidArgument(Format("Failed to load CLI config from {}: {}.", expanded,
                                          decoded.error().message()))};
  }
  return {std::move(config), OkStatus()};
}

std::string CliConfig::GetConfigDir() const {
  size_t slash = ConfigPath.rfind('/');
  if (slash == std::string::npos) return "";
  return ConfigPath.substr(0, slash + 1);
}

Status CliConfig::Save() const {
  std::string dir = GetConfigDir();
  if (!dir.empty()) {
    Status made = MakeDirs(dir);
    if (!made.ok()) {
      return Error::Io(Format("Unable to create directory {} for saving config: {}", dir,
                              made.error().message()));
    }
  }

  std::string encoded;
  try {
    nlohmann::ordered_json object;
    object["token"] = Token;
    object["timing"] = TimingMode;
    object["debug"] = DebugMode;
    object["timeout_ms"] = TimeoutMs;
    encoded = object.dump();
  } catch (const nlohmann::json::exception& e) {
    return Error::InvalidArgument(Format("Unable to serialize config to JSON: {}", e.what()));
  }

  Status written = ReplaceFile(ConfigPath, encoded);
  if (!written.ok()) {
    return Error::Io(Format("Unable to write Halvane CLI config to {}: {}", ConfigPath,
                            written.error().message()));
  }
  return OkStatus();
}

Status CliConfig::Set(const std::string& field, const std::string& value, consolePrinter& printer) {
  std::string shown = value;
  if (field == "debug") {
    auto b = parseBool(value);
    if (!b.ok()) return std::move(b).error();
    DebugMode = *b;
  } else if (field == "timing") {
    auto b = parseBool(value);
    if (!b.ok()) return std::move(b).error();
    TimingMode = *b;
  } else if (field == "token") {
    if (!common::ValidateId(value, "token")) {
      return Error::InvalidArgument("Invalid token (tokens look like 'token_[random characters]'.");
    }
    Token = value;
    shown = MaskToken(value);
  } else if (field == "timeout_ms") {
    auto n = ParseInt(value);
    if (!n.ok()) return std::move(n).error();
    TimeoutMs = *n;
  } else {
    return Error::InvalidArgument(
        Format("Could not find config field \"{}\". {}", field,
               "Valid config fields are \"config\", \"timing\", \"debug\"."));
  }
  printer.Printf(Format("Set console config \"{}\" to \"{}\"\n", field, shown));
  return OkStatus();
}

std::vector<std::pair<std::string, std::string>> CliConfig::GetKeyValues() const {
  return {{"token", Token},
          {"timing", BoolText(TimingMode)},
          {"debug", BoolText(DebugMode)},
          {"timeout_ms", std::to_string(TimeoutMs)}};
}

std::unordered_map<std::string, std::string> CliConfig::GetConfigMap() const {
  std::unordered_map<std::string, std::string> map;
  for (auto& [k, v] : GetKeyValues()) map.emplace(k, v);
  return map;
}

}  // namespace halvane::cli
