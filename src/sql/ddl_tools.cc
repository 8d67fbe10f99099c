/*
 * Builds a schema from DDL texts, or fills a given one, by parsing each text and handing every
 * parsed statement to ApplyDDL, which adds a table or an index. TableSchemaToCreateTableStatement
 * goes the other way, wrapping a table and its secondary indices in new statements. The first
 * parse or apply error is returned as is, and whatever was applied before it stays in the schema.
 */
#include "sql/ddl_tools.h"

#include <utility>

#include "sql/parser.h"
#include "sql/tree/ddl_node.h"

namespace halvane::sql {

// The schema is returned even when the status is an error, holding the statements applied before
// the failing one.
DDLSchemaResult DDLsToDatabaseSchema(const std::vector<std::string>& ddls) {
  common::DatabaseSchemaPtr schema = common::NewDatabaseSchema();
  common::Status status = AddDDLsToDatabaseSchema(*schema, ddls);
  return DDLSchemaResult(std::move(schema), std::move(status));
}

common::Status AddDDLsToDatabaseSchema(common::DatabaseSchema& schema,
                                       const std::vector<std::string>& ddls) {
  SqlParserOptions options;
  options.EnableEscapedDDLColumns = true;
  options.SkipRuleCaptures = true;  // only the statements are read
  for (const std::string& ddl : ddls) {
    ParseSqlResult parsed = ParseSql(ddl, options);
    // A parse error ends the whole call: later texts are not parsed, and statements from earlier
    // texts stay in the schema.
    if (!parsed.ok()) return std::move(parsed.Status);
    // A text that parses with no output adds nothing and is not an error.
    if (parsed.Output == nullptr) continue;
    // Every statement counts: a text may hold several.
    for (const auto& statement : parsed.Output->Statements) {
      if (statement == nullptr) continue;
      HV_RETURN_IF_ERROR(ApplyDDL(schema, *statement));
    }
  }
  return common::OkStatus();
}

common::Status ApplyDDL(common::DatabaseSchema& schema, const SqlStatement& statement) {
  // The family is checked first, so a non-DDL statement gets its own error before any statement
  // type is tried.
  if (statement.GetStatementFamily() != StatementFamilyDDL) {
    return common::Error::InvalidArgument("Not a DDL statement");
  }
  if (const auto* create = statement.Get<CreateTableStatement>()) {
    return schema.AddTable(create->Schema);  // stores a copy
  }
  if (const auto* create = statement.Get<CreateIndexStatement>()) {
    // The schema keeps the record it is given; the statement keeps its own.
    return schema.AddIndex(create->Index->Copy());
  }
  // Reached by a DDL statement that is neither CREATE TABLE nor CREATE INDEX; the schema is not
  // touched.
  return common::Error::InvalidArgument("don't know how to handle");
}

std::vector<std::unique_ptr<SqlStatement>> TableSchemaToCreateTableStatement(
    const common::TableSchemaPtr& table) {
  std::vector<std::unique_ptr<SqlStatement>> statements;
  if (table == nullptr) return statements;
  statements.push_back(
      std::make_unique<SqlStatement>(NodeOrigin{}, StatementTypeCreateTable,
                                     std::make_unique<CreateTableStatement>(NodeOrigin{}, table)));
  // Null entries are skipped, so a table with three secondary indices, one of them null, yields
  // two CREATE INDEX statements.
  for (const common::IndexSchemaPtr& index : table->SecondaryIndices) {
    if (index == nullptr) continue;
    statements.push_back(std::make_unique<SqlStatement>(
        NodeOrigin{}, StatementTypeCreateIndex,
        std::make_unique<CreateIndexStatement>(NodeOrigin{}, index)));
  }
  return statements;
}

}  // namespace halvane::sql
