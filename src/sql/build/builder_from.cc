// Builders of the FROM clause: table paths with their hints, aliases and WITH
// OFFSET, UNNEST sources, sub-queries, joins with their kind, HASH, hints and
// condition, and dotted paths.
#include <utility>

#include "common/utf8.h"
#include "sql/build/builder.h"
#include "sql/build/parse_children.h"
#include "sql/tree/expression_node.h"
#include "sql/tree/from_item_node.h"
#include "sql/tree/function_node.h"
#include "sql/tree/select_node.h"

namespace halvane::sql {
namespace {

using HalvaneSql = parsegen::HalvaneSql;

// Turns the parser's FROM clause nodes into tree nodes. FromAst builds the item list, and
// FromItemAst picks one builder for each item by the child or token the node holds, so table
// paths, joins, sub-queries and UNNEST sources each get their own FromItem kind. Joins call back
// into FromItemAst for both sides, and every builder returns the first error it meets. Table
// names, aliases, hints and USING columns are lowercased on the way. A join's placement starts at
// its JOIN keyword and moves to a written HASH method, then to a written join type.
int64_t StartOf(antlr4::ParserRuleContext* ctx) {
  return static_cast<int64_t>(ctx->getStart()->getStartIndex());
}

}  // namespace

// Builds the item list first, so an error in any item returns before the From node is made.
common::Result<std::unique_ptr<From>> Builder::FromAst(HalvaneSql::FromContext* ctx) {
  HV_ASSIGN_OR_RETURN(auto items, FromItemListAst(Child<HalvaneSql::From_item_listContext>(ctx)));
  auto from = std::make_unique<From>(GetAbstractAstNode(ctx));
  from->FromItemList = std::move(items);
  return from;
}

common::Result<std::vector<std::unique_ptr<FromItem>>> Builder::FromItemListAst(
    HalvaneSql::From_item_listContext* ctx) {
  std::vector<std::unique_ptr<FromItem>> items;
  // Items keep their source order; the first item that fails stops the loop and its error is
  // returned.
  for (HalvaneSql::From_itemContext* item : Children<HalvaneSql::From_itemContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto built, FromItemAst(item));
    items.push_back(std::move(built));
  }
  return items;
}

// Each item level counts one step of nesting on the builder's depth; past the limit the item is
// refused with NestedTooDeeply before any child is read.
common::Result<std::unique_ptr<FromItem>> Builder::FromItemAst(HalvaneSql::From_itemContext* ctx) {
  DepthGuard guard(*this);
  if (guard.TooDeep()) return NestedTooDeeply(ctx);
  // The first of these child kinds found decides the item's form; a node with none of the four
  // shapes is reported as an unexpected from_item.
  if (Child<HalvaneSql::Table_nameContext>(ctx) != nullptr) return FromItemTableRefAst(ctx);
  if (Token(ctx, HalvaneSql::JOIN) != nullptr) return FromItemJoinAst(ctx);
  if (Child<HalvaneSql::Query_expressionContext>(ctx) != nullptr)
    return FromItemQueryExpressionAst(ctx);
  if (Child<HalvaneSql::UnnestContext>(ctx) != nullptr) return FromItemArrayAst(ctx);
  return Unexpected("from_item");
}

common::Result<std::unique_ptr<FromItem>> Builder::FromItemTableRefAst(
    HalvaneSql::From_itemContext* ctx) {
  auto item = std::make_unique<FromItem>(GetAbstractAstNode(ctx), FromItemTypePath);
  // FromItemAst reaches here only when a table_name child exists, so TableNameAst gets a non-null
  // node.
  item->FromPath = FromPathAst(ctx);
  return item;
}

std::unique_ptr<FromPath> Builder::FromPathAst(HalvaneSql::From_itemContext* ctx) {
  auto path = std::make_unique<FromPath>(GetAbstractAstNode(ctx));
  path->TableName = TableNameAst(Child<HalvaneSql::Table_nameContext>(ctx));
  // Without a hint node the TableHint field keeps its default.
  if (auto* hint_node = Child<HalvaneSql::Table_hint_expressionContext>(ctx)) {
    path->TableHint = TableHintExpressionToString(hint_node);
  }
  // The first optional_alias belongs to the table; a second one, at index 1, is the WITH OFFSET
  // alias that WithOffsetAst reads.
  path->Alias = OptionalAliasToString(Child<HalvaneSql::Optional_aliasContext>(ctx, 0));
  path->WithOffset = WithOffsetAst(ctx);
  return path;
}

std::unique_ptr<WithOffset> Builder::WithOffsetAst(HalvaneSql::From_itemContext* ctx) {
  // No OFFSET token means no WITH OFFSET clause, and the field stays null.
  if (Token(ctx, HalvaneSql::OFFSET) == nullptr) return nullptr;
  // Placed at the alias after WITH OFFSET (past its AS), or at what follows
  // OFFSET when none is written (the empty alias node starts there).
  HalvaneSql::Optional_aliasContext* alias = Child<HalvaneSql::Optional_aliasContext>(ctx, 1);
  // With no second optional_alias child the offset has an empty name and sits at the OFFSET token.
  if (alias == nullptr) {
    return std::make_unique<WithOffset>(GetAbstractAstNodeToken(Token(ctx, HalvaneSql::OFFSET)),
                                        "");
  }
  antlr4::ParserRuleContext* at = alias;
  // An alias node that holds no table_alias keeps its own start as the position and gives an empty
  // name.
  if (Child<HalvaneSql::Table_aliasContext>(alias) != nullptr)
    at = Child<HalvaneSql::Table_aliasContext>(alias);
  return std::make_unique<WithOffset>(GetAbstractAstNode(at), OptionalAliasToString(alias));
}

common::Result<std::unique_ptr<FromItem>> Builder::FromItemQueryExpressionAst(
    HalvaneSql::From_itemContext* ctx) {
  // The sub-query is built before the item, so its error returns before any item exists.
  HV_ASSIGN_OR_RETURN(auto query,
                      QueryExpressionAst(Child<HalvaneSql::Query_expressionContext>(ctx)));
  auto item = std::make_unique<FromItem>(GetAbstractAstNode(ctx), FromItemTypeQueryExpression);
  item->QueryExpression = std::move(query);
  // Only the first optional_alias is read here; this builder reads no WITH OFFSET.
  item->QueryExpressionAlias =
      OptionalAliasToString(Child<HalvaneSql::Optional_aliasContext>(ctx, 0));
  return item;
}

common::Result<std::unique_ptr<FromItem>> Builder::FromItemArrayAst(
    HalvaneSql::From_itemContext* ctx) {
  // An UNNEST source is a FromPath holding the unnest call instead of a table name, wrapped in an
  // item of the array kind.
  HV_ASSIGN_OR_RETURN(auto unnest, UnnestAst(Child<HalvaneSql::UnnestContext>(ctx)));
  auto path = std::make_unique<FromPath>(GetAbstractAstNode(ctx));
  path->Unnest = std::move(unnest);
  path->Alias = OptionalAliasToString(Child<HalvaneSql::Optional_aliasContext>(ctx, 0));
  if (auto* hint_node = Child<HalvaneSql::Table_hint_expressionContext>(ctx)) {
    path->TableHint = TableHintExpressionToString(hint_node);
  }
  // Here the offset is placed at the WITH token, and its name comes from the second
  // optional_alias, empty when that is absent.
  if (Token(ctx, HalvaneSql::OFFSET) != nullptr) {
    path->WithOffset = std::make_unique<WithOffset>(
        GetAbstractAstNodeToken(Token(ctx, HalvaneSql::WITH)),
        OptionalAliasToString(Child<HalvaneSql::Optional_aliasContext>(ctx, 1)));
  }
  auto item = std::make_unique<FromItem>(GetAbstractAstNode(ctx), FromItemTypeArray);
  item->FromPath = std::move(path);
  return item;
}

common::Result<std::unique_ptr<FromItem>> Builder::FromItemJoinAst(
    HalvaneSql::From_itemContext* ctx) {
  HalvaneSql::From_itemContext* left_ctx = Child<HalvaneSql::From_itemContext>(ctx, 0);
  HalvaneSql::From_itemContext* right_ctx = Child<HalvaneSql::From_itemContext>(ctx, 1);
  // Both sides must be present; a JOIN node with fewer than two child items is reported as
  // unexpected.
  if (left_ctx == nullptr || right_ctx == nullptr) return Unexpected("from_item");
  // A chain of joins is no nesting: its items build at the join's level.
  ChainLink link(*this);
  // The left side is built before the right, so an error in the left side is the one reported.
  HV_ASSIGN_OR_RETURN(auto left, FromItemAst(left_ctx));
  HV_ASSIGN_OR_RETURN(auto right, FromItemAst(right_ctx));

  const NodeOrigin origin = GetAbstractAstNode(ctx);
  auto join = std::make_unique<Join>(origin);
  join->LeftFrom = std::move(left);
  join->RightFrom = std::move(right);
  // Placement starts at the JOIN keyword; a HASH method and then a join type move it to their own
  // start, so for LEFT HASH JOIN it lands on LEFT.
  join->JoinPlacement =
      static_cast<int64_t>(Token(ctx, HalvaneSql::JOIN)->getSymbol()->getStartIndex());
  // The hint is built before the HASH method is read so the two can be checked against each other
  // below.
  if (auto* hint_node = Child<HalvaneSql::Join_hint_expressionContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto hint, JoinHintExpressionAst(hint_node));
    join->JoinHintExpression = std::move(hint);
  }
  if (HalvaneSql::Join_methodContext* method = Child<HalvaneSql::Join_methodContext>(ctx)) {
    join->JoinPlacement = StartOf(method);
    // A HASH method with no hint creates one at the method's position to carry the hash join type.
    if (join->JoinHintExpression == nullptr) {
      join->JoinHintExpression = std::make_unique<JoinHintExpression>(GetAbstractAstNode(method));
    } else if (join->JoinHintExpression->JoinType != JoinHintTypeNone) {
      // A hint that already names any join type conflicts with HASH, even one naming hash_join; a
      // hint that only sets the join-order flag is kept and gets the hash type.
      return common::Error::Parse(
          common::NewSqlParseError(*query_, StartOf(method), statement_index_,
                                   "Cannot both use a HASH JOIN and specify a join type hint."));
    }
    join->JoinHintExpression->JoinType = JoinHintTypeHashJoin;
  }
  if (HalvaneSql::Join_typeContext* type = Child<HalvaneSql::Join_typeContext>(ctx)) {
    join->JoinPlacement = StartOf(type);
    // An unknown join type keyword returns the error from joinTypeContextToJoinType.
    HV_ASSIGN_OR_RETURN(auto code, joinTypeContextToJoinType(type));
    join->JoinType = code;
  }
  // The condition is optional; without it JoinCondition stays null.
  if (auto* condition_node = Child<HalvaneSql::Join_conditionContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto condition, JoinConditionAst(condition_node));
    join->JoinCondition = std::move(condition);
  }
  auto item = std::make_unique<FromItem>(origin, FromItemTypeJoin);
  item->Join = std::move(join);
  return item;
}

common::Result<int> Builder::joinTypeContextToJoinType(HalvaneSql::Join_typeContext* ctx) {
  // OUTER is read once and changes only FULL, LEFT and RIGHT; INNER and CROSS ignore it. LEFT
  // OUTER gives JoinTypeLeftOuter and plain LEFT gives JoinTypeLeft, two distinct codes.
  const bool outer = Token(ctx, HalvaneSql::OUTER) != nullptr;
  if (Token(ctx, HalvaneSql::INNER) != nullptr) return JoinTypeInner;
  if (Token(ctx, HalvaneSql::CROSS) != nullptr) return JoinTypeCross;
  if (Token(ctx, HalvaneSql::FULL) != nullptr) return outer ? JoinTypeFullOuter : JoinTypeFull;
  if (Token(ctx, HalvaneSql::LEFT) != nullptr) return outer ? JoinTypeLeftOuter : JoinTypeLeft;
  if (Token(ctx, HalvaneSql::RIGHT) != nullptr) return outer ? JoinTypeRightOuter : JoinTypeRight;
  return Unexpected("join_type");
}

common::Result<std::unique_ptr<JoinHintExpression>> Builder::JoinHintExpressionAst(
    HalvaneSql::Join_hint_expressionContext* ctx) {
  auto hint = std::make_unique<JoinHintExpression>(GetAbstractAstNode(ctx));
  // A later key overrides an earlier one of the same kind.
  for (HalvaneSql::Join_hint_keyvalueContext* pair :
       Children<HalvaneSql::Join_hint_keyvalueContext>(ctx)) {
    // Each pair becomes a one-field hint: a join method sets JoinType, and a boolean value sets
    // only ForceJoinOrder with JoinType left at none.
    HV_ASSIGN_OR_RETURN(auto key, JoinHintExpressionKeyValue(pair));
    // With hash_join then loop_join the result is a loop join; the two kinds of pair never clear
    // each other.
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
  // A boolean value is a join-order flag, whatever the key.
  if (Token(ctx, HalvaneSql::TRUE) != nullptr)
    return std::make_unique<JoinHintExpression>(origin, JoinHintTypeNone, true);
  if (Token(ctx, HalvaneSql::FALSE) != nullptr) {
    return std::make_unique<JoinHintExpression>(origin, JoinHintTypeNone, false);
  }
  // Any other value is read from the pair's last token and lowercased, so HASH_JOIN and hash_join
  // match alike; an unknown value is an error.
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
  // An ON token selects the expression form; anything else is treated as USING.
  if (Token(ctx, HalvaneSql::ON) != nullptr) {
    HV_ASSIGN_OR_RETURN(auto expression, ExpressionAst(Child<HalvaneSql::ExpressionContext>(ctx)));
    auto condition = std::make_unique<JoinCondition>(origin, JoinConditionTypeOnExpression);
    condition->OnExpression = std::move(expression);
    return condition;
  }
  auto condition = std::make_unique<JoinCondition>(origin, JoinConditionTypeUsing);
  // A USING without a column list node yields an empty list, since ShortColumnNameListAst accepts
  // null.
  condition->Using = ShortColumnNameListAst(Child<HalvaneSql::Short_column_name_listContext>(ctx));
  return condition;
}

std::vector<std::unique_ptr<ShortColumnName>> Builder::ShortColumnNameListAst(
    HalvaneSql::Short_column_name_listContext* ctx) {
  std::vector<std::unique_ptr<ShortColumnName>> names;
  // A null list gives an empty vector rather than an error.
  if (ctx == nullptr) return names;
  for (HalvaneSql::Short_column_nameContext* name :
       Children<HalvaneSql::Short_column_nameContext>(ctx)) {
    names.push_back(ShortColumnNameAst(name));
  }
  return names;
}

std::unique_ptr<ShortColumnName> Builder::ShortColumnNameAst(
    HalvaneSql::Short_column_nameContext* ctx) {
  // Column names are lowercased, and back quotes around them are removed.
  return std::make_unique<ShortColumnName>(
      GetAbstractAstNode(ctx),
      IdentToString(Child<HalvaneSql::IdentContext>(ctx), /*to_lower=*/true));
}

std::string Builder::TableHintExpressionToString(HalvaneSql::Table_hint_expressionContext* ctx) {
  HalvaneSql::IdentContext* ident = Child<HalvaneSql::IdentContext>(ctx);
  // A hint node with no identifier gets the fixed name "_base_table"; otherwise the identifier is
  // lowercased.
  if (ident == nullptr) return "_base_table";
  return IdentToString(ident, /*to_lower=*/true);
}

std::unique_ptr<Path> Builder::TableNameAst(HalvaneSql::Table_nameContext* ctx) {
  // Table paths are lowercased, and a back-quoted part holding dots is split into several path
  // elements by PathAst.
  return PathAst(Child<HalvaneSql::PathContext>(ctx), /*to_lower=*/true);
}

}  // namespace halvane::sql
