/*
 * Exercises the syntax-tree base layer: the default operations of AbstractAstNode, Path printing
 * and hashing, SplitPath, reserved-word lookup, the leaf-first visitor, SqlStatement's families,
 * console text and schema rules, data-type printing, and table and column path mapping. Small node
 * classes defined here (TestNode, TableNode, ColumnNode, PairNode) build trees by hand, so each
 * behaviour is checked without going through the parser. The mapping tests hang these nodes under
 * a SqlStatement and pass a PrefixMapper that records every path it is given, so a test can check
 * both the rewritten paths and the exact calls made.
 */
#include "sql/tree/ast.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/database_schema.h"
#include "common/matchers.h"
#include "sql/parser_options.h"
#include "sql/tree/console_node.h"
#include "sql/tree/node_checks.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::halvane::testing::IsOkAndHolds;
using ::halvane::testing::IsParseErrorAt;

// Builds an origin over a shared query text, with the placement as the second field and 0 as the
// third; the error-position tests pass the real query and a placement, and the rest keep the
// default text.
NodeOrigin At(int64_t placement, const std::string& query = "x") {
  return NodeOrigin{std::make_shared<const std::string>(query), placement, 0};
}

// A node with children, to show the walk order.
class TestNode : public AbstractAstNode {
 public:
  // Stand-ins answer a kind that no node class has, so no cast takes them
  // for one.
  NodeKind kind() const override { return NodeKind::ExpressionSlice; }
  // The name exists only so the visitor tests can record the order in which nodes are reached.
  TestNode(std::string name) : AbstractAstNode(NodeOrigin{}), name(std::move(name)) {}
  // AppendNodes keeps null entries in their slots, as the null-children test shows through
  // GetChildren.
  void AppendChildren(std::vector<AstNode*>& out) override { AppendNodes(out, children); }
  // Returns the new child so calls can chain downward: root.Add("A")->Add("A1") makes A1 a
  // grandchild of root.
  TestNode* Add(std::string n) {
    children.push_back(std::make_unique<TestNode>(std::move(n)));
    return children.back().get();
  }
  std::string name;
  // Each node owns its subtree, so destroying a node destroys everything below it recursively,
  // which is why the deep-tree test tears its chain down by hand.
  std::vector<std::unique_ptr<TestNode>> children;
};

// TestNode overrides none of CheckTypes, GenerateSql or GetHash, so every call below reaches the
// base-class default.
TEST(AbstractAstNode, DefaultsReportInsteadOfStopping) {
  TestNode node("forgetful");
  SqlParserOptions options;
  TypeContext context(options, common::NewDatabaseSchema());
  // The default type check fails with an internal error that names the node's kind.
  auto type = node.CheckTypes(context);
  ASSERT_FALSE(type.ok());
  EXPECT_EQ(type.error().kind(), common::ErrorKind::kInternal);
  EXPECT_THAT(type.error().message(), ::testing::HasSubstr("ExpressionSlice does not check types"));

  GenerateSqlContext generated;
  // GenerateSql returns nothing; the default records its error in the context, which the caller
  // must inspect afterwards.
  node.GenerateSql(generated);
  ASSERT_TRUE(generated.Error().has_value());
  EXPECT_THAT(generated.Error()->message(),
              ::testing::HasSubstr("ExpressionSlice does not generate SQL"));
  // The unimplemented hash is a fixed sentinel, so two nodes that are both missing GetHash would
  // hash equal.
  EXPECT_EQ(node.GetHash(), AbstractAstNode::kUnimplementedNodeHash);

  // The shared check that node tests run names the forgetful kind.
  const ::testing::AssertionResult checked = testing::NodesDefineOperations(node);
  EXPECT_FALSE(checked);
  EXPECT_THAT(checked.message(), ::testing::HasSubstr("ExpressionSlice does not generate SQL"));
  // A one-element Path defines every operation, so the same check passes, in contrast to the
  // TestNode above.
  Path path(At(0), {"a"});
  EXPECT_TRUE(testing::NodesDefineOperations(path));
}

// A star is written as a final Ident token "*", and elements are joined by PathBreak tokens; for
// {"t"} with star the tokens are t . *, while an empty path without star yields "" and no tokens.
TEST(Path, StringAndTokens) {
  struct Case {
    const char* label;
    std::vector<std::string> elements;
    bool star;
    std::string text;
    std::vector<EnrichedSqlNode> tokens;
  };
  const Case cases[] = {
      {"t.*",
       {"t"},
       true,
       "t.*",
       {{EnrichedSqlNodeTypeIdent, "t"},
        {EnrichedSqlNodeTypePathBreak, "."},
        {EnrichedSqlNodeTypeIdent, "*"}}},
      {"bare star", {}, true, "*", {{EnrichedSqlNodeTypeIdent, "*"}}},
      {"a.b",
       {"a", "b"},
       false,
       "a.b",
       {{EnrichedSqlNodeTypeIdent, "a"},
        {EnrichedSqlNodeTypePathBreak, "."},
        {EnrichedSqlNodeTypeIdent, "b"}}},
      {"empty", {}, false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Path p(NodeOrigin{}, c.elements, c.star);
    EXPECT_EQ(p.String(), c.text);
    GenerateSqlContext ctx;
    p.GenerateSql(ctx);
    EXPECT_EQ(ctx.Nodes(), c.tokens);
    // A Path is always a leaf of the tree.
    EXPECT_TRUE(p.GetChildren().empty());
  }
  // On an empty path GetLastElement yields the empty string rather than failing.
  EXPECT_EQ(Path(NodeOrigin{}, {}).GetLastElement(), "");
  EXPECT_EQ(Path(NodeOrigin{}, {"a", "b"}).GetLastElement(), "b");
}

TEST(Path, Hash) {
  auto hash = [](std::vector<std::string> e, bool star) {
    return Path(NodeOrigin{}, std::move(e), star).GetHash();
  };
  // The origin is left out of the hash, so equal paths at different placements hash the same.
  EXPECT_EQ(hash({"a", "b"}, false), Path(At(7), {"a", "b"}).GetHash());  // origin not hashed
  EXPECT_NE(hash({"a", "b"}, false), hash({"a", "c"}, false));
  EXPECT_NE(hash({"t"}, true), hash({"t"}, false));
  // Element boundaries are part of the hash: one element "a.b" differs from the two elements a and
  // b, even though both print as a.b.
  EXPECT_NE(hash({"a.b"}, false), hash({"a", "b"}, false));
}

TEST(SplitPath, SplitsAtEveryDot) {
  EXPECT_EQ(SplitPath("a.b.c")->Elements, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitPath("t")->Elements, (std::vector<std::string>{"t"}));
  // Splitting an empty string gives one empty element, not an empty list.
  EXPECT_EQ(SplitPath("")->Elements, (std::vector<std::string>{""}));
}

TEST(IsReservedWord, AnyCaseAndLength) {
  struct Case {
    const char* word;
    bool reserved;
  };
  // Some literals are split in two because a C++ hex escape swallows every hex digit that follows
  // it; writing "ect" or "e" as a separate literal keeps those letters out of the escape.
  const Case cases[] = {
      {"select", true},
      {"SeLeCt", true},
      {"selects", false},
      {"", false},
      {"assert_rows_modified", true},  // the longest
      {"ASSERT_ROWS_MODIFIED", true},
      {"assert_rows_modifiedx", false},
      {"a_name_far_longer_than_any_reserved_word", false},
      {"sel ect", false},
      {"se\xff"
       "ect",
       false},
      // Other words take the Unicode fold, where a dotted capital I and the
      // Kelvin sign become i and k.
      {"\xc4\xb0n", true},
      {"li\xe2\x84\xaa"
       "e",
       true},
      {"\xc3\xa9t\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(IsReservedWord(c.word), c.reserved);
  }
}

// For this tree the walk yields A1, B1, B, A, R: each node comes after all its descendants and the
// root comes last, but it is not a plain depth-first post-order, which would be A1, A, B1, B, R.
TEST(leafFirstVisitor, OrderAndStop) {
  TestNode root("R");
  root.Add("A")->Add("A1");
  root.Add("B")->Add("B1");
  std::vector<std::string> seen;
  auto status = leafFirstVisitor(root, [&](AstNode& n) {
    seen.push_back(static_cast<TestNode&>(n).name);
    return common::OkStatus();
  });
  EXPECT_THAT(status, IsOk());
  EXPECT_EQ(seen, (std::vector<std::string>{"A1", "B1", "B", "A", "R"}));

  seen.clear();
  // An error from the callback ends the walk at once and is returned unchanged, so only the first
  // two nodes are seen.
  status = leafFirstVisitor(root, [&](AstNode& n) -> common::Status {
    seen.push_back(static_cast<TestNode&>(n).name);
    if (seen.size() == 2) return common::Error::Internal("stop");
    return common::OkStatus();
  });
  EXPECT_THAT(status, ::halvane::testing::IsErrorWith(common::ErrorKind::kInternal, "stop"));
  EXPECT_EQ(seen, (std::vector<std::string>{"A1", "B1"}));
}

TEST(leafFirstVisitor, SkipsNullChildren) {
  // Null children (absent optional parts) are passed over without changing
  // the order of the others, wherever they stand among their siblings.
  TestNode root("R");
  // Null children are placed first, between and after siblings, and also inside A and B, so every
  // position among siblings is covered.
  root.children.push_back(nullptr);
  TestNode* a = root.Add("A");
  a->Add("A1");
  a->children.push_back(nullptr);
  root.children.push_back(nullptr);
  TestNode* b = root.Add("B");
  b->children.push_back(nullptr);
  b->Add("B1");
  root.children.push_back(nullptr);
  // GetChildren keeps the nulls; only the visitor passes over them.
  EXPECT_EQ(root.GetChildren(), (std::vector<AstNode*>{nullptr, a, nullptr, b, nullptr}));
  std::vector<std::string> seen;
  EXPECT_THAT(leafFirstVisitor(root,
                               [&](AstNode& n) {
                                 seen.push_back(static_cast<TestNode&>(n).name);
                                 return common::OkStatus();
                               }),
              IsOk());
  EXPECT_EQ(seen, (std::vector<std::string>{"A1", "B1", "B", "A", "R"}));
}

// A chain 100000 nodes deep would overflow the stack if the visitor recursed once per level.
TEST(leafFirstVisitor, DeepTreeDoesNotRecurse) {
  TestNode root("R");
  TestNode* n = &root;
  for (int i = 0; i < 100000; ++i) n = n->Add("n");
  int count = 0;
  EXPECT_THAT(leafFirstVisitor(root,
                               [&](AstNode&) {
                                 ++count;
                                 return common::OkStatus();
                               }),
              IsOk());
  // 100000 added nodes plus the root.
  EXPECT_EQ(count, 100001);
  // Tear the chain down from the top so that the test's own destructor does
  // not recurse 100000 levels.
  std::vector<std::unique_ptr<TestNode>> chain;
  // Each node's only child is moved into the vector before the node itself is popped, so popping
  // from the back destroys the deepest node first, and no destructor finds a subtree left to
  // recurse into.
  chain.push_back(std::move(root.children[0]));
  while (!chain.back()->children.empty()) chain.push_back(std::move(chain.back()->children[0]));
  while (!chain.empty()) chain.pop_back();
}

// These console statements have no sub-node, so ToSql prints only their fixed words.
TEST(SqlStatement, FamiliesAndConsoleText) {
  struct Case {
    int type;
    StatementFamily family;
    const char* sql;  // for statements without a sub-node
  };
  const Case cases[] = {
      {StatementTypeDQLHelp, StatementFamilyDQL, "help"},
      {StatementTypeDQLExit, StatementFamilyDQL, "exit"},
      {StatementTypeDQLAbout, StatementFamilyDQL, "about"},
      {StatementTypeDQLClear, StatementFamilyDQL, "clear"},
      {StatementTypeDQLStartTransaction, StatementFamilyDQL, "start transaction"},
      {StatementTypeDQLCommit, StatementFamilyDQL, "commit"},
      {StatementTypeDQLRollback, StatementFamilyDQL, "rollback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    SqlStatement s(At(0), c.type);
    EXPECT_EQ(s.GetStatementFamily(), c.family);
    EXPECT_THAT(s.ToSql(), IsOkAndHolds(c.sql));
    EXPECT_TRUE(s.GetChildren().empty());
  }
  // Multi-word statements come out as keyword tokens with a separate whitespace token between
  // them.
  const std::vector<EnrichedSqlNode> start = {{EnrichedSqlNodeTypeKeyword, "start"},
                                              {EnrichedSqlNodeTypeWhitespace, " "},
                                              {EnrichedSqlNodeTypeKeyword, "transaction"}};
  EXPECT_THAT(SqlStatement(At(0), StatementTypeDQLStartTransaction).ToEnrichedSql(),
              IsOkAndHolds(start));

  // The families are checked by raw type number, so renumbering the statement types would fail
  // here even if the named cases above still passed.
  const std::pair<int, StatementFamily> families[] = {
      {0, StatementFamilySelect}, {1, StatementFamilyDDL},  {6, StatementFamilyDDL},
      {11, StatementFamilyDQL},   {18, StatementFamilyDQL}, {19, StatementFamilyDML},
      {21, StatementFamilyDML},
  };
  for (const auto& [type, family] : families) {
    EXPECT_EQ(SqlStatement(At(0), type).GetStatementFamily(), family) << type;
  }
  // Update and delete need the schema at execution time; insert does not.
  EXPECT_TRUE(SqlStatement(At(0), StatementTypeDMLUpdate).RequiresDatabaseSchemaForExecution());
  EXPECT_TRUE(SqlStatement(At(0), StatementTypeDMLDelete).RequiresDatabaseSchemaForExecution());
  EXPECT_FALSE(SqlStatement(At(0), StatementTypeDMLInsert).RequiresDatabaseSchemaForExecution());
}

// The sub-node is the statement's only child, and Get<T> yields it only when T matches its class,
// otherwise null.
TEST(SqlStatement, SubNodeIsChildAndPrintsItself) {
  SqlStatement s(At(0), StatementTypeDQLShow,
                 std::make_unique<ShowStatement>(At(0), ShowStatementTypeTables, ""));
  ASSERT_EQ(s.GetChildren().size(), 1u);
  EXPECT_EQ(s.GetChildren()[0], s.Get<ShowStatement>());
  EXPECT_EQ(s.Get<CreateInstanceStatement>(), nullptr);
  EXPECT_THAT(s.ToSql(), IsOkAndHolds("show tables"));
}

// In q, "help; " is six characters long, so placement 6 is where "drop" begins, and the error is
// expected at row 0, column 6.
TEST(SqlStatement, HalvaneModeRefusesDropInstanceAndDatabase) {
  const std::string q = "help; drop instance foo";
  SqlParserOptions halvane;
  halvane.HalvaneMode = true;
  const SqlParserOptions plain;
  for (int type : {StatementTypeDQLDropInstance, StatementTypeDQLDropDatabase}) {
    SCOPED_TRACE(type);
    std::unique_ptr<AstNode> sub;
    if (type == StatementTypeDQLDropInstance) {
      sub = std::make_unique<DropInstanceStatement>(At(6, q), "foo");
    } else {
      sub = std::make_unique<DropDatabaseStatement>(At(6, q), "foo");
    }
    // The statement's origin carries 1 in its third field, and the error below reports
    // StatementIndex 1.
    SqlStatement s(NodeOrigin{std::make_shared<const std::string>(q), 6, 1}, type, std::move(sub));
    auto status = s.CheckSyntax(halvane);
    EXPECT_THAT(status, IsParseErrorAt(0, 6, "Query disallowed on Halvane backend"));
    EXPECT_EQ(status.error().parse_error().StatementIndex, 1);
    // Without HalvaneMode the same statements pass the syntax check.
    EXPECT_THAT(s.CheckSyntax(plain), IsOk());
  }
  // Other console statements pass even in HalvaneMode.
  EXPECT_THAT(SqlStatement(At(0), StatementTypeDQLHelp).CheckSyntax(halvane), IsOk());
}

// The type check succeeds with a null row type even though the context has no schema at all.
TEST(SqlStatement, ConsoleStatementsAreNotTypeChecked) {
  SqlStatement s(At(0), StatementTypeDQLShow,
                 std::make_unique<ShowStatement>(At(0), ShowStatementTypeTables, ""));
  const SqlParserOptions options;
  TypeContext context = NewTypeContext(options, nullptr);
  auto r = s.CheckTypes(context);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(*r, nullptr);
}

TEST(SqlStatement, HashFollowsTypeAndSubNode) {
  auto show = [](int kind, std::string name) {
    return SqlStatement(At(0), StatementTypeDQLShow,
                        std::make_unique<ShowStatement>(At(0), kind, std::move(name)));
  };
  EXPECT_EQ(show(9, "a").GetHash(), show(9, "a").GetHash());
  // Hashes differ by the show statement's name, so the sub-node's fields feed the statement's
  // hash.
  EXPECT_NE(show(9, "a").GetHash(), show(9, "b").GetHash());
  // Statements without a sub-node hash by their type.
  EXPECT_NE(SqlStatement(At(0), StatementTypeDQLHelp).GetHash(),
            SqlStatement(At(0), StatementTypeDQLExit).GetHash());
}

// A non-DDL statement refuses the change with a parse error at row 0, column 0.
TEST(SqlStatement, OnlyDdlAppliesSchemaChanges) {
  SqlStatement s(At(0), StatementTypeDQLHelp);
  auto schema = common::NewDatabaseSchema();
  auto status = s.ApplySchemaChange(*schema);
  EXPECT_THAT(status, IsParseErrorAt(0, 0, "Can only apply schema change to a DDL query"));
}

// An array or struct with no element types prints as the bare keyword, and an unnamed struct field
// prints only its type.
TEST(GenerateSqlForDataType, ArraysAndStructs) {
  using common::NewDataType;
  auto text = [](const common::DataTypePtr& t) {
    GenerateSqlContext c;
    GenerateSqlForDataType(t, c);
    return c.String(true);
  };
  auto st = NewDataType(common::DataTypeStruct);
  st->StructTypes.push_back(std::make_shared<common::StructType>(
      common::StructType{"a", common::NewArrayDataType(common::DataTypeInt64)}));
  st->StructTypes.push_back(std::make_shared<common::StructType>(
      common::StructType{"", NewDataType(common::DataTypeString)}));
  EXPECT_EQ(text(NewDataType(common::DataTypeInt64)), "int64");
  EXPECT_EQ(text(NewDataType(common::DataTypeArray)), "array");
  EXPECT_EQ(text(NewDataType(common::DataTypeStruct)), "struct");
  EXPECT_EQ(text(common::NewArrayDataTypeWithDT(common::NewArrayDataType(common::DataTypeBool))),
            "array<array<bool>>");
  EXPECT_EQ(text(st), "struct<a array<int64>, string>");
  // Lengths are not part of a type written in a query.
  EXPECT_EQ(text(common::NewDataTypeString(common::DataTypeString, false, 10)), "string");

  // Names are Ident tokens, type words are Keywords, and the angle brackets and the ", " separator
  // are single Minor tokens.
  GenerateSqlContext c;
  GenerateSqlForDataType(st, c);
  const std::vector<EnrichedSqlNode> want = {
      {EnrichedSqlNodeTypeKeyword, "struct"}, {EnrichedSqlNodeTypeMinor, "<"},
      {EnrichedSqlNodeTypeIdent, "a"},        {EnrichedSqlNodeTypeWhitespace, " "},
      {EnrichedSqlNodeTypeKeyword, "array"},  {EnrichedSqlNodeTypeMinor, "<"},
      {EnrichedSqlNodeTypeKeyword, "int64"},  {EnrichedSqlNodeTypeMinor, ">"},
      {EnrichedSqlNodeTypeMinor, ", "},       {EnrichedSqlNodeTypeKeyword, "string"},
      {EnrichedSqlNodeTypeMinor, ">"},
  };
  EXPECT_EQ(c.Nodes(), want);
}

// A mapper that moves every table under a prefix, and refuses names under
// "bad".
class PrefixMapper : public TablePathMapper {
 public:
  // Records each path it receives; a path whose first element is "bad" is refused with NotFound,
  // and any other gets "p" prepended while keeping its origin. Elements[0] assumes a non-empty
  // path.
  common::Result<std::unique_ptr<Path>> MapTablePath(const Path& path,
                                                     const common::ExecutionContext&) override {
    calls.push_back(path.String());
    if (path.Elements[0] == "bad") return common::Error::NotFound("no such table");
    std::vector<std::string> e = {"p"};
    e.insert(e.end(), path.Elements.begin(), path.Elements.end());
    return std::make_unique<Path>(path.Origin(), std::move(e));
  }
  std::vector<std::string> calls;
};

// A node with a table and a node with a column path, standing in for the
// query nodes.
class TableNode : public AbstractAstNode, public AstNodeWithTable {
 public:
  // Stand-ins answer a kind that no node class has, so no cast takes them
  // for one.
  NodeKind kind() const override { return NodeKind::ExpressionSlice; }
  // GetTable hands out a clone, so the mapper works on a copy, and only SetTable changes the
  // stored path.
  explicit TableNode(std::string t) : AbstractAstNode(NodeOrigin{}), table(SplitPath(t)) {}
  std::unique_ptr<Path> GetTable() const override { return table->Clone(); }
  AccessType GetTableAccessType() const override { return AccessTypeRead; }
  void SetTable(std::unique_ptr<Path> p) override { table = std::move(p); }
  void GenerateSql(GenerateSqlContext& c) const override { table->GenerateSql(c); }
  std::unique_ptr<Path> table;
};

class ColumnNode : public AbstractAstNode, public AstNodeWithColumnPath {
 public:
  // Stand-ins answer a kind that no node class has, so no cast takes them
  // for one.
  NodeKind kind() const override { return NodeKind::ExpressionSlice; }
  explicit ColumnNode(std::string c) : AbstractAstNode(NodeOrigin{}), column(SplitPath(c)) {}
  const Path* GetColumnPath() const override { return column.get(); }
  void SetColumnPath(std::unique_ptr<Path> p) override { column = std::move(p); }
  void GenerateSql(GenerateSqlContext& c) const override { column->GenerateSql(c); }
  std::unique_ptr<Path> column;
};

class PairNode : public AbstractAstNode {
 public:
  // Stand-ins answer a kind that no node class has, so no cast takes them
  // for one.
  NodeKind kind() const override { return NodeKind::ExpressionSlice; }
  PairNode() : AbstractAstNode(NodeOrigin{}) {}
  // Both children are listed so that the statement's mapping walk reaches the table node and the
  // column node.
  void AppendChildren(std::vector<AstNode*>& out) override {
    out.push_back(a.get());
    out.push_back(b.get());
  }
  void GenerateSql(GenerateSqlContext& c) const override {
    a->GenerateSql(c);
    c.AddSpace();
    b->GenerateSql(c);
  }
  std::unique_ptr<AstNode> a, b;
};

// The table t maps to p.t; the column a.b.c is mapped by passing only a.b, its path without the
// last element, to the mapper and keeping c, which gives p.a.b.c.
TEST(SqlStatement, MapTableAndColumnPaths) {
  auto pair = std::make_unique<PairNode>();
  pair->a = std::make_unique<TableNode>("t");
  pair->b = std::make_unique<ColumnNode>("a.b.c");
  auto* pair_ptr = pair.get();
  SqlStatement s(At(0), StatementTypeQuery, std::move(pair));
  PrefixMapper mapper;
  ASSERT_THAT(s.MapTableAndColumnPaths(mapper, common::ExecutionContext()), IsOk());
  EXPECT_EQ(static_cast<TableNode&>(*pair_ptr->a).table->String(), "p.t");
  EXPECT_EQ(static_cast<ColumnNode&>(*pair_ptr->b).column->String(), "p.a.b.c");
  EXPECT_EQ(mapper.calls, (std::vector<std::string>{"t", "a.b"}));
}

// The refused column keeps its path while the overall status stays OK, and a two-element column
// path comes back unchanged.
TEST(SqlStatement, MapColumnPathsKeepsRefusedAndShortPaths) {
  auto pair = std::make_unique<PairNode>();
  pair->a = std::make_unique<ColumnNode>("bad.x.y");
  pair->b = std::make_unique<ColumnNode>("a.b");
  auto* pair_ptr = pair.get();
  SqlStatement s(At(0), StatementTypeQuery, std::move(pair));
  PrefixMapper mapper;
  ASSERT_THAT(s.MapColumnPaths(mapper, common::ExecutionContext()), IsOk());
  EXPECT_EQ(static_cast<ColumnNode&>(*pair_ptr->a).column->String(), "bad.x.y");
  EXPECT_EQ(static_cast<ColumnNode&>(*pair_ptr->b).column->String(), "a.b");
}

// For tables a refusal is not swallowed: the mapper's error comes back with its kind and message.
TEST(SqlStatement, MapTablePathsStopsAtMapperError) {
  auto pair = std::make_unique<PairNode>();
  pair->a = std::make_unique<TableNode>("bad");
  pair->b = std::make_unique<TableNode>("u");
  SqlStatement s(At(0), StatementTypeQuery, std::move(pair));
  PrefixMapper mapper;
  EXPECT_THAT(s.MapTableAndColumnPaths(mapper, common::ExecutionContext()),
              ::halvane::testing::IsErrorWith(common::ErrorKind::kNotFound, "no such table"));
}

}  // namespace
}  // namespace halvane::sql
