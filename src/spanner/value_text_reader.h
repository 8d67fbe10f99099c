// Package-private: a value read from its JSON text on the REST wire, one
// token at a time, each Value made as its text comes, without a document
// (see ColumnDecoder, which says how each type reads).
#pragma once

#include <cstddef>
#include <string_view>

#include "common/data_type.h"
#include "common/result.h"
#include "spanner/heap_budget.h"
#include "spanner/unknown_type_writer.h"
#include "spanner/value.h"
#include "spanner/wire_type_reader.h"

namespace halvane::spanner {

class ValueTextReader {
 public:
  // `wire`: the type was read from the service's word, so that its records
  // of NUMERIC, JSON, FLOAT32 and types not known here read as those types
  // (WireKindOf); otherwise every node reads as the schema model's type.
  // `budget` as HeapBudget takes it.
  ValueTextReader(std::string_view text, bool wire, size_t* budget)
      : text_(text), wire_(wire), budget_(budget), json_text_(budget) {}
  ValueTextReader(const ValueTextReader&) = delete;
  ValueTextReader& operator=(const ValueTextReader&) = delete;

  // Reads the value of `type` whose text starts the text (what follows it is
  // not read). InvalidArgument when it does not fit the type; past the
  // budget, RESOURCE_EXHAUSTED. Requires: the value is valid JSON
  // (common::CheckJson).
  common::Result<Value> Read(const common::DataTypePtr& type);

 private:
  WireKind KindOf(const common::DataType& type) const {
    return wire_ ? WireKindOf(&type) : WireKind::kModel;
  }
  // A float of the type, rounded for FLOAT32.
  static Value Float(const common::DataTypePtr& type, WireKind kind, double d);
  common::Result<Value> ReadValue(const common::DataTypePtr& type, WireKind kind);
  bool Literal(std::string_view word);
  // A value from the string token `token`, quotes included.
  common::Result<Value> FromString(const common::DataTypePtr& type, WireKind kind,
                                   std::string_view token);
  common::Result<Value> ReadNumber(const common::DataTypePtr& type, WireKind kind);
  common::Result<Value> ReadList(const common::DataTypePtr& type, WireKind kind);
  common::Status Spend(size_t bytes);

  std::string_view text_;
  bool wire_;
  HeapBudget budget_;
  size_t pos_ = 0;
  UnknownTypeWriter json_text_;  // for the values of types not known here
};

}  // namespace halvane::spanner
