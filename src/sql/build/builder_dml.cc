// Builders of INSERT, UPDATE and DELETE, and of the values that may be
// DEFAULT.
#include <utility>

#include "sql/build/builder.h"
#include "sql/build/parse_children.h"

namespace halvane::sql {

// The table name and column list are built before the branch, so both INSERT forms carry the same
// table and columns.
common::Result<std::unique_ptr<InsertStatement>> Builder::InsertStatementAst(
    HalvaneSql::Insert_statementContext* ctx) {
  // The listed columns keep their case and back-quotes; the check matches
  // them as every lookup does.
  std::unique_ptr<Path> table = TableNameAst(Child<HalvaneSql::Table_nameContext>(ctx));
  std::vector<std::unique_ptr<Path>> columns =
      IdentListToPathSlice(Child<HalvaneSql::Ident_listContext>(ctx));
  // A select child makes this an INSERT ... SELECT; Values is then left empty and only Select is
  // filled.
  if (auto* select = Child<HalvaneSql::Select_Context>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto built, SelectAst(select));
    auto insert = std::make_unique<InsertStatement>(
        GetAbstractAstNode(ctx), InsertStatementTypeSelect, std::move(table), std::move(columns));
    insert->Select = std::move(built);
    return insert;
  }
  // Each expression_default_list child is one VALUES row, kept in written order; the first row
  // that fails to build returns its error.
  std::vector<std::vector<std::unique_ptr<ExpressionDefault>>> rows;
  for (HalvaneSql::Expression_default_listContext* list :
       Children<HalvaneSql::Expression_default_listContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto row, ExpressionDefaultListAst(list));
    rows.push_back(std::move(row));
  }
  auto insert = std::make_unique<InsertStatement>(
      GetAbstractAstNode(ctx), InsertStatementTypeValues, std::move(table), std::move(columns));
  insert->Values = std::move(rows);
  return insert;
}

common::Result<std::unique_ptr<UpdateStatement>> Builder::UpdateStatementAst(
    HalvaneSql::Update_statementContext* ctx) {
  // The SET items are built before the WHERE condition, so an error in an item is reported ahead
  // of one in the condition.
  HV_ASSIGN_OR_RETURN(auto items,
                      UpdateItemListAst(Child<HalvaneSql::Update_item_listContext>(ctx)));
  HV_ASSIGN_OR_RETURN(auto conditional, ExpressionAst(Child<HalvaneSql::ExpressionContext>(ctx)));
  return std::make_unique<UpdateStatement>(
      GetAbstractAstNode(ctx), TableReferenceAst(Child<HalvaneSql::Table_referenceContext>(ctx)),
      std::move(items), std::move(conditional));
}

common::Result<std::vector<std::unique_ptr<UpdateItem>>> Builder::UpdateItemListAst(
    HalvaneSql::Update_item_listContext* ctx) {
  std::vector<std::unique_ptr<UpdateItem>> items;
  for (HalvaneSql::Update_itemContext* item : Children<HalvaneSql::Update_itemContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto built, UpdateItemAst(item));
    items.push_back(std::move(built));
  }
  return items;
}

common::Result<std::unique_ptr<UpdateItem>> Builder::UpdateItemAst(
    HalvaneSql::Update_itemContext* ctx) {
  HV_ASSIGN_OR_RETURN(auto value,
                      ExpressionDefaultAst(Child<HalvaneSql::Expression_defaultContext>(ctx)));
  // The target path is built with lower-casing on, unlike the INSERT column list, which keeps its
  // case.
  return std::make_unique<UpdateItem>(GetAbstractAstNode(ctx),
                                      PathAst(Child<HalvaneSql::PathContext>(ctx), true),
                                      std::move(value));
}

// The WHERE condition is built before the table reference, and its error is returned without
// building the reference.
common::Result<std::unique_ptr<DeleteStatement>> Builder::DeleteStatementAst(
    HalvaneSql::Delete_statementContext* ctx) {
  HV_ASSIGN_OR_RETURN(auto where, ExpressionAst(Child<HalvaneSql::ExpressionContext>(ctx)));
  return std::make_unique<DeleteStatement>(
      GetAbstractAstNode(ctx), TableReferenceAst(Child<HalvaneSql::Table_referenceContext>(ctx)),
      std::move(where));
}

std::unique_ptr<SimpleTableReference> Builder::TableReferenceAst(
    HalvaneSql::Table_referenceContext* ctx) {
  // A table reference is its table name plus the alias text from the optional alias child.
  return std::make_unique<SimpleTableReference>(
      GetAbstractAstNode(ctx), TableNameAst(Child<HalvaneSql::Table_nameContext>(ctx)),
      OptionalAliasToString(Child<HalvaneSql::Optional_aliasContext>(ctx)));
}

common::Result<std::unique_ptr<ExpressionDefault>> Builder::ExpressionDefaultAst(
    HalvaneSql::Expression_defaultContext* ctx) {
  // DEFAULT gives a node with the default flag set and no expression; any other value gives the
  // flag unset and the built expression.
  if (Token(ctx, HalvaneSql::DEFAULT) != nullptr) {
    return std::make_unique<ExpressionDefault>(GetAbstractAstNode(ctx), true, nullptr);
  }
  HV_ASSIGN_OR_RETURN(auto expression, ExpressionAst(Child<HalvaneSql::ExpressionContext>(ctx)));
  return std::make_unique<ExpressionDefault>(GetAbstractAstNode(ctx), false, std::move(expression));
}

common::Result<std::vector<std::unique_ptr<ExpressionDefault>>> Builder::ExpressionDefaultListAst(
    HalvaneSql::Expression_default_listContext* ctx) {
  // When TakePrebuilt yields a list for this node, that list is moved out and returned without
  // walking the children again.
  if (auto built = TakePrebuilt<std::vector<std::unique_ptr<ExpressionDefault>>>(ctx)) {
    return std::move(*built);
  }
  // Otherwise every value is built in order, and the first failing value returns its error.
  std::vector<std::unique_ptr<ExpressionDefault>> values;
  for (HalvaneSql::Expression_defaultContext* value :
       Children<HalvaneSql::Expression_defaultContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto built, ExpressionDefaultAst(value));
    values.push_back(std::move(built));
  }
  return values;
}

}  // namespace halvane::sql
