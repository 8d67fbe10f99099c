// ParseSql: the one entry point from SQL text to checked statements. It lexes
// and parses the text with the dialect's grammar, builds one syntax tree per
// statement, checks syntax on every node, type-checks against a schema,
// writes each statement's canonical text, and on request reports table
// accesses, rewrites table paths and computes completion suggestions.
//
// Thread rules: every call keeps its state in its own objects, so calls may
// run on several threads at once. The output belongs to the caller; its
// statements share the output's input text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "common/result.h"
#include "sql/complete/suggestion.h"
#include "sql/parser_options.h"
#include "sql/tree/ast.h"
#include "sql/tree/generator.h"

namespace halvane::sql {

// Which tables a text touches, and how: each table's accesses in the order
// met. The paths are the text's, so the hash is seeded per process.
struct TableAccessReport {
  absl::flat_hash_map<std::string, std::vector<AccessType>> Accesses;

  TableAccessReport& Add(const std::string& path, AccessType access);
  // Each path once, in byte order.
  std::vector<std::string> GetTableList() const;
};

struct SqlParserOutput {
  std::string Input;  // the text parsed (after a DDL retry: the rewritten text)
  // One per statement in text order; after a build error the entries from
  // the failing statement on are null.
  std::vector<std::unique_ptr<SqlStatement>> Statements;
  std::vector<common::DataTypePtr> ColumnTypes;              // with CheckTypes; null where none
  std::vector<std::string> FormattedSql;                     // with FormatQuery
  std::vector<std::vector<EnrichedSqlNode>> FormattedNodes;  // with FormatQuery, unless skipped
  std::vector<Suggestion> Suggestions;                       // with EnableSuggestion
  int SuggestedStatementType = SuggestTypeNone;
  TableAccessReport TableAccess;  // with EnableTableAccessReport
  RuleCaptures Captures;          // unless SkipRuleCaptures
};

// The output (null when there is none) beside the call's error. An error
// may come with the output as far as the call got. Never success by
// default: a default-made result holds an internal error, and the explicit
// default constructor keeps `return {}` from compiling.
struct [[nodiscard]] ParseSqlResult {
  explicit ParseSqlResult() : Status(common::Error::Internal("the parse produced no result")) {}
  ParseSqlResult(std::unique_ptr<SqlParserOutput> output, common::Status status)
      : Output(std::move(output)), Status(std::move(status)) {}

  std::unique_ptr<SqlParserOutput> Output;
  common::Status Status;

  bool ok() const { return Status.ok(); }
};

// Parses with DefaultSqlParserOptions (FormatQuery only).
ParseSqlResult ParseSql(const std::string& text);
ParseSqlResult ParseSql(const std::string& text, const SqlParserOptions& options);

// ---- pieces of the driver, exposed for the tools and for tests ----

// Token types of a whole text split into statements: a new list starts after
// each SPANNER_SEMICOLON.
std::vector<std::vector<size_t>> tokenList(const std::vector<size_t>& token_types);

// The text lower-cased, with every name after a comma back-quoted, for the
// one retry of a DDL text whose column names are keywords.
std::string EscapeDDLColumnNames(std::string_view text);

// Runs every node's syntax check, leaf first; the first error ends it.
common::Status CheckSyntax(const std::vector<std::unique_ptr<SqlStatement>>& statements,
                           const SqlParserOptions& options);

common::Result<TableAccessReport> GetTableAccessReport(
    const std::vector<std::unique_ptr<SqlStatement>>& statements,
    const common::DatabaseSchemaFetcher& schema);

}  // namespace halvane::sql
