// Syntax-tree nodes of value expressions: Expression (literals, column paths,
// parameters, operators, array access, subqueries, function calls and CASE)
// and the literal nodes Literal, FloatLiteral, DateLiteral, TimestampLiteral,
// StructLiteral and StructField, with their type checks, hashes and canonical
// text.
//
// Ownership as in ast.h: a node owns its children. Two things change after
// building: cached hashes, and the element type that type checking stores
// into an array literal written without one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/data_type.h"
#include "sql/tree/ast.h"
#include "sql/tree/string_literal.h"
#include "sql/tree/timestamp_scanner.h"

namespace halvane::sql {

class Conditional;
class Expression;
class Function;
class Literal;
class Select;
class StructField;

// Expression kinds (Expression::Type).
enum ExpressionType : int {
  ExpressionTypeLiteral = 0,
  ExpressionTypeOperatorMiddle = 1,  // two or more operands; see Operands
  ExpressionTypeOperatorBefore = 2,
  ExpressionTypeOperatorAfter = 3,
  ExpressionTypePath = 4,
  ExpressionTypeArrayAccess = 5,
  ExpressionTypeParameter = 6,
  ExpressionTypeSubquery = 7,       // (SELECT ...)
  ExpressionTypeArraySubquery = 8,  // ARRAY(SELECT ...)
  ExpressionTypeExistsSubquery = 9,
  ExpressionTypeFunction = 10,
  ExpressionTypeConditional = 11,
};

class Expression : public AbstractAstNode, public AstNodeWithColumnPath {
 public:
  static constexpr NodeKind kKind = NodeKind::Expression;
  NodeKind kind() const override { return kKind; }

  Expression(NodeOrigin origin, int type);
  ~Expression() override;

  // The expression's SQL type. An untyped query parameter types as null;
  // every operator and literal that needs its operand's type refuses it with
  // a positioned error.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;
  // "x %s x", "%s x", "x %s" with the operator's spelling for the operator
  // kinds; empty for the others.
  std::string Label() const override;

  const sql::Path* GetColumnPath() const override;
  void SetColumnPath(std::unique_ptr<sql::Path> path) override;

  // The first column path inside the expression that the GROUP BY coverage
  // of `context` does not cover; null when everything is covered.
  const sql::Path* GetUncoveredPath(TypeContext& context) const;
  // The value of a literal of type int64; none for any other expression.
  std::optional<int64_t> isLiteralIntExpression() const;
  bool isPathExpression() const { return Type == ExpressionTypePath; }

  // The small fields first, together: a long list of values holds an
  // expression each.
  int Type;
  int Operator = 0;             // kinds 1, 2 and 3
  bool HasParentheses = false;  // written inside parentheses; generated so again
  // Operator operands in source order; for array access the array and the
  // index.
  std::vector<std::unique_ptr<Expression>> Operands;
  std::unique_ptr<sql::Literal> Literal;
  std::unique_ptr<sql::Path> Path;
  std::string Parameter;             // without its "@"
  std::unique_ptr<Select> Subquery;  // kinds 7, 8 and 9
  std::unique_ptr<sql::Function> Function;
  std::unique_ptr<sql::Conditional> Conditional;

 private:
  DataTypeResult CheckOperatorTypes(TypeContext& context);
  // The operator's type, with `first` as the checked type of its first
  // operand when not null.
  DataTypeResult CheckOperatorTypes(TypeContext& context, common::DataTypePtr first);
  DataTypeResult CheckArrayAccessTypes(TypeContext& context);
  // GetUncoveredPath of an expression that is no operator.
  const sql::Path* GetUncoveredPathOfOperand(TypeContext& context) const;
  DataTypeResult CheckSubqueryTypes(TypeContext& context);
  // An operator's text is written in two parts around its first operand's,
  // so that a chain is written without recursion down its first operands.
  struct OperatorLayout {
    bool parentheses = false;    // written ones, kept
    bool first_operand = false;  // the first operand follows; false after an error
    bool folded_zero = false;    // "-(0)": the negation of a folded zero
    bool was_big = false;        // the AND/OR layout around this one
    bool opens_block = false;    // an AND/OR block opens here
    bool big = false;            // one operand a line
  };
  OperatorLayout GenerateBeforeFirstOperand(GenerateSqlContext& context) const;
  void GenerateAfterFirstOperand(GenerateSqlContext& context, const OperatorLayout& layout) const;
  // Binary, BETWEEN and IN forms, from the operator on, with the layout of
  // AND and OR blocks.
  void GenerateMiddleOperatorRest(GenerateSqlContext& context, const OperatorLayout& layout) const;
  // Every kind but the operators.
  void GenerateOne(GenerateSqlContext& context) const;
  // An AND or OR over another AND or OR, outside WHERE and outside any
  // block: it opens a block in parentheses on a new line.
  bool OpensLogicalBlock(const GenerateSqlContext& context) const;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// A FLOAT64 constant, printed as typed.
class FloatLiteral : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::FloatLiteral;
  NodeKind kind() const override { return kKind; }

  FloatLiteral(NodeOrigin origin, double value, std::string text)
      : AbstractAstNode(std::move(origin)), Float(value), String(std::move(text)) {}

  void GenerateSql(GenerateSqlContext& context) const override;

  double Float = 0;
  std::string String;  // the literal exactly as typed

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

class DateLiteral : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::DateLiteral;
  NodeKind kind() const override { return kKind; }

  DateLiteral(NodeOrigin origin, std::string date_string, std::chrono::sys_days date)
      : AbstractAstNode(std::move(origin)), DateString(std::move(date_string)), Date(date) {}

  void GenerateSql(GenerateSqlContext& context) const override;

  std::string DateString;  // the date text inside double quotes
  // The day itself: nanosecond time points end in 1677 and 2262, short of
  // the years a date may have.
  std::chrono::sys_days Date;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

class TimestampLiteral : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::TimestampLiteral;
  NodeKind kind() const override { return kKind; }

  TimestampLiteral(NodeOrigin origin, std::string timestamp_string, TimestampValue timestamp)
      : AbstractAstNode(std::move(origin)),
        TimestampString(std::move(timestamp_string)),
        Timestamp(std::move(timestamp)) {}

  void GenerateSql(GenerateSqlContext& context) const override;

  std::string TimestampString;  // the text without quotes
  TimestampValue Timestamp;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

class StructLiteral : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::StructLiteral;
  NodeKind kind() const override { return kKind; }

  // Requires: type is a struct type (with no fields when none was declared).
  StructLiteral(NodeOrigin origin, common::DataTypePtr type);
  ~StructLiteral() override;

  // A new struct type named by the fields' AS names; the declared type, when
  // it has fields, fixes their number and types.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  common::DataTypePtr DataType;  // shared with the owning Literal
  std::vector<std::unique_ptr<StructField>> Fields;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

class StructField : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::StructField;
  NodeKind kind() const override { return kKind; }

  StructField(NodeOrigin origin, std::string name, std::unique_ptr<sql::Expression> expression);
  ~StructField() override;

  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  std::string Name;  // as typed after AS; empty when none
  std::unique_ptr<sql::Expression> Expression;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// A constant of any SQL type; DataType's base type selects the field used.
class Literal : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::Literal;
  NodeKind kind() const override { return kKind; }

  Literal(NodeOrigin origin, common::DataTypePtr type);
  ~Literal() override;

  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  common::DataTypePtr DataType;
  int64_t Int = 0;  // int64 value; the date-part code of a date-part literal
  std::unique_ptr<sql::FloatLiteral> FloatLiteral;
  bool Bool = false;
  std::unique_ptr<sql::StringLiteral> StringLiteral;  // string and bytes values
  std::unique_ptr<sql::DateLiteral> DateLiteral;
  std::unique_ptr<sql::TimestampLiteral> TimestampLiteral;
  std::vector<std::unique_ptr<sql::Expression>> ExpressionList;  // array elements
  std::unique_ptr<sql::StructLiteral> StructLiteral;             // shares DataType

 private:
  void GenerateArray(GenerateSqlContext& context) const;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// Checks `e` for a part whose type its owner goes on with: a check that
// returns no type (a query parameter whose value has no SQL type) becomes a
// parse error at `e`.
DataTypeResult CheckTyped(Expression& e, TypeContext& context);

// The hash of a list of expressions: a fixed seed folded with each hash in
// order. Not cached.
uint64_t GetExpressionSliceHash(const std::vector<std::unique_ptr<Expression>>& expressions);

// The one-line length in bytes of one node (0 for null), as GetSqlLength
// measures it.
int64_t GetNodeSqlLength(const AstNode* node, const GenerateSqlContext& context);
// The one-line length in bytes of `nodes` generated one after another into a
// fresh context: what arrays, structs and function calls compare with their
// layout limits. `context` is the generation the nodes are measured for; it
// remembers each node's length for the rest of that generation.
int64_t GetSqlLength(const std::vector<const AstNode*>& nodes, const GenerateSqlContext& context);
template <typename T>
int64_t GetSqlLength(const std::vector<std::unique_ptr<T>>& nodes,
                     const GenerateSqlContext& context) {
  int64_t total = 0;
  for (const auto& n : nodes) total += GetNodeSqlLength(n.get(), context);
  return total;
}

}  // namespace halvane::sql
