#include "sql/tree/operator.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "absl/container/inlined_vector.h"
#include "common/format.h"
#include "common/type_rules.h"
#include "sql/tree/ast.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

using common::BaseDataType;
using common::DataTypePtr;

// Valid codes run from 0 through kOperatorCount - 1. Every index into a per-code vector goes
// through this check first.
bool ValidOperator(int op) { return op >= 0 && op < kOperatorCount; }

// A null type maps to DataTypeNone, so a missing operand still yields a lookup key and is never
// dereferenced.
BaseDataType BaseOf(const DataTypePtr& t) {
  return t == nullptr ? common::DataTypeNone : t->BaseType;
}

// A null type counts as not comparable.
bool IsComparable(const DataTypePtr& t) { return t != nullptr && common::DataTypeIsComparable(*t); }

// Only these two bases count as numeric. BETWEEN lets them mix: an int64 value may lie between
// float64 bounds.
bool IsNumeric(BaseDataType t) {
  return t == common::DataTypeInt64 || t == common::DataTypeFloat64;
}

// Lays out operand texts as operator `op`, spelled `s`, is written.
std::string OperationText(int op, const std::string& s, const std::vector<std::string>& texts) {
  // An index past the end yields an empty text, so a short list still formats. BETWEEN with two
  // texts writes "x between y and ".
  auto text = [&texts](size_t i) -> const std::string& {
    static const std::string kMissing;
    return i < texts.size() ? texts[i] : kMissing;
  };
  // Negation must be tested before the general middle case, because OP_MINUS is also a middle
  // operator. It is written without a space: "-int64".
  if (op == OP_MINUS && texts.size() == 1) return common::Format("-{}", text(0));
  if (op == OP_MINUS) return common::Format("{} - {}", text(0), text(1));
  if (op == OP_BETWEEN || op == OP_NOTBETWEEN) {
    return common::Format("{} {} {} and {}", text(0), s, text(1), text(2));
  }
  // Tested before the middle case so that OP_NOT, which is both a before and a middle operator, is
  // always written as a prefix here: "not bool".
  if (IsBeforeOperator(op)) return common::Format("{} {}", s, text(0));
  if (IsAfterOperator(op)) return common::Format("{} {}", text(0), s);
  // Every remaining operator is written infix with two texts, e.g. "int64 + int64".
  return common::Format("{} {} {}", text(0), s, text(1));
}

std::vector<std::string> BaseTypeTexts(std::span<const BaseDataType> types) {
  std::vector<std::string> texts;
  for (BaseDataType t : types) texts.push_back(common::String(t));
  return texts;
}

// Stand-ins for parameters without a value: each takes the type of another
// operand, so that the operation is typed as it will be once a value is bound.
// Null when some operand has nothing to take its type from.
std::optional<std::vector<DataTypePtr>> StandIns(int op, std::span<const DataTypePtr> operands) {
  // Starts as a copy of the operand pointers; only entries that are unsupplied parameters get
  // replaced.
  std::vector<DataTypePtr> out(operands.begin(), operands.end());
  DataTypePtr donor;
  // The donor is the first operand that is neither null nor an unsupplied parameter. It stays null
  // when there is no such operand.
  for (const DataTypePtr& t : operands) {
    if (t != nullptr && !IsUnsuppliedParameterType(t)) {
      donor = t;
      break;
    }
  }
  const bool unnest = op == OP_INUNNEST || op == OP_NOTINUNNEST;
  for (size_t i = 0; i < out.size(); ++i) {
    if (!IsUnsuppliedParameterType(out[i])) continue;
    DataTypePtr stand_in;
    // In x IN UNNEST(a), an unknown value takes the element type of a known array operand 1: with
    // array<string>, the value becomes string.
    if (unnest && i == 0 && out.size() > 1 && !IsUnsuppliedParameterType(out[1]) &&
        BaseOf(out[1]) == common::DataTypeArray) {
      stand_in = out[1]->ArrayType;
    } else if (unnest && i == 1 && !IsUnsuppliedParameterType(out[0]) && out[0] != nullptr) {
      stand_in = common::NewArrayDataTypeWithDT(out[0]);
    } else if (!unnest) {
      stand_in = donor;
    }
    // Any operand left without a type makes the whole result empty, as in @a = @b. For UNNEST this
    // also covers an index beyond 1. The caller then falls back to the signature table.
    if (stand_in == nullptr) return std::nullopt;
    out[i] = std::move(stand_in);
  }
  return out;
}

}  // namespace

// The operator code sits in the top bits, and each type is shifted in 8 bits at a time. Operator
// 11 with types a and b gives (11 << 16) | (a << 8) | b. Operator 0 adds nothing, so its keys can
// match shorter lists of other operators. Find therefore rechecks each entry it looks up.
uint64_t operatorHash(int op, std::span<const BaseDataType> types) {
  uint64_t h = static_cast<uint64_t>(op);
  for (BaseDataType t : types) h = (h << 8) | static_cast<uint64_t>(t);
  return h;
}

std::string operationStringSimple(int op, std::span<const BaseDataType> types) {
  // An unknown code gives an empty text rather than an error.
  if (!ValidOperator(op)) return "";
  return OperationText(op, intToString(op), BaseTypeTexts(types));
}

std::string operationString(int op, std::span<const DataTypePtr> types) {
  if (!ValidOperator(op)) return "";
  std::vector<std::string> texts;
  // Whole types are written with ErrorString, so element types show, as in "array<int64>".
  for (const DataTypePtr& t : types) texts.push_back(common::ErrorString(t));
  return OperationText(op, intToString(op), texts);
}

// Both vectors are sized to kOperatorCount, so any code that passes ValidOperator can index them.
OperatorLibrary::OperatorLibrary()
    : int_to_string_(kOperatorCount), operator_to_valid_signatures_(kOperatorCount) {
  // If a text repeats, the later table entry overwrites the earlier one.
  for (const OperatorSpelling& s : SymbolicOperatorSpellings()) string_to_int_[s.Text] = s.Operator;
  for (const OperatorSpelling& s : WordOperatorSpellings()) {
    alphanumeric_string_to_int_[s.Text] = s.Operator;
  }
  const auto spellings = OperatorCodeSpellings();
  // Reads spellings[op] for each code; the code table must list at least kOperatorCount spellings,
  // in code order.
  for (int op = 0; op < kOperatorCount; ++op) int_to_string_[op] = spellings[op];

  for (const OperationSignature& s : OperationSignatures()) {
    // Stores a pointer into the fixed signature table. When two signatures share a key, the later
    // one wins the index.
    hash_to_signature_[operatorHash(s.Operator, s.OperandTypes())] = &s;
    std::string& list = operator_to_valid_signatures_[s.Operator];
    // The separator goes only between entries, giving "(int64 + int64), (float64 + float64)".
    if (!list.empty()) list += ", ";
    list += "(" +
            OperationText(s.Operator, int_to_string_[s.Operator], BaseTypeTexts(s.OperandTypes())) +
            ")";
  }
}

std::unique_ptr<OperatorLibrary> NewOperatorLibrary() {
  return std::make_unique<OperatorLibrary>();
}

const OperatorLibrary& Operators() {
  // A function-local static is built once even when the first calls race. The released library is
  // never deleted and stays valid until the process exits.
  static const OperatorLibrary* library = NewOperatorLibrary().release();
  return *library;
}

const std::string& intToString(int op) { return Operators().String(op); }

const std::string& OperatorLibrary::String(int op) const {
  // A static empty string lets an unknown code still return a reference.
  static const std::string kEmpty;
  return ValidOperator(op) ? int_to_string_[op] : kEmpty;
}

const std::string& OperatorLibrary::ValidSignatures(int op) const {
  static const std::string kEmpty;
  return ValidOperator(op) ? operator_to_valid_signatures_[op] : kEmpty;
}

const OperationSignature* OperatorLibrary::Find(int op, std::span<const BaseDataType> types) const {
  const auto it = hash_to_signature_.find(operatorHash(op, types));
  if (it == hash_to_signature_.end()) return nullptr;
  // Keys of different lengths can meet (operator 0 shifts into nothing), so
  // the key alone does not identify a signature.
  const OperationSignature* s = it->second;
  const auto want = s->OperandTypes();
  // A key match from a different operator or operand list is treated like no match at all.
  if (s->Operator != op || !std::equal(want.begin(), want.end(), types.begin(), types.end())) {
    return nullptr;
  }
  return s;
}

common::Result<DataTypePtr> OperatorLibrary::GetOperationType(
    int op, std::span<const DataTypePtr> operands) const {
  if (!ValidOperator(op)) {
    return common::Error::Internal(common::Format("Invalid operator: {}", op));
  }
  const bool has_unsupplied = std::any_of(
      operands.begin(), operands.end(), [](const auto& t) { return IsUnsuppliedParameterType(t); });
  // An IN list meets a parameter as it meets NULL; every other operator
  // types the parameter after the operands beside it.
  if (!has_unsupplied || op == OP_IN || op == OP_NOTIN) {
    return TypeOperation(op, operands, operands);
  }
  if (auto stand_ins = StandIns(op, operands)) return TypeOperation(op, *stand_ins, operands);
  // The first signature in table order with this operator and operand count decides the output
  // type.
  for (const OperationSignature& s : OperationSignatures()) {
    if (s.Operator == op && static_cast<size_t>(s.OperandCount) == operands.size()) {
      return common::NewDataType(s.Output);
    }
  }
  // No signature of this length exists, so the raw operands go through the normal path and produce
  // its usual refusal.
  return TypeOperation(op, operands, operands);
}

common::Result<DataTypePtr> OperatorLibrary::GetOperationType(int op,
                                                              std::span<const DataTypePtr> operands,
                                                              const AbstractAstNode& at) const {
  auto type = GetOperationType(op, operands);
  // Only invalid-argument refusals are placed at the node. Internal errors and successes pass
  // through unchanged.
  if (type.ok() || type.error().kind() != common::ErrorKind::kInvalidArgument) return type;
  return at.Errorf("{}", type.error().message());
}

// Types `operands`; messages describe `shown`, the operands as the query has
// them.
common::Result<DataTypePtr> OperatorLibrary::TypeOperation(
    int op, std::span<const DataTypePtr> operands, std::span<const DataTypePtr> shown) const {
  // Operations have one to three operands.
  using BaseTypes = absl::InlinedVector<BaseDataType, 3>;
  BaseTypes bases;
  for (const DataTypePtr& t : operands) bases.push_back(BaseOf(t));
  const std::string& spelling = String(op);

  if (op == OP_BETWEEN || op == OP_NOTBETWEEN) {
    // An empty operand list never matches. Passing this check does not return a type; the
    // signature lookup below still applies.
    bool match = !bases.empty();
    for (size_t i = 1; i < bases.size(); ++i) {
      match = match && (IsNumeric(bases[0]) ? IsNumeric(bases[i]) : bases[i] == bases[0]);
    }
    if (!match) {
      return common::Error::InvalidArgument(common::Format(
          "Your query attempts to do an operation '{}', which is invalid because of the input "
          "types. The BETWEEN and NOT BETWEEN operands must all be the same type (though "
          "variation between int64 and float64 types is allowed).",
          operationString(op, shown)));
    }
  }

  if (op == OP_IN || op == OP_NOTIN) {
    // Operand 0 is the value; every later operand is a list item. The list must share one
    // compatible type, the value must coerce to it, and the result is bool without any signature
    // lookup.
    if (operands.empty()) return common::Error::Internal("IN without a value");
    const auto items = operands.subspan(1);
    auto common_type = common::CompatibleDataTypes(items);
    if (!common_type.ok()) {
      return common::Error::InvalidArgument(common::Format(
          "Your query attempts to do an operation '{} {} ({})', which is invalid because the "
          "types of the expression list must match.",
          common::ErrorString(shown[0]), spelling,
          common::DataTypeSliceErrorString(shown.subspan(1))));
    }
    if (common::CompatibleDataTypePairCoerceable(operands[0], *common_type, false, true) ==
        nullptr) {
      return common::Error::InvalidArgument(common::Format(
          "Your query attempts to do an operation '{} {} ({}...)', which is invalid because you "
          "can only check for a matching type.",
          common::ErrorString(shown[0]), spelling, common::ErrorString(*common_type)));
    }
    return common::NewDataType(common::DataTypeBool);
  }

  const size_t n = bases.size();
  const bool all_comparable = n > 0 && std::all_of(operands.begin(), operands.end(), IsComparable);
  const bool all_scalar = n > 0 && std::all_of(bases.begin(), bases.end(), [](BaseDataType t) {
                            // Relies on the scalar bases lying contiguously from Bool to Timestamp
                            // in the BaseDataType order.
                            return t >= common::DataTypeBool && t <= common::DataTypeTimestamp;
                          });
  // True only when all operands have one compatible type; both wildcard lookups below require it.
  const bool share_type = common::CompatibleDataTypeSlice(operands) != nullptr;
  const bool unnest = op == OP_INUNNEST || op == OP_NOTINUNNEST;
  // For UNNEST, a found signature counts only if operand 1 is an array whose element supertype
  // equals the value's supertype.
  auto counts = [&](const OperationSignature* s) {
    if (s == nullptr) return false;
    if (!unnest) return true;
    if (bases.empty()) return false;
    const DataTypePtr& array = operands.size() > 1 ? operands[1] : nullptr;
    if (array == nullptr || array->BaseType != common::DataTypeArray) return false;
    // An empty array holds nothing of another type.
    if (common::HasUnknownElement(*array)) return true;
    return common::TypeToSuperType(bases[0]) == common::TypeToSuperType(array->ArrayType->BaseType);
  };

  // Lookups run from exact base types to wildcards, and each later one runs only if the earlier
  // ones failed. A single operand tries `any`, as for IS NULL. Comparable operands of one common
  // type try all-comparable. Scalar operands of one common type try all-not-container. Last, a
  // comparable first operand is widened alone, keeping the other bases exact.
  const OperationSignature* found = Find(op, bases);
  if (!counts(found) && n == 1) found = Find(op, BaseTypes{common::DataTypeAny});
  if (!counts(found) && all_comparable && share_type) {
    found = Find(op, BaseTypes(n, common::DataTypeComparable));
  }
  if (!counts(found) && all_scalar && share_type) {
    found = Find(op, BaseTypes(n, common::DataTypeNotContainer));
  }
  if (!counts(found) && n > 0 && IsComparable(operands[0])) {
    BaseTypes keyed = bases;
    keyed[0] = common::DataTypeComparable;
    found = Find(op, keyed);
  }
  // The signature's output base type is wrapped in a fresh DataType.
  if (counts(found)) return common::NewDataType(found->Output);

  // The refusal lists the operator's signatures, which is empty text when the operator has none.
  return common::Error::InvalidArgument(common::Format(
      "Your query attempts to do an operation '{}', which is invalid because of the input types. "
      "Valid signatures for that operator are {}.",
      operationString(op, shown), ValidSignatures(op)));
}

}  // namespace halvane::sql
