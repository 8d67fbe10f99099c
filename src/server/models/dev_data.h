// Fixtures of the local development setup: seed records for the five
// bookkeeping tables and LocalDevDatabaseSchema, a schema view over the
// development schema of the schema model (common::ServerDevSchema).
//
// Each fixture is built once, on first use, and read-only afterwards; all
// may be read from any thread.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/database_schema.h"
#include "server/models/models.h"

namespace halvane::models {

// The environment variable that sets the access token of the seed grants.
inline constexpr char kDevAccessTokenVariable[] = "HALVANE_DEV_ACCESS_TOKEN";
// Its value when the variable is unset or empty.
inline constexpr char kDefaultDevAccessToken[] = "seedq9";

// The access token of the seed grants. Never logged.
std::string DevAccessToken();

using ModelRecord = std::variant<User, Token, WaitlistEmail, Table, Grant>;

spanner::RecordColumns SpannerColumns(const ModelRecord& record);

struct DevSeed {
  Time t;  // when the seed was built
  std::string larchmossId;
  std::string hollinId;  // owns pinecrow's tables; no seed user has it
  std::string larchmossFooId;
  std::string larchmossBarId;
  std::string pinecrowFooId;
  std::string pinecrowBarId;
  // Table name to its seed records: "waitlist_emails" (3), "users" (2),
  // "tokens" (1), "tables" (4), "grants" (5).
  std::unordered_map<std::string, std::vector<ModelRecord>> DevServerModelData;
};

// Built on first use; the access token is read then.
const DevSeed& DevSeedData();

// The development schema as a fetcher whose table paths are logical names:
// every element of a path is joined with "." and looked up as one table name
// of the embedded schema. Every other operation is the embedded schema's.
class LocalDevDatabaseSchema : public common::DatabaseSchemaFetcher {
 public:
  // Requires: schema is not null.
  explicit LocalDevDatabaseSchema(common::DatabaseSchemaPtr schema) : Schema(std::move(schema)) {}

  common::DatabaseSchemaPtr Schema;

  common::DatabaseSchemaFetcherPtr CopyForTypeChecking() const override;
  common::Result<std::vector<std::string>> GetAllColumnNames() const override;
  common::Result<common::ColumnNamesByTable> GetColumnNamesForTables(
      const std::vector<std::string>& tables) const override;
  common::DatabaseSchemaPtr GetCurrentSchema() const override;
  common::Result<common::IndexSchemaPtr> GetIndexFromName(std::string_view name) const override;
  common::Result<common::TableSchemaPtr> GetTableFromName(
      std::string_view name, const common::ExecutionContext& ctx) const override;
  common::Result<common::TableSchemaPtr> GetTableFromPath(
      const std::vector<std::string>& path, const common::ExecutionContext& ctx) const override;
  common::Result<std::vector<std::string>> GetTableNames() const override;
  bool IsPopulated() const override;
};

// The name, user tables and information tables of common::ServerDevSchema.
std::shared_ptr<const LocalDevDatabaseSchema> DevDatabaseSchema();

// Seven named field types: "one" int64, "two" int64, "three" string, "four"
// float64, "five" bool, "six" timestamp, "seven" date.
const std::vector<common::StructTypePtr>& DevFieldTypes();

}  // namespace halvane::models
