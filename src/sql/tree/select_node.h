// Syntax-tree nodes of a query: the statement with its hints, the query
// expression (one SELECT or a set operation, each with its own ORDER BY and
// LIMIT), the SELECT block and one item of its select list. The FROM clause,
// ORDER BY items and LIMIT are in from_item_node.h.
//
// A parent owns its children. Type checking builds a fresh type context for
// each SELECT and leaves it in the caller's context (ContextFromSelect); it
// never changes a type object that the schema or a literal owns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sql/tree/ast.h"

namespace halvane::sql {

class Expression;
class From;
class JoinHintExpression;
class Limit;
class OrderByColumn;
class QueryExpression;
class Select;

enum QueryExpressionType : int {
  QueryExpressionTypeSelect = 0,
  QueryExpressionTypeSetOperation = 1,
  // A parenthesised query (Left) with an ORDER BY or LIMIT after the
  // parentheses that it cannot take itself: `(select ... limit 10) order by a`.
  QueryExpressionTypeParenthesized = 2,
};

// Set operations between query expressions. The grammar requires ALL or
// DISTINCT, so the builder makes only 1 to 6.
enum SetOperation : int {
  SetOperationNone = 0,
  SetOperationUnionAll = 1,
  SetOperationUnionDistinct = 2,
  SetOperationIntersectAll = 3,
  SetOperationIntersectDistinct = 4,
  SetOperationExceptAll = 5,
  SetOperationExceptDistinct = 6,
};

// SELECT, SELECT ALL, SELECT DISTINCT.
enum SelectSetOperation : int {
  SelectSetOperationNone = 0,
  SelectSetOperationAll = 1,
  SelectSetOperationDistinct = 2,
};

// A query statement. The statement-level hints are hashed but never written
// into the canonical text.
class QueryStatement : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::QueryStatement;
  NodeKind kind() const override { return kKind; }

  QueryStatement(NodeOrigin origin, std::string table_hint,
                 std::unique_ptr<sql::QueryExpression> query_expression);
  ~QueryStatement() override;

  // The row type of the query; refuses struct columns and arrays of structs.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  std::string TableHint;  // an index name or "_base_table"; empty when none
  std::unique_ptr<sql::JoinHintExpression> JoinHintExpression;  // the builder leaves it empty
  std::unique_ptr<sql::QueryExpression> QueryExpression;        // never null

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// One SELECT (Type QueryExpressionTypeSelect, Select set), a set operation
// (Left SetOperation Right) or a parenthesised query (Left), with the ORDER BY
// and LIMIT written after it.
class QueryExpression : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::QueryExpression;
  NodeKind kind() const override { return kKind; }

  explicit QueryExpression(NodeOrigin origin);
  ~QueryExpression() override;

  // The row type: the select's, the left names with the common types of a
  // set operation, or the parenthesised query's. ORDER BY is checked after a
  // SELECT only.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  // Checks the ORDER BY items in `context`, the select's own context.
  common::Status checkOrderByTypes(TypeContext& context);

  int Type = QueryExpressionTypeSelect;
  std::unique_ptr<sql::Select> Select;  // set for QueryExpressionTypeSelect
  // Absent (not merely empty) when no ORDER BY was written.
  std::optional<std::vector<std::unique_ptr<OrderByColumn>>> OrderByColumnList;
  std::unique_ptr<sql::Limit> Limit;
  std::unique_ptr<QueryExpression> Left;   // set operation and parenthesised query
  std::unique_ptr<QueryExpression> Right;  // set operation only
  int SetOperation = SetOperationNone;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// One item of a select list: an expression with an optional alias; `*` and
// t.* are path expressions whose path has Star set.
class SelectColumn : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::SelectColumn;
  NodeKind kind() const override { return kKind; }

  SelectColumn(NodeOrigin origin, std::unique_ptr<sql::Expression> expression, std::string alias);
  ~SelectColumn() override;

  // A struct of the column's fields: all columns of a star, else one field
  // named by the alias or the path's last element.
  DataTypeResult CheckTypes(TypeContext& context) override;
  // Checks the column as CheckTypes does and appends those fields to `row`,
  // a struct.
  common::Status AppendTypes(TypeContext& context, common::DataType& row);
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  // The first column path inside the item that GROUP BY does not cover.
  const Path* GetUncoveredPath(TypeContext& context) const;

  std::unique_ptr<sql::Expression> Expression;  // never null
  std::string Alias;                            // as typed; empty when none

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// One SELECT block.
class Select : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::Select;
  NodeKind kind() const override { return kKind; }

  explicit Select(NodeOrigin origin);
  ~Select() override;

  // Makes the select's own type context, stores it as the caller's
  // ContextFromSelect and returns the row type.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  bool AsStruct = false;
  int SetOperation = SelectSetOperationNone;
  std::vector<std::unique_ptr<SelectColumn>> SelectColumnList;  // at least one item
  std::unique_ptr<sql::From> From;
  std::unique_ptr<sql::Expression> WhereExpression;
  // Absent (not merely empty) when no GROUP BY was written.
  std::optional<std::vector<std::unique_ptr<sql::Expression>>> GroupByExpressionList;
  std::unique_ptr<sql::Expression> HavingExpression;

 private:
  // Records what one GROUP BY expression covers in the select's context.
  void CoverGroupByExpression(const sql::Expression& expression, TypeContext& context) const;
  // Covers select column `i` (from 0) as GROUP BY by position does.
  void CoverSelectColumn(size_t i, TypeContext& context) const;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// "(" the DDL text of each field's type, ", " between, ")", for the
// set-operation message.
std::string StructTypeListString(const common::DataType& row);

}  // namespace halvane::sql
