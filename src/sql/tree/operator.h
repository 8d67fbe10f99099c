// The operator library: the dialect's operator codes, their spellings and
// positions, their type signatures, and the rule that types an operator
// applied to operand types. One library is built for the whole process on
// first use (Operators()) and only read afterwards, so any number of threads
// may use it at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/data_type.h"
#include "common/result.h"

namespace halvane::sql {

class AbstractAstNode;

// Operator codes of operator expressions. The numbers are fixed: the
// expression nodes store and hash them.
enum OperatorCode : int {
  OP_BITWISENOT = 0,
  OP_NOT = 1,
  OP_ISNULL = 2,
  OP_ISNOTNULL = 3,
  OP_ISTRUE = 4,
  OP_ISNOTTRUE = 5,
  OP_ISFALSE = 6,
  OP_ISNOTFALSE = 7,
  OP_MINUS = 8,  // subtraction, or negation with one operand
  OP_MULTIPLY = 9,
  OP_DIVIDE = 10,
  OP_PLUS = 11,
  OP_BITWISELEFTSHIFT = 12,
  OP_BITWISERIGHTSHIFT = 13,
  OP_BITWISEAND = 14,
  OP_BITWISEXOR = 15,
  OP_BITWISEOR = 16,
  OP_EQUALS = 17,
  OP_LESSTHAN = 18,
  OP_GREATERTHAN = 19,
  OP_LESSTHANOREQUALTO = 20,
  OP_GREATERTHANOREQUALTO = 21,
  OP_NOTEQUALTO = 22,
  OP_LIKE = 23,
  OP_NOTLIKE = 24,
  OP_BETWEEN = 25,     // value, low, high
  OP_NOTBETWEEN = 26,  // value, low, high
  OP_IN = 27,          // value, then the list items
  OP_NOTIN = 28,       // value, then the list items
  OP_NOTINSUBQUERY = 29,
  OP_INSUBQUERY = 30,
  OP_INUNNEST = 31,     // value, then the UNNEST operand as an array
  OP_NOTINUNNEST = 32,  // value, then the UNNEST operand as an array
  OP_AND = 33,
  OP_OR = 34,
};
inline constexpr int kOperatorCount = OP_OR + 1;

// Where an operator is written. OP_NOT is both a before and a middle
// operator; readers test the before position first.
constexpr bool IsBeforeOperator(int op) { return op == OP_BITWISENOT || op == OP_NOT; }
constexpr bool IsAfterOperator(int op) { return op >= OP_ISNULL && op <= OP_ISNOTFALSE; }
constexpr bool IsMiddleOperator(int op) { return op == OP_NOT || (op >= OP_MINUS && op <= OP_OR); }

// One accepted operand list of an operator. Operand codes may be the
// signature wildcards any, comparable and any_except_container.
struct OperationSignature {
  int Operator;
  int OperandCount;
  common::BaseDataType Operands[3];
  common::BaseDataType Output;

  std::span<const common::BaseDataType> OperandTypes() const {
    return std::span<const common::BaseDataType>(Operands, OperandCount);
  }
};

// A spelling that input may use for an operator.
struct OperatorSpelling {
  const char* Text;
  int Operator;
};

// The fixed tables: the 49 signatures in table order, the 17 symbolic and 15
// word spellings, and the spelling written for each code (indexed by code).
std::span<const OperationSignature> OperationSignatures();
std::span<const OperatorSpelling> SymbolicOperatorSpellings();
std::span<const OperatorSpelling> WordOperatorSpellings();
std::span<const char* const> OperatorCodeSpellings();

// The lookup key of an operator and operand base types: the code, then each
// type shifted in 8 bits at a time.
uint64_t operatorHash(int op, std::span<const common::BaseDataType> types);

class OperatorLibrary {
 public:
  OperatorLibrary();
  OperatorLibrary(const OperatorLibrary&) = delete;
  OperatorLibrary& operator=(const OperatorLibrary&) = delete;

  // The result type of `op` applied to operands of the given types. A refusal
  // is an invalid-argument error whose message names the operation and, when
  // signatures exist, lists them; an unknown code is an internal error.
  // A parameter without a value (UnsuppliedParameterType) stands for any
  // operand: it takes the type of another operand, or the operator's first
  // signature decides.
  common::Result<common::DataTypePtr> GetOperationType(
      int op, std::span<const common::DataTypePtr> operands) const;
  // The same, with a refusal placed at `at` as a parse error whose message is
  // the refusal's text as it stands.
  common::Result<common::DataTypePtr> GetOperationType(
      int op, std::span<const common::DataTypePtr> operands, const AbstractAstNode& at) const;

  // The spelling that generation and messages write; empty for unknown codes.
  const std::string& String(int op) const;
  // The operator's signatures as messages list them: "(int64 + int64), ...".
  const std::string& ValidSignatures(int op) const;

  const std::unordered_map<std::string, int>& GetStringToIntMap() const { return string_to_int_; }
  const std::unordered_map<std::string, int>& GetAlphanumericStringToIntMap() const {
    return alphanumeric_string_to_int_;
  }

 private:
  // The signature stored under operatorHash(op, types), when it is exactly
  // that operator and operand list.
  const OperationSignature* Find(int op, std::span<const common::BaseDataType> types) const;
  common::Result<common::DataTypePtr> TypeOperation(
      int op, std::span<const common::DataTypePtr> operands,
      std::span<const common::DataTypePtr> shown) const;

  std::unordered_map<std::string, int> string_to_int_;
  std::unordered_map<std::string, int> alphanumeric_string_to_int_;
  std::vector<std::string> int_to_string_;  // by code
  std::unordered_map<uint64_t, const OperationSignature*> hash_to_signature_;
  std::vector<std::string> operator_to_valid_signatures_;  // by code; empty: none
};

std::unique_ptr<OperatorLibrary> NewOperatorLibrary();

// The process-wide library.
const OperatorLibrary& Operators();

// The spelling of an operator code: Operators().String(op).
const std::string& intToString(int op);

// Texts of an operation for messages, in the operator's written layout:
// "int64 + int64", "-int64", "~ int64", "any is null",
// "comparable between comparable and comparable". The simple form names base
// types, the other writes whole types ("array<int64> = array<int64>").
std::string operationStringSimple(int op, std::span<const common::BaseDataType> types);
std::string operationString(int op, std::span<const common::DataTypePtr> types);

}  // namespace halvane::sql
