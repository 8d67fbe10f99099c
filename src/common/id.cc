/*
 * Generates record IDs from a 12-byte unique ID built of time, a per-machine digest, the process
 * id and an atomic counter, plus two random characters drawn from the kernel's secure source. The
 * shared Generator is created on the first call and fixes the machine bytes, the pid and the
 * counter's random start from then on. UniqueIdText packs the 96 bits into 20 base32hex
 * characters, and GenerateId reverses that text behind the prefix. ValidateId checks the length
 * and prefix first, then the anchored pattern.
 */
#include "common/id.h"

#include <openssl/evp.h>
#include <re2/re2.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

#include "common/fatal.h"
#include "common/utf8.h"

namespace halvane::common {
namespace {

constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuv";

// Fills `out` from the kernel's secure random source.
void SecureRandom(uint8_t* out, size_t n) {
  while (n > 0) {
    // getrandom may return fewer bytes than asked, so the loop advances by what it got; EINTR
    // retries, and any other failure stops the process.
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fatal("the secure random source is unavailable");
    }
    out += got;
    n -= static_cast<size_t>(got);
  }
}

std::string Trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::string ReadHostUuid() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    std::string uuid = Trimmed(text.str());
    if (!uuid.empty()) return uuid;
  }
  return "";
}

std::string ReadHostName() {
  char name[256] = {};
  // Passing one byte less than the zeroed buffer keeps a terminating zero even when a long name is
  // truncated without one.
  if (gethostname(name, sizeof(name) - 1) != 0) return "";
  return name;
}

// The first three bytes of the MD5 digest of the host's UUID, else of its
// name, else three random bytes.
std::array<uint8_t, 3> MachineId() {
  std::array<uint8_t, 3> out{};
  std::string source = ReadHostUuid();
  // A host with no readable machine-id file falls back to its host name, and only when both are
  // empty are random bytes used.
  if (source.empty()) source = ReadHostName();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!source.empty() &&
      EVP_Digest(source.data(), source.size(), digest, &length, EVP_md5(), nullptr) == 1 &&
      length >= 3) {
    std::copy(digest, digest + 3, out.begin());
  } else {
    SecureRandom(out.data(), out.size());
  }
  return out;
}

struct Generator {
  Generator() : machine(MachineId()), pid(static_cast<uint16_t>(getpid())) {
    uint8_t start[3];
    SecureRandom(start, sizeof(start));
    // Only 24 random bits are drawn, matching the three counter bytes stored in each ID.
    counter.store(uint32_t{start[0]} << 16 | uint32_t{start[1]} << 8 | start[2]);
  }

  const std::array<uint8_t, 3> machine;
  const uint16_t pid;
  std::atomic<uint32_t> counter;
};

Generator& TheGenerator() {
  // Allocated once and never destroyed, so it stays usable during static destruction; the local
  // static makes the first construction happen once across threads.
  static Generator* g = new Generator();
  return *g;
}

const RE2& IdRegex() {
  static const RE2* re = new RE2("^[a-z]+_[0-9a-v]{22}$");
  return *re;
}

}  // namespace

UniqueId NewUniqueId() {
  Generator& g = TheGenerator();
  // Uses the value after the increment, so the first ID carries the random start plus one; only
  // its low 24 bits are stored below.
  const uint32_t count = g.counter.fetch_add(1) + 1;
  const auto seconds =
      static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
  UniqueId id{};
  id[0] = static_cast<uint8_t>(seconds >> 24);
  id[1] = static_cast<uint8_t>(seconds >> 16);
  id[2] = static_cast<uint8_t>(seconds >> 8);
  id[3] = static_cast<uint8_t>(seconds);
  id[4] = g.machine[0];
  id[5] = g.machine[1];
  id[6] = g.machine[2];
  id[7] = static_cast<uint8_t>(g.pid >> 8);
  id[8] = static_cast<uint8_t>(g.pid);
  id[9] = static_cast<uint8_t>(count >> 16);
  id[10] = static_cast<uint8_t>(count >> 8);
  id[11] = static_cast<uint8_t>(count);
  return id;
}

std::string UniqueIdText(const UniqueId& id) {
  std::string out;
  out.reserve(20);
  // Shifting an unsigned 32-bit buffer drops the high bits by wrapping; at most 12 pending bits
  // ever matter.
  uint32_t buffer = 0;  // pending bits, right-aligned
  int bits = 0;
  for (uint8_t byte : id) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kAlphabet[(buffer >> bits) & 31]);
    }
  }
  // 96 bits give 19 full groups with one bit left, which is shifted up by four, so the text has 20
  // characters.
  if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

std::string reverse(std::string_view s) {
  std::u32string chars = DecodeUtf8(s);
  return EncodeUtf8(std::u32string(chars.rbegin(), chars.rend()));
}

std::string GenerateId(std::string_view prefix) {
  const UniqueId id = NewUniqueId();
  uint8_t draws[2];
  SecureRandom(draws, sizeof(draws));  // 256 is a multiple of 32: uniform
  std::string out(prefix);
  out += '_';
  out += kAlphabet[draws[0] & 31];
  out += kAlphabet[draws[1] & 31];
  out += reverse(UniqueIdText(id));
  return out;
}

bool ValidateId(std::string_view id, std::string_view prefix) {
  // Twenty-three is one for "_" plus twenty-two characters; this cheap check runs before the
  // regex.
  if (id.size() != prefix.size() + 23) return false;
  if (!id.starts_with(prefix)) return false;
  return RE2::FullMatch(id, IdRegex());
}

}  // namespace halvane::common
