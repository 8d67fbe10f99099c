// A JSON text read by ParseJson with a keep callback the first byte chooses,
// and by ParseOrderedJson, against the JSON reader's own callback builder
// and its ordered parse: both take the same texts; the documents are the
// same, less the "discarded" values the reader leaves where it dropped an
// object's member; the callback sees the same events, depths and values.
// CheckJson, which ParseJson runs first, takes what the JSON reader's own
// parse takes: the parse after it would hide a checker that takes too much.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_reader.h"
#include "common/json_reference.h"

namespace {

using Json = nlohmann::json;
using Event = Json::parse_event_t;
using Keep = halvane::common::JsonKeep;
using halvane::testing::Logged;
using halvane::testing::WithoutDiscarded;

// A fresh callback of kind `choice`, with its state: the console's reply
// reader (two rows of a top-level "data" kept), the Spanner layer's -0
// rewrite, or refusals and changes that fall by depth, event and value.
Keep MakeKeep(uint8_t choice, int* rows) {
  if (choice % 4 == 0) return halvane::testing::RowsOfData(2, rows);
  if (choice % 4 == 1) return halvane::testing::NegativeZeroAsFloat();
  // A container offered at its end is judged without the reader's
  // "discarded" values, which ours does not hold.
  const unsigned seed = choice / 4;
  return [seed](int depth, Event event, Json& value) {
    const unsigned mark =
        static_cast<unsigned>(depth) * 7 + static_cast<unsigned>(event) * 3 +
        (value.is_discarded() ? 0 : static_cast<unsigned>(WithoutDiscarded(value).dump().size()));
    if ((seed & 1) != 0 && event == Event::array_end && mark % 5 == 0) value = value.size();
    return (mark + seed) % 3 != 0;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  // No nesting bound here: the JSON reader has none of its own.
  if (halvane::common::CheckJson(text, std::numeric_limits<int>::max()).ok() !=
      Json::accept(text.begin(), text.end())) {
    std::abort();
  }

  std::vector<std::string> ours_seen, theirs_seen;
  int ours_rows = 0, theirs_rows = 0;
  auto ours = halvane::common::ParseJson(text, halvane::common::kMaxJsonDepth,
                                         Logged(MakeKeep(data[0], &ours_rows), ours_seen));
  // Deeper than the bound is ours alone to refuse.
  if (!ours.ok() && ours.error().message().find("nested") != std::string::npos) return 0;
  Json theirs;
  bool read = true;
  try {
    theirs = Json::parse(text, Logged(MakeKeep(data[0], &theirs_rows), theirs_seen));
  } catch (const Json::exception&) {
    read = false;
  }
  if (ours.ok() != read) std::abort();
  if (read && (ours->dump() != WithoutDiscarded(theirs).dump() || ours_seen != theirs_seen ||
               ours_rows != theirs_rows)) {
    std::abort();
  }

  auto ordered = halvane::common::ParseOrderedJson(text);
  nlohmann::ordered_json reference;
  bool read_ordered = true;
  try {
    reference = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::ordered_json::exception&) {
    read_ordered = false;
  }
  if (ordered.ok() != read_ordered) std::abort();
  if (read_ordered && ordered->dump() != reference.dump()) std::abort();
  return 0;
}
