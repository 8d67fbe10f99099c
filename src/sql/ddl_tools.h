// Links between DDL statements and the schema model.
#pragma once

#include "common/database_schema.h"
#include "common/result.h"
#include "sql/tree/ast.h"

namespace halvane::sql {

// Applies one parsed DDL statement to `schema`. Errors are plain errors
// ("Not a DDL statement", "don't know how to handle", or the schema's own).
common::Status ApplyDDL(common::DatabaseSchema& schema, const SqlStatement& statement);

}  // namespace halvane::sql
