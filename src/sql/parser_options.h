// The options of ParseSql, shared by the parse driver and the syntax-tree
// nodes that read them (syntax checks, type checks). A plain record: the
// caller owns it; ParseSql fills in the schema and the execution context when
// they are absent.
#pragma once

#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "common/data_type.h"
#include "common/database_schema.h"
#include "common/execution_context.h"

namespace halvane::sql {

class TablePathMapper;

struct SqlParserOptions {
  // Schema for type checks, table access and suggestions; EmptyDatabaseSchema
  // when absent.
  common::DatabaseSchemaFetcherPtr DatabaseSchema;
  // Values of query parameters by name (without the leading "@"). The names
  // may be a peer's, so the hash is seeded per process.
  absl::flat_hash_map<std::string, common::ParameterValue> Parameters;
  // Only lex/parse for suggestions and captures; no statements.
  bool SkipMainParser = false;
  // Parse, but build no syntax tree.
  bool SkipAstRewrite = false;
  // Type-check every statement; needs DatabaseSchema.
  bool CheckTypes = false;
  // Produce FormattedSql and FormattedNodes.
  bool FormatQuery = false;
  // With FormatQuery, leave FormattedNodes empty, for callers that read only
  // FormattedSql: a long statement's nodes take ten times its text.
  bool SkipFormattedNodes = false;
  bool FingerprintQuery = false;
  // Console statements are always accepted; kept for callers that set it.
  bool EnableDQL = false;
  bool EnableSuggestion = false;
  // Leave Captures empty, for callers that do not read them.
  bool SkipRuleCaptures = false;
  // Allow one retry of a failed DDL parse with back-quoted column names.
  bool EnableEscapedDDLColumns = false;
  bool EnableTableAccessReport = false;
  // Rules of the hosted service (DROP INSTANCE/DATABASE refused, three-part
  // column paths, table rules).
  bool HalvaneMode = false;
  // Rewrite table and column paths through TablePathMapper.
  bool MapTablePaths = false;
  std::shared_ptr<sql::TablePathMapper> TablePathMapper;
  // Passed to schema lookups and the mapper; never cancelled by default.
  common::ExecutionContext ExecutionContext;
};

// FormatQuery set, everything else unset.
inline SqlParserOptions DefaultSqlParserOptions() {
  SqlParserOptions options;
  options.FormatQuery = true;
  return options;
}

}  // namespace halvane::sql
