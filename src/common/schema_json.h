// The schema's JSON wire form: the records of the "schema" member of the
// service's schema reply, their decoder, and their conversion into the schema
// model. The program only reads this form.
//
// Decoding rules. Every member is optional and unknown keys are ignored. A key
// is matched exactly first; without an exact match, a key equal to the listed
// one after the simple lower-case fold is taken, the last such key in the
// object's order winning (document order for ordered_json and text; key order
// for nlohmann::json, which does not keep document order). JSON null gives
// the zero value: an empty text, false, 0, an absent object or list. A value
// of any other JSON type than listed fails the whole decode with an
// InvalidArgument error naming the member: integers take no fraction or
// exponent ("5.0") and no text ("10"), booleans take no number. Null entries
// of lists are skipped, except in "struct_types", where one is a field with no
// name and no type.
//
// The records are plain values; ToCommonType builds new model records on each
// call and shares nothing with the decoded record.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_type.h"
#include "common/database_schema.h"
#include "common/result.h"
#include "common/table_schema.h"

namespace halvane::common {

struct ServerDataType;
using ServerDataTypePtr = std::shared_ptr<ServerDataType>;

// "name", "type".
struct ServerStructType {
  std::string Name;
  ServerDataTypePtr Type;  // absent: the field has no type

  StructTypePtr ToCommonType() const;
};

// "base_type", "array_type", "length_max", "length", "struct_types".
struct ServerDataType {
  int64_t BaseType = 0;  // taken as it comes, also a code that names no type
  ServerDataTypePtr ArrayType;
  bool LengthMax = false;
  int64_t Length = 0;
  std::vector<ServerStructType> StructTypes;

  DataTypePtr ToCommonType() const;
};

// "column_name", "direction_desc".
struct ServerKeyPart {
  std::string ColumnName;
  bool DirectionDesc = false;

  KeyPartPtr ToCommonType() const;
};

// "name", "data_type", "not_null".
struct ServerColumnDefinition {
  std::string Name;
  ServerDataTypePtr DataType;  // absent: the column has no type
  bool NotNull = false;

  ColumnDefinitionPtr ToCommonType() const;
};

// "name", "table_name", "unique", "null_filtered", "keys", "storing",
// "interleave".
struct ServerIndexSchema {
  std::string Name;
  std::string TableName;
  bool Unique = false;
  bool NullFiltered = false;
  std::vector<ServerKeyPart> Keys;
  std::vector<std::string> Storing;
  std::string Interleave;

  IndexSchemaPtr ToCommonType() const;
};

// "name", "columns", "primary_key", "interleave_name",
// "interleave_on_delete_cascade", "secondary_indices".
struct ServerTableSchema {
  std::string Name;
  std::vector<ServerColumnDefinition> Columns;
  std::vector<ServerKeyPart> PrimaryKey;
  std::string InterleaveName;
  bool InterleaveOnDeleteCascade = false;
  std::vector<ServerIndexSchema> SecondaryIndices;

  TableSchemaPtr ToCommonType() const;
};

// "tables".
struct ServerSchemata {
  std::vector<ServerTableSchema> Tables;

  SchemataPtr ToCommonType() const;
};

// The "schema" object: "name", "default_schemata", "information_schemata".
struct ServerDatabaseSchema {
  std::string Name;
  std::optional<ServerSchemata> DefaultSchemata;      // absent when missing or null
  std::optional<ServerSchemata> InformationSchemata;  // absent when missing or null

  // A new schema whose information tables are the reply's own, not the
  // built-in ones; an absent schemata stays absent (IsPopulated is false).
  // Owned by a DatabaseSchemaPtr, as GetCurrentSchema needs.
  DatabaseSchemaPtr ToCommonType() const;
};

// Decodes the "schema" member of a schema reply. JSON null decodes to an
// empty record; any other non-object is an error.
Result<ServerDatabaseSchema> ServerDatabaseSchemaFromJson(const nlohmann::json& schema);
Result<ServerDatabaseSchema> ServerDatabaseSchemaFromJson(const nlohmann::ordered_json& schema);
// Parses `text` as JSON, keeping document order, and decodes it.
Result<ServerDatabaseSchema> ServerDatabaseSchemaFromText(std::string_view text);

}  // namespace halvane::common
