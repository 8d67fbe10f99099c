// The statement vocabulary: every statement type with its family, the words
// that open it and what the frame does with it, and every SHOW kind with its
// word. The syntax tree, the tree builder and the console read these rows;
// nothing else lists statement words. Built at compile time, read only.
#pragma once

#include <span>
#include <string_view>

namespace halvane::sql {

enum StatementType : int {
  StatementTypeQuery = 0,
  StatementTypeCreateDatabase = 1,
  StatementTypeCreateTable = 2,
  StatementTypeCreateIndex = 3,
  StatementTypeAlterTable = 4,
  StatementTypeDropTable = 5,
  StatementTypeDropIndex = 6,
  StatementTypeDQLHelp = 7,
  StatementTypeDQLExit = 8,
  StatementTypeDQLAbout = 9,
  StatementTypeDQLClear = 10,
  StatementTypeDQLCreateInstance = 11,
  StatementTypeDQLSet = 12,
  StatementTypeDQLDropInstance = 13,
  StatementTypeDQLDropDatabase = 14,
  StatementTypeDQLShow = 15,
  StatementTypeDQLStartTransaction = 16,
  StatementTypeDQLCommit = 17,
  StatementTypeDQLRollback = 18,
  StatementTypeDMLInsert = 19,
  StatementTypeDMLUpdate = 20,
  StatementTypeDMLDelete = 21,
};

enum StatementFamily : int {
  StatementFamilyNone = 0,  // never returned by GetStatementFamily
  StatementFamilySelect = 1,
  StatementFamilyDDL = 2,
  StatementFamilyDML = 3,
  StatementFamilyDQL = 4,
};

struct StatementRow {
  StatementType type;
  StatementFamily family;
  // The words that open the statement, lower case, one blank apart. A
  // statement without a sub-node prints exactly these.
  std::string_view words;
  std::string_view alias;  // another opening word that means the same; empty when none
  bool sub_node;           // holds the node of its kind
  bool type_checked;       // its type check is its sub-node's
  // Answered or held by the console: its opening word (or alias) submits a
  // text at Enter without a closing ";".
  bool console;
};

// Every statement type, in code order (row i has type i).
std::span<const StatementRow> StatementRows();
// The row of `type`; null for a code outside StatementType.
const StatementRow* FindStatementRow(int type);

struct ShowRow {
  int type;               // a ShowStatementType (console_node.h)
  std::string_view word;  // the keyword after SHOW, which is also how the kind prints
  bool accepted;          // the grammar takes the word after SHOW
};

// Every SHOW kind, in code order (row i has type i).
std::span<const ShowRow> ShowRows();
// The row whose word is `word` (lower case); null when none.
const ShowRow* FindShowRow(std::string_view word);

}  // namespace halvane::sql
