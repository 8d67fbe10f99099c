// Builders of queries, FROM items and joins.
#include "sql/builder.h"

namespace halvane::sql {

common::Result<std::unique_ptr<AstNode>> Builder::QueryStatementAst(
    HalvaneSql::Query_statementContext* ctx) {
  return NotSupportedYet(ctx, "SELECT");
}

}  // namespace halvane::sql
