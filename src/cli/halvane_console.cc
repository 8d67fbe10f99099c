#include "cli/halvane_console.h"

#include <algorithm>
#include <unordered_set>

#include "cli/result_table.h"
#include "common/format.h"
#include "common/terminal_color.h"
#include "common/utf8.h"
#include "sql/ddl_tools.h"
#include "sql/parser.h"
#include "sql/tree/ast.h"
#include "sql/tree/console_node.h"

namespace halvane::cli {

using common::Error;
using common::ErrorKind;
using common::Format;
using common::Status;

namespace {

// Names and texts of the service's schema, as shown on the terminal.
std::string Shown(std::string_view text) { return common::EscapeControlChars(text, true); }

std::string_view Trim(std::string_view text) {
  size_t begin = std::string_view::npos;
  size_t end = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t len = 1;
    char32_t c = common::DecodeUtf8At(text, pos, &len);
    if (!common::IsUnicodeSpace(c)) {
      if (begin == std::string_view::npos) begin = pos;
      end = pos + len;
    }
    pos += len;
  }
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, end - begin);
}

// A request cancelled before it went out whole: the service never had it.
bool CancelledUnsent(const Error& error) {
  return error.kind() == ErrorKind::kCancelled && error.code() != common::StatusCode::kUnknown;
}

// Whether a failed request may still have been carried out: the wait was cut
// short (the time limit, Control-C after the statement went out), or no
// answer of the service's own came after the statement went out (the
// connection ended, the reply's HTTP was malformed, or what came was not the
// service's envelope: a gateway's page, a body without "success").
bool OutcomeUnknown(const Error& error) {
  switch (error.kind()) {
    case ErrorKind::kTimeout:
      return true;
    case ErrorKind::kCancelled:
      return !CancelledUnsent(error);
    case ErrorKind::kNetwork:
      return error.code() == common::StatusCode::kUnknown;
    default:
      return false;
  }
}

// What a failed service request prints. A statement whose outcome is
// unknown is not reported as failed.
std::string RequestFailureMessage(const Error& error) {
  constexpr std::string_view kUnknownOutcome =
      "the outcome of the statement is unknown, and the service may still complete it.";
  if (!OutcomeUnknown(error)) return error.message();
  if (error.kind() == ErrorKind::kNetwork) {
    return Format("{}\nNo answer of the service's own came: {}", error.message(), kUnknownOutcome);
  }
  return Format("{}\nThe console stopped waiting: {}", error.message(), kUnknownOutcome);
}

// The CREATE TABLE statement of a table (its CREATE INDEX statements are not
// shown), as coloured tokens.
common::Result<std::vector<sql::EnrichedSqlNode>> CreateTableTokens(
    const common::TableSchemaPtr& table) {
  std::vector<std::unique_ptr<sql::SqlStatement>> statements =
      sql::TableSchemaToCreateTableStatement(table);
  if (statements.empty()) return Error::Internal("no table to show");
  // A schema from the service may hold names that no DDL can spell.
  sql::GenerateSqlContext context = sql::NewGenerateSqlContext();
  statements.front()->GenerateSql(context);
  if (context.Error().has_value()) return *context.Error();
  context.RemoveTrailingWhitespace();
  return context.TakeNodes();
}

}  // namespace

std::string StatementTooLongMessage(size_t first_line) {
  const std::string which = first_line == 0
                                ? "The statement"
                                : Format("The statement that begins on line {}", first_line);
  return Format("{} is longer than {} MiB, the longest the console runs; it was not run.", which,
                kMaxStatementBytes >> 20);
}

int RequestFailureCode(const Error& error) {
  switch (error.kind()) {
    case ErrorKind::kNetwork:
      return CommandResultCouldNotConnect;
    case ErrorKind::kTimeout:
      return CommandResultTimeout;
    default:
      return CommandResultCouldNotExecuteQuery;
  }
}

bool IsRefusedToken(const Error& error) {
  if (error.kind() != ErrorKind::kService) return false;
  switch (error.code()) {
    case common::StatusCode::kInvalidArgument:
    case common::StatusCode::kUnauthenticated:
    case common::StatusCode::kPermissionDenied:
      return true;
    default:
      return false;
  }
}

HalvaneConsole::HalvaneConsole(consolePrinter& printer, std::shared_ptr<HalvaneClient> client,
                               bool executeAndExit, std::string username,
                               std::shared_ptr<CliConfig> config, ConsoleTexts texts)
    : config_(std::move(config)),
      printer_(printer),
      client_(std::move(client)),
      texts_(std::move(texts)),
      username_(std::move(username)) {}

HalvaneConsole::~HalvaneConsole() {
  std::vector<std::thread> tasks;
  {
    std::lock_guard<std::mutex> lock(tasksMux_);
    tasks.swap(tasks_);
  }
  for (std::thread& t : tasks) t.join();
}

std::string HalvaneConsole::username() const {
  std::lock_guard<std::mutex> lock(userMux_);
  return username_;
}

std::string HalvaneConsole::transactionId() const {
  std::lock_guard<std::mutex> lock(transactionMu_);
  return transactionId_;
}

void HalvaneConsole::setTransactionId(std::string id) {
  std::lock_guard<std::mutex> lock(transactionMu_);
  transactionId_ = std::move(id);
  // The service said what it holds: whatever an unanswered COMMIT did is in
  // that answer.
  unansweredEnd_.clear();
}

std::string HalvaneConsole::unansweredEnd() const {
  std::lock_guard<std::mutex> lock(transactionMu_);
  return unansweredEnd_;
}

void HalvaneConsole::setUnansweredEnd(std::string statement) {
  std::lock_guard<std::mutex> lock(transactionMu_);
  unansweredEnd_ = std::move(statement);
}

std::string HalvaneConsole::ExitNotice() {
  std::lock_guard<std::mutex> lock(transactionMu_);
  if (transactionId_.empty()) return "";
  if (!unansweredEnd_.empty()) {
    return Format(
        "The outcome of the transaction opened here is unknown: no answer came to its {}, which "
        "the service may have applied. Check on the service before running its statements again.",
        unansweredEnd_);
  }
  return "The transaction opened here is still open on the service: it was not committed.";
}

std::string HalvaneConsole::userId() const {
  std::lock_guard<std::mutex> lock(userMux_);
  return userId_;
}

void HalvaneConsole::SetConsole(ConsoleControl* console) { console_ = console; }

// ---------------------------------------------------------------------------
// Loop side

std::string HalvaneConsole::GetTempDir() { return config_->GetConfigDir(); }

bool HalvaneConsole::ShouldSubmit(const std::string& text) {
  std::string_view trimmed = Trim(text);
  if (trimmed.empty() || trimmed.back() == ';') return true;
  // The opening words of the console's own statements, and "use", which the
  // console keeps for itself though no statement opens with it.
  static const std::unordered_set<std::string> kConsoleWords = [] {
    std::unordered_set<std::string> words = {"use"};
    for (const sql::StatementRow& row : sql::StatementRows()) {
      if (!row.console) continue;
      words.emplace(row.words.substr(0, row.words.find(' ')));
      if (!row.alias.empty()) words.emplace(row.alias);
    }
    return words;
  }();
  return kConsoleWords.count(firstString(common::FoldLower(trimmed))) > 0;
}

sql::SqlParserOptions HalvaneConsole::getParserOptions() {
  sql::SqlParserOptions options;
  options.FormatQuery = true;
  options.EnableDQL = true;
  options.EnableSuggestion = true;
  options.HalvaneMode = true;
  options.DatabaseSchema = getSchema();
  options.CheckTypes = options.DatabaseSchema != nullptr;
  return options;
}

std::vector<prompt::Suggest> HalvaneConsole::Completer(const prompt::Document& document) {
  const std::string text = document.TextBeforeCursor();
  // Tab reads the suggestions alone, so the text is not parsed, checked or
  // printed for it: the completion engine lexes it once and nothing else.
  const common::DatabaseSchemaFetcherPtr schema = getSchema();
  const std::vector<sql::Suggestion> suggestions =
      sql::GetSuggestions(text, schema.get(), {}, sql::kKeyPressBudgets);
  std::vector<prompt::Suggest> entries;
  // Inside a word, Tab completes that word: the entries that spell the typed
  // part and add the rest. Others come only when none continues it.
  auto continues_word = [](const sql::Suggestion& s) {
    const std::string& add = s.AppendText;
    const std::string& word = s.DisplayText;
    return !add.empty() && add[0] != ' ' && add[0] != '\n' && add.size() < word.size() &&
           word.compare(word.size() - add.size(), add.size(), add) == 0;
  };
  const std::string_view trimmed = Trim(text);
  const bool in_word =
      !trimmed.empty() && trimmed.data() + trimmed.size() == text.data() + text.size();
  const bool some_continue =
      in_word && std::any_of(suggestions.begin(), suggestions.end(), continues_word);
  for (const auto& suggestion : suggestions) {
    if (some_continue && !continues_word(suggestion)) continue;
    entries.push_back(prompt::Suggest{suggestion.DisplayText, ""});
  }
  return entries;
}

int HalvaneConsole::Submit(const std::string& text, const common::ExecutionContext& context) {
  sentNothing_ = true;
  // Cancelled before it started (Control-C typed with its Enter): it ends at
  // once, before the parse, so that the console can say nothing was sent.
  if (context.IsCancelled()) return CommandResultSuccess;
  if (text.empty()) return CommandResultNoInput;
  if (text.size() > kMaxStatementBytes) {
    printError(StatementTooLongMessage());
    return CommandResultParseError;
  }

  sql::SqlParserOptions options = getParserOptions();
  // Nothing reads the suggestions, the names captured or the coloured form
  // of a submitted text; they would cost more than the rest of the parse.
  options.EnableSuggestion = false;
  options.SkipRuleCaptures = true;
  options.SkipFormattedNodes = true;
  sql::ParseSqlResult parsed = sql::ParseSql(text, options);
  if (!parsed.ok() || parsed.Output == nullptr) {
    if (parsed.ok()) return CommandResultParseError;  // no output and no error: nothing ran
    const Error& error = parsed.Status.error();
    if (!error.IsParseError()) {
      printError(error.message());
    } else {
      const common::SqlParseError& parse = error.parse_error();
      out().Errorf(out().Colored() ? parse.ErrorForConsole() : parse.ErrorForPlainConsole());
    }
    return CommandResultParseError;
  }

  const sql::SqlParserOutput& output = *parsed.Output;
  int result = CommandResultSuccess;
  auto fail = [&](int code) {
    if (result == CommandResultSuccess) result = code;
  };
  for (size_t i = 0; i < output.Statements.size(); ++i) {
    // Cancelled: nothing more of the text is sent (the console said so).
    if (context.IsCancelled()) break;
    const sql::SqlStatement* statement = output.Statements[i].get();
    if (statement == nullptr) continue;
    int family = statement->GetStatementFamily();
    if (family == sql::StatementFamilyDQL) {
      int code = handleDqlStatement(*statement, context);
      if (code != CommandResultFallthrough) {
        // Other codes of console statements are not the text's result, except
        // a statement the console refuses to run.
        if (code == CommandResultCouldNotExecuteQuery) fail(code);
        continue;
      }
    }
    const std::string& canonical = i < output.FormattedSql.size() ? output.FormattedSql[i] : "";
    // From the moment a COMMIT or ROLLBACK goes out until its reply, the
    // console cannot tell whether the service applied it (a way out taken
    // meanwhile says so); only a reply, or a failure that shows it was not
    // carried out, tells.
    const bool ends_transaction = statement->Type == sql::StatementTypeDQLCommit ||
                                  statement->Type == sql::StatementTypeDQLRollback;
    std::string earlier_unanswered;
    if (ends_transaction) {
      earlier_unanswered = unansweredEnd();
      setUnansweredEnd(statement->Type == sql::StatementTypeDQLCommit ? "COMMIT" : "ROLLBACK");
    }
    // A query outside a transaction changes nothing: the service may get it
    // twice when a kept connection drops it.
    const bool read_only = family == sql::StatementFamilySelect;
    auto reply = client_->Sql(canonical, transactionId(), context, read_only);
    if (!reply.ok()) {
      // A refused end says nothing of an earlier one that got no answer.
      if (ends_transaction && !OutcomeUnknown(reply.error())) setUnansweredEnd(earlier_unanswered);
      if (!CancelledUnsent(reply.error())) sentNothing_ = false;
      if (reply.error().kind() == ErrorKind::kCancelled) break;
      printError(RequestFailureMessage(reply.error()));
      fail(RequestFailureCode(reply.error()));
      continue;
    }
    sentNothing_ = false;
    printHalvaneRows(*reply, out());
    setTransactionId(reply->Transaction);
    // Later texts are checked against the schema as this DDL left it.
    if (family == sql::StatementFamilyDDL && getSchema() != nullptr) fetchSchema();
  }

  setConsolePrefix();
  return result;
}

std::optional<int> HalvaneConsole::StatementTypeOf(const std::string& text) {
  sql::SqlParserOptions options;
  options.EnableDQL = true;
  options.HalvaneMode = true;
  options.SkipRuleCaptures = true;
  options.SkipFormattedNodes = true;
  sql::ParseSqlResult parsed = sql::ParseSql(text, options);
  if (!parsed.ok() || parsed.Output == nullptr || parsed.Output->Statements.size() != 1 ||
      parsed.Output->Statements.front() == nullptr) {
    return std::nullopt;
  }
  return parsed.Output->Statements.front()->Type;
}

void HalvaneConsole::setConsolePrefix() {
  if (console_ == nullptr) return;
  bool in_transaction = !transactionId().empty();
  console_->SetPrefix(
      Format("{}{}> ", common::EscapeControlChars(username()), in_transaction ? "+" : ""),
      in_transaction ? prompt::Color::Yellow : prompt::Color::Cyan);
}

Status HalvaneConsole::checkToken(const std::string& token) {
  HV_ASSIGN_OR_RETURN(auto user, client_->VerifyUser(token));
  {
    std::lock_guard<std::mutex> lock(userMux_);
    userId_ = user.first;
    username_ = user.second;
  }
  out().Println(Format("Logged in as {}.", common::EscapeControlChars(user.second)));
  fetchSchemaAsync(token);
  return common::OkStatus();
}

// ---------------------------------------------------------------------------
// Console statements

int HalvaneConsole::handleDqlStatement(const sql::SqlStatement& statement,
                                       const common::ExecutionContext& context) {
  switch (statement.Type) {
    case sql::StatementTypeDQLHelp:
      helpCommand();
      return CommandResultSuccess;
    case sql::StatementTypeDQLExit:
      if (console_ != nullptr) console_->Quit();
      return CommandResultSuccess;
    case sql::StatementTypeDQLAbout:
      aboutCommand();
      return CommandResultSuccess;
    case sql::StatementTypeDQLClear:
      if (console_ != nullptr) console_->Clear();
      return CommandResultSuccess;
    case sql::StatementTypeDQLSet: {
      const auto* set = statement.Get<sql::SetStatement>();
      if (set == nullptr || set->Key != "timeout_ms") return CommandResultSuccess;
      std::string value = set->Value.empty() ? std::to_string(set->IntValue) : set->Value;
      Status st = config_->Set(set->Key, value, out());
      if (!st.ok()) {
        printError(st.error().message());
        return CommandResultCouldNotSetConfig;
      }
      // A file that must be left alone was reported at start-up.
      if (config_->Saveable()) {
        if (Status saved = config_->Save(); !saved.ok()) printError(saved.error().message());
      }
      return CommandResultSuccess;
    }
    case sql::StatementTypeDQLShow: {
      const auto* show = statement.Get<sql::ShowStatement>();
      if (show == nullptr) return CommandResultSuccess;
      switch (show->Type) {
        case sql::ShowStatementTypeConfigs:
          return showConfigs(out());
        case sql::ShowStatementTypeConfig:
          return showConfig(show->EntityName, out());
        case sql::ShowStatementTypeTables:
          return showTables(context);
        case sql::ShowStatementTypeTable:
          return showTable(show->EntityName, context);
        case sql::ShowStatementTypeStatus:
          return showStatus(context);
        default:
          return CommandResultSuccess;
      }
    }
    case sql::StatementTypeDQLStartTransaction:
    case sql::StatementTypeDQLCommit:
    case sql::StatementTypeDQLRollback:
      return CommandResultFallthrough;
    default: {
      // CREATE INSTANCE (and DROP INSTANCE / DATABASE, which the parser
      // refuses first) have no meaning for the hosted service.
      auto text = statement.ToSql();
      printError(text.ok() ? Format("Don't know how to handle {}", *text) : text.error().message());
      return CommandResultCouldNotExecuteQuery;
    }
  }
}

int HalvaneConsole::showStatus(const common::ExecutionContext&) {
  std::string name = username();
  out().Println(name.empty()
                    ? std::string("Connected to Halvane anonymously")
                    : Format("Connected to Halvane as {}", common::EscapeControlChars(name)));
  return CommandResultSuccess;
}

int HalvaneConsole::showTables(const common::ExecutionContext&) {
  common::DatabaseSchemaFetcherPtr schema = getSchemaFallthrough();
  if (schema == nullptr) return CommandResultCouldNotFetchSchema;
  auto names = schema->GetTableNames();
  if (!names.ok()) return CommandResultSuccess;
  for (const std::string& name : *names) {
    out().Println(out().Paint(common::EscapeControlChars(name), common::TerminalColor::Purple));
  }
  return CommandResultSuccess;
}

int HalvaneConsole::showTable(const std::string& name, const common::ExecutionContext& context) {
  common::DatabaseSchemaFetcherPtr schema = getSchemaFallthrough();
  if (schema == nullptr) return CommandResultCouldNotFetchSchema;
  auto table = schema->GetTableFromName(name, context);
  if (!table.ok() || *table == nullptr) {
    printError(Format("No table named {}", name));
    return CommandResultNotFound;
  }
  auto tokens = CreateTableTokens(*table);
  if (!tokens.ok()) {
    printError(tokens.error().message());
    return CommandResultNotFound;
  }
  out().Println("");
  printEnrichedSql(*tokens);
  out().Println("");
  return CommandResultSuccess;
}

int HalvaneConsole::showConfig(const std::string& name, consolePrinter& printer) {
  auto values = config_->GetConfigMap();
  auto it = values.find(name);
  if (it == values.end()) {
    printer.Errorf(common::EscapeControlChars(Format("No config named {}", name)));
    return CommandResultNotFound;
  }
  if (it->second.empty()) {
    printer.Println("null");
    return CommandResultNotFound;
  }
  printer.Println(common::EscapeControlChars(name == "token" ? MaskToken(it->second) : it->second));
  return CommandResultSuccess;
}

int HalvaneConsole::showConfigs(consolePrinter& printer) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& [key, value] : config_->GetKeyValues()) {
    std::string shown = key == "token" ? MaskToken(value) : value;
    rows.push_back({key, shown.empty() ? "null" : common::EscapeControlChars(shown)});
  }
  printRows({"config", "value"}, rows, printer);
  return CommandResultSuccess;
}

void HalvaneConsole::printEnrichedSql(const std::vector<sql::EnrichedSqlNode>& nodes) {
  std::string text;
  for (const sql::EnrichedSqlNode& node : nodes) {
    switch (node.Type) {
      case sql::EnrichedSqlNodeTypeNewline:
        text += '\n';
        break;
      case sql::EnrichedSqlNodeTypeKeyword:
        text += out().Paint(Shown(node.String), common::TerminalColor::Cyan);
        break;
      case sql::EnrichedSqlNodeTypeIdent:
        text += out().Paint(Shown(node.String), common::TerminalColor::Purple);
        break;
      default:
        text += Shown(node.String);
        break;
    }
  }
  text += '\n';
  out().Printf(text);
}

void HalvaneConsole::printError(std::string_view message) { out().Errorf(Shown(message)); }

void HalvaneConsole::helpCommand() { out().Println(texts_.LongHelp); }

void HalvaneConsole::aboutCommand() { out().Printf(texts_.About); }

// ---------------------------------------------------------------------------
// Schema cache

common::DatabaseSchemaFetcherPtr HalvaneConsole::getSchema() {
  std::lock_guard<std::mutex> lock(schemaMux_);
  return schema_;
}

void HalvaneConsole::setSchema(common::DatabaseSchemaFetcherPtr schema) {
  std::lock_guard<std::mutex> lock(schemaMux_);
  schema_ = std::move(schema);
}

common::DatabaseSchemaFetcherPtr HalvaneConsole::fetchSchema() {
  return fetchSchema(config_->Token);
}

common::DatabaseSchemaFetcherPtr HalvaneConsole::fetchSchema(const std::string& token) {
  auto wire = client_->UserSchema(token, userId());
  if (!wire.ok()) {
    printError(wire.error().message());
    return nullptr;
  }
  auto schema = SchemaFromWire(*wire);
  if (!schema.ok()) {
    printError(schema.error().message());
    return nullptr;
  }
  setSchema(*schema);
  return *schema;
}

void HalvaneConsole::fetchSchemaAsync(const std::string& token) {
  std::lock_guard<std::mutex> lock(tasksMux_);
  tasks_.emplace_back([this, token] { fetchSchema(token); });
}

common::DatabaseSchemaFetcherPtr HalvaneConsole::getSchemaFallthrough() {
  if (getSchema() == nullptr) return nullptr;
  // The statement's own request, which no cancel stops once it goes.
  sentNothing_ = false;
  return fetchSchema();
}

}  // namespace halvane::cli
