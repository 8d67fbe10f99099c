// Builders of the schema-changing statements and of DROP INSTANCE and DROP
// DATABASE, which share the DROP rule.
#include "common/utf8.h"
#include "sql/builder.h"

namespace halvane::sql {

// The CREATE and ALTER builders build no node: each returns the NotSupportedYet result for its
// context, named by the statement.
common::Result<std::unique_ptr<AstNode>> Builder::CreateTableStatementAst(
    HalvaneSql::Create_table_statementContext* ctx) {
  return NotSupportedYet(ctx, "CREATE TABLE");
}

common::Result<std::unique_ptr<AstNode>> Builder::CreateIndexStatementAst(
    HalvaneSql::Create_index_statementContext* ctx) {
  return NotSupportedYet(ctx, "CREATE INDEX");
}

common::Result<std::unique_ptr<AstNode>> Builder::CreateDatabaseStatementAst(
    HalvaneSql::Create_database_statementContext* ctx) {
  return NotSupportedYet(ctx, "CREATE DATABASE");
}

common::Result<std::unique_ptr<AstNode>> Builder::AlterTableStatementAst(
    HalvaneSql::Alter_table_statementContext* ctx) {
  return NotSupportedYet(ctx, "ALTER TABLE");
}

std::unique_ptr<DropTableStatement> Builder::DropTableStatementAst(
    HalvaneSql::Drop_statementContext* ctx) {
  // SplitPath splits the name into a path and is given the name node's own position, while the
  // statement gets the position of the whole drop.
  HalvaneSql::Ddl_identContext* name = ctx->ddl_ident();
  return std::make_unique<DropTableStatement>(
      GetAbstractAstNode(ctx), SplitPath(ddlIdentToString(name), GetAbstractAstNode(name)));
}

std::unique_ptr<DropIndexStatement> Builder::DropIndexStatementAst(
    HalvaneSql::Drop_statementContext* ctx) {
  HalvaneSql::Ddl_identContext* name = ctx->ddl_ident();
  // The index name stays one string, and its position is the start index of the name's first
  // token, widened to int64.
  return std::make_unique<DropIndexStatement>(
      GetAbstractAstNode(ctx), ddlIdentToString(name),
      static_cast<int64_t>(name->getStart()->getStartIndex()));
}

std::unique_ptr<DropDatabaseStatement> Builder::DropDatabaseStatementAst(
    HalvaneSql::Drop_statementContext* ctx) {
  // DROP DATABASE and DROP INSTANCE keep the whole identifier text unsplit and record only the
  // statement's position.
  return std::make_unique<DropDatabaseStatement>(GetAbstractAstNode(ctx),
                                                 ddlIdentToString(ctx->ddl_ident()));
}

std::unique_ptr<DropInstanceStatement> Builder::DropInstanceStatementAst(
    HalvaneSql::Drop_statementContext* ctx) {
  return std::make_unique<DropInstanceStatement>(GetAbstractAstNode(ctx),
                                                 ddlIdentToString(ctx->ddl_ident()));
}

}  // namespace halvane::sql
