/*
 * Turns the server's JSON schema into a frontend schema fetcher; a reply that fails to decode
 * becomes a service error.
 */
#include <nlohmann/json.hpp>

#include "cli/halvane_console.h"
#include "common/schema_json.h"

namespace halvane::cli {

common::Result<common::DatabaseSchemaFetcherPtr> SchemaFromWire(const nlohmann::json& schema) {
  auto decoded = common::ServerDatabaseSchemaFromJson(schema);
  // The decoder's own error detail is dropped here.
  if (!decoded.ok()) return common::Error::Service("Could not parse response.");
  return common::DatabaseSchemaFetcherPtr(
      common::NewFrontendDatabaseSchema(decoded->ToCommonType()));
}

}  // namespace halvane::cli
