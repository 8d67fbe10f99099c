// ParseSql over arbitrary text with the console's options: the development
// schema, type checks, canonical SQL and suggestions, plus the table access
// report and the DDL retry.
//
// The canonical text is what the console sends, so it must be a fixed point:
// parsed again with the same options it must succeed and print the same. A
// text of several statements is checked as the canonical texts joined, since
// a statement may need the schema an earlier DDL statement left. Its size
// must grow with the input's: a layout that nests or indents once per level
// or per operand of a chain grows with the square of it. The console's
// submit, which builds while it parses, must answer as the build after the
// parse does.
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
  // Each input byte may bring a line break, the deepest indentation and a
  // few characters more; no layout comes near this bound.
  if (canonical.size() > 64 * input.size() + 1024) {
    std::fprintf(stderr, "canonical text of %zu bytes for an input of %zu\n--- input:\n%s\n",
                 canonical.size(), input.size(), input.c_str());
    std::abort();
  }
  halvane::sql::ParseSqlResult again = halvane::sql::ParseSql(canonical, options);
  if (!again.ok()) FailRoundTrip(input, canonical, again.Status.error().ToString());
  const std::string printed = Joined(again.Output->FormattedSql);
  if (again.Output->FormattedSql.size() != output.FormattedSql.size() || printed != canonical) {
    FailRoundTrip(input, canonical, printed);
  }
}

std::string Answer(const halvane::sql::ParseSqlResult& result) {
  std::string out = result.ok() ? "ok" : result.Status.error().ToString();
  if (result.Output != nullptr) out += "\n" + Joined(result.Output->FormattedSql);
  return out;
}

void CheckSubmitAnswersAlike(const std::string& input, const halvane::sql::ParseSqlResult& result,
                             const halvane::sql::SqlParserOptions& submit) {
  const std::string expected = Answer(result);
  const std::string got = Answer(halvane::sql::ParseSql(input, submit));
  if (got != expected) {
    std::fprintf(
        stderr,
        "built while parsing\n--- input:\n%s\n--- after the parse:\n%s\n--- while parsing:\n%s\n",
        input.c_str(), expected.c_str(), got.c_str());
    std::abort();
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
  // Canonical text alone, without a schema: most texts name tables the
  // development schema lacks, and their canonical text must hold all the same.
  static const halvane::sql::SqlParserOptions format_only = halvane::sql::DefaultSqlParserOptions();
  static const halvane::sql::SqlParserOptions submit = [] {
    halvane::sql::SqlParserOptions o = options;
    o.EnableSuggestion = false;
    o.SkipRuleCaptures = true;
    o.SkipFormattedNodes = true;
    return o;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const halvane::sql::SqlParserOptions* o : {&options, &format_only}) {
    halvane::sql::ParseSqlResult result = halvane::sql::ParseSql(text, *o);
    if (o == &options) CheckSubmitAnswersAlike(text, result, submit);
    if (!result.ok()) {
      // Input the parser or builder refuses is the user's error, shown at its
      // place; an internal error means the program lost its way.
      const std::string message = result.Status.error().ToString();
      if (!result.Status.error().IsParseError()) {
        std::fprintf(stderr, "not a parse error\n--- input:\n%s\n--- error:\n%s\n", text.c_str(),
                     message.c_str());
        std::abort();
      }
      continue;
    }
    CheckFixedPoint(text, *result.Output, *o);
  }
  return 0;
}
