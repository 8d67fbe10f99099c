/*
 * Decides compatibility, casts, comparability and supertypes for SQL value types, using two fixed
 * tables and a few structural rules. kCasts is expanded once into a set of castToHash keys that
 * also lets every listed source cast to itself. kSuperTypes is expanded once into a lookup map.
 * The pairwise compatibility check handles arrays, then structs, then scalars, and returns one of
 * its inputs. CheckCast recurses through struct fields and compares array element types only when
 * both are known.
 */
#include "common/type_rules.h"

#include <initializer_list>
#include <unordered_map>

#include "common/fatal.h"
#include "common/format.h"

namespace halvane::common {
namespace {

struct CastRow {
  BaseDataType source;
  // The source-to-itself cast is added when the table is expanded, so it is not listed here.
  std::initializer_list<BaseDataType> targets;  // besides the source itself
};

// Timestamp also casts to date: date casts to timestamp, and the service's
// own engine truncates a timestamp to its date.
// clang-format off
const CastRow kCasts[] = {
    {DataTypeInt64,     {DataTypeBool, DataTypeFloat64, DataTypeString}},
    {DataTypeFloat64,   {DataTypeInt64, DataTypeString}},
    {DataTypeBool,      {DataTypeInt64, DataTypeString}},
    {DataTypeString,    {DataTypeBool, DataTypeBytes, DataTypeDate, DataTypeFloat64,
                         DataTypeInt64, DataTypeTimestamp}},
    {DataTypeBytes,     {DataTypeString}},
    {DataTypeDate,      {DataTypeString, DataTypeTimestamp}},
    {DataTypeTimestamp, {DataTypeString, DataTypeDate}},
    {DataTypeArray,     {}},
    {DataTypeStruct,    {}},
};

// Types missing from this list map to none through TypeToSuperType.
constexpr std::pair<BaseDataType, BaseDataType> kSuperTypes[] = {
    {DataTypeNull,      DataTypeNull},
    {DataTypeBool,      DataTypeBool},
    {DataTypeInt64,     DataTypeSuperNumeric},
    {DataTypeFloat64,   DataTypeSuperNumeric},
    {DataTypeString,    DataTypeString},
    {DataTypeBytes,     DataTypeBytes},
    {DataTypeArray,     DataTypeArray},
    {DataTypeStruct,    DataTypeStruct},
    {DataTypeDate,      DataTypeDate},
    {DataTypeTimestamp, DataTypeDate},
};
// clang-format on

// The allowed (source, target) pairs by castToHash.
const std::unordered_set<int64_t>& CastMap() {
  // Built on the first call and never freed, so the returned reference stays valid for the whole
  // run. A function-local static is initialised only once, even when first calls happen at the
  // same time.
  static const auto* keys = [] {
    auto* out = new std::unordered_set<int64_t>();
    for (const auto& row : kCasts) {
      // Identity goes in first for every source, which is why ARRAY to ARRAY and STRUCT to STRUCT
      // are allowed despite their empty target lists.
      out->insert(castToHash(row.source, row.source));
      for (BaseDataType target : row.targets) out->insert(castToHash(row.source, target));
    }
    return out;
  }();
  return *keys;
}

BaseDataType BaseOf(const DataTypePtr& t) { return t ? t->BaseType : DataTypeNone; }

// The type of struct field i; null for a malformed field.
const DataTypePtr& FieldType(const DataType& t, size_t i) {
  // The function returns a reference, so a null field needs an object that outlives the call; a
  // static empty pointer fills that role.
  static const DataTypePtr kNone;
  return t.StructTypes[i] ? t.StructTypes[i]->Type : kNone;
}

}  // namespace

DataTypePtr CompatibleDataTypePairCoerceable(const DataTypePtr& a, const DataTypePtr& b,
                                             bool coerceableBothWays, bool structNestedArrays) {
  if (!a || !b) return nullptr;
  if (a->BaseType == DataTypeArray && b->BaseType == DataTypeArray) {
    // An array of unknown element meets any array; the known side is the
    // more useful result.
    if (HasUnknownElement(*b)) return a;
    if (HasUnknownElement(*a)) return b;
    // Both element types are known here, so ArrayType is non-null on both sides. Only the element
    // base types are compared, so ARRAY<INT64> and ARRAY<FLOAT64> do not meet even though INT64
    // and FLOAT64 do.
    return a->ArrayType->BaseType == b->ArrayType->BaseType ? a : nullptr;
  }
  if (a->BaseType == DataTypeStruct && b->BaseType == DataTypeStruct) {
    // Fields are matched by position and base type only. Names are ignored and the result is a, so
    // a's field names win.
    if (a->StructTypes.size() != b->StructTypes.size()) return nullptr;
    for (size_t i = 0; i < a->StructTypes.size(); ++i) {
      const BaseDataType fa = BaseOf(FieldType(*a, i));
      if (fa != BaseOf(FieldType(*b, i))) return nullptr;
      if (!structNestedArrays && fa == DataTypeArray) return nullptr;
    }
    return a;
  }
  if (a->BaseType == b->BaseType) return a;
  // NULL yields to any type, so NULL with STRING gives STRING.
  if (a->BaseType == DataTypeNull) return b;
  if (b->BaseType == DataTypeNull) return a;
  // INT64 then FLOAT64 gives FLOAT64. FLOAT64 then INT64 gives FLOAT64 only when
  // coerceableBothWays is set, and null otherwise.
  if (a->BaseType == DataTypeInt64 && b->BaseType == DataTypeFloat64) return b;
  if (coerceableBothWays && a->BaseType == DataTypeFloat64 && b->BaseType == DataTypeInt64) {
    return a;
  }
  return nullptr;
}

DataTypePtr CompatibleDataTypePair(const DataTypePtr& a, const DataTypePtr& b) {
  return CompatibleDataTypePairCoerceable(a, b, false, true);
}

Result<DataTypePtr> CompatibleDataTypes(std::span<const DataTypePtr> types) {
  if (types.empty()) return NewDataType(DataTypeNone);
  DataTypePtr common = types[0];
  for (size_t i = 1; i < types.size(); ++i) {
    // Folds left to right with both-way coercion. [INT64, FLOAT64, INT64] becomes FLOAT64 at the
    // second step and stays FLOAT64 at the third. The error names the running common type, which
    // may differ from types[i-1].
    DataTypePtr next = CompatibleDataTypePairCoerceable(common, types[i], true, true);
    if (!next) {
      return Error::InvalidArgument(Format("Types {} and {} do not share the same supertype.",
                                           ErrorString(common), ErrorString(types[i])));
    }
    common = std::move(next);
  }
  return common;
}

DataTypePtr CompatibleDataTypeSlice(std::span<const DataTypePtr> types) {
  Result<DataTypePtr> r = CompatibleDataTypes(types);
  return r.ok() ? *r : nullptr;
}

DataTypePtr CompatibleColumnDefinitions(const DataTypePtr& left, const DataTypePtr& right) {
  // Either side not being a struct, including an absent side, stops the process.
  if (BaseOf(left) != DataTypeStruct || BaseOf(right) != DataTypeStruct) Fatal("must be struct");
  if (left->StructTypes.size() != right->StructTypes.size()) return nullptr;
  auto out = NewDataType(DataTypeStruct);
  for (size_t i = 0; i < left->StructTypes.size(); ++i) {
    // Uses the one-way pair, so a left FLOAT64 field against a right INT64 field fails, while the
    // reverse gives FLOAT64. A null field type on either side also fails.
    DataTypePtr common = CompatibleDataTypePair(FieldType(*left, i), FieldType(*right, i));
    if (!common) return nullptr;
    auto field = std::make_shared<StructType>();
    // A null left field leaves the name empty.
    if (left->StructTypes[i]) field->Name = left->StructTypes[i]->Name;
    field->Type = std::move(common);
    out->StructTypes.push_back(std::move(field));
  }
  return out;
}

Status CheckCast(const DataTypePtr& given, const DataTypePtr& target) {
  const BaseDataType from = BaseOf(given);
  const BaseDataType to = BaseOf(target);
  // NULL may be cast to anything. An absent given type becomes none, which has no key in the cast
  // set and is therefore rejected.
  if (from == DataTypeNull) return OkStatus();
  if (!CastMap().contains(castToHash(from, to))) {
    return Error::InvalidArgument(
        Format("You cannot cast from {} to {}.", String(from), String(to)));
  }
  if (to == DataTypeStruct) {
    // Each given field is checked against the target field at the same position. A target with
    // more fields than the source passes; one with fewer fails.
    for (size_t i = 0; i < given->StructTypes.size(); ++i) {
      if (i >= target->StructTypes.size()) {
        return Error::InvalidArgument(
            "Struct types in cast target do not match those from the source.");
      }
      HV_RETURN_IF_ERROR(CheckCast(FieldType(*given, i), FieldType(*target, i)));
    }
  }
  // Element base types are compared only when both sides are known; an unknown element on either
  // side passes.
  if (to == DataTypeArray && !HasUnknownElement(*given) && !HasUnknownElement(*target) &&
      given->ArrayType->BaseType != target->ArrayType->BaseType) {
    return Error::InvalidArgument(
        "Casting between arrays with non-identical element types is not supported.");
  }
  return OkStatus();
}

const std::unordered_set<int64_t>& ComparableDataTypes() {
  static const auto* set = new std::unordered_set<int64_t>{
      DataTypeBool,  DataTypeInt64, DataTypeFloat64,   DataTypeString,
      DataTypeBytes, DataTypeDate,  DataTypeTimestamp, DataTypeStruct,
  };
  return *set;
}

bool DataTypeIsComparable(const DataType& t) {
  if (t.BaseType == DataTypeStruct) {
    for (size_t i = 0; i < t.StructTypes.size(); ++i) {
      const DataTypePtr& f = FieldType(t, i);
      // A null field type makes the whole struct not comparable, while an empty struct is
      // comparable.
      if (!f || !DataTypeIsComparable(*f)) return false;
    }
    return true;
  }
  switch (t.BaseType) {
    case DataTypeBool:
    case DataTypeInt64:
    case DataTypeFloat64:
    case DataTypeString:
    case DataTypeBytes:
    case DataTypeDate:
    case DataTypeTimestamp:
      return true;
    default:
      return false;
  }
}

bool DataTypeIsNumeric(BaseDataType t) { return t == DataTypeInt64 || t == DataTypeFloat64; }

// A range test on the numeric codes from DataTypeBool to DataTypeTimestamp, inclusive.
bool DataTypeIsNotContainer(BaseDataType t) { return t >= DataTypeBool && t <= DataTypeTimestamp; }

bool HasUnknownElement(const DataType& array) {
  return array.BaseType == DataTypeArray &&
         (array.ArrayType == nullptr || array.ArrayType->BaseType == DataTypeNone);
}

bool EqualDataTypes(const DataTypePtr& a, const DataTypePtr& b) {
  // Two absent types are equal; one absent and one present are not.
  if (!a || !b) return !a && !b;
  if (a->BaseType != b->BaseType) return false;
  // b's element type is looked at only when a has one.
  if (a->ArrayType) {
    if (!b->ArrayType || a->ArrayType->BaseType != b->ArrayType->BaseType) return false;
  }
  if (a->BaseType == DataTypeStruct) {
    if (a->StructTypes.size() != b->StructTypes.size()) return false;
    for (size_t i = 0; i < a->StructTypes.size(); ++i) {
      if (!EqualDataTypes(FieldType(*a, i), FieldType(*b, i))) return false;
    }
  }
  return true;
}

BaseDataType TypeToSuperType(BaseDataType t) {
  static const auto* map = [] {
    auto* out = new std::unordered_map<int64_t, BaseDataType>();
    for (const auto& [type, super] : kSuperTypes) out->emplace(type, super);
    return out;
  }();
  const auto it = map->find(t);
  return it == map->end() ? DataTypeNone : it->second;
}

}  // namespace halvane::common
