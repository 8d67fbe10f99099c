// The structural-hash seed of every syntax-tree node kind, in one table so
// that no two kinds can share a seed by accident. Hashes are never stored or
// exchanged, so the values may change freely; they only have to differ.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvane::sql {

enum class NodeKind : int {
  // statement root and names
  Path,
  SqlStatement,
  // console statements
  CreateInstanceStatement,
  DropInstanceStatement,
  DropDatabaseStatement,
  SetStatement,
  ShowStatement,
  // queries
  QueryStatement,
  QueryExpression,
  Select,
  SelectColumn,
  ExpressionSlice,
  From,
  FromItem,
  FromPath,
  ShortColumnName,
  Join,
  JoinHintExpression,
  JoinCondition,
  OrderByColumn,
  Limit,
  // expressions
  Expression,
  Literal,
  StructLiteral,
  StructField,
  Function,
  Conditional,
  WhenThen,
  // DDL
  CreateDatabaseStatement,
  CreateTableStatement,
  CreateIndexStatement,
  AlterTableStatement,
  ParsedTableAlteration,
  ParsedColumnDefinition,
  DropTableStatement,
  DropIndexStatement,
  // DML
  ExpressionDefault,
  InsertStatement,
  UpdateItem,
  UpdateStatement,
  DeleteStatement,
  SimpleTableReference,
};
inline constexpr size_t kNodeKindCount = static_cast<size_t>(NodeKind::SimpleTableReference) + 1;

// The fixed seed that a node kind's hash starts from.
uint64_t HashSeed(NodeKind kind);

}  // namespace halvane::sql
