// Syntax-tree nodes of the schema-changing statements: CREATE DATABASE,
// CREATE TABLE, CREATE INDEX, ALTER TABLE (with its change and column
// definition parts), DROP TABLE and DROP INDEX. Names are lower case as the
// builder makes them; a table name may be dotted. The nodes have no children;
// the leaf-first walks visit only the statement node itself.
//
// Ownership: a node owns the schema records it holds. ApplySchemaChange hands
// the schema copies of them, so a later change to the schema (ALTER COLUMN)
// never shows through an earlier statement's node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/table_schema.h"
#include "sql/tree/ast.h"

namespace halvane::sql {

// The words a column name is back-quoted for in generated DDL (compared
// without regard to case).
bool IsDDLStatementToken(std::string_view name);

class CreateDatabaseStatement : public AbstractAstNode, public SchemaChangeNode {
 public:
  static constexpr NodeKind kKind = NodeKind::CreateDatabaseStatement;
  NodeKind kind() const override { return kKind; }

  CreateDatabaseStatement(NodeOrigin origin, std::string name)
      : AbstractAstNode(std::move(origin)), Name(std::move(name)) {}

  void GenerateSql(GenerateSqlContext& context) const override;

  // Names the schema and drops every user table; never fails.
  common::Status ApplySchemaChange(common::DatabaseSchema& schema) override;

  std::string Name;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

class CreateTableStatement : public AbstractAstNode,
                             public AstNodeWithTable,
                             public SchemaChangeNode {
 public:
  static constexpr NodeKind kKind = NodeKind::CreateTableStatement;
  NodeKind kind() const override { return kKind; }

  // Requires: schema is not null.
  CreateTableStatement(NodeOrigin origin, common::TableSchemaPtr schema)
      : AbstractAstNode(std::move(origin)), Schema(std::move(schema)) {}

  // Outside HalvaneMode the table name must have one part.
  common::Status CheckSyntax(const SqlParserOptions& options) override;
  void GenerateSql(GenerateSqlContext& context) const override;

  std::unique_ptr<Path> GetTable() const override;
  AccessType GetTableAccessType() const override { return AccessTypeCreateTable; }
  void SetTable(std::unique_ptr<Path> path) override;

  // Adds a copy of the table.
  common::Status ApplySchemaChange(common::DatabaseSchema& schema) override;

  common::TableSchemaPtr Schema;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

class CreateIndexStatement : public AbstractAstNode,
                             public AstNodeWithTable,
                             public SchemaChangeNode {
 public:
  static constexpr NodeKind kKind = NodeKind::CreateIndexStatement;
  NodeKind kind() const override { return kKind; }

  // Requires: index is not null.
  CreateIndexStatement(NodeOrigin origin, common::IndexSchemaPtr index)
      : AbstractAstNode(std::move(origin)), Index(std::move(index)) {}

  // Outside HalvaneMode the indexed table's name must have one part.
  common::Status CheckSyntax(const SqlParserOptions& options) override;
  void GenerateSql(GenerateSqlContext& context) const override;

  // The indexed table.
  std::unique_ptr<Path> GetTable() const override;
  AccessType GetTableAccessType() const override { return AccessTypeAlterTable; }
  void SetTable(std::unique_ptr<Path> path) override;

  // Adds a copy of the index to its table.
  common::Status ApplySchemaChange(common::DatabaseSchema& schema) override;

  common::IndexSchemaPtr Index;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// One column as written in CREATE TABLE, ADD COLUMN or ALTER COLUMN; its
// origin is the column name, where errors about the column are placed.
class ParsedColumnDefinition : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::ParsedColumnDefinition;
  NodeKind kind() const override { return kKind; }

  ParsedColumnDefinition(NodeOrigin origin, common::ColumnDefinitionPtr definition)
      : AbstractAstNode(std::move(origin)), ColumnDefinition(std::move(definition)) {}

  common::ColumnDefinitionPtr ColumnDefinition;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// The change of an ALTER TABLE.
class ParsedTableAlteration : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::ParsedTableAlteration;
  NodeKind kind() const override { return kKind; }

  ParsedTableAlteration(NodeOrigin origin, int64_t type)
      : AbstractAstNode(std::move(origin)), Type(type) {}

  // The change as a schema record; its column definition is the node's own
  // (shared).
  common::TableAlteration GetTableAlteration() const;

  int64_t Type;  // a common::TableAlterationType* code
  // Add and alter column only.
  std::unique_ptr<sql::ParsedColumnDefinition> ParsedColumnDefinition;
  std::string ColumnName;        // drop column only
  bool OnDeleteCascade = false;  // set on delete: CASCADE (true) or NO ACTION
  int64_t ColumnPlacement = 0;   // drop column: character index of the name

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

class AlterTableStatement : public AbstractAstNode,
                            public AstNodeWithTable,
                            public SchemaChangeNode {
 public:
  static constexpr NodeKind kKind = NodeKind::AlterTableStatement;
  NodeKind kind() const override { return kKind; }

  // Requires: table_name and alteration are not null.
  AlterTableStatement(NodeOrigin origin, std::unique_ptr<Path> table_name,
                      std::unique_ptr<sql::ParsedTableAlteration> alteration)
      : AbstractAstNode(std::move(origin)),
        TableName(std::move(table_name)),
        ParsedTableAlteration(std::move(alteration)) {}

  // Outside HalvaneMode the table name must have one part.
  common::Status CheckSyntax(const SqlParserOptions& options) override;
  // The table must exist and the change must fit it; returns no type.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;

  std::unique_ptr<Path> GetTable() const override { return TableName->Clone(); }
  AccessType GetTableAccessType() const override { return AccessTypeAlterTable; }
  void SetTable(std::unique_ptr<Path> path) override;

  common::Status ApplySchemaChange(common::DatabaseSchema& schema) override;

  std::unique_ptr<Path> TableName;
  std::unique_ptr<sql::ParsedTableAlteration> ParsedTableAlteration;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

class DropTableStatement : public AbstractAstNode,
                           public AstNodeWithTable,
                           public SchemaChangeNode {
 public:
  static constexpr NodeKind kKind = NodeKind::DropTableStatement;
  NodeKind kind() const override { return kKind; }

  // Requires: name is not null.
  DropTableStatement(NodeOrigin origin, std::unique_ptr<Path> name)
      : AbstractAstNode(std::move(origin)), Name(std::move(name)) {}

  // Outside HalvaneMode the table name must have one part.
  common::Status CheckSyntax(const SqlParserOptions& options) override;
  // The table must exist; returns no type.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;

  std::unique_ptr<Path> GetTable() const override { return Name->Clone(); }
  AccessType GetTableAccessType() const override { return AccessTypeDeleteTable; }
  void SetTable(std::unique_ptr<Path> path) override;

  // Finds the table as the check does, ignoring case.
  common::Status ApplySchemaChange(common::DatabaseSchema& schema) override;

  std::unique_ptr<Path> Name;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

class DropIndexStatement : public AbstractAstNode, public SchemaChangeNode {
 public:
  static constexpr NodeKind kKind = NodeKind::DropIndexStatement;
  NodeKind kind() const override { return kKind; }

  DropIndexStatement(NodeOrigin origin, std::string name, int64_t name_placement)
      : AbstractAstNode(std::move(origin)), Name(std::move(name)), NamePlacement(name_placement) {}

  // The index must exist; returns no type.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;

  common::Status ApplySchemaChange(common::DatabaseSchema& schema) override;

  std::string Name;
  int64_t NamePlacement = 0;  // character index of the name in the input

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

}  // namespace halvane::sql
