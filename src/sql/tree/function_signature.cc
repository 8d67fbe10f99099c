/*
 * Answers the type checks of function calls from the signature table. A call's name picks its row,
 * and its argument base types are first looked up as an exact argument list. Only on a miss are
 * the row's lists walked entry by entry, with wildcards, variadic tails and a shared common type.
 * getFunctionType runs these steps in order and then derives the result type from the row's output
 * fields; the other functions format calls and rows for the no-signature messages. The name-keyed
 * tables are built on first use and kept for the whole run.
 */
#include "sql/tree/function_signature.h"

#include <map>
#include <utility>
#include <vector>

#include "common/format.h"
#include "common/type_rules.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

using common::BaseDataType;
using common::DataTypePtr;

// An absent type reads as base type none, which equals no concrete entry of the table.
BaseDataType BaseOf(const DataTypePtr& t) { return t ? t->BaseType : common::DataTypeNone; }

// Exact lookups are keyed by the name and the argument types themselves: a
// hash of the two alone collides for real calls (atan(TRUE, 1, 2) and
// atan2(1, 2)).
using ExactKey = std::pair<std::string_view, std::vector<BaseDataType>>;

// Maps a name and one exact list of base types to the row, e.g. pow yields four keys, [int64,
// int64] through [float64, float64]. A row without lists is keyed by the empty list. A list with a
// wildcard entry is keyed by the wildcard value itself rather than by the types it accepts, and a
// variadic list only at its written length. The string_view keys point at the rows' names, which
// live as long as the table.
const std::map<ExactKey, const FunctionSignature*>& ExactSignatures() {
  static const auto* const map = [] {
    auto* m = new std::map<ExactKey, const FunctionSignature*>();
    for (const FunctionSignature& row : functionSignatures()) {
      if (row.NumLists == 0) m->emplace(ExactKey{row.Name, {}}, &row);
      for (const auto& list : row.InputTypes()) {
        auto entries = list.Entries();
        m->emplace(ExactKey{row.Name, {entries.begin(), entries.end()}}, &row);
      }
    }
    return m;
  }();
  return *map;
}

// Whether some argument list of the row takes this many arguments; a row
// without lists is called without arguments.
bool AcceptsArgumentCount(const FunctionSignature& row, size_t count) {
  // A variadic row with any list accepts every count, even zero; concat() passes here and is
  // refused later because its result is typed by its arguments.
  if (row.NumLists == 0) return count == 0;
  for (const auto& list : row.InputTypes()) {
    if (row.VarArgs || list.Size == count) return true;
  }
  return false;
}

// row is null when the name has no row; the list of valid signatures is then empty.
std::string NoSignatureMessage(std::string_view call, const FunctionSignature* row) {
  return common::Format(
      "There is no function with signature '{}'. Valid function signatures are: {}.", call,
      row != nullptr ? functionSignatureToString(*row) : std::string());
}

common::Error NoSignature(std::string_view name, std::span<const DataTypePtr> types,
                          const FunctionSignature& row) {
  return common::Error::InvalidArgument(
      NoSignatureMessage(functionLookupToString(name, types), &row));
}

}  // namespace

// Names are unique (asserted by the table), so each name maps to exactly one row.
const FunctionSignature* nameToFunctionSignature(std::string_view name) {
  static const auto* const map = [] {
    auto* m = new std::unordered_map<std::string_view, const FunctionSignature*>();
    for (const FunctionSignature& row : functionSignatures()) m->emplace(row.Name, &row);
    return m;
  }();
  auto it = map->find(name);
  return it == map->end() ? nullptr : it->second;
}

const std::unordered_set<std::string_view>& GenericFunctionNames() {
  static const auto* const names = [] {
    auto* s = new std::unordered_set<std::string_view>{"strpos", "unix_seconds"};
    for (const FunctionSignature& row : functionSignatures()) s->insert(row.Name);
    return s;
  }();
  return *names;
}

const std::unordered_set<std::string_view>& allowsNullArgs() {
  static const auto* const names =
      new std::unordered_set<std::string_view>{"count", "ifnull", "coalesce"};
  return *names;
}

const std::unordered_set<std::string_view>& aggregationFunctionNames() {
  static const auto* const names = new std::unordered_set<std::string_view>{
      "any_value",   "array_agg",  "avg", "bit_and", "bit_or",     "bit_xor", "count",
      "logical_and", "logical_or", "max", "min",     "string_agg", "sum"};
  return *names;
}

common::Result<DataTypePtr> getFunctionType(std::string_view name,
                                            std::span<const DataTypePtr> types) {
  const FunctionSignature* named = nameToFunctionSignature(name);
  if (named == nullptr)
    return common::Error::InvalidArgument(common::Format("No function named {}.", name));
  // The name and the number of arguments are checked before a NULL argument
  // ends the check, so that abs(NULL, 'x') is still refused.
  if (!AcceptsArgumentCount(*named, types.size())) return NoSignature(name, types, *named);
  // For count, ifnull and coalesce, NULL arguments go on to normal matching. For the others,
  // arguments are checked left to right and the first one that is an unsupplied parameter or NULL
  // decides the result, e.g. abs(NULL) gives NULL without consulting the lists.
  if (!allowsNullArgs().contains(name)) {
    for (const DataTypePtr& t : types) {
      // A parameter without a value gives a result that fits anywhere, as
      // the parameter itself does.
      if (IsUnsuppliedParameterType(t)) return t;
      if (BaseOf(t) == common::DataTypeNull) return common::NewDataType(common::DataTypeNull);
    }
  }

  // Base types alone form the exact key. On a hit the common type stays null, so a matching result
  // reuses the first argument's type, e.g. abs(float64) hits [float64] and returns that argument's
  // own type.
  std::vector<BaseDataType> bases;
  bases.reserve(types.size());
  for (const DataTypePtr& t : types) bases.push_back(BaseOf(t));
  const FunctionSignature* row = named;
  DataTypePtr common_type;
  auto exact = ExactSignatures().find(ExactKey{name, std::move(bases)});
  if (exact == ExactSignatures().end()) {
    // On a miss the full match checks wildcards, variadic tails and the common type. if(TRUE, 1,
    // 2) lands here because its list holds kAny entries, and the common type of its last two
    // arguments becomes the result.
    SignatureMatch match = functionLookupMatchesSignature(name, types, *named);
    if (!match.Matched) return NoSignature(name, types, *named);
    common_type = std::move(match.Common);
  } else {
    row = exact->second;
  }

  // A result typed by the arguments needs one: concat() matches its
  // variadic list but has nothing to take its type from.
  const bool typed_by_arguments = row->OutputType == common::DataTypeMatching ||
                                  (row->OutputType == common::DataTypeArray &&
                                   row->OutputArrayType == common::DataTypeMatching);
  if (typed_by_arguments && types.empty()) return NoSignature(name, types, *row);

  // An array without an element type stays bare; a matching element takes the first argument's
  // base type, e.g. regexp_extract_all(string, string) gives an array of string.
  if (row->OutputType == common::DataTypeArray) {
    if (row->OutputArrayType == common::DataTypeNone)
      return common::NewDataType(common::DataTypeArray);
    const BaseDataType element =
        row->OutputArrayType == common::DataTypeMatching ? BaseOf(types[0]) : row->OutputArrayType;
    return common::NewArrayDataTypeWithDT(common::NewDataType(element));
  }
  if (row->OutputType == common::DataTypeMatching) {
    // common_type is set only on the full-match path of a MatchArgs row; every other call reuses
    // the first argument's type.
    DataTypePtr result = common_type ? common_type : types[0];
    // An argument without a type gives the call none either.
    if (!result) return NoSignature(name, types, *row);
    return result;
  }
  // Every other row names a fixed base type, returned as a new type.
  return common::NewDataType(row->OutputType);
}

SignatureMatch functionLookupMatchesSignature(std::string_view name,
                                              std::span<const DataTypePtr> types,
                                              const FunctionSignature& row) {
  // A row of another name never matches; getFunctionType passes the row found for the same name.
  if (row.Name != name) return {};
  DataTypePtr common_type;
  if (row.MatchArgs) {
    // Clamping keeps subspan in range when there are fewer arguments than MatchArgsIndex, e.g.
    // index 1 with no arguments gives an empty slice. No common type refuses the row before any
    // list is read.
    const size_t from = std::min(row.MatchArgsIndex, types.size());
    common_type = common::CompatibleDataTypeSlice(types.subspan(from));
    if (!common_type) return {};
  }
  // greatest and least accept any number of arguments whose common type is int64 or float64
  // without checking them against a list, so mixed numeric arguments pass as long as their common
  // type is one of those two.
  if (name == "greatest" || name == "least") {
    const BaseDataType base = BaseOf(common_type);
    if (base == common::DataTypeInt64 || base == common::DataTypeFloat64) {
      return {true, common_type};
    }
  }
  for (const auto& list : row.InputTypes()) {
    // A fixed list needs exactly as many arguments; a variadic one takes any count.
    if (!row.VarArgs && list.Size != types.size()) continue;
    bool all = true;
    // Arguments past a variadic list's end are checked against its last entry, e.g. concat(string,
    // string, string) is checked three times against its single string entry. An empty list cannot
    // cover any argument.
    for (size_t i = 0; i < types.size() && all; ++i) {
      if (i >= list.Size && list.Size == 0) {
        all = false;
        break;
      }
      const BaseDataType entry = i < list.Size ? list.Types[i] : list.Types[list.Size - 1];
      all = matchTypes(types[i], entry);
    }
    if (all) return {true, common_type};
  }
  return {};
}

bool matchTypes(const DataTypePtr& type, BaseDataType entry) {
  const BaseDataType base = BaseOf(type);
  // Wildcards test a property of the argument. Any other entry must equal the base type exactly,
  // so an int64 argument does not fit a float64 entry.
  switch (entry) {
    case common::DataTypeAny:
      return true;
    case common::DataTypeNotContainer:
      return common::DataTypeIsNotContainer(base);
    case common::DataTypeNotArray:
      return base != common::DataTypeArray;
    case common::DataTypeNotStruct:
      return base != common::DataTypeStruct;
    case common::DataTypeComparable:
      // Needs a present type, because comparability is judged on the full type, not only its base.
      return type != nullptr && common::DataTypeIsComparable(*type);
    default:
      return entry == base;
  }
}

std::string functionLookupToString(std::string_view name, std::span<const DataTypePtr> types) {
  std::string out(name);
  out += '(';
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) out += ", ";
    out += common::ErrorString(types[i]);
  }
  out += ')';
  return out;
}

std::string functionSignatureToString(const FunctionSignature& row) {
  // extract's row holds only the value argument, so its text is written out to show the part and
  // the time-zone form.
  if (row.Name == "extract") {
    return "extract(time_part from date), extract(time_part from timestamp), extract(time_part "
           "from timestamp at time zone string)";
  }
  std::string out;
  // Lists are joined by ", ", each written as name(entries), with "..." after the entries of a
  // variadic row; a row without lists, such as current_timestamp, gives an empty string.
  for (size_t l = 0; l < row.NumLists; ++l) {
    if (l > 0) out += ", ";
    out += row.Name;
    out += '(';
    const auto entries = row.Lists[l].Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) out += ", ";
      out += common::String(entries[i]);
    }
    if (row.VarArgs) out += "...";
    out += ')';
  }
  return out;
}

std::string getFunctionErrorString(std::string_view name,
                                   std::span<const BaseDataType> literal_types) {
  // Built from base-type names alone, since the argument types are not known; an unknown name
  // gives a message with an empty signature list.
  std::string call(name);
  call += '(';
  for (size_t i = 0; i < literal_types.size(); ++i) {
    if (i > 0) call += ", ";
    call += common::String(literal_types[i]);
  }
  call += ')';
  return NoSignatureMessage(call, nameToFunctionSignature(name));
}

}  // namespace halvane::sql
