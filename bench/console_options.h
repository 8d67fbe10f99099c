// The options with which the console parses a submitted text or the text
// before the cursor at a Tab: canonical SQL, console statements, suggestions,
// the service's rules and type checks against its schema.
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

}  // namespace halvane::sql
