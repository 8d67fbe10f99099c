// Syntax-tree nodes of the data-changing statements INSERT, UPDATE and
// DELETE, and of their parts: a value that may be DEFAULT (ExpressionDefault),
// one assignment of an UPDATE (UpdateItem) and the table of an UPDATE or
// DELETE with its alias (SimpleTableReference).
//
// Ownership as in ast.h: a parent owns its children. Type checks register the
// target table's columns in the statement's type context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/table_schema.h"
#include "sql/tree/ast.h"

namespace halvane::sql {

class Expression;
class Select;

// A value of a VALUES row or of an UPDATE assignment: an expression or the
// keyword DEFAULT.
class ExpressionDefault : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::ExpressionDefault;
  NodeKind kind() const override { return kKind; }

  // Requires: expression is null exactly when is_default.
  ExpressionDefault(NodeOrigin origin, bool is_default,
                    std::unique_ptr<sql::Expression> expression);
  ~ExpressionDefault() override;

  // DEFAULT types as a new type of base type none, which the statements'
  // checks read as "the column's own type"; else the expression's type.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  bool IsDefault = false;
  std::unique_ptr<sql::Expression> Expression;  // null when IsDefault

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// The table of an UPDATE or DELETE, with its alias.
class SimpleTableReference : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::SimpleTableReference;
  NodeKind kind() const override { return kKind; }

  // Requires: table is not null.
  SimpleTableReference(NodeOrigin origin, std::unique_ptr<Path> table, std::string alias)
      : AbstractAstNode(std::move(origin)), Table(std::move(table)), Alias(std::move(alias)) {}

  // The table's columns as the type context registers a FROM item; registers
  // nothing itself.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override { out.push_back(Table.get()); }

  std::unique_ptr<Path> Table;  // lower case
  std::string Alias;            // lower case; empty when none was written

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

enum InsertStatementType : int {
  InsertStatementTypeValues = 0,
  InsertStatementTypeSelect = 1,
};

class InsertStatement : public AbstractAstNode, public AstNodeWithTable {
 public:
  static constexpr NodeKind kKind = NodeKind::InsertStatement;
  NodeKind kind() const override { return kKind; }

  // Requires: table is not null.
  InsertStatement(NodeOrigin origin, int type, std::unique_ptr<Path> table,
                  std::vector<std::unique_ptr<Path>> columns);
  ~InsertStatement() override;

  // Outside HalvaneMode the table name must have one part.
  common::Status CheckSyntax(const SqlParserOptions& options) override;
  // Every listed column exists, every key column is listed, each row fits
  // the columns; returns no type.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  std::unique_ptr<Path> GetTable() const override { return Table->Clone(); }
  AccessType GetTableAccessType() const override { return AccessTypeWrite; }
  void SetTable(std::unique_ptr<Path> path) override;

  // The last element of each listed column, in order.
  std::vector<std::string> GetColumnNames() const;

  int Type = InsertStatementTypeValues;
  std::unique_ptr<Path> Table;
  std::vector<std::unique_ptr<Path>> Columns;  // as written: case and back-quotes kept
  std::vector<std::vector<std::unique_ptr<ExpressionDefault>>> Values;  // values form
  std::unique_ptr<sql::Select> Select;                                  // select form

 private:
  // One row of values (or the SELECT's row) against the listed columns;
  // `nodes` carry the errors, one per value where the row has one.
  common::Status checkTypes(const common::DataType& expected, const common::DataType& actual,
                            const common::TableSchema& table,
                            const std::vector<const AbstractAstNode*>& nodes) const;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// One assignment of an UPDATE: column = value.
class UpdateItem : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::UpdateItem;
  NodeKind kind() const override { return kKind; }

  // Requires: column and value are not null.
  UpdateItem(NodeOrigin origin, std::unique_ptr<Path> column,
             std::unique_ptr<ExpressionDefault> value)
      : AbstractAstNode(std::move(origin)), Column(std::move(column)), Value(std::move(value)) {}

  // The type assigned: the column's for DEFAULT, float64 for an int64 into a
  // float64 column, else the value's.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override {
    out.push_back(Column.get());
    out.push_back(Value.get());
  }

  std::string GetShortColumnName() const { return Column->GetLastElement(); }

  std::unique_ptr<Path> Column;  // lower case; may be qualified
  std::unique_ptr<ExpressionDefault> Value;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

class UpdateStatement : public AbstractAstNode, public AstNodeWithTable {
 public:
  static constexpr NodeKind kKind = NodeKind::UpdateStatement;
  NodeKind kind() const override { return kKind; }

  // Requires: table_name and conditional are not null.
  UpdateStatement(NodeOrigin origin, std::unique_ptr<SimpleTableReference> table_name,
                  std::vector<std::unique_ptr<UpdateItem>> items,
                  std::unique_ptr<sql::Expression> conditional);
  ~UpdateStatement() override;

  // Outside HalvaneMode the table name must have one part.
  common::Status CheckSyntax(const SqlParserOptions& options) override;
  // The WHERE is BOOL (checked first) and every value fits its column;
  // returns no type.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  std::unique_ptr<Path> GetTable() const override { return TableName->Table->Clone(); }
  AccessType GetTableAccessType() const override { return AccessTypeWrite; }
  void SetTable(std::unique_ptr<Path> path) override;

  // The last element of each assigned column, in order.
  std::vector<std::string> GetUpdateColumns() const;

  std::unique_ptr<SimpleTableReference> TableName;
  std::vector<std::unique_ptr<UpdateItem>> UpdateItems;  // at least one
  std::unique_ptr<sql::Expression> Conditional;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

class DeleteStatement : public AbstractAstNode, public AstNodeWithTable {
 public:
  static constexpr NodeKind kKind = NodeKind::DeleteStatement;
  NodeKind kind() const override { return kKind; }

  // Requires: table_name and where are not null.
  DeleteStatement(NodeOrigin origin, std::unique_ptr<SimpleTableReference> table_name,
                  std::unique_ptr<sql::Expression> where);
  ~DeleteStatement() override;

  // Outside HalvaneMode the table name must have one part.
  common::Status CheckSyntax(const SqlParserOptions& options) override;
  // The WHERE must be BOOL; returns its type.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  std::unique_ptr<Path> GetTable() const override { return TableName->Table->Clone(); }
  AccessType GetTableAccessType() const override { return AccessTypeWrite; }
  void SetTable(std::unique_ptr<Path> path) override;

  std::unique_ptr<SimpleTableReference> TableName;
  std::unique_ptr<sql::Expression> Where;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

}  // namespace halvane::sql
