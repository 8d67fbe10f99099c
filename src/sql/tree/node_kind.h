// The kind table of the syntax tree: every node kind with its name and the
// seed its structural hash starts from, in one table so that no two kinds can
// share a seed by accident. Hashes are never stored or exchanged, so the seeds
// may change freely; they only have to differ. Built at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace halvane::sql {

// One per node class. ExpressionSlice is no node: it seeds the hash of a list
// of expressions (GetExpressionSliceHash).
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
  WithOffset,
  ShortColumnName,
  Join,
  JoinHintExpression,
  JoinCondition,
  OrderByColumn,
  Limit,
  // expressions
  Expression,
  Literal,
  FloatLiteral,
  DateLiteral,
  TimestampLiteral,
  StringLiteral,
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

// The kind's name as its class is named ("Path", "SqlStatement"), for
// internal errors.
std::string_view NodeKindName(NodeKind kind);

}  // namespace halvane::sql
