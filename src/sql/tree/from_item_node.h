// Syntax-tree nodes of the FROM clause (tables, UNNEST sources, sub-queries,
// joins with their hints and conditions) and of the ORDER BY items and LIMIT
// of a query expression.
//
// The type of one FROM source is a nested struct: one field per name the
// source is known by (its table path first, or the empty name; then its
// alias), each holding the same row struct of the source's columns. Checking
// a source registers its nested struct in the select's type context. A check
// builds new structs for what it returns and never changes a type object that
// the schema, a literal or another source owns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/tree/ast.h"

namespace halvane::sql {

class Expression;
class Function;
class Join;
class QueryExpression;

enum FromItemType : int {
  FromItemTypePath = 0,             // a table (FromPath with TableName)
  FromItemTypeJoin = 1,             // Join
  FromItemTypeQueryExpression = 2,  // a parenthesised query
  FromItemTypeArray = 3,            // UNNEST (FromPath with Unnest)
};

enum JoinType : int {
  JoinTypeInner = 0,
  JoinTypeCross = 1,
  JoinTypeFull = 2,
  JoinTypeFullOuter = 3,
  JoinTypeLeft = 4,
  JoinTypeLeftOuter = 5,
  JoinTypeRight = 6,
  JoinTypeRightOuter = 7,
};

enum JoinHintType : int {
  JoinHintTypeNone = 0,
  JoinHintTypeHashJoin = 1,
  JoinHintTypeLoopJoin = 2,
  JoinHintTypeApplyJoin = 3,
};

enum JoinConditionType : int {
  JoinConditionTypeOnExpression = 0,
  JoinConditionTypeUsing = 1,
};

// The name of a join kind in messages: "INNER JOIN", "LEFT OUTER JOIN", ...
std::string JoinTypeToString(int join_type);

// Writes `t@{force_index=hint}` after a table name; nothing for "".
void GenerateTableHintSql(const std::string& hint, GenerateSqlContext& context);

// The type of the column `name` (case folded) in the rows of a nested
// struct, searching its entries in order; null when none has it.
common::DataTypePtr lookupNestedColumn(const common::DataType& nested, const std::string& name);

// WITH OFFSET after a table or UNNEST source: one more INT64 column, named by
// the alias (unnamed without one).
class WithOffset : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::WithOffset;
  NodeKind kind() const override { return kKind; }

  WithOffset(NodeOrigin origin, std::string alias)
      : AbstractAstNode(std::move(origin)), Alias(std::move(alias)) {}

  void GenerateSql(GenerateSqlContext& context) const override;

  std::string Alias;  // lower case; empty when none

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// A table or UNNEST source with its hint, alias and WITH OFFSET.
class FromPath : public AbstractAstNode, public AstNodeWithTable {
 public:
  static constexpr NodeKind kKind = NodeKind::FromPath;
  NodeKind kind() const override { return kKind; }

  explicit FromPath(NodeOrigin origin);
  ~FromPath() override;

  // A table name has at most two parts; outside HalvaneMode a two-part name
  // must be under information_schema.
  common::Status CheckSyntax(const SqlParserOptions& options) override;
  // The source's nested struct.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  std::unique_ptr<Path> GetTable() const override;
  AccessType GetTableAccessType() const override { return AccessTypeRead; }
  void SetTable(std::unique_ptr<Path> path) override;

  std::unique_ptr<Path> TableName;  // null for UNNEST
  std::string TableHint;            // index name or "_base_table"; empty when none
  std::string Alias;                // lower case; empty when none
  std::unique_ptr<sql::WithOffset> WithOffset;
  std::unique_ptr<Function> Unnest;  // set for UNNEST only

 private:
  // The INT64 column that WITH OFFSET adds.
  common::StructTypePtr OffsetColumn() const;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// One source of a FROM clause.
class FromItem : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::FromItem;
  NodeKind kind() const override { return kKind; }

  FromItem(NodeOrigin origin, int type);
  ~FromItem() override;

  // The source's nested struct.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  int Type;
  std::unique_ptr<sql::FromPath> FromPath;                // kinds 0 and 3
  std::unique_ptr<sql::Join> Join;                        // kind 1
  std::unique_ptr<sql::QueryExpression> QueryExpression;  // kind 2
  std::string QueryExpressionAlias;                       // kind 2; lower case, may be empty

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// FROM with its comma-separated sources.
class From : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::From;
  NodeKind kind() const override { return kKind; }

  explicit From(NodeOrigin origin);
  ~From() override;

  // Registers every source in the select's context; returns no type.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  std::vector<std::unique_ptr<FromItem>> FromItemList;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// The hint after JOIN: @{join_type=..., force_join_order=...}.
class JoinHintExpression : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::JoinHintExpression;
  NodeKind kind() const override { return kKind; }

  JoinHintExpression(NodeOrigin origin, int join_type = JoinHintTypeNone,
                     bool force_join_order = false)
      : AbstractAstNode(std::move(origin)), JoinType(join_type), ForceJoinOrder(force_join_order) {}

  void GenerateSql(GenerateSqlContext& context) const override;

  int JoinType = JoinHintTypeNone;
  bool ForceJoinOrder = false;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// One column of a USING list.
class ShortColumnName : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::ShortColumnName;
  NodeKind kind() const override { return kKind; }

  ShortColumnName(NodeOrigin origin, std::string column)
      : AbstractAstNode(std::move(origin)), Column(std::move(column)) {}

  DataTypeResult CheckTypes(TypeContext& context) override;  // no type
  void GenerateSql(GenerateSqlContext& context) const override;

  std::string Column;  // lower case

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// ON expression or USING (columns).
class JoinCondition : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::JoinCondition;
  NodeKind kind() const override { return kKind; }

  JoinCondition(NodeOrigin origin, int type);
  ~JoinCondition() override;

  // ON: the expression's type. USING: no type (the join checks the columns).
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  int Type;
  std::unique_ptr<Expression> OnExpression;             // ON only
  std::vector<std::unique_ptr<ShortColumnName>> Using;  // USING only

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// A join of two sources; joins nest to the left, the right source never is
// one.
class Join : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::Join;
  NodeKind kind() const override { return kKind; }

  explicit Join(NodeOrigin origin);
  ~Join() override;

  // Registers both sides (the left only when it is no join itself) and
  // returns a new nested struct of the left entries followed by the right.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  std::unique_ptr<FromItem> LeftFrom;
  std::unique_ptr<FromItem> RightFrom;
  int JoinType = JoinTypeInner;
  std::unique_ptr<sql::JoinHintExpression> JoinHintExpression;
  std::unique_ptr<sql::JoinCondition> JoinCondition;
  // Where the join's words begin (join type, else HASH, else JOIN): the
  // missing-condition message points here.
  int64_t JoinPlacement = 0;

 private:
  // Registers the sources of this join (of the joins it holds too) in
  // `context`, appends the columns as `*` lists them to `columns` and the
  // sources' entries of the join's nested struct to `entries`. Both grow in
  // place, so that a chain of n joins costs n steps on either side.
  common::Status CheckJoin(TypeContext& context, std::vector<common::StructTypePtr>& columns,
                           std::vector<common::StructTypePtr>& entries);
  // One side of the join: a join recurses, any other source is checked and
  // registered.
  static common::Status CheckSource(FromItem& source, TypeContext& context,
                                    std::vector<common::StructTypePtr>& columns,
                                    std::vector<common::StructTypePtr>& entries);

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// One ORDER BY item; the direction is always written.
class OrderByColumn : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::OrderByColumn;
  NodeKind kind() const override { return kKind; }

  OrderByColumn(NodeOrigin origin, std::unique_ptr<sql::Expression> expression,
                bool direction_desc);
  ~OrderByColumn() override;

  DataTypeResult CheckTypes(TypeContext& context) override;  // the expression's type
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;

  std::unique_ptr<sql::Expression> Expression;  // never null
  bool DirectionDesc = false;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// LIMIT count [OFFSET offset].
class Limit : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::Limit;
  NodeKind kind() const override { return kKind; }

  Limit(NodeOrigin origin, int64_t count, bool has_offset, int64_t offset)
      : AbstractAstNode(std::move(origin)), Count(count), HasOffset(has_offset), Offset(offset) {}

  void GenerateSql(GenerateSqlContext& context) const override;

  int64_t Count = 0;
  bool HasOffset = false;
  int64_t Offset = 0;  // meaningful with HasOffset only

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

}  // namespace halvane::sql
