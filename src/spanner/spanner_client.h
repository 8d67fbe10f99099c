// SpannerClient: the server-side layer over one Cloud Spanner project,
// instance and database. It holds the four names and the client options,
// makes the data client and the two administration clients on first use,
// caches the database's schema, and manages instances and databases.
//
// Thread rules: prepare a client (names, options, logger, waits) before
// sharing it. The lazily made clients are made under a lock; the schema
// cache has its own lock. Waits block the calling thread; each takes a
// deadline (WaitOptions) and the caller's context, whose cancellation ends
// it. No call ends the process: every failure is an error value.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/database_schema.h"
#include "common/execution_context.h"
#include "common/result.h"
#include "spanner/admin_client.h"
#include "spanner/data_client.h"
#include "spanner/operation.h"
#include "spanner/rest_connection.h"

namespace halvane::spanner {

// One client option: a change to the settings of the clients made after it
// is added.
using ClientOption = std::function<void(ClientOptions&)>;
ClientOption WithEndpoint(std::string endpoint);
ClientOption WithCredentialsFile(std::string path);
ClientOption WithDialTimeout(int64_t timeout_ms);
ClientOption WithRequestTimeout(int64_t timeout_ms);

// Receives the layer's log lines (no line break at the end).
using LineLogger = std::function<void(const std::string&)>;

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
  // Appends a dial time-out option and keeps the value.
  void SetTimeout(int64_t timeout_ms);
  void AddClientOptions(std::vector<ClientOption> options);
  int64_t timeout_ms() const { return timeout_; }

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

  // -- Schema cache -----------------------------------------------------------

  common::DatabaseSchemaPtr GetDatabaseSchema() const;
  void SetDatabaseSchema(common::DatabaseSchemaPtr schema);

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
  common::Result<std::shared_ptr<const RestConnection>> connection();
  void Log(const std::string& line) const;
  common::Status WaitFor(const std::function<common::Result<bool>()>& reached,
                         const common::ExecutionContext& context);

  std::string projectName_;
  std::string instanceName_;
  std::string databaseName_;
  std::string configName_;

  std::mutex clients_mu_;
  std::shared_ptr<const RestConnection> connection_;          // guarded by clients_mu_
  std::shared_ptr<InstanceAdminClient> instanceAdminClient_;  // guarded by clients_mu_
  std::shared_ptr<DatabaseAdminClient> databaseAdminClient_;  // guarded by clients_mu_
  std::shared_ptr<DataClient> client_;                        // guarded by clients_mu_

  mutable std::mutex schema_mu_;
  common::DatabaseSchemaPtr databaseSchema_;  // guarded by schema_mu_

  std::vector<ClientOption> options_;
  int64_t timeout_ = 0;
  LineLogger logger_;
  WaitOptions wait_;
};

}  // namespace halvane::spanner
