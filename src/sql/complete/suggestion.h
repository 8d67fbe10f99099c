// Tab completion for the SQL dialect: the completion engine (atn_suggester.h)
// configured for the grammar, its candidates ranked together with the
// schema's table and column names; the kind of statement being typed; and
// the table and column names a text mentions. ParseSql fills all three.
//
// Thread rules: every call builds its own engine run, tries and lists; the
// tables behind them are built once and only read, so calls may run on
// several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/database_schema.h"
#include "sql/complete/atn_suggester.h"
#include "sql/complete/suggestion_kind.h"

namespace antlr4::tree {
class ParseTree;
}  // namespace antlr4::tree

namespace halvane::sql {

struct Suggestion {
  std::string DisplayText;  // what the user is offered
  std::string AppendText;   // appended to the typed text; may begin with a blank or "\n"
  int SuggestionType = SuggestionTypeSyntax;
  int Token = 0;            // token type of a keyword or symbol; 0 for names
  int LastToken = 0;        // token type before the entry; 0 for names
  bool Completion = false;  // completes a partly typed word

  // Rank within a group: names by kind, keywords and symbols by token.
  int OrderScore() const;
};

struct RuleCaptures {
  std::vector<std::string> TableNames;
  std::vector<std::string> ColumnNames;
  std::vector<std::string> IndexNames;  // never filled

  // Adds the table part (a.b) of every three-part column name a.b.c.
  void CopyColumnCapturesIntoTables();
  // Keeps the first of equal texts (case counts) in each list.
  void DeduplicateCaptures();
};

// The budgets of one call: its work budgets grow with the text; without a
// time budget the answer depends on the text alone.
struct CompletionBudgets {
  std::optional<std::chrono::steady_clock::duration> Time;
  WorkBudget Walk = kDefaultWalkBudget;
  WorkBudget Check = kDefaultCheckBudget;
};

// Those of a key press: the work budgets and kKeyPressTimeBudget.
inline constexpr CompletionBudgets kKeyPressBudgets{kKeyPressTimeBudget};

// Ranked completion entries for the end of `full_query`: the grammar's
// keywords and symbols, and with a populated schema its table names and the
// column names of `selected_tables` (every table when empty). `schema` may be
// null. Nothing when the text ends inside a string or a comment, or when a
// budget ends the work before the answer is known.
std::vector<Suggestion> GetSuggestions(const std::string& full_query,
                                       const common::DatabaseSchemaFetcher* schema,
                                       const std::vector<std::string>& selected_tables,
                                       const CompletionBudgets& budgets = {});

// Every table_name and column_name of the text's parse tree, as written
// (back-quotes around a table name removed); a text with syntax errors gives
// those of the tree that error recovery makes.
RuleCaptures GetRuleCaptures(const std::string& query);
// The same from a tree the caller parsed already (the rule `start` of the
// grammar, as the parse bundle builds it).
RuleCaptures GetRuleCaptures(antlr4::tree::ParseTree* root);

// The kind of statement a list of token types (one statement's) begins.
int getSuggestedStatementType(const std::vector<size_t>& token_types);

// ---- pieces, exposed for tests ----

// The engine's configuration for the SQL grammar over `input`, and its run.
ANTLRSuggesterInput sqlSuggesterInput(const std::string& input);
ANTLRSuggesterOutput runAntlrSqlSuggester(const std::string& input);

// Entries without a leading blank first, then the higher OrderScore, then
// the smaller AppendText.
bool byTypeOrder(const Suggestion& a, const Suggestion& b);

// Clause keywords offered as a new word start a new line: "\n" takes the
// place of a leading blank of AppendText (or comes first).
void applySpecialCases(std::vector<Suggestion>& suggestions);

std::vector<std::string> uniqueStrings(const std::vector<std::string>& texts);

}  // namespace halvane::sql
