/*
 * Builds a ColumnDecoder either from the service's wire type, read by ReadWireType, or from a
 * schema-model type that CheckModelType walks first. It then reads values by handing JSON text to
 * ValueTextReader along with that type and the wire_ flag. A value already parsed as JSON is
 * dumped back to text first, so every path ends in the text readers.
 */
#include "spanner/column_decoder.h"

#include "common/format.h"
#include "spanner/value_text_reader.h"
#include "spanner/wire_type_reader.h"

namespace halvane::spanner {

using common::DataTypePtr;
using common::Error;
using common::Result;
using Json = nlohmann::json;

namespace {

// Compact output, with non-ASCII left as is and invalid UTF-8 replaced instead of thrown on, so a
// bad string reaches the readers as text rather than as an exception.
std::string WireText(const Json& wire) {
  return wire.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Recurses through array elements and struct fields and stops at the first failure. It refuses a
// depth past kMaxWireTypeDepth, a null node (a null struct field counts as one) and a base type
// for which WireTypeCode gives no code.
common::Status CheckModelType(const DataTypePtr& type, int depth) {
  if (depth > kMaxWireTypeDepth) return Error::InvalidArgument("The type nests too deeply.");
  if (!type) return Error::InvalidArgument("A value has no type.");
  if (WireTypeCode(type->BaseType) == nullptr) {
    return Error::InvalidArgument(
        common::Format("The type {} has no Cloud Spanner form.", type->ErrorString()));
  }
  if (type->BaseType == common::DataTypeArray) return CheckModelType(type->ArrayType, depth + 1);
  for (const auto& field : type->StructTypes) {
    HV_RETURN_IF_ERROR(CheckModelType(field ? field->Type : nullptr, depth + 1));
  }
  return common::OkStatus();
}

}  // namespace

Result<ColumnDecoder> ColumnDecoder::FromWire(const Json& wire_type) {
  return FromWireText(WireText(wire_type));
}

Result<ColumnDecoder> ColumnDecoder::FromWireText(std::string_view text, size_t* budget) {
  HV_ASSIGN_OR_RETURN(auto type, ReadWireType(text, false, budget));
  ColumnDecoder out;
  out.type_ = std::move(type);
  out.wire_ = true;
  return out;
}

Result<ColumnDecoder> ColumnDecoder::FromType(const DataTypePtr& type) {
  HV_RETURN_IF_ERROR(CheckModelType(type, 0));
  ColumnDecoder out;
  out.type_ = type;
  return out;
}

Result<Value> ColumnDecoder::DecodeText(std::string_view text, size_t* budget) const {
  return ValueTextReader(text, wire_, budget).Read(type_);
}

Result<Value> ColumnDecoder::Decode(const Json& wire) const { return DecodeText(WireText(wire)); }

// Passes true where FromWireText passes false, and no budget, so the type is read unbounded.
Result<DataTypePtr> DecodeType(const Json& wire) {
  return ReadWireType(WireText(wire), true, nullptr);
}

// The model type is checked afresh on every call before the value is read.
Result<Value> DecodeValue(const Json& wire, const DataTypePtr& type) {
  HV_ASSIGN_OR_RETURN(auto decoder, ColumnDecoder::FromType(type));
  return decoder.Decode(wire);
}

}  // namespace halvane::spanner
