// The schema's JSON wire form: decoding, then what the console does with a
// fetched schema (the model built from it, deep copies, hashes, names).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/database_schema.h"
#include "common/schema_json.h"
#include "common/table_schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoded = halvane::common::ServerDatabaseSchemaFromText(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded.ok()) return 0;
  halvane::common::DatabaseSchemaPtr schema = decoded->ToCommonType();
  if (schema == nullptr) return 0;
  halvane::common::DatabaseSchemaPtr copy = schema->Copy();
  if (copy->DefaultSchemata != nullptr) {
    for (const auto& table : copy->DefaultSchemata->Tables) {
      if (table != nullptr) (void)table->GetHash();
    }
  }
  (void)copy->GetAllColumnNames();
  (void)copy->GetTableNames();
  return 0;
}
