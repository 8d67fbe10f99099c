// The options with which the console parses its texts: canonical SQL,
// console statements, suggestions, the service's rules and type checks
// against its schema.
#pragma once

#include <utility>

#include "common/database_schema.h"
#include "sql/parser_options.h"

namespace halvane::sql {

inline SqlParserOptions ConsoleOptions(common::DatabaseSchemaFetcherPtr schema) {
  SqlParserOptions options;
  options.FormatQuery = true;
  options.EnableDQL = true;
  options.EnableSuggestion = true;
  options.HalvaneMode = true;
  options.DatabaseSchema = std::move(schema);
  options.CheckTypes = true;
  return options;
}

// The options with which Enter parses a submitted text: the console's,
// without the suggestions, captured names and coloured nodes that nothing
// reads there.
inline SqlParserOptions SubmitOptions(common::DatabaseSchemaFetcherPtr schema) {
  SqlParserOptions options = ConsoleOptions(std::move(schema));
  options.EnableSuggestion = false;
  options.SkipRuleCaptures = true;
  options.SkipFormattedNodes = true;
  return options;
}

}  // namespace halvane::sql
