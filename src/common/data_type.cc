/*
 * Gives the base type codes their names in both directions and implements the DataType and
 * StructType records: deep copies, struct building, storage sizes, hashes and the two text forms.
 * It also provides the free constructors and the helpers for types that may be absent. The name
 * table feeds StringToBaseDataType, which in turn fills the code-indexed array behind String(), so
 * a row added to the table shows up both ways. Hashes and texts recurse through array elements and
 * struct fields and skip absent fields, while helpers that take a DataTypePtr read a null pointer
 * as a type of code none.
 */
#include "common/data_type.h"

#include <array>
#include <utility>

#include "common/fatal.h"
#include "common/format.h"
#include "common/hash.h"

namespace halvane::common {
namespace {

// Fixed seeds that keep the hash of a data type apart from the hash of a struct field built from
// the same parts.
constexpr uint64_t kDataTypeSeed = 0x5b2d34153deac22fULL;
constexpr uint64_t kStructTypeSeed = 0x57f27ee37f8de9f9ULL;

// The highest code, 20, so the array of names indexed by code has 21 slots.
constexpr int64_t kLastCode = DataTypeMatching;

struct NamedCode {
  const char* name;
  BaseDataType code;
};

// clang-format off
constexpr NamedCode kTypeNames[] = {
    {"null",                 DataTypeNull},
    {"bool",                 DataTypeBool},
    {"int64",                DataTypeInt64},
    {"float64",              DataTypeFloat64},
    {"string",               DataTypeString},
    {"bytes",                DataTypeBytes},
    {"date",                 DataTypeDate},
    {"timestamp",            DataTypeTimestamp},
    {"array",                DataTypeArray},
    {"struct",               DataTypeStruct},
    {"date_part",            DataTypeDatePart},
    {"any",                  DataTypeAny},
    {"orderable",            DataTypeOrderable},
    {"groupable",            DataTypeGroupable},
    {"comparable",           DataTypeComparable},
    {"any_except_container", DataTypeNotContainer},
    {"any_except_array",     DataTypeNotArray},
    {"any_except_struct",    DataTypeNotStruct},
};
// clang-format on
static_assert(std::size(kTypeNames) == 18);

// The inverse of StringToBaseDataType, indexed by code.
const std::array<std::string, kLastCode + 1>& BaseDataTypeToString() {
  static const auto* names = [] {
    auto* out = new std::array<std::string, kLastCode + 1>();
    // Each name is written at its code's index. Codes with no row in the table (0, 19 and 20) keep
    // empty strings, which is how String() yields "" for them.
    for (const auto& [name, code] : StringToBaseDataType()) (*out)[code] = name;
    return out;
  }();
  return *names;
}

}  // namespace

const std::unordered_map<std::string, BaseDataType>& StringToBaseDataType() {
  static const auto* table = [] {
    auto* out = new std::unordered_map<std::string, BaseDataType>();
    for (const auto& row : kTypeNames) out->emplace(row.name, row.code);
    return out;
  }();
  return *table;
}

const std::string& String(BaseDataType t) {
  static const std::string kEmpty;
  // Checked before indexing, because the array only covers codes 0 to 20. Any other value gets the
  // shared empty string rather than an out-of-range read.
  if (t < 0 || t > kLastCode) return kEmpty;
  return BaseDataTypeToString()[t];
}

// ---------------------------------------------------------------------------
// StructType

StructTypePtr StructType::Copy() const {
  auto out = std::make_shared<StructType>();
  out->Name = Name;
  // The element type is copied deeply. A null Type stays null.
  if (Type) out->Type = Type->Copy();
  return out;
}

uint64_t StructType::GetHash() const {
  return HashCombine({kStructTypeSeed, HashString(Name), HashDataType(Type)});
}

// ---------------------------------------------------------------------------
// DataType

DataTypePtr DataType::Copy() const {
  auto out = std::make_shared<DataType>(BaseType);
  out->LengthMax = LengthMax;
  out->Length = Length;
  if (ArrayType) out->ArrayType = ArrayType->Copy();
  out->StructTypes.reserve(StructTypes.size());
  for (const auto& field : StructTypes) {
    // A null field is kept as a null entry, so the fields of the copy line up by index with those
    // of the original.
    out->StructTypes.push_back(field ? field->Copy() : nullptr);
  }
  return out;
}

void DataType::AppendStructTypes(const DataType& other) {
  if (BaseType != DataTypeStruct || other.BaseType != DataTypeStruct) {
    Fatal("Can only struct join struct types");
  }
  // Copy the handles first: `other` may be this very record.
  std::vector<StructTypePtr> fields = other.StructTypes;
  StructTypes.insert(StructTypes.end(), fields.begin(), fields.end());
}

DataTypePtr DataType::WrapInStructType(std::string name) {
  auto field = std::make_shared<StructType>();
  field->Name = std::move(name);
  // The field holds this very record and does not copy it, so a later change to this record is
  // seen through the new struct too.
  field->Type = shared_from_this();
  auto out = NewDataType(DataTypeStruct);
  out->StructTypes.push_back(std::move(field));
  return out;
}

Result<int64_t> DataType::SizeInBytes() const {
  switch (BaseType) {
    case DataTypeBool:
      return int64_t{1};
    case DataTypeInt64:
    case DataTypeFloat64:
      return int64_t{8};
    case DataTypeString:
    case DataTypeBytes:
      // A MAX-length string or bytes type counts as 64 bytes, and a bounded one counts as its
      // declared length; string(32) gives 32, while string(max) gives 64 whatever Length holds.
      return LengthMax ? int64_t{64} : Length;
    case DataTypeDate:
      return int64_t{4};
    case DataTypeTimestamp:
      return int64_t{12};
    default:
      return Error::InvalidArgument(
          Format("don't know size of data type {}", static_cast<int64_t>(BaseType)));
  }
}

uint64_t DataType::GetHash() const {
  uint64_t x = HashCombine({kDataTypeSeed, HashInt(BaseType)});
  // An array whose element is absent hashes like the bare base code.
  if (BaseType == DataTypeArray && ArrayType) return HashCombine({x, ArrayType->GetHash()});
  if (BaseType == DataTypeStruct) {
    for (const auto& field : StructTypes) {
      // Fields are combined in order, so reordering the fields changes the hash. Null fields add
      // nothing.
      if (field) x = HashCombine({x, field->GetHash()});
    }
    return x;
  }
  if (BaseType == DataTypeString || BaseType == DataTypeBytes) {
    // The declared length takes part in the hash, so string(10) and string(20) hash differently.
    return HashCombine({x, HashInt(Length)});
  }
  return x;
}

namespace {

// "name<a, b>" from the texts of the fields' types.
template <typename TextOf>
std::string StructText(const DataType& t, TextOf text_of) {
  std::string out = common::String(t.BaseType);
  out += '<';
  bool first = true;
  for (const auto& field : t.StructTypes) {
    // Absent fields are left out of the text entirely, and no ", " is written for them. Field
    // names are never printed.
    if (!field) continue;
    if (!first) out += ", ";
    first = false;
    out += text_of(field->Type);
  }
  out += '>';
  return out;
}

}  // namespace

std::string DataType::ErrorString() const {
  if (BaseType == DataTypeArray && ArrayType) {
    // Nested arrays recurse, so an array of arrays of int64 reads "array<array<int64>>".
    return Format("{}<{}>", common::String(BaseType), ArrayType->ErrorString());
  }
  if (BaseType == DataTypeStruct && !StructTypes.empty()) {
    return StructText(*this, [](const DataTypePtr& f) { return common::ErrorString(f); });
  }
  return common::String(BaseType);
}

std::string DataType::DDLString() const {
  switch (BaseType) {
    case DataTypeString:
    case DataTypeBytes:
      if (LengthMax) return Format("{}(max)", common::String(BaseType));
      // A bounded type prints its length even when it is 0, giving for example "bytes(0)" for a
      // type built with no length.
      return Format("{}({})", common::String(BaseType), Length);
    case DataTypeArray:
      if (!ArrayType) return common::String(BaseType);
      return Format("{}<{}>", common::String(BaseType), ArrayType->DDLString());
    case DataTypeStruct:
      // No DDL statement declares a struct column, but a message may print a
      // struct-valued column's type, so it gets a readable form.
      if (StructTypes.empty()) return common::String(BaseType);
      return StructText(*this, [](const DataTypePtr& f) { return common::DDLString(f); });
    default:
      return common::String(BaseType);
  }
}

// ---------------------------------------------------------------------------
// Free functions

DataTypePtr NewDataType(BaseDataType t) { return std::make_shared<DataType>(t); }

DataTypePtr NewArrayDataType(BaseDataType element) {
  return NewArrayDataTypeWithDT(NewDataType(element));
}

DataTypePtr NewArrayDataTypeWithDT(DataTypePtr element) {
  auto out = NewDataType(DataTypeArray);
  out->ArrayType = std::move(element);
  return out;
}

DataTypePtr NewDataTypeString(BaseDataType t, bool max, int64_t length) {
  auto out = NewDataType(t);
  out->LengthMax = max;
  out->Length = length;
  return out;
}

bool IsValidBaseType(BaseDataType t) { return t >= DataTypeBool && t <= DataTypeStruct; }

std::string DataTypeSliceErrorString(std::span<const DataTypePtr> types) {
  std::string out;
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) out += ", ";
    out += ErrorString(types[i]);
  }
  return out;
}

std::string ErrorString(const DataTypePtr& t) {
  // A null pointer yields the name of code none, which is the empty string.
  return t ? t->ErrorString() : String(DataTypeNone);
}

std::string DDLString(const DataTypePtr& t) { return t ? t->DDLString() : String(DataTypeNone); }

uint64_t HashDataType(const DataTypePtr& t) {
  // This gives the same value as a record of code none, whose GetHash adds nothing after the base
  // code, so an absent type and a none-typed record hash alike.
  return t ? t->GetHash() : HashCombine({kDataTypeSeed, HashInt(DataTypeNone)});
}

DataTypePtr DataTypeDetect(const ParameterValue& value) {
  struct Visitor {
    DataTypePtr operator()(std::monostate) const { return NewDataType(DataTypeNull); }
    DataTypePtr operator()(bool) const { return NewDataType(DataTypeBool); }
    DataTypePtr operator()(int64_t) const { return NewDataType(DataTypeInt64); }
    DataTypePtr operator()(double) const { return NewDataType(DataTypeFloat64); }
    DataTypePtr operator()(const std::string&) const { return NewDataType(DataTypeString); }
    DataTypePtr operator()(const Bytes&) const { return NewDataType(DataTypeBytes); }
    DataTypePtr operator()(Timestamp) const { return NewDataType(DataTypeTimestamp); }
    DataTypePtr operator()(const std::vector<bool>&) const {
      return NewArrayDataType(DataTypeBool);
    }
    DataTypePtr operator()(const std::vector<int64_t>&) const {
      return NewArrayDataType(DataTypeInt64);
    }
    DataTypePtr operator()(const std::vector<double>&) const {
      return NewArrayDataType(DataTypeFloat64);
    }
    DataTypePtr operator()(const std::vector<std::string>&) const {
      return NewArrayDataType(DataTypeString);
    }
    DataTypePtr operator()(const std::vector<Bytes>&) const {
      return NewArrayDataType(DataTypeBytes);
    }
    DataTypePtr operator()(const std::vector<Timestamp>&) const {
      return NewArrayDataType(DataTypeTimestamp);
    }
    // Narrower or unsigned integers, 32-bit floats and dates have no SQL type.
    DataTypePtr operator()(int32_t) const { return nullptr; }
    DataTypePtr operator()(uint32_t) const { return nullptr; }
    DataTypePtr operator()(uint64_t) const { return nullptr; }
    DataTypePtr operator()(float) const { return nullptr; }
    DataTypePtr operator()(std::chrono::year_month_day) const { return nullptr; }
  };
  // Every alternative of ParameterValue has an overload, so adding an alternative without one
  // makes this visit fail to compile. Callers have to check for the null that is returned for
  // kinds with no SQL type.
  return std::visit(Visitor{}, value);
}

}  // namespace halvane::common
