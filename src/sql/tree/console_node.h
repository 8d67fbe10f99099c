// Syntax-tree nodes of the console's administrative statements: CREATE
// INSTANCE, DROP INSTANCE, DROP DATABASE, SET and SHOW. They have no children
// and no type; the console and the Spanner layer read their fields. Names are
// stored as the builder made them (instance and database names lower case,
// SHOW's entity name as typed).
#pragma once

#include <cstdint>
#include <string>

#include "sql/tree/ast.h"

namespace halvane::sql {

class CreateInstanceStatement : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::CreateInstanceStatement;
  NodeKind kind() const override { return kKind; }

  CreateInstanceStatement(NodeOrigin origin, std::string name)
      : AbstractAstNode(std::move(origin)), Name(std::move(name)) {}

  // The instance ID must have 2 to 64 characters.
  common::Status CheckSyntax(const SqlParserOptions& options) override;
  void GenerateSql(GenerateSqlContext& context) const override;

  std::string Name;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

class DropInstanceStatement : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::DropInstanceStatement;
  NodeKind kind() const override { return kKind; }

  DropInstanceStatement(NodeOrigin origin, std::string name)
      : AbstractAstNode(std::move(origin)), Name(std::move(name)) {}

  void GenerateSql(GenerateSqlContext& context) const override;

  std::string Name;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

class DropDatabaseStatement : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::DropDatabaseStatement;
  NodeKind kind() const override { return kKind; }

  DropDatabaseStatement(NodeOrigin origin, std::string name)
      : AbstractAstNode(std::move(origin)), Name(std::move(name)) {}

  void GenerateSql(GenerateSqlContext& context) const override;

  std::string Name;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

enum SetStatementType : int {
  SetStatementTypeConfig = 0,  // Key to Value, or to IntValue when Value is empty
  SetStatementTypeNodes = 1,   // a node count to IntValue
};

// No grammar rule produces it; the console reads it.
class SetStatement : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::SetStatement;
  NodeKind kind() const override { return kKind; }

  explicit SetStatement(NodeOrigin origin) : AbstractAstNode(std::move(origin)) {}

  void GenerateSql(GenerateSqlContext& context) const override;
  // Type and IntValue take no part.

  int Type = SetStatementTypeConfig;
  std::string Key;
  std::string Value;  // empty when the value is a number
  int64_t IntValue = 0;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

enum ShowStatementType : int {
  ShowStatementTypeProjects = 0,
  ShowStatementTypeProject = 1,
  ShowStatementTypeInstances = 2,
  ShowStatementTypeDatabases = 3,
  ShowStatementTypeConfigs = 4,
  ShowStatementTypeConfig = 5,
  ShowStatementTypeTables = 6,
  ShowStatementTypeInstance = 7,
  ShowStatementTypeDatabase = 8,
  ShowStatementTypeTable = 9,
  ShowStatementTypeInstanceConfigs = 10,
  ShowStatementTypeStatus = 11,
  ShowStatementTypeNodes = 12,
};

// The word of a show kind ("tables", "config", ...); empty for other codes.
std::string ShowStatementTypeToString(int type);

class ShowStatement : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::ShowStatement;
  NodeKind kind() const override { return kKind; }

  ShowStatement(NodeOrigin origin, int type, std::string entity_name)
      : AbstractAstNode(std::move(origin)), Type(type), EntityName(std::move(entity_name)) {}

  void GenerateSql(GenerateSqlContext& context) const override;

  int Type;
  std::string EntityName;  // empty when none was given

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

}  // namespace halvane::sql
