// HalvaneConsole: the service-specific statement side of the console. It
// decides when Enter submits, produces completion entries, parses each
// submitted text, answers console statements locally, sends every other
// statement to the service with the open transaction id, prints the rows of
// each reply as a table, keeps a cached copy of the user's schema and sets the
// prompt.
//
// Threads: Submit runs on the console's statement runner (one at a time) or,
// under --execute, on the start-up thread; Completer runs on the main loop
// while no statement runs. transactionId is written only by Submit (a
// cancelled run may still be ending while the main loop reads it). The
// schema cache is guarded by schemaMux; schema fetch tasks started by
// fetchSchemaAsync are joined when the console is destroyed.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/client.h"
#include "cli/config.h"
#include "cli/console_implementation.h"
#include "common/database_schema.h"
#include "common/execution_context.h"
#include "common/result.h"
#include "sql/parser_options.h"
#include "sql/tree/generator.h"

namespace halvane::sql {
class SqlStatement;
}

namespace halvane::cli {

// Result codes of Submit and of the console statements.
enum CommandResult : int {
  CommandResultSuccess = 0,
  CommandResultNoInput = 1,
  CommandResultParseError = 2,
  CommandResultCouldNotConnect = 3,       // unreachable, or a change's outcome is unknown
  CommandResultCouldNotFetchSchema = 4,   // SHOW TABLES / SHOW TABLE without a schema
  CommandResultCouldNotExecuteQuery = 5,  // the service answered with an error
  CommandResultTimeout = 6,               // a request ran past the time limit
  CommandResultCouldNotSetConfig = 7,
  CommandResultNotFound = 8,
  CommandResultFallthrough = 9,  // a console statement that still goes to the service
};

// The longest text Submit takes; a longer one is refused before it is
// parsed, and nothing of it is sent.
inline constexpr size_t kMaxStatementBytes = size_t{16} << 20;
// Why such a text was not run, naming the limit; with the line it began on
// in piped input (from 1), or 0.
std::string StatementTooLongMessage(size_t first_line = 0);

// The result code of a failed service request: 3 when the service could not
// be reached or the outcome is unknown for want of its answer, 6 when the
// wait was cut, 5 for every other failure.
int RequestFailureCode(const common::Error& error);

// Whether a failed token check means the service refused the token (a
// failure reply of status 2xx, 400, 401 or 403), rather than that it could
// not be asked (unreachable, too slow, failing itself, answering nonsense).
bool IsRefusedToken(const common::Error& error);

// The fixed texts of HELP and ABOUT, supplied by start-up.
struct ConsoleTexts {
  std::string LongHelp;
  std::string About;
};

class HalvaneConsole : public ConsoleImplementation {
 public:
  // Requires: `printer` outlives the console; `client` and `config` are not
  // null.
  HalvaneConsole(consolePrinter& printer, std::shared_ptr<HalvaneClient> client,
                 bool executeAndExit, std::string username, std::shared_ptr<CliConfig> config,
                 ConsoleTexts texts);
  ~HalvaneConsole() override;
  HalvaneConsole(const HalvaneConsole&) = delete;
  HalvaneConsole& operator=(const HalvaneConsole&) = delete;

  // ConsoleImplementation.
  std::vector<prompt::Suggest> Completer(const prompt::Document& document) override;
  std::string GetTempDir() override;
  bool ShouldSubmit(const std::string& text) override;
  // Parses the text, then runs its statements in order. A parse error rejects
  // the whole text. A failed request is printed and the next statement runs;
  // the result is then the code of the first failure (3, 5 or 6).
  int Submit(const std::string& text, const common::ExecutionContext& context) override;
  // Says that a transaction is left open, when one is, and that its outcome
  // is unknown when a COMMIT or ROLLBACK of it got no answer (or still
  // waits for one). May be called from any thread.
  std::string ExitNotice() override;
  // No request of the last text went out (cancelled before it was sent, or
  // none was made).
  bool SubmitSentNothing() override { return sentNothing_; }

  // The statement type (sql::StatementType) of `text` when it parses as one
  // statement; nothing is checked against the schema, sent or printed.
  std::optional<int> StatementTypeOf(const std::string& text);

  // Records the interactive console and makes it the printer. Requires:
  // `console` outlives this object.
  void SetConsole(ConsoleControl* console);
  // The prompt: user name, "+" while a transaction is open, "> "; yellow with
  // a transaction, cyan without. Nothing without an interactive console.
  void setConsolePrefix();

  // Verifies `token` with the service; on success takes the user's name and
  // id, prints "Logged in as %s." and starts a schema fetch with that token.
  common::Status checkToken(const std::string& token);

  // Console statements.
  int handleDqlStatement(const sql::SqlStatement& statement,
                         const common::ExecutionContext& context);
  int showStatus(const common::ExecutionContext& context);
  int showTables(const common::ExecutionContext& context);
  int showTable(const std::string& name, const common::ExecutionContext& context);
  int showConfig(const std::string& name, consolePrinter& printer);
  // Every configuration key with its value, as SHOW CONFIG shows each.
  int showConfigs(consolePrinter& printer);
  void printEnrichedSql(const std::vector<sql::EnrichedSqlNode>& nodes);
  void helpCommand();
  void aboutCommand();

  // Schema cache.
  common::DatabaseSchemaFetcherPtr getSchema();
  void setSchema(common::DatabaseSchemaFetcherPtr schema);
  // Fetches with the configuration's token; null (after printing why) on
  // failure, the cache then unchanged.
  common::DatabaseSchemaFetcherPtr fetchSchema();
  common::DatabaseSchemaFetcherPtr fetchSchema(const std::string& token);
  // fetchSchema(token) on a task of its own; only its result is kept.
  void fetchSchemaAsync(const std::string& token);
  // A fresh fetch when a schema is cached; null when none is.
  common::DatabaseSchemaFetcherPtr getSchemaFallthrough();
  sql::SqlParserOptions getParserOptions();

  std::string username() const;
  std::string userId() const;
  std::string transactionId() const;

 private:
  consolePrinter& out() { return console_ != nullptr ? *console_ : printer_; }
  // An error text that may hold outside text (the service's, the user's):
  // printed escaped.
  void printError(std::string_view message);

  std::shared_ptr<CliConfig> config_;
  consolePrinter& printer_;
  std::shared_ptr<HalvaneClient> client_;
  ConsoleControl* console_ = nullptr;
  ConsoleTexts texts_;

  mutable std::mutex userMux_;
  std::string username_;  // guarded by userMux_
  std::string userId_;    // guarded by userMux_

  // Also forgets an unanswered end: the reply tells the service's state.
  void setTransactionId(std::string id);
  std::string unansweredEnd() const;
  void setUnansweredEnd(std::string statement);

  // Written by the statement runner; read by the main loop (or a signal's
  // watcher) at the end.
  mutable std::mutex transactionMu_;
  std::string transactionId_;  // guarded by transactionMu_
  // "COMMIT" or "ROLLBACK" from the moment one is sent until the service
  // answers; kept when no answer came. Empty otherwise. Guarded by
  // transactionMu_.
  std::string unansweredEnd_;

  // Written and read by the thread that runs Submit.
  bool sentNothing_ = true;

  std::mutex schemaMux_;
  common::DatabaseSchemaFetcherPtr schema_;  // guarded by schemaMux_

  std::mutex tasksMux_;
  std::vector<std::thread> tasks_;  // schema fetch tasks, joined on destruction
};

}  // namespace halvane::cli
