// Builders of the FROM clause: table paths with their hints, aliases and WITH
// OFFSET, UNNEST sources, sub-queries, joins with their kind, HASH, hints and
// condition, and dotted paths.
#include <utility>

#include "common/utf8.h"
#include "sql/build/builder.h"
#include "sql/tree/expression_node.h"
#include "sql/tree/from_item_node.h"
#include "sql/tree/function_node.h"
#include "sql/tree/select_node.h"

namespace halvane::sql {
namespace {

using HalvaneSql = parsegen::HalvaneSql;

int64_t StartOf(antlr4::ParserRuleContext* ctx) {
  return static_cast<int64_t>(ctx->getStart()->getStartIndex());
}

}  // namespace

common::Result<std::unique_ptr<From>> Builder::FromAst(HalvaneSql::FromContext* ctx) {
  HV_ASSIGN_OR_RETURN(auto items, FromItemListAst(ctx->from_item_list()));
  auto from = std::make_unique<From>(GetAbstractAstNode(ctx));
  from->FromItemList = std::move(items);
  return from;
}

common::Result<std::vector<std::unique_ptr<FromItem>>> Builder::FromItemListAst(
    HalvaneSql::From_item_listContext* ctx) {
  std::vector<std::unique_ptr<FromItem>> items;
  for (HalvaneSql::From_itemContext* item : ctx->from_item()) {
    HV_ASSIGN_OR_RETURN(auto built, FromItemAst(item));
    items.push_back(std::move(built));
  }
  return items;
}

common::Result<std::unique_ptr<FromItem>> Builder::FromItemAst(HalvaneSql::From_itemContext* ctx) {
  DepthGuard guard(*this);
  if (guard.TooDeep()) return NestedTooDeeply(ctx);
  if (ctx->table_name() != nullptr) return FromItemTableRefAst(ctx);
  if (ctx->JOIN() != nullptr) return FromItemJoinAst(ctx);
  if (ctx->query_expression() != nullptr) return FromItemQueryExpressionAst(ctx);
  if (ctx->unnest() != nullptr) return FromItemArrayAst(ctx);
  return Unexpected("from_item");
}

common::Result<std::unique_ptr<FromItem>> Builder::FromItemTableRefAst(
    HalvaneSql::From_itemContext* ctx) {
  auto item = std::make_unique<FromItem>(GetAbstractAstNode(ctx), FromItemTypePath);
  item->FromPath = FromPathAst(ctx);
  return item;
}

std::unique_ptr<FromPath> Builder::FromPathAst(HalvaneSql::From_itemContext* ctx) {
  auto path = std::make_unique<FromPath>(GetAbstractAstNode(ctx));
  path->TableName = TableNameAst(ctx->table_name());
  if (ctx->table_hint_expression() != nullptr) {
    path->TableHint = TableHintExpressionToString(ctx->table_hint_expression());
  }
  path->Alias = OptionalAliasToString(ctx->optional_alias(0));
  path->WithOffset = WithOffsetAst(ctx);
  return path;
}

std::unique_ptr<WithOffset> Builder::WithOffsetAst(HalvaneSql::From_itemContext* ctx) {
  if (ctx->OFFSET() == nullptr) return nullptr;
  // Placed at the alias after WITH OFFSET (past its AS), or at what follows
  // OFFSET when none is written (the empty alias node starts there).
  HalvaneSql::Optional_aliasContext* alias = ctx->optional_alias(1);
  if (alias == nullptr) {
    return std::make_unique<WithOffset>(GetAbstractAstNodeToken(ctx->OFFSET()), "");
  }
  antlr4::ParserRuleContext* at = alias;
  if (alias->table_alias() != nullptr) at = alias->table_alias();
  return std::make_unique<WithOffset>(GetAbstractAstNode(at), OptionalAliasToString(alias));
}

common::Result<std::unique_ptr<FromItem>> Builder::FromItemQueryExpressionAst(
    HalvaneSql::From_itemContext* ctx) {
  HV_ASSIGN_OR_RETURN(auto query, QueryExpressionAst(ctx->query_expression()));
  auto item = std::make_unique<FromItem>(GetAbstractAstNode(ctx), FromItemTypeQueryExpression);
  item->QueryExpression = std::move(query);
  item->QueryExpressionAlias = OptionalAliasToString(ctx->optional_alias(0));
  return item;
}

common::Result<std::unique_ptr<FromItem>> Builder::FromItemArrayAst(
    HalvaneSql::From_itemContext* ctx) {
  HV_ASSIGN_OR_RETURN(auto unnest, UnnestAst(ctx->unnest()));
  auto path = std::make_unique<FromPath>(GetAbstractAstNode(ctx));
  path->Unnest = std::move(unnest);
  path->Alias = OptionalAliasToString(ctx->optional_alias(0));
  if (ctx->table_hint_expression() != nullptr) {
    path->TableHint = TableHintExpressionToString(ctx->table_hint_expression());
  }
  if (ctx->OFFSET() != nullptr) {
    path->WithOffset = std::make_unique<WithOffset>(GetAbstractAstNodeToken(ctx->WITH()),
                                                    OptionalAliasToString(ctx->optional_alias(1)));
  }
  auto item = std::make_unique<FromItem>(GetAbstractAstNode(ctx), FromItemTypeArray);
  item->FromPath = std::move(path);
  return item;
}

common::Result<std::unique_ptr<FromItem>> Builder::FromItemJoinAst(
    HalvaneSql::From_itemContext* ctx) {
  HalvaneSql::From_itemContext* left_ctx = ctx->from_item(0);
  HalvaneSql::From_itemContext* right_ctx = ctx->from_item(1);
  if (left_ctx == nullptr || right_ctx == nullptr) return Unexpected("from_item");
  // A chain of joins is no nesting: its items build at the join's level.
  ChainLink link(*this);
  HV_ASSIGN_OR_RETURN(auto left, FromItemAst(left_ctx));
  HV_ASSIGN_OR_RETURN(auto right, FromItemAst(right_ctx));

  const NodeOrigin origin = GetAbstractAstNode(ctx);
  auto join = std::make_unique<Join>(origin);
  join->LeftFrom = std::move(left);
  join->RightFrom = std::move(right);
  join->JoinPlacement = static_cast<int64_t>(ctx->JOIN()->getSymbol()->getStartIndex());
  if (ctx->join_hint_expression() != nullptr) {
    HV_ASSIGN_OR_RETURN(auto hint, JoinHintExpressionAst(ctx->join_hint_expression()));
    join->JoinHintExpression = std::move(hint);
  }
  if (HalvaneSql::Join_methodContext* method = ctx->join_method()) {
    join->JoinPlacement = StartOf(method);
    if (join->JoinHintExpression == nullptr) {
      join->JoinHintExpression = std::make_unique<JoinHintExpression>(GetAbstractAstNode(method));
    } else if (join->JoinHintExpression->JoinType != JoinHintTypeNone) {
      return common::Error::Parse(
          common::NewSqlParseError(*query_, StartOf(method), statement_index_,
                                   "Cannot both use a HASH JOIN and specify a join type hint."));
    }
    join->JoinHintExpression->JoinType = JoinHintTypeHashJoin;
  }
  if (HalvaneSql::Join_typeContext* type = ctx->join_type()) {
    join->JoinPlacement = StartOf(type);
    HV_ASSIGN_OR_RETURN(auto code, joinTypeContextToJoinType(type));
    join->JoinType = code;
  }
  if (ctx->join_condition() != nullptr) {
    HV_ASSIGN_OR_RETURN(auto condition, JoinConditionAst(ctx->join_condition()));
    join->JoinCondition = std::move(condition);
  }
  auto item = std::make_unique<FromItem>(origin, FromItemTypeJoin);
  item->Join = std::move(join);
  return item;
}

common::Result<int> Builder::joinTypeContextToJoinType(HalvaneSql::Join_typeContext* ctx) {
  const bool outer = ctx->OUTER() != nullptr;
  if (ctx->INNER() != nullptr) return JoinTypeInner;
  if (ctx->CROSS() != nullptr) return JoinTypeCross;
  if (ctx->FULL() != nullptr) return outer ? JoinTypeFullOuter : JoinTypeFull;
  if (ctx->LEFT() != nullptr) return outer ? JoinTypeLeftOuter : JoinTypeLeft;
  if (ctx->RIGHT() != nullptr) return outer ? JoinTypeRightOuter : JoinTypeRight;
  return Unexpected("join_type");
}

common::Result<std::unique_ptr<JoinHintExpression>> Builder::JoinHintExpressionAst(
    HalvaneSql::Join_hint_expressionContext* ctx) {
  auto hint = std::make_unique<JoinHintExpression>(GetAbstractAstNode(ctx));
  // A later key overrides an earlier one of the same kind.
  for (HalvaneSql::Join_hint_keyvalueContext* pair : ctx->join_hint_keyvalue()) {
    HV_ASSIGN_OR_RETURN(auto key, JoinHintExpressionKeyValue(pair));
    if (key->JoinType != JoinHintTypeNone) {
      hint->JoinType = key->JoinType;
    } else {
      hint->ForceJoinOrder = key->ForceJoinOrder;
    }
  }
  return hint;
}

common::Result<std::unique_ptr<JoinHintExpression>> Builder::JoinHintExpressionKeyValue(
    HalvaneSql::Join_hint_keyvalueContext* ctx) {
  const NodeOrigin origin = GetAbstractAstNode(ctx);
  if (ctx->TRUE() != nullptr)
    return std::make_unique<JoinHintExpression>(origin, JoinHintTypeNone, true);
  if (ctx->FALSE() != nullptr) {
    return std::make_unique<JoinHintExpression>(origin, JoinHintTypeNone, false);
  }
  const std::string value = common::FoldLower(ctx->getStop()->getText());
  if (value == "hash_join")
    return std::make_unique<JoinHintExpression>(origin, JoinHintTypeHashJoin);
  if (value == "loop_join")
    return std::make_unique<JoinHintExpression>(origin, JoinHintTypeLoopJoin);
  if (value == "apply_join") {
    return std::make_unique<JoinHintExpression>(origin, JoinHintTypeApplyJoin);
  }
  return Unexpected("join_hint_keyvalue");
}

common::Result<std::unique_ptr<JoinCondition>> Builder::JoinConditionAst(
    HalvaneSql::Join_conditionContext* ctx) {
  const NodeOrigin origin = GetAbstractAstNode(ctx);
  if (ctx->ON() != nullptr) {
    HV_ASSIGN_OR_RETURN(auto expression, ExpressionAst(ctx->expression()));
    auto condition = std::make_unique<JoinCondition>(origin, JoinConditionTypeOnExpression);
    condition->OnExpression = std::move(expression);
    return condition;
  }
  auto condition = std::make_unique<JoinCondition>(origin, JoinConditionTypeUsing);
  condition->Using = ShortColumnNameListAst(ctx->short_column_name_list());
  return condition;
}

std::vector<std::unique_ptr<ShortColumnName>> Builder::ShortColumnNameListAst(
    HalvaneSql::Short_column_name_listContext* ctx) {
  std::vector<std::unique_ptr<ShortColumnName>> names;
  if (ctx == nullptr) return names;
  for (HalvaneSql::Short_column_nameContext* name : ctx->short_column_name()) {
    names.push_back(ShortColumnNameAst(name));
  }
  return names;
}

std::unique_ptr<ShortColumnName> Builder::ShortColumnNameAst(
    HalvaneSql::Short_column_nameContext* ctx) {
  return std::make_unique<ShortColumnName>(GetAbstractAstNode(ctx),
                                           IdentToString(ctx->ident(), /*to_lower=*/true));
}

std::string Builder::TableHintExpressionToString(HalvaneSql::Table_hint_expressionContext* ctx) {
  if (ctx->ident() == nullptr) return "_base_table";
  return IdentToString(ctx->ident(), /*to_lower=*/true);
}

std::unique_ptr<Path> Builder::TableNameAst(HalvaneSql::Table_nameContext* ctx) {
  return PathAst(ctx->path(), /*to_lower=*/true);
}

}  // namespace halvane::sql
