// The function signature library: the dialect's 95 functions with the
// argument lists each accepts and the type it returns, the name sets that
// function-call checks read, and the rule that types a call from its argument
// types. Function-call nodes place the messages of these lookups at their own
// position.
//
// Every table here is built once (function-local statics) and read-only
// afterwards, so the lookups are safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/data_type.h"
#include "common/result.h"

namespace halvane::sql {

// One row of the signature table: one function name with every argument list
// it accepts.
struct FunctionSignature {
  static constexpr size_t kMaxLists = 6;
  static constexpr size_t kMaxArguments = 3;

  // One accepted argument list; each entry is a value type or a signature
  // wildcard (any, any_except_container, date_part, ...).
  struct ArgumentList {
    size_t Size = 0;
    std::array<common::BaseDataType, kMaxArguments> Types{};

    std::span<const common::BaseDataType> Entries() const { return {Types.data(), Size}; }
  };

  std::string_view Name;  // lower case
  size_t NumLists = 0;
  std::array<ArgumentList, kMaxLists> Lists{};
  // DataTypeMatching: the matched arguments' common type, or the first
  // argument's type. DataTypeArray: an array of OutputArrayType.
  common::BaseDataType OutputType = common::DataTypeNone;
  // Element of an array result; DataTypeMatching is the first argument's base
  // type, DataTypeNone no element type.
  common::BaseDataType OutputArrayType = common::DataTypeNone;
  bool VarArgs = false;    // the last entry of a list repeats for further arguments
  bool MatchArgs = false;  // the arguments from MatchArgsIndex on share a common type
  size_t MatchArgsIndex = 0;

  std::span<const ArgumentList> InputTypes() const { return {Lists.data(), NumLists}; }
};

// The 95 rows in table order.
std::span<const FunctionSignature> functionSignatures();
// The row of a name, or null.
const FunctionSignature* nameToFunctionSignature(std::string_view name);

// The names a generic call may use: every row's name, "strpos" and
// "unix_seconds" (the last two have no row).
const std::unordered_set<std::string_view>& GenericFunctionNames();
// Functions whose NULL arguments are typed like any other argument.
const std::unordered_set<std::string_view>& allowsNullArgs();
// The aggregate functions.
const std::unordered_set<std::string_view>& aggregationFunctionNames();

// The type of a call of `name` with arguments of `types` (an absent type is
// read as a type of base type none). Errors, as plain messages:
// "No function named %s." and the no-signature message listing the row's
// signatures. A NULL argument gives a NULL result without further check,
// except for the functions of allowsNullArgs; the name and the number of
// arguments are checked before that.
common::Result<common::DataTypePtr> getFunctionType(std::string_view name,
                                                    std::span<const common::DataTypePtr> types);

// Whether `row` accepts the argument types, and the common type of the
// arguments that the row's MatchArgs concerns (null when it has none).
struct SignatureMatch {
  bool Matched = false;
  common::DataTypePtr Common;
};
SignatureMatch functionLookupMatchesSignature(std::string_view name,
                                              std::span<const common::DataTypePtr> types,
                                              const FunctionSignature& row);

// Whether one argument type fits one entry of an argument list.
bool matchTypes(const common::DataTypePtr& type, common::BaseDataType entry);

// "name(int64, array<string>)": the call as messages show it.
std::string functionLookupToString(std::string_view name,
                                   std::span<const common::DataTypePtr> types);
// The row's signatures for messages: "concat(string...), concat(bytes...)".
std::string functionSignatureToString(const FunctionSignature& row);

// The no-signature message for a call whose argument types are not known:
// each argument shows the base-type name of a literal argument and nothing
// for any other (DataTypeNone in `literal_types`), as in
// "timestamp_trunc(, string)".
std::string getFunctionErrorString(std::string_view name,
                                   std::span<const common::BaseDataType> literal_types);

}  // namespace halvane::sql
