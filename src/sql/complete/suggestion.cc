#include "sql/complete/suggestion.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/utf8.h"
#include "datastruct/dfa.h"
#include "sql/complete/suggestion_table.h"
#include "sql/parsegen/grammar.h"
#include "sql/parsegen/token_text.h"

namespace halvane::sql {
namespace {

std::unique_ptr<antlr4::Lexer> newSqlLexer(antlr4::CharStream* stream) {
  return std::make_unique<parsegen::HalvaneSqlLexer>(stream);
}

std::unique_ptr<antlr4::Parser> newSqlParser(antlr4::TokenStream* tokens) {
  return std::make_unique<parsegen::HalvaneSql>(tokens);
}

bool StartsWithBlank(const std::string& text) { return !text.empty() && text[0] == ' '; }

// `completion` without as many characters as `fragment` has.
std::string AfterFragment(const std::string& completion, const std::u32string& fragment) {
  std::u32string runes = common::DecodeUtf8(completion);
  if (runes.size() <= fragment.size()) return "";
  return common::EncodeUtf8(std::u32string_view(runes).substr(fragment.size()));
}

void AddCompletions(const datastruct::DFANode& trie, const std::u32string& fragment, int kind,
                    bool completion, std::vector<Suggestion>& out) {
  for (std::string& word : trie.Completion(fragment)) {
    Suggestion s;
    s.AppendText = AfterFragment(word, fragment);
    s.DisplayText = std::move(word);
    s.SuggestionType = kind;
    s.Completion = completion;
    out.push_back(std::move(s));
  }
}

std::vector<Suggestion> getRuleSuggestions(const ANTLRSuggesterOutput& output,
                                           const common::DatabaseSchemaFetcher* schema,
                                           const std::vector<std::string>& selected_tables) {
  std::vector<Suggestion> entries;
  if (schema == nullptr || !schema->IsPopulated()) return entries;
  common::Result<std::vector<std::string>> tables = schema->GetTableNames();
  if (!tables.ok()) return entries;
  const std::u32string fragment = common::DecodeUtf8(output.Fragment);

  for (size_t rule : output.SuggestedRules) {
    if (rule == parsegen::kRuleColumnName) {
      common::Result<common::ColumnNamesByTable> columns =
          schema->GetColumnNamesForTables(selected_tables);
      if (!columns.ok()) continue;
      if (output.AppendRules) {
        // Every word with tag -1: repeats across tables are no conflict.
        std::unique_ptr<datastruct::DFANode> names = datastruct::NewDFA();
        std::unique_ptr<datastruct::DFANode> paths = datastruct::NewDFA();
        for (const auto& [table, names_of_table] : *columns) {
          for (const std::string& column : names_of_table) {
            (void)names->AddNode(column, -1);
            (void)paths->AddNode(table + "." + column, -1);
          }
        }
        AddCompletions(*names, fragment, SuggestionTypeColumnName, true, entries);
        AddCompletions(*paths, fragment, SuggestionTypeColumnName, true, entries);
      } else {
        for (const auto& [table, names_of_table] : *columns) {
          for (const std::string& column : names_of_table) {
            Suggestion s;
            s.DisplayText = table + "." + column;
            s.AppendText = output.Whitespace + s.DisplayText;
            s.SuggestionType = SuggestionTypeColumnName;
            entries.push_back(std::move(s));
          }
        }
      }
    } else if (rule == parsegen::kRuleTableName) {
      if (output.AppendRules) {
        // Names equal but for case end in one node; tag -1 lets them share it.
        std::unique_ptr<datastruct::DFANode> names = datastruct::NewDFA();
        for (const std::string& table : *tables) (void)names->AddNode(table, -1);
        AddCompletions(*names, fragment, SuggestionTypeTableName, false, entries);
      } else {
        for (const std::string& table : *tables) {
          Suggestion s;
          s.DisplayText = table;
          s.AppendText = output.Whitespace + table;
          s.SuggestionType = SuggestionTypeTableName;
          entries.push_back(std::move(s));
        }
      }
    }
    // The configuration notes only column_name and table_name.
  }
  return entries;
}

}  // namespace

int Suggestion::OrderScore() const {
  if (SuggestionType == SuggestionTypeTableName || SuggestionType == SuggestionTypeColumnName) {
    return SuggestionTypeSortingOrder(SuggestionType);
  }
  return SuggestionTokenSortingOrder(static_cast<size_t>(Token));
}

ANTLRSuggesterInput sqlSuggesterInput(const std::string& input) {
  ANTLRSuggesterInput config;
  config.Input = input;
  config.CreateLexer = newSqlLexer;
  config.CreateParser = newSqlParser;
  config.IdentTokens = {parsegen::kTokenIdent, parsegen::kTokenDdlIdent,
                        parsegen::kTokenDdlDatabaseNameIdent, parsegen::kTokenDqlIdent};
  config.IdentRuleName = "ident";
  config.NotedRules = {parsegen::kRuleColumnName, parsegen::kRuleTableName};
  config.SkipAppendPrefix = {parsegen::kTokenHintStart, parsegen::kTokenHintEnd,
                             parsegen::kTokenForceIndex, parsegen::kTokenBaseTable};
  config.StartState = 0;
  config.TokenSymbolOverrides = &parsegen::TokenSymbolOverrides();
  return config;
}

ANTLRSuggesterOutput runAntlrSqlSuggester(const std::string& input) {
  return RunANTLRSuggest(sqlSuggesterInput(input));
}

std::vector<Suggestion> GetSuggestions(
    const std::string& full_query, const common::DatabaseSchemaFetcher* schema,
    const std::vector<std::string>& selected_tables,
    std::optional<std::chrono::steady_clock::duration> time_budget) {
  ANTLRSuggesterInput config = sqlSuggesterInput(full_query);
  config.TimeBudget = time_budget;
  ANTLRSuggesterOutput output = RunANTLRSuggest(config);
  std::vector<Suggestion> list = getRuleSuggestions(output, schema, selected_tables);
  for (ANTLRSuggestion& candidate : output.Suggestions) {
    Suggestion s;
    s.DisplayText = std::move(candidate.Display);
    s.AppendText = std::move(candidate.Append);
    s.SuggestionType = SuggestionKindOfToken(candidate.Token);
    s.Token = static_cast<int>(candidate.Token);
    s.LastToken = static_cast<int>(candidate.LastToken);
    s.Completion = candidate.Completion;
    list.push_back(std::move(s));
  }
  // Stable, so that entries equal in every respect keep one order.
  std::stable_sort(list.begin(), list.end(), byTypeOrder);
  applySpecialCases(list);
  return list;
}

bool byTypeOrder(const Suggestion& a, const Suggestion& b) {
  const bool a_blank = StartsWithBlank(a.AppendText);
  const bool b_blank = StartsWithBlank(b.AppendText);
  if (a_blank != b_blank) return b_blank;
  const int a_score = a.OrderScore();
  const int b_score = b.OrderScore();
  if (a_score != b_score) return a_score > b_score;
  return a.AppendText < b.AppendText;
}

void applySpecialCases(std::vector<Suggestion>& suggestions) {
  for (Suggestion& s : suggestions) {
    if (s.Completion || !PrependsNewline(static_cast<size_t>(s.Token)) ||
        IgnoresNewline(static_cast<size_t>(s.LastToken), static_cast<size_t>(s.Token))) {
      continue;
    }
    s.AppendText = "\n" + (StartsWithBlank(s.AppendText) ? s.AppendText.substr(1) : s.AppendText);
  }
}

int getSuggestedStatementType(const std::vector<size_t>& tokens) {
  if (tokens.empty()) return SuggestTypeNone;
  if (int type = SuggestedStatementTypeOf(tokens[0]); type >= 0) {
    if (type != SuggestTypeSelect && type != SuggestTypeSelectSet) return type;
    // JOIN, HASH, INNER, OUTER, CROSS, FULL, LEFT, RIGHT: a query that ends
    // in one of these is about to name a joined table.
    static_assert(parsegen::kTokenJoin == 35 && parsegen::kTokenRight == 42);
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
      if (*it == parsegen::kTokenEof) continue;
      return *it >= parsegen::kTokenJoin && *it <= parsegen::kTokenRight ? SuggestTypeJoin : type;
    }
    return type;
  }
  if (tokens.size() < 2) return SuggestTypeNone;
  if (tokens[0] == parsegen::kTokenCreate) {
    if (tokens[1] == parsegen::kTokenTable) return SuggestTypeCreateTable;
    if (tokens[1] == parsegen::kTokenIndex) return SuggestTypeCreateIndex;
  } else if (tokens[0] == parsegen::kTokenDrop) {
    if (tokens[1] == parsegen::kTokenTable) return SuggestTypeDropTable;
    if (tokens[1] == parsegen::kTokenIndex) return SuggestTypeDropIndex;
  }
  return SuggestTypeNone;
}

}  // namespace halvane::sql
