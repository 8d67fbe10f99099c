// How the values of one result column are read from their JSON text on the
// REST wire, made once from the type the service states for the column.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/data_type.h"
#include "common/result.h"
#include "spanner/value.h"

namespace halvane::spanner {

// A database may hold types the schema model lacks: NUMERIC and JSON values
// are read as their text (STRING), FLOAT32 as the 32-bit float's value
// (FLOAT64), and a value of a type this layer does not know as its JSON text
// (STRING), so that such a column never costs the whole result. Every value
// read shares the decoder's type records. A type read from the service's
// word holds one record per scalar type for the whole process, shared by
// every column, field and value and never changed; NUMERIC, JSON and FLOAT32
// each have a record of their own and the types not known here one between
// them, by which such a decoder tells how their values read. Arrays and
// structs have records of their own (wire_type_reader.h).
class ColumnDecoder {
 public:
  // `wire_type` as the service states it ({"code": "ARRAY", ...}).
  static common::Result<ColumnDecoder> FromWire(const nlohmann::json& wire_type);
  // The same from its JSON text, read where it stands, without a document.
  // Requires: `text` is one JSON value (common::CheckJson). With a `budget`,
  // the memory each record of the type takes is counted off it before the
  // record is made; past it nothing more is made (RESOURCE_EXHAUSTED).
  static common::Result<ColumnDecoder> FromWireText(std::string_view text,
                                                    size_t* budget = nullptr);
  // Values of a schema-model type, every node read as the model's.
  static common::Result<ColumnDecoder> FromType(const common::DataTypePtr& type);

  // The schema model's type of the values read.
  const common::DataTypePtr& type() const { return type_; }

  // Reads the value whose JSON text starts `text` (what follows it is not
  // read), making its parts as the text comes, without a document.
  // InvalidArgument when it does not fit the type. Requires: the value is
  // valid JSON (see common::CheckJson); other text fails, as "invalid JSON"
  // or as a value that does not fit. With a `budget`, the memory the value
  // takes is counted off it as it is read, whatever its type: its lists
  // (some 50 bytes an item, however short its text), its strings, and the
  // JSON text of a value of a type unknown here, before each piece of it is
  // made; past it the read ends (RESOURCE_EXHAUSTED).
  common::Result<Value> DecodeText(std::string_view text, size_t* budget = nullptr) const;
  // The same for a value already read as JSON.
  common::Result<Value> Decode(const nlohmann::json& wire) const;

 private:
  common::DataTypePtr type_;
  // Made from the service's word: the nodes that are the records of NUMERIC,
  // JSON, FLOAT32 or a type not known here read as those types. A decoder
  // made from a schema-model type reads every node as the model's.
  bool wire_ = false;
};

}  // namespace halvane::spanner
