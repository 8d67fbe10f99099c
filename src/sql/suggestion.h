// Tab completion entries and the table and column names a text mentions.
// ParseSql fills both on every way out of a call.
#pragma once

#include <string>
#include <vector>

#include "common/database_schema.h"

namespace halvane::sql {

enum SuggestionKind : int {
  SuggestionTypeSyntax = 0,
  SuggestionTypeTableName = 1,
  SuggestionTypeColumnName = 2,
  SuggestionTypeOperator = 3,
  SuggestionTypeDefault = 4,
  SuggestionTypeLiteral = 5,
};

struct Suggestion {
  std::string DisplayText;  // what the user is offered
  std::string AppendText;   // what to append to the typed text
  int SuggestionType = SuggestionTypeSyntax;
  int Token = 0;            // token type of a keyword or symbol; 0 for names
  int LastToken = 0;        // token type before the entry; 0 for names
  bool Completion = false;  // completes a partly typed word
};

struct RuleCaptures {
  std::vector<std::string> TableNames;
  std::vector<std::string> ColumnNames;
  std::vector<std::string> IndexNames;
};

// Ranked completion entries for the end of `full_query`.
std::vector<Suggestion> GetSuggestions(const std::string& full_query,
                                       const common::DatabaseSchemaFetcher* schema,
                                       const std::vector<std::string>& selected_tables);

// Every table_name and column_name of the text's parse tree.
RuleCaptures GetRuleCaptures(const std::string& query);

}  // namespace halvane::sql
