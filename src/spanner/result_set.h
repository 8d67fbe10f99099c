// The rows a statement gives, with their columns, and the pairing of rows
// with the error that cut them short.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/data_type.h"
#include "common/result.h"
#include "spanner/value.h"

namespace halvane::spanner {

struct Field {
  std::string name;          // empty for a column without one
  common::DataTypePtr type;  // the schema model's type its values are read as
};

using Row = std::vector<Value>;

struct ResultSet {
  std::vector<Field> fields;
  std::vector<Row> rows;
  std::optional<int64_t> row_count_exact;  // DML: rows changed
  std::string transaction_id;              // set when the statement began one
};

// A statement's rows and how it ended: a statement that fails still gives
// the rows read before the failure.
struct [[nodiscard]] QueryResult {
  ResultSet result;
  common::Status status = common::OkStatus();

  bool ok() const { return status.ok(); }
  // Requires: !ok().
  const common::Error& error() const { return status.error(); }

  // The rows, as a Result gives its value; here they are there also when
  // !ok().
  ResultSet& operator*() { return result; }
  const ResultSet& operator*() const { return result; }
  ResultSet* operator->() { return &result; }
  const ResultSet* operator->() const { return &result; }
};

}  // namespace halvane::spanner
