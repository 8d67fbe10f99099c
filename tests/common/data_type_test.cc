/*
 * Tests the data-type module: the names of base type codes and their reverse map, which codes are
 * valid base types, the three text forms, structural hashes, deep copy versus shared wrapping and
 * appending of struct fields, byte sizes, and detecting a type from a parameter value. Most tests
 * walk a table of cases under SCOPED_TRACE, so a failure names its case. Struct types come from
 * the fixture's Struct helper, which shares the caller's field types; the copy and sharing tests
 * depend on that.
 */
#include "common/data_type.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/data_type_fixture.h"
#include "common/matchers.h"

namespace halvane::common {
namespace {

using ::halvane::testing::IsErrorWith;

using ::halvane::common::testing::Struct;

// Every code from 0 to 21, plus -1, is checked against its printed name. Codes with no name (0, 19
// to 21 and -1) print an empty string, and the loop treats that as "not in the reverse map".
TEST(BaseDataType, Names) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, ""},
      {1, "null"},
      {2, "bool"},
      {3, "int64"},
      {4, "float64"},
      {5, "string"},
      {6, "bytes"},
      {7, "date"},
      {8, "timestamp"},
      {9, "array"},
      {10, "struct"},
      {11, "date_part"},
      {12, "any"},
      {13, "orderable"},
      {14, "groupable"},
      {15, "comparable"},
      {16, "any_except_container"},
      {17, "any_except_array"},
      {18, "any_except_struct"},
      {19, ""},
      {20, ""},
      {21, ""},
      {-1, ""},
  };
  for (const auto& [code, name] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(String(static_cast<BaseDataType>(code)), name);
    // Only named codes are looked up in the reverse map, so the empty string is never used as a
    // key.
    if (*name) {
      EXPECT_EQ(StringToBaseDataType().at(name), code);
    }
  }
  // The reverse map holds exactly the 18 named codes 1 to 18. Together with the lookups above,
  // this means no name maps to two codes and the map has no extra names.
  EXPECT_EQ(StringToBaseDataType().size(), 18u);
}

TEST(BaseDataType, IsValidBaseType) {
  for (int64_t code = -1; code <= 21; ++code) {
    SCOPED_TRACE(code);
    // Only codes 2 (bool) through 10 (struct) are valid base types. Null, 0, the pseudo types from
    // 11 on and out-of-range codes are not.
    EXPECT_EQ(IsValidBaseType(static_cast<BaseDataType>(code)), code >= 2 && code <= 10);
  }
}

// Each type has three text forms. ErrorString drops lengths, DDLString keeps them, and String must
// equal DDLString.
TEST(DataType, TextForms) {
  struct Case {
    const char* label;
    DataTypePtr type;
    const char* error_string;
    const char* ddl;
  };
  // The max flag wins over a stored length: bytes max with Length 7 prints bytes(max). A plain
  // string with no length prints string(0). An array or struct with no element or fields prints
  // the bare keyword. The pseudo types super-numeric and matching print nothing in any form.
  const Case cases[] = {
      {"int64", NewDataType(DataTypeInt64), "int64", "int64"},
      {"null", NewDataType(DataTypeNull), "null", "null"},
      {"string no length", NewDataTypeString(DataTypeString, false, 0), "string", "string(0)"},
      {"string max", NewDataTypeString(DataTypeString, true, 0), "string", "string(max)"},
      {"bytes max", NewDataTypeString(DataTypeBytes, true, 7), "bytes", "bytes(max)"},
      {"bytes 10", NewDataTypeString(DataTypeBytes, false, 10), "bytes", "bytes(10)"},
      {"array of string(max)", NewArrayDataTypeWithDT(NewDataTypeString(DataTypeString, true, 0)),
       "array<string>", "array<string(max)>"},
      {"array of array", NewArrayDataTypeWithDT(NewArrayDataType(DataTypeInt64)),
       "array<array<int64>>", "array<array<int64>>"},
      {"array without element", NewDataType(DataTypeArray), "array", "array"},
      {"empty struct", NewDataType(DataTypeStruct), "struct", "struct"},
      {"struct with fields",
       Struct(
           {{"a", NewDataType(DataTypeInt64)}, {"b", NewDataTypeString(DataTypeString, false, 5)}}),
       "struct<int64, string>", "struct<int64, string(5)>"},
      {"super-numeric", NewDataType(DataTypeSuperNumeric), "", ""},
      {"matching", NewDataType(DataTypeMatching), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.type->ErrorString(), c.error_string);
    EXPECT_EQ(c.type->DDLString(), c.ddl);
    EXPECT_EQ(c.type->String(), c.ddl);
  }
}

TEST(DataType, SliceErrorString) {
  // An empty list prints as an empty string.
  EXPECT_EQ(DataTypeSliceErrorString({}), "");
  const std::vector<DataTypePtr> types = {NewDataType(DataTypeInt64),
                                          NewArrayDataType(DataTypeString), nullptr};
  // A null entry prints as nothing but still gets its separator, which gives the trailing ", ".
  EXPECT_EQ(DataTypeSliceErrorString(types), "int64, array<string>, ");
}

// Expected values computed independently with a reference FNV-1a.
TEST(DataType, Hash) {
  EXPECT_EQ(NewDataType(DataTypeInt64)->GetHash(), 0x29ed69a9a77b3602ULL);
  EXPECT_EQ(NewDataTypeString(DataTypeString, false, 0)->GetHash(), 0xd5027f202876f76cULL);
  // This is the same value as string(0) without the flag, so LengthMax does not enter the hash.
  EXPECT_EQ(NewDataTypeString(DataTypeString, true, 0)->GetHash(), 0xd5027f202876f76cULL);
  EXPECT_EQ(NewDataTypeString(DataTypeBytes, false, 10)->GetHash(), 0x8ba70bd2aa0f0a2dULL);
  // This differs from bytes(10), so the base type enters the hash.
  EXPECT_EQ(NewDataTypeString(DataTypeString, false, 10)->GetHash(), 0xfcc9d5a66ee18a46ULL);
  // The length enters the hash too: bytes(20) differs from bytes(10).
  EXPECT_NE(NewDataTypeString(DataTypeBytes, false, 20)->GetHash(), 0x8ba70bd2aa0f0a2dULL);
  EXPECT_EQ(NewArrayDataType(DataTypeInt64)->GetHash(), 0x6289fe2a318079ebULL);
  // An array with no element type hashes differently from array<int64>.
  EXPECT_EQ(NewDataType(DataTypeArray)->GetHash(), 0x8e0eed1c6e66407fULL);
  EXPECT_EQ(NewDataType(DataTypeStruct)->GetHash(), 0x677a02f4d78e1b73ULL);
  auto s = Struct({{"a", NewDataType(DataTypeInt64)}, {"b", NewDataType(DataTypeString)}});
  EXPECT_EQ(s->GetHash(), 0xd4ce99f8c43a110cULL);
  auto x = Struct({{"x", NewDataType(DataTypeInt64)}});
  // A struct field has a hash of its own, and its name is part of it, as the next check shows.
  EXPECT_EQ(x->StructTypes[0]->GetHash(), 0x65c5f8050f33a3b2ULL);
  // Field names count.
  EXPECT_NE(x->GetHash(), Struct({{"y", NewDataType(DataTypeInt64)}})->GetHash());
  // A null type hashes like a type whose base is DataTypeNone, so HashDataType accepts nullptr.
  EXPECT_EQ(HashDataType(nullptr), NewDataType(DataTypeNone)->GetHash());
}

// Copy clones every level: field records, field types and array element types all become new
// objects. Changes to the copy therefore reach neither the source nor the inner type the caller
// still holds.
TEST(DataType, CopyIsDeep) {
  auto inner = NewDataTypeString(DataTypeString, false, 3);
  auto src = Struct({{"a", inner}, {"b", NewArrayDataType(DataTypeInt64)}});
  auto copy = src->Copy();
  EXPECT_EQ(copy->DDLString(), src->DDLString());
  EXPECT_EQ(copy->GetHash(), src->GetHash());
  EXPECT_NE(copy->StructTypes[0], src->StructTypes[0]);
  EXPECT_NE(copy->StructTypes[0]->Type, inner);
  EXPECT_NE(copy->StructTypes[1]->Type->ArrayType, src->StructTypes[1]->Type->ArrayType);

  // Appending a field and changing a copied field's length are both invisible through src and
  // inner.
  copy->AppendStructTypes(*Struct({{"c", NewDataType(DataTypeBool)}}));
  copy->StructTypes[0]->Type->Length = 9;
  EXPECT_EQ(src->StructTypes.size(), 2u);
  EXPECT_EQ(inner->Length, 3);
}

// Unlike Copy, WrapInStructType and AppendStructTypes put the original type objects into the new
// fields.
TEST(DataType, WrapAndAppendShare) {
  auto inner = NewDataType(DataTypeInt64);
  auto wrapped = inner->WrapInStructType("col");
  ASSERT_EQ(wrapped->BaseType, DataTypeStruct);
  ASSERT_EQ(wrapped->StructTypes.size(), 1u);
  EXPECT_EQ(wrapped->StructTypes[0]->Name, "col");
  // The wrapped field points at inner itself.
  EXPECT_EQ(wrapped->StructTypes[0]->Type, inner);

  auto left = Struct({{"a", NewDataType(DataTypeBool)}});
  auto right = Struct({{"b", inner}, {"c", NewDataType(DataTypeDate)}});
  left->AppendStructTypes(*right);
  ASSERT_EQ(left->StructTypes.size(), 3u);
  // The appended field still points at inner, and right keeps both of its own fields.
  EXPECT_EQ(left->StructTypes[1]->Type, inner);
  EXPECT_EQ(right->StructTypes.size(), 2u);

  // Appending a struct to itself doubles its fields.
  left->AppendStructTypes(*left);
  // Three fields become six: only the three present when the append began are appended, not the
  // ones it adds.
  EXPECT_EQ(left->StructTypes.size(), 6u);
}

// Both sides must be structs. A non-struct argument aborts the process with this message instead
// of returning an error.
TEST(DataTypeDeathTest, AppendStructTypesNeedsStructs) {
  auto s = NewDataType(DataTypeStruct);
  EXPECT_DEATH(s->AppendStructTypes(*NewDataType(DataTypeInt64)),
               "Can only struct join struct types");
}

// A string with LengthMax reports 64 whatever its Length. A bytes without the flag reports its
// Length, here 3. An array has no fixed size, so the call returns a kInvalidArgument error that
// names its code, 9.
TEST(DataType, SizeInBytes) {
  EXPECT_EQ(*NewDataType(DataTypeBool)->SizeInBytes(), 1);
  EXPECT_EQ(*NewDataType(DataTypeFloat64)->SizeInBytes(), 8);
  EXPECT_EQ(*NewDataTypeString(DataTypeString, true, 3)->SizeInBytes(), 64);
  EXPECT_EQ(*NewDataTypeString(DataTypeBytes, false, 3)->SizeInBytes(), 3);
  EXPECT_EQ(*NewDataType(DataTypeDate)->SizeInBytes(), 4);
  EXPECT_EQ(*NewDataType(DataTypeTimestamp)->SizeInBytes(), 12);
  EXPECT_THAT(NewDataType(DataTypeArray)->SizeInBytes(),
              IsErrorWith(ErrorKind::kInvalidArgument, "don't know size of data type 9"));
}

// DataTypeDetect maps each supported value kind, and vectors of those kinds, to a type. The 32-bit
// integers, the unsigned 64-bit integer, float32 and a calendar date give nullptr.
TEST(DataType, Detect) {
  struct Case {
    const char* label;
    ParameterValue value;
    const char* type;  // ErrorString; nullptr for no type
  };
  const Case cases[] = {
      {"null", std::monostate{}, "null"},
      {"bool", true, "bool"},
      {"int64", int64_t{5}, "int64"},
      {"float64", 1.5, "float64"},
      {"text", std::string("x"), "string"},
      {"bytes", Bytes{1, 2}, "bytes"},
      {"timestamp", Timestamp{}, "timestamp"},
      {"bools", std::vector<bool>{true}, "array<bool>"},
      {"ints", std::vector<int64_t>{}, "array<int64>"},
      {"floats", std::vector<double>{1}, "array<float64>"},
      {"texts", std::vector<std::string>{"a"}, "array<string>"},
      {"byte strings", std::vector<Bytes>{}, "array<bytes>"},
      {"timestamps", std::vector<Timestamp>{}, "array<timestamp>"},
      {"int32", int32_t{5}, nullptr},
      {"uint32", uint32_t{5}, nullptr},
      {"uint64", uint64_t{5}, nullptr},
      {"float32", 1.5f, nullptr},
      {"date", std::chrono::year_month_day{}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DataTypePtr t = DataTypeDetect(c.value);
    if (c.type == nullptr) {
      EXPECT_EQ(t, nullptr);
    } else {
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->ErrorString(), c.type);
      // A detected type never carries a length or the max flag, even for string and bytes.
      EXPECT_FALSE(t->LengthMax);
      EXPECT_EQ(t->Length, 0);
    }
  }
}

}  // namespace
}  // namespace halvane::common
