// Completion at the end of arbitrary text, as the console asks for it on Tab:
// the grammar's keywords and symbols with the development schema's table and
// column names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/builtin_schemas.h"
#include "common/database_schema.h"
#include "sql/complete/suggestion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const halvane::common::DatabaseSchemaFetcherPtr schema =
      halvane::common::NewFrontendDatabaseSchema(halvane::common::ServerDevSchema());
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<halvane::sql::Suggestion> suggestions =
      halvane::sql::GetSuggestions(text, schema.get(), {});
  (void)suggestions;
  return 0;
}
