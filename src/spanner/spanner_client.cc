// SpannerClient's names, options, lazily made clients and schema cache.
#include "spanner/spanner_client.h"

#include <cstdio>

#include "spanner/ids.h"

namespace halvane::spanner {

using common::Result;

// The returned option holds its own copy of the endpoint, so it outlives the caller's string.
// connection() applies the options in the order they were added, so a later endpoint option
// replaces an earlier one.
ClientOption WithEndpoint(std::string endpoint) {
  return [endpoint = std::move(endpoint)](ClientOptions& o) { o.endpoint = endpoint; };
}

// Each call appends another option, and the last credentials file added wins when a client is
// made.
ClientOption WithCredentialsFile(std::string path) {
  return [path = std::move(path)](ClientOptions& o) { o.credential_file = path; };
}

ClientOption WithDialTimeout(int64_t timeout_ms) {
  return [timeout_ms](ClientOptions& o) { o.connect_timeout_ms = timeout_ms; };
}

ClientOption WithRequestTimeout(int64_t timeout_ms) {
  return [timeout_ms](ClientOptions& o) { o.request_timeout_ms = timeout_ms; };
}

// Sets both limits. A WithDialTimeout or WithRequestTimeout added after it overrides only its own
// half, because options apply in the order added.
ClientOption WithTimeout(int64_t timeout_ms) {
  return [timeout_ms](ClientOptions& o) {
    o.connect_timeout_ms = timeout_ms;
    o.request_timeout_ms = timeout_ms;
  };
}

SpannerClient::SpannerClient(std::string project, std::string instance, std::string database,
                             std::string config)
    : projectName_(std::move(project)),
      instanceName_(std::move(instance)),
      databaseName_(std::move(database)),
      configName_(std::move(config)) {}

SpannerClient::~SpannerClient() = default;

// Unlike SetCredentialFile, this appends even for an empty name, and it logs nothing.
void SpannerClient::UseToken(const std::string& file) {
  std::lock_guard<std::mutex> lock(clients_mu_);
  options_.push_back(WithCredentialsFile(file));
}

void SpannerClient::SetCredentialFile(const std::string& file) {
  if (file.empty()) return;
  Log("Set Spanner credential file to " + file);
  std::lock_guard<std::mutex> lock(clients_mu_);
  options_.push_back(WithCredentialsFile(file));
}

// Clients already made keep their old limit, because connection() reads options_ only when a
// client is first made. timeout_ is kept only for timeout_ms().
void SpannerClient::SetTimeout(int64_t timeout_ms) {
  std::lock_guard<std::mutex> lock(clients_mu_);
  options_.push_back(WithTimeout(timeout_ms));
  timeout_ = timeout_ms;
}

int64_t SpannerClient::timeout_ms() const {
  std::lock_guard<std::mutex> lock(clients_mu_);
  return timeout_;
}

void SpannerClient::AddClientOptions(std::vector<ClientOption> options) {
  std::lock_guard<std::mutex> lock(clients_mu_);
  for (auto& option : options) options_.push_back(std::move(option));
}

// logger_ is read without a lock, which is why the logger must be set before the client is shared.
// Without one, each line goes to standard error with a line break added.
void SpannerClient::Log(const std::string& line) const {
  if (logger_) {
    logger_(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

// Every client made at one time shares one connection; options added later
// apply to clients made afterwards, which get a fresh one.
Result<std::shared_ptr<const RestConnection>> SpannerClient::connection() {
  // Starts from the ClientOptions defaults and applies every option in order, so the last one
  // touching a field wins. For example, WithTimeout(5000) then WithDialTimeout(100) gives connect
  // 100 ms and request 5000 ms.
  ClientOptions settings;
  for (const auto& option : options_) option(settings);
  HV_ASSIGN_OR_RETURN(auto made, RestConnection::Make(settings));
  return std::shared_ptr<const RestConnection>(std::move(made));
}

// The lock is held across connection() and DataClient::Make. A second caller therefore waits and
// gets the first caller's client. After a failure client_ stays null, so the next call tries
// again.
Result<std::shared_ptr<DataClient>> SpannerClient::getClient() {
  std::lock_guard<std::mutex> lock(clients_mu_);
  if (client_) return client_;
  HV_ASSIGN_OR_RETURN(auto conn, connection());
  HV_ASSIGN_OR_RETURN(auto made,
                      DataClient::Make(conn, projectName_, instanceName_, databaseName_));
  client_ = made;
  return client_;
}

Result<std::shared_ptr<InstanceAdminClient>> SpannerClient::getInstanceAdminClient() {
  std::lock_guard<std::mutex> lock(clients_mu_);
  if (instanceAdminClient_) return instanceAdminClient_;
  HV_ASSIGN_OR_RETURN(auto conn, connection());
  instanceAdminClient_ = std::make_shared<InstanceAdminClient>(conn);
  return instanceAdminClient_;
}

Result<std::shared_ptr<DatabaseAdminClient>> SpannerClient::getDatabaseAdminClient() {
  std::lock_guard<std::mutex> lock(clients_mu_);
  if (databaseAdminClient_) return databaseAdminClient_;
  HV_ASSIGN_OR_RETURN(auto conn, connection());
  databaseAdminClient_ = std::make_shared<DatabaseAdminClient>(conn);
  return databaseAdminClient_;
}

common::DatabaseSchemaPtr SpannerClient::GetDatabaseSchema() const {
  std::lock_guard<std::mutex> lock(schema_mu_);
  return databaseSchema_;
}

// The generation also rises when the schema is set to null. A PopulateDatabaseSchema that read the
// DDL before this call then sees the change and does not cache its older result.
void SpannerClient::SetDatabaseSchema(common::DatabaseSchemaPtr schema) {
  std::lock_guard<std::mutex> lock(schema_mu_);
  databaseSchema_ = std::move(schema);
  ++schemaGeneration_;
}

// Only formats the stored names; they are not checked here.
std::string SpannerClient::getProjectPath() const { return FormatProjectPath(projectName_); }

std::string SpannerClient::getInstancePath() const {
  return FormatInstancePath(projectName_, instanceName_);
}

std::string SpannerClient::getDatabasePath() const {
  return FormatDatabasePath(projectName_, instanceName_, databaseName_);
}

std::string SpannerClient::getConfigPath() const {
  return FormatConfigPath(projectName_, configName_);
}

}  // namespace halvane::spanner
