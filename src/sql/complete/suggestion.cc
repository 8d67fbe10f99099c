#include "sql/complete/suggestion.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "datastruct/dfa.h"
#include "sql/complete/suggestion_table.h"
#include "sql/parsegen/grammar.h"
#include "sql/parsegen/lexer_simulator.h"
#include "sql/parsegen/token_text.h"

namespace halvane::sql {
namespace {

// The parse bundle's lexer: the same tokens and errors as the runtime's,
// several times as fast (bench/README.md, "The lexing path").
std::unique_ptr<antlr4::Lexer> newSqlLexer(antlr4::CharStream* stream) {
  return std::make_unique<parsegen::BundleLexer>(stream);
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

// A dotted name at the end of the text: the qualifier before the last dot
// and the typed part after it.
struct QualifiedTail {
  size_t start = 0;       // where the qualifier begins
  std::string qualifier;  // as typed, back-quotes kept
  std::string name;       // its parts joined by ".", without back-quotes
  std::string fragment;   // as typed; empty right after the dot
};

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One part of a name ending at `end` (exclusive): a plain name that does
// not begin with a digit, or a back-quoted one on one line. Returns where
// it begins and sets `part` to it without quotes.
std::optional<size_t> NamePartEndingAt(const std::string& text, size_t end, std::string& part) {
  if (end == 0) return std::nullopt;
  size_t begin = end;
  if (text[end - 1] == '`') {
    if (end < 2) return std::nullopt;
    const size_t open = text.rfind('`', end - 2);
    if (open == std::string::npos) return std::nullopt;
    part = text.substr(open + 1, end - open - 2);
    if (part.empty() || part.find('\n') != std::string::npos) return std::nullopt;
    return open;
  }
  while (begin > 0 && IsNameByte(text[begin - 1])) --begin;
  if (begin == end || (text[begin] >= '0' && text[begin] <= '9')) return std::nullopt;
  part = text.substr(begin, end - begin);
  return begin;
}

std::optional<QualifiedTail> TrailingQualifiedName(const std::string& text) {
  QualifiedTail tail;
  size_t end = text.size();
  while (end > 0 && IsNameByte(text[end - 1])) --end;
  tail.fragment = text.substr(end);
  if (end == 0 || text[end - 1] != '.') return std::nullopt;
  size_t at = end - 1;  // the last dot
  std::vector<std::string> parts;
  while (true) {
    std::string part;
    std::optional<size_t> begin = NamePartEndingAt(text, at, part);
    if (!begin.has_value()) return std::nullopt;
    parts.insert(parts.begin(), std::move(part));
    at = *begin;
    if (at == 0 || text[at - 1] != '.') break;
    --at;
  }
  // A name glued to what comes before (a number, a closing quote) is none.
  if (at > 0 && (IsNameByte(text[at - 1]) || text[at - 1] == '`')) return std::nullopt;
  tail.start = at;
  tail.qualifier = text.substr(at, end - 1 - at);
  for (const std::string& part : parts) tail.name += (tail.name.empty() ? "" : ".") + part;
  return tail;
}

bool StartsWithFold(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && common::EqualFold(text.substr(0, prefix.size()), prefix);
}

std::optional<std::string> TableNamed(const std::vector<std::string>& tables,
                                      const std::string& name) {
  for (const std::string& table : tables) {
    if (common::EqualFold(table, name)) return table;
  }
  return std::nullopt;
}

// The table that `alias` names in `text`: the last "table [as] alias".
std::optional<std::string> TableOfAlias(const std::string& text,
                                        const std::vector<std::string>& tables,
                                        const std::string& alias) {
  size_t end = text.size();
  while (end > 0) {
    std::string part;
    std::optional<size_t> begin = NamePartEndingAt(text, end, part);
    if (!begin.has_value()) {
      --end;
      continue;
    }
    if (common::EqualFold(part, alias)) {
      // Back over blanks and an optional AS to the name of the table.
      size_t at = *begin;
      auto skip_blanks = [&] {
        while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t' || text[at - 1] == '\n' ||
                          text[at - 1] == '\r')) {
          --at;
        }
      };
      skip_blanks();
      if (at < *begin) {
        std::string word;
        std::optional<size_t> word_begin = NamePartEndingAt(text, at, word);
        if (word_begin.has_value() && common::EqualFold(word, "as")) {
          at = *word_begin;
          skip_blanks();
          word_begin = NamePartEndingAt(text, at, word);
        }
        std::string path = word;
        while (word_begin.has_value() && *word_begin > 0 && text[*word_begin - 1] == '.') {
          word_begin = NamePartEndingAt(text, *word_begin - 1, word);
          path = word + "." + path;
        }
        if (word_begin.has_value()) {
          if (std::optional<std::string> table = TableNamed(tables, path)) return table;
        }
      }
    }
    end = *begin;
  }
  return std::nullopt;
}

// The entries a dotted name being typed may take: after a table or alias
// and a dot, that table's columns; a typed part of a dotted table name, the
// tables it begins.
struct QualifiedEntries {
  std::vector<Suggestion> columns;
  std::vector<Suggestion> tables;
};

QualifiedEntries QualifiedCandidates(const QualifiedTail& tail, const std::string& text,
                                     const common::DatabaseSchemaFetcher& schema,
                                     const std::vector<std::string>& tables) {
  QualifiedEntries out;
  const std::string typed = tail.qualifier + "." + tail.fragment;
  auto add = [&](std::string display, int kind, bool completion, std::vector<Suggestion>& to) {
    Suggestion s;
    s.AppendText = display.substr(typed.size());
    s.DisplayText = std::move(display);
    s.SuggestionType = kind;
    s.Completion = completion;
    to.push_back(std::move(s));
  };
  const std::string begun = tail.name + "." + tail.fragment;
  for (const std::string& table : tables) {
    if (table.size() > begun.size() && StartsWithFold(table, begun)) {
      add(tail.qualifier + "." + common::FoldLower(table.substr(tail.name.size() + 1)),
          SuggestionTypeTableName, false, out.tables);
    }
  }
  std::optional<std::string> table = TableNamed(tables, tail.name);
  if (!table.has_value()) table = TableOfAlias(text.substr(0, tail.start), tables, tail.name);
  if (!table.has_value()) return out;
  common::Result<common::ColumnNamesByTable> columns = schema.GetColumnNamesForTables({*table});
  if (!columns.ok()) return out;
  for (const auto& [name, names_of_table] : *columns) {
    for (const std::string& column : names_of_table) {
      if (tail.fragment.empty()) {
        add(tail.qualifier + "." + column, SuggestionTypeColumnName, true, out.columns);
      } else if (column.size() > tail.fragment.size() && StartsWithFold(column, tail.fragment)) {
        add(tail.qualifier + "." + common::FoldLower(column), SuggestionTypeColumnName, true,
            out.columns);
      }
    }
  }
  return out;
}

// The engine's input for `text`, within `budgets`.
ANTLRSuggesterInput budgetedInput(const std::string& text, const CompletionBudgets& budgets) {
  ANTLRSuggesterInput config = sqlSuggesterInput(text);
  config.WalkWork = budgets.Walk;
  config.CheckWork = budgets.Check;
  config.TimeBudget = budgets.Time;
  return config;
}

// The entries of a dotted name being typed, by the rules that begin where
// the name begins: the engine sees the name as one path and names no rule
// inside it. The first run reports those rules (RulesAt) where some parse
// of the text before the name is known; otherwise the text before the name
// is asked once more, within what is left of the budgets. Returns false
// when a budget ran out, when nothing may be offered.
bool qualifiedSuggestions(const std::string& text, const std::optional<QualifiedTail>& tail,
                          const common::DatabaseSchemaFetcher* schema,
                          const ANTLRSuggesterOutput& output,
                          std::chrono::steady_clock::time_point started,
                          const CompletionBudgets& budgets, std::vector<Suggestion>& entries) {
  if (!tail.has_value() || schema == nullptr || !schema->IsPopulated()) return true;
  common::Result<std::vector<std::string>> tables = schema->GetTableNames();
  if (!tables.ok()) return true;
  QualifiedEntries candidates = QualifiedCandidates(*tail, text, *schema, *tables);
  if (candidates.columns.empty() && candidates.tables.empty()) return true;
  std::vector<size_t> rules;
  if (output.RulesAt.has_value()) {
    rules = *output.RulesAt;
  } else {
    ANTLRSuggesterInput config = budgetedInput(text.substr(0, tail->start), budgets);
    if (budgets.Time.has_value()) {
      const auto left = *budgets.Time - (std::chrono::steady_clock::now() - started);
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      config.TimeBudget = left;
    }
    ANTLRSuggesterOutput before = RunANTLRSuggest(config);
    if (before.BudgetSpent) return false;
    rules = std::move(before.SuggestedRules);
  }
  for (size_t rule : rules) {
    if (rule != parsegen::kRuleColumnName && rule != parsegen::kRuleTableName) continue;
    std::vector<Suggestion>& found =
        rule == parsegen::kRuleColumnName ? candidates.columns : candidates.tables;
    std::move(found.begin(), found.end(), std::back_inserter(entries));
    found.clear();
  }
  return true;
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
  // Strings and the comments of every mode. The probe extends a comment or
  // a string and then closes a string of any quote.
  config.EnclosingTokens = {parsegen::kTokenStringLiteral,
                            parsegen::kTokenLongStringLiteral,
                            parsegen::kTokenSingleLineComment,
                            parsegen::kTokenSingleLineComment2,
                            parsegen::kTokenMultilineComment,
                            parsegen::kTokenSpannerSingleLineComment,
                            parsegen::kTokenSpannerSingleLineComment2,
                            parsegen::kTokenSpannerMultilineComment,
                            parsegen::kTokenDdlSingleLineComment,
                            parsegen::kTokenDdlSingleLineComment2,
                            parsegen::kTokenDdlMultilineComment,
                            parsegen::kTokenDqlSingleLineComment,
                            parsegen::kTokenDqlSingleLineComment2,
                            parsegen::kTokenDqlMultilineComment};
  config.EnclosingProbe = R"(x'''""")";
  config.StartState = 0;
  config.TokenSymbolOverrides = &parsegen::TokenSymbolOverrides();
  return config;
}

ANTLRSuggesterOutput runAntlrSqlSuggester(const std::string& input) {
  return RunANTLRSuggest(sqlSuggesterInput(input));
}

namespace {

// The first run in a process builds what every later one shares (the
// grammar's flat graph, the lexer's and the parser's prediction caches),
// many times the cost of a warm run. A key press's time is for its text, so
// a run with a time budget first makes sure that one has been.
void WarmUpOnce() {
  static const bool warmed = [] {
    (void)RunANTLRSuggest(sqlSuggesterInput("select a, count(*) from t where b = 'c' and d in ("));
    return true;
  }();
  (void)warmed;
}

}  // namespace

std::vector<Suggestion> GetSuggestions(const std::string& full_query,
                                       const common::DatabaseSchemaFetcher* schema,
                                       const std::vector<std::string>& selected_tables,
                                       const CompletionBudgets& budgets) {
  if (budgets.Time.has_value()) WarmUpOnce();
  const auto started = std::chrono::steady_clock::now();
  ANTLRSuggesterInput config = budgetedInput(full_query, budgets);
  std::optional<QualifiedTail> tail;
  if (schema != nullptr && schema->IsPopulated()) {
    tail = TrailingQualifiedName(full_query);
    if (tail.has_value()) config.NoteRulesAt = tail->start;
  }
  ANTLRSuggesterOutput output = RunANTLRSuggest(config);
  if (output.Enclosed || output.BudgetSpent) return {};
  std::vector<Suggestion> list = getRuleSuggestions(output, schema, selected_tables);
  if (!qualifiedSuggestions(full_query, tail, schema, output, started, budgets, list)) return {};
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
