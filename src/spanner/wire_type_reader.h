// Package-private: the types of Cloud Spanner's REST wire, read from the
// JSON text the service states them in ({"code": "ARRAY",
// "arrayElementType": ...}, {"code": "STRUCT", "structType": {"fields":
// [{"name", "type"}]}}), where it stands, without a document.
//
// A type read from the service's word is made of records the process
// shares: one per scalar type of the schema model, and one each for
// NUMERIC, JSON, FLOAT32 and the types this layer does not know, by which a
// value's reader tells how it reads (WireKindOf). Arrays and structs have
// records of their own. No record is ever changed once made.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/data_type.h"
#include "common/result.h"

namespace halvane::spanner {

// How deep types may nest through arrays and structs: every step of reading
// or writing one recurses.
inline constexpr int kMaxWireTypeDepth = 32;

// The wire's code of a schema-model type ("INT64"), or null for a type that
// has no Cloud Spanner form.
const char* WireTypeCode(common::BaseDataType type);

// How a value of a type read from the service's word reads.
enum class WireKind {
  kModel,     // as its schema-model type
  kNumeric,   // NUMERIC: its text, a STRING
  kJson,      // JSON: its text, a STRING
  kFloat32,   // a float, read as FLOAT64 and rounded to 32 bits
  kJsonText,  // a type unknown here: the value's JSON text, a STRING
};
WireKind WireKindOf(const common::DataType* type);

// Reads the type whose JSON text starts `text` (blanks before it are
// skipped; what follows it is not read), as a document of it would read (the
// last of a repeated member counts). `model_only` refuses every code the
// schema model lacks. With a `budget`, each record is counted off it before
// it is made (as the heap holds it); past it nothing more is made
// (RESOURCE_EXHAUSTED). Requires: `text` is valid JSON (common::CheckJson).
common::Result<common::DataTypePtr> ReadWireType(std::string_view text, bool model_only,
                                                 size_t* budget);

}  // namespace halvane::spanner
