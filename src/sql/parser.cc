#include "sql/parser.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <utility>

#include "common/builtin_schemas.h"
#include "common/database_schema.h"
#include "common/format.h"
#include "common/utf8.h"
#include "sql/build/builder.h"
#include "sql/large_stack.h"
#include "sql/parsegen/parse_bundle.h"
#include "sql/parsegen/syntax_error_listener.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

common::Error ParseErrorFrom(common::Error error, const std::string& text) {
  if (error.IsParseError()) return error;
  return common::Error::Parse(common::MakeGeneralSqlParseError(text, error.message()));
}

// What one run of the grammar over the text gives.
struct AntlrResult {
  std::vector<std::unique_ptr<SqlStatement>> statements;
  int family = StatementFamilyNone;  // guessed after a failed parse
  // The token types of the last statement (tokenList), as far as they
  // classify it: its first two and its last that is not the end of input.
  std::optional<std::vector<size_t>> last_tokens;
};

// The last list of tokenList over `tokens`, cut to what
// getSuggestedStatementType reads of it, which classifies it alike: a
// text's tokens may run to millions.
std::vector<size_t> LastStatementTokens(antlr4::TokenStream& tokens) {
  const size_t n = tokens.size();
  size_t first = 0;
  for (size_t i = n; i-- > 0;) {
    if (tokens.get(i)->getType() == parsegen::kTokenSpannerSemicolon) {
      first = i + 1;
      break;
    }
  }
  std::vector<size_t> summary;
  for (size_t i = first; i < n && i < first + 2; ++i) summary.push_back(tokens.get(i)->getType());
  for (size_t i = n; i-- > first + 2;) {
    const size_t type = tokens.get(i)->getType();
    if (type != parsegen::kTokenEof) {
      summary.push_back(type);
      break;
    }
  }
  return summary;
}

// The state of one ParseSql call (and of its DDL retry, which is a call of
// its own).
class ParseCall {
 public:
  ParseCall(const std::string& text, SqlParserOptions options, bool nested)
      : query_(std::make_shared<const std::string>(text)),
        options_(std::move(options)),
        nested_(nested) {}

  ParseSqlResult Run();

 private:
  AntlrResult ParseQueryAntlr();
  // Suggestions and captures, computed on every way out once parsing began.
  ParseSqlResult Finish(std::unique_ptr<SqlParserOutput> output, common::Status status);

  std::shared_ptr<const std::string> query_;
  SqlParserOptions options_;
  bool nested_;
  std::vector<common::Error> parse_errors_;
  // Read from the main parse's tree, which a second parse would only repeat.
  std::optional<RuleCaptures> captures_;
};

ParseSqlResult ParseCall::Run() {
  const std::string& text = *query_;
  if (options_.CheckTypes && options_.DatabaseSchema == nullptr) {
    return {nullptr, common::Error::Parse(common::NewGeneralSqlParseError(
                         text, "If you check types you must pass in a database schema"))};
  }
  if (options_.SkipMainParser &&
      (options_.CheckTypes || options_.FingerprintQuery || options_.FormatQuery ||
       options_.EnableTableAccessReport || options_.MapTablePaths)) {
    return {nullptr, common::Error::Parse(common::NewGeneralSqlParseError(
                         text,
                         "Skipping parsing means you cannot check types, fingerprint the "
                         "query, or generate formatted SQL"))};
  }
  if (options_.DatabaseSchema == nullptr) options_.DatabaseSchema = common::EmptyDatabaseSchema();

  auto output = std::make_unique<SqlParserOutput>();
  output->Input = text;
  parse_errors_.clear();

  AntlrResult parsed;
  if (!options_.SkipMainParser) {
    parsed = ParseQueryAntlr();
    output->Statements = std::move(parsed.statements);
  }
  if (parsed.last_tokens.has_value()) {
    output->SuggestedStatementType = getSuggestedStatementType(*parsed.last_tokens);
  }

  if (!parse_errors_.empty()) {
    if (parsed.family == StatementFamilyDDL && options_.EnableEscapedDDLColumns && !nested_) {
      return ParseCall(EscapeDDLColumnNames(text), options_, /*nested=*/true).Run();
    }
    return Finish(std::move(output), parse_errors_.front());
  }

  common::Status syntax = CheckSyntax(output->Statements, options_);
  if (!syntax.ok()) return Finish(std::move(output), std::move(syntax));

  std::vector<std::unique_ptr<SqlStatement>>& statements = output->Statements;
  if (options_.CheckTypes) {
    output->ColumnTypes.resize(statements.size());
    common::DatabaseSchemaFetcherPtr schema = options_.DatabaseSchema;
    bool copied = false;
    for (size_t i = 0; i < statements.size(); ++i) {
      if (statements[i] == nullptr) continue;
      TypeContext context = NewTypeContext(options_, schema);
      auto type = statements[i]->CheckTypes(context);
      if (!type.ok()) return Finish(std::move(output), std::move(type).error());
      output->ColumnTypes[i] = std::move(*type);
      // Later statements see the schema as this DDL leaves it (ALTER and DROP
      // included); the caller's schema is never changed. A change that cannot
      // be applied is this statement's error. CREATE DATABASE makes another
      // database and leaves this one as it is.
      if (statements[i]->GetStatementFamily() == StatementFamilyDDL &&
          statements[i]->Type != StatementTypeCreateDatabase && i + 1 < statements.size()) {
        if (!copied) {
          schema = schema->CopyForTypeChecking();
          copied = true;
        }
        if (common::DatabaseSchemaPtr current = schema->GetCurrentSchema()) {
          common::Status applied = statements[i]->ApplySchemaChange(*current);
          if (!applied.ok()) {
            return Finish(std::move(output), ParseErrorFrom(std::move(applied).error(), text));
          }
        }
      }
    }
  }

  if (options_.FormatQuery) {
    output->FormattedSql.resize(statements.size());
    if (!options_.SkipFormattedNodes) output->FormattedNodes.resize(statements.size());
    for (size_t i = 0; i < statements.size(); ++i) {
      if (statements[i] == nullptr) continue;
      GenerateSqlContext context = NewGenerateSqlContext();
      // About one token and one blank per two characters of the input; a
      // script's statements each take a bounded share.
      context.Reserve(std::min<size_t>(text.size() / 2 + 8, 512));
      statements[i]->GenerateSql(context);
      if (context.Error().has_value()) {
        return Finish(std::move(output), *context.Error());
      }
      context.RemoveTrailingWhitespace();
      output->FormattedSql[i] = context.String(true);
      if (!options_.SkipFormattedNodes) output->FormattedNodes[i] = context.TakeNodes();
    }
  }

  if (options_.EnableTableAccessReport) {
    auto report = GetTableAccessReport(statements, *options_.DatabaseSchema);
    if (!report.ok()) return Finish(nullptr, std::move(report).error());
    output->TableAccess = std::move(*report);
  }

  if (options_.MapTablePaths) {
    if (options_.TablePathMapper == nullptr) {
      return Finish(std::move(output), common::Error::Parse(common::NewGeneralSqlParseError(
                                           text,
                                           "MapTablePaths compiler option set to true but no "
                                           "TablePathMapper set.")));
    }
    for (auto& statement : statements) {
      if (statement == nullptr) continue;
      common::Status mapped =
          statement->MapTableAndColumnPaths(*options_.TablePathMapper, options_.ExecutionContext);
      if (!mapped.ok()) return Finish(std::move(output), std::move(mapped));
    }
  }
  return Finish(std::move(output), common::OkStatus());
}

ParseSqlResult ParseCall::Finish(std::unique_ptr<SqlParserOutput> output, common::Status status) {
  if (output != nullptr) {
    if (options_.EnableSuggestion) {
      output->Suggestions = GetSuggestions(*query_, options_.DatabaseSchema.get(), {});
    }
    if (!options_.SkipRuleCaptures) {
      output->Captures = captures_.has_value() ? std::move(*captures_) : GetRuleCaptures(*query_);
    }
  }
  return {std::move(output), std::move(status)};
}

AntlrResult ParseCall::ParseQueryAntlr() {
  const std::string& text = *query_;
  AntlrResult result;
  parse_errors_.clear();

  // Declared first: the bundle's parser may hand it nodes until it is gone.
  Builder builder(query_);
  parsegen::ParseBundle bundle(text);
  auto* listener = bundle.AddErrorListener(std::make_unique<parsegen::SyntaxErrorCollector>());
  // Statements, rows, columns and links of chains are built as they are
  // parsed, and their parse subtrees freed, unless the captured names would
  // be read from the whole tree.
  if (!options_.SkipAstRewrite && options_.SkipRuleCaptures) bundle.SetCompletedRuleSink(&builder);

  std::optional<common::Error> aborted;
  try {
    bundle.Start();
  } catch (const std::exception& e) {
    aborted = common::Error::Parse(
        common::NewGeneralSqlParseError(text, "parse error : {}", std::string(e.what())));
  }

  if (!aborted.has_value() && !options_.SkipRuleCaptures) {
    captures_ = GetRuleCaptures(bundle.root());
  }

  // The family guess reads the mode the lexer was in when the parse stopped,
  // before the rest of the text is lexed for the token lists.
  const size_t mode_at_stop = bundle.lexer_mode();
  try {
    bundle.tokens().fill();
  } catch (const std::exception&) {
    // The tokens read so far still classify the statement.
  }
  result.last_tokens = LastStatementTokens(bundle.tokens());

  if (aborted.has_value() || !listener->empty()) {
    if (aborted.has_value()) {
      parse_errors_.push_back(std::move(*aborted));
    } else {
      // Lexer and parser report to one listener; the last report wins.
      const parsegen::SyntaxError& last = listener->errors().back();
      parse_errors_.push_back(common::Error::Parse(common::NewSqlParseErrorRowCol(
          text, static_cast<int64_t>(last.line) - 1, static_cast<int64_t>(last.column), 0,
          "parse error : {}", last.message)));
    }
    switch (mode_at_stop) {
      case parsegen::kModeSpanner:
        result.family = StatementFamilySelect;
        break;
      case parsegen::kModeDdl:
        result.family = StatementFamilyDDL;
        break;
      case parsegen::kModeDql:
        result.family = StatementFamilyDQL;
        break;
      default:
        result.family = StatementFamilyNone;
        break;
    }
    return result;
  }

  if (!options_.SkipAstRewrite) {
    common::Status built = builder.StartContextAst(bundle.root(), result.statements);
    if (!built.ok()) parse_errors_.push_back(ParseErrorFrom(std::move(built).error(), text));
  }
  return result;
}

}  // namespace

ParseSqlResult ParseSql(const std::string& text) {
  return ParseSql(text, DefaultSqlParserOptions());
}

ParseSqlResult ParseSql(const std::string& text, const SqlParserOptions& options) {
  ParseSqlResult result;
  const bool ran = RunOnLargeStack(StackBytesForText(text.size()), [&] {
    try {
      result = ParseCall(text, options, /*nested=*/false).Run();
    } catch (const std::exception& e) {
      result = {nullptr, common::Error::Internal(common::Format("parse failed: {}", e.what()))};
    } catch (...) {
      result = {nullptr, common::Error::Internal("parse failed")};
    }
  });
  if (!ran) {
    return {nullptr, common::Error::Parse(
                         common::NewGeneralSqlParseError(text, "The text is too large to parse."))};
  }
  return result;
}

std::vector<std::vector<size_t>> tokenList(const std::vector<size_t>& token_types) {
  std::vector<std::vector<size_t>> lists(1);
  for (size_t type : token_types) {
    lists.back().push_back(type);
    if (type == parsegen::kTokenSpannerSemicolon) lists.emplace_back();
  }
  return lists;
}

std::string EscapeDDLColumnNames(std::string_view text) {
  // A name of two or more characters where a column name stands: after a
  // comma; first in the column list or after ADD/ALTER COLUMN when a type
  // follows; first in a key list. Single characters are never DDL words.
  static const re2::RE2 kColumnAfterComma(",[ \t\n]*([a-zA-Z][a-zA-Z0-9_]+)");
  static const re2::RE2 kColumnBeforeType(
      "([(]|\\bcolumn)([ \t\n]*)([a-z][a-z0-9_]+)([ \t\n]+(?:int64|float64|string|bytes|"
      "timestamp|date|bool|array)\\b)");
  static const re2::RE2 kFirstKeyPart(
      "(\\b(?:key|on[ \t\n]+[a-z0-9_.-]+)[ \t\n]*[(][ \t\n]*)([a-z][a-z0-9_]+)");
  // The comma rule also catches the clause after a table's key.
  static const re2::RE2 kInterleaveClause(", `interleave`([ \t\n]+in\\b)");
  std::string out = common::FoldLower(text);
  re2::RE2::GlobalReplace(&out, kColumnAfterComma, ", `\\1`");
  re2::RE2::GlobalReplace(&out, kColumnBeforeType, "\\1\\2`\\3`\\4");
  re2::RE2::GlobalReplace(&out, kFirstKeyPart, "\\1`\\2`");
  re2::RE2::GlobalReplace(&out, kInterleaveClause, ", interleave\\1");
  // STORING takes plain names only: take the quotes out again there. The
  // word must stand alone: a table named xstoring keeps its quoted keys.
  constexpr std::string_view kStoring = "storing";
  auto in_name = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("_.-`").find(c) != std::string_view::npos;
  };
  for (size_t at = out.find(kStoring); at != std::string::npos; at = out.find(kStoring, at + 1)) {
    if (at > 0 && in_name(out[at - 1])) continue;
    const size_t open = out.find_first_not_of(" \t\n", at + kStoring.size());
    if (open == std::string::npos || out[open] != '(') continue;
    const size_t close = out.find(')', open);
    const size_t end = close == std::string::npos ? out.size() : close;
    std::string inside = out.substr(open, end - open);
    std::erase(inside, '`');
    out.replace(open, end - open, inside);
  }
  return out;
}

common::Status CheckSyntax(const std::vector<std::unique_ptr<SqlStatement>>& statements,
                           const SqlParserOptions& options) {
  for (const auto& statement : statements) {
    if (statement == nullptr) continue;
    HV_RETURN_IF_ERROR(
        leafFirstVisitor(*statement, [&](AstNode& node) { return node.CheckSyntax(options); }));
  }
  return common::OkStatus();
}

common::Result<TableAccessReport> GetTableAccessReport(
    const std::vector<std::unique_ptr<SqlStatement>>& statements,
    const common::DatabaseSchemaFetcher& schema) {
  TableAccessReport report;
  for (const auto& statement : statements) {
    if (statement == nullptr) continue;
    common::Status walked = leafFirstVisitor(*statement, [&](AstNode& node) -> common::Status {
      if (auto* drop_index = NodeAs<DropIndexStatement>(&node)) {
        HV_ASSIGN_OR_RETURN(auto index, schema.GetIndexFromName(drop_index->Name));
        if (index != nullptr) report.Add(index->TableName, AccessTypeAlterTable);
        return common::OkStatus();
      }
      if (auto* with_table = dynamic_cast<AstNodeWithTable*>(&node)) {
        if (std::unique_ptr<Path> table = with_table->GetTable()) {
          report.Add(table->String(), with_table->GetTableAccessType());
        }
      }
      return common::OkStatus();
    });
    if (!walked.ok()) return std::move(walked).error();
  }
  return report;
}

TableAccessReport& TableAccessReport::Add(const std::string& path, AccessType access) {
  Accesses[path].push_back(access);
  return *this;
}

std::vector<std::string> TableAccessReport::GetTableList() const {
  std::vector<std::string> tables;
  tables.reserve(Accesses.size());
  for (const auto& [path, accesses] : Accesses) tables.push_back(path);
  std::sort(tables.begin(), tables.end());
  return tables;
}

}  // namespace halvane::sql
