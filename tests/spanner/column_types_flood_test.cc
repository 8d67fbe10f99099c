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
#include <vector>

#include "common/matchers.h"
#include "spanner/crafted_column_types.h"
#include "spanner/result_stream.h"

namespace halvane::spanner {
namespace {

using ::halvane::testing::IsOk;

using ::halvane::testing::MakeTypeTexts;
using ::halvane::testing::Metadata;
using ::halvane::testing::NullRow;
using ::halvane::testing::TypeTexts;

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
