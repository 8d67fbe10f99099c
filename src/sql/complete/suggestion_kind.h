// The kinds of Tab completion: of the statement being typed and of each
// suggestion. Shared by the ranking and its constant tables.
#pragma once

namespace halvane::sql {

// Kind of the statement being typed.
enum SuggestType : int {
  SuggestTypeNone = 0,
  SuggestTypeSelect = 1,
  SuggestTypeSelectSet = 2,
  SuggestTypeInsert = 3,
  SuggestTypeUpdate = 4,
  SuggestTypeDelete = 5,
  SuggestTypeCreateTable = 6,
  SuggestTypeCreateIndex = 7,
  SuggestTypeDropTable = 8,
  SuggestTypeDropIndex = 9,
  SuggestTypeHelp = 10,
  SuggestTypeStartTransaction = 11,
  SuggestTypeCommit = 12,
  SuggestTypeJoin = 13,
};

enum SuggestionKind : int {
  SuggestionTypeSyntax = 0,     // every grammar token not listed below
  SuggestionTypeTableName = 1,  // from the schema
  SuggestionTypeColumnName = 2,
  SuggestionTypeOperator = 3,  // operators and the star
  SuggestionTypeDefault = 4,   // parentheses and square brackets
  SuggestionTypeLiteral = 5,   // TRUE, FALSE, NULL
};

}  // namespace halvane::sql
