#include "cli/config.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>
#include <variant>

#include "cli/console_printer.h"
#include "common/format.h"
#include "common/id.h"
#include "common/json_reader.h"
#include "common/utf8.h"
#include "common/write_all.h"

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

// What reading the file found: its content, or that there is none.
struct FileRead {
  bool missing = false;
  std::string content;
  bool read_only = false;  // its owner cannot write it
};

// Reads the file whole. Opened non-blocking, so that a FIFO cannot hold the
// program; anything but a regular file of at most kMaxConfigFileBytes is
// refused before a byte is read.
Result<FileRead> ReadConfigFile(const std::string& path) {
  FileRead read;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      read.missing = true;
      return read;
    }
    return Error::Io(ErrnoText(errno));
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return Error::Io(ErrnoText(err));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return Error::Io("not a regular file");
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxConfigFileBytes) {
    close(fd);
    return Error::Io(Format("larger than {} MiB", kMaxConfigFileBytes >> 20));
  }
  read.read_only = (st.st_mode & S_IWUSR) == 0 || access(path.c_str(), W_OK) != 0;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      return Error::Io(ErrnoText(err));
    }
    if (n == 0) break;
    read.content.append(buf, static_cast<size_t>(n));
    if (read.content.size() > kMaxConfigFileBytes) {  // it grew while being read
      close(fd);
      return Error::Io(Format("larger than {} MiB", kMaxConfigFileBytes >> 20));
    }
  }
  close(fd);
  return read;
}

// The file a path names after following symbolic links, so that a save
// replaces the link's target and the link stays.
Result<std::string> FollowLinks(std::string path) {
  constexpr int kMaxLinks = 40;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return Error::Io(ErrnoText(errno));
    target.resize(static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    path = (target.empty() || target[0] == '/' || slash == std::string::npos)
               ? target
               : path.substr(0, slash + 1) + target;
  }
  return Error::Io(ErrnoText(ELOOP));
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

// A save's temporary file is the file's name, this and six letters or
// digits (mkstemp's).
constexpr std::string_view kTempInfix = ".tmp.";
constexpr size_t kTempUniqueChars = 6;

bool IsTempNameOf(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + kTempInfix.size() + kTempUniqueChars ||
      !name.starts_with(base) || name.substr(base.size(), kTempInfix.size()) != kTempInfix) {
    return false;
  }
  for (char c : name.substr(base.size() + kTempInfix.size())) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

// The temporary files that killed saves of `path` left beside it (they hold
// the token): regular files of this user with the names ReplaceFile gives,
// that no running save holds. A save holds a lock on its file until the
// rename. What cannot be removed stays; nothing else is touched.
void RemoveLeftTempFiles(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return;
  const int dir_fd = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    if (!IsTempNameOf(entry->d_name, base)) continue;
    int fd = openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      unlinkat(dir_fd, entry->d_name, 0);
    }
    close(fd);
  }
  closedir(listing);
}

// A fresh 0600 temporary file beside `path`, locked, under `*tmp`. The lock
// is taken before the file counts as this save's: a cleaner that removed it
// first makes the name point elsewhere, and another is made.
Result<int> MakeLockedTempFile(const std::string& path, std::string* tmp) {
  constexpr int kTries = 3;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    *tmp = path + std::string(kTempInfix) + std::string(kTempUniqueChars, 'X');
    int fd = mkstemp(tmp->data());
    if (fd < 0) return Error::Io(ErrnoText(errno));
    struct stat held {};
    struct stat named {};
    int rc;
    do {
      rc = flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 && fstat(fd, &held) == 0 && lstat(tmp->c_str(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      return fd;
    }
    close(fd);
  }
  return Error::Io(ErrnoText(EAGAIN));
}

// Writes `data` to a fresh 0600 file beside `path` and renames it over `path`,
// so that a failed or interrupted save leaves the old file as it was.
// Temporary files of earlier saves that were killed go first.
Status ReplaceFile(const std::string& path, const std::string& data) {
  if (path.empty()) return Error::Io(ErrnoText(ENOENT));
  RemoveLeftTempFiles(path);
  std::string tmp;
  HV_ASSIGN_OR_RETURN(int fd, MakeLockedTempFile(path, &tmp));
  // The lock lasts while any descriptor of the file stays open: this one
  // keeps it past the close that reports write errors, until the rename.
  const int lock_fd = dup(fd);
  Status st = OkStatus();
  if (lock_fd < 0) st = Error::Io(ErrnoText(errno));
  if (st.ok() && fchmod(fd, 0600) != 0) st = Error::Io(ErrnoText(errno));
  if (st.ok()) st = common::WriteAll(fd, data);
  if (st.ok() && fsync(fd) != 0) st = Error::Io(ErrnoText(errno));
  if (close(fd) != 0 && st.ok()) st = Error::Io(ErrnoText(errno));
  if (st.ok() && rename(tmp.c_str(), path.c_str()) != 0) st = Error::Io(ErrnoText(errno));
  if (!st.ok()) unlink(tmp.c_str());
  if (lock_fd >= 0) close(lock_fd);
  return st;
}

// ---------------------------------------------------------------------------
// The fields: each listed once, with how it is read, written and shown.

using FieldMember = std::variant<std::string CliConfig::*, bool CliConfig::*, int64_t CliConfig::*>;

const char* kInvalidToken = "Invalid token (tokens look like 'token_[random characters]'.";

struct ConfigField {
  std::string_view key;
  FieldMember member;
  bool secret;  // masked wherever it is shown
  // Set refuses a text this rejects (null: none is).
  bool (*valid_text)(const std::string& text);
  // The smallest number the console can use; Set refuses less, and a file's
  // value below it counts as the default, with a warning.
  int64_t minimum;
};

bool IsToken(const std::string& text) { return common::ValidateId(text, "token"); }

constexpr int64_t kAnyNumber = std::numeric_limits<int64_t>::min();

// clang-format off
const ConfigField kFields[] = {
    {"token",      &CliConfig::Token,      true,  IsToken, kAnyNumber},
    {"timing",     &CliConfig::TimingMode, false, nullptr, kAnyNumber},
    {"debug",      &CliConfig::DebugMode,  false, nullptr, kAnyNumber},
    {"timeout_ms", &CliConfig::TimeoutMs,  false, nullptr, 0},
};
// clang-format on

const ConfigField* FindField(std::string_view key) {
  for (const ConfigField& f : kFields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

std::string_view TypeName(const FieldMember& member) {
  switch (member.index()) {
    case 0:
      return "string";
    case 1:
      return "boolean";
    default:
      return "64-bit integer";
  }
}

std::string FieldText(const ConfigField& f, const CliConfig& config) {
  return std::visit(
      [&](auto member) -> std::string {
        const auto& value = config.*member;
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, bool>) {
          return value ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return std::to_string(value);
        } else {
          return value;
        }
      },
      f.member);
}

std::string NumberRule(const ConfigField& f) {
  return f.minimum == 0 ? "0 (no limit) or more" : Format("{} or more", f.minimum);
}

// Appends a member to an ordered object at once, where operator[] would look
// through all its members first. Requires: `object` is an object without a
// member `key`.
void AppendMember(nlohmann::ordered_json& object, const std::string& key,
                  const nlohmann::ordered_json& value) {
  object.get_ref<nlohmann::ordered_json::object_t&>().emplace_back(key, value);
}

// Decodes the keys of `object` over `config`; stops at the first value of the
// wrong type. A number below its field's minimum keeps the default and adds a
// warning. Requires: config.OtherKeys holds none of the keys of `object`.
Status DecodeOver(const nlohmann::ordered_json& object, CliConfig& config,
                  const std::string& path) {
  if (object.is_null()) return OkStatus();
  if (!object.is_object()) return Error::InvalidArgument("the content is not a JSON object");
  // Named without a structured binding: clang 14 (the fuzz build) cannot
  // capture one in the lambda below.
  for (const auto& item : object.items()) {
    const std::string& key = item.key();
    const nlohmann::ordered_json& value = item.value();
    const ConfigField* f = FindField(key);
    if (f == nullptr) {
      AppendMember(config.OtherKeys, key, value);  // the keys of one object differ
      continue;
    }
    if (value.is_null()) continue;  // null leaves the field as it was
    Status read = std::visit(
        [&](auto member) -> Status {
          auto v = config.*member;
          if (ReadJsonValue(value, v) != JsonFault::kNone) {
            return Error::InvalidArgument(Format("{} is not a {}", key, TypeName(f->member)));
          }
          if constexpr (std::is_same_v<decltype(v), int64_t>) {
            if (v < f->minimum) {
              config.LoadWarnings.push_back(
                  Format("The {} of {} is {}, but it must be {}; the default {} is used.", key,
                         path, v, NumberRule(*f), FieldText(*f, cliConfigDefaults())));
              return OkStatus();
            }
          }
          config.*member = std::move(v);
          return OkStatus();
        },
        f->member);
    HV_RETURN_IF_ERROR(read);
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

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets,
                        size_t min_length) {
  std::string out(text);
  for (const std::string& secret : secrets) {
    if (secret.empty() || secret.size() < min_length) continue;
    const std::string masked = MaskToken(secret);
    for (size_t pos = out.find(secret); pos != std::string::npos;
         pos = out.find(secret, pos + masked.size())) {
      out.replace(pos, secret.size(), masked);
    }
  }
  return out;
}

std::pair<CliConfig, Status> LoadCliConfig(const std::string& path) {
  CliConfig config = cliConfigDefaults();
  config.ConfigPath = normalizeHomeDir(path);
  const std::string expanded = config.ConfigPath;
  // What failed leaves the defaults, and the file as it is: the user may
  // want to mend it, and a hand-set value must not be lost by a save.
  auto failed = [&](Error error) -> std::pair<CliConfig, Status> {
    CliConfig defaults = cliConfigDefaults();
    defaults.ConfigPath = expanded;
    defaults.SaveBlocked =
        Format("Changes to the configuration will not be saved until {} is fixed.", expanded);
    Error described =
        error.kind() == common::ErrorKind::kIo
            ? Error::Io(Format("Failed to load CLI config from {}: {}.", expanded, error.message()))
            : Error::InvalidArgument(
                  Format("Failed to load CLI config from {}: {}.", expanded, error.message()));
    return {std::move(defaults), std::move(described)};
  };

  auto read = ReadConfigFile(expanded);
  if (!read.ok()) return failed(std::move(read).error());
  if (read->missing) return {std::move(config), OkStatus()};

  // The parse error names only a position, never the content (the token).
  auto object = common::ParseOrderedJson(read->content);
  if (!object.ok()) return failed(std::move(object).error());
  Status decoded = DecodeOver(*object, config, expanded);
  if (!decoded.ok()) return failed(std::move(decoded).error());
  if (read->read_only) {
    config.SaveBlocked =
        Format("The configuration file {} is read-only: changes will not be saved.", expanded);
  }
  return {std::move(config), OkStatus()};
}

std::string CliConfig::GetConfigDir() const {
  size_t slash = ConfigPath.rfind('/');
  if (slash == std::string::npos) return "";
  return ConfigPath.substr(0, slash + 1);
}

Status CliConfig::Save() const {
  if (!SaveBlocked.empty()) return Error::Io(SaveBlocked);
  auto unable = [&](const std::string& why) {
    return Error::Io(Format("Unable to write Halvane CLI config to {}: {}", ConfigPath, why));
  };
  auto target = FollowLinks(ConfigPath);
  if (!target.ok()) return unable(target.error().message());

  size_t slash = target->rfind('/');
  std::string dir = slash == std::string::npos ? "" : target->substr(0, slash + 1);
  if (!dir.empty()) {
    Status made = MakeDirs(dir);
    if (!made.ok()) {
      return Error::Io(Format("Unable to create directory {} for saving config: {}", dir,
                              made.error().message()));
    }
  }
  struct stat st {};
  if (lstat(target->c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return unable("not a regular file");
    if ((st.st_mode & S_IWUSR) == 0) return unable("the file is read-only");
  }

  std::string encoded;
  try {
    nlohmann::ordered_json object;
    for (const ConfigField& f : kFields) {
      std::visit([&](auto member) { object[std::string(f.key)] = this->*member; }, f.member);
    }
    // Keys of one object differ, and a key of its own names no field.
    for (const auto& item : OtherKeys.items()) {
      if (FindField(item.key()) == nullptr) {
        AppendMember(object, item.key(), item.value());
      } else {
        object[item.key()] = item.value();
      }
    }
    encoded = object.dump();
  } catch (const nlohmann::json::exception& e) {
    return Error::InvalidArgument(Format("Unable to serialize config to JSON: {}", e.what()));
  }

  Status written = ReplaceFile(*target, encoded);
  if (!written.ok()) return unable(written.error().message());
  return OkStatus();
}

Status CliConfig::Set(const std::string& field, const std::string& value, consolePrinter& printer) {
  const ConfigField* f = FindField(field);
  if (f == nullptr) {
    return Error::InvalidArgument(
        Format("Could not find config field \"{}\". {}", field,
               "Valid config fields are \"config\", \"timing\", \"debug\"."));
  }
  if (f->valid_text != nullptr && !f->valid_text(value)) {
    return Error::InvalidArgument(kInvalidToken);
  }
  Status set = std::visit(
      [&](auto member) -> Status {
        using T = std::decay_t<decltype(this->*member)>;
        if constexpr (std::is_same_v<T, bool>) {
          HV_ASSIGN_OR_RETURN(auto b, parseBool(value));
          this->*member = b;
        } else if constexpr (std::is_same_v<T, int64_t>) {
          HV_ASSIGN_OR_RETURN(auto n, ParseInt(value));
          if (n < f->minimum) {
            return Error::InvalidArgument(
                Format("{} must be {}, found {}.", f->key, NumberRule(*f), n));
          }
          this->*member = n;
        } else {
          this->*member = value;
        }
        return OkStatus();
      },
      f->member);
  HV_RETURN_IF_ERROR(set);
  printer.Printf(
      Format("Set console config \"{}\" to \"{}\"\n", field, f->secret ? MaskToken(value) : value));
  return OkStatus();
}

std::vector<std::pair<std::string, std::string>> CliConfig::GetKeyValues() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const ConfigField& f : kFields) pairs.emplace_back(f.key, FieldText(f, *this));
  return pairs;
}

std::unordered_map<std::string, std::string> CliConfig::GetConfigMap() const {
  std::unordered_map<std::string, std::string> map;
  for (auto& [k, v] : GetKeyValues()) map.emplace(k, v);
  return map;
}

}  // namespace halvane::cli
