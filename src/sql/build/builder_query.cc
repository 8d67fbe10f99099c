// Builders of query statements, query expressions with their set operations,
// ORDER BY and LIMIT, and the SELECT with its clauses and select columns.
//
// The grammar nests an unparenthesised chain of set operations to the right
// and hands a trailing ORDER BY or LIMIT to the last operand. SQL reads such a
// chain from the left, with the trailing clauses applying to the whole chain,
// and the canonical text parenthesises every operand, so the builders regroup
// the chain before the text is written and sent.
#include <utility>

#include "sql/build/builder.h"
#include "sql/build/parse_children.h"
#include "sql/tree/expression_node.h"
#include "sql/tree/from_item_node.h"
#include "sql/tree/select_node.h"

namespace halvane::sql {
namespace {

using HalvaneSql = parsegen::HalvaneSql;

// A query_expression node of the set-operation alternative.
bool IsSetOperation(HalvaneSql::Query_expressionContext* ctx) {
  return Child<HalvaneSql::Set_opContext>(ctx) != nullptr;
}

bool HasClauses(HalvaneSql::Query_expressionContext* ctx) {
  return Child<HalvaneSql::Order_byContext>(ctx) != nullptr ||
         Child<HalvaneSql::LimitContext>(ctx) != nullptr;
}

}  // namespace

common::Result<std::unique_ptr<QueryStatement>> Builder::QueryStatementAst(
    HalvaneSql::Query_statementContext* ctx) {
  std::string hint;
  if (auto* hint_node = Child<HalvaneSql::Table_hint_expressionContext>(ctx)) {
    hint = TableHintExpressionToString(hint_node);
  }
  HV_ASSIGN_OR_RETURN(auto query,
                      QueryExpressionAst(Child<HalvaneSql::Query_expressionContext>(ctx)));
  // A statement-level join hint is parsed but not kept.
  return std::make_unique<QueryStatement>(GetAbstractAstNode(ctx), std::move(hint),
                                          std::move(query));
}

common::Result<std::unique_ptr<QueryExpression>> Builder::QueryExpressionAst(
    HalvaneSql::Query_expressionContext* ctx) {
  DepthGuard guard(*this);
  if (guard.TooDeep()) return NestedTooDeeply(ctx);
  HV_ASSIGN_OR_RETURN(auto body, QueryExpressionBodyAst(ctx));
  return WithClausesAst(std::move(body), Child<HalvaneSql::Order_byContext>(ctx),
                        Child<HalvaneSql::LimitContext>(ctx));
}

common::Result<std::unique_ptr<QueryExpression>> Builder::QueryExpressionBodyAst(
    HalvaneSql::Query_expressionContext* ctx) {
  if (auto* select_node = Child<HalvaneSql::Select_Context>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto select, SelectAst(select_node));
    auto query = std::make_unique<QueryExpression>(GetAbstractAstNode(ctx));
    query->Type = QueryExpressionTypeSelect;
    query->Select = std::move(select);
    return query;
  }
  if (IsSetOperation(ctx)) return SetOperationChainAst(ctx);
  // ( query_expression ): no node of its own.
  HalvaneSql::Query_expressionContext* inner = Child<HalvaneSql::Query_expressionContext>(ctx, 0);
  if (inner == nullptr) return Unexpected("query_expression");
  return QueryExpressionAst(inner);
}

common::Result<std::unique_ptr<QueryExpression>> Builder::SetOperationChainAst(
    HalvaneSql::Query_expressionContext* ctx) {
  // The chain's operands and operators in text order. An inner set-operation
  // node that carries clauses of its own stays one operand, grouped as
  // written.
  std::vector<std::unique_ptr<QueryExpression>> operands;
  std::vector<int> operations;
  HalvaneSql::Query_expressionContext* node = ctx;
  HalvaneSql::Query_expressionContext* last = nullptr;
  while (last == nullptr) {
    HalvaneSql::Query_expressionContext* left = Child<HalvaneSql::Query_expressionContext>(node, 0);
    HalvaneSql::Query_expressionContext* right =
        Child<HalvaneSql::Query_expressionContext>(node, 1);
    if (left == nullptr || right == nullptr) return Unexpected("query_expression");
    HV_ASSIGN_OR_RETURN(auto operand, QueryExpressionAst(left));
    operands.push_back(std::move(operand));
    HV_ASSIGN_OR_RETURN(auto operation, SetOpToInt(Child<HalvaneSql::Set_opContext>(node)));
    operations.push_back(operation);
    if (IsSetOperation(right) && !HasClauses(right)) {
      node = right;
    } else {
      last = right;
    }
  }

  // ORDER BY and LIMIT written after the last operand belong to the chain,
  // unless the chain carries clauses of its own.
  HalvaneSql::Order_byContext* order_by = Child<HalvaneSql::Order_byContext>(ctx);
  HalvaneSql::LimitContext* limit = Child<HalvaneSql::LimitContext>(ctx);
  const bool hoist = !HasClauses(ctx) && HasClauses(last) && !IsSetOperation(last);
  if (hoist) {
    order_by = Child<HalvaneSql::Order_byContext>(last);
    limit = Child<HalvaneSql::LimitContext>(last);
    HV_ASSIGN_OR_RETURN(auto operand, QueryExpressionBodyAst(last));
    operands.push_back(std::move(operand));
  } else {
    HV_ASSIGN_OR_RETURN(auto operand, QueryExpressionAst(last));
    operands.push_back(std::move(operand));
  }

  // Left to right: each node starts where its left operand starts.
  std::unique_ptr<QueryExpression> chain = std::move(operands[0]);
  for (size_t i = 0; i < operations.size(); ++i) {
    auto next = std::make_unique<QueryExpression>(GetAbstractAstNode(ctx));
    next->Type = QueryExpressionTypeSetOperation;
    next->SetOperation = operations[i];
    next->Left = std::move(chain);
    next->Right = std::move(operands[i + 1]);
    chain = std::move(next);
  }
  if (!hoist) return chain;
  return WithClausesAst(std::move(chain), order_by, limit);
}

common::Result<std::unique_ptr<QueryExpression>> Builder::WithClausesAst(
    std::unique_ptr<QueryExpression> query, HalvaneSql::Order_byContext* order_by,
    HalvaneSql::LimitContext* limit) {
  if (order_by == nullptr && limit == nullptr) return query;
  std::optional<std::vector<std::unique_ptr<OrderByColumn>>> columns;
  if (order_by != nullptr) {
    HV_ASSIGN_OR_RETURN(auto built, OrderByAst(order_by));
    columns = std::move(built);
  }
  std::unique_ptr<Limit> built_limit;
  if (limit != nullptr) {
    HV_ASSIGN_OR_RETURN(auto built, LimitAst(limit));
    built_limit = std::move(built);
  }
  // A query that has no clause the new ones would override or reorder takes
  // them itself; otherwise (a parenthesised query with its own ORDER BY or
  // LIMIT) a node of its own keeps both, so that no clause is lost.
  const bool takes_order_by =
      !columns.has_value() || (!query->OrderByColumnList.has_value() && query->Limit == nullptr);
  const bool takes_limit = built_limit == nullptr || query->Limit == nullptr;
  if (!takes_order_by || !takes_limit) {
    auto outer = std::make_unique<QueryExpression>(query->Origin());
    outer->Type = QueryExpressionTypeParenthesized;
    outer->Left = std::move(query);
    query = std::move(outer);
  }
  if (columns.has_value()) query->OrderByColumnList = std::move(columns);
  if (built_limit != nullptr) query->Limit = std::move(built_limit);
  return query;
}

common::Result<int> Builder::SetOpToInt(HalvaneSql::Set_opContext* ctx) {
  const bool all = Token(ctx, HalvaneSql::ALL) != nullptr;
  if (Token(ctx, HalvaneSql::UNION) != nullptr)
    return all ? SetOperationUnionAll : SetOperationUnionDistinct;
  if (Token(ctx, HalvaneSql::INTERSECT) != nullptr) {
    return all ? SetOperationIntersectAll : SetOperationIntersectDistinct;
  }
  if (Token(ctx, HalvaneSql::EXCEPT) != nullptr)
    return all ? SetOperationExceptAll : SetOperationExceptDistinct;
  return Unexpected("set_op");
}

common::Result<std::vector<std::unique_ptr<OrderByColumn>>> Builder::OrderByAst(
    HalvaneSql::Order_byContext* ctx) {
  std::vector<std::unique_ptr<OrderByColumn>> columns;
  for (HalvaneSql::Order_by_columnContext* column :
       Children<HalvaneSql::Order_by_columnContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto built, OrderByColumnAst(column));
    columns.push_back(std::move(built));
  }
  return columns;
}

common::Result<std::unique_ptr<OrderByColumn>> Builder::OrderByColumnAst(
    HalvaneSql::Order_by_columnContext* ctx) {
  HV_ASSIGN_OR_RETURN(auto expression, ExpressionAst(Child<HalvaneSql::ExpressionContext>(ctx)));
  return std::make_unique<OrderByColumn>(GetAbstractAstNode(ctx), std::move(expression),
                                         Token(ctx, HalvaneSql::DESC) != nullptr);
}

common::Result<std::unique_ptr<Limit>> Builder::LimitAst(HalvaneSql::LimitContext* ctx) {
  HV_ASSIGN_OR_RETURN(auto count, IntLiteralToInt(Token(ctx, HalvaneSql::INT_LITERAL, 0)));
  int64_t offset = 0;
  antlr4::tree::TerminalNode* offset_token = Token(ctx, HalvaneSql::INT_LITERAL, 1);
  if (offset_token != nullptr) {
    HV_ASSIGN_OR_RETURN(auto value, IntLiteralToInt(offset_token));
    offset = value;
  }
  return std::make_unique<Limit>(GetAbstractAstNode(ctx), count, offset_token != nullptr, offset);
}

common::Result<std::unique_ptr<Select>> Builder::SelectAst(HalvaneSql::Select_Context* ctx) {
  auto select = std::make_unique<Select>(GetAbstractAstNode(ctx));
  const TokensAndRules children = GetTokensAndRules(ctx);
  select->AsStruct = children.HasRule(HalvaneSql::RuleAs_struct);

  HV_ASSIGN_OR_RETURN(auto columns,
                      SelectColumnListAst(Child<HalvaneSql::Select_column_listContext>(ctx)));
  select->SelectColumnList = std::move(columns);

  if (children.HasRule(HalvaneSql::RuleFrom)) {
    HV_ASSIGN_OR_RETURN(auto from, FromAst(Child<HalvaneSql::FromContext>(ctx)));
    select->From = std::move(from);
  }
  if (children.HasRule(HalvaneSql::RuleWhere)) {
    HV_ASSIGN_OR_RETURN(auto where, WhereAst(Child<HalvaneSql::WhereContext>(ctx)));
    select->WhereExpression = std::move(where);
  }
  if (children.HasRule(HalvaneSql::RuleGroup_by)) {
    HV_ASSIGN_OR_RETURN(auto group_by, GroupByAst(Child<HalvaneSql::Group_byContext>(ctx)));
    select->GroupByExpressionList = std::move(group_by);
  }
  if (children.HasRule(HalvaneSql::RuleHaving)) {
    HV_ASSIGN_OR_RETURN(auto having, HavingAst(Child<HalvaneSql::HavingContext>(ctx)));
    select->HavingExpression = std::move(having);
  }

  if (children.HasToken(parsegen::kTokenAll)) {
    select->SetOperation = SelectSetOperationAll;
  } else if (children.HasToken(parsegen::kTokenDistinct)) {
    select->SetOperation = SelectSetOperationDistinct;
  }
  return select;
}

common::Result<std::unique_ptr<Expression>> Builder::WhereAst(HalvaneSql::WhereContext* ctx) {
  return ExpressionAst(Child<HalvaneSql::ExpressionContext>(ctx));
}

common::Result<std::unique_ptr<Expression>> Builder::HavingAst(HalvaneSql::HavingContext* ctx) {
  return ExpressionAst(Child<HalvaneSql::ExpressionContext>(ctx));
}

common::Result<std::vector<std::unique_ptr<Expression>>> Builder::GroupByAst(
    HalvaneSql::Group_byContext* ctx) {
  return ExpressionListAst(Child<HalvaneSql::Expression_listContext>(ctx));
}

common::Result<std::vector<std::unique_ptr<SelectColumn>>> Builder::SelectColumnListAst(
    HalvaneSql::Select_column_listContext* ctx) {
  std::vector<std::unique_ptr<SelectColumn>> columns;
  for (HalvaneSql::Select_columnContext* column : Children<HalvaneSql::Select_columnContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto built, SelectColumnAst(column));
    columns.push_back(std::move(built));
  }
  return columns;
}

common::Result<std::unique_ptr<SelectColumn>> Builder::SelectColumnAst(
    HalvaneSql::Select_columnContext* ctx) {
  if (auto built = TakePrebuilt<std::unique_ptr<SelectColumn>>(ctx)) return std::move(*built);
  const NodeOrigin origin = GetAbstractAstNode(ctx);
  // The alias keeps the case typed.
  std::string alias = IdentToString(Child<HalvaneSql::IdentContext>(ctx), /*to_lower=*/false);
  if (auto* expression_node = Child<HalvaneSql::ExpressionContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto expression, ExpressionAst(expression_node));
    return std::make_unique<SelectColumn>(origin, std::move(expression), std::move(alias));
  }
  // `*` or path.*. A bare star takes the select column's position, so that a
  // message about it points there.
  auto* path_node = Child<HalvaneSql::PathContext>(ctx);
  std::unique_ptr<Path> path = path_node != nullptr
                                   ? PathAst(path_node, /*to_lower=*/true)
                                   : std::make_unique<Path>(origin, std::vector<std::string>{});
  path->Star = Token(ctx, HalvaneSql::STAR) != nullptr;
  auto expression = std::make_unique<Expression>(origin, ExpressionTypePath);
  expression->Path = std::move(path);
  return std::make_unique<SelectColumn>(origin, std::move(expression), std::move(alias));
}

}  // namespace halvane::sql
