// The instance and database administration services over REST. Every call
// takes ids, checks them against Cloud Spanner's id rules before they enter
// a URL path, and returns the service's error with its canonical code.
// Creations and DDL updates return their long-running operation, unawaited.
// A call that changes something and gets no usable reply after its request
// went out says that its outcome is unknown (WriteError in rest_error.h).
//
// Thread rules: the clients hold only their shared connection and may be
// used from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/execution_context.h"
#include "common/result.h"
#include "spanner/operation.h"

namespace halvane::spanner {

class RestConnection;

// States of instances and databases as numbers.
inline constexpr int kStateUnspecified = 0;
inline constexpr int kStateCreating = 1;
inline constexpr int kStateReady = 2;
inline constexpr int kStateReadyOptimizing = 3;  // databases only

struct Instance {
  std::string name;  // "projects/p/instances/i"
  std::string config;
  std::string display_name;
  int32_t node_count = 0;
  int state = kStateUnspecified;
};

struct InstanceConfig {
  std::string name;
  std::string display_name;
};

struct Database {
  std::string name;  // "projects/p/instances/i/databases/d"
  int state = kStateUnspecified;
};

class InstanceAdminClient {
 public:
  explicit InstanceAdminClient(std::shared_ptr<const RestConnection> connection)
      : connection_(std::move(connection)) {}

  common::Result<Instance> GetInstance(const std::string& project, const std::string& instance,
                                       const common::ExecutionContext& context) const;
  // Instance fields used: config (a configuration path), display_name,
  // node_count.
  common::Result<Operation> CreateInstance(const std::string& project,
                                           const std::string& instance_id, const Instance& instance,
                                           const common::ExecutionContext& context) const;
  common::Status DeleteInstance(const std::string& project, const std::string& instance,
                                const common::ExecutionContext& context) const;
  // Changes the fields named in `field_mask` (wire names, "nodeCount") of the
  // instance `instance_id`.
  common::Result<Operation> UpdateInstance(const std::string& project,
                                           const std::string& instance_id, const Instance& instance,
                                           const std::vector<std::string>& field_mask,
                                           const common::ExecutionContext& context) const;
  // Every page; `page_size` 0 leaves the size to the service.
  common::Result<std::vector<Instance>> ListInstances(const std::string& project,
                                                      const common::ExecutionContext& context,
                                                      int page_size = 0) const;
  common::Result<std::vector<InstanceConfig>> ListInstanceConfigs(
      const std::string& project, const common::ExecutionContext& context, int page_size = 0) const;

  const RestConnection& connection() const { return *connection_; }

 private:
  std::shared_ptr<const RestConnection> connection_;
};

// The database refuses a DDL statement that ends in ";": the statement
// without it and without the blanks around it.
std::string WithoutTrailingSemicolon(std::string_view ddl);

class DatabaseAdminClient {
 public:
  explicit DatabaseAdminClient(std::shared_ptr<const RestConnection> connection)
      : connection_(std::move(connection)) {}

  common::Result<Database> GetDatabase(const std::string& project, const std::string& instance,
                                       const std::string& database,
                                       const common::ExecutionContext& context) const;
  common::Result<Operation> CreateDatabase(const std::string& project, const std::string& instance,
                                           const std::string& create_statement,
                                           const std::vector<std::string>& extra_statements,
                                           const common::ExecutionContext& context) const;
  common::Status DropDatabase(const std::string& project, const std::string& instance,
                              const std::string& database,
                              const common::ExecutionContext& context) const;
  common::Result<std::vector<Database>> ListDatabases(const std::string& project,
                                                      const std::string& instance,
                                                      const common::ExecutionContext& context,
                                                      int page_size = 0) const;
  common::Result<std::vector<std::string>> GetDatabaseDdl(
      const std::string& project, const std::string& instance, const std::string& database,
      const common::ExecutionContext& context) const;
  common::Result<Operation> UpdateDatabaseDdl(const std::string& project,
                                              const std::string& instance,
                                              const std::string& database,
                                              const std::vector<std::string>& statements,
                                              const common::ExecutionContext& context) const;

  const RestConnection& connection() const { return *connection_; }

 private:
  std::shared_ptr<const RestConnection> connection_;
};

}  // namespace halvane::spanner
