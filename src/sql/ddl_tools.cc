#include "sql/ddl_tools.h"

namespace halvane::sql {

common::Status ApplyDDL(common::DatabaseSchema&, const SqlStatement& statement) {
  if (statement.GetStatementFamily() != StatementFamilyDDL) {
    return common::Error::InvalidArgument("Not a DDL statement");
  }
  // CREATE TABLE and CREATE INDEX change the schema once their nodes exist;
  // the other DDL statements leave it as it is.
  return common::Error::InvalidArgument("don't know how to handle");
}

}  // namespace halvane::sql
