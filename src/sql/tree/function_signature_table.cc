// The dialect's function signatures, one row per function name. The
// interval forms, DATE_DIFF and DATE_TRUNC carry their date part outside the
// argument list, so their rows list only the value arguments;
// timestamp_diff and timestamp_trunc take theirs as a date_part literal.
#include <algorithm>
#include <array>

#include "sql/tree/function_signature.h"

namespace halvane::sql {
namespace {

using common::BaseDataType;
using ArgumentList = FunctionSignature::ArgumentList;

// Short names keep each row of the table on one line. The concrete types through kArray are
// compared for equality by matchTypes, so an int64 argument fits kInt but not kFloat, which is why
// numeric rows list both.
constexpr BaseDataType kBool = common::DataTypeBool;
constexpr BaseDataType kInt = common::DataTypeInt64;
constexpr BaseDataType kFloat = common::DataTypeFloat64;
constexpr BaseDataType kString = common::DataTypeString;
constexpr BaseDataType kBytes = common::DataTypeBytes;
constexpr BaseDataType kDate = common::DataTypeDate;
constexpr BaseDataType kTs = common::DataTypeTimestamp;
// As an argument entry it accepts any array, because matchTypes compares base types only; as an
// output it is paired with the element type given in Row's output_array.
constexpr BaseDataType kArray = common::DataTypeArray;
// Matched like a concrete type: only an argument whose base type is the date part itself fits this
// entry.
constexpr BaseDataType kPart = common::DataTypeDatePart;
// kAny through kNotStruct are wildcards that matchTypes answers by a property of the argument,
// e.g. kNotArray accepts an int64 or a struct but refuses an array. Lists holding them are keyed
// by the wildcard in the exact map.
constexpr BaseDataType kAny = common::DataTypeAny;
constexpr BaseDataType kNotContainer = common::DataTypeNotContainer;
constexpr BaseDataType kNotArray = common::DataTypeNotArray;
constexpr BaseDataType kNotStruct = common::DataTypeNotStruct;
// Used only as an output marker: the result takes the common type or the first argument's type,
// and as output_array the first argument's base type becomes the element.
constexpr BaseDataType kMatching = common::DataTypeMatching;
// As output_array it is the default and means no element type.
constexpr BaseDataType kNone = common::DataTypeNone;

// Holds the lists of one row with their count, so shared groups such as kNumber are written once
// and reused; Row copies both into the FunctionSignature. Unused slots stay value-initialized and
// are hidden by the count.
struct ArgumentLists {
  size_t Size = 0;
  std::array<ArgumentList, FunctionSignature::kMaxLists> Lists{};
};

// Builds one argument list; the static_assert refuses more than kMaxArguments (3) entries at
// compile time. Entries() exposes only the first Size entries, e.g. Args(kInt, kInt) has Size 2
// and one unused slot.
template <typename... T>
constexpr ArgumentList Args(T... types) {
  static_assert(sizeof...(T) <= FunctionSignature::kMaxArguments);
  return ArgumentList{sizeof...(T), {types...}};
}

// Builds the lists of one row, at most kMaxLists (6), as log uses in full. Lists() gives zero
// lists, which makes the row callable only without arguments, as current_timestamp is.
template <typename... T>
constexpr ArgumentLists Lists(T... lists) {
  static_assert(sizeof...(T) <= FunctionSignature::kMaxLists);
  return ArgumentLists{sizeof...(T), {lists...}};
}

// Optional row flags; the defaults give a fixed-count row whose arguments need no common type.
struct Flags {
  bool VarArgs = false;
  bool MatchArgs = false;
  size_t MatchArgsIndex = 0;
};
// Variadic only: the last entry of each list repeats for further arguments, as in concat.
constexpr Flags kV{true, false, 0};
// Fixed-count lists whose arguments from index on must share a common type, which a kMatching
// output returns. if uses 1 so that its bool condition stays out; ifnull and nullif use 0.
constexpr Flags M(size_t index) { return {false, true, index}; }
// Both at once: any number of arguments, all from index on sharing a common type, as in greatest,
// least and coalesce.
constexpr Flags VM(size_t index) { return {true, true, index}; }

// Fills FunctionSignature by aggregate initialization in its field order: name, list count, lists,
// output, array element, VarArgs, MatchArgs, MatchArgsIndex. The struct's fields must keep that
// order for these values to land in place.
constexpr FunctionSignature Row(std::string_view name, ArgumentLists lists, BaseDataType output,
                                BaseDataType output_array = kNone, Flags flags = {}) {
  return FunctionSignature{name,         lists.Size,    lists.Lists,     output,
                           output_array, flags.VarArgs, flags.MatchArgs, flags.MatchArgsIndex};
}
// Lets a row with flags but no array element skip output_array, e.g. Row("concat", kText,
// kMatching, kV); Flags does not convert to BaseDataType, so this overload is the one chosen.
constexpr FunctionSignature Row(std::string_view name, ArgumentLists lists, BaseDataType output,
                                Flags flags) {
  return Row(name, lists, output, kNone, flags);
}

// One int64 or one float64 argument. With a kMatching output, as in abs, the result keeps the
// argument's type; with kFloat it is float64 either way.
constexpr ArgumentLists kNumber = Lists(Args(kInt), Args(kFloat));
// All four int64/float64 pairs are listed separately, so each mixed call, e.g. pow(int64,
// float64), hits the exact map.
constexpr ArgumentLists kNumberPair =
    Lists(Args(kInt, kInt), Args(kInt, kFloat), Args(kFloat, kInt), Args(kFloat, kFloat));
constexpr ArgumentLists kText = Lists(Args(kString), Args(kBytes));
// Two arguments of the same text type; a string paired with a bytes argument matches neither list.
constexpr ArgumentLists kTextPair = Lists(Args(kString, kString), Args(kBytes, kBytes));
// Three arguments of the same text type, as regexp_replace and replace take.
constexpr ArgumentLists kTextTriple =
    Lists(Args(kString, kString, kString), Args(kBytes, kBytes, kBytes));
// Takes a string alone or with a second string, but bytes only as a pair, so trim with a single
// bytes argument matches no list.
constexpr ArgumentLists kTrim = Lists(Args(kString), Args(kString, kString), Args(kBytes, kBytes));

// clang-format off
constexpr std::array kFunctionSignatures = {
    Row("any_value",           Lists(Args(kAny)),                                          kMatching),
    Row("array_agg",           Lists(Args(kNotArray)),                                     kArray, kMatching),
    Row("avg",                 kNumber,                                                    kFloat),
    Row("bit_and",             Lists(Args(kInt)),                                          kInt),
    Row("bit_or",              Lists(Args(kInt)),                                          kInt),
    Row("bit_xor",             Lists(Args(kInt)),                                          kInt),
    Row("count",               Lists(Args(kAny)),                                          kInt),
    Row("logical_and",         Lists(Args(kBool)),                                         kBool),
    Row("logical_or",          Lists(Args(kBool)),                                         kBool),
    Row("max",                 Lists(Args(kNotContainer)),                                 kMatching),
    Row("min",                 Lists(Args(kNotContainer)),                                 kMatching),
    Row("string_agg",          Lists(Args(kString), Args(kString, kString),
                                     Args(kBytes), Args(kBytes, kBytes)),                  kMatching),
    Row("sum",                 kNumber,                                                    kMatching),
    Row("abs",                 kNumber,                                                    kMatching),
    Row("sign",                kNumber,                                                    kMatching),
    Row("is_inf",              kNumber,                                                    kBool),
    Row("is_nan",              kNumber,                                                    kBool),
    Row("ieee_divide",         kNumberPair,                                                kFloat),
    Row("sqrt",                kNumber,                                                    kFloat),
    Row("pow",                 kNumberPair,                                                kFloat),
    Row("power",               kNumberPair,                                                kFloat),
    Row("exp",                 kNumber,                                                    kFloat),
    Row("ln",                  kNumber,                                                    kFloat),
    Row("log",                 Lists(Args(kInt), Args(kFloat), Args(kInt, kInt),
                                     Args(kInt, kFloat), Args(kFloat, kInt),
                                     Args(kFloat, kFloat)),                                kFloat),
    Row("log10",               kNumber,                                                    kFloat),
    Row("greatest",            kNumber,                                                    kMatching, VM(0)),
    Row("least",               kNumber,                                                    kMatching, VM(0)),
    Row("div",                 Lists(Args(kInt, kInt)),                                    kInt),
    Row("mod",                 Lists(Args(kInt, kInt)),                                    kInt),
    Row("round",               Lists(Args(kInt), Args(kFloat), Args(kInt, kInt),
                                     Args(kFloat, kInt)),                                  kFloat),
    Row("trunc",               Lists(Args(kInt), Args(kFloat), Args(kInt, kInt),
                                     Args(kFloat, kInt)),                                  kFloat),
    Row("ceil",                kNumber,                                                    kFloat),
    Row("ceiling",             kNumber,                                                    kFloat),
    Row("floor",               kNumber,                                                    kFloat),
    Row("cos",                 kNumber,                                                    kFloat),
    Row("cosh",                kNumber,                                                    kFloat),
    Row("acos",                kNumber,                                                    kFloat),
    Row("acosh",               kNumber,                                                    kFloat),
    Row("sin",                 kNumber,                                                    kFloat),
    Row("sinh",                kNumber,                                                    kFloat),
    Row("asin",                kNumber,                                                    kFloat),
    Row("asinh",               kNumber,                                                    kFloat),
    Row("tan",                 kNumber,                                                    kFloat),
    Row("tanh",                kNumber,                                                    kFloat),
    Row("atan",                kNumber,                                                    kFloat),
    Row("atanh",               kNumber,                                                    kFloat),
    Row("atan2",               kNumberPair,                                                kFloat),
    Row("byte_length",         kText,                                                      kInt),
    Row("char_length",         Lists(Args(kString)),                                       kInt),
    Row("character_length",    Lists(Args(kString)),                                       kInt),
    Row("concat",              kText,                                                      kMatching, kV),
    Row("ends_with",           kTextPair,                                                  kBool),
    Row("length",              kText,                                                      kInt),
    Row("lower",               kText,                                                      kMatching),
    Row("ltrim",               kTrim,                                                      kMatching),
    Row("regexp_contains",     kTextPair,                                                  kBool),
    Row("regexp_extract",      kTextPair,                                                  kMatching),
    Row("regexp_extract_all",  kTextPair,                                                  kArray, kMatching),
    Row("regexp_replace",      kTextTriple,                                                kMatching),
    Row("replace",             kTextTriple,                                                kMatching),
    Row("rtrim",               kTrim,                                                      kMatching),
    Row("starts_with",         kTextPair,                                                  kBool),
    Row("substr",              Lists(Args(kString, kInt), Args(kString, kInt, kInt),
                                     Args(kBytes, kInt), Args(kBytes, kInt, kInt)),        kMatching),
    Row("trim",                kTrim,                                                      kMatching),
    Row("upper",               kText,                                                      kMatching),
    Row("array_length",        Lists(Args(kArray)),                                        kInt),
    Row("offset",              Lists(Args(kInt)),                                          kInt),
    Row("ordinal",             Lists(Args(kInt)),                                          kInt),
    Row("extract",             Lists(Args(kDate), Args(kTs)),                              kInt),
    Row("date",                Lists(Args(kInt, kInt, kInt), Args(kTs),
                                     Args(kTs, kString)),                                  kDate),
    Row("date_add",            Lists(Args(kDate, kInt)),                                   kDate),
    Row("date_sub",            Lists(Args(kDate, kInt)),                                   kDate),
    Row("date_diff",           Lists(Args(kDate, kDate)),                                  kInt),
    Row("date_trunc",          Lists(Args(kDate)),                                         kDate),
    Row("date_from_unix_date", Lists(Args(kInt)),                                          kDate),
    Row("format_date",         Lists(Args(kString, kDate)),                                kString),
    Row("parse_date",          Lists(Args(kString, kString)),                              kDate),
    Row("unix_date",           Lists(Args(kDate)),                                         kInt),
    Row("current_timestamp",   Lists(),                                                    kTs),
    Row("string",              Lists(Args(kTs), Args(kTs, kString)),                       kString),
    Row("timestamp",           Lists(Args(kString), Args(kString, kString), Args(kDate),
                                     Args(kDate, kString)),                                kTs),
    Row("timestamp_add",       Lists(Args(kTs, kInt)),                                     kTs),
    Row("timestamp_sub",       Lists(Args(kTs, kInt)),                                     kTs),
    Row("timestamp_diff",      Lists(Args(kTs, kTs, kPart)),                               kInt),
    Row("timestamp_trunc",     Lists(Args(kTs, kPart), Args(kTs, kPart, kString)),         kTs),
    Row("format_timestamp",    Lists(Args(kString, kTs), Args(kString, kTs, kString)),     kString),
    Row("timestamp_seconds",   Lists(Args(kInt)),                                          kTs),
    Row("timestamp_millis",    Lists(Args(kInt)),                                          kTs),
    Row("timestamp_micros",    Lists(Args(kInt)),                                          kTs),
    Row("unix_millis",         Lists(Args(kTs)),                                           kInt),
    Row("unix_micros",         Lists(Args(kTs)),                                           kInt),
    Row("if",                  Lists(Args(kBool, kAny, kAny)),                             kMatching, M(1)),
    Row("ifnull",              Lists(Args(kAny, kAny)),                                    kMatching, M(0)),
    Row("nullif",              Lists(Args(kNotStruct, kNotStruct)),                        kMatching, M(0)),
    Row("coalesce",            Lists(Args(kAny)),                                          kMatching, VM(0)),
};
// clang-format on

static_assert(kFunctionSignatures.size() == 95);
// Pins two rows to their positions, concat at 50 and if at 91. Adding or removing a row before
// either shifts it and fails compilation, so such edits must update these indexes.
static_assert(kFunctionSignatures[50].Name == "concat" && kFunctionSignatures[91].Name == "if");

// Compares every pair of names at compile time: 95 × 94 / 2 = 4465 comparisons. The lookups
// emplace by name and keep the first row seen, so a second row with the same name would be
// unreachable; the assertion refuses that at build time.
constexpr bool NamesAreUnique() {
  for (size_t i = 0; i < kFunctionSignatures.size(); ++i) {
    for (size_t j = i + 1; j < kFunctionSignatures.size(); ++j) {
      if (kFunctionSignatures[i].Name == kFunctionSignatures[j].Name) return false;
    }
  }
  return true;
}
static_assert(NamesAreUnique());

}  // namespace

// The table is a constexpr array with static storage, so the span, the row pointers and the
// string_view names kept by the lookup tables stay valid for the whole run.
std::span<const FunctionSignature> functionSignatures() { return kFunctionSignatures; }

}  // namespace halvane::sql
