// SQL value types: the integer code BaseDataType, the type record DataType and
// the struct field StructType, with their names, text forms and hashes.
//
// DataType and StructType are shared reference objects: one record is often
// held in several places (a column and the row type built from its table), so
// they live behind std::shared_ptr and identity is observable. Copy() is deep;
// wrapping and appending share the existing records. Nothing here is
// synchronised; a type that several threads read is not changed meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/result.h"

namespace halvane::common {

// Codes 0 to 10 are value types; 11 to 20 occur only in function and operator
// signatures. The numbers are part of the schema's JSON form: do not change.
enum BaseDataType : int64_t {
  DataTypeNone = 0,  // no type; the type of an empty list of types
  DataTypeNull = 1,  // the type of the NULL literal
  DataTypeBool = 2,
  DataTypeInt64 = 3,
  DataTypeFloat64 = 4,
  DataTypeString = 5,
  DataTypeBytes = 6,
  DataTypeDate = 7,
  DataTypeTimestamp = 8,
  DataTypeArray = 9,
  DataTypeStruct = 10,
  DataTypeDatePart = 11,
  DataTypeAny = 12,
  DataTypeOrderable = 13,
  DataTypeGroupable = 14,
  DataTypeComparable = 15,
  DataTypeNotContainer = 16,
  DataTypeNotArray = 17,
  DataTypeNotStruct = 18,
  DataTypeSuperNumeric = 19,  // common supertype of int64 and float64
  DataTypeMatching = 20,      // signature result: the arguments' common type
};

// Name to code for the 18 named codes ("null" ... "any_except_struct").
const std::unordered_map<std::string, BaseDataType>& StringToBaseDataType();

// The code's name; empty for 0, 19, 20 and codes outside 0 to 20.
const std::string& String(BaseDataType t);

struct DataType;
struct StructType;
using DataTypePtr = std::shared_ptr<DataType>;
using StructTypePtr = std::shared_ptr<StructType>;

// One field of a struct type.
struct StructType {
  std::string Name;  // may be empty: an unnamed field
  DataTypePtr Type;  // absent only in malformed input; read as base type none

  // Same name, deep copy of the type.
  StructTypePtr Copy() const;
  uint64_t GetHash() const;
};

// One SQL value type. Build with the New* functions below (or make_shared):
// WrapInStructType needs the record to be owned by a DataTypePtr.
struct DataType : std::enable_shared_from_this<DataType> {
  DataType() = default;
  explicit DataType(BaseDataType t) : BaseType(t) {}
  // Copying a record by value would share its element and fields; Copy() is
  // the one way to duplicate a type.
  DataType(const DataType&) = delete;
  DataType& operator=(const DataType&) = delete;

  BaseDataType BaseType = DataTypeNone;
  DataTypePtr ArrayType;                   // the element of an array; absent when not given
  bool LengthMax = false;                  // string and bytes: declared length is MAX
  int64_t Length = 0;                      // string and bytes: declared length, 0 when none
  std::vector<StructTypePtr> StructTypes;  // struct fields in order

  DataTypePtr Copy() const;

  // Appends the other struct's field records, in order, to this struct's
  // fields (shared, not copied). Requires: both are structs (stops otherwise).
  void AppendStructTypes(const DataType& other);

  // A new struct with one field `name` whose type is this record (shared).
  // Requires: this record is owned by a DataTypePtr.
  DataTypePtr WrapInStructType(std::string name);

  // Storage size of one value in bytes; an error for types without a size
  // (null, array, struct, signature codes).
  Result<int64_t> SizeInBytes() const;

  uint64_t GetHash() const;

  // The type as shown in messages: "int64", "array<int64>",
  // "struct<int64, string>" (no field names, no lengths).
  std::string ErrorString() const;
  // The type as written in DDL: "string(max)", "bytes(10)",
  // "array<string(max)>"; a struct with fields as "struct<int64, string(0)>".
  std::string DDLString() const;
  std::string String() const { return DDLString(); }
};

// Constructors; each returns a new record.
DataTypePtr NewDataType(BaseDataType t);
DataTypePtr NewArrayDataType(BaseDataType element);
DataTypePtr NewArrayDataTypeWithDT(DataTypePtr element);  // shared, not copied
DataTypePtr NewDataTypeString(BaseDataType t, bool max, int64_t length);

// True for the value types bool ... struct (codes 2 to 10).
bool IsValidBaseType(BaseDataType t);

// The ErrorString of each type joined with ", ".
std::string DataTypeSliceErrorString(std::span<const DataTypePtr> types);

// Texts of an absent type: the type of base type none.
std::string ErrorString(const DataTypePtr& t);
std::string DDLString(const DataTypePtr& t);
// Hash of a type that may be absent; absent hashes as a type of code none.
uint64_t HashDataType(const DataTypePtr& t);

// ---------------------------------------------------------------------------
// Query parameter values and their SQL types.

using Bytes = std::vector<uint8_t>;
using Timestamp = std::chrono::system_clock::time_point;

// A query parameter's value as the caller of parsing supplies it. The
// alternatives after the arrays exist so that a caller can pass them; they have
// no SQL type.
using ParameterValue =
    std::variant<std::monostate,  // no value (NULL)
                 bool, int64_t, double, std::string, Bytes, Timestamp, std::vector<bool>,
                 std::vector<int64_t>, std::vector<double>, std::vector<std::string>,
                 std::vector<Bytes>, std::vector<Timestamp>,
                 // No SQL type:
                 int32_t, uint32_t, uint64_t, float, std::chrono::year_month_day>;

// The type of a parameter value, or null for a kind without a SQL type.
DataTypePtr DataTypeDetect(const ParameterValue& value);

}  // namespace halvane::common
