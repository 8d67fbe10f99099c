/*
 * Tests the 12-byte UniqueId: its 20-character base32hex text against fixed encodings and its
 * layout. The layout is a seconds timestamp, machine and process bytes shared within a process,
 * and a 24-bit counter that stays distinct across threads. Also covers the character-wise reverse
 * and record IDs made from a prefix and checked against it.
 */
#include "common/id.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace halvane::common {
namespace {

// Expected texts computed independently with a reference base32hex encoder.
TEST(UniqueId, Text) {
  struct Case {
    UniqueId id;
    const char* text;
  };
  // 12 bytes are 96 bits, and 20 five-bit characters hold 100, so the last character carries one
  // data bit and four padding bits: g when it is 1, 0 when it is 0.
  const Case cases[] = {
      {{}, "00000000000000000000"},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
       "vvvvvvvvvvvvvvvvvvvg"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "041061050o3gg28a1c60"},
      {{0x5f, 0x5e, 0x10, 0x0a, 0xab, 0xbc, 0xcd, 0x00, 0x01, 0x00, 0x00, 0xff},
       "btf102lbnj6g008003vg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UniqueIdText(c.id), c.text);
  }
}

TEST(UniqueId, Layout) {
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const UniqueId a = NewUniqueId();
  const UniqueId b = NewUniqueId();
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();

  // Bytes 0 to 3 are a big-endian count of seconds; the first is widened to int64_t before its
  // 24-bit shift.
  const int64_t seconds = int64_t{a[0]} << 24 | a[1] << 16 | a[2] << 8 | a[3];
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  // Bytes 7 and 8 are the low 16 bits of the process id, big-endian.
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + 4, a.begin() + 9),
            std::vector<uint8_t>(b.begin() + 4, b.begin() + 9));  // machine and process
  const uint16_t pid = static_cast<uint16_t>(getpid());
  EXPECT_EQ(a[7], pid >> 8);
  EXPECT_EQ(a[8], pid & 0xff);
  const uint32_t ca = a[9] << 16 | a[10] << 8 | a[11];
  const uint32_t cb = b[9] << 16 | b[10] << 8 | b[11];
  // Bytes 9 to 11 are a counter that rises by one per call; the mask lets 0xffffff wrap to 0.
  EXPECT_EQ(cb, (ca + 1) & 0xffffff);
}

TEST(UniqueId, CounterIsAtomicAcrossThreads) {
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<UniqueId>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) made[t].push_back(NewUniqueId());
    });
  }
  for (auto& t : threads) t.join();
  std::set<uint32_t> counters;
  for (const auto& ids : made) {
    for (const auto& id : ids) counters.insert(id[9] << 16 | id[10] << 8 | id[11]);
  }
  // 4 × 500 = 2,000 distinct counters means no two concurrent calls drew the same value.
  EXPECT_EQ(counters.size(), size_t{kThreads * kEach});
}

TEST(RecordId, Reverse) {
  EXPECT_EQ(reverse(""), "");
  EXPECT_EQ(reverse("abc"), "cba");
  // The two bytes of é stay together and in order.
  EXPECT_EQ(reverse("a\xC3\xA9z"),
            "z\xC3\xA9"
            "a");  // characters, not bytes
}

TEST(RecordId, GenerateMakesValidIds) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = GenerateId("user");
    // 5 characters for "user_" and 22 after it, the tail length the Validate cases use.
    ASSERT_EQ(id.size(), 27u);
    EXPECT_EQ(id.substr(0, 5), "user_");
    EXPECT_TRUE(id[7] == '0' || id[7] == 'g') << id;  // the unique ID's last character
    EXPECT_TRUE(ValidateId(id, "user")) << id;
    // Only the exact prefix validates; a longer or a shorter one fails.
    EXPECT_FALSE(ValidateId(id, "users"));
    EXPECT_FALSE(ValidateId(id, "use"));
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);

  // The prefix is used as given, even where ValidateId can never accept it.
  const std::string odd = GenerateId("My_1");
  EXPECT_EQ(odd.substr(0, 5), "My_1_");
  EXPECT_FALSE(ValidateId(odd, "My_1"));
}

TEST(RecordId, Validate) {
  const std::string tail = "0123456789abcdefghijuv";  // 22 characters
  struct Case {
    const char* label;
    std::string id;
    std::string prefix;
    bool valid;
  };
  // The tail takes digits and a to v only, so w, z and upper case fail; the prefix must be
  // non-empty lower-case letters only.
  const Case cases[] = {
      {"valid", "token_" + tail, "token", true},
      {"other prefix", "token_" + tail, "user", false},
      {"one letter short", "token_" + tail.substr(1), "token", false},
      {"one letter long", "token_" + tail + "0", "token", false},
      {"w in tail", "token_" + tail.substr(1) + "w", "token", false},
      {"z in tail", "token_z" + tail.substr(1), "token", false},
      {"upper case in tail", "token_A" + tail.substr(1), "token", false},
      {"empty prefix", "_" + tail, "", false},
      {"upper case prefix", "Token_" + tail, "Token", false},
      {"digit in prefix", "t0ken_" + tail, "t0ken", false},
      {"underscore in prefix", "to_en_" + tail, "to_en", false},
      {"missing underscore", "tokenx" + tail, "token", false},
      {"line feed at end", "token_" + tail.substr(1) + "\n", "token", false},
      {"empty", "", "token", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ValidateId(c.id, c.prefix), c.valid);
  }
}

}  // namespace
}  // namespace halvane::common
