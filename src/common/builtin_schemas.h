// The process-wide built-in schemas beside InformationSchemata(): the schema
// named "empty" that parsing uses when its caller gives none, and the local
// development schema with its sample rows.
//
// Each object is built once, on first use, and is read-only afterwards: a
// caller that wants to change one works on its Copy(). They share the one
// InformationSchemata() list.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "common/data_type.h"
#include "common/database_schema.h"

namespace halvane::common {

// Name "empty", no user tables (an empty, present list) and the shared
// information tables.
DatabaseSchemaPtr EmptyDatabaseSchema();

// The local development schema: no name, the shared information tables and
// the user tables "data_foo", "data_bar", "data_foo_pinecrow" and
// "data_bar_pinecrow", in that order. The foo tables carry one index on
// "col_int" ("index1", "index1_pinecrow").
DatabaseSchemaPtr ServerDevSchema();

// Rows of sample values by table name; each row holds one value per column,
// in the table's column order.
using RawTableData = std::unordered_map<std::string, std::vector<std::vector<ParameterValue>>>;

// Six rows for each development table. "col_timestamp" holds the time the
// row was built; "col_date" is the text "2010-01-02".
const RawTableData& ServerDevData();

}  // namespace halvane::common
