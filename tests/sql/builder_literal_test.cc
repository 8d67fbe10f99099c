/*
 * Tests how literals in a select list become Literal nodes: integer range and base, float parsing
 * and range, NULL and booleans, arrays, and structs with their declared types. BuildLiteral runs a
 * text through the ExpressionFixture as "select <text>" and takes the Literal out of the resulting
 * expression. Errors are checked through IsParseErrorAt, with row and column counted in that
 * wrapped text, so column 7 is the first character after "select ".
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/matchers.h"
#include "sql/builder.h"
#include "sql/tree/expression_fixture.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::halvane::testing::IsParseErrorAt;
using testing::ExpressionFixture;

// The literal of "select <text>".
common::Result<std::unique_ptr<Literal>> BuildLiteral(ExpressionFixture& f,
                                                      const std::string& text) {
  // A build error is passed through unchanged. An expression that is not a bare literal becomes an
  // internal error naming the text, so a case that parses as something else fails loudly instead
  // of reading a null field.
  auto e = f.Build(text);
  if (!e.ok()) return std::move(e).error();
  if ((*e)->Literal == nullptr) return common::Error::Internal("not a literal: " + text);
  // Moves the literal out of the expression, which leaves that expression without it.
  return std::move((*e)->Literal);
}

TEST(IntLiteralToInt, DecimalHexadecimalAndRange) {
  struct Case {
    const char* text;
    int64_t value;
  };
  // Hexadecimal reaches INT64_MAX at 0x7FFFFFFFFFFFFFFF, and one more is rejected in the next
  // test, so a hex literal is not read as a bit pattern that wraps to a negative value.
  const Case cases[] = {
      {"0", 0},
      {"010", 10},  // leading zeros are decimal, never octal
      {"09", 9},
      {"0x1F", 31},
      {"0X1f", 31},
      {"9223372036854775807", INT64_MAX},
      {"0x7FFFFFFFFFFFFFFF", INT64_MAX},
  };
  ExpressionFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto literal = BuildLiteral(f, c.text);
    ASSERT_THAT(literal, IsOk());
    EXPECT_EQ((*literal)->DataType->BaseType, common::DataTypeInt64);
    EXPECT_EQ((*literal)->Int, c.value);
  }
}

TEST(IntLiteralToInt, OutOfRangeIsAPositionedError) {
  struct Case {
    const char* text;
    int col;
    const char* message;
  };
  // The column is where the literal starts in "select <text>": 7 for a leading literal, which is
  // the minus sign for the negative one, and 11 after "1 + " or "[1, ", which shift it by four.
  // -9223372036854775809 fails because it is one below the int64 minimum.
  const Case cases[] = {
      {"9223372036854775808", 7,
       "Could not parse integer 9223372036854775808: the value is outside the range of int64"},
      {"-9223372036854775809", 7,
       "Could not parse integer -9223372036854775809: the value is outside the range of int64"},
      {"1 + 0x8000000000000000", 11,
       "Could not parse integer 0x8000000000000000: the value is outside the range of int64"},
      {"[1, 99999999999999999999999]", 11,
       "Could not parse integer 99999999999999999999999: the value is outside the range of "
       "int64"},
  };
  ExpressionFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(f.Build(c.text), IsParseErrorAt(0, c.col, c.message));
  }
}

TEST(LiteralAst, Floats) {
  ExpressionFixture f;
  struct Case {
    const char* text;
    double value;
  };
  // 1e-400 underflows quietly to zero, while 1e999 below overflows and is reported as an error at
  // its column.
  const Case cases[] = {{"1.50", 1.5}, {"1.", 1.0},        {".5", 0.5},
                        {"1e5", 1e5},  {"1.5e-3", 1.5e-3}, {"1e-400", 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto literal = BuildLiteral(f, c.text);
    ASSERT_THAT(literal, IsOk());
    EXPECT_EQ((*literal)->DataType->BaseType, common::DataTypeFloat64);
    ASSERT_NE((*literal)->FloatLiteral, nullptr);
    EXPECT_EQ((*literal)->FloatLiteral->Float, c.value);
    EXPECT_EQ((*literal)->FloatLiteral->String, c.text);  // printed as typed
  }
  // The "a + " prefix puts the float at column 11.
  EXPECT_THAT(f.Build("a + 1e999"),
              IsParseErrorAt(0, 11,
                             "Could not parse float 1e999: the value is outside the range of "
                             "float64"));
}

TEST(LiteralAst, SimpleValues) {
  ExpressionFixture f;
  // Keywords match in any case, so NULL, True and false all build literals.
  auto null = BuildLiteral(f, "NULL");
  ASSERT_THAT(null, IsOk());
  EXPECT_EQ((*null)->DataType->BaseType, common::DataTypeNull);
  auto yes = BuildLiteral(f, "True");
  ASSERT_THAT(yes, IsOk());
  EXPECT_TRUE((*yes)->Bool);
  auto no = BuildLiteral(f, "false");
  ASSERT_THAT(no, IsOk());
  EXPECT_EQ((*no)->DataType->BaseType, common::DataTypeBool);
  EXPECT_FALSE((*no)->Bool);
}

TEST(LiteralAst, Arrays) {
  ExpressionFixture f;
  auto empty = BuildLiteral(f, "[]");
  ASSERT_THAT(empty, IsOk());
  EXPECT_EQ((*empty)->DataType->BaseType, common::DataTypeArray);
  // An empty untyped array has no element type to infer, so ArrayType stays null.
  EXPECT_EQ((*empty)->DataType->ArrayType, nullptr);
  EXPECT_TRUE((*empty)->ExpressionList.empty());

  auto typed = BuildLiteral(f, "array<int64>[1, a]");
  ASSERT_THAT(typed, IsOk());
  EXPECT_EQ((*typed)->DataType->ErrorString(), "array<int64>");
  ASSERT_EQ((*typed)->ExpressionList.size(), 2u);
  // In "select array<int64>[1, a]" the literal starts at 7, and the twelve-character type plus
  // "[1, " puts a at 23. An element need not itself be a literal.
  EXPECT_EQ((*typed)->ExpressionList[1]->Placement, 23);
  EXPECT_EQ((*typed)->Placement, 7);

  // A bare ARRAY type has no element type.
  auto bare = BuildLiteral(f, "ARRAY[1]");
  ASSERT_THAT(bare, IsOk());
  EXPECT_EQ((*bare)->DataType->ArrayType, nullptr);
}

TEST(LiteralAst, StructsAndTheirTypes) {
  ExpressionFixture f;
  struct Case {
    const char* text;
    const char* type;  // DDLString-free text: names and types
  };
  // Names and type keywords print lower-cased with their nesting kept. STRUCT(1) has no declared
  // fields and prints as a bare struct.
  const Case cases[] = {
      {"STRUCT<A INT64, b ARRAY<STRUCT<C BOOL>>>(1, [])",
       "struct<a int64, b array<struct<c bool>>>"},
      {"STRUCT(1)", "struct"},
      {"ARRAY<STRUCT<A INT64, b STRING>>[]", "array<struct<a int64, b string>>"},
      {"ARRAY<DATE>[]", "array<date>"},
      {"ARRAY<TIMESTAMP>[]", "array<timestamp>"},
      {"ARRAY<BYTES>[]", "array<bytes>"},
      {"ARRAY<FLOAT64>[]", "array<float64>"},
      {"ARRAY<BOOL>[]", "array<bool>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto literal = BuildLiteral(f, c.text);
    ASSERT_THAT(literal, IsOk());
    GenerateSqlContext context;
    // The type is printed through the SQL generator into a context, then read back as text.
    GenerateSqlForDataType((*literal)->DataType, context);
    EXPECT_EQ(context.String(true), c.type);
  }
}

}  // namespace
}  // namespace halvane::sql
