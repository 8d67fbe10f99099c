#include "sql/tree/ast.h"

#include <string_view>

#include "common/format.h"
#include "common/hash.h"
#include "sql/large_stack.h"
#include "sql/parser_options.h"

namespace halvane::sql {
namespace {

// The row of a statement's type. No input makes a statement of another type.
const StatementRow& RowOf(int type) {
  const StatementRow* row = FindStatementRow(type);
  if (row == nullptr) common::Fatal(common::Format("Invalid statement type: {}", type));
  return *row;
}

// Runs f on a stack sized for a statement of `query` (large_stack.h), or
// where it is when no such stack can be had.
template <typename F>
void RunOnStackFor(const std::string* query, F&& f) {
  if (!RunOnLargeStack(StackBytesForText(query != nullptr ? query->size() : 0), f)) f();
}

}  // namespace

std::string NodeKindName(const AstNode& node) { return std::string(NodeKindName(node.kind())); }

// ---- AbstractAstNode defaults ----

common::Status AbstractAstNode::CheckSyntax(const SqlParserOptions&) { return common::OkStatus(); }

DataTypeResult AbstractAstNode::CheckTypes(TypeContext&) {
  return common::Error::Internal(common::Format("{} does not check types", NodeKindName(*this)));
}

void AbstractAstNode::GenerateSql(GenerateSqlContext& context) const {
  context.SetError(
      common::Error::Internal(common::Format("{} does not generate SQL", NodeKindName(*this))));
}

// ---- Path ----

std::string Path::String() const {
  std::string out;
  for (size_t i = 0; i < Elements.size(); ++i) {
    if (i > 0) out += '.';
    out += Elements[i];
  }
  if (Star) out += Elements.empty() ? "*" : ".*";
  return out;
}

std::unique_ptr<Path> Path::Clone() const {
  auto p = std::make_unique<Path>(Origin(), Elements, Star);
  p->Hash = Hash;
  return p;
}

namespace {

constexpr std::string_view kNameCharacters =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

// A back-quoted name loses its quotes, and one with dots stands for a whole
// dotted path, so the parts may be words that read back only between
// back-quotes: a reserved word, a name with a leading digit, an empty part.
// Such a path is written as one back-quoted name again; parts that kept
// their quotes (listed INSERT columns) stay as they are.
bool NeedsBackQuotes(const std::vector<std::string>& elements) {
  bool needed = false;
  for (const std::string& e : elements) {
    if (e.find_first_not_of(kNameCharacters) != std::string::npos) return false;
    if (e.empty() || (e[0] >= '0' && e[0] <= '9') || IsReservedWord(e)) needed = true;
  }
  return needed && !(elements.size() == 1 && elements[0].empty());
}

}  // namespace

std::string QuotedName(const std::string& name) {
  const bool plain =
      name.empty() || (name.find_first_not_of(kNameCharacters) == std::string::npos &&
                       !(name[0] >= '0' && name[0] <= '9') && !IsReservedWord(name));
  return plain ? name : "`" + name + "`";
}

void Path::GenerateSql(GenerateSqlContext& context) const {
  if (NeedsBackQuotes(Elements)) {
    std::string quoted = "`";
    for (size_t i = 0; i < Elements.size(); ++i) quoted += (i > 0 ? "." : "") + Elements[i];
    context.AddIdent(quoted + "`");
  } else {
    for (size_t i = 0; i < Elements.size(); ++i) {
      if (i > 0) context.AddPathBreak();
      context.AddIdent(Elements[i]);
    }
  }
  if (Star) {
    if (!Elements.empty()) context.AddPathBreak();
    context.AddIdent("*");
  }
}

uint64_t Path::ComputeHash(uint64_t seed) const {
  uint64_t x = seed;
  for (const auto& e : Elements) x = common::HashCombine({x, common::HashString(e)});
  return common::HashCombine({x, common::HashBool(Star)});
}

std::unique_ptr<Path> SplitPath(const std::string& text, NodeOrigin origin) {
  std::vector<std::string> elements;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    elements.push_back(text.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return std::make_unique<Path>(std::move(origin), std::move(elements));
}

void GenerateSqlForDataType(const common::DataTypePtr& type, GenerateSqlContext& context) {
  // Iterative over array elements; struct fields recurse once per level of
  // nesting, which the type's own construction bounds.
  if (type == nullptr) {
    context.AddKeyword(common::String(common::DataTypeNone));
    return;
  }
  context.AddKeyword(common::String(type->BaseType));
  if (type->BaseType == common::DataTypeArray && type->ArrayType != nullptr) {
    context.AddNode(EnrichedSqlNodeTypeMinor, "<");
    GenerateSqlForDataType(type->ArrayType, context);
    context.AddNode(EnrichedSqlNodeTypeMinor, ">");
  } else if (type->BaseType == common::DataTypeStruct && !type->StructTypes.empty()) {
    context.AddNode(EnrichedSqlNodeTypeMinor, "<");
    for (size_t i = 0; i < type->StructTypes.size(); ++i) {
      const common::StructTypePtr& field = type->StructTypes[i];
      if (i > 0) context.AddNode(EnrichedSqlNodeTypeMinor, ", ");
      if (field == nullptr) continue;
      if (!field->Name.empty()) context.AddIdent(QuotedName(field->Name)).AddSpace();
      GenerateSqlForDataType(field->Type, context);
    }
    context.AddNode(EnrichedSqlNodeTypeMinor, ">");
  }
}

// ---- tables and walks ----

std::string AccessTypeString(AccessType access) {
  switch (access) {
    case AccessTypeRead:
      return "read";
    case AccessTypeWrite:
      return "write";
    case AccessTypeCreateTable:
      return "create";
    case AccessTypeAlterTable:
      return "alter";
    case AccessTypeDeleteTable:
      return "delete";
  }
  return "";
}

bool HasTable(AstNode& node) { return dynamic_cast<AstNodeWithTable*>(&node) != nullptr; }

common::Status leafFirstVisitor(AstNode& root, const NodeVisitor& visitor) {
  // Nodes in the order they are reached; reversed, the visit order. A node's
  // children go straight onto the stack, without a vector of their own. Both
  // start with room for an ordinary statement's tree.
  std::vector<AstNode*> stack;
  std::vector<AstNode*> collected;
  stack.reserve(32);
  collected.reserve(64);
  stack.push_back(&root);
  collected.push_back(&root);
  while (!stack.empty()) {
    AstNode* node = stack.back();
    stack.pop_back();
    const size_t first = stack.size();
    node->AppendChildren(stack);
    size_t kept = first;
    for (size_t i = first; i < stack.size(); ++i) {
      if (stack[i] == nullptr) continue;
      stack[kept++] = stack[i];
      collected.push_back(stack[i]);
    }
    stack.resize(kept);
  }
  for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
    HV_RETURN_IF_ERROR(visitor(**it));
  }
  return common::OkStatus();
}

// ---- SqlStatement ----

SqlStatement::SqlStatement(NodeOrigin origin, int type, std::unique_ptr<AstNode> sub_node)
    : AbstractAstNode(std::move(origin)), Type(type), sub_node_(std::move(sub_node)) {}

SqlStatement::~SqlStatement() {
  RunOnStackFor(Query.get(), [&] { sub_node_.reset(); });
}

StatementFamily SqlStatement::GetStatementFamily() const { return RowOf(Type).family; }

bool SqlStatement::RequiresDatabaseSchemaForExecution() const {
  return Type == StatementTypeDMLUpdate || Type == StatementTypeDMLDelete;
}

common::Status SqlStatement::CheckSyntax(const SqlParserOptions& options) {
  if (options.HalvaneMode &&
      (Type == StatementTypeDQLDropInstance || Type == StatementTypeDQLDropDatabase)) {
    return Errorf("Query disallowed on Halvane backend");
  }
  return common::OkStatus();
}

DataTypeResult SqlStatement::CheckTypes(TypeContext& context) {
  if (!RowOf(Type).type_checked) return common::DataTypePtr();
  if (sub_node_ == nullptr) common::Fatal("statement without its node");
  return sub_node_->CheckTypes(context);
}

void SqlStatement::AppendChildren(std::vector<AstNode*>& out) {
  if (sub_node_ != nullptr) out.push_back(sub_node_.get());
}

void SqlStatement::GenerateSql(GenerateSqlContext& context) const {
  const StatementRow& row = RowOf(Type);
  if (!row.sub_node) {
    context.AddKeywords(row.words);
    return;
  }
  if (sub_node_ == nullptr) common::Fatal("statement without its node");
  // A query statement prints only its query expression; its hints are not
  // written (the query statement node does exactly that).
  sub_node_->GenerateSql(context);
}

uint64_t SqlStatement::ComputeHash(uint64_t seed) const {
  (void)RowOf(Type);
  const uint64_t x = common::HashCombine({seed, common::HashInt(Type)});
  // Statements without a sub-node hash by their type alone.
  return sub_node_ == nullptr ? x : common::HashCombine({x, sub_node_->GetHash()});
}

common::Status SqlStatement::ApplySchemaChange(common::DatabaseSchema& schema) {
  if (GetStatementFamily() != StatementFamilyDDL) {
    return Errorf("Can only apply schema change to a DDL query");
  }
  auto* change = dynamic_cast<SchemaChangeNode*>(sub_node_.get());
  if (change == nullptr) common::Fatal("DDL statement without a schema change");
  return change->ApplySchemaChange(schema);
}

common::Result<std::string> SqlStatement::ToSql() const {
  GenerateSqlContext context = NewGenerateSqlContext();
  RunOnStackFor(Query.get(), [&] {
    GenerateSql(context);
    context.RemoveTrailingWhitespace();
  });
  if (context.Error().has_value()) return *context.Error();
  return context.String(true);
}

common::Result<std::vector<EnrichedSqlNode>> SqlStatement::ToEnrichedSql() const {
  GenerateSqlContext context = NewGenerateSqlContext();
  RunOnStackFor(Query.get(), [&] {
    GenerateSql(context);
    context.RemoveTrailingWhitespace();
  });
  if (context.Error().has_value()) return *context.Error();
  return context.TakeNodes();
}

common::Status SqlStatement::MapTableAndColumnPaths(TablePathMapper& mapper,
                                                    const common::ExecutionContext& context) {
  HV_RETURN_IF_ERROR(MapTablePaths(mapper, context));
  return MapColumnPaths(mapper, context);
}

common::Status SqlStatement::MapTablePaths(TablePathMapper& mapper,
                                           const common::ExecutionContext& context) {
  return leafFirstVisitor(*this, [&](AstNode& node) -> common::Status {
    auto* with_table = dynamic_cast<AstNodeWithTable*>(&node);
    if (with_table == nullptr) return common::OkStatus();
    std::unique_ptr<Path> table = with_table->GetTable();
    if (table == nullptr) return common::OkStatus();
    HV_ASSIGN_OR_RETURN(auto mapped, mapper.MapTablePath(*table, context));
    if (mapped != nullptr) with_table->SetTable(std::move(mapped));
    return common::OkStatus();
  });
}

common::Status SqlStatement::MapColumnPaths(TablePathMapper& mapper,
                                            const common::ExecutionContext& context) {
  return leafFirstVisitor(*this, [&](AstNode& node) -> common::Status {
    auto* with_path = dynamic_cast<AstNodeWithColumnPath*>(&node);
    if (with_path == nullptr) return common::OkStatus();
    const Path* column = with_path->GetColumnPath();
    if (column == nullptr || column->GetNumElements() != 3) return common::OkStatus();
    Path table(column->Origin(), {column->Elements[0], column->Elements[1]});
    auto mapped = mapper.MapTablePath(table, context);
    // A three-part name may also be a column and a struct field: keep it.
    if (!mapped.ok() || *mapped == nullptr) return common::OkStatus();
    std::unique_ptr<Path> replaced = std::move(*mapped);
    replaced->AppendElement(column->Elements[2]);
    replaced->Hash = 0;
    with_path->SetColumnPath(std::move(replaced));
    return common::OkStatus();
  });
}

}  // namespace halvane::sql
