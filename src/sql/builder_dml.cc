// Builders of INSERT, UPDATE and DELETE.
#include "sql/builder.h"

namespace halvane::sql {

// INSERT, UPDATE and DELETE each return the NotSupportedYet result for their context, named by the
// statement, so no AST node is built for them.
common::Result<std::unique_ptr<AstNode>> Builder::InsertStatementAst(
    HalvaneSql::Insert_statementContext* ctx) {
  return NotSupportedYet(ctx, "INSERT");
}

common::Result<std::unique_ptr<AstNode>> Builder::UpdateStatementAst(
    HalvaneSql::Update_statementContext* ctx) {
  return NotSupportedYet(ctx, "UPDATE");
}

common::Result<std::unique_ptr<AstNode>> Builder::DeleteStatementAst(
    HalvaneSql::Delete_statementContext* ctx) {
  return NotSupportedYet(ctx, "DELETE");
}

}  // namespace halvane::sql
