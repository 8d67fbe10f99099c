// ParseSql over arbitrary text with the console's options: the development
// schema, type checks, canonical SQL and suggestions, plus the table access
// report and the DDL retry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/builtin_schemas.h"
#include "common/database_schema.h"
#include "sql/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const halvane::sql::SqlParserOptions options = [] {
    halvane::sql::SqlParserOptions o;
    o.DatabaseSchema =
        halvane::common::NewFrontendDatabaseSchema(halvane::common::ServerDevSchema());
    o.CheckTypes = true;
    o.FormatQuery = true;
    o.EnableDQL = true;
    o.EnableSuggestion = true;
    o.HalvaneMode = true;
    o.EnableEscapedDDLColumns = true;
    o.EnableTableAccessReport = true;
    return o;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  halvane::sql::ParseSqlResult result = halvane::sql::ParseSql(text, options);
  if (!result.ok()) (void)result.Status.error().ToString();
  return 0;
}
