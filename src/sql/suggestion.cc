#include "sql/suggestion.h"

namespace halvane::sql {

// Completion and name captures are not built yet: no entries, no names.
std::vector<Suggestion> GetSuggestions(const std::string&, const common::DatabaseSchemaFetcher*,
                                       const std::vector<std::string>&) {
  return {};
}

RuleCaptures GetRuleCaptures(const std::string&) { return {}; }

}  // namespace halvane::sql
