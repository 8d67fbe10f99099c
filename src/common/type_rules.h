// Rules between SQL value types: where two types can meet and which type
// results, which casts are allowed, which types compare, and the family
// (supertype) of each type. The common type these rules return is one of
// their arguments, shared and not copied. The tables behind them are built
// once and read-only, so every function here is safe on any thread.
//
// An array without an element type (a schema that gives none) or with one of
// type none (an empty array literal) is treated as an array of unknown
// element: it meets any array, the other array's type being the common one,
// and a cast to or from it is checked on the array level only.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>

#include "common/data_type.h"
#include "common/result.h"

namespace halvane::common {

// The common type of a and b, or null when they do not meet (also when either
// is absent). coerceableBothWays lets float64 absorb a later int64;
// structNestedArrays lets a struct field be an array.
DataTypePtr CompatibleDataTypePairCoerceable(const DataTypePtr& a, const DataTypePtr& b,
                                             bool coerceableBothWays, bool structNestedArrays);
// CompatibleDataTypePairCoerceable(a, b, false, true): int64 then float64
// meet, float64 then int64 do not.
DataTypePtr CompatibleDataTypePair(const DataTypePtr& a, const DataTypePtr& b);

// The common type of all; an empty list gives a new type of base type none.
// Error "Types %s and %s do not share the same supertype." at the first pair
// that does not meet.
Result<DataTypePtr> CompatibleDataTypes(std::span<const DataTypePtr> types);
// As CompatibleDataTypes, without the message: null when they do not meet.
DataTypePtr CompatibleDataTypeSlice(std::span<const DataTypePtr> types);

// The row type of a set operation: a new struct with the left field names and
// each field pair's CompatibleDataTypePair, or null when the rows do not
// meet. Requires: both are structs (stops with "must be struct" otherwise).
DataTypePtr CompatibleColumnDefinitions(const DataTypePtr& left, const DataTypePtr& right);

// Ok when `given` may be cast to `target`; otherwise an error naming why.
Status CheckCast(const DataTypePtr& given, const DataTypePtr& target);

// An array whose element type is absent or none.
bool HasUnknownElement(const DataType& array);

bool DataTypeIsComparable(const DataType& t);
bool DataTypeIsNumeric(BaseDataType t);
// bool, int64, float64, string, bytes, date, timestamp.
bool DataTypeIsNotContainer(BaseDataType t);

// Same base type, same element base type when a has one, and for structs the
// same number of fields whose types are equal in turn. Lengths are ignored.
bool EqualDataTypes(const DataTypePtr& a, const DataTypePtr& b);

// The key of a (given, target) cast: given * 256 + target.
constexpr int64_t castToHash(BaseDataType given, BaseDataType target) {
  return static_cast<int64_t>(given) * 256 + static_cast<int64_t>(target);
}

// The family of a value type: int64 and float64 are super-numeric, timestamp
// is date, every other value type is itself; none (0) for other codes.
BaseDataType TypeToSuperType(BaseDataType t);

// The base types whose values compare (a struct only when all its fields do).
const std::unordered_set<int64_t>& ComparableDataTypes();

}  // namespace halvane::common
