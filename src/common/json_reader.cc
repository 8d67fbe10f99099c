#include "common/json_reader.h"

#include <type_traits>

#include "common/format.h"

namespace halvane::common {
namespace {

struct TooDeep {};

template <typename J>
Result<J> Parse(std::string_view text, int max_depth, const JsonKeep& keep) {
  typename J::parser_callback_t limit = [max_depth, &keep](
                                            int depth, typename J::parse_event_t event, J& value) {
    // The outermost value is at depth 0.
    if (depth >= max_depth) throw TooDeep{};
    if constexpr (std::is_same_v<J, nlohmann::json>) {
      if (keep) return keep(depth, event, value);
    } else {
      (void)keep;  // only plain JSON takes a keep callback
    }
    return true;
  };
  try {
    return J::parse(text, limit);
  } catch (const TooDeep&) {
    return Error::InvalidArgument(Format("JSON nested more than {} levels deep", max_depth));
  } catch (const nlohmann::json::parse_error& e) {
    // e.what() quotes the input: only the position is passed on.
    return Error::InvalidArgument(Format("invalid JSON at byte {}", e.byte));
  } catch (const nlohmann::json::exception&) {
    return Error::InvalidArgument("invalid JSON");
  }
}

}  // namespace

Result<nlohmann::json> ParseJson(std::string_view text, int max_depth, const JsonKeep& keep) {
  return Parse<nlohmann::json>(text, max_depth, keep);
}

Result<nlohmann::ordered_json> ParseOrderedJson(std::string_view text, int max_depth) {
  return Parse<nlohmann::ordered_json>(text, max_depth, nullptr);
}

}  // namespace halvane::common
