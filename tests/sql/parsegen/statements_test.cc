// Statements, console statements and DDL: which texts the grammar accepts,
// the first syntax error of those it refuses, and where the parts of a
// statement stand in its tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_test_util.h"
#include "sql/parsegen/grammar.h"

namespace halvane::parsegen {
namespace {

using testing::ExpectAccepted;
using testing::ExpectRefused;
using testing::Parsed;
using testing::ParseText;

// The tokens that can open a statement, as a syntax error lists them.
const std::string kStatementStart =
    "{'select', 'insert', 'update', 'delete', '(', 'create', 'drop', 'alter', 'show', 'start', "
    "'about', 'clear', 'help', 'commit', 'rollback', 'quit', 'exit', '@{'}";

// The texts cover console statements, DDL and statement lists. A trailing semicolon ("help;") and
// a trailing comma inside a column list are accepted. Keywords match in any letter case.
// Hyphenated names such as "my-inst" and "my-db" pass after create instance and create database.
// "show table" is accepted both bare and with a dotted name.
TEST(HalvaneSqlStatements, Accepted) {
  const char* texts[] = {
      "help",
      "help;",
      "help; about; clear",
      "select 1; show tables; drop table t",
      "start transaction",
      "commit",
      "rollback",
      "quit",
      "exit",
      "about",
      "clear",
      "show tables",
      "show configs",
      "show status",
      "show table",
      "show table foo.bar",
      "show table status",
      "show config",
      "show config nodes",
      "create instance foo",
      "create instance ab",
      "create instance my-inst",
      "create database foo",
      "create database my-db",
      "drop database ab",
      "drop table t",
      "drop index i",
      "drop database d",
      "drop instance n",
      "create table t (a int64, b bool,) primary key (a)",
      "create table t (a int64) primary key (a), interleave in parent p",
      "create table t (a int64) primary key (a), interleave in parent p on delete cascade",
      "create table t (a int64) primary key (a), interleave in parent p on delete no action",
      ("create table t (`a` int64, b string(max), c bytes(16), d array<int64>, e "
       "array<string(max)>, f float64 not null, g date, h timestamp) primary key (`a` desc, b "
       "asc)"),
      "create unique null_filtered index ix on t (a desc, b asc) storing (c, d), interleave in p",
      "create index ix on t (a)",
      "alter table t add column c int64 not null",
      "alter table t add column `c` int64",
      "alter table t alter column c string(max)",
      "alter table t drop column c",
      "alter table t set on delete cascade",
      "alter table t set on delete no action",
      "HELP; Select 1; CREATE TABLE T (A INT64) PRIMARY KEY (A)",
  };
  for (const char* text : texts) ExpectAccepted(text);
}

// Each case pairs a text with the exact first syntax error, written "row:column message", with
// rows counted from 1 and columns from 0. In "help;;", for example, the second semicolon sits at
// index 5, giving "1:5". "set config x" shows that this first error can come from the lexer
// ("token recognition error") rather than the parser.
TEST(HalvaneSqlStatements, Refused) {
  struct Case {
    std::string text;
    // The complete expected message, position prefix included, compared as one string.
    std::string first_error;
  };
  // "" and ";" both fail at 1:0 as "mismatched", listing every statement-opening token. For
  // ";help", the runtime reports the ';' as "extraneous" instead, because deleting that one token
  // lets "help" match. "create database ab" is refused while "create instance ab" and "drop
  // database ab" are accepted, so the same name is judged differently by the rule that reads it.
  const Case cases[] = {
      {"", std::string("1:0 mismatched input '<EOF>' expecting ") + kStatementStart},
      {";", std::string("1:0 mismatched input ';' expecting ") + kStatementStart},
      {";help", std::string("1:0 extraneous input ';' expecting ") + kStatementStart},
      {"help;;", "1:5 extraneous input ';' expecting <EOF>"},
      {"help about", "1:5 extraneous input 'about' expecting <EOF>"},
      {"show tables x", "1:12 extraneous input 'x' expecting <EOF>"},
      {"show databases",
       "1:5 mismatched input 'databases' expecting {'table', 'tables', 'config', 'configs', "
       "'status'}"},
      {"show instances",
       "1:5 mismatched input 'instances' expecting {'table', 'tables', 'config', 'configs', "
       "'status'}"},
      {"show project",
       "1:5 mismatched input 'project' expecting {'table', 'tables', 'config', 'configs', "
       "'status'}"},
      {"show database",
       "1:5 mismatched input 'database' expecting {'table', 'tables', 'config', 'configs', "
       "'status'}"},
      {"show instance x",
       "1:5 mismatched input 'instance' expecting {'table', 'tables', 'config', 'configs', "
       "'status'}"},
      {"show nodes",
       "1:5 mismatched input 'nodes' expecting {'table', 'tables', 'config', 'configs', 'status'}"},
      {"start", "1:5 missing 'transaction' at '<EOF>'"},
      {"create database ab", "1:16 mismatched input 'ab' expecting <name>"},
      {"create database foo.bar", "1:16 mismatched input 'foo.bar' expecting <name>"},
      {"drop column c",
       "1:5 mismatched input 'column' expecting {'table', 'index', 'database', 'instance'}"},
      {"drop t", "1:5 missing {'table', 'index', 'database', 'instance'} at 't'"},
      {"drop table", "1:10 missing <name> at '<EOF>'"},
      {"create table t (a int64, b bool) primary key (a,)",
       "1:48 mismatched input ')' expecting <name>"},
      {"create index ix on t (a) storing (c,)", "1:36 missing <name> at ')'"},
      {"create table t () primary key (a)", "1:16 mismatched input ')' expecting <name>"},
      {"create table t (a int64) primary key ()", "1:38 mismatched input ')' expecting <name>"},
      {"create index ix on t (a) storing ()", "1:34 missing <name> at ')'"},
      {"create table key (a int64) primary key (a)",
       "1:13 mismatched input 'key' expecting <name>"},
      {"create table `t` (a int64) primary key (a)",
       "1:13 mismatched input '`t`' expecting <name>"},
      {"create index ix on t (a) storing (`c`)", "1:34 mismatched input '`c`' expecting <name>"},
      {"alter table t drop column `c`", "1:26 mismatched input '`c`' expecting <name>"},
      {"create table t (a string) primary key (a)", "1:24 mismatched input ')' expecting '('"},
      {"create table t (a int64(8)) primary key (a)", "1:23 mismatched input '(' expecting ')'"},
      {"create table t (a array<array<int64>>) primary key (a)",
       "1:24 mismatched input 'array' expecting {'int64', 'float64', 'string', 'bytes', 'date', "
       "'timestamp', 'bool'}"},
      {"create table t (a int64 null) primary key (a)",
       "1:24 extraneous input 'null' expecting ')'"},
      {"create table t (a int64) primary key (a) interleave in parent p",
       "1:41 mismatched input 'interleave' expecting <EOF>"},
      {"create table t (a int64) primary key (a), interleave in p", "1:56 missing 'parent' at 'p'"},
      {"create null_filtered unique index ix on t (a)",
       "1:21 extraneous input 'unique' expecting 'index'"},
      {"create index ix on t (a), interleave in parent p",
       "1:40 extraneous input 'parent' expecting <name>"},
      {"create index ix on t (a), interleave in p storing (c)",
       "1:42 mismatched input 'storing' expecting <EOF>"},
      {"create index ix on t (a), interleave in p on delete cascade",
       "1:42 mismatched input 'on' expecting <EOF>"},
      {"alter table t add c int64", "1:18 missing 'column' at 'c'"},
      {"alter table t add column c int64, drop column d",
       "1:32 mismatched input ',' expecting <EOF>"},
      {"set config x", "1:0 token recognition error at: 'set'"},
  };
  for (const Case& c : cases) ExpectRefused(c.text, c.first_error);
}

// Each separator is lexed as the semicolon token of the statement it follows. The one after the
// query is a SPANNER_SEMICOLON, and the one after "show tables" is a DQL_SEMICOLON.
TEST(HalvaneSqlStatements, SeparatorsAreTheSemicolonsOfEachMode) {
  Parsed p = ParseText("select 1; show tables; drop table t");
  ASSERT_TRUE(p.ok());
  HalvaneSql::Statement_listContext* list = p.root->statement_list();
  // Three statements with two separators, because the list has no trailing semicolon.
  ASSERT_EQ(list->statement().size(), 3u);
  ASSERT_EQ(list->semicolon().size(), 2u);
  EXPECT_NE(list->semicolon(0)->SPANNER_SEMICOLON(), nullptr);
  EXPECT_NE(list->semicolon(1)->DQL_SEMICOLON(), nullptr);
  EXPECT_NE(list->statement(0)->query_statement(), nullptr);
  EXPECT_NE(list->statement(1)->dql_statement()->show_statement()->TABLES(), nullptr);
  EXPECT_NE(list->statement(2)->drop_statement()->TABLE(), nullptr);
  // The root ends in an EOF terminal carrying antlr4::Token::EOF, which shows the whole text was
  // consumed.
  EXPECT_NE(p.root->EOF(), nullptr);
  EXPECT_EQ(p.root->EOF()->getSymbol()->getType(), antlr4::Token::EOF);
}

// ddl_ident(0) is the table and ddl_ident(1) is the interleave parent. The backquoted column `b`
// is reached through DDL_ESCAPED_IDENT, not ddl_ident.
TEST(HalvaneSqlStatements, CreateTableParts) {
  Parsed p = ParseText(
      "create table t (a int64, `b` array<string(max)> not null,) primary key (a desc, `b`), "
      "interleave in parent p on delete cascade");
  ASSERT_TRUE(p.ok());
  HalvaneSql::Create_table_statementContext* create =
      p.root->statement_list()->statement(0)->create_table_statement();
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->ddl_ident(0)->getText(), "t");
  EXPECT_EQ(create->ddl_ident(1)->getText(), "p");
  // DDL_LPAREN(i) counts only the create rule's direct children. Index 1 is therefore the '(' of
  // "primary key (" at column 71, not the '(' of string(max) at column 41, which belongs to the
  // column type's subtree. Index 0 is the '(' at column 15, after "create table t ".
  EXPECT_EQ(create->DDL_LPAREN(0)->getSymbol()->getCharPositionInLine(), 15u);
  EXPECT_EQ(create->DDL_LPAREN(1)->getSymbol()->getCharPositionInLine(), 71u);
  // "on delete cascade" fills CASCADE and leaves DDL_NO null; "no action" would be the other way
  // round.
  EXPECT_NE(create->CASCADE(), nullptr);
  EXPECT_EQ(create->DDL_NO(), nullptr);

  HalvaneSql::Column_definition_listContext* columns = create->column_definition_list();
  ASSERT_EQ(columns->column_definition().size(), 2u);
  EXPECT_EQ(columns->DDL_COMMA().size(), 2u);  // the trailing comma included
  HalvaneSql::Column_definitionContext* a = columns->column_definition(0);
  EXPECT_EQ(a->ddl_ident()->getText(), "a");
  EXPECT_NE(a->column_def_type()->scalar_column_def_type()->DDL_INT64(), nullptr);
  EXPECT_EQ(a->DDL_NOT(), nullptr);
  HalvaneSql::Column_definitionContext* b = columns->column_definition(1);
  // An escaped name leaves ddl_ident() null, so a reader must check both accessors to find a
  // column's name.
  EXPECT_EQ(b->ddl_ident(), nullptr);
  EXPECT_EQ(b->DDL_ESCAPED_IDENT()->getText(), "`b`");
  // An array type wraps the scalar element type, so the string(max) element and its MAX are found
  // one level down.
  HalvaneSql::Scalar_column_def_typeContext* element =
      b->column_def_type()->array_column_def_type()->scalar_column_def_type();
  EXPECT_NE(element->DDL_STRING(), nullptr);
  EXPECT_NE(element->MAX(), nullptr);
  EXPECT_NE(b->DDL_NOT(), nullptr);

  HalvaneSql::Key_part_listContext* keys = create->key_part_list();
  ASSERT_EQ(keys->key_part().size(), 2u);
  // Only the first key part carries a direction. The second, `b`, has neither DDL_ASC nor
  // DDL_DESC.
  EXPECT_NE(keys->key_part(0)->DDL_DESC(), nullptr);
  EXPECT_EQ(keys->key_part(1)->DDL_ESCAPED_IDENT()->getText(), "`b`");
}

// The index form of interleave takes no "parent" keyword, unlike the table form; a refused case
// rejects "interleave in parent p" here. Names fill ddl_ident in text order: the index, then the
// table, then the interleave target.
TEST(HalvaneSqlStatements, CreateIndexParts) {
  Parsed p = ParseText(
      "create unique null_filtered index ix on t (a desc, b asc) storing (c, d), interleave in p");
  ASSERT_TRUE(p.ok());
  HalvaneSql::Create_index_statementContext* index =
      p.root->statement_list()->statement(0)->create_index_statement();
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->ddl_ident(0)->getText(), "ix");
  EXPECT_EQ(index->ddl_ident(1)->getText(), "t");
  EXPECT_EQ(index->ddl_ident(2)->getText(), "p");
  EXPECT_NE(index->UNIQUE(), nullptr);
  EXPECT_NE(index->NULL_FILTERED(), nullptr);
  EXPECT_NE(index->key_part_list()->key_part(1)->DDL_ASC(), nullptr);
  HalvaneSql::Storing_clauseContext* storing = index->storing_clause();
  ASSERT_EQ(storing->ddl_ident().size(), 2u);
  EXPECT_EQ(storing->ddl_ident(1)->getText(), "d");
}

// Which alternative was taken is told by which accessor finds a child.
TEST(HalvaneSqlStatements, AlternativesByPresentChildren) {
  struct Case {
    std::string text;
    // The single accessor name expected to find a child.
    std::string present;
  };
  const Case cases[] = {
      {"drop table t", "TABLE"},
      {"drop index t", "INDEX"},
      {"drop instance t", "INSTANCE"},
      {"drop database t", "DATABASE"},
      {"alter table t add column c int64", "ADD"},
      {"alter table t alter column c int64", "DDL_ALTER"},
      {"alter table t drop column c", "DDL_DROP"},
      {"alter table t set on delete no action", "DDL_SET"},
      {"show tables", "TABLES"},
      {"show configs", "CONFIGS"},
      {"show status", "STATUS"},
      {"show table status", "DQL_TABLE"},
      {"show config nodes", "CONFIG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = ParseText(c.text);
    ASSERT_TRUE(p.ok());
    HalvaneSql::StatementContext* statement = p.root->statement_list()->statement(0);
    std::vector<std::string> present;
    // The branches pick the statement kind. The final else assumes a show statement, which every
    // remaining case is.
    if (auto* drop = statement->drop_statement()) {
      if (drop->TABLE()) present.push_back("TABLE");
      if (drop->INDEX()) present.push_back("INDEX");
      if (drop->INSTANCE()) present.push_back("INSTANCE");
      if (drop->DATABASE()) present.push_back("DATABASE");
    } else if (auto* alter = statement->alter_table_statement()) {
      HalvaneSql::Table_alterationContext* alteration = alter->table_alteration();
      if (alteration->ADD()) present.push_back("ADD");
      if (alteration->DDL_ALTER()) present.push_back("DDL_ALTER");
      if (alteration->DDL_DROP()) present.push_back("DDL_DROP");
      if (alteration->DDL_SET()) present.push_back("DDL_SET");
    } else {
      HalvaneSql::Show_statementContext* show = statement->dql_statement()->show_statement();
      if (show->TABLES()) present.push_back("TABLES");
      if (show->CONFIGS()) present.push_back("CONFIGS");
      if (show->STATUS()) present.push_back("STATUS");
      if (show->DQL_TABLE()) present.push_back("DQL_TABLE");
      if (show->CONFIG()) present.push_back("CONFIG");
    }
    // ElementsAre with one element requires exactly one accessor to find a child, so the
    // alternatives exclude each other. For example, "show table status" yields only DQL_TABLE and
    // "show config nodes" yields only CONFIG.
    EXPECT_THAT(present, ::testing::ElementsAre(c.present));
  }
}

// After "show table", the word status is taken as the table's name through dql_ident, so the show
// statement's own STATUS accessor stays null.
TEST(HalvaneSqlStatements, StatusAfterTableIsAName) {
  Parsed p = ParseText("show table status");
  ASSERT_TRUE(p.ok());
  HalvaneSql::Show_statementContext* show =
      p.root->statement_list()->statement(0)->dql_statement()->show_statement();
  EXPECT_EQ(show->STATUS(), nullptr);
  EXPECT_NE(show->dql_ident()->STATUS(), nullptr);
}

// create instance parses under dql_statement, not beside create_database_statement. A child count
// of 1 shows no other branch of the statement matched. The hyphenated name comes back as one
// identifier.
TEST(HalvaneSqlStatements, CreateInstanceIsAConsoleStatement) {
  Parsed p = ParseText("create instance my-inst");
  ASSERT_TRUE(p.ok());
  HalvaneSql::StatementContext* statement = p.root->statement_list()->statement(0);
  ASSERT_NE(statement->dql_statement(), nullptr);
  EXPECT_EQ(statement->dql_statement()->create_instance_statement()->ddl_ident()->getText(),
            "my-inst");
  EXPECT_EQ(statement->create_database_statement(), nullptr);
  EXPECT_EQ(statement->children.size(), 1u);
}

}  // namespace
}  // namespace halvane::parsegen
