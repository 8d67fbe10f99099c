/*
 * Tests OperatorLibrary: the signature table, operator spellings, operator positions and the type
 * checking of operator applications. Small helpers build operand types. The tests then walk the
 * table row by row, compare ValidSignatures text, and check result types and refusal messages,
 * both without and with a Path that places the refusal in query text. Further tests cover
 * parameters that have no value, expressions typed through ExpressionFixture, and how operatorHash
 * packs an operator and its operand codes into one 64-bit key.
 */
#include "sql/tree/operator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/data_type.h"
#include "common/matchers.h"
#include "sql/tree/ast.h"
#include "sql/tree/expression_fixture.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::IsParseErrorAt;

using common::BaseDataType;
using common::DataTypePtr;
using common::ErrorKind;

// T wraps a base code in a type; Array makes an array type with that element type.
DataTypePtr T(BaseDataType t) { return common::NewDataType(t); }
DataTypePtr Array(BaseDataType element) { return common::NewArrayDataType(element); }
// Struct gives each field only a type and no name, which is enough for the comparable-struct
// cases.
DataTypePtr Struct(std::vector<DataTypePtr> fields) {
  auto out = T(common::DataTypeStruct);
  for (auto& f : fields) {
    auto field = std::make_shared<common::StructType>();
    field->Type = std::move(f);
    out->StructTypes.push_back(field);
  }
  return out;
}
// This shared type is what unsupplied parameters carry; refusal messages print it as null.
const DataTypePtr& Param() { return UnsuppliedParameterType(); }

constexpr BaseDataType kBool = common::DataTypeBool;
constexpr BaseDataType kInt = common::DataTypeInt64;
constexpr BaseDataType kFloat = common::DataTypeFloat64;
constexpr BaseDataType kString = common::DataTypeString;
constexpr BaseDataType kBytes = common::DataTypeBytes;
constexpr BaseDataType kDate = common::DataTypeDate;
constexpr BaseDataType kTimestamp = common::DataTypeTimestamp;
constexpr BaseDataType kNull = common::DataTypeNull;

// A concrete operand that a signature's operand code accepts.
DataTypePtr Instance(BaseDataType code) {
  // A generic code is replaced by a concrete type that fits it. String fits both any and
  // comparable, date is not a container, and an array of strings pairs with a string left operand
  // for the in-array rows. Every other code is already concrete.
  switch (code) {
    case common::DataTypeAny:
    case common::DataTypeComparable:
      return T(kString);
    case common::DataTypeNotContainer:
      return T(kDate);
    case common::DataTypeArray:
      return Array(kString);
    default:
      return T(code);
  }
}

TEST(OperatorLibrary, EverySignatureInTableOrder) {
  struct Row {
    int op;
    const char* operation;
    const char* output;
  };
  // clang-format off
  const Row want[] = {
      {OP_PLUS, "int64 + int64", "int64"},           {OP_PLUS, "float64 + int64", "float64"},
      {OP_PLUS, "int64 + float64", "float64"},       {OP_PLUS, "float64 + float64", "float64"},
      {OP_MINUS, "int64 - int64", "int64"},          {OP_MINUS, "float64 - int64", "float64"},
      {OP_MINUS, "int64 - float64", "float64"},      {OP_MINUS, "float64 - float64", "float64"},
      {OP_MULTIPLY, "int64 * int64", "int64"},       {OP_MULTIPLY, "float64 * int64", "float64"},
      {OP_MULTIPLY, "int64 * float64", "float64"},   {OP_MULTIPLY, "float64 * float64", "float64"},
      {OP_DIVIDE, "int64 / int64", "float64"},       {OP_DIVIDE, "float64 / int64", "float64"},
      {OP_DIVIDE, "int64 / float64", "float64"},     {OP_DIVIDE, "float64 / float64", "float64"},
      {OP_MINUS, "-int64", "int64"},                 {OP_MINUS, "-float64", "float64"},
      {OP_BITWISENOT, "~ int64", "int64"},
      {OP_BITWISELEFTSHIFT, "int64 << int64", "int64"},
      {OP_BITWISERIGHTSHIFT, "int64 >> int64", "int64"},
      {OP_BITWISEAND, "int64 & int64", "int64"},     {OP_BITWISEXOR, "int64 ^ int64", "int64"},
      {OP_BITWISEOR, "int64 | int64", "int64"},
      {OP_EQUALS, "comparable = comparable", "bool"},
      {OP_NOTEQUALTO, "comparable != comparable", "bool"},
      {OP_LESSTHAN, "any_except_container < any_except_container", "bool"},
      {OP_GREATERTHAN, "any_except_container > any_except_container", "bool"},
      {OP_LESSTHANOREQUALTO, "any_except_container <= any_except_container", "bool"},
      {OP_GREATERTHANOREQUALTO, "any_except_container >= any_except_container", "bool"},
      {OP_LIKE, "string like string", "bool"},       {OP_LIKE, "bytes like bytes", "bool"},
      {OP_NOTLIKE, "string not like string", "bool"},
      {OP_NOTLIKE, "bytes not like bytes", "bool"},
      {OP_ISNULL, "any is null", "bool"},            {OP_ISNOTNULL, "any is not null", "bool"},
      {OP_ISTRUE, "bool is true", "bool"},           {OP_ISNOTTRUE, "bool is not true", "bool"},
      {OP_ISFALSE, "bool is false", "bool"},         {OP_ISNOTFALSE, "bool is not false", "bool"},
      {OP_NOT, "not bool", "bool"},
      {OP_AND, "bool and bool", "bool"},             {OP_OR, "bool or bool", "bool"},
      {OP_BETWEEN, "comparable between comparable and comparable", "bool"},
      {OP_NOTBETWEEN, "comparable not between comparable and comparable", "bool"},
      {OP_INSUBQUERY, "comparable in comparable", "bool"},
      {OP_NOTINSUBQUERY, "comparable not in comparable", "bool"},
      {OP_INUNNEST, "comparable in array", "bool"},
      {OP_NOTINUNNEST, "comparable not in array", "bool"},
  };
  // clang-format on
  const auto got = OperationSignatures();
  // The table is compared in order, so any reordering or inserted row fails here before the
  // per-row checks.
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const OperationSignature& s = got[i];
    EXPECT_EQ(s.Operator, want[i].op);
    // The rendering puts no space after unary minus ("-int64") but does put one after "~" ("~
    // int64").
    EXPECT_EQ(operationStringSimple(s.Operator, s.OperandTypes()), want[i].operation);
    EXPECT_EQ(common::String(s.Output), want[i].output);

    // Operands that the row accepts are typed by it.
    std::vector<DataTypePtr> operands;
    // Each row is re-typed with concrete operands, checking that the lookup lands on a row giving
    // exactly that output.
    for (BaseDataType code : s.OperandTypes()) operands.push_back(Instance(code));
    auto type = Operators().GetOperationType(s.Operator, operands);
    ASSERT_THAT(type, IsOk());
    EXPECT_EQ((*type)->BaseType, s.Output);
  }
}

TEST(OperatorLibrary, Spellings) {
  const OperatorLibrary& ops = Operators();
  // There are 17 symbol spellings and 15 word spellings; "<>" and "!=" both map to the not-equal
  // code.
  EXPECT_EQ(ops.GetStringToIntMap().size(), 17u);
  EXPECT_EQ(ops.GetAlphanumericStringToIntMap().size(), 15u);
  EXPECT_EQ(ops.GetStringToIntMap().at("<>"), OP_NOTEQUALTO);
  EXPECT_EQ(ops.GetStringToIntMap().at("!="), OP_NOTEQUALTO);
  EXPECT_EQ(ops.GetStringToIntMap().at("~"), OP_BITWISENOT);
  EXPECT_EQ(ops.GetAlphanumericStringToIntMap().at("is not false"), OP_ISNOTFALSE);
  EXPECT_EQ(ops.GetAlphanumericStringToIntMap().at("not"), OP_NOT);

  // clang-format off
  const char* const written[kOperatorCount] = {
      "~", "not", "is null", "is not null", "is true", "is not true", "is false", "is not false",
      "-", "*", "/", "+", "<<", ">>", "&", "^", "|", "=", "<", ">", "<=", ">=", "!=",
      "like", "not like", "between", "not between", "in", "not in",
      "not in", "in", "in", "not in", "and", "or",
  };
  // clang-format on
  for (int op = 0; op < kOperatorCount; ++op) {
    SCOPED_TRACE(op);
    EXPECT_EQ(intToString(op), written[op]);
  }
  // Codes outside the table give an empty string rather than an error.
  EXPECT_EQ(intToString(-1), "");
  EXPECT_EQ(intToString(kOperatorCount), "");
}

TEST(OperatorLibrary, Positions) {
  for (int op = 0; op < kOperatorCount; ++op) {
    SCOPED_TRACE(op);
    // Only ~ and not come before their operand; only the is-null through is-not-false range comes
    // after it. Not is also a middle operator, alongside every code from OP_MINUS up.
    EXPECT_EQ(IsBeforeOperator(op), op == OP_BITWISENOT || op == OP_NOT);
    EXPECT_EQ(IsAfterOperator(op), op >= OP_ISNULL && op <= OP_ISNOTFALSE);
    EXPECT_EQ(IsMiddleOperator(op), op == OP_NOT || op >= OP_MINUS);
    // Every code has at least one position.
    EXPECT_TRUE(IsBeforeOperator(op) || IsAfterOperator(op) || IsMiddleOperator(op));
  }
}

TEST(OperatorLibrary, ValidSignatureLists) {
  struct Case {
    int op;
    const char* want;
  };
  // Signatures are listed in table order, each in parentheses, separated by ", ". Minus lists its
  // binary forms before its unary ones. OP_IN has no table rows, so it gives an empty string; its
  // types are checked by the list rules seen in Refusals.
  const Case cases[] = {
      {OP_PLUS, "(int64 + int64), (float64 + int64), (int64 + float64), (float64 + float64)"},
      {OP_MINUS,
       "(int64 - int64), (float64 - int64), (int64 - float64), (float64 - float64), (-int64), "
       "(-float64)"},
      {OP_BITWISENOT, "(~ int64)"},
      {OP_NOT, "(not bool)"},
      {OP_ISNULL, "(any is null)"},
      {OP_NOTEQUALTO, "(comparable != comparable)"},
      {OP_LIKE, "(string like string), (bytes like bytes)"},
      {OP_NOTBETWEEN, "(comparable not between comparable and comparable)"},
      {OP_INUNNEST, "(comparable in array)"},
      {OP_NOTINSUBQUERY, "(comparable not in comparable)"},
      {OP_IN, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(Operators().ValidSignatures(c.op), c.want);
  }
}

struct TypeCase {
  const char* label;
  int op;
  std::vector<DataTypePtr> operands;
  const char* want;  // ErrorString of the result
};

// ASSERT_THAT returns from this helper, so the first failing case skips every later case in the
// list.
void ExpectTypes(const std::vector<TypeCase>& cases) {
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto type = Operators().GetOperationType(c.op, c.operands);
    ASSERT_THAT(type, IsOk());
    EXPECT_EQ((*type)->ErrorString(), c.want);
  }
}

TEST(OperatorLibrary, ResultTypes) {
  // Int divided by int gives float64, and int mixed with float promotes to float64. Between
  // accepts an int/float mix. A NULL inside an IN list is accepted even though x = NULL is refused
  // below.
  ExpectTypes({
      {"1 / 2", OP_DIVIDE, {T(kInt), T(kInt)}, "float64"},
      {"1 - 2.0", OP_MINUS, {T(kInt), T(kFloat)}, "float64"},
      {"-x", OP_MINUS, {T(kInt)}, "int64"},
      {"dates compare", OP_LESSTHAN, {T(kDate), T(kDate)}, "bool"},
      {"int and float compare", OP_GREATERTHANOREQUALTO, {T(kInt), T(kFloat)}, "bool"},
      {"structs of comparable fields",
       OP_EQUALS,
       {Struct({T(kInt), T(kString)}), Struct({T(kInt), T(kString)})},
       "bool"},
      {"x is null for an array", OP_ISNULL, {Array(kInt)}, "bool"},
      {"NULL is not null", OP_ISNOTNULL, {T(kNull)}, "bool"},
      {"x between 1 and 2.5", OP_BETWEEN, {T(kInt), T(kInt), T(kFloat)}, "bool"},
      {"1 in (1, 2.5)", OP_IN, {T(kInt), T(kInt), T(kFloat)}, "bool"},
      {"x in (NULL, 1)", OP_NOTIN, {T(kInt), T(kNull), T(kInt)}, "bool"},
      {"date in unnest(timestamps)", OP_INUNNEST, {T(kDate), Array(kTimestamp)}, "bool"},
      {"float not in unnest(ints)", OP_NOTINUNNEST, {T(kFloat), Array(kInt)}, "bool"},
      {"a in (select b)", OP_INSUBQUERY, {T(kInt), T(kFloat)}, "bool"},
      {"bytes like", OP_NOTLIKE, {T(kBytes), T(kBytes)}, "bool"},
  });
}

TEST(OperatorLibrary, Refusals) {
  // Builds the common refusal text from the rendered operation and the operator's ValidSignatures
  // list.
  auto general = [](const std::string& operation, const std::string& valid) {
    return "Your query attempts to do an operation '" + operation +
           "', which is invalid because of the input types. Valid signatures for that operator "
           "are " +
           valid + ".";
  };
  const std::string less = "(any_except_container < any_except_container)";
  struct Case {
    const char* label;
    int op;
    std::vector<DataTypePtr> operands;
    std::string want;
  };
  // Dates and timestamps do not compare with each other, and arrays neither order nor equal.
  const Case cases[] = {
      {"~1.5", OP_BITWISENOT, {T(kFloat)}, general("~ float64", "(~ int64)")},
      {"'a' = 1",
       OP_EQUALS,
       {T(kString), T(kInt)},
       general("string = int64", "(comparable = comparable)")},
      {"date < timestamp",
       OP_LESSTHAN,
       {T(kDate), T(kTimestamp)},
       general("date < timestamp", less)},
      {"array < array",
       OP_LESSTHAN,
       {Array(kInt), Array(kInt)},
       general("array<int64> < array<int64>", less)},
      {"x = NULL",
       OP_EQUALS,
       {T(kInt), T(kNull)},
       general("int64 = null", "(comparable = comparable)")},
      {"1 IS TRUE", OP_ISTRUE, {T(kInt)}, general("int64 is true", "(bool is true)")},
      {"arrays never equal",
       OP_EQUALS,
       {Array(kInt), Array(kInt)},
       general("array<int64> = array<int64>", "(comparable = comparable)")},
      {"string in unnest(ints)",
       OP_INUNNEST,
       {T(kString), Array(kInt)},
       general("string in array<int64>", "(comparable in array)")},
      // Operator 0 shifts into nothing: (~, [float64, bool]) has the key of
      // (is true, [bool]), which must not count.
      {"key of another operator",
       OP_BITWISENOT,
       {T(kFloat), T(kBool)},
       general("~ float64", "(~ int64)")},
      {"x between 'a' and 1",
       OP_BETWEEN,
       {T(kInt), T(kString), T(kInt)},
       "Your query attempts to do an operation 'int64 between string and int64', which is "
       "invalid because of the input types. The BETWEEN and NOT BETWEEN operands must all be the "
       "same type (though variation between int64 and float64 types is allowed)."},
      {"1.5 in (1, 2)",
       OP_IN,
       {T(kFloat), T(kInt), T(kInt)},
       "Your query attempts to do an operation 'float64 in (int64...)', which is invalid "
       "because you can only check for a matching type."},
      {"1 not in (1, 'a')",
       OP_NOTIN,
       {T(kInt), T(kInt), T(kString)},
       "Your query attempts to do an operation 'int64 not in (int64, string)', which is invalid "
       "because the types of the expression list must match."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every refusal here is kInvalidArgument and is matched on its full text.
    EXPECT_THAT(Operators().GetOperationType(c.op, c.operands),
                IsErrorWith(ErrorKind::kInvalidArgument, c.want));
  }
}

TEST(OperatorLibrary, RefusalIsPlacedAtTheNode) {
  auto q = std::make_shared<const std::string>("select\n  x = '{}%s'");
  Path at(NodeOrigin{q, 9, 0}, {"x"});
  const std::vector<DataTypePtr> operands = {T(kInt), T(kString)};
  EXPECT_THAT(Operators().GetOperationType(OP_EQUALS, operands, at),
              IsParseErrorAt(1, 2,
                             "Your query attempts to do an operation 'int64 = string', which is "
                             "invalid because of the input types. Valid signatures for that "
                             "operator are (comparable = comparable)."));
  // With a path, a valid operation still returns its type and no error.
  auto ok = Operators().GetOperationType(OP_EQUALS, std::vector<DataTypePtr>{T(kInt), T(kInt)}, at);
  ASSERT_THAT(ok, IsOk());
  EXPECT_EQ((*ok)->BaseType, kBool);
}

TEST(OperatorLibrary, UnknownCodeIsAnInternalError) {
  const std::vector<DataTypePtr> operands = {T(kInt)};
  // Codes outside the operator range are internal errors naming the code, not user-facing
  // refusals.
  EXPECT_THAT(Operators().GetOperationType(35, operands),
              IsErrorWith(ErrorKind::kInternal, "Invalid operator: 35"));
  EXPECT_THAT(Operators().GetOperationType(-1, operands),
              IsErrorWith(ErrorKind::kInternal, "Invalid operator: -1"));
}

TEST(OperatorLibrary, AbsentOperandTypesAreRefusedNotFollowed) {
  const std::vector<DataTypePtr> operands = {nullptr, T(kInt)};
  // A null operand type is printed as empty text, giving ' + int64', and the operation is refused
  // instead of failing.
  EXPECT_THAT(Operators().GetOperationType(OP_PLUS, operands),
              IsErrorWith(ErrorKind::kInvalidArgument,
                          "Your query attempts to do an operation ' + int64', which is invalid "
                          "because of the input types. Valid signatures for that operator are "
                          "(int64 + int64), (float64 + int64), (int64 + float64), (float64 + "
                          "float64)."));
  EXPECT_THAT(Operators().GetOperationType(OP_INUNNEST, operands),
              IsErrorWith(ErrorKind::kInvalidArgument,
                          "Your query attempts to do an operation ' in int64', which is invalid "
                          "because of the input types. Valid signatures for that operator are "
                          "(comparable in array)."));
}

// A parameter without a value stands for whatever its neighbours need.
TEST(OperatorLibrary, UnsuppliedParametersFitEveryOperator) {
  // A parameter takes whatever the other operands need, so the result follows them. @p + 1.5 gives
  // float64, while @a * @b and -@p give int64, the first matching row.
  ExpectTypes({
      {"x = @p", OP_EQUALS, {T(kInt), Param()}, "bool"},
      {"@p < d", OP_LESSTHAN, {Param(), T(kDate)}, "bool"},
      {"@p + 1.5", OP_PLUS, {Param(), T(kFloat)}, "float64"},
      {"@a * @b", OP_MULTIPLY, {Param(), Param()}, "int64"},
      {"-@p", OP_MINUS, {Param()}, "int64"},
      {"~@p", OP_BITWISENOT, {Param()}, "int64"},
      {"@p is true", OP_ISTRUE, {Param()}, "bool"},
      {"not @p", OP_NOT, {Param()}, "bool"},
      {"@p is null", OP_ISNULL, {Param()}, "bool"},
      {"@a = @b", OP_EQUALS, {Param(), Param()}, "bool"},
      {"s like @p", OP_LIKE, {T(kString), Param()}, "bool"},
      {"x between @a and 2.5", OP_BETWEEN, {T(kInt), Param(), T(kFloat)}, "bool"},
      {"@p between 'a' and 'b'", OP_NOTBETWEEN, {Param(), T(kString), T(kString)}, "bool"},
      {"x in (@p, 1)", OP_IN, {T(kInt), Param(), T(kInt)}, "bool"},
      {"@p in (1, 2)", OP_NOTIN, {Param(), T(kInt), T(kInt)}, "bool"},
      {"@p in unnest(dates)", OP_INUNNEST, {Param(), Array(kDate)}, "bool"},
      {"d in unnest(@p)", OP_NOTINUNNEST, {T(kDate), Param()}, "bool"},
      {"@p in (select x)", OP_INSUBQUERY, {Param(), T(kString)}, "bool"},
      {"b and @p", OP_AND, {T(kBool), Param()}, "bool"},
  });
  // An operation that no value could make valid is still refused, naming the
  // parameter's type as null.
  EXPECT_THAT(Operators().GetOperationType(OP_PLUS, std::vector<DataTypePtr>{T(kString), Param()}),
              IsErrorWith(ErrorKind::kInvalidArgument,
                          "Your query attempts to do an operation 'string + null', which is "
                          "invalid because of the input types. Valid signatures for that "
                          "operator are (int64 + int64), (float64 + int64), (int64 + float64), "
                          "(float64 + float64)."));
}

// Operator expressions written in a query: the refusal is placed at the
// operator expression itself, and the operands' types come from the text.
TEST(OperatorLibrary, OperationsWrittenInAQuery) {
  auto general = [](const std::string& operation, const std::string& valid) {
    return "Your query attempts to do an operation '" + operation +
           "', which is invalid because of the input types. Valid signatures for that operator "
           "are " +
           valid + ".";
  };
  const std::string between =
      "', which is invalid because of the input types. The BETWEEN and NOT BETWEEN operands must "
      "all be the same type (though variation between int64 and float64 types is allowed).";
  struct Case {
    // Columns count from the start of "select ", so 7 is the first character of the expression.
    const char* text;  // after "select "
    int col;
    std::string message;
  };
  // The fixture's columns have the types the messages name: s is a string, a is an int64, d is a
  // date, ts is a timestamp, arr is an array of int64, and flag is a bool.
  const Case refused[] = {
      {"~1.5", 7, general("~ float64", "(~ int64)")},
      {"s = 1", 7, general("string = int64", "(comparable = comparable)")},
      // "<>" is written as "!=".
      {"a = 1 AND s <> 1", 17, general("string != int64", "(comparable != comparable)")},
      {"d < ts", 7, general("date < timestamp", "(any_except_container < any_except_container)")},
      {"arr >= arr", 7,
       general("array<int64> >= array<int64>", "(any_except_container >= any_except_container)")},
      {"a = NULL", 7, general("int64 = null", "(comparable = comparable)")},
      {"1 IS TRUE", 7, general("int64 is true", "(bool is true)")},
      {"NOT a", 7, general("not int64", "(not bool)")},
      {"-s", 7,
       general("-string",
               "(int64 - int64), (float64 - int64), (int64 - float64), (float64 - float64), "
               "(-int64), (-float64)")},
      {"s NOT LIKE b'x'", 7,
       general("string not like bytes", "(string not like string), (bytes not like bytes)")},
      {"flag OR 1", 7, general("bool or int64", "(bool or bool)")},
      {"a << 1.5", 7, general("int64 << float64", "(int64 << int64)")},
      {"s IN UNNEST([ts])", 7, general("string in array<timestamp>", "(comparable in array)")},
      {"a NOT IN (SELECT s FROM t)", 7,
       general("int64 not in string", "(comparable not in comparable)")},
      {"a BETWEEN 'a' AND 1", 7,
       "Your query attempts to do an operation 'int64 between string "
       "and int64" +
           between},
      {"a NOT BETWEEN d AND ts", 7,
       "Your query attempts to do an operation 'int64 not between "
       "date and timestamp" +
           between},
      {"1.5 IN (1, 2)", 7,
       "Your query attempts to do an operation 'float64 in (int64...)', which is invalid because "
       "you can only check for a matching type."},
      {"a NOT IN (1, 'a')", 7,
       "Your query attempts to do an operation 'int64 not in (int64, string)', which is invalid "
       "because the types of the expression list must match."},
  };
  // One fixture serves every case, so each Check must not depend on an earlier one.
  testing::ExpressionFixture f;
  for (const Case& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(f.Check(c.text), IsParseErrorAt(0, c.col, c.message));
  }

  struct Typed {
    const char* text;
    BaseDataType want;
  };
  const Typed accepted[] = {
      {"1 - 2.0", kFloat},
      {"-a", kInt},
      {"a / b", kFloat},
      {"d <= d", kBool},
      {"f > a", kBool},
      {"st = st", kBool},
      {"arr IS NULL", kBool},
      {"NULL IS NOT NULL", kBool},
      {"a BETWEEN 1 AND 2.5", kBool},
      {"1 IN (1, 2.5)", kBool},
      {"d IN UNNEST([ts])", kBool},
      {"a IN (SELECT f FROM t)", kBool},
  };
  for (const Typed& c : accepted) {
    SCOPED_TRACE(c.text);
    // The expression's type comes back from the same Check call that places refusals.
    auto type = f.Check(c.text);
    ASSERT_THAT(type, IsOk());
    EXPECT_EQ((*type)->BaseType, c.want);
  }
}

TEST(OperatorHash, UnsignedShiftsByEightBits) {
  const BaseDataType two[] = {kInt, kFloat};
  // The operator sits above the operands, and each operand takes one byte in order, with the last
  // operand in the lowest byte. Plus is code 11 in the spelling table, so its key is 11 shifted up
  // 16 bits over the two operand bytes.
  EXPECT_EQ(operatorHash(OP_PLUS, two), (11ULL << 16) | (3ULL << 8) | 4ULL);
  // Long keys shift bits out at the top instead of overflowing.
  const std::vector<BaseDataType> many(9, common::DataTypeMatching);
  EXPECT_EQ(operatorHash(OP_OR, many), 0x1414141414141414ULL);
}

}  // namespace
}  // namespace halvane::sql
