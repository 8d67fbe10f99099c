#include "spanner/result_stream.h"

#include "common/format.h"
#include "common/json_reader.h"
#include "net/http_client.h"
#include "spanner/rest_error.h"

namespace halvane::spanner {

using common::Error;
using common::Format;
using common::OkStatus;
using common::Status;
using Json = nlohmann::json;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

Error MalformedStream() { return MalformedReply("streamed result"); }

bool Mergeable(const Json& v) { return v.is_string() || v.is_array() || v.is_object(); }

// About the bytes a value holds: its text, plus a little for everything else.
size_t ValueBytes(const Json& v) {
  if (v.is_string()) return v.get_ref<const std::string&>().size();
  size_t n = 8;
  if (v.is_array()) {
    for (const Json& e : v) n += ValueBytes(e);
  } else if (v.is_object()) {
    for (const auto& [key, member] : v.items()) n += key.size() + ValueBytes(member);
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// JsonSequenceSplitter

Status JsonSequenceSplitter::Feed(std::string_view bytes, std::vector<std::string>& out) {
  size_t p = 0;
  while (p < bytes.size()) {
    if (state_ != State::kInObject) {
      const char c = bytes[p++];
      if (IsBlank(c)) continue;
      switch (state_) {
        case State::kStart:
          if (c == '[') {
            in_array_ = true;
            state_ = State::kArrayOpen;
            continue;
          }
          break;
        case State::kArrayOpen:
          if (c == ']') {
            state_ = State::kEnded;
            continue;
          }
          break;
        case State::kAfterElement:
          if (c == ',') {
            state_ = State::kAfterComma;
          } else if (c == ']') {
            state_ = State::kEnded;
          } else {
            return MalformedStream();
          }
          continue;
        default:
          break;
      }
      if (c != '{' || state_ == State::kEnded) return MalformedStream();
      state_ = State::kInObject;
      current_.assign(1, '{');
      depth_ = 1;
      continue;
    }
    // Inside an object: jump to the next character that matters.
    const size_t start = p;
    while (p < bytes.size() && depth_ > 0) {
      if (escaped_) {
        escaped_ = false;
        ++p;
      } else if (in_string_) {
        p = bytes.find_first_of("\"\\", p);
        if (p == std::string_view::npos) {
          p = bytes.size();
          break;
        }
        if (bytes[p] == '"')
          in_string_ = false;
        else
          escaped_ = true;
        ++p;
      } else {
        p = bytes.find_first_of("\"{}[]", p);
        if (p == std::string_view::npos) {
          p = bytes.size();
          break;
        }
        switch (bytes[p]) {
          case '"':
            in_string_ = true;
            break;
          case '{':
          case '[':
            ++depth_;
            break;
          default:
            --depth_;
            break;
        }
        ++p;
      }
    }
    if (!net::AppendWithin(current_, bytes.substr(start, p - start), max_object_bytes_)) {
      return net::TooLarge("A part of the streamed result", max_object_bytes_);
    }
    if (depth_ == 0) {
      out.push_back(std::move(current_));
      current_.clear();
      state_ = in_array_ ? State::kAfterElement : State::kNextObject;
    }
  }
  return OkStatus();
}

Status JsonSequenceSplitter::Finish() const {
  switch (state_) {
    case State::kStart:
    case State::kNextObject:
    case State::kEnded:
      return OkStatus();
    default:
      // The body ended cleanly, but not the reply: the connection was most
      // likely cut.
      return Error::Network("The streamed result ended in the middle of a reply.");
  }
}

// ---------------------------------------------------------------------------
// Chunk merging

Status MergeChunk(Json& value, Json& next) {
  if (value.is_string() && next.is_string()) {
    value.get_ref<std::string&>() += next.get_ref<const std::string&>();
    return OkStatus();
  }
  if (value.is_array() && next.is_array()) {
    size_t from = 0;
    if (!value.empty() && !next.empty() && Mergeable(value.back())) {
      HV_RETURN_IF_ERROR(MergeChunk(value.back(), next[0]));
      from = 1;
    }
    for (size_t i = from; i < next.size(); ++i) value.push_back(std::move(next[i]));
    return OkStatus();
  }
  if (value.is_object() && next.is_object()) {
    for (auto& [key, member] : next.items()) {
      auto it = value.find(key);
      if (it == value.end()) {
        value[key] = std::move(member);
      } else {
        HV_RETURN_IF_ERROR(MergeChunk(*it, member));
      }
    }
    return OkStatus();
  }
  // Booleans, numbers and nulls are never chunked; nor do kinds change.
  return MalformedStream();
}

// ---------------------------------------------------------------------------
// ResultSetAssembler

Status ResultSetAssembler::TakeMetadata(const Json& metadata) {
  // A resumed stream may state it again; the first one holds.
  if (has_metadata_) return OkStatus();
  const Json* row_type = common::FindJsonMember(metadata, "rowType");
  const Json* fields = row_type ? common::FindJsonMember(*row_type, "fields") : nullptr;
  if (fields != nullptr && !fields->is_null()) {
    if (!fields->is_array()) return MalformedReply("result set");
    for (const Json& f : *fields) {
      Field field;
      const Json* type = common::FindJsonMember(f, "type");
      if (type == nullptr || !common::ReadJsonMember(f, "name", field.name)) {
        return MalformedReply("result set");
      }
      HV_ASSIGN_OR_RETURN(auto decoder, ColumnDecoder::FromWire(*type));
      field.type = decoder.type();
      field.wire_type = *type;
      fields_.push_back(std::move(field));
      decoders_.push_back(std::move(decoder));
    }
  }
  if (const Json* txn = common::FindJsonMember(metadata, "transaction")) {
    if (!common::ReadJsonMember(*txn, "id", transaction_id_)) return MalformedReply("result set");
  }
  has_metadata_ = true;
  return OkStatus();
}

Status ResultSetAssembler::CompleteRow(std::deque<Row>& rows) {
  Row row;
  row.reserve(values_.size());
  for (size_t i = 0; i < values_.size(); ++i) {
    HV_ASSIGN_OR_RETURN(auto v, decoders_[i].Decode(values_[i]));
    row.push_back(std::move(v));
  }
  values_.clear();
  rows.push_back(std::move(row));
  return OkStatus();
}

Status ResultSetAssembler::Add(Json& partial, std::deque<Row>& rows) {
  if (!partial.is_object()) return MalformedStream();
  if (const Json* metadata = common::FindJsonMember(partial, "metadata")) {
    HV_RETURN_IF_ERROR(TakeMetadata(*metadata));
  }
  bool chunked = false;
  std::string token;
  if (!common::ReadJsonMember(partial, "chunkedValue", chunked) ||
      !common::ReadJsonMember(partial, "resumeToken", token)) {
    return MalformedStream();
  }
  auto values = partial.find("values");
  if (values != partial.end() && !values->is_null()) {
    if (!values->is_array()) return MalformedStream();
    if (!values->empty() && !has_metadata_) return MalformedReply("result set without columns");
    if (!values->empty() && fields_.empty()) return MalformedStream();
    const size_t n = values->size();
    for (size_t i = 0; i < n; ++i) {
      Json& v = (*values)[i];
      // A value in chunks is counted from its first chunk to its last.
      const bool continues = i == 0 && chunked_;
      const bool goes_on = i + 1 == n && chunked;
      if (continues || goes_on) {
        const size_t bytes = (continues ? chunked_bytes_ : 0) + ValueBytes(v);
        if (bytes > max_value_bytes_) {
          return net::TooLarge("A value of the streamed result", max_value_bytes_);
        }
        if (goes_on) chunked_bytes_ = bytes;
      }
      if (continues) {
        HV_RETURN_IF_ERROR(MergeChunk(values_.back(), v));
      } else {
        values_.push_back(std::move(v));
      }
      if (!goes_on && values_.size() == fields_.size()) HV_RETURN_IF_ERROR(CompleteRow(rows));
    }
    if (n > 0) chunked_ = chunked;
  }
  if (!token.empty()) resume_token_ = std::move(token);
  if (const Json* stats = common::FindJsonMember(partial, "stats")) {
    if (const Json* count = common::FindJsonMember(*stats, "rowCountExact")) {
      auto n = DecodeValue(*count, common::NewDataType(common::DataTypeInt64));
      if (!n.ok()) return MalformedReply("row count");
      if (!n->is_null()) row_count_exact_ = n->int64_value();
    }
  }
  return OkStatus();
}

void ResultSetAssembler::RestorePartial(Partial partial) {
  values_ = std::move(partial.values);
  chunked_ = partial.chunked;
  chunked_bytes_ = partial.chunked_bytes;
}

}  // namespace halvane::spanner
