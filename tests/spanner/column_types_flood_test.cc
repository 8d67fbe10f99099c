// The columns a result states are read in time in step with their text
// however their types were chosen: the table that finds each column's type
// among those stated before hashes with a seed of the process's own. With a
// hash whose seed was fixed (FNV-1a of the type's compact text, as this
// layer used), a peer who had read the code could state types whose hashes
// all fall in one bucket of the table, whose bucket counts are known, and
// each new type was then compared with all of those before it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/matchers.h"
#include "spanner/result_stream.h"

namespace halvane::spanner {
namespace {

using ::halvane::testing::IsOk;

constexpr char kPrefix[] = R"({"code":"INT64","x":")";
constexpr char kSuffix[] = R"("})";

uint64_t Fnv1a(uint64_t h, std::string_view bytes) {
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return h;
}

// The texts of `n` types, {"code":"INT64","x":"S"}, whose FNV-1a hashes fall
// in one bucket of a table with room for `n` types, found by trying each S
// in turn; and `n` of the same bytes with S counted up, for a control.
struct TypeTexts {
  std::vector<std::string> crafted;
  std::vector<std::string> control;
};

TypeTexts MakeTypeTexts(size_t n) {
  // The bucket count of a table reserved as the reader reserves it, in
  // steps of powers of two from 64.
  size_t room = 64;
  while (room < n) room *= 2;
  std::unordered_map<std::string, int> sized;
  sized.reserve(room);
  const uint64_t buckets = sized.bucket_count();
  static constexpr char kSymbols[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  constexpr uint64_t kPrime = 0x100000001b3u;
  const uint64_t start = Fnv1a(0xcbf29ce484222325u, kPrefix);
  TypeTexts out;
  // S is 5 symbols, the hash after each of the first four kept; the last
  // symbol and the suffix's two bytes are folded in by hand.
  uint64_t h[5];
  h[0] = start;
  size_t i[4] = {};
  auto step = [&](uint64_t from, char c) {
    return (from ^ static_cast<unsigned char>(c)) * kPrime;
  };
  auto search = [&] {
    for (i[0] = 0; i[0] < 64; ++i[0]) {
      h[1] = step(h[0], kSymbols[i[0]]);
      for (i[1] = 0; i[1] < 64; ++i[1]) {
        h[2] = step(h[1], kSymbols[i[1]]);
        for (i[2] = 0; i[2] < 64; ++i[2]) {
          h[3] = step(h[2], kSymbols[i[2]]);
          for (i[3] = 0; i[3] < 64; ++i[3]) {
            h[4] = step(h[3], kSymbols[i[3]]);
            for (uint64_t last = 0; last < 64; ++last) {
              uint64_t x = (h[4] ^ static_cast<unsigned char>(kSymbols[last])) * kPrime;
              x = (x ^ '"') * kPrime;
              x = (x ^ '}') * kPrime;
              if (x % buckets != 0) continue;
              out.crafted.push_back(kPrefix +
                                    std::string{kSymbols[i[0]], kSymbols[i[1]], kSymbols[i[2]],
                                                kSymbols[i[3]], kSymbols[last]} +
                                    kSuffix);
              if (out.crafted.size() == n) return;
            }
          }
        }
      }
    }
  };
  search();
  for (size_t i = 0; i < n; ++i) {
    std::string counted = std::to_string(i);
    counted.insert(0, 5 - counted.size(), '0');
    out.control.push_back(kPrefix + counted + kSuffix);
  }
  return out;
}

// A streamed part that states a column of each type, and one row of nulls;
// and the whole reply to a statement that does.
std::string Metadata(const std::vector<std::string>& types) {
  std::string fields;
  for (const std::string& type : types) {
    fields += (fields.empty() ? "" : ",") + std::string(R"({"name":"c","type":)") + type + "}";
  }
  return R"({"rowType":{"fields":[)" + fields + "]}}";
}
std::string NullRow(size_t n) {
  std::string row = "[";
  for (size_t i = 0; i < n; ++i) row += (i == 0 ? "null" : ",null");
  return row + "]";
}

double SecondsToRead(const std::function<bool()>& read) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(read());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each form is read for crafted types and for the control, of the same
// bytes; crafted types read in about the control's time (under the
// sanitizers here both take a few tenths of a second, and the crafted ones
// took 9 s with the hash of fixed seed). The bound is generous: only a
// reading that compares each type with those before it passes it.
TEST(ColumnTypes, TypesChosenToShareABucketReadInTheTimeOfOthers) {
  constexpr size_t kTypes = 16000;
  const TypeTexts texts = MakeTypeTexts(kTypes);
  ASSERT_EQ(texts.crafted.size(), kTypes);
  struct Form {
    const char* label;
    std::function<bool(const std::vector<std::string>&)> read;
  };
  const Form forms[] = {
      {"a streamed part",
       [](const std::vector<std::string>& types) {
         auto part = ReadPartialResultSet(R"({"metadata":)" + Metadata(types) + R"(,"values":)" +
                                          NullRow(types.size()) + "}");
         return part.ok() && part->metadata && part->metadata->decoders.size() == types.size();
       }},
      {"a whole reply",
       [](const std::vector<std::string>& types) {
         auto reply = ReadResultSet(R"({"metadata":)" + Metadata(types) + R"(,"rows":[)" +
                                    NullRow(types.size()) + "]}");
         return reply.ok() && reply->metadata && reply->metadata->decoders.size() == types.size();
       }},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.label);
    const double control = SecondsToRead([&] { return form.read(texts.control); });
    const double crafted = SecondsToRead([&] { return form.read(texts.crafted); });
    std::printf("%s of %zu types: %.2f s, the control %.2f s\n", form.label, kTypes, crafted,
                control);
    EXPECT_LT(crafted, 4 * control + 1.0);
  }
}

}  // namespace
}  // namespace halvane::spanner
