// Syntax-tree nodes of the schema-changing statements. Names are lower case
// as the builder makes them; a table name may be dotted. The nodes have no
// children; the leaf-first walks visit only the statement node itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sql/tree/ast.h"

namespace halvane::sql {

class DropTableStatement : public AbstractAstNode,
                           public AstNodeWithTable,
                           public SchemaChangeNode {
 public:
  // Requires: name is not null.
  DropTableStatement(NodeOrigin origin, std::unique_ptr<Path> name)
      : AbstractAstNode(std::move(origin)), Name(std::move(name)) {}

  // Outside HalvaneMode the table name must have one part.
  common::Status CheckSyntax(const SqlParserOptions& options) override;
  // The table must exist; returns no type.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  uint64_t GetHash() const override;

  std::unique_ptr<Path> GetTable() const override { return Name->Clone(); }
  AccessType GetTableAccessType() const override { return AccessTypeDeleteTable; }
  void SetTable(std::unique_ptr<Path> path) override;

  common::Status ApplySchemaChange(common::DatabaseSchema& schema) override;

  std::unique_ptr<Path> Name;
};

class DropIndexStatement : public AbstractAstNode, public SchemaChangeNode {
 public:
  DropIndexStatement(NodeOrigin origin, std::string name, int64_t name_placement)
      : AbstractAstNode(std::move(origin)), Name(std::move(name)), NamePlacement(name_placement) {}

  // The index must exist; returns no type.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  uint64_t GetHash() const override;

  common::Status ApplySchemaChange(common::DatabaseSchema& schema) override;

  std::string Name;
  int64_t NamePlacement = 0;  // character index of the name in the input
};

}  // namespace halvane::sql
