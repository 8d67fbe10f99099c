/*
 * Type-checks query statements, query expressions, select columns and selects, writes them back as
 * canonical SQL, hashes them and lists their children. A check starts at
 * QueryStatement::CheckTypes and goes down through QueryExpression to Select, which returns the
 * output row as a struct of named column types. Select::CheckTypes must run before QueryExpression
 * checks ORDER BY, because it creates the per-select TypeContext in context.ContextFromSelect, and
 * ORDER BY is checked there. That context also gathers GROUP BY coverage through
 * CoverGroupByExpression; Select then checks each select column against it. GenerateSql writes a
 * chain of one set operation flat rather than nesting it once per operand.
 */
#include "sql/tree/select_node.h"

#include <utility>
#include <vector>

#include "common/hash.h"
#include "common/type_rules.h"
#include "common/utf8.h"
#include "sql/tree/expression_node.h"
#include "sql/tree/from_item_node.h"
#include "sql/tree/operator.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

using common::DataTypePtr;
using common::StructTypePtr;

// The keywords of a set operation; empty for SetOperationNone.
std::pair<const char*, const char*> SetOperationKeywords(int operation) {
  // Any value not listed, SetOperationNone included, reaches the null pair below; GenerateSql then
  // writes the operands with no keyword between them.
  switch (operation) {
    case SetOperationUnionAll:
      return {"union", "all"};
    case SetOperationUnionDistinct:
      return {"union", "distinct"};
    case SetOperationIntersectAll:
      return {"intersect", "all"};
    case SetOperationIntersectDistinct:
      return {"intersect", "distinct"};
    case SetOperationExceptAll:
      return {"except", "all"};
    case SetOperationExceptDistinct:
      return {"except", "distinct"};
  }
  return {nullptr, nullptr};
}

// The row type of a set operation: the left names with each column pair's
// common type, or null when the rows do not meet. int64 and float64 meet in
// either order, as the service accepts both.
DataTypePtr CombineSetOperationRows(const DataTypePtr& left, const DataTypePtr& right) {
  // Rows with different column counts never meet, so a two-column query against a three-column one
  // is reported as mismatched types.
  if (left->StructTypes.size() != right->StructTypes.size()) return nullptr;
  DataTypePtr row = common::NewDataType(common::DataTypeStruct);
  for (size_t i = 0; i < left->StructTypes.size(); ++i) {
    const StructTypePtr& l = left->StructTypes[i];
    const StructTypePtr& r = right->StructTypes[i];
    DataTypePtr common_type = common::CompatibleDataTypePairCoerceable(
        l->Type, r->Type, /*coerceableBothWays=*/true, /*structNestedArrays=*/true);
    if (common_type == nullptr) return nullptr;
    row->StructTypes.push_back(
        std::make_shared<common::StructType>(common::StructType{l->Name, common_type}));
  }
  return row;
}

// Whether `left`, the left operand of a set operation `operation`, goes on
// with the same chain: the same operation, with no ORDER BY or LIMIT of its
// own.
bool ContinuesChain(const QueryExpression& left, int operation) {
  // For (A union all B) union all C, the left node is itself a UNION ALL with no ORDER BY or
  // LIMIT, so it continues the chain. A UNION DISTINCT or a LIMIT on it ends the chain there, and
  // that node becomes one parenthesised operand.
  return left.Type == QueryExpressionTypeSetOperation && left.SetOperation == operation &&
         !left.OrderByColumnList.has_value() && left.Limit == nullptr;
}

// A query in parentheses, one level deeper: an operand of a set operation
// or a parenthesised query.
void GenerateInParentheses(const QueryExpression& operand, GenerateSqlContext& context) {
  context.AddLeftParenthesis().IncrementIndentation();
  operand.GenerateSql(context);
  context.AddRightParenthesis().DecrementIndentation();
}

bool IsStruct(const DataTypePtr& type) {
  return type != nullptr && type->BaseType == common::DataTypeStruct;
}

// Lays out a list one item per line when it has more than one item, else on
// the keyword's line after a blank.
template <typename T>
void GenerateItemList(const std::vector<std::unique_ptr<T>>& items, GenerateSqlContext& context) {
  // An empty list skips this branch, and the loop below then writes nothing.
  if (items.size() == 1) {
    context.AddSpace();
    items[0]->GenerateSql(context);
    return;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    context.AddNewline();
    items[i]->GenerateSql(context);
    if (i + 1 < items.size()) context.AddComma();
  }
}

}  // namespace

// Each column type is rendered by DDLString, joined by ", " inside parentheses. A missing column
// entry passes null to DDLString rather than being skipped, so positions still line up with the
// query's columns.
std::string StructTypeListString(const common::DataType& row) {
  std::string out = "(";
  for (size_t i = 0; i < row.StructTypes.size(); ++i) {
    if (i > 0) out += ", ";
    out += common::DDLString(row.StructTypes[i] == nullptr ? nullptr : row.StructTypes[i]->Type);
  }
  return out + ")";
}

// ---- QueryStatement ----

QueryStatement::QueryStatement(NodeOrigin origin, std::string table_hint,
                               std::unique_ptr<sql::QueryExpression> query_expression)
    : AbstractAstNode(std::move(origin)),
      TableHint(std::move(table_hint)),
      QueryExpression(std::move(query_expression)) {}
QueryStatement::~QueryStatement() = default;

DataTypeResult QueryStatement::CheckTypes(TypeContext& context) {
  HV_ASSIGN_OR_RETURN(auto row, QueryExpression->CheckTypes(context));
  // The query-expression checks shown here always build a struct row, so any other result is an
  // internal error rather than a user one.
  if (!IsStruct(row)) return common::Error::Internal("expected a struct");
  for (const StructTypePtr& column : row->StructTypes) {
    const DataTypePtr& type = column->Type;
    // Only the top level is checked: a struct column is rejected, and an array is rejected only
    // when its elements are structs. A column with no type passes.
    if (IsStruct(type)) return Errorf("A struct value cannot be returned as a column value.");
    if (type != nullptr && type->BaseType == common::DataTypeArray && IsStruct(type->ArrayType)) {
      return Errorf("An array returned in a query cannot contain a nested struct.");
    }
  }
  return row;
}

void QueryStatement::GenerateSql(GenerateSqlContext& context) const {
  QueryExpression->GenerateSql(context);
}

// TableHint is not a node, so it is hashed in ComputeHash but is never listed as a child.
void QueryStatement::AppendChildren(std::vector<AstNode*>& out) {
  out.push_back(QueryExpression.get());
  if (JoinHintExpression != nullptr) out.push_back(JoinHintExpression.get());
}

uint64_t QueryStatement::ComputeHash(uint64_t seed) const {
  uint64_t h =
      common::HashCombine({seed, common::HashString(TableHint), QueryExpression->GetHash()});
  if (JoinHintExpression != nullptr) h = common::HashCombine({h, JoinHintExpression->GetHash()});
  return h;
}

// ---- QueryExpression ----

QueryExpression::QueryExpression(NodeOrigin origin) : AbstractAstNode(std::move(origin)) {}
QueryExpression::~QueryExpression() = default;

DataTypeResult QueryExpression::CheckTypes(TypeContext& context) {
  if (Type == QueryExpressionTypeSetOperation) {
    if (SetOperation == SetOperationNone) {
      return Errorf("A UNION between query expressions requires either ALL or DISTINCT.");
    }
    // The left operand is checked before the right, in the same context, and the first error is
    // returned as it stands.
    HV_ASSIGN_OR_RETURN(auto left, Left->CheckTypes(context));
    HV_ASSIGN_OR_RETURN(auto right, Right->CheckTypes(context));
    if (!IsStruct(left) || !IsStruct(right)) return common::Error::Internal("expected a struct");
    DataTypePtr row = CombineSetOperationRows(left, right);
    if (row == nullptr) {
      return Errorf(
          "Mismatched types in Select query expression union. The first query has types {} and "
          "the second has types {}.",
          StructTypeListString(*left), StructTypeListString(*right));
    }
    // ORDER BY after a set operation is not checked.
    return row;
  }
  // The inner query is checked in the caller's context. ORDER BY after the parentheses is checked
  // in a fresh context whose output type is the inner row.
  if (Type == QueryExpressionTypeParenthesized) {
    HV_ASSIGN_OR_RETURN(auto row, Left->CheckTypes(context));
    // Clauses after the parentheses see the query's output columns only.
    TypeContext outside = context.GetNewTypeContext();
    outside.SetOutputType(row);
    HV_RETURN_IF_ERROR(checkOrderByTypes(outside));
    return row;
  }
  // Select::CheckTypes leaves its own context in context.ContextFromSelect with the output row set
  // on it. ORDER BY is checked in that context, so it sees the FROM columns and that row.
  HV_ASSIGN_OR_RETURN(auto row, Select->CheckTypes(context));
  TypeContext* own = context.ContextFromSelect.get();
  if (own == nullptr) return common::Error::Internal("select left no type context");
  HV_RETURN_IF_ERROR(checkOrderByTypes(*own));
  return row;
}

common::Status QueryExpression::checkOrderByTypes(TypeContext& context) {
  if (!OrderByColumnList.has_value() || OrderByColumnList->empty()) return common::OkStatus();
  // The flag is set for the whole list and cleared on the error path and on the success path
  // alike, so the context is never left in ORDER BY mode. An absent or empty list never touches
  // it.
  context.InOrderBy = true;
  for (const auto& column : *OrderByColumnList) {
    auto type = column->CheckTypes(context);
    if (!type.ok()) {
      context.InOrderBy = false;
      return std::move(type).error();
    }
  }
  context.InOrderBy = false;
  return common::OkStatus();
}

void QueryExpression::GenerateSql(GenerateSqlContext& context) const {
  if (Type == QueryExpressionTypeSetOperation) {
    // The tree groups a chain of one operation from the left, one node per
    // operand; it is written flat, as it reads, so that its text does not
    // nest once per operand. Where the operation changes, the chain so far
    // is one parenthesised operand: the service reads mixed operations only
    // when they are grouped.
    std::vector<const QueryExpression*> links = {this};
    // links holds this node and each left operand that continues the chain, outermost first. For
    // ((A u B) u C) u D, links is [top, middle, bottom], and bottom->Left is A.
    while (ContinuesChain(*links.back()->Left, SetOperation)) {
      links.push_back(links.back()->Left.get());
    }
    const auto [word, kind] = SetOperationKeywords(SetOperation);
    // The leftmost operand comes first. The links are then walked innermost first, so the right
    // operands follow in source order: A, B, C, D, each in parentheses.
    GenerateInParentheses(*links.back()->Left, context);
    for (auto link = links.rbegin(); link != links.rend(); ++link) {
      context.AddNewline();
      if (word != nullptr) context.AddKeyword(word).AddSpace().AddKeyword(kind);
      context.AddNewline();
      GenerateInParentheses(*(*link)->Right, context);
    }
  } else if (Type == QueryExpressionTypeParenthesized) {
    GenerateInParentheses(*Left, context);
  } else {
    Select->GenerateSql(context);
  }
  // ORDER BY and LIMIT belong to this node alone. A chain link that has its own is never merged
  // (see ContinuesChain), so these always follow the whole flattened chain.
  if (OrderByColumnList.has_value()) {
    context.AddNewline().AddKeyword("order").AddSpace().AddKeyword("by");
    // A single item stays on the ORDER BY line, so it needs no extra indentation; several items go
    // one per line, one level deeper.
    if (OrderByColumnList->size() == 1) {
      GenerateItemList(*OrderByColumnList, context);
    } else {
      context.IncrementIndentation();
      GenerateItemList(*OrderByColumnList, context);
      context.DecrementIndentation();
    }
  }
  if (Limit != nullptr) {
    context.AddNewline();
    Limit->GenerateSql(context);
  }
}

// The order is operands or select first, then the ORDER BY items, then the limit. For a set
// operation the left operand comes before the right.
void QueryExpression::AppendChildren(std::vector<AstNode*>& out) {
  if (Type == QueryExpressionTypeSetOperation) {
    out.push_back(Left.get());
    out.push_back(Right.get());
  } else if (Type == QueryExpressionTypeParenthesized) {
    out.push_back(Left.get());
  } else {
    out.push_back(Select.get());
  }
  if (OrderByColumnList.has_value()) {
    for (const auto& column : *OrderByColumnList) out.push_back(column.get());
  }
  if (Limit != nullptr) out.push_back(Limit.get());
}

// Type and SetOperation enter the hash for every kind of node. ORDER BY items are folded in one at
// a time, so reordering them changes the hash.
uint64_t QueryExpression::ComputeHash(uint64_t seed) const {
  const uint64_t x =
      common::HashCombine({seed, common::HashInt(Type), common::HashInt(SetOperation)});
  uint64_t h = 0;
  if (Type == QueryExpressionTypeSetOperation) {
    h = common::HashCombine({x, Left->GetHash(), Right->GetHash()});
  } else if (Type == QueryExpressionTypeParenthesized) {
    h = common::HashCombine({x, Left->GetHash()});
  } else {
    h = common::HashCombine({x, Select->GetHash()});
  }
  if (OrderByColumnList.has_value()) {
    for (const auto& column : *OrderByColumnList) h = common::HashCombine({h, column->GetHash()});
  }
  if (Limit != nullptr) h = common::HashCombine({h, Limit->GetHash()});
  return h;
}

// ---- SelectColumn ----

SelectColumn::SelectColumn(NodeOrigin origin, std::unique_ptr<sql::Expression> expression,
                           std::string alias)
    : AbstractAstNode(std::move(origin)),
      Expression(std::move(expression)),
      Alias(std::move(alias)) {}
SelectColumn::~SelectColumn() = default;

// This builds a throwaway struct for a column checked on its own. A star can add many fields, or
// none.
DataTypeResult SelectColumn::CheckTypes(TypeContext& context) {
  DataTypePtr row = common::NewDataType(common::DataTypeStruct);
  HV_RETURN_IF_ERROR(AppendTypes(context, *row));
  return row;
}

common::Status SelectColumn::AppendTypes(TypeContext& context, common::DataType& row) {
  const sql::Path* path = Expression->isPathExpression() ? Expression->Path.get() : nullptr;
  if (path != nullptr && path->Star) {
    DataTypePtr columns;
    // A bare * takes every column of the context. When the context has none (null), the check
    // below appends nothing and it is not an error.
    if (path->Elements.empty()) {
      columns = context.GetContextColumns();
    } else {
      // t.*, and a two-part table name's a.b.* as the table registered it.
      std::string name;
      // The path elements are joined with dots, so ["a", "b"] looks up "a.b".
      for (size_t i = 0; i < path->Elements.size(); ++i) {
        if (i > 0) name += '.';
        name += path->Elements[i];
      }
      columns = context.GetContextColumnsForPath(name);
      // A named star that the context cannot resolve is an error, unlike a bare star with no
      // columns.
      if (columns == nullptr) return Errorf("Could not find reference to '{}'.", name);
    }
    // The fields, not the struct: the context keeps growing its own.
    if (columns != nullptr) row.AppendStructTypes(*columns);
    return common::OkStatus();
  }
  HV_ASSIGN_OR_RETURN(auto type, Expression->CheckTypes(context));
  // A check that returns no type still adds a column, typed NULL, so the row keeps one field for
  // each non-star column.
  DataTypePtr column = type != nullptr ? type : common::NewDataType(common::DataTypeNull);
  std::string name = Alias;
  // The name is the alias, else the last element of a path, else empty. `t.x` gives "x" and `1 +
  // 2` gives "".
  if (name.empty() && path != nullptr) name = path->GetLastElement();
  row.StructTypes.push_back(
      std::make_shared<common::StructType>(common::StructType{std::move(name), std::move(column)}));
  return common::OkStatus();
}

void SelectColumn::GenerateSql(GenerateSqlContext& context) const {
  Expression->GenerateSql(context);
  if (!Alias.empty()) context.AddSpace().AddKeyword("as").AddSpace().AddIdent(QuotedName(Alias));
}

void SelectColumn::AppendChildren(std::vector<AstNode*>& out) { out.push_back(Expression.get()); }

uint64_t SelectColumn::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, Expression->GetHash(), common::HashString(Alias)});
}

const Path* SelectColumn::GetUncoveredPath(TypeContext& context) const {
  return Expression->GetUncoveredPath(context);
}

// ---- Select ----

Select::Select(NodeOrigin origin) : AbstractAstNode(std::move(origin)) {}
Select::~Select() = default;

// The order matters. FROM is checked first so its columns exist, then the select list, then WHERE,
// GROUP BY and HAVING against that output row, and last the coverage of each select column.
DataTypeResult Select::CheckTypes(TypeContext& context) {
  // The select's own level; an expression subquery still finds the columns
  // of the queries around it once its own FROM clause has none of a name.
  context.ContextFromSelect = std::make_unique<TypeContext>(context.GetNewCorrelatedTypeContext());
  TypeContext& own = *context.ContextFromSelect;

  if (From != nullptr) {
    HV_RETURN_IF_ERROR(From->CheckTypes(own));
  }

  DataTypePtr row = common::NewDataType(common::DataTypeStruct);
  for (const auto& column : SelectColumnList) {
    HV_RETURN_IF_ERROR(column->AppendTypes(own, *row));
  }
  // The row is set here, before WHERE, GROUP BY and HAVING are checked, and before QueryExpression
  // checks ORDER BY in this same context.
  own.SetOutputType(row);

  if (WhereExpression != nullptr) {
    HV_RETURN_IF_ERROR(WhereExpression->CheckTypes(own));
  }

  if (GroupByExpressionList.has_value() && !GroupByExpressionList->empty()) {
    own.IsAggregation = true;
    for (const auto& expression : *GroupByExpressionList) {
      HV_RETURN_IF_ERROR(expression->CheckTypes(own));
      // Coverage is recorded only after the expression's own check succeeds; an error returns
      // before anything is recorded.
      CoverGroupByExpression(*expression, own);
    }
  }

  if (HavingExpression != nullptr) {
    const bool grouped = GroupByExpressionList.has_value() && !GroupByExpressionList->empty();
    // HAVING without GROUP BY passes only when an earlier check in this select has set
    // IsAggregation on own.
    if (!grouped && !own.IsAggregation) {
      return Errorf("The HAVING clause requires GROUP BY or aggregation to be present.");
    }
    HV_RETURN_IF_ERROR(HavingExpression->CheckTypes(own));
  }

  // This runs after every other clause check, so an error from an earlier clause takes precedence
  // over this one.
  if (From == nullptr && SetOperation == SelectSetOperationDistinct) {
    return Errorf("Query without FROM clause cannot use SELECT DISTINCT.");
  }

  if (own.IsAggregation) {
    for (size_t i = 0; i < SelectColumnList.size(); ++i) {
      // A column covered by position, through GROUP BY n or an alias, is skipped. Otherwise its
      // first uncovered path, if any, is reported at that path's origin.
      if (own.IsAggCoveredColumnIndex(static_cast<int64_t>(i))) continue;
      if (const Path* uncovered = SelectColumnList[i]->GetUncoveredPath(own)) {
        return uncovered->Errorf(
            "You're attempting to select {} in this query, which is neither aggregated nor "
            "grouped.",
            uncovered->String());
      }
    }
  }
  return row;
}

void Select::CoverGroupByExpression(const sql::Expression& expression, TypeContext& context) const {
  if (expression.isPathExpression()) {
    // A path covers the column it names.
    auto column = context.ResolveColumn(*expression.Path);
    // A name that fails to resolve is ignored here; it records no coverage and raises no error.
    if (column.ok() && column->has_value()) context.AddAggCoveredColumn(**column);
    // A name that no FROM column has but a select alias does (`date(ts) as
    // day ... group by day`) groups by that column, as its position would.
    if (expression.Path->GetNumElements() != 1) return;
    const std::string name = common::FoldLower(expression.Path->Elements[0]);
    // A FROM column with the same case-folded name takes precedence over the alias. If both a
    // column and an alias are named day, GROUP BY day covers the column only.
    for (const common::StructTypePtr& column : context.GetContextColumns()->StructTypes) {
      if (column != nullptr && common::FoldLower(column->Name) == name) return;
    }
    for (size_t i = 0; i < SelectColumnList.size(); ++i) {
      // The first alias that matches, by position and with case folded, is the one covered.
      if (common::FoldLower(SelectColumnList[i]->Alias) == name) {
        CoverSelectColumn(i, context);
        return;
      }
    }
    return;
  }
  if (std::optional<int64_t> n = expression.isLiteralIntExpression()) {
    // A number names a select column, counted from 1; others cover nothing.
    if (*n >= 1 && *n <= static_cast<int64_t>(SelectColumnList.size())) {
      CoverSelectColumn(static_cast<size_t>(*n - 1), context);
    }
    return;
  }
  // Any other expression is recorded by its tree hash, so a select expression is matched by an
  // equal hash rather than by its text.
  context.AddAggCoveredHash(expression.GetHash());
}

void Select::CoverSelectColumn(size_t i, TypeContext& context) const {
  // The position is covered first. The column's underlying path or hash is then covered too, so an
  // expression elsewhere that uses the same column or subtree is also treated as covered.
  context.AddAggCoveredColumnIndex(static_cast<int64_t>(i));
  const sql::Expression& column = *SelectColumnList[i]->Expression;
  if (column.isPathExpression()) {
    auto resolved = context.ResolveColumn(*column.Path);
    if (resolved.ok() && resolved->has_value()) context.AddAggCoveredColumn(**resolved);
  } else {
    context.AddAggCoveredHash(column.GetHash());
  }
}

void Select::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("select");
  if (SetOperation == SelectSetOperationAll) context.AddSpace().AddKeyword("all");
  if (SetOperation == SelectSetOperationDistinct) context.AddSpace().AddKeyword("distinct");
  if (AsStruct) context.AddSpace().AddKeyword("as").AddSpace().AddKeyword("struct");
  context.IncrementIndentation();
  GenerateItemList(SelectColumnList, context);
  context.DecrementIndentation();
  if (From != nullptr) {
    context.AddNewline();
    From->GenerateSql(context);
  }
  if (WhereExpression != nullptr) {
    context.AddNewline().AddKeyword("where");
    context.SetInWhereClause();
    // A top-level AND or OR starts on its own indented line under "where"; any other condition
    // stays on the "where" line after a space.
    const bool block = WhereExpression->Type == ExpressionTypeOperatorMiddle &&
                       (WhereExpression->Operator == OP_AND || WhereExpression->Operator == OP_OR);
    if (block) {
      context.IncrementIndentation().AddNewline();
    } else {
      context.AddSpace();
    }
    WhereExpression->GenerateSql(context);
    // The WHERE flag is cleared before the indentation is undone, and the order of the two does
    // not change the output.
    context.ClearInWhereClause();
    if (block) context.DecrementIndentation();
  }
  if (GroupByExpressionList.has_value() && !GroupByExpressionList->empty()) {
    // GROUP BY items stay on one line, joined by commas, unlike the select list.
    context.AddNewline().AddKeyword("group").AddSpace().AddKeyword("by").AddSpace();
    for (size_t i = 0; i < GroupByExpressionList->size(); ++i) {
      if (i > 0) context.AddComma().AddSpace();
      (*GroupByExpressionList)[i]->GenerateSql(context);
    }
  }
  if (HavingExpression != nullptr) {
    context.AddNewline().AddKeyword("having").AddSpace();
    HavingExpression->GenerateSql(context);
  }
}

// The order is select columns, FROM, WHERE, GROUP BY items and HAVING. The hash below folds in
// these same parts in this same order.
void Select::AppendChildren(std::vector<AstNode*>& out) {
  AppendNodes(out, SelectColumnList);
  if (From != nullptr) out.push_back(From.get());
  if (WhereExpression != nullptr) out.push_back(WhereExpression.get());
  if (GroupByExpressionList.has_value()) {
    for (const auto& e : *GroupByExpressionList) out.push_back(e.get());
  }
  if (HavingExpression != nullptr) out.push_back(HavingExpression.get());
}

uint64_t Select::ComputeHash(uint64_t seed) const {
  uint64_t h =
      common::HashCombine({seed, common::HashBool(AsStruct), common::HashInt(SetOperation)});
  for (const auto& column : SelectColumnList) h = common::HashCombine({h, column->GetHash()});
  if (From != nullptr) h = common::HashCombine({h, From->GetHash()});
  if (WhereExpression != nullptr) h = common::HashCombine({h, WhereExpression->GetHash()});
  if (GroupByExpressionList.has_value()) {
    // GROUP BY is hashed as one slice hash rather than item by item, and only when the list is
    // present.
    h = common::HashCombine({h, GetExpressionSliceHash(*GroupByExpressionList)});
  }
  if (HavingExpression != nullptr) h = common::HashCombine({h, HavingExpression->GetHash()});
  return h;
}

}  // namespace halvane::sql
