// The syntax-tree frame: the node interface every node kind implements, the
// origin part every node carries, the table and column-path interfaces, the
// dotted name Path and the statement root SqlStatement.
//
// Ownership: a parent owns its children (std::unique_ptr); AppendChildren
// and GetChildren hand out borrowed pointers valid while the parent lives.
// Every node built by the parser shares the whole input text of its call
// through Query. A tree is read-only after building except for cached hashes
// and the path rewrites of MapTablePaths/MapColumnPaths; one tree is used by
// one thread at a time.
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/data_type.h"
#include "common/execution_context.h"
#include "common/fatal.h"
#include "common/result.h"
#include "common/sql_parse_error.h"
#include "sql/tree/generator.h"
#include "sql/tree/node_kind.h"
#include "sql/tree/statement_vocabulary.h"

namespace halvane::common {
class DatabaseSchema;
}  // namespace halvane::common

namespace halvane::sql {

struct SqlParserOptions;
class TypeContext;

// The SQL type a check returns; null when the node has none.
using DataTypeResult = common::Result<common::DataTypePtr>;

// Where a node comes from: the whole input text, the character index of its
// first token, and the index of its statement.
struct NodeOrigin {
  std::shared_ptr<const std::string> Query;
  int64_t Placement = 0;
  int64_t StatementIndex = 0;
};

class AstNode {
 public:
  AstNode() = default;
  AstNode(const AstNode&) = delete;
  AstNode& operator=(const AstNode&) = delete;
  virtual ~AstNode() = default;

  // The node's row in the kind table (node_kind.h).
  virtual NodeKind kind() const = 0;
  // Rules the grammar does not express; called once per node by the driver.
  virtual common::Status CheckSyntax(const SqlParserOptions& options) = 0;
  virtual DataTypeResult CheckTypes(TypeContext& context) = 0;
  // Appends the node's canonical SQL tokens.
  virtual void GenerateSql(GenerateSqlContext& context) const = 0;
  // Appends the direct children in source order, borrowed from this node,
  // so that a walk over a whole tree can gather them in one vector.
  virtual void AppendChildren(std::vector<AstNode*>& out) = 0;
  // Direct children in source order, borrowed from this node.
  std::vector<AstNode*> GetChildren() {
    std::vector<AstNode*> children;
    AppendChildren(children);
    return children;
  }
  // Structural hash: equal for subtrees built alike. Computed once, from the
  // kind's seed, and kept in Hash.
  uint64_t GetHash() const {
    if (Hash == 0) Hash = ComputeHash(HashSeed(kind()));
    return Hash;
  }
  virtual std::string Label() const = 0;

  // GetHash's cache (the design's AbstractAstNode.Hash, kept here so that
  // the cache is the interface's own); 0: not computed yet.
  mutable uint64_t Hash = 0;

 protected:
  // Folds `seed`, the kind's own, with the node's fields and the hashes of
  // its children, in a fixed order.
  virtual uint64_t ComputeHash(uint64_t seed) const = 0;
};

// The part every node kind carries, with the default behaviours.
class AbstractAstNode : public AstNode {
 public:
  explicit AbstractAstNode(NodeOrigin origin)
      : Query(std::move(origin.Query)),
        Placement(origin.Placement),
        StatementIndex(origin.StatementIndex) {}

  // A node kind that forgets to define an operation must show up in a test,
  // never stop the program at a user's prompt. So the defaults of the three
  // operations every checked node needs report instead of aborting:
  // CheckTypes returns an internal error, GenerateSql records one in the
  // context (SetError), ComputeHash returns kUnimplementedNodeHash.
  common::Status CheckSyntax(const SqlParserOptions& options) override;
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>&) override {}
  std::string Label() const override { return ""; }

  // What the default ComputeHash gives; no defined hash equals it by design
  // of the tests, which look for it (tests/sql/tree/node_checks.h).
  static constexpr uint64_t kUnimplementedNodeHash = 0x756e696d706c6d74ULL;  // "unimplmt"

  const std::string* GetQuery() const { return Query.get(); }
  NodeOrigin Origin() const { return NodeOrigin{Query, Placement, StatementIndex}; }

  // A parse error located at this node. Text from outside (input, schema,
  // another component's message) goes in as an argument, never as format.
  // Requires: the node was built with a query.
  template <typename... Args>
  common::Error Errorf(fmt::format_string<Args...> format, Args&&... args) const {
    if (Query == nullptr) common::Fatal("nil query");
    return common::Error::Parse(common::NewSqlParseError(*Query, Placement, StatementIndex, format,
                                                         std::forward<Args>(args)...));
  }

  std::shared_ptr<const std::string> Query;  // null for nodes built outside the parser
  int64_t Placement = 0;
  int64_t StatementIndex = 0;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override { return kUnimplementedNodeHash; }
};

// A dotted table or column name; a bare "*" has no elements and Star set.
class Path : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::Path;
  NodeKind kind() const override { return kKind; }

  Path(NodeOrigin origin, std::vector<std::string> elements, bool star = false)
      : AbstractAstNode(std::move(origin)), Elements(std::move(elements)), Star(star) {}

  size_t GetNumElements() const { return Elements.size(); }
  // The empty text for a path without elements.
  std::string GetLastElement() const { return Elements.empty() ? "" : Elements.back(); }
  const std::vector<std::string>& Slice() const { return Elements; }
  void AppendElement(std::string element) { Elements.push_back(std::move(element)); }
  // "a.b", "a.b.*", "*", or "" for an empty path.
  std::string String() const;
  // A copy with the same origin.
  std::unique_ptr<Path> Clone() const;

  void GenerateSql(GenerateSqlContext& context) const override;

  std::vector<std::string> Elements;
  bool Star = false;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// Whether a name spelt `word` (in any case) is a word of the query vocabulary
// that the grammar never reads as a name.
bool IsReservedWord(std::string_view word);

// A name as the canonical text writes it: between back-quotes where it would
// not read back bare as the same name (a reserved word, a leading digit, a
// character other than a letter, a digit or "_"); the empty name as it is.
std::string QuotedName(const std::string& name);

// A path made by splitting `text` at every ".", without an origin.
std::unique_ptr<Path> SplitPath(const std::string& text, NodeOrigin origin = {});

enum AccessType : int {
  AccessTypeRead = 0,
  AccessTypeWrite = 1,
  AccessTypeCreateTable = 2,
  AccessTypeAlterTable = 3,
  AccessTypeDeleteTable = 4,
};
// "read", "write", "create", "alter", "delete".
std::string AccessTypeString(AccessType access);

// Implemented by the node kinds that name exactly one table.
class AstNodeWithTable {
 public:
  virtual ~AstNodeWithTable() = default;
  // A copy of the table's path; null when the node reads no table (UNNEST).
  virtual std::unique_ptr<Path> GetTable() const = 0;
  virtual AccessType GetTableAccessType() const = 0;
  virtual void SetTable(std::unique_ptr<Path> path) = 0;
};

bool HasTable(AstNode& node);

// The name of the node's kind ("Path"), for internal errors.
std::string NodeKindName(const AstNode& node);

// `node` as the node class T when it is of T's kind; null otherwise (and for
// null). Every node class answers its own kind (kKind), which debug builds
// check here.
template <typename T>
const T* NodeAs(const AstNode* node) {
  if (node == nullptr || node->kind() != T::kKind) return nullptr;
  assert(dynamic_cast<const T*>(node) != nullptr);
  return static_cast<const T*>(node);
}
template <typename T>
T* NodeAs(AstNode* node) {
  return const_cast<T*>(NodeAs<T>(static_cast<const AstNode*>(node)));
}

// Implemented by the expression kind that reads a column by dotted name, so
// that column paths can be rewritten by a TablePathMapper.
class AstNodeWithColumnPath {
 public:
  virtual ~AstNodeWithColumnPath() = default;
  // Null when this node does not read a column by path.
  virtual const Path* GetColumnPath() const = 0;
  virtual void SetColumnPath(std::unique_ptr<Path> path) = 0;
};

// Implemented by the DDL node kinds: the statement's effect on a schema.
class SchemaChangeNode {
 public:
  virtual ~SchemaChangeNode() = default;
  virtual common::Status ApplySchemaChange(common::DatabaseSchema& schema) = 0;
};

// Supplied by callers of ParseSql that keep tables under other paths.
class TablePathMapper {
 public:
  virtual ~TablePathMapper() = default;
  virtual common::Result<std::unique_ptr<Path>> MapTablePath(
      const Path& path, const common::ExecutionContext& context) = 0;
};

// Returns an error to stop the walk.
using NodeVisitor = std::function<common::Status(AstNode&)>;

// Visits every node after all of its descendants, the root last; of two
// siblings the later is visited first, but the earlier sibling's descendants
// come before the later sibling's. Stops at the visitor's first error.
// Iterative, so the depth of the tree does not matter.
common::Status leafFirstVisitor(AstNode& root, const NodeVisitor& visitor);

// One parsed statement. Exactly the sub-node that matches Type is held (a
// QueryStatement for StatementTypeQuery, a ShowStatement for
// StatementTypeDQLShow, ...); help, exit, about, clear, start transaction,
// commit and rollback hold none.
class SqlStatement : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::SqlStatement;
  NodeKind kind() const override { return kKind; }

  // Requires: type is a StatementType and sub_node is of its kind.
  SqlStatement(NodeOrigin origin, int type, std::unique_ptr<AstNode> sub_node = nullptr);
  // A long chain of operators makes a tree as deep as the chain is long:
  // it is freed, and ToSql and ToEnrichedSql print it, on a stack sized for
  // the statement's text (large_stack.h), whoever calls.
  ~SqlStatement() override;

  // The sub-node as its kind, or null when the statement holds another kind.
  template <typename T>
  T* Get() const {
    return NodeAs<T>(sub_node_.get());
  }
  AstNode* SubNode() const { return sub_node_.get(); }

  StatementFamily GetStatementFamily() const;
  bool RequiresDatabaseSchemaForExecution() const;

  // Refuses DROP INSTANCE and DROP DATABASE in HalvaneMode.
  common::Status CheckSyntax(const SqlParserOptions& options) override;
  DataTypeResult CheckTypes(TypeContext& context) override;
  void AppendChildren(std::vector<AstNode*>& out) override;
  void GenerateSql(GenerateSqlContext& context) const override;

  common::Status ApplySchemaChange(common::DatabaseSchema& schema);

  // The canonical text (no closing ";") and its tokens; the error a node
  // recorded when it could not print itself, so that no broken text is sent.
  common::Result<std::string> ToSql() const;
  common::Result<std::vector<EnrichedSqlNode>> ToEnrichedSql() const;

  common::Status MapTableAndColumnPaths(TablePathMapper& mapper,
                                        const common::ExecutionContext& context);
  common::Status MapTablePaths(TablePathMapper& mapper, const common::ExecutionContext& context);
  // Never fails: a path the mapper refuses stays as it was.
  common::Status MapColumnPaths(TablePathMapper& mapper, const common::ExecutionContext& context);

  int Type;

 private:
  std::unique_ptr<AstNode> sub_node_;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// Appends a SQL type as tokens: the base type's name as a keyword, then an
// array's element or a struct's fields (name, blank, type; ", " between)
// between "<" and ">". An array without element prints "array", a struct
// without fields "struct". A null type prints as the type of code none.
void GenerateSqlForDataType(const common::DataTypePtr& type, GenerateSqlContext& context);

// Helper for AppendChildren of node kinds that hold lists of children.
template <typename T>
void AppendNodes(std::vector<AstNode*>& out, const std::vector<std::unique_ptr<T>>& nodes) {
  for (const auto& n : nodes) out.push_back(n.get());
}

}  // namespace halvane::sql
