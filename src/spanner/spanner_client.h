// SpannerClient: the server-side layer over one Cloud Spanner project,
// instance and database. It holds the four names and the client options,
// makes the data client and the two administration clients on first use,
// runs parsed statements by family (queries as reads, DML in read-write
// transactions, DDL through the administration service), keeps read-write
// transactions open across calls under "txn" ids, caches the database's
// schema, writes records as mutations, and manages instances and databases.
//
// Thread rules: every statement, transaction and record write may come from
// any thread. The lazily made clients and the options share one lock, the
// schema cache has its own, and the open transactions theirs; statements on
// one transaction id run one at a time. Set the logger and the wait options
// before sharing a client. Waits block the calling thread; each is bounded
// (WaitOptions) and ends early when the caller's context is cancelled. No
// call ends the process: every failure is an error value.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "common/data_type.h"
#include "common/database_schema.h"
#include "common/execution_context.h"
#include "common/result.h"
#include "spanner/admin_client.h"
#include "spanner/data_client.h"
#include "spanner/operation.h"
#include "spanner/rest_connection.h"
#include "spanner/result_set.h"
#include "spanner/row_reader.h"
#include "spanner/value.h"

namespace halvane::sql {
class SqlStatement;
}  // namespace halvane::sql

namespace halvane::spanner {

// One client option: a change to the settings of the clients made after it
// is added.
using ClientOption = std::function<void(ClientOptions&)>;
ClientOption WithEndpoint(std::string endpoint);
ClientOption WithCredentialsFile(std::string path);
ClientOption WithDialTimeout(int64_t timeout_ms);
ClientOption WithRequestTimeout(int64_t timeout_ms);
// Both: the time limit of every request, connecting included.
ClientOption WithTimeout(int64_t timeout_ms);

// Receives the layer's log lines (no line break at the end).
using LineLogger = std::function<void(const std::string&)>;

// Query parameters by name (without the "@"), as the parser's callers hold
// them.
using QueryParameters = absl::flat_hash_map<std::string, common::ParameterValue>;

// One field of a record as the database stores it: its column tag and value.
struct ColumnValue {
  std::string column;
  Value value;
};
// A record as the row it is written as.
using RecordColumns = std::vector<ColumnValue>;

// Whether an instance or database exists, and its state when it does.
struct Existence {
  bool exists = false;
  int state = kStateUnspecified;
};

class SpannerClient {
 public:
  // The names are checked when a request is made, not here.
  SpannerClient(std::string project, std::string instance, std::string database,
                std::string config);
  SpannerClient(const SpannerClient&) = delete;
  SpannerClient& operator=(const SpannerClient&) = delete;
  // Open transactions are left to the service, which ends idle ones.
  ~SpannerClient();

  // -- Names, options and clients ---------------------------------------------

  const std::string& GetProjectName() const { return projectName_; }
  const std::string& GetInstanceName() const { return instanceName_; }
  const std::string& GetDatabaseName() const { return databaseName_; }
  const std::string& GetInstanceConfigName() const { return configName_; }

  // Appends a credentials-file option.
  void UseToken(const std::string& file);
  // For a non-empty name: logs "Set Spanner credential file to NAME" and
  // appends a credentials-file option. An empty name does nothing.
  void SetCredentialFile(const std::string& file);
  // The client's time limit: appends an option that bounds each request of
  // the clients made afterwards (connecting, sending and the whole reply;
  // for a streamed read, the wait for each whole part of it, however its
  // bytes arrive), and keeps the value. Until it
  // is set, every request has kDefaultRequestTimeoutMs (one minute); 0 or
  // less: no limit.
  void SetTimeout(int64_t timeout_ms);
  void AddClientOptions(std::vector<ClientOption> options);
  int64_t timeout_ms() const;

  // Where log lines go; by default standard error.
  void SetLogger(LineLogger logger) { logger_ = std::move(logger); }
  // The deadline and polling interval of every wait.
  void SetWaitOptions(WaitOptions wait) { wait_ = wait; }
  const WaitOptions& wait_options() const { return wait_; }

  // Made on first use with the options added so far; a failure is returned
  // and nothing is kept.
  common::Result<std::shared_ptr<DataClient>> getClient();
  common::Result<std::shared_ptr<InstanceAdminClient>> getInstanceAdminClient();
  common::Result<std::shared_ptr<DatabaseAdminClient>> getDatabaseAdminClient();

  // -- Statements -------------------------------------------------------------

  // Reads the rows of one query, the text as given (not parsed), one at a
  // time as they arrive: in a read-only transaction of its own (resumed
  // after a transient break, see RowReader), or inside the open transaction
  // `transaction_id`, whose other statements wait until the reader ends.
  // Requires: the reader ends (read to its end, stopped or destroyed)
  // before this client is destroyed.
  common::Result<std::unique_ptr<RowReader>> ReadRows(const std::string& sql,
                                                      const QueryParameters& params,
                                                      const std::string& transaction_id,
                                                      const common::ExecutionContext& context);

  // The calls below collect every row. A statement that fails returns its
  // error together with the rows it read before the failure.

  // Parses `sql` (parameters known, no schema) and runs its statements in
  // order: one statement goes as the text given, several each as its
  // canonical text. The first error ends the run, with the rows of that
  // statement. Returns the rows of the last statement. With
  // `transaction_id` queries read and DML writes inside that open
  // transaction.
  QueryResult QueryWithParams(const std::string& sql, const QueryParameters& params,
                              const std::string& transaction_id,
                              const common::ExecutionContext& context);
  // Runs one parsed statement by its family: a query as a read (the text, or
  // the canonical text when `sql` is empty), DDL through ddlQuery, DML
  // through ExecuteDML, and CREATE INSTANCE, DROP INSTANCE and DROP DATABASE
  // through the administration services; other console statements are
  // refused ("Unrecognized DQL type"). Only a query has rows.
  QueryResult ParsedQueryWithParams(const sql::SqlStatement& statement, const std::string& sql,
                                    const QueryParameters& params,
                                    const std::string& transaction_id,
                                    const common::ExecutionContext& context);
  QueryResult Query(const std::string& sql);
  QueryResult SimpleQuery(const std::string& sql, const common::ExecutionContext& context);
  // The text as given, unparsed, in a read-only transaction of its own.
  QueryResult UnparsedQuery(const std::string& sql, const common::ExecutionContext& context = {});
  // Runs the statement's canonical text on a table of the database's own
  // (one-part name): inside the open transaction `transaction_id`, or in a
  // read-write transaction of its own, retried while the service aborts it.
  common::Status ExecuteDML(const sql::SqlStatement& statement, const QueryParameters& params,
                            const std::string& transaction_id,
                            const common::ExecutionContext& context);
  // Applies one DDL statement (a trailing ";" is dropped) and waits until the
  // change is done; the cached schema is dropped. Once the change went out,
  // a lost reply or a wait that fails or is cancelled says that its outcome
  // is unknown.
  common::Status ddlQuery(const std::string& ddl, const common::ExecutionContext& context = {});

  // -- Transactions -----------------------------------------------------------

  // Begins a read-write transaction and returns its id ("txn_..."). A start
  // that fails leaves nothing behind.
  common::Result<std::string> StartTransaction(const common::ExecutionContext& context);
  // Commits and forgets the transaction, whatever the outcome. A transaction
  // the service aborted gives its ABORTED error. An unknown id gives "No such
  // transaction 'ID'".
  common::Result<Timestamp> CommitTransaction(const std::string& id,
                                              const common::ExecutionContext& context = {});
  common::Status RollbackTransaction(const std::string& id,
                                     const common::ExecutionContext& context = {});

  // -- Schema cache -----------------------------------------------------------

  common::DatabaseSchemaPtr GetDatabaseSchema() const;
  void SetDatabaseSchema(common::DatabaseSchemaPtr schema);
  // Reads the database's DDL and caches the schema it builds, unless the
  // cache was replaced or dropped (by a DDL change) meanwhile; on an error
  // the cache stays as it was.
  common::Status PopulateDatabaseSchema(const common::ExecutionContext& context);
  common::Status EnsureHasDatabaseSchema(const common::ExecutionContext& context);
  // The cached table of that name, in any case. Errors "No database schema
  // populated" and "Could not find table schema for NAME".
  common::Result<common::TableSchemaPtr> GetTableSchema(const std::string& name);
  // Reads the schema and runs a small query at the same time; the first
  // error, if any.
  common::Status Warmup(const common::ExecutionContext& context);

  // -- Record writes ----------------------------------------------------------
  // Each applies its mutations at once, in one transaction of their own that
  // is retried while the service aborts it; nothing is applied when a row
  // cannot be encoded.

  // One insert per row; each row holds one value per column, in order.
  common::Status InsertAll(const std::string& table, const std::vector<std::string>& columns,
                           const std::vector<std::vector<Value>>& rows,
                           const common::ExecutionContext& context);
  common::Status InsertStruct(const std::string& table, const RecordColumns& record,
                              const common::ExecutionContext& context);
  // One insert-or-update per record.
  common::Status UpsertStruct(const std::string& table, const RecordColumns& record,
                              const common::ExecutionContext& context);
  common::Status UpsertStructs(const std::string& table, const std::vector<RecordColumns>& records,
                               const common::ExecutionContext& context);

  // -- Paths ------------------------------------------------------------------

  std::string getProjectPath() const;
  std::string getInstancePath() const;
  std::string getDatabasePath() const;
  std::string getConfigPath() const;

  // -- Administration on explicit names ---------------------------------------

  // Node count 1; the display name is the id padded with "_" to 4 characters
  // and cut to 30. The operation is not awaited.
  common::Result<Operation> CreateInstance(const std::string& project, const std::string& instance,
                                           const std::string& config,
                                           const common::ExecutionContext& context);
  common::Status DropInstance(const std::string& project, const std::string& instance,
                              const common::ExecutionContext& context);
  // "create database `ID`"; the operation is not awaited.
  common::Result<Operation> CreateDatabase(const std::string& project, const std::string& instance,
                                           const std::string& database,
                                           const common::ExecutionContext& context);
  common::Status DropDatabase(const std::string& project, const std::string& instance,
                              const std::string& database, const common::ExecutionContext& context);

  // -- Administration on the client's names -----------------------------------

  common::Result<Instance> GetInstance(const common::ExecutionContext& context);
  common::Result<Database> GetDatabase(const common::ExecutionContext& context);
  common::Result<std::vector<Instance>> ListInstances(const common::ExecutionContext& context);
  common::Result<std::vector<InstanceConfig>> ListInstanceConfigs(
      const common::ExecutionContext& context);
  common::Result<std::vector<Database>> ListDatabases(const common::ExecutionContext& context);
  // Updates the node count; the operation is not awaited.
  common::Result<Operation> SetNodes(int32_t nodes, const common::ExecutionContext& context);
  // Logs "Deleted instance ID" or "Could not delete instance: ERROR".
  common::Status DeleteInstance();
  common::Status DeleteDatabase(const common::ExecutionContext& context);
  // Drops the cached schema, then starts the DDL change. An operation that
  // is already done with an error gives that error.
  common::Result<Operation> DdlQuery(const std::string& ddl,
                                     const common::ExecutionContext& context);
  // Waits for `op` with the client's wait options.
  common::Result<Operation> WaitForOperation(Operation op, const common::ExecutionContext& context);

  // Existence checks. NotFound means absent; the emulator's unmarshallable
  // NotFound is resolved by listing. Other errors are logged and returned.
  common::Result<Existence> instanceExists(const common::ExecutionContext& context = {});
  common::Result<Existence> DatabaseExists(const common::ExecutionContext& context);

  // Waits, polling at the wait interval, until the instance is READY or the
  // database has `state`; a missing resource, a failed check, the deadline
  // and cancellation end the wait with an error.
  common::Status WaitForInstanceReady(const common::ExecutionContext& context = {});
  common::Status WaitForDatabaseReady(const common::ExecutionContext& context = {});
  common::Status waitForDatabaseState(int state, const common::ExecutionContext& context = {});

  // -- Test set-up ------------------------------------------------------------

  common::Status CreateInstanceForTesting(const common::ExecutionContext& context);
  // Creates the client's database with `ddl` as extra statements; logs
  // "Created database ID" or "Could not create database: ERROR". The
  // operation is not awaited, but one that failed at once is an error.
  common::Status CreateDatabaseForTesting(const std::vector<std::string>& ddl,
                                          const common::ExecutionContext& context);
  common::Status SetInstanceExists(bool should_exist, const common::ExecutionContext& context);
  common::Status SetDatabaseExists(bool should_exist, const common::ExecutionContext& context);
  // Leaves the instance in place and the database absent.
  common::Status WaitForDatabaseExists(const common::ExecutionContext& context = {});

 private:
  struct txnHandle;
  using Session = std::string;
  // One call on one session; results go out through the closure.
  using SessionCall = std::function<common::Status(const DataClient&, const Session&)>;

  // Requires: clients_mu_ is held.
  common::Result<std::shared_ptr<const RestConnection>> connection();
  void Log(const std::string& line) const;
  common::Status WaitFor(const std::function<common::Result<bool>()>& reached,
                         const common::ExecutionContext& context);
  // Waits for a change the service accepted (`what`: "DDL change"): its own
  // error, or, when the wait fails, an error that says that its outcome is
  // unknown (ChangeWaitError).
  common::Status awaitChange(std::string_view what, Operation op,
                             const common::ExecutionContext& context);

  // Sessions: each serves one call at a time; idle ones are kept for reuse.
  common::Result<Session> TakeSession(const DataClient& data,
                                      const common::ExecutionContext& context);
  void ReturnSession(Session session);
  // The session for a call's attempt: an idle or new one first; a new one
  // on the retry after "session not found", since an idle one may be as
  // stale as the one that failed.
  common::Result<Session> SessionForAttempt(const DataClient& data, int attempt,
                                            const common::ExecutionContext& context);
  // Runs `call` on an idle or new session; a session the service no longer
  // knows is dropped and the call runs once more on a newly made one.
  common::Status WithSession(const common::ExecutionContext& context, const SessionCall& call);
  // Runs `attempt` again, with growing pauses, while it ends ABORTED, for at
  // most the wait deadline.
  common::Status RetryAborted(const common::ExecutionContext& context,
                              const std::function<common::Status()>& attempt);

  // A read in a transaction of its own.
  common::Result<std::unique_ptr<RowReader>> readSingleUse(
      const std::string& sql, const std::map<std::string, Value>& params,
      const common::ExecutionContext& context);
  // Statements inside the open transaction `transaction_id`, each with the
  // transaction's next sequence number: a read, and DML.
  common::Result<std::unique_ptr<RowReader>> readInTransaction(
      const std::string& transaction_id, const std::string& sql,
      const std::map<std::string, Value>& params, const common::ExecutionContext& context);
  common::Status runInTransaction(const std::string& transaction_id, const std::string& sql,
                                  const std::map<std::string, Value>& params,
                                  const common::ExecutionContext& context);
  // A DML statement in a read-write transaction of its own.
  common::Status runAutocommitDml(const std::string& sql,
                                  const std::map<std::string, Value>& params,
                                  const common::ExecutionContext& context);
  common::Status ApplyMutations(const std::vector<Mutation>& mutations,
                                const common::ExecutionContext& context);

  // A statement's turn in the open transaction `transaction_id`.
  struct StatementTurn;
  common::Result<StatementTurn> takeStatementTurn(const std::string& transaction_id,
                                                  const common::ExecutionContext& context);

  // Open transactions by id.
  std::shared_ptr<txnHandle> newTxnHandle(Session session, std::string transaction);
  common::Result<std::shared_ptr<txnHandle>> getTransaction(const std::string& id);
  // Removes the handle and returns it; null when the id is unknown.
  std::shared_ptr<txnHandle> deleteTransaction(const std::string& id);
  // Takes an open transaction for its commit or rollback, once no statement
  // runs on it.
  common::Result<std::shared_ptr<txnHandle>> endTransaction(
      const std::string& id, const common::ExecutionContext& context);

  std::string projectName_;
  std::string instanceName_;
  std::string databaseName_;
  std::string configName_;

  mutable std::mutex clients_mu_;
  std::shared_ptr<InstanceAdminClient> instanceAdminClient_;  // guarded by clients_mu_
  std::shared_ptr<DatabaseAdminClient> databaseAdminClient_;  // guarded by clients_mu_
  std::shared_ptr<DataClient> client_;                        // guarded by clients_mu_

  mutable std::mutex schema_mu_;
  common::DatabaseSchemaPtr databaseSchema_;  // guarded by schema_mu_
  // Counts the cache's replacements, so that a schema read before a change
  // is not cached after it. Guarded by schema_mu_.
  uint64_t schemaGeneration_ = 0;

  std::vector<ClientOption> options_;  // guarded by clients_mu_
  int64_t timeout_ = 0;                // guarded by clients_mu_

  std::mutex sessions_mu_;
  std::vector<Session> idleSessions_;  // guarded by sessions_mu_

  std::mutex transactionsMux;
  std::unordered_map<std::string, std::shared_ptr<txnHandle>> transactions;  // by transactionsMux

  LineLogger logger_;
  WaitOptions wait_;
};

}  // namespace halvane::spanner
