// Links between DDL statements and the schema model: a schema built from DDL
// texts (as a database lists its schema), one parsed statement applied to a
// schema, and a table turned back into its CREATE statements for printing.
//
// Errors here are plain errors, except those of parsing a text, which come
// from ParseSql as they are.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/database_schema.h"
#include "common/result.h"
#include "sql/tree/ast.h"

namespace halvane::sql {

// A schema and the error that stopped filling it; on error the schema holds
// what was applied before the failing statement. Never success by default.
struct [[nodiscard]] DDLSchemaResult {
  explicit DDLSchemaResult() : Status(common::Error::Internal("no schema was built")) {}
  DDLSchemaResult(common::DatabaseSchemaPtr schema, common::Status status)
      : Schema(std::move(schema)), Status(std::move(status)) {}

  common::DatabaseSchemaPtr Schema;
  common::Status Status;

  bool ok() const { return Status.ok(); }
};

// A new schema (no name, no user tables, the information tables) with every
// statement of the texts applied in order.
DDLSchemaResult DDLsToDatabaseSchema(const std::vector<std::string>& ddls);

// Parses each text (a DDL text whose column names are DDL words is retried
// with them back-quoted) and applies each of its statements in order. The
// first error stops it; what was applied before stays.
common::Status AddDDLsToDatabaseSchema(common::DatabaseSchema& schema,
                                       const std::vector<std::string>& ddls);

// Applies one parsed CREATE TABLE or CREATE INDEX to `schema`, which keeps
// copies of the statement's records. Errors: "Not a DDL statement", "don't
// know how to handle" for the other DDL statements (the schema is left as it
// was), or the schema's own refusal.
common::Status ApplyDDL(common::DatabaseSchema& schema, const SqlStatement& statement);

// The table's CREATE TABLE statement, then one CREATE INDEX statement per
// secondary index in order. The statements share the given records and have
// no input text: they serve to print the table's DDL (ToSql, ToEnrichedSql).
// Empty for a null table.
std::vector<std::unique_ptr<SqlStatement>> TableSchemaToCreateTableStatement(
    const common::TableSchemaPtr& table);

}  // namespace halvane::sql
