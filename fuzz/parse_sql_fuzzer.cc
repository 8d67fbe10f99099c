// ParseSql over arbitrary text with the console's options: the development
// schema, type checks, canonical SQL and suggestions, plus the table access
// report and the DDL retry.
//
// The canonical text is what the console sends, so it must be a fixed point:
// parsed again with the same options it must succeed and print the same. A
// text of several statements is checked as the canonical texts joined, since
// a statement may need the schema an earlier DDL statement left.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/builtin_schemas.h"
#include "common/database_schema.h"
#include "sql/parser.h"

namespace {

[[noreturn]] void FailRoundTrip(const std::string& input, const std::string& canonical,
                                const std::string& again) {
  std::fprintf(stderr,
               "canonical text is not a fixed point\n--- input:\n%s\n--- canonical:\n%s\n"
               "--- parsed again:\n%s\n",
               input.c_str(), canonical.c_str(), again.c_str());
  std::abort();
}

std::string Joined(const std::vector<std::string>& statements) {
  std::string out;
  for (const std::string& s : statements) {
    if (!out.empty()) out += ";\n";
    out += s;
  }
  return out;
}

void CheckFixedPoint(const std::string& input, const halvane::sql::SqlParserOutput& output,
                     const halvane::sql::SqlParserOptions& options) {
  const std::string canonical = Joined(output.FormattedSql);
  halvane::sql::ParseSqlResult again = halvane::sql::ParseSql(canonical, options);
  if (!again.ok()) FailRoundTrip(input, canonical, again.Status.error().ToString());
  const std::string printed = Joined(again.Output->FormattedSql);
  if (again.Output->FormattedSql.size() != output.FormattedSql.size() || printed != canonical) {
    FailRoundTrip(input, canonical, printed);
  }
}

}  // namespace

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
  if (!result.ok()) {
    (void)result.Status.error().ToString();
    return 0;
  }
  CheckFixedPoint(text, *result.Output, options);
  return 0;
}
