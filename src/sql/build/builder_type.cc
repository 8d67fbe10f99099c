// Builders of the data types written in CAST and in typed ARRAY and STRUCT
// literals. Lengths exist only in DDL types and stay unset here.
#include <array>
#include <utility>

#include "sql/build/builder.h"
#include "sql/build/parse_children.h"

namespace halvane::sql {
namespace {

// Pairs a token type of simple_data_type with the base type it builds; toDataTypeSimple scans the
// table for the node's token.
struct TypeToken {
  size_t token;
  common::BaseDataType type;
};

// clang-format off
// Every token of the rule simple_data_type.
constexpr std::array<TypeToken, 7> kTokenToDataType = {{
    {parsegen::kTokenInt64,     common::DataTypeInt64},
    {parsegen::kTokenFloat64,   common::DataTypeFloat64},
    {parsegen::kTokenString,    common::DataTypeString},
    {parsegen::kTokenBytes,     common::DataTypeBytes},
    {parsegen::kTokenDate,      common::DataTypeDate},
    {parsegen::kTokenTimestamp, common::DataTypeTimestamp},
    {parsegen::kTokenBool,      common::DataTypeBool},
}};
// clang-format on

}  // namespace

// Tries the three alternatives of data_type in order and builds the first child rule found with
// its own method; ARRAY and STRUCT call back here for their element and field types, so the guard
// counts one level per nesting.
common::Result<common::DataTypePtr> Builder::toDataType(HalvaneSql::Data_typeContext* ctx) {
  // ARRAY<ARRAY<...>> and STRUCT<STRUCT<...>> nest through here.
  DepthGuard guard(*this);
  // The depth is checked before any child is read, so a type nested too deeply fails here without
  // building anything below it.
  if (guard.TooDeep()) return NestedTooDeeply(ctx);
  if (auto* simple = Child<HalvaneSql::Simple_data_typeContext>(ctx))
    return toDataTypeSimple(simple);
  if (auto* array = Child<HalvaneSql::Array_data_typeContext>(ctx)) return toDataTypeArray(array);
  if (auto* record = Child<HalvaneSql::Struct_data_typeContext>(ctx))
    return toDataTypeStruct(record);
  // Reached only when the node has none of the three child rules.
  return Unexpected("data_type");
}

common::Result<common::DataTypePtr> Builder::toDataTypeSimple(
    HalvaneSql::Simple_data_typeContext* ctx) {
  // An absent token is nullopt, which equals no table entry, so it falls through to the Unexpected
  // error.
  const std::optional<size_t> token = getToken(ctx);
  for (const TypeToken& t : kTokenToDataType) {
    if (token == t.token) return common::NewDataType(t.type);
  }
  return Unexpected("simple_data_type");
}

common::Result<common::DataTypePtr> Builder::toDataTypeArray(
    HalvaneSql::Array_data_typeContext* ctx) {
  common::DataTypePtr array = common::NewDataType(common::DataTypeArray);
  // With no element type child, the array is returned with ArrayType as NewDataType left it.
  if (auto* element = Child<HalvaneSql::Data_typeContext>(ctx)) {
    // An error from the element type, such as nesting too deep, is returned at once and the array
    // is dropped.
    HV_ASSIGN_OR_RETURN(auto type, toDataType(element));
    array->ArrayType = std::move(type);
  }
  return array;
}

common::Result<common::DataTypePtr> Builder::toDataTypeStruct(
    HalvaneSql::Struct_data_typeContext* ctx) {
  common::DataTypePtr record = common::NewDataType(common::DataTypeStruct);
  // Unnamed types give fields with empty names, and named fields take their names from
  // IdentToString; a node with neither list gives a struct with no fields.
  if (auto* types = Child<HalvaneSql::Data_type_listContext>(ctx)) {
    for (HalvaneSql::Data_typeContext* t : Children<HalvaneSql::Data_typeContext>(types)) {
      HV_ASSIGN_OR_RETURN(auto type, toDataType(t));
      record->StructTypes.push_back(
          std::make_shared<common::StructType>(common::StructType{"", std::move(type)}));
    }
  } else if (auto* fields = Child<HalvaneSql::Struct_type_listContext>(ctx)) {
    for (HalvaneSql::Struct_typeContext* f : Children<HalvaneSql::Struct_typeContext>(fields)) {
      HV_ASSIGN_OR_RETURN(auto type, toDataType(Child<HalvaneSql::Data_typeContext>(f)));
      record->StructTypes.push_back(std::make_shared<common::StructType>(common::StructType{
          IdentToString(Child<HalvaneSql::IdentContext>(f), true), std::move(type)}));
    }
  }
  return record;
}

}  // namespace halvane::sql
