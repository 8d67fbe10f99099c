/*
 * Tests for how the builder turns literal text into literal nodes: integers, floats, NULL,
 * booleans, strings, bytes, dates, timestamps, arrays and structs. Values that are out of range or
 * unreadable are expected as parse errors at the literal's column. Every test builds an expression
 * through ExpressionFixture, and BuildLiteral takes the literal out of it, turning a non-literal
 * into an internal error so the test fails with the text. Columns count from the start of the
 * whole statement, so a literal right after "select " sits at column 7.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "absl/time/civil_time.h"
#include "absl/time/time.h"
#include "common/matchers.h"
#include "sql/build/builder.h"
#include "sql/tree/expression_fixture.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::halvane::testing::IsParseErrorAt;
using testing::ExpressionFixture;

// The literal of "select <text>".
common::Result<std::unique_ptr<Literal>> BuildLiteral(ExpressionFixture& f,
                                                      const std::string& text) {
  // Parse and range errors from the fixture pass through unchanged, so tests can match them with
  // IsParseErrorAt.
  auto e = f.Build(text);
  if (!e.ok()) return std::move(e).error();
  if ((*e)->Literal == nullptr) return common::Error::Internal("not a literal: " + text);
  // Moves the literal out of the expression, which is then discarded.
  return std::move((*e)->Literal);
}

TEST(IntLiteralToInt, DecimalHexadecimalAndRange) {
  struct Case {
    const char* text;
    int64_t value;
  };
  // Hex accepts either case of prefix and digits, and INT64_MAX is reachable both in decimal and
  // in hex.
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
  // Each value is one past the int64 range or far beyond it. The error sits at the literal, with a
  // minus sign counted as part of it: column 7 after "select ", or 11 after "select 1 + " or
  // "select [1, ".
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
  // 1e-400 underflows to 0.0 and is accepted, while 1e999 below overflows and is refused; the
  // String field keeps "1.50" and "1." exactly as typed.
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
  // "select a + " is 11 bytes, so the float's column is 11.
  EXPECT_THAT(f.Build("a + 1e999"),
              IsParseErrorAt(0, 11,
                             "Could not parse float 1e999: the value is outside the range of "
                             "float64"));
}

TEST(LiteralAst, SimpleValues) {
  ExpressionFixture f;
  // NULL gets a base type of its own rather than any typed null.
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

TEST(LiteralAst, StringsDatesAndTimestamps) {
  ExpressionFixture f;
  auto text = BuildLiteral(f, "'abc'");
  ASSERT_THAT(text, IsOk());
  EXPECT_EQ((*text)->DataType->BaseType, common::DataTypeString);
  ASSERT_NE((*text)->StringLiteral, nullptr);
  EXPECT_EQ((*text)->StringLiteral->ToString(), "abc");
  // The B prefix makes a bytes literal from the same quoted text.
  auto bytes = BuildLiteral(f, "B'abc'");
  ASSERT_THAT(bytes, IsOk());
  EXPECT_EQ((*bytes)->DataType->BaseType, common::DataTypeBytes);

  auto date = BuildLiteral(f, "date '2020-01-05'");
  ASSERT_THAT(date, IsOk());
  EXPECT_EQ((*date)->DataType->BaseType, common::DataTypeDate);
  ASSERT_NE((*date)->DateLiteral, nullptr);
  // DateString holds the date wrapped in double quotes, whichever quotes the query used; the
  // triple-quoted case below gives the same string.
  EXPECT_EQ((*date)->DateLiteral->DateString, "\"2020-01-05\"");
  EXPECT_EQ((*date)->DateLiteral->Date, std::chrono::sys_days(std::chrono::year(2020) / 1 / 5));
  // Days before 1678 and after 2262 lie outside nanosecond time points.
  for (const auto& [text, day] :
       {std::pair{"date '0001-01-01'", std::chrono::year(1) / 1 / 1},
        std::pair{"date '1010-01-01'", std::chrono::year(1010) / 1 / 1},
        std::pair{"date '9999-12-31'", std::chrono::year(9999) / 12 / 31}}) {
    SCOPED_TRACE(text);
    auto far = BuildLiteral(f, text);
    ASSERT_THAT(far, IsOk());
    EXPECT_EQ((*far)->DateLiteral->Date, std::chrono::sys_days(day));
  }
  // Whichever quotes were typed.
  auto triple = BuildLiteral(f, "DATE \"\"\"2020-01-05\"\"\"");
  ASSERT_THAT(triple, IsOk());
  EXPECT_EQ((*triple)->DateLiteral->DateString, "\"2020-01-05\"");

  auto stamp = BuildLiteral(f, "timestamp '2021-01-31 10:00:00.5'");
  ASSERT_THAT(stamp, IsOk());
  ASSERT_NE((*stamp)->TimestampLiteral, nullptr);
  // TimestampString holds the text without quotes, and with no zone written the value is read as
  // UTC; .5 becomes 500 milliseconds.
  EXPECT_EQ((*stamp)->TimestampLiteral->TimestampString, "2021-01-31 10:00:00.5");
  EXPECT_EQ((*stamp)->TimestampLiteral->Timestamp.Time,
            absl::FromCivil(absl::CivilSecond(2021, 1, 31, 10, 0, 0), absl::UTCTimeZone()) +
                absl::Milliseconds(500));
}

TEST(LiteralAst, UnreadableDatesAndTimestamps) {
  struct Case {
    const char* text;
    int col;
    const char* message;
  };
  // A date must be exactly YYYY-MM-DD, so single-digit parts and a leading space fail. Month 13
  // and 29 February of 2021, not a leap year, get their own messages, while 2020-02-29 is accepted
  // at the end of the test.
  const Case cases[] = {
      {"date '2020-1-5'", 7, "Could not parse date 2020-1-5: a date is written as YYYY-MM-DD"},
      {"a + date ' 2020-01-05'", 11,
       "Could not parse date  2020-01-05: a date is written as YYYY-MM-DD"},
      {"date '2020-13-05'", 7, "Could not parse date 2020-13-05: month out of range"},
      {"date '2021-02-29'", 7, "Could not parse date 2021-02-29: day out of range"},
      {"timestamp '21-01-31'", 7,
       "Could not parse timestamp 21-01-31: Timestamp '21-01-31' cannot be parsed. Timestamps "
       "should be in the pattern: 'YYYY-[M]M-[D]D [[H]H:[M]M:[S]S[.DDDDDD]] [timezone]'."},
      // Text after a valid start is ignored by the scan but written back
      // between double quotes: a quote or a line break would end the literal.
      {"timestamp '2020-01-05\" or \"1'", 7,
       "Could not parse timestamp 2020-01-05\" or \"1: a timestamp cannot contain a double "
       "quote or a line break"},
      {"a + TIMESTAMP '''2020-01-05 10:00:00\n'''", 11,
       "Could not parse timestamp 2020-01-05 10:00:00\n: a timestamp cannot contain a double "
       "quote or a line break"},
      {"timestamp '2020-01-05 10:00:00 \\\"'", 7,
       "Could not parse timestamp 2020-01-05 10:00:00 \\\": a timestamp cannot contain a double "
       "quote or a line break"},
  };
  ExpressionFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(f.Build(c.text), IsParseErrorAt(0, c.col, c.message));
  }
  // 2020 is a leap year, so this date is accepted.
  EXPECT_THAT(BuildLiteral(f, "date '2020-02-29'"), IsOk());
}

TEST(LiteralAst, Arrays) {
  ExpressionFixture f;
  // An empty untyped array has no element type: ArrayType stays null.
  auto empty = BuildLiteral(f, "[]");
  ASSERT_THAT(empty, IsOk());
  EXPECT_EQ((*empty)->DataType->BaseType, common::DataTypeArray);
  EXPECT_EQ((*empty)->DataType->ArrayType, nullptr);
  EXPECT_TRUE((*empty)->ExpressionList.empty());

  auto typed = BuildLiteral(f, "array<int64>[1, a]");
  ASSERT_THAT(typed, IsOk());
  EXPECT_EQ((*typed)->DataType->ErrorString(), "array<int64>");
  ASSERT_EQ((*typed)->ExpressionList.size(), 2u);
  // "select " is 7 and "array<int64>[" 13 more, so the list starts at 20 and a, after "1, ", at
  // 23; the literal itself is placed at the ARRAY keyword, 7.
  EXPECT_EQ((*typed)->ExpressionList[1]->Placement, 23);
  EXPECT_EQ((*typed)->Placement, 7);

  // A bare ARRAY type has no element type.
  auto bare = BuildLiteral(f, "ARRAY[1]");
  ASSERT_THAT(bare, IsOk());
  EXPECT_EQ((*bare)->DataType->ArrayType, nullptr);
}

TEST(LiteralAst, StructsAndTheirTypes) {
  ExpressionFixture f;
  // An untyped struct keeps field names as typed ("X" stays "X"), unlike field names in a type,
  // which fold; its type lists no field types.
  auto plain = BuildLiteral(f, "(1 as X, 'b')");
  ASSERT_THAT(plain, IsOk());
  ASSERT_NE((*plain)->StructLiteral, nullptr);
  const StructLiteral& record = *(*plain)->StructLiteral;
  // The struct literal and the enclosing literal hold the same type pointer, not two equal types.
  EXPECT_EQ(record.DataType, (*plain)->DataType);  // one shared type
  EXPECT_TRUE(record.DataType->StructTypes.empty());
  ASSERT_EQ(record.Fields.size(), 2u);
  EXPECT_EQ(record.Fields[0]->Name, "X");  // as typed
  EXPECT_EQ(record.Fields[1]->Name, "");
  // "select (" is 8 bytes and "1 as X, " 8 more, so the second field starts at 16.
  EXPECT_EQ(record.Fields[1]->Placement, 16);

  struct Case {
    const char* text;
    const char* type;  // the type as GenerateSqlForDataType writes it
  };
  // Without type parameters, STRUCT(1) writes its type as bare "struct"; the array cases cover
  // each base type's spelling.
  const Case cases[] = {
      {"STRUCT<INT64, STRING>(1, 'a')", "struct<int64, string>"},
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
    GenerateSqlForDataType((*literal)->DataType, context);
    EXPECT_EQ(context.String(true), c.type);
  }
}

}  // namespace
}  // namespace halvane::sql
