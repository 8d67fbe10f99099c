/*
 * Holds the two fixed tables behind the statement vocabulary and answers lookups on them. Each
 * statement row sits at the index equal to its type code and each SHOW row at the index of its
 * kind code. Static asserts check that order and the row counts when the program is built, so
 * FindStatementRow can index directly while FindShowRow searches by word. The spans and pointers
 * handed out point into constexpr arrays that live for the whole program.
 */
#include <array>

#include "sql/tree/console_node.h"
#include "sql/tree/statement_vocabulary.h"

namespace halvane::sql {
namespace {

// Short aliases keep the table's columns aligned; each is the same value as its enum constant.
constexpr StatementFamily kSelect = StatementFamilySelect;
constexpr StatementFamily kDdl = StatementFamilyDDL;
constexpr StatementFamily kDml = StatementFamilyDML;
constexpr StatementFamily kDql = StatementFamilyDQL;

// DROP INSTANCE and DROP DATABASE are lexed as DDL but belong to the console
// statements' family. CREATE DATABASE, CREATE TABLE, CREATE INDEX and the
// console statements are not type-checked.
// clang-format off
constexpr std::array<StatementRow, 22> kStatements = {{
//   type                              family   words                 alias   sub    checked console
    {StatementTypeQuery,               kSelect, "select",             "",     true,  true,   false},
    {StatementTypeCreateDatabase,      kDdl,    "create database",    "",     true,  false,  false},
    {StatementTypeCreateTable,         kDdl,    "create table",       "",     true,  false,  false},
    {StatementTypeCreateIndex,         kDdl,    "create index",       "",     true,  false,  false},
    {StatementTypeAlterTable,          kDdl,    "alter table",        "",     true,  true,   false},
    {StatementTypeDropTable,           kDdl,    "drop table",         "",     true,  true,   false},
    {StatementTypeDropIndex,           kDdl,    "drop index",         "",     true,  true,   false},
    {StatementTypeDQLHelp,             kDql,    "help",               "",     false, false,  true},
    {StatementTypeDQLExit,             kDql,    "exit",               "quit", false, false,  true},
    {StatementTypeDQLAbout,            kDql,    "about",              "",     false, false,  true},
    {StatementTypeDQLClear,            kDql,    "clear",              "",     false, false,  true},
    {StatementTypeDQLCreateInstance,   kDql,    "create instance",    "",     true,  false,  false},
    {StatementTypeDQLSet,              kDql,    "set",                "",     true,  false,  true},
    {StatementTypeDQLDropInstance,     kDql,    "drop instance",      "",     true,  false,  false},
    {StatementTypeDQLDropDatabase,     kDql,    "drop database",      "",     true,  false,  false},
    {StatementTypeDQLShow,             kDql,    "show",               "",     true,  false,  true},
    {StatementTypeDQLStartTransaction, kDql,    "start transaction",  "",     false, false,  true},
    {StatementTypeDQLCommit,           kDql,    "commit",             "",     false, false,  true},
    {StatementTypeDQLRollback,         kDql,    "rollback",           "",     false, false,  true},
    {StatementTypeDMLInsert,           kDml,    "insert",             "",     true,  true,   false},
    {StatementTypeDMLUpdate,           kDml,    "update",             "",     true,  true,   false},
    {StatementTypeDMLDelete,           kDml,    "delete",             "",     true,  true,   false},
}};

// The words are the lexer's keywords after SHOW (DQL mode). The grammar
// takes only the accepted ones; the others keep the codes complete.
constexpr std::array<ShowRow, 13> kShows = {{
    {ShowStatementTypeProjects,        "projects",        false},
    {ShowStatementTypeProject,         "project",         false},
    {ShowStatementTypeInstances,       "instances",       false},
    {ShowStatementTypeDatabases,       "databases",       false},
    {ShowStatementTypeConfigs,         "configs",         true},
    {ShowStatementTypeConfig,          "config",          true},
    {ShowStatementTypeTables,          "tables",          true},
    {ShowStatementTypeInstance,        "instance",        false},
    {ShowStatementTypeDatabase,        "database",        false},
    {ShowStatementTypeTable,           "table",           true},
    {ShowStatementTypeInstanceConfigs, "instanceconfigs", false},
    {ShowStatementTypeStatus,          "status",          true},
    {ShowStatementTypeNodes,           "nodes",           false},
}};
// clang-format on

template <typename Rows>
constexpr bool RowsInCodeOrder(const Rows& rows) {
  // A row whose type differs from its index fails the check. For example, swapping the first two
  // statement rows puts type 1 at index 0, and the assert below stops the build.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (static_cast<size_t>(rows[i].type) != i) return false;
  }
  return true;
}
// With the size check after it, a new StatementType code without a row fails to compile, and so
// does a row out of place. The array's declared length of 22 must grow with it.
static_assert(RowsInCodeOrder(kStatements), "statement rows follow the type codes");
static_assert(kStatements.size() == StatementTypeDMLDelete + 1, "one row per statement type");
// The same two checks for SHOW kinds: the 13 rows must match the codes from
// ShowStatementTypeProjects (0) up to ShowStatementTypeNodes.
static_assert(RowsInCodeOrder(kShows), "SHOW rows follow the kind codes");
static_assert(kShows.size() == ShowStatementTypeNodes + 1, "one row per SHOW kind");

}  // namespace

std::span<const StatementRow> StatementRows() { return kStatements; }

// Direct indexing works because row i has type i. A negative code, or a code of 22 or more,
// returns null instead of reading outside the array.
const StatementRow* FindStatementRow(int type) {
  if (type < 0 || static_cast<size_t>(type) >= kStatements.size()) return nullptr;
  return &kStatements[static_cast<size_t>(type)];
}

std::span<const ShowRow> ShowRows() { return kShows; }

// This is a linear scan over 13 rows with an exact, case-sensitive match, so "Tables" finds
// nothing. It also returns rows whose accepted flag is false, so the caller must check that flag
// itself.
const ShowRow* FindShowRow(std::string_view word) {
  for (const ShowRow& row : kShows) {
    if (row.word == word) return &row;
  }
  return nullptr;
}

}  // namespace halvane::sql
