#include "spanner/wire_type_reader.h"

#include <optional>
#include <utility>

#include "common/format.h"
#include "spanner/heap_budget.h"
#include "spanner/json_text.h"

namespace halvane::spanner {

using common::DataType;
using common::DataTypePtr;
using common::Error;
using common::Result;
namespace jt = json_text;

namespace {

constexpr size_t kNone = std::string_view::npos;

struct TypeName {
  common::BaseDataType type;
  const char* code;
};
// clang-format off
constexpr TypeName kTypeNames[] = {
    {common::DataTypeBool,      "BOOL"},
    {common::DataTypeInt64,     "INT64"},
    {common::DataTypeFloat64,   "FLOAT64"},
    {common::DataTypeString,    "STRING"},
    {common::DataTypeBytes,     "BYTES"},
    {common::DataTypeDate,      "DATE"},
    {common::DataTypeTimestamp, "TIMESTAMP"},
    {common::DataTypeArray,     "ARRAY"},
    {common::DataTypeStruct,    "STRUCT"},
};
// clang-format on

// The scalar records of the types read from the service's word, made once
// for the process.
struct SharedRecords {
  DataTypePtr model[common::DataTypeTimestamp + 1];  // by code, BOOL to TIMESTAMP
  DataTypePtr numeric = common::NewDataType(common::DataTypeString);
  DataTypePtr json = common::NewDataType(common::DataTypeString);
  DataTypePtr float32 = common::NewDataType(common::DataTypeFloat64);
  DataTypePtr json_text = common::NewDataType(common::DataTypeString);
};

const SharedRecords& Shared() {
  static const SharedRecords* const records = [] {
    auto* out = new SharedRecords();
    for (const TypeName& row : kTypeNames) {
      if (row.type <= common::DataTypeTimestamp) {
        out->model[row.type] = common::NewDataType(row.type);
      }
    }
    return out;
  }();
  return *records;
}

bool IsNull(std::string_view text, size_t at) { return text.compare(at, 4, "null") == 0; }

Error NotAType() { return Error::InvalidArgument("A type is not an object with a code."); }

Error Exhausted() { return OverBudget("type"); }

// Reads a type and makes each record once it is known, counted first. Each
// member is read as it comes, so that the text is read once, but for the
// count of a struct's fields, which makes its list of fields at its size:
// the member of an array or a struct that the type's code does not call for
// is read too, and dropped.
class WireTypeReader {
 public:
  WireTypeReader(std::string_view text, bool model_only, size_t* budget)
      : text_(text), model_only_(model_only), budget_(budget) {}

  // The type whose text starts at `at`, `depth` types deep; `end` is set
  // past its text, whatever the outcome but a budget spent.
  Result<DataTypePtr> TypeAt(size_t at, int depth, size_t& end) {
    if (depth > kMaxWireTypeDepth) {
      end = jt::ValueEnd(text_, at);
      return Error::InvalidArgument("The type nests too deeply.");
    }
    if (text_[at] != '{') {
      end = jt::ValueEnd(text_, at);
      return NotAType();
    }
    size_t code = kNone;
    std::optional<Result<DataTypePtr>> element, fields;
    end = Members(at, [&](std::string_view key, size_t value) {
      size_t value_end = 0;
      if (jt::StringIs(key, "arrayElementType")) {
        element = TypeAt(value, depth + 1, value_end);
      } else if (jt::StringIs(key, "structType")) {
        fields = StructTypeAt(value, depth, value_end);
      } else {
        if (jt::StringIs(key, "code")) code = value;
        value_end = jt::ValueEnd(text_, value);
      }
      return value_end;
    });
    if (exhausted_) return Exhausted();
    // A code that is absent or null is "", which names no type.
    std::string_view code_text = "\"\"";
    if (code != kNone && !IsNull(text_, code)) {
      if (text_[code] != '"') return NotAType();
      code_text = text_.substr(code, jt::ValueEnd(text_, code) - code);
    }
    for (const TypeName& row : kTypeNames) {
      if (!jt::StringIs(code_text, row.code)) continue;
      if (row.type == common::DataTypeArray) {
        if (!element) return Error::InvalidArgument("An array type has no element type.");
        if (!element->ok()) return std::move(*element).error();
        HV_RETURN_IF_ERROR(Spend(SharedRecordBytes<DataType>()));
        return common::NewArrayDataTypeWithDT(std::move(*element).value());
      }
      if (row.type == common::DataTypeStruct) {
        if (fields) return std::move(*fields);
        HV_RETURN_IF_ERROR(Spend(SharedRecordBytes<DataType>()));
        return common::NewDataType(common::DataTypeStruct);
      }
      return Shared().model[row.type];
    }
    if (model_only_) {
      std::string name;
      jt::DecodeString(code_text, name);
      return Error::InvalidArgument(common::Format("The type code \"{}\" is not supported.", name));
    }
    if (jt::StringIs(code_text, "NUMERIC")) return Shared().numeric;
    if (jt::StringIs(code_text, "JSON")) return Shared().json;
    if (jt::StringIs(code_text, "FLOAT32")) return Shared().float32;
    return Shared().json_text;
  }

 private:
  // The members of the object at `object`, read as jt::ForEachMember walks
  // them, `read(key, value)` returning where the value ends; the walk stops
  // once the budget is spent. Where the object ends.
  template <typename Read>
  size_t Members(size_t object, Read&& read) {
    return jt::ForEachMember(text_, object, [&](std::string_view key, size_t value) {
      const size_t end = read(key, value);
      return exhausted_ ? kNone : end;
    });
  }

  // A type's "structType": the struct its last "fields" states; none when it
  // states none (a struct of no fields).
  std::optional<Result<DataTypePtr>> StructTypeAt(size_t at, int depth, size_t& end) {
    std::optional<Result<DataTypePtr>> fields;
    if (text_[at] != '{') {
      end = jt::ValueEnd(text_, at);
      return fields;
    }
    end = Members(at, [&](std::string_view key, size_t value) {
      if (!jt::StringIs(key, "fields")) return jt::ValueEnd(text_, value);
      if (IsNull(text_, value)) {
        fields.reset();
        return value + 4;
      }
      size_t value_end = 0;
      fields = FieldsAt(value, depth, value_end);
      return value_end;
    });
    return fields;
  }

  Result<DataTypePtr> FieldsAt(size_t at, int depth, size_t& end) {
    if (text_[at] != '[') {
      end = jt::ValueEnd(text_, at);
      return Error::InvalidArgument("Struct fields are not a list.");
    }
    size_t count = 0;
    size_t last = at + 1;
    for (size_t item = jt::FirstItem(text_, at); item != kNone; item = jt::NextItem(text_, last)) {
      ++count;
      last = jt::ValueEnd(text_, item);
    }
    end = jt::SkipBlanks(text_, last) + 1;
    HV_RETURN_IF_ERROR(Spend(SharedRecordBytes<DataType>() +
                             (count == 0 ? 0 : HeapBytes(count * sizeof(common::StructTypePtr)))));
    auto type = common::NewDataType(common::DataTypeStruct);
    type->StructTypes.reserve(count);
    for (size_t item = jt::FirstItem(text_, at); item != kNone; item = jt::NextItem(text_, last)) {
      auto field = FieldAt(item, depth, last);
      if (exhausted_) return Exhausted();
      if (!field.ok()) return std::move(field).error();
      type->StructTypes.push_back(*std::move(field));
    }
    return type;
  }

  Result<common::StructTypePtr> FieldAt(size_t at, int depth, size_t& end) {
    if (text_[at] != '{') {
      end = jt::ValueEnd(text_, at);
      return Error::InvalidArgument("A struct field has no type.");
    }
    std::optional<Result<DataTypePtr>> type;
    size_t name = kNone;
    end = Members(at, [&](std::string_view key, size_t value) {
      size_t value_end = 0;
      if (jt::StringIs(key, "type")) {
        type = TypeAt(value, depth + 1, value_end);
      } else {
        if (jt::StringIs(key, "name")) name = value;
        value_end = jt::ValueEnd(text_, value);
      }
      return value_end;
    });
    if (exhausted_) return Exhausted();
    if (!type) return Error::InvalidArgument("A struct field has no type.");
    std::string_view name_text;
    if (name != kNone && !IsNull(text_, name)) {
      if (text_[name] != '"') return Error::InvalidArgument("A struct field name is not a string.");
      name_text = text_.substr(name, jt::ValueEnd(text_, name) - name);
    }
    if (!type->ok()) return std::move(*type).error();
    // The name decodes to no more bytes than its text holds.
    HV_RETURN_IF_ERROR(
        Spend(SharedRecordBytes<common::StructType>() + StringHeapBytes(name_text.size())));
    auto field = std::make_shared<common::StructType>();
    if (!name_text.empty()) jt::DecodeString(name_text, field->Name);
    field->Type = std::move(*type).value();
    return field;
  }

  common::Status Spend(size_t bytes) {
    if (budget_.Take(bytes)) return common::OkStatus();
    exhausted_ = true;
    return Exhausted();
  }

  std::string_view text_;
  bool model_only_;
  HeapBudget budget_;
  bool exhausted_ = false;
};

}  // namespace

const char* WireTypeCode(common::BaseDataType type) {
  for (const TypeName& row : kTypeNames) {
    if (row.type == type) return row.code;
  }
  return nullptr;
}

WireKind WireKindOf(const DataType* type) {
  const SharedRecords& shared = Shared();
  if (type == shared.numeric.get()) return WireKind::kNumeric;
  if (type == shared.json.get()) return WireKind::kJson;
  if (type == shared.float32.get()) return WireKind::kFloat32;
  if (type == shared.json_text.get()) return WireKind::kJsonText;
  return WireKind::kModel;
}

Result<DataTypePtr> ReadWireType(std::string_view text, bool model_only, size_t* budget) {
  const size_t at = jt::SkipBlanks(text, 0);
  if (at >= text.size()) return NotAType();
  WireTypeReader reader(text, model_only, budget);
  size_t end = 0;
  return reader.TypeAt(at, 0, end);
}

}  // namespace halvane::spanner
