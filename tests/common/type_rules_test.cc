/*
 * Checks the type rules of common/type_rules.h through tables of cases: which argument a pairwise
 * coercion returns, the supertype of a list and its error text, how two set-operation rows merge,
 * which casts are allowed, the comparable, numeric and container predicates, the supertype of each
 * base, and structural equality. Most tests loop over a local Case array, and SCOPED_TRACE names
 * the failing row. Pairwise results are compared with == against each argument, so a case checks
 * which of the two given objects came back, not only its type.
 */
#include "common/type_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/data_type_fixture.h"
#include "common/matchers.h"

namespace halvane::common {
namespace {

using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;

// Shorthands that keep each case on one line: T builds a plain type of one base, and Arr wraps an
// element type in an array type.
DataTypePtr T(BaseDataType b) { return NewDataType(b); }
DataTypePtr Arr(DataTypePtr e) { return NewArrayDataTypeWithDT(std::move(e)); }
using ::halvane::common::testing::Struct;

// Which argument a rule returned: "a", "b" or "none".
const char* Which(const DataTypePtr& r, const DataTypePtr& a, const DataTypePtr& b) {
  // A null result means the rule found no common type. This check comes first so that, in the
  // absent-argument cases, a null result is not reported as "a" just because the argument is null
  // too.
  if (!r) return "none";
  if (r == a) return "a";
  if (r == b) return "b";
  // "other" would mean the rule built a new type; no row expects it, so such a result fails the
  // string comparison.
  return "other";
}

TEST(CompatibleDataTypePairCoerceable, Rules) {
  struct Case {
    const char* label;
    DataTypePtr a, b;
    // Both flags go straight to the rule. The float64/int64 rows show both_ways: one way gives no
    // result, both ways return the first argument. With nested_arrays false, structs holding even
    // identical array fields give no result, while top-level arrays without elements are still
    // merged.
    bool both_ways, nested_arrays;
    const char* result;
  };
  const DataTypePtr i64 = T(DataTypeInt64), f64 = T(DataTypeFloat64);
  // Rules pinned here: a null base yields the other argument; between an array with an element and
  // one without, the one with the element wins; array<array<...>> pairs compare only the element
  // bases, so int64 and string inner elements still return "a"; struct field names are ignored,
  // but field counts and bases must match.
  const Case cases[] = {
      {"same base, lengths ignored", NewDataTypeString(DataTypeString, false, 3),
       NewDataTypeString(DataTypeString, true, 0), false, true, "a"},
      {"null first", T(DataTypeNull), i64, false, true, "b"},
      {"null second", i64, T(DataTypeNull), false, true, "a"},
      {"null both", T(DataTypeNull), T(DataTypeNull), false, true, "a"},
      {"int64 then float64", i64, f64, false, true, "b"},
      {"float64 then int64, one way", f64, i64, false, true, "none"},
      {"float64 then int64, both ways", f64, i64, true, true, "a"},
      {"int64 and string", i64, T(DataTypeString), true, true, "none"},
      {"timestamp and date", T(DataTypeTimestamp), T(DataTypeDate), true, true, "none"},
      {"arrays, same element", Arr(i64), Arr(T(DataTypeInt64)), false, true, "a"},
      {"arrays, no element coercion", Arr(i64), Arr(f64), true, true, "none"},
      {"arrays of arrays compare only element bases", Arr(Arr(i64)), Arr(Arr(T(DataTypeString))),
       false, true, "a"},
      {"array without element, first", T(DataTypeArray), Arr(i64), false, false, "b"},
      {"array without element, second", Arr(i64), T(DataTypeArray), false, false, "a"},
      {"arrays without elements", T(DataTypeArray), T(DataTypeArray), false, false, "a"},
      {"array and null", Arr(i64), T(DataTypeNull), false, true, "a"},
      {"structs, names ignored", Struct({{"x", i64}}), Struct({{"y", T(DataTypeInt64)}}), false,
       true, "a"},
      {"structs, field counts differ", Struct({{"x", i64}}), Struct({}), false, true, "none"},
      {"structs, field bases differ", Struct({{"x", i64}}), Struct({{"x", f64}}), true, true,
       "none"},
      {"structs with array field, nested allowed", Struct({{"x", Arr(i64)}}),
       Struct({{"x", Arr(f64)}}), false, true, "a"},
      {"structs with array field, nested refused", Struct({{"x", Arr(i64)}}),
       Struct({{"x", Arr(i64)}}), false, false, "none"},
      {"absent first", nullptr, i64, true, true, "none"},
      {"absent second", i64, nullptr, true, true, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DataTypePtr r = CompatibleDataTypePairCoerceable(c.a, c.b, c.both_ways, c.nested_arrays);
    EXPECT_STREQ(Which(r, c.a, c.b), c.result);
  }
  // The two-argument form matches the one-way rows for this pair: int64 widens to float64, but
  // float64 does not narrow back.
  EXPECT_EQ(CompatibleDataTypePair(i64, f64), f64);
  EXPECT_EQ(CompatibleDataTypePair(f64, i64), nullptr);
}

TEST(CompatibleDataTypes, Lists) {
  struct Case {
    const char* label;
    std::vector<DataTypePtr> types;
    const char* result;  // ErrorString of the result, or the error message
    bool ok;
  };
  // The "running type named" row shows that the error names the supertype found so far. After
  // int64, null and float64 that is float64, which then clashes with string; the first element is
  // not the one named.
  const Case cases[] = {
      {"empty", {}, "", true},
      {"one", {T(DataTypeDate)}, "date", true},
      {"int64, float64", {T(DataTypeInt64), T(DataTypeFloat64)}, "float64", true},
      {"float64, int64", {T(DataTypeFloat64), T(DataTypeInt64)}, "float64", true},
      {"null, int64", {T(DataTypeNull), T(DataTypeInt64)}, "int64", true},
      {"int64, null", {T(DataTypeInt64), T(DataTypeNull)}, "int64", true},
      {"null, null", {T(DataTypeNull), T(DataTypeNull)}, "null", true},
      {"int64, string",
       {T(DataTypeInt64), T(DataTypeString)},
       "Types int64 and string do not share the same supertype.",
       false},
      {"running type named",
       {T(DataTypeInt64), T(DataTypeNull), T(DataTypeFloat64), T(DataTypeString)},
       "Types float64 and string do not share the same supertype.",
       false},
      {"arrays named in full",
       {Arr(T(DataTypeInt64)), Arr(T(DataTypeString))},
       "Types array<int64> and array<string> do not share the same supertype.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Result<DataTypePtr> r = CompatibleDataTypes(c.types);
    // Both list forms run on the same input: the Result form reports an error, while the slice
    // form returns null in the same cases.
    DataTypePtr slice = CompatibleDataTypeSlice(c.types);
    if (c.ok) {
      ASSERT_THAT(r, IsOk());
      EXPECT_EQ((*r)->ErrorString(), c.result);
      ASSERT_NE(slice, nullptr);
      EXPECT_EQ(slice->ErrorString(), c.result);
    } else {
      EXPECT_THAT(r, IsErrorWith(ErrorKind::kInvalidArgument, c.result));
      EXPECT_EQ(slice, nullptr);
    }
  }
  const std::vector<DataTypePtr> one = {T(DataTypeBool)};
  // A single-element list returns that element object itself, not a copy with the same base.
  EXPECT_EQ(*CompatibleDataTypes(one), one[0]);  // the argument itself
  // An empty list succeeds with a type of base DataTypeNone, whose ErrorString is the empty text
  // expected by the "empty" row.
  EXPECT_EQ((*CompatibleDataTypes({}))->BaseType, DataTypeNone);
}

TEST(CompatibleColumnDefinitions, SetOperationRows) {
  auto i64 = T(DataTypeInt64), f64 = T(DataTypeFloat64);
  // Field names come from the first row only ("x" and "s"). Each column's type comes from the pair
  // rule: int64 with float64 gives float64, and string with null gives string.
  auto row = CompatibleColumnDefinitions(Struct({{"x", i64}, {"s", T(DataTypeString)}}),
                                         Struct({{"y", f64}, {"t", T(DataTypeNull)}}));
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->StructTypes.size(), 2u);
  EXPECT_EQ(row->StructTypes[0]->Name, "x");
  EXPECT_EQ(row->StructTypes[0]->Type, f64);
  EXPECT_EQ(row->StructTypes[1]->Name, "s");
  // ErrorString lists only the field types and leaves out the names.
  EXPECT_EQ(row->ErrorString(), "struct<float64, string>");

  // Columns merge one way only: float64 in the first row with int64 in the second is refused, and
  // rows of different widths are refused too. Two empty rows merge.
  EXPECT_EQ(CompatibleColumnDefinitions(Struct({{"x", f64}}), Struct({{"x", i64}})), nullptr);
  EXPECT_EQ(CompatibleColumnDefinitions(Struct({{"x", i64}}), Struct({})), nullptr);
  EXPECT_NE(CompatibleColumnDefinitions(Struct({}), Struct({})), nullptr);
}

TEST(CompatibleColumnDefinitionsDeathTest, NeedsStructs) {
  // A non-struct argument ends the process with a message containing "must be struct" instead of
  // returning null.
  EXPECT_DEATH(CompatibleColumnDefinitions(T(DataTypeInt64), Struct({})), "must be struct");
}

// The full cast table: every (source, target) pair of value types.
TEST(CheckCast, Table) {
  // kTypes sets the order of both the rows and the columns of kAllowed, so adding a type means
  // adding a row and a column at the same position.
  const BaseDataType kTypes[] = {DataTypeBool,      DataTypeInt64, DataTypeFloat64,
                                 DataTypeString,    DataTypeBytes, DataTypeDate,
                                 DataTypeTimestamp, DataTypeArray, DataTypeStruct};
  // Rows: source in kTypes order; columns: target in kTypes order.
  // clang-format off
  const char* kAllowed[] = {
      //b i f s y d t a r
      "110100000",  // bool
      "111100000",  // int64
      "011100000",  // float64
      "111111100",  // string
      "000110000",  // bytes
      "000101100",  // date
      "000101100",  // timestamp
      "000000010",  // array
      "000000001",  // struct
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kTypes); ++i) {
    for (size_t j = 0; j < std::size(kTypes); ++j) {
      SCOPED_TRACE(String(kTypes[i]) + " to " + String(kTypes[j]));
      Status s = CheckCast(T(kTypes[i]), T(kTypes[j]));
      // Source i and target j pick character j of row i. For example, row int64, column float64 is
      // '1', so that cast must return Ok.
      if (kAllowed[i][j] == '1') {
        EXPECT_THAT(s, IsOk());
      } else {
        EXPECT_THAT(s, IsErrorWith(ErrorKind::kInvalidArgument, "You cannot cast from " +
                                                                    String(kTypes[i]) + " to " +
                                                                    String(kTypes[j]) + "."));
      }
    }
  }
}

TEST(CheckCast, NullAndContainers) {
  const char kStructs[] = "Struct types in cast target do not match those from the source.";
  const char kArrays[] =
      "Casting between arrays with non-identical element types is not supported.";
  struct Case {
    const char* label;
    DataTypePtr given, target;
    const char* error;  // nullptr when allowed
  };
  auto i64 = T(DataTypeInt64);
  // Null casts to any target, including an array or none. Arrays cast only when their elements are
  // equal or one side has no element. A struct casts to a struct with at least as many fields,
  // matched by position (int64 to string, string to date here). A refused field reports the
  // message for that field pair. Absent or none types appear with empty names.
  const Case cases[] = {
      {"null to array", T(DataTypeNull), Arr(i64), nullptr},
      {"null to none", T(DataTypeNull), T(DataTypeNone), nullptr},
      {"none to none", T(DataTypeNone), T(DataTypeNone), "You cannot cast from  to ."},
      {"int64 to array", i64, Arr(i64), "You cannot cast from int64 to array."},
      {"array to array, other element", Arr(i64), Arr(T(DataTypeString)), kArrays},
      {"array to array, same element", Arr(i64), Arr(T(DataTypeInt64)), nullptr},
      {"array without element", T(DataTypeArray), Arr(i64), nullptr},
      {"to array without element", Arr(i64), T(DataTypeArray), nullptr},
      {"struct of two to struct of one", Struct({{"a", i64}, {"b", i64}}),
       Struct({{"a", T(DataTypeString)}}), kStructs},
      {"struct of two to struct of three", Struct({{"a", i64}, {"b", T(DataTypeString)}}),
       Struct({{"x", T(DataTypeString)}, {"y", T(DataTypeDate)}, {"z", Arr(i64)}}), nullptr},
      {"struct field refused", Struct({{"a", T(DataTypeBytes)}}), Struct({{"a", i64}}),
       "You cannot cast from bytes to int64."},
      {"absent given", nullptr, i64, "You cannot cast from  to int64."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.error == nullptr) {
      EXPECT_THAT(CheckCast(c.given, c.target), IsOk());
    } else {
      EXPECT_THAT(CheckCast(c.given, c.target), IsErrorWith(ErrorKind::kInvalidArgument, c.error));
    }
  }
}

TEST(TypeRules, Predicates) {
  EXPECT_TRUE(DataTypeIsComparable(*T(DataTypeInt64)));
  EXPECT_TRUE(DataTypeIsComparable(*T(DataTypeStruct)));
  EXPECT_TRUE(DataTypeIsComparable(*Struct({{"a", T(DataTypeDate)}})));
  EXPECT_FALSE(DataTypeIsComparable(*Arr(T(DataTypeInt64))));
  EXPECT_FALSE(DataTypeIsComparable(*T(DataTypeNull)));
  EXPECT_FALSE(DataTypeIsComparable(*Struct({{"a", Arr(T(DataTypeInt64))}})));
  // A struct is comparable only when every field is. An array field or a null field pointer makes
  // the whole struct not comparable.
  EXPECT_FALSE(DataTypeIsComparable(*Struct({{"a", nullptr}})));

  // Walks raw codes 0 to 20 through a cast, not just named bases. Each code is checked against a
  // fixed set of codes for the two predicates and against the published comparable set.
  for (int64_t code = 0; code <= 20; ++code) {
    SCOPED_TRACE(code);
    const auto t = static_cast<BaseDataType>(code);
    EXPECT_EQ(DataTypeIsNumeric(t), code == 3 || code == 4);
    EXPECT_EQ(DataTypeIsNotContainer(t), code >= 2 && code <= 8);
    // A record of each code (a struct without fields) is comparable exactly
    // when the published set lists the code.
    EXPECT_EQ(DataTypeIsComparable(*T(t)), ComparableDataTypes().contains(code));
  }
  // Pins one value of castToHash, so any change to how it combines two bases shows up here.
  EXPECT_EQ(castToHash(DataTypeString, DataTypeDate), 1287);
}

TEST(TypeRules, SuperTypes) {
  // Int64 and float64 share DataTypeSuperNumeric, and timestamp maps to date. Any and SuperNumeric
  // map to None, and every other base maps to itself.
  const std::pair<BaseDataType, BaseDataType> cases[] = {
      {DataTypeNull, DataTypeNull},          {DataTypeBool, DataTypeBool},
      {DataTypeInt64, DataTypeSuperNumeric}, {DataTypeFloat64, DataTypeSuperNumeric},
      {DataTypeString, DataTypeString},      {DataTypeBytes, DataTypeBytes},
      {DataTypeArray, DataTypeArray},        {DataTypeStruct, DataTypeStruct},
      {DataTypeDate, DataTypeDate},          {DataTypeTimestamp, DataTypeDate},
      {DataTypeNone, DataTypeNone},          {DataTypeAny, DataTypeNone},
      {DataTypeSuperNumeric, DataTypeNone},
  };
  for (const auto& [type, super] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(TypeToSuperType(type), super);
  }
}

TEST(EqualDataTypes, Cases) {
  auto i64 = T(DataTypeInt64);
  struct Case {
    const char* label;
    DataTypePtr a, b;
    bool equal;
  };
  // Equality is structural and ignores string lengths and field names. It is also one-sided for
  // arrays: an element only on a is unequal, but an element only on b counts as equal. Nested
  // structs are compared field by field, and an absent type equals nothing.
  const Case cases[] = {
      {"lengths ignored", NewDataTypeString(DataTypeString, false, 1),
       NewDataTypeString(DataTypeString, true, 0), true},
      {"different bases", i64, T(DataTypeFloat64), false},
      {"arrays, same element", Arr(i64), Arr(T(DataTypeInt64)), true},
      {"arrays, other element", Arr(i64), Arr(T(DataTypeBool)), false},
      {"element only on a", Arr(i64), T(DataTypeArray), false},
      {"element only on b", T(DataTypeArray), Arr(i64), true},
      {"structs, same fields", Struct({{"a", i64}, {"b", Arr(i64)}}),
       Struct({{"x", T(DataTypeInt64)}, {"y", Arr(T(DataTypeInt64))}}), true},
      {"structs, field count", Struct({{"a", i64}}), Struct({}), false},
      {"structs, field type", Struct({{"a", i64}}), Struct({{"a", T(DataTypeString)}}), false},
      {"nested structs", Struct({{"a", Struct({{"b", i64}})}}),
       Struct({{"a", Struct({{"b", T(DataTypeBool)}})}}), false},
      {"absent", nullptr, i64, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(EqualDataTypes(c.a, c.b), c.equal);
  }
}

}  // namespace
}  // namespace halvane::common
