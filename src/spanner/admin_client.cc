/*
 * Implements the instance and database administration clients on a shared RestConnection. Each
 * public method first checks the ids it will put into a URL, so a bad id fails before any request.
 * Reads go through Call and are decoded here into plain structs. Changes go through Write with a
 * label, a method, a path, an optional JSON body and a reply decoder. ListAll gathers lists page
 * by page, and any malformed part of a reply fails the whole call through MalformedReply.
 */
#include "spanner/admin_client.h"

#include <set>

#include "common/format.h"
#include "common/json_reader.h"
#include "spanner/ids.h"
#include "spanner/rest_connection.h"
#include "spanner/rest_error.h"

namespace halvane::spanner {

using common::Error;
using common::Format;
using common::Result;
using common::Status;
using Json = nlohmann::json;

namespace {

int StateFromName(const std::string& name) {
  // Unknown or empty state names map to kStateUnspecified rather than failing the decode.
  if (name == "CREATING") return kStateCreating;
  if (name == "READY") return kStateReady;
  if (name == "READY_OPTIMIZING") return kStateReadyOptimizing;
  return kStateUnspecified;
}

Result<Instance> DecodeInstance(const Json& wire) {
  Instance out;
  std::string state;
  int64_t nodes = 0;
  // Each of the five member reads must succeed; one failed read rejects the whole instance.
  if (!wire.is_object() || !common::ReadJsonMember(wire, "name", out.name) ||
      !common::ReadJsonMember(wire, "config", out.config) ||
      !common::ReadJsonMember(wire, "displayName", out.display_name) ||
      !common::ReadJsonMember(wire, "nodeCount", nodes) ||
      !common::ReadJsonMember(wire, "state", state)) {
    return MalformedReply("instance");
  }
  // The wire count is read as int64 and narrowed to the struct's int32_t.
  out.node_count = static_cast<int32_t>(nodes);
  out.state = StateFromName(state);
  return out;
}

Result<InstanceConfig> DecodeInstanceConfig(const Json& wire) {
  InstanceConfig out;
  if (!wire.is_object() || !common::ReadJsonMember(wire, "name", out.name) ||
      !common::ReadJsonMember(wire, "displayName", out.display_name)) {
    return MalformedReply("instance configuration");
  }
  return out;
}

Result<Database> DecodeDatabase(const Json& wire) {
  Database out;
  std::string state;
  if (!wire.is_object() || !common::ReadJsonMember(wire, "name", out.name) ||
      !common::ReadJsonMember(wire, "state", state)) {
    return MalformedReply("database");
  }
  out.state = StateFromName(state);
  return out;
}

// Reads every page of a list: the items under `key`, then "nextPageToken"
// until it is empty. A token that comes back again would loop for ever.
template <typename T>
Result<std::vector<T>> ListAll(const RestConnection& connection, const std::string& path,
                               const char* key, Result<T> (*decode)(const Json&), int page_size,
                               const common::ExecutionContext& context) {
  std::vector<T> out;
  std::set<std::string> seen;
  std::string token;
  while (true) {
    std::vector<std::pair<std::string, std::string>> query;
    // A page_size of 0 or less sends no pageSize, which leaves the size to the service.
    if (page_size > 0) query.emplace_back("pageSize", std::to_string(page_size));
    if (!token.empty()) query.emplace_back("pageToken", token);
    HV_ASSIGN_OR_RETURN(auto page, connection.Call("GET", path, std::nullopt, query, context));
    // A page without the item member, or with it null, adds nothing but still goes on to the token
    // check; a decode failure in any item discards the items gathered so far.
    if (const Json* items = common::FindJsonMember(page, key); items && !items->is_null()) {
      if (!items->is_array()) return MalformedReply("list");
      for (const Json& item : *items) {
        HV_ASSIGN_OR_RETURN(auto decoded, decode(item));
        out.push_back(std::move(decoded));
      }
    }
    // Cleared first so a token from the previous page cannot carry over if the read leaves this
    // variable untouched.
    token.clear();
    if (!common::ReadJsonMember(page, "nextPageToken", token)) return MalformedReply("list");
    // Example: page 1 returns token "a", page 2 token "b" and page 3 an empty token; the loop ends
    // after three requests with all items in page order.
    if (token.empty()) return out;
    // seen holds every token sent so far; a repeat would request a page that was already read.
    if (!seen.insert(token).second) return MalformedReply("list: a page token came back again");
  }
}

// The reply of a deletion carries nothing to read.
Status NothingToRead(const Json&) { return common::OkStatus(); }

Status CheckInstance(const std::string& project, const std::string& instance) {
  // The project is checked first, so when both ids are bad the error is about the project.
  HV_RETURN_IF_ERROR(CheckProjectId(project));
  return CheckInstanceId(instance);
}

Status CheckDatabase(const std::string& project, const std::string& instance,
                     const std::string& database) {
  HV_RETURN_IF_ERROR(CheckInstance(project, instance));
  return CheckDatabaseId(database);
}

}  // namespace

// ---------------------------------------------------------------------------
// Instances

Result<Instance> InstanceAdminClient::GetInstance(const std::string& project,
                                                  const std::string& instance,
                                                  const common::ExecutionContext& context) const {
  // Reads go through Call, not Write; a reply that DecodeInstance rejects is an error even though
  // the request succeeded.
  HV_RETURN_IF_ERROR(CheckInstance(project, instance));
  HV_ASSIGN_OR_RETURN(auto reply, connection_->Call("GET", FormatInstancePath(project, instance),
                                                    std::nullopt, {}, context));
  return DecodeInstance(reply);
}

Result<Operation> InstanceAdminClient::CreateInstance(
    const std::string& project, const std::string& instance_id, const Instance& instance,
    const common::ExecutionContext& context) const {
  HV_RETURN_IF_ERROR(CheckInstance(project, instance_id));
  // Only config, display_name and node_count are sent; the instance's name and state are not used
  // on creation.
  Json body = {{"instanceId", instance_id},
               {"instance",
                {{"config", instance.config},
                 {"displayName", instance.display_name},
                 {"nodeCount", instance.node_count}}}};
  return connection_->Write("instance creation", "POST", FormatProjectPath(project) + "/instances",
                            body, context, DecodeOperation);
}

Status InstanceAdminClient::DeleteInstance(const std::string& project, const std::string& instance,
                                           const common::ExecutionContext& context) const {
  HV_RETURN_IF_ERROR(CheckInstance(project, instance));
  return connection_->Write("instance deletion", "DELETE", FormatInstancePath(project, instance),
                            std::nullopt, context, NothingToRead);
}

Result<Operation> InstanceAdminClient::UpdateInstance(
    const std::string& project, const std::string& instance_id, const Instance& instance,
    const std::vector<std::string>& field_mask, const common::ExecutionContext& context) const {
  HV_RETURN_IF_ERROR(CheckInstance(project, instance_id));
  std::string path = FormatInstancePath(project, instance_id);
  // The body's instance carries its full path as name alongside the changed fields.
  Json fields = {{"name", path}};
  std::string mask;
  // Each mask entry copies one field from instance. Any other entry fails with InvalidArgument
  // before a request is made. An empty mask sends only the name with an empty fieldMask.
  for (const std::string& field : field_mask) {
    if (field == "nodeCount") {
      fields["nodeCount"] = instance.node_count;
    } else if (field == "displayName") {
      fields["displayName"] = instance.display_name;
    } else {
      return Error::InvalidArgument(Format("The instance field {} cannot be updated.", field));
    }
    // Entries are joined with commas in the given order, e.g. {"nodeCount", "displayName"} gives
    // "nodeCount,displayName"; a repeated entry appears twice.
    mask += (mask.empty() ? "" : ",") + field;
  }
  Json body = {{"instance", std::move(fields)}, {"fieldMask", mask}};
  return connection_->Write("instance update", "PATCH", path, body, context, DecodeOperation);
}

Result<std::vector<Instance>> InstanceAdminClient::ListInstances(
    const std::string& project, const common::ExecutionContext& context, int page_size) const {
  HV_RETURN_IF_ERROR(CheckProjectId(project));
  return ListAll<Instance>(*connection_, FormatProjectPath(project) + "/instances", "instances",
                           &DecodeInstance, page_size, context);
}

Result<std::vector<InstanceConfig>> InstanceAdminClient::ListInstanceConfigs(
    const std::string& project, const common::ExecutionContext& context, int page_size) const {
  HV_RETURN_IF_ERROR(CheckProjectId(project));
  return ListAll<InstanceConfig>(*connection_, FormatProjectPath(project) + "/instanceConfigs",
                                 "instanceConfigs", &DecodeInstanceConfig, page_size, context);
}

// ---------------------------------------------------------------------------
// Databases

std::string WithoutTrailingSemicolon(std::string_view ddl) {
  auto trim = [](std::string_view s) {
    // The blank set is the six characters std::isspace accepts in the C locale.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' ||
                          s.back() == '\r' || s.back() == '\f' || s.back() == '\v')) {
      s.remove_suffix(1);
    }
    return s;
  };
  std::string_view s = trim(ddl);
  // Only one trailing ";" is removed, and the blanks before it are trimmed. E.g. "DROP TABLE t
  // ;\n" gives "DROP TABLE t", and "x;;" gives "x;". Leading blanks stay.
  if (!s.empty() && s.back() == ';') s = trim(s.substr(0, s.size() - 1));
  return std::string(s);
}

Result<Database> DatabaseAdminClient::GetDatabase(const std::string& project,
                                                  const std::string& instance,
                                                  const std::string& database,
                                                  const common::ExecutionContext& context) const {
  HV_RETURN_IF_ERROR(CheckDatabase(project, instance, database));
  HV_ASSIGN_OR_RETURN(auto reply,
                      connection_->Call("GET", FormatDatabasePath(project, instance, database),
                                        std::nullopt, {}, context));
  return DecodeDatabase(reply);
}

Result<Operation> DatabaseAdminClient::CreateDatabase(
    const std::string& project, const std::string& instance, const std::string& create_statement,
    const std::vector<std::string>& extra_statements,
    const common::ExecutionContext& context) const {
  // The new database's name is part of create_statement, so only the project and instance ids
  // enter the path.
  HV_RETURN_IF_ERROR(CheckInstance(project, instance));
  // extraStatements is sent as a JSON array, which is empty when there are none.
  Json body = {{"createStatement", create_statement}, {"extraStatements", extra_statements}};
  return connection_->Write("database creation", "POST",
                            FormatInstancePath(project, instance) + "/databases", body, context,
                            DecodeOperation);
}

Status DatabaseAdminClient::DropDatabase(const std::string& project, const std::string& instance,
                                         const std::string& database,
                                         const common::ExecutionContext& context) const {
  HV_RETURN_IF_ERROR(CheckDatabase(project, instance, database));
  return connection_->Write("database drop", "DELETE",
                            FormatDatabasePath(project, instance, database), std::nullopt, context,
                            NothingToRead);
}

Result<std::vector<Database>> DatabaseAdminClient::ListDatabases(
    const std::string& project, const std::string& instance,
    const common::ExecutionContext& context, int page_size) const {
  HV_RETURN_IF_ERROR(CheckInstance(project, instance));
  return ListAll<Database>(*connection_, FormatInstancePath(project, instance) + "/databases",
                           "databases", &DecodeDatabase, page_size, context);
}

Result<std::vector<std::string>> DatabaseAdminClient::GetDatabaseDdl(
    const std::string& project, const std::string& instance, const std::string& database,
    const common::ExecutionContext& context) const {
  HV_RETURN_IF_ERROR(CheckDatabase(project, instance, database));
  HV_ASSIGN_OR_RETURN(
      auto reply, connection_->Call("GET", FormatDatabasePath(project, instance, database) + "/ddl",
                                    std::nullopt, {}, context));
  std::vector<std::string> out;
  const Json* statements = common::FindJsonMember(reply, "statements");
  // A reply without a statements member, or with it null, yields an empty list rather than an
  // error.
  if (statements == nullptr || statements->is_null()) return out;
  if (!statements->is_array()) return MalformedReply("list of DDL statements");
  for (const Json& s : *statements) {
    std::string text;
    // Any element that is not read as a string fails the whole list.
    if (common::ReadJsonValue(s, text) != common::JsonFault::kNone) {
      return MalformedReply("list of DDL statements");
    }
    out.push_back(std::move(text));
  }
  return out;
}

Result<Operation> DatabaseAdminClient::UpdateDatabaseDdl(
    const std::string& project, const std::string& instance, const std::string& database,
    const std::vector<std::string>& statements, const common::ExecutionContext& context) const {
  HV_RETURN_IF_ERROR(CheckDatabase(project, instance, database));
  // The statements are sent as given, without passing through WithoutTrailingSemicolon.
  Json body = {{"statements", statements}};
  return connection_->Write("DDL change", "PATCH",
                            FormatDatabasePath(project, instance, database) + "/ddl", body, context,
                            DecodeOperation);
}

}  // namespace halvane::spanner
