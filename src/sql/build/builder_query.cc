// Builders of query statements, query expressions with their set operations,
// ORDER BY and LIMIT, and the SELECT with its clauses and select columns.
//
// The grammar nests an unparenthesised chain of set operations to the right
// and hands a trailing ORDER BY or LIMIT to the last operand. SQL reads such a
// chain from the left, with the trailing clauses applying to the whole chain,
// and the canonical text parenthesises every operand, so the builders regroup
// the chain before the text is written and sent.
#include <deque>
#include <utility>

#include "sql/build/builder.h"
#include "sql/tree/expression_node.h"
#include "sql/tree/from_item_node.h"
#include "sql/tree/select_node.h"

namespace halvane::sql {
namespace {

using HalvaneSql = parsegen::HalvaneSql;

// A query_expression node of the set-operation alternative.
bool IsSetOperation(HalvaneSql::Query_expressionContext* ctx) { return ctx->set_op() != nullptr; }

bool HasClauses(HalvaneSql::Query_expressionContext* ctx) {
  return ctx->order_by() != nullptr || ctx->limit() != nullptr;
}

}  // namespace

common::Result<std::unique_ptr<QueryStatement>> Builder::QueryStatementAst(
    HalvaneSql::Query_statementContext* ctx) {
  std::string hint;
  if (ctx->table_hint_expression() != nullptr) {
    hint = TableHintExpressionToString(ctx->table_hint_expression());
  }
  auto query = QueryExpressionAst(ctx->query_expression());
  if (!query.ok()) return std::move(query).error();
  // A statement-level join hint is parsed but not kept.
  return std::make_unique<QueryStatement>(GetAbstractAstNode(ctx), std::move(hint),
                                          std::move(*query));
}

common::Result<std::unique_ptr<QueryExpression>> Builder::QueryExpressionAst(
    HalvaneSql::Query_expressionContext* ctx) {
  DepthGuard guard(*this);
  if (guard.TooDeep()) return NestedTooDeeply(ctx);
  auto body = QueryExpressionBodyAst(ctx);
  if (!body.ok()) return body;
  return WithClausesAst(std::move(*body), ctx->order_by(), ctx->limit());
}

common::Result<std::unique_ptr<QueryExpression>> Builder::QueryExpressionBodyAst(
    HalvaneSql::Query_expressionContext* ctx) {
  if (ctx->select_() != nullptr) {
    auto select = SelectAst(ctx->select_());
    if (!select.ok()) return std::move(select).error();
    auto query = std::make_unique<QueryExpression>(GetAbstractAstNode(ctx));
    query->Type = QueryExpressionTypeSelect;
    query->Select = std::move(*select);
    return query;
  }
  if (IsSetOperation(ctx)) return SetOperationChainAst(ctx);
  // ( query_expression ): no node of its own.
  HalvaneSql::Query_expressionContext* inner = ctx->query_expression(0);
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
  // The chain becomes one level of nesting per operand.
  std::deque<DepthGuard> levels;
  HalvaneSql::Query_expressionContext* node = ctx;
  HalvaneSql::Query_expressionContext* last = nullptr;
  while (last == nullptr) {
    HalvaneSql::Query_expressionContext* left = node->query_expression(0);
    HalvaneSql::Query_expressionContext* right = node->query_expression(1);
    if (left == nullptr || right == nullptr) return Unexpected("query_expression");
    if (levels.emplace_back(*this).TooDeep()) return NestedTooDeeply(node);
    auto operand = QueryExpressionAst(left);
    if (!operand.ok()) return operand;
    operands.push_back(std::move(*operand));
    auto operation = SetOpToInt(node->set_op());
    if (!operation.ok()) return std::move(operation).error();
    operations.push_back(*operation);
    if (IsSetOperation(right) && !HasClauses(right)) {
      node = right;
    } else {
      last = right;
    }
  }

  // ORDER BY and LIMIT written after the last operand belong to the chain,
  // unless the chain carries clauses of its own.
  HalvaneSql::Order_byContext* order_by = ctx->order_by();
  HalvaneSql::LimitContext* limit = ctx->limit();
  const bool hoist = !HasClauses(ctx) && HasClauses(last) && !IsSetOperation(last);
  if (hoist) {
    order_by = last->order_by();
    limit = last->limit();
    auto operand = QueryExpressionBodyAst(last);
    if (!operand.ok()) return operand;
    operands.push_back(std::move(*operand));
  } else {
    auto operand = QueryExpressionAst(last);
    if (!operand.ok()) return operand;
    operands.push_back(std::move(*operand));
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
    auto built = OrderByAst(order_by);
    if (!built.ok()) return std::move(built).error();
    columns = std::move(*built);
  }
  std::unique_ptr<Limit> built_limit;
  if (limit != nullptr) {
    auto built = LimitAst(limit);
    if (!built.ok()) return std::move(built).error();
    built_limit = std::move(*built);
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
  const bool all = ctx->ALL() != nullptr;
  if (ctx->UNION() != nullptr) return all ? SetOperationUnionAll : SetOperationUnionDistinct;
  if (ctx->INTERSECT() != nullptr) {
    return all ? SetOperationIntersectAll : SetOperationIntersectDistinct;
  }
  if (ctx->EXCEPT() != nullptr) return all ? SetOperationExceptAll : SetOperationExceptDistinct;
  return Unexpected("set_op");
}

common::Result<std::vector<std::unique_ptr<OrderByColumn>>> Builder::OrderByAst(
    HalvaneSql::Order_byContext* ctx) {
  std::vector<std::unique_ptr<OrderByColumn>> columns;
  for (HalvaneSql::Order_by_columnContext* column : ctx->order_by_column()) {
    auto built = OrderByColumnAst(column);
    if (!built.ok()) return std::move(built).error();
    columns.push_back(std::move(*built));
  }
  return columns;
}

common::Result<std::unique_ptr<OrderByColumn>> Builder::OrderByColumnAst(
    HalvaneSql::Order_by_columnContext* ctx) {
  auto expression = ExpressionAst(ctx->expression());
  if (!expression.ok()) return std::move(expression).error();
  return std::make_unique<OrderByColumn>(GetAbstractAstNode(ctx), std::move(*expression),
                                         ctx->DESC() != nullptr);
}

common::Result<std::unique_ptr<Limit>> Builder::LimitAst(HalvaneSql::LimitContext* ctx) {
  auto count = IntLiteralToInt(ctx->INT_LITERAL(0));
  if (!count.ok()) return std::move(count).error();
  int64_t offset = 0;
  antlr4::tree::TerminalNode* offset_token = ctx->INT_LITERAL(1);
  if (offset_token != nullptr) {
    auto value = IntLiteralToInt(offset_token);
    if (!value.ok()) return std::move(value).error();
    offset = *value;
  }
  return std::make_unique<Limit>(GetAbstractAstNode(ctx), *count, offset_token != nullptr, offset);
}

common::Result<std::unique_ptr<Select>> Builder::SelectAst(HalvaneSql::Select_Context* ctx) {
  auto select = std::make_unique<Select>(GetAbstractAstNode(ctx));
  const TokensAndRules children = GetTokensAndRules(ctx);
  select->AsStruct = children.HasRule(HalvaneSql::RuleAs_struct);

  auto columns = SelectColumnListAst(ctx->select_column_list());
  if (!columns.ok()) return std::move(columns).error();
  select->SelectColumnList = std::move(*columns);

  if (children.HasRule(HalvaneSql::RuleFrom)) {
    auto from = FromAst(ctx->from());
    if (!from.ok()) return std::move(from).error();
    select->From = std::move(*from);
  }
  if (children.HasRule(HalvaneSql::RuleWhere)) {
    auto where = WhereAst(ctx->where());
    if (!where.ok()) return std::move(where).error();
    select->WhereExpression = std::move(*where);
  }
  if (children.HasRule(HalvaneSql::RuleGroup_by)) {
    auto group_by = GroupByAst(ctx->group_by());
    if (!group_by.ok()) return std::move(group_by).error();
    select->GroupByExpressionList = std::move(*group_by);
  }
  if (children.HasRule(HalvaneSql::RuleHaving)) {
    auto having = HavingAst(ctx->having());
    if (!having.ok()) return std::move(having).error();
    select->HavingExpression = std::move(*having);
  }

  if (children.HasToken(parsegen::kTokenAll)) {
    select->SetOperation = SelectSetOperationAll;
  } else if (children.HasToken(parsegen::kTokenDistinct)) {
    select->SetOperation = SelectSetOperationDistinct;
  }
  return select;
}

common::Result<std::unique_ptr<Expression>> Builder::WhereAst(HalvaneSql::WhereContext* ctx) {
  return ExpressionAst(ctx->expression());
}

common::Result<std::unique_ptr<Expression>> Builder::HavingAst(HalvaneSql::HavingContext* ctx) {
  return ExpressionAst(ctx->expression());
}

common::Result<std::vector<std::unique_ptr<Expression>>> Builder::GroupByAst(
    HalvaneSql::Group_byContext* ctx) {
  return ExpressionListAst(ctx->expression_list());
}

common::Result<std::vector<std::unique_ptr<SelectColumn>>> Builder::SelectColumnListAst(
    HalvaneSql::Select_column_listContext* ctx) {
  std::vector<std::unique_ptr<SelectColumn>> columns;
  for (HalvaneSql::Select_columnContext* column : ctx->select_column()) {
    auto built = SelectColumnAst(column);
    if (!built.ok()) return std::move(built).error();
    columns.push_back(std::move(*built));
  }
  return columns;
}

common::Result<std::unique_ptr<SelectColumn>> Builder::SelectColumnAst(
    HalvaneSql::Select_columnContext* ctx) {
  const NodeOrigin origin = GetAbstractAstNode(ctx);
  // The alias keeps the case typed.
  std::string alias = IdentToString(ctx->ident(), /*to_lower=*/false);
  if (ctx->expression() != nullptr) {
    auto expression = ExpressionAst(ctx->expression());
    if (!expression.ok()) return std::move(expression).error();
    return std::make_unique<SelectColumn>(origin, std::move(*expression), std::move(alias));
  }
  // `*` or path.*. A bare star takes the select column's position, so that a
  // message about it points there.
  std::unique_ptr<Path> path = ctx->path() != nullptr
                                   ? PathAst(ctx->path(), /*to_lower=*/true)
                                   : std::make_unique<Path>(origin, std::vector<std::string>{});
  path->Star = ctx->STAR() != nullptr;
  auto expression = std::make_unique<Expression>(origin, ExpressionTypePath);
  expression->Path = std::move(path);
  return std::make_unique<SelectColumn>(origin, std::move(expression), std::move(alias));
}

}  // namespace halvane::sql
