// Syntax-tree nodes of function-like calls and CASE: Function (generic calls,
// CAST, COUNT(*), the interval functions, UNNEST, EXTRACT, DATE_DIFF and
// DATE_TRUNC), Conditional (CASE) and its WhenThen branches, with the
// date-part codes and their tables.
//
// Ownership as in ast.h: a node owns its children. Besides cached hashes, one
// thing changes after building: the first type check of timestamp_diff and
// timestamp_trunc replaces their date-part word by a date-part literal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_type.h"
#include "sql/tree/ast.h"

namespace halvane::sql {

class Expression;
class StringLiteral;

// Function kinds (Function::Type).
enum FunctionType : int {
  FunctionTypeGeneric = 0,    // name(arguments); also IF(a, b, c) and OFFSET(x)
  FunctionTypeCast = 1,       // CAST(value AS type)
  FunctionTypeCountStar = 2,  // name(*); only count may take it
  FunctionTypeInterval = 3,   // DATE_ADD(value, INTERVAL amount part) and its kin
  FunctionTypeUnnest = 4,     // UNNEST(value) or UNNEST()
  FunctionTypeExtract = 5,    // EXTRACT(part FROM value [AT TIME ZONE zone])
  FunctionTypeDateDiff = 6,   // DATE_DIFF(a, b, part)
  FunctionTypeDateTrunc = 7,  // DATE_TRUNC(a, part)
};

// Date parts (Function::DatePart, and the Int of a date-part literal).
enum DatePartCode : int {
  DatePartNanosecond = 0,
  DatePartMicrosecond = 1,
  DatePartMillisecond = 2,
  DatePartSecond = 3,
  DatePartMinute = 4,
  DatePartHour = 5,
  DatePartDayOfWeek = 6,
  DatePartDay = 7,
  DatePartDayOfYear = 8,
  DatePartWeek = 9,
  DatePartIsoWeek = 10,
  DatePartMonth = 11,
  DatePartQuarter = 12,
  DatePartYear = 13,
  DatePartIsoYear = 14,
  DatePartDate = 15,
};

// The code of a date-part word ("hour"), lower case; none for another word.
std::optional<int> DatePartFromString(std::string_view word);
// The word of a code; empty for a number that is no date part.
std::string DatePartToString(int64_t code);

// A set of date-part codes.
class DatePartSet {
 public:
  constexpr explicit DatePartSet(uint32_t bits) : bits_(bits) {}
  constexpr bool Contains(int64_t code) const {
    return code >= 0 && code <= DatePartDate && ((bits_ >> code) & 1U) != 0;
  }
  constexpr uint32_t Bits() const { return bits_; }

 private:
  uint32_t bits_;
};

constexpr uint32_t DatePartBit(DatePartCode code) { return 1U << code; }

// Parts EXTRACT takes from a DATE: dayofweek to isoyear.
inline constexpr DatePartSet DateExtractParts{0x7fc0};
// Parts EXTRACT takes from any other type: all of them.
inline constexpr DatePartSet TimestampExtractParts{0xffff};
// Parts of timestamp_diff: nanosecond to hour.
inline constexpr DatePartSet TimestampIntervalParts{0x3f};
// Parts of timestamp_trunc: nanosecond to hour, day, week, month, quarter, year.
inline constexpr DatePartSet TimestampTruncParts{
    0x3f | DatePartBit(DatePartDay) | DatePartBit(DatePartWeek) | DatePartBit(DatePartMonth) |
    DatePartBit(DatePartQuarter) | DatePartBit(DatePartYear)};

// The set's words joined by ", ", in ascending code order.
std::string datePartList(DatePartSet parts);

// One function-like call.
class Function : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::Function;
  NodeKind kind() const override { return kKind; }

  Function(NodeOrigin origin, int type, std::string name);
  ~Function() override;

  // A generic call must use a known name; only count may take "*".
  common::Status CheckSyntax(const SqlParserOptions& options) override;
  // Marks the context as an aggregation for aggregate functions and refuses
  // them in the ORDER BY of a query that is none.
  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  // The arguments; the zone of AT TIME ZONE is none.
  void AppendChildren(std::vector<AstNode*>& out) override;

  // The first column path in the arguments that GROUP BY does not cover;
  // an aggregate covers everything inside it.
  const Path* GetUncoveredPath(TypeContext& context) const;

  // For timestamp_diff and timestamp_trunc: replaces the date-part word
  // among the arguments by a date-part literal, or refuses it. Runs at the
  // start of CheckTypes; does nothing for other calls or once done.
  common::Status datePartTranslation();

  int Type;
  std::string Name;  // lower case, as the builder stores it
  // In order; the value and the amount of an interval call, the value of
  // EXTRACT; none for COUNT(*).
  std::vector<std::unique_ptr<Expression>> Arguments;
  common::DataTypePtr CastDataType;                // CAST only
  int DatePart = DatePartNanosecond;               // interval, EXTRACT, DATE_DIFF, DATE_TRUNC
  std::unique_ptr<StringLiteral> ExtractTimeZone;  // EXTRACT ... AT TIME ZONE; may be null

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

// One WHEN ... THEN ... branch of a CASE.
class WhenThen : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::WhenThen;
  NodeKind kind() const override { return kKind; }

  WhenThen(NodeOrigin origin, std::unique_ptr<Expression> when, std::unique_ptr<Expression> then);
  ~WhenThen() override;

  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>& out) override;
  const Path* GetUncoveredPath(TypeContext& context) const;

  std::unique_ptr<Expression> When;  // the compared value or the condition
  std::unique_ptr<Expression> Then;

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

enum ConditionalType : int {
  ConditionalTypeCompare = 0,   // CASE value WHEN v THEN r ...
  ConditionalTypeEvaluate = 1,  // CASE WHEN condition THEN r ...
};

// A CASE expression; always written inside parentheses.
class Conditional : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::Conditional;
  NodeKind kind() const override { return kKind; }

  Conditional(NodeOrigin origin, int type);
  ~Conditional() override;

  DataTypeResult CheckTypes(TypeContext& context) override;
  void GenerateSql(GenerateSqlContext& context) const override;
  // The branches, then the compared value, then the ELSE result.
  void AppendChildren(std::vector<AstNode*>& out) override;
  const Path* GetUncoveredPath(TypeContext& context) const;

  int Type;
  std::unique_ptr<sql::Expression> Expression;       // Compare form only
  std::vector<std::unique_ptr<WhenThen>> WhenThens;  // at least one
  std::unique_ptr<sql::Expression> Else;             // may be null

 protected:
  uint64_t ComputeHash(uint64_t seed) const override;
};

}  // namespace halvane::sql
