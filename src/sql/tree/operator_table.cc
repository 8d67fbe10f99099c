// The operator library's fixed tables.
#include <array>
#include <span>
#include <string_view>

#include "sql/tree/operator.h"

namespace halvane::sql {
namespace {

using common::DataTypeAny;
using common::DataTypeArray;
using common::DataTypeBool;
using common::DataTypeBytes;
using common::DataTypeComparable;
using common::DataTypeFloat64;
using common::DataTypeInt64;
using common::DataTypeNone;
using common::DataTypeNotContainer;
using common::DataTypeString;

// These short names for the type classes keep the signature rows aligned column by column. Each
// row is an operator code, an operand count, three operand slots and a result type.
constexpr auto kAny = DataTypeAny;
constexpr auto kCmp = DataTypeComparable;
constexpr auto kNoC = DataTypeNotContainer;
constexpr auto kNo = DataTypeNone;  // unused operand slot

// clang-format off
constexpr std::array<OperationSignature, 49> kSignatures = {{
    {OP_PLUS,                 2, {DataTypeInt64,   DataTypeInt64,   kNo}, DataTypeInt64},
    {OP_PLUS,                 2, {DataTypeFloat64, DataTypeInt64,   kNo}, DataTypeFloat64},
    {OP_PLUS,                 2, {DataTypeInt64,   DataTypeFloat64, kNo}, DataTypeFloat64},
    {OP_PLUS,                 2, {DataTypeFloat64, DataTypeFloat64, kNo}, DataTypeFloat64},
    {OP_MINUS,                2, {DataTypeInt64,   DataTypeInt64,   kNo}, DataTypeInt64},
    {OP_MINUS,                2, {DataTypeFloat64, DataTypeInt64,   kNo}, DataTypeFloat64},
    {OP_MINUS,                2, {DataTypeInt64,   DataTypeFloat64, kNo}, DataTypeFloat64},
    {OP_MINUS,                2, {DataTypeFloat64, DataTypeFloat64, kNo}, DataTypeFloat64},
    {OP_MULTIPLY,             2, {DataTypeInt64,   DataTypeInt64,   kNo}, DataTypeInt64},
    {OP_MULTIPLY,             2, {DataTypeFloat64, DataTypeInt64,   kNo}, DataTypeFloat64},
    {OP_MULTIPLY,             2, {DataTypeInt64,   DataTypeFloat64, kNo}, DataTypeFloat64},
    {OP_MULTIPLY,             2, {DataTypeFloat64, DataTypeFloat64, kNo}, DataTypeFloat64},
    {OP_DIVIDE,               2, {DataTypeInt64,   DataTypeInt64,   kNo}, DataTypeFloat64},
    {OP_DIVIDE,               2, {DataTypeFloat64, DataTypeInt64,   kNo}, DataTypeFloat64},
    {OP_DIVIDE,               2, {DataTypeInt64,   DataTypeFloat64, kNo}, DataTypeFloat64},
    {OP_DIVIDE,               2, {DataTypeFloat64, DataTypeFloat64, kNo}, DataTypeFloat64},
    {OP_MINUS,                1, {DataTypeInt64,   kNo,             kNo}, DataTypeInt64},
    {OP_MINUS,                1, {DataTypeFloat64, kNo,             kNo}, DataTypeFloat64},
    {OP_BITWISENOT,           1, {DataTypeInt64,   kNo,             kNo}, DataTypeInt64},
    {OP_BITWISELEFTSHIFT,     2, {DataTypeInt64,   DataTypeInt64,   kNo}, DataTypeInt64},
    {OP_BITWISERIGHTSHIFT,    2, {DataTypeInt64,   DataTypeInt64,   kNo}, DataTypeInt64},
    {OP_BITWISEAND,           2, {DataTypeInt64,   DataTypeInt64,   kNo}, DataTypeInt64},
    {OP_BITWISEXOR,           2, {DataTypeInt64,   DataTypeInt64,   kNo}, DataTypeInt64},
    {OP_BITWISEOR,            2, {DataTypeInt64,   DataTypeInt64,   kNo}, DataTypeInt64},
    {OP_EQUALS,               2, {kCmp,            kCmp,            kNo}, DataTypeBool},
    {OP_NOTEQUALTO,           2, {kCmp,            kCmp,            kNo}, DataTypeBool},
    {OP_LESSTHAN,             2, {kNoC,            kNoC,            kNo}, DataTypeBool},
    {OP_GREATERTHAN,          2, {kNoC,            kNoC,            kNo}, DataTypeBool},
    {OP_LESSTHANOREQUALTO,    2, {kNoC,            kNoC,            kNo}, DataTypeBool},
    {OP_GREATERTHANOREQUALTO, 2, {kNoC,            kNoC,            kNo}, DataTypeBool},
    {OP_LIKE,                 2, {DataTypeString,  DataTypeString,  kNo}, DataTypeBool},
    {OP_LIKE,                 2, {DataTypeBytes,   DataTypeBytes,   kNo}, DataTypeBool},
    {OP_NOTLIKE,              2, {DataTypeString,  DataTypeString,  kNo}, DataTypeBool},
    {OP_NOTLIKE,              2, {DataTypeBytes,   DataTypeBytes,   kNo}, DataTypeBool},
    {OP_ISNULL,               1, {kAny,            kNo,             kNo}, DataTypeBool},
    {OP_ISNOTNULL,            1, {kAny,            kNo,             kNo}, DataTypeBool},
    {OP_ISTRUE,               1, {DataTypeBool,    kNo,             kNo}, DataTypeBool},
    {OP_ISNOTTRUE,            1, {DataTypeBool,    kNo,             kNo}, DataTypeBool},
    {OP_ISFALSE,              1, {DataTypeBool,    kNo,             kNo}, DataTypeBool},
    {OP_ISNOTFALSE,           1, {DataTypeBool,    kNo,             kNo}, DataTypeBool},
    {OP_NOT,                  1, {DataTypeBool,    kNo,             kNo}, DataTypeBool},
    {OP_AND,                  2, {DataTypeBool,    DataTypeBool,    kNo}, DataTypeBool},
    {OP_OR,                   2, {DataTypeBool,    DataTypeBool,    kNo}, DataTypeBool},
    {OP_BETWEEN,              3, {kCmp,            kCmp,            kCmp}, DataTypeBool},
    {OP_NOTBETWEEN,           3, {kCmp,            kCmp,            kCmp}, DataTypeBool},
    {OP_INSUBQUERY,           2, {kCmp,            kCmp,            kNo}, DataTypeBool},
    {OP_NOTINSUBQUERY,        2, {kCmp,            kCmp,            kNo}, DataTypeBool},
    {OP_INUNNEST,             2, {kCmp,            DataTypeArray,   kNo}, DataTypeBool},
    {OP_NOTINUNNEST,          2, {kCmp,            DataTypeArray,   kNo}, DataTypeBool},
}};

// Maps each symbolic input spelling to its operator code. "-" has a single row, yet OP_MINUS has
// both one-operand and two-operand signatures, so the operand count, not the spelling, tells
// negation from subtraction. "!=" and "<>" both map to OP_NOTEQUALTO.
constexpr std::array<OperatorSpelling, 17> kSymbolic = {{
    {"-",  OP_MINUS},
    {"~",  OP_BITWISENOT},
    {"*",  OP_MULTIPLY},
    {"/",  OP_DIVIDE},
    {"+",  OP_PLUS},
    {"<<", OP_BITWISELEFTSHIFT},
    {">>", OP_BITWISERIGHTSHIFT},
    {"&",  OP_BITWISEAND},
    {"^",  OP_BITWISEXOR},
    {"|",  OP_BITWISEOR},
    {"=",  OP_EQUALS},
    {"<",  OP_LESSTHAN},
    {">",  OP_GREATERTHAN},
    {"<=", OP_LESSTHANOREQUALTO},
    {">=", OP_GREATERTHANOREQUALTO},
    {"!=", OP_NOTEQUALTO},
    {"<>", OP_NOTEQUALTO},
}};

// A spelling of several words is stored with a single space between them, as in "is not null". IN
// and NOT IN map only to OP_IN and OP_NOTIN.
constexpr std::array<OperatorSpelling, 15> kWords = {{
    {"like",         OP_LIKE},
    {"not like",     OP_NOTLIKE},
    {"between",      OP_BETWEEN},
    {"not between",  OP_NOTBETWEEN},
    {"in",           OP_IN},
    {"not in",       OP_NOTIN},
    {"is null",      OP_ISNULL},
    {"is not null",  OP_ISNOTNULL},
    {"is true",      OP_ISTRUE},
    {"is not true",  OP_ISNOTTRUE},
    {"is false",     OP_ISFALSE},
    {"is not false", OP_ISNOTFALSE},
    {"not",          OP_NOT},
    {"and",          OP_AND},
    {"or",           OP_OR},
}};

// Written out rather than inverted from the two maps above: inverting them
// would let "<>" win for OP_NOTEQUALTO, and the subquery and UNNEST forms of
// IN have no input spelling of their own.
constexpr std::array<const char*, kOperatorCount> kCodeSpellings = {
    "~",             // OP_BITWISENOT
    "not",           // OP_NOT
    "is null",       // OP_ISNULL
    "is not null",   // OP_ISNOTNULL
    "is true",       // OP_ISTRUE
    "is not true",   // OP_ISNOTTRUE
    "is false",      // OP_ISFALSE
    "is not false",  // OP_ISNOTFALSE
    "-",             // OP_MINUS
    "*",             // OP_MULTIPLY
    "/",             // OP_DIVIDE
    "+",             // OP_PLUS
    "<<",            // OP_BITWISELEFTSHIFT
    ">>",            // OP_BITWISERIGHTSHIFT
    "&",             // OP_BITWISEAND
    "^",             // OP_BITWISEXOR
    "|",             // OP_BITWISEOR
    "=",             // OP_EQUALS
    "<",             // OP_LESSTHAN
    ">",             // OP_GREATERTHAN
    "<=",            // OP_LESSTHANOREQUALTO
    ">=",            // OP_GREATERTHANOREQUALTO
    "!=",            // OP_NOTEQUALTO
    "like",          // OP_LIKE
    "not like",      // OP_NOTLIKE
    "between",       // OP_BETWEEN
    "not between",   // OP_NOTBETWEEN
    "in",            // OP_IN
    "not in",        // OP_NOTIN
    "not in",        // OP_NOTINSUBQUERY
    "in",            // OP_INSUBQUERY
    "in",            // OP_INUNNEST
    "not in",        // OP_NOTINUNNEST
    "and",           // OP_AND
    "or",            // OP_OR
};
// clang-format on

// Every input spelling but "<>" is also the spelling written for its code.
constexpr bool SpellingsAgree(std::span<const OperatorSpelling> rows) {
  // Each row is checked against kCodeSpellings at the row's operator code, so that array must be
  // ordered by code value, as the comments beside its entries show. For example, {"<=",
  // OP_LESSTHANOREQUALTO} needs kCodeSpellings[OP_LESSTHANOREQUALTO] to be "<=". A misplaced entry
  // there makes this return false.
  for (const OperatorSpelling& row : rows) {
    // kCodeSpellings writes "!=" for OP_NOTEQUALTO, so the second input spelling is skipped rather
    // than failing the check.
    if (std::string_view(row.Text) == "<>") continue;
    // Both sides are made string_views so the characters are compared; comparing the two const
    // char* values directly would compare addresses.
    if (std::string_view(row.Text) != kCodeSpellings[row.Operator]) return false;
  }
  return true;
}
// Both checks run at compile time, so a spelling table that drifts from kCodeSpellings stops the
// build.
static_assert(SpellingsAgree(kSymbolic), "symbolic spellings match the written ones");
static_assert(SpellingsAgree(kWords), "word spellings match the written ones");

// The code indexes per-operator tables such as kCodeSpellings, so it must lie in [0,
// kOperatorCount). The count runs from 1 to 3 because there are three slots, and every slot past
// the count must be kNo. For OP_NOT, with count 1, slots 1 and 2 must both be kNo.
constexpr bool SignaturesWellFormed() {
  for (const OperationSignature& s : kSignatures) {
    if (s.Operator < 0 || s.Operator >= kOperatorCount) return false;
    if (s.OperandCount < 1 || s.OperandCount > 3) return false;
    for (int i = s.OperandCount; i < 3; ++i) {
      if (s.Operands[i] != kNo) return false;
    }
  }
  return true;
}
// A row added with a wrong count, an out-of-range code or a stray type in an unused slot fails
// here, at compile time.
static_assert(SignaturesWellFormed(), "signatures name real operators and fill their slots");

}  // namespace

// The tables are namespace-scope constexpr arrays, so these spans stay valid for the whole
// program. kSignatures keeps several rows per operator in table order: four for OP_PLUS and six
// for OP_MINUS.
std::span<const OperationSignature> OperationSignatures() { return kSignatures; }
std::span<const OperatorSpelling> SymbolicOperatorSpellings() { return kSymbolic; }
std::span<const OperatorSpelling> WordOperatorSpellings() { return kWords; }
// This is indexed by operator code. The subquery and UNNEST forms of IN reuse the "in" and "not
// in" text, so an operator code cannot be recovered from its written spelling.
std::span<const char* const> OperatorCodeSpellings() { return kCodeSpellings; }

}  // namespace halvane::sql
