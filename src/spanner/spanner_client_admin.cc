// SpannerClient: instance and database administration, existence checks,
// bounded waits and the set-up helpers of tests.
#include <algorithm>

#include "common/format.h"
#include "spanner/ids.h"
#include "spanner/rest_error.h"
#include "spanner/spanner_client.h"

namespace halvane::spanner {

using common::Error;
using common::ExecutionContext;
using common::Format;
using common::OkStatus;
using common::Result;
using common::Status;

namespace {

// Display names of instances take 4 to 30 characters.
constexpr size_t kMinDisplayName = 4;
constexpr size_t kMaxDisplayName = 30;

// Pads short ids and cuts long ones. For example, "ab" becomes "ab__", a 35-character id keeps its
// first 30 characters, and ids of 4 to 30 characters pass unchanged.
std::string DisplayName(const std::string& instance) {
  std::string name = instance;
  if (name.size() < kMinDisplayName) name.append(kMinDisplayName - name.size(), '_');
  return name.substr(0, kMaxDisplayName);
}

// The emulator cannot encode some NotFound errors and answers HTTP 500 with
// this text instead; only a listing tells whether the resource exists.
bool IsUnmarshalledNotFound(const Error& e) {
  // Both the code and the exact message must match; any other internal error stays an ordinary
  // error.
  return e.code() == common::StatusCode::kInternal &&
         e.message() == "failed to marshal error message";
}

}  // namespace

// ---------------------------------------------------------------------------
// On explicit names

Result<Operation> SpannerClient::CreateInstance(const std::string& project,
                                                const std::string& instance,
                                                const std::string& config,
                                                const ExecutionContext& context) {
  // The admin client is made before the config id is checked, so a failure to make the client is
  // reported first. The body carries the config as a full path.
  HV_ASSIGN_OR_RETURN(auto admin, getInstanceAdminClient());
  HV_RETURN_IF_ERROR(CheckConfigId(config));
  Instance body;
  body.config = FormatConfigPath(project, config);
  body.display_name = DisplayName(instance);
  body.node_count = 1;
  return admin->CreateInstance(project, instance, body, context);
}

Status SpannerClient::DropInstance(const std::string& project, const std::string& instance,
                                   const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto admin, getInstanceAdminClient());
  return admin->DeleteInstance(project, instance, context);
}

Result<Operation> SpannerClient::CreateDatabase(const std::string& project,
                                                const std::string& instance,
                                                const std::string& database,
                                                const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto admin, getDatabaseAdminClient());
  // Back-quoted: a valid id such as my-db is not a plain identifier.
  HV_RETURN_IF_ERROR(CheckDatabaseId(database));
  // No extra DDL statements go with the creation, and the returned operation may still be running.
  return admin->CreateDatabase(project, instance, Format("create database `{}`", database), {},
                               context);
}

Status SpannerClient::DropDatabase(const std::string& project, const std::string& instance,
                                   const std::string& database, const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto admin, getDatabaseAdminClient());
  return admin->DropDatabase(project, instance, database, context);
}

// ---------------------------------------------------------------------------
// On the client's names

Result<Instance> SpannerClient::GetInstance(const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto admin, getInstanceAdminClient());
  return admin->GetInstance(projectName_, instanceName_, context);
}

Result<Database> SpannerClient::GetDatabase(const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto admin, getDatabaseAdminClient());
  return admin->GetDatabase(projectName_, instanceName_, databaseName_, context);
}

Result<std::vector<Instance>> SpannerClient::ListInstances(const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto admin, getInstanceAdminClient());
  return admin->ListInstances(projectName_, context);
}

Result<std::vector<InstanceConfig>> SpannerClient::ListInstanceConfigs(
    const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto admin, getInstanceAdminClient());
  return admin->ListInstanceConfigs(projectName_, context);
}

Result<std::vector<Database>> SpannerClient::ListDatabases(const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto admin, getDatabaseAdminClient());
  return admin->ListDatabases(projectName_, instanceName_, context);
}

Result<Operation> SpannerClient::SetNodes(int32_t nodes, const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto admin, getInstanceAdminClient());
  Instance change;
  change.node_count = nodes;
  // Only "nodeCount" is named as the field to change, so the other fields of `change`, left at
  // their defaults, are not sent as updates.
  return admin->UpdateInstance(projectName_, instanceName_, change, {"nodeCount"}, context);
}

Status SpannerClient::DeleteInstance() {
  // Runs with a default context, so the caller cannot cancel it. The outcome is logged either way.
  Status deleted = DropInstance(projectName_, instanceName_, ExecutionContext());
  if (!deleted.ok()) {
    Log(Format("Could not delete instance: {}", deleted.error().ToString()));
    return deleted;
  }
  Log(Format("Deleted instance {}", instanceName_));
  return OkStatus();
}

Status SpannerClient::DeleteDatabase(const ExecutionContext& context) {
  return DropDatabase(projectName_, instanceName_, databaseName_, context);
}

Result<Operation> SpannerClient::DdlQuery(const std::string& ddl, const ExecutionContext& context) {
  // The cache is dropped before the request is sent, even when the request then fails. The
  // generation bump also keeps a schema read already under way from being cached.
  SetDatabaseSchema(nullptr);
  HV_ASSIGN_OR_RETURN(auto admin, getDatabaseAdminClient());
  HV_ASSIGN_OR_RETURN(auto op, admin->UpdateDatabaseDdl(projectName_, instanceName_, databaseName_,
                                                        {WithoutTrailingSemicolon(ddl)}, context));
  // An operation that finished at once with an error becomes that error. Otherwise the operation
  // is returned whether or not it is done.
  if (op.error) return *op.error;
  return op;
}

Result<Operation> SpannerClient::WaitForOperation(Operation op, const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto conn, getInstanceAdminClient());
  // Polling goes through the instance admin client's connection, even for a database operation.
  return AwaitOperation(conn->connection(), std::move(op), projectName_, wait_, context);
}

Status SpannerClient::awaitChange(std::string_view what, Operation op,
                                  const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto conn, getInstanceAdminClient());
  auto done = AwaitDone(conn->connection(), std::move(op), projectName_, wait_, context);
  // A failed wait (deadline, cancellation or polling error) leaves the change's outcome unknown
  // and is wrapped as such. An error of the finished operation itself is returned as it is.
  if (!done.ok()) return ChangeWaitError(what, std::move(done).error());
  if (done->error) return *done->error;
  return OkStatus();
}

// ---------------------------------------------------------------------------
// Existence and waits

Result<Existence> SpannerClient::instanceExists(const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto admin, getInstanceAdminClient());
  auto found = admin->GetInstance(projectName_, instanceName_, context);
  if (found.ok()) return Existence{true, found->state};
  if (found.error().code() == common::StatusCode::kNotFound) return Existence{};
  // Only the emulator's unencodable NotFound falls back to listing. The listing is matched against
  // the full instance path, and an instance missing from the list counts as absent.
  if (IsUnmarshalledNotFound(found.error())) {
    auto all = admin->ListInstances(projectName_, context);
    if (all.ok()) {
      const std::string path = getInstancePath();
      for (const Instance& i : *all) {
        if (i.name == path) return Existence{true, i.state};
      }
      return Existence{};
    }
    // When the listing also fails, its error replaces the first one, and that is the error logged
    // and returned.
    found = std::move(all).error();
  }
  Log(Format("Could not get instance: {}", found.error().ToString()));
  return std::move(found).error();
}

Result<Existence> SpannerClient::DatabaseExists(const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto admin, getDatabaseAdminClient());
  auto found = admin->GetDatabase(projectName_, instanceName_, databaseName_, context);
  if (found.ok()) return Existence{true, found->state};
  if (found.error().code() == common::StatusCode::kNotFound) return Existence{};
  if (IsUnmarshalledNotFound(found.error())) {
    auto all = admin->ListDatabases(projectName_, instanceName_, context);
    if (all.ok()) {
      const std::string path = getDatabasePath();
      for (const Database& d : *all) {
        if (d.name == path) return Existence{true, d.state};
      }
      return Existence{};
    }
    // Listing the databases of a missing instance fails the same way.
    if (IsUnmarshalledNotFound(all.error())) {
      // If the instance is confirmed absent, so is the database. If the instance check fails or
      // the instance exists, the listing's error is returned instead.
      auto instance = instanceExists(context);
      if (instance.ok() && !instance->exists) return Existence{};
    }
    found = std::move(all).error();
  }
  Log(Format("Could not get database: {}", found.error().ToString()));
  return std::move(found).error();
}

Status SpannerClient::WaitFor(const std::function<Result<bool>()>& reached,
                              const ExecutionContext& context) {
  // The deadline is fixed once, and each round sleeps before it checks, so even a resource that is
  // already ready costs one poll interval. For example, with a 10 s deadline and a 1 s interval
  // there are about ten checks; the last sleep is clipped to the deadline and is followed by one
  // more check before the timeout.
  const auto deadline = std::chrono::steady_clock::now() + wait_.deadline;
  while (true) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return Error::Timeout(Format("Gave up waiting after {} ms.", wait_.deadline.count()));
    }
    HV_RETURN_IF_ERROR(SleepUntil(std::min(now + wait_.poll_interval, deadline), context));
    auto done = reached();
    // An error from the check ends the wait at once rather than at the deadline.
    if (!done.ok()) return PollError(std::move(done).error());
    if (*done) return OkStatus();
  }
}

Status SpannerClient::WaitForInstanceReady(const ExecutionContext& context) {
  return WaitFor(
      [&]() -> Result<bool> {
        HV_ASSIGN_OR_RETURN(auto e, instanceExists(context));
        // A missing instance ends the wait at once, since it can never become READY.
        if (!e.exists) {
          return Error::NotFound(
              Format("Waiting for instance {} that does not exist", instanceName_));
        }
        return e.state == kStateReady;
      },
      context);
}

Status SpannerClient::WaitForDatabaseReady(const ExecutionContext& context) {
  return waitForDatabaseState(kStateReady, context);
}

Status SpannerClient::waitForDatabaseState(int state, const ExecutionContext& context) {
  return WaitFor(
      [&]() -> Result<bool> {
        HV_ASSIGN_OR_RETURN(auto e, DatabaseExists(context));
        if (!e.exists) {
          return Error::NotFound(Format("Waiting for non-existent database {}", databaseName_));
        }
        // With kStateUnspecified as `state`, this matches only an existing database in that state.
        // Once the database is gone, the NotFound above ends the wait instead.
        return e.state == state;
      },
      context);
}

// ---------------------------------------------------------------------------
// Test set-up

Status SpannerClient::CreateInstanceForTesting(const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto op, CreateInstance(projectName_, instanceName_, configName_, context));
  // Only the wait's error matters; the finished operation is discarded.
  HV_RETURN_IF_ERROR(WaitForOperation(std::move(op), context));
  return OkStatus();
}

Status SpannerClient::CreateDatabaseForTesting(const std::vector<std::string>& ddl,
                                               const ExecutionContext& context) {
  auto result = [&]() -> Status {
    HV_ASSIGN_OR_RETURN(auto admin, getDatabaseAdminClient());
    HV_RETURN_IF_ERROR(CheckDatabaseId(databaseName_));
    HV_ASSIGN_OR_RETURN(auto op, admin->CreateDatabase(
                                     projectName_, instanceName_,
                                     Format("create database `{}`", databaseName_), ddl, context));
    // An operation that failed immediately is an error; one still running counts as created.
    if (op.error) return *op.error;
    return OkStatus();
  }();
  if (!result.ok()) {
    Log(Format("Could not create database: {}", result.error().ToString()));
    return result;
  }
  Log(Format("Created database {}", databaseName_));
  return OkStatus();
}

Status SpannerClient::SetInstanceExists(bool should_exist, const ExecutionContext& context) {
  HV_ASSIGN_OR_RETURN(auto e, instanceExists(context));
  if (should_exist) {
    // A missing instance is created and awaited, and one that exists but is not READY is waited
    // on. With `should_exist` false, an existing instance is deleted, which logs the outcome.
    if (!e.exists) return CreateInstanceForTesting(context);
    if (e.state != kStateReady) return WaitForInstanceReady(context);
    return OkStatus();
  }
  if (e.exists) return DeleteInstance();
  return OkStatus();
}

Status SpannerClient::SetDatabaseExists(bool should_exist, const ExecutionContext& context) {
  // The instance is ensured only when the database should exist; removing the database leaves the
  // instance as it is.
  if (should_exist) HV_RETURN_IF_ERROR(SetInstanceExists(true, context));
  HV_ASSIGN_OR_RETURN(auto e, DatabaseExists(context));
  if (should_exist) {
    if (!e.exists) {
      // Creation runs with a default context, so cancelling the caller's context does not
      // interrupt it. The wait for READY does use the caller's context.
      HV_RETURN_IF_ERROR(CreateDatabaseForTesting({}, ExecutionContext()));
      return waitForDatabaseState(kStateReady, context);
    }
    if (e.state == kStateReady) return OkStatus();
    return waitForDatabaseState(kStateReady, context);
  }
  if (!e.exists) return OkStatus();
  // The drop uses a default context, so the caller cannot cancel it.
  return DeleteDatabase(ExecutionContext());
}

Status SpannerClient::WaitForDatabaseExists(const ExecutionContext& context) {
  (void)SetInstanceExists(true, context);
  auto e = DatabaseExists(context);
  if (!e.ok()) {
    Log(Format("Could not check if database exists: {}", e.error().ToString()));
    return std::move(e).error();
  }
  if (!e->exists) return OkStatus();
  // An existing database in the unspecified state would end the wait below at once as if it were
  // gone, so this case is an error instead.
  if (e->state == kStateUnspecified) {
    Log(Format("Unspecified state for database {}", databaseName_));
    return Error::Internal(Format("Unspecified state for database {}", databaseName_));
  }
  // A drop the service refused is reported at once rather than after the
  // wait's deadline; one that finds the database gone already is fine.
  Status dropped = DeleteDatabase(context);
  if (!dropped.ok() && dropped.error().code() != common::StatusCode::kNotFound) return dropped;
  // Ends once the database is gone ("Waiting for non-existent database").
  Status gone = waitForDatabaseState(kStateUnspecified, context);
  // A NotFound from the wait is the expected end. Any other failure, such as the deadline passing
  // while the database still exists, is returned.
  if (!gone.ok() && gone.error().kind() != common::ErrorKind::kNotFound) return gone;
  return OkStatus();
}

}  // namespace halvane::spanner
