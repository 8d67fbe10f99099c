/*
 * Checks the console statement nodes (create and drop instance, drop database, show and set)
 * without a parser. It covers the length rule on instance IDs, the SQL text and token kinds each
 * node generates, which fields feed each node's hash, and the word for each show kind. Nodes are
 * built directly with an origin from At, and Sql renders one through a fresh GenerateSqlContext.
 * Table-driven cases use SCOPED_TRACE with their label, so a failure names its case.
 */
#include "sql/tree/console_node.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/matchers.h"
#include "sql/parser_options.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::halvane::testing::IsParseErrorAt;

// The query text is held in a shared string that the origin points into. Only the placement varies
// between tests here, and the last origin field is always passed as 0.
NodeOrigin At(int64_t placement, std::string query = "create instance xx") {
  return NodeOrigin{std::make_shared<const std::string>(std::move(query)), placement, 0};
}

// Trailing whitespace is dropped before String(true), so expected strings never need a trailing
// space.
std::string Sql(const AstNode& node) {
  GenerateSqlContext c;
  node.GenerateSql(c);
  c.RemoveTrailingWhitespace();
  return c.String(true);
}

TEST(CreateInstanceStatement, InstanceIdLength) {
  struct Case {
    const char* label;
    size_t length;
    bool ok;
  };
  const Case cases[] = {
      {"empty", 0, false}, {"one", 1, false}, {"two", 2, true}, {"64", 64, true}, {"65", 65, false},
  };
  const SqlParserOptions options;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The ID is all 'a' characters, so only its length differs between cases.
    CreateInstanceStatement node(At(0), std::string(c.length, 'a'));
    if (c.ok) {
      EXPECT_THAT(node.CheckSyntax(options), IsOk());
    } else {
      EXPECT_THAT(node.CheckSyntax(options),
                  IsParseErrorAt(0, 0, "Instance ID must be 2-64 characters long"));
    }
  }
}

// Drop names get no length check: a one-character instance name and a 100-character database name
// both pass. Neither drop node reports any child nodes.
TEST(ConsoleNodes, DropNamesHaveNoLengthRule) {
  const SqlParserOptions options;
  DropInstanceStatement di(At(0), "a");
  DropDatabaseStatement dd(At(0), std::string(100, 'b'));
  EXPECT_THAT(di.CheckSyntax(options), IsOk());
  EXPECT_THAT(dd.CheckSyntax(options), IsOk());
  EXPECT_TRUE(di.GetChildren().empty());
  EXPECT_TRUE(dd.GetChildren().empty());
}

TEST(ConsoleNodes, GenerateSql) {
  // A SetStatement with the default type and an IntValue is written as key then number. One with
  // Value set is written as key then text. SetStatementTypeNodes writes the fixed word nodes
  // before the count.
  SetStatement set_config(At(0));
  set_config.Key = "timeout_ms";
  set_config.IntValue = 5000;
  SetStatement set_text(At(0));
  set_text.Key = "format";
  set_text.Value = "Table";
  SetStatement set_nodes(At(0));
  set_nodes.Type = SetStatementTypeNodes;
  set_nodes.IntValue = 3;
  SetStatement set_other(At(0));
  // Type code 7 has no name of its own, yet the test expects the same text as
  // SetStatementTypeNodes.
  set_other.Type = 7;  // written like a node count
  set_other.IntValue = 4;

  struct Case {
    const char* label;
    const AstNode* node;
    std::string want;
  };
  CreateInstanceStatement ci(At(0), "foo");
  DropInstanceStatement di(At(0), "foo");
  DropDatabaseStatement dd(At(0), "my-db1");
  // Kinds without a name take an empty string, and the expected text shows no extra word after the
  // kind.
  ShowStatement show_tables(At(0), ShowStatementTypeTables, "");
  // The table name keeps its case while keywords are written lower-case.
  ShowStatement show_table(At(0), ShowStatementTypeTable, "Orders");
  ShowStatement show_config(At(0), ShowStatementTypeConfig, "timeout_ms");
  // This kind is built by hand, and generation still writes its word, matching the table in
  // EveryKindHasItsWord.
  ShowStatement show_ic(At(0), ShowStatementTypeInstanceConfigs, "");
  const Case cases[] = {
      {"create instance", &ci, "create instance foo"},
      {"drop instance", &di, "drop instance foo"},
      {"drop database", &dd, "drop database my-db1"},
      {"show tables", &show_tables, "show tables"},
      {"show table keeps case", &show_table, "show table Orders"},
      {"show config name", &show_config, "show config timeout_ms"},
      {"show kind the grammar lacks", &show_ic, "show instanceconfigs"},
      {"set number", &set_config, "set timeout_ms 5000"},
      {"set text", &set_text, "set format Table"},
      {"set nodes", &set_nodes, "set nodes 3"},
      {"set other kind", &set_other, "set nodes 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Sql(*c.node), c.want);
  }
}

// Besides plain text, the context records each token with a kind: keywords, single-space
// whitespace tokens, and the table name as an identifier.
TEST(ConsoleNodes, TokenKinds) {
  GenerateSqlContext c;
  ShowStatement(At(0), ShowStatementTypeTable, "Orders").GenerateSql(c);
  const std::vector<EnrichedSqlNode> want = {
      {EnrichedSqlNodeTypeKeyword, "show"},  {EnrichedSqlNodeTypeWhitespace, " "},
      {EnrichedSqlNodeTypeKeyword, "table"}, {EnrichedSqlNodeTypeWhitespace, " "},
      {EnrichedSqlNodeTypeIdent, "Orders"},
  };
  EXPECT_EQ(c.Nodes(), want);

  GenerateSqlContext s;
  SetStatement set(At(0));
  set.Key = "timeout_ms";
  set.IntValue = 5;
  set.GenerateSql(s);
  // Index 0 is the set keyword, 1 and 3 are whitespace, 2 is the key and 4 is the value. The key
  // is tagged as a keyword rather than an identifier, and the integer value as a number.
  EXPECT_EQ(s.Nodes()[2], (EnrichedSqlNode{EnrichedSqlNodeTypeKeyword, "timeout_ms"}));
  EXPECT_EQ(s.Nodes()[4], (EnrichedSqlNode{EnrichedSqlNodeTypeNumber, "5"}));
}

TEST(ConsoleNodes, Hashes) {
  // a and b differ in placement, IntValue and Type, yet their hashes are expected to match.
  SetStatement a(At(0)), b(At(5));
  a.Key = b.Key = "timeout_ms";
  a.IntValue = 1;
  b.IntValue = 2;
  b.Type = SetStatementTypeNodes;
  EXPECT_EQ(a.GetHash(), b.GetHash());  // only Key and Value count
  b.Value = "x";
  // Hash is reset to 0 after Value changes, which this test relies on to make GetHash compute
  // again instead of returning the value from the first call.
  b.Hash = 0;
  EXPECT_NE(a.GetHash(), b.GetHash());

  // Show hashes ignore placement but take both the name and the kind code; 9 and 5 serve only as
  // two distinct codes.
  EXPECT_EQ(ShowStatement(At(0), 9, "a").GetHash(), ShowStatement(At(3), 9, "a").GetHash());
  EXPECT_NE(ShowStatement(At(0), 9, "a").GetHash(), ShowStatement(At(0), 9, "b").GetHash());
  EXPECT_NE(ShowStatement(At(0), 9, "a").GetHash(), ShowStatement(At(0), 5, "a").GetHash());
  // Same name, different kinds of node.
  EXPECT_NE(DropInstanceStatement(At(0), "x").GetHash(),
            DropDatabaseStatement(At(0), "x").GetHash());
  // Create and drop of the same instance name must differ too, so the kind of node enters the hash
  // along with the name.
  EXPECT_NE(DropInstanceStatement(At(0), "x").GetHash(),
            CreateInstanceStatement(At(0), "x").GetHash());
}

// words is indexed by code, so codes 0 through ShowStatementTypeNodes (12) must map in enum order.
// A kind added to the enum needs its word inserted at the same position here. The code just past
// the last one (13) and -1 both give the empty string.
TEST(ShowStatementTypeToString, EveryKindHasItsWord) {
  const char* words[] = {"projects",        "project", "instances", "databases", "configs",
                         "config",          "tables",  "instance",  "database",  "table",
                         "instanceconfigs", "status",  "nodes"};
  for (int i = 0; i <= ShowStatementTypeNodes; ++i)
    EXPECT_EQ(ShowStatementTypeToString(i), words[i]);
  EXPECT_EQ(ShowStatementTypeToString(13), "");
  EXPECT_EQ(ShowStatementTypeToString(-1), "");
}

}  // namespace
}  // namespace halvane::sql
