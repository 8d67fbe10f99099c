#include "spanner/result_stream.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

#include "common/format.h"
#include "common/json_reader.h"
#include "net/http_client.h"
#include "spanner/heap_budget.h"
#include "spanner/json_text.h"
#include "spanner/rest_error.h"

namespace halvane::spanner {

using common::Error;
using common::Format;
using common::OkStatus;
using common::Result;
using common::Status;
using Json = nlohmann::json;
namespace jt = json_text;

namespace {

Error MalformedStream() { return MalformedReply("streamed result"); }

// "value in column 2 (name)", counted from 1; the name only when it has one.
std::string ColumnLabel(size_t index, const std::string& name) {
  if (name.empty()) return Format("value in column {}", index + 1);
  return Format("value in column {} ({})", index + 1, name);
}

// What the splitter looks for inside an object: the end of a string, or
// anything that opens, closes or begins one.
constexpr jt::ByteSet kInString("\"\\");
constexpr jt::ByteSet kStructural("\"{}[]");

}  // namespace

// ---------------------------------------------------------------------------
// JsonSequenceSplitter

Status JsonSequenceSplitter::Feed(std::string_view bytes, std::vector<std::string>& out) {
  size_t p = 0;
  while (p < bytes.size()) {
    if (state_ != State::kInObject) {
      const char c = bytes[p++];
      if (jt::IsBlank(c)) continue;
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
        p = kInString.Find(bytes, p);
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
        p = kStructural.Find(bytes, p);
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
      // The body ended as a whole one does (a cut connection is the
      // transport's error), but its text did not.
      return MalformedReply("streamed result: it ended before its text was whole");
  }
}

// ---------------------------------------------------------------------------
// Parts as text

namespace {

using Names = std::initializer_list<const char*>;

// Where the members named start in the object at `object`, by name (the last
// of a repeated one wins, as a parser keeps it); other members are skipped,
// however many.
std::map<std::string, size_t> MembersNamed(std::string_view text, size_t object, Names names) {
  std::map<std::string, size_t> out;
  jt::ForEachMember(text, object, [&](std::string_view key, size_t value) {
    for (const char* name : names) {
      if (jt::StringIs(key, name)) out[name] = value;
    }
    return jt::ValueEnd(text, value);
  });
  return out;
}

bool IsNull(std::string_view text, size_t at) { return text.compare(at, 4, "null") == 0; }

// Where a column's name and type start in its field at `field`, or npos: as
// MembersNamed finds them, without a map for each of a result's many
// columns.
struct ColumnParts {
  size_t name = std::string_view::npos;
  size_t type = std::string_view::npos;
};
ColumnParts ColumnPartsAt(std::string_view text, size_t field) {
  ColumnParts out;
  jt::ForEachMember(text, field, [&](std::string_view key, size_t value) {
    if (jt::StringIs(key, "name")) {
      out.name = value;
    } else if (jt::StringIs(key, "type")) {
      out.type = value;
    }
    return jt::ValueEnd(text, value);
  });
  return out;
}

Result<Json> MemberJson(std::string_view text, size_t at) {
  auto value = ParseWireJson(text.substr(at, jt::ValueEnd(text, at) - at));
  if (!value.ok()) return MalformedStream();
  return value;
}

// A member that must be a scalar (a string, a number, a boolean): a list or
// an object, which is refused anyway, is not read.
Result<Json> ScalarJson(std::string_view text, size_t at) {
  if (text[at] == '[' || text[at] == '{') return Json::object();
  return MemberJson(text, at);
}

// The object at `at` with only the members named, each a scalar; a value
// that is not an object is not read either.
Result<Json> Pick(std::string_view text, size_t at, Names names) {
  Json out = Json::object();
  for (const auto& [name, value] : MembersNamed(text, at, names)) {
    HV_ASSIGN_OR_RETURN(out[name], ScalarJson(text, value));
  }
  return out;
}

// A column's name: a string, or null for none.
Result<std::string> ReadName(std::string_view text, size_t at) {
  std::string name;
  if (IsNull(text, at)) return name;
  if (text[at] != '"') return MalformedReply("result set");
  jt::DecodeString(text.substr(at, jt::ValueEnd(text, at) - at), name);
  return name;
}

// The types the columns state, by their text where it stands: types stated
// alike but for blanks are one. The hash is seeded per process: a peer that
// knew it and the table's bucket counts could state types that share one
// bucket, and each new type would then be compared with all of them.
struct CompactTextHash {
  size_t operator()(std::string_view text) const { return jt::CompactHash(text); }
};
struct CompactTextEqual {
  bool operator()(std::string_view a, std::string_view b) const { return jt::CompactEqual(a, b); }
};
using TypesByText =
    std::unordered_map<std::string_view, uint32_t, CompactTextHash, CompactTextEqual>;

// What a table of types reserved for `n` takes beside its types: its
// buckets, a prime number of them at most a tenth above `n`.
constexpr size_t TypeTableBytes(size_t n) { return HeapBytes(sizeof(void*) * (n + n / 8 + 16)); }
// What each type added to it takes: its next pointer, its key and value, and
// its hash.
constexpr size_t kTypeEntryBytes =
    HeapBytes(sizeof(void*) + sizeof(TypesByText::value_type) + sizeof(size_t));

// A column whose type is missing: it is refused when it is read.
constexpr uint32_t kNoType = std::numeric_limits<uint32_t>::max();

Error ColumnsTooLarge(size_t bound, size_t room_bytes) {
  return Error::Service(
      common::StatusCode::kResourceExhausted,
      Format("The columns of the result would take more than {} bytes in memory, {} times the "
             "text that states them and {} more; they were not read.",
             bound, kColumnsBytesPerByte, net::BoundText(room_bytes)));
}

// The metadata at `at`: every column's field read on its own, so that a list
// of many costs one at a time, and a type made once for its columns,
// straight from its text. Each piece is counted against the columns' bound
// before it is made.
Result<Columns> ReadMetadata(std::string_view text, size_t at, size_t columns_room_bytes) {
  Columns out;
  const size_t bound = kColumnsBytesPerByte * (jt::ValueEnd(text, at) - at) + columns_room_bytes;
  size_t left = bound;
  auto spend = [&](size_t bytes) -> Status {
    if (bytes > left) return ColumnsTooLarge(bound, columns_room_bytes);
    left -= bytes;
    return OkStatus();
  };
  const auto members = MembersNamed(text, at, {"rowType", "transaction"});
  if (auto row_type = members.find("rowType"); row_type != members.end()) {
    const auto row_members = MembersNamed(text, row_type->second, {"fields"});
    auto fields = row_members.find("fields");
    if (fields != row_members.end() && !IsNull(text, fields->second)) {
      if (text[fields->second] != '[') return MalformedReply("result set");
      const size_t first = jt::FirstItem(text, fields->second);
      auto items = [&](auto&& each) {
        for (size_t item = first; item != std::string_view::npos;
             item = jt::NextItem(text, jt::ValueEnd(text, item))) {
          each(item);
        }
      };
      size_t columns = 0;
      items([&](size_t) { ++columns; });
      // The columns' fields and where their decoders are, each made at its
      // size.
      if (columns > 0) {
        HV_RETURN_IF_ERROR(
            spend(HeapBytes(columns * sizeof(Field)) + HeapBytes(columns * sizeof(uint32_t))));
      }
      out.fields.reserve(columns);
      out.decoder_of.reserve(columns);
      // First the types: each is found once for all the columns that state
      // it alike, so that the decoders too are made at their number.
      TypesByText by_type;
      size_t room = 0;  // the types the table holds before it grows
      Status found = OkStatus();
      items([&](size_t item) {
        if (!found.ok()) return;
        const size_t type = ColumnPartsAt(text, item).type;
        if (type == std::string_view::npos) {
          out.decoder_of.push_back(kNoType);
          return;
        }
        const std::string_view stated = text.substr(type, jt::ValueEnd(text, type) - type);
        auto known = by_type.find(stated);
        if (known == by_type.end()) {
          if (by_type.size() == room) {
            // It grows here, counted, rather than where it would on its own.
            room = std::max<size_t>(64, 2 * room);
            found = spend(TypeTableBytes(room));
            if (!found.ok()) return;
            by_type.reserve(room);
          }
          found = spend(kTypeEntryBytes);
          if (!found.ok()) return;
          known = by_type.emplace(stated, static_cast<uint32_t>(by_type.size())).first;
        }
        out.decoder_of.push_back(known->second);
      });
      HV_RETURN_IF_ERROR(found);
      if (!by_type.empty()) {
        HV_RETURN_IF_ERROR(spend(HeapBytes(by_type.size() * sizeof(ColumnDecoder))));
      }
      out.decoders.reserve(by_type.size());
      // Then each column, its type made at the first that states it.
      Status read = OkStatus();
      items([&](size_t item) {
        if (!read.ok()) return;
        read = [&]() -> Status {
          const ColumnParts parts = ColumnPartsAt(text, item);
          if (parts.type == std::string_view::npos) return MalformedReply("result set");
          Field field;
          if (parts.name != std::string_view::npos) {
            // The name decodes to no more bytes than its text holds.
            HV_RETURN_IF_ERROR(spend(StringHeapBytes(jt::ValueEnd(text, parts.name) - parts.name)));
            HV_ASSIGN_OR_RETURN(field.name, ReadName(text, parts.name));
          }
          const uint32_t decoder = out.decoder_of[out.fields.size()];
          if (decoder == out.decoders.size()) {
            const std::string_view stated =
                text.substr(parts.type, jt::ValueEnd(text, parts.type) - parts.type);
            auto made = ColumnDecoder::FromWireText(stated, &left);
            if (!made.ok() && made.error().code() == common::StatusCode::kResourceExhausted) {
              return ColumnsTooLarge(bound, columns_room_bytes);
            }
            if (!made.ok()) return MalformedReply("column type", made.error());
            out.decoders.push_back(*std::move(made));
          }
          field.type = out.decoders[decoder].type();
          out.fields.push_back(std::move(field));
          return OkStatus();
        }();
      });
      HV_RETURN_IF_ERROR(read);
    }
  }
  if (auto txn = members.find("transaction"); txn != members.end()) {
    auto picked = Pick(text, txn->second, {"id"});
    if (!picked.ok() || !common::ReadJsonMember(*picked, "id", out.transaction_id)) {
      return MalformedReply("result set");
    }
  }
  return out;
}

// A part without its values: its columns, and the few other members this
// layer reads, no more, so that none is read into a document whatever else
// the part holds.
Result<PartText> ReadHead(std::string_view text, const std::map<std::string, size_t>& members,
                          size_t columns_room_bytes) {
  PartText part;
  part.head = Json::object();
  for (const char* name : {"chunkedValue", "resumeToken"}) {
    if (auto it = members.find(name); it != members.end()) {
      HV_ASSIGN_OR_RETURN(part.head[name], ScalarJson(text, it->second));
    }
  }
  if (auto stats = members.find("stats"); stats != members.end()) {
    HV_ASSIGN_OR_RETURN(part.head["stats"], Pick(text, stats->second, {"rowCountExact"}));
  }
  if (auto metadata = members.find("metadata"); metadata != members.end()) {
    HV_ASSIGN_OR_RETURN(part.metadata, ReadMetadata(text, metadata->second, columns_room_bytes));
  }
  return part;
}

// Where each element of the list at `list` starts.
void AddStarts(std::string_view text, size_t list, std::vector<uint32_t>& starts) {
  for (size_t item = jt::FirstItem(text, list); item != std::string_view::npos;
       item = jt::NextItem(text, jt::ValueEnd(text, item))) {
    starts.push_back(static_cast<uint32_t>(item));
  }
}

// Checks `text` whole, for both kinds of reply; `invalid` is the error for
// one that is not JSON. Offsets must fit ValueTexts.
Status CheckText(std::string_view text, const std::function<Error(const Error&)>& invalid) {
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    return net::TooLarge("The reply", std::numeric_limits<uint32_t>::max());
  }
  Status checked = common::CheckJson(text);
  if (!checked.ok()) return invalid(checked.error());
  return OkStatus();
}

}  // namespace

Result<PartText> ReadPartialResultSet(std::string text, size_t columns_room_bytes) {
  HV_RETURN_IF_ERROR(CheckText(text, [](const Error&) { return MalformedStream(); }));
  size_t object = jt::SkipBlanks(text, 0);
  if (text[object] != '{') return MalformedStream();
  const Names names = {"metadata", "values", "chunkedValue", "resumeToken", "stats"};
  auto members = MembersNamed(
      text, object,
      {"error", "result", "metadata", "values", "chunkedValue", "resumeToken", "stats"});
  if (auto error = members.find("error"); error != members.end() && !IsNull(text, error->second)) {
    // Only what an error says is read: its code, status and message.
    HV_ASSIGN_OR_RETURN(auto said, Pick(text, error->second, {"code", "status", "message"}));
    return ErrorFromJson(Json{{"error", std::move(said)}}, 0);
  }
  // The emulator's gateway wraps each part.
  if (auto result = members.find("result");
      result != members.end() && text[result->second] == '{') {
    object = result->second;
    members = MembersNamed(text, object, names);
  }
  HV_ASSIGN_OR_RETURN(auto part, ReadHead(text, members, columns_room_bytes));
  auto values = members.find("values");
  if (values == members.end() || IsNull(text, values->second)) return part;
  if (text[values->second] != '[') return MalformedStream();
  part.values = std::make_shared<ValueTexts>();
  AddStarts(text, values->second, part.values->starts);
  part.values->text = std::move(text);
  return part;
}

Result<PartText> ReadResultSet(std::string text, size_t columns_room_bytes) {
  if (text.empty()) text = "{}";
  HV_RETURN_IF_ERROR(CheckText(text, InvalidJsonReply));
  const size_t object = jt::SkipBlanks(text, 0);
  if (text[object] != '{') return MalformedReply("result set");
  auto members = MembersNamed(text, object, {"metadata", "stats", "rows"});
  HV_ASSIGN_OR_RETURN(auto part, ReadHead(text, members, columns_room_bytes));
  auto rows = members.find("rows");
  if (rows == members.end() || IsNull(text, rows->second)) return part;
  if (text[rows->second] != '[') return MalformedReply("result set");
  // One value per column in every row.
  const size_t width = part.metadata ? part.metadata->fields.size() : 0;
  part.values = std::make_shared<ValueTexts>();
  std::vector<uint32_t>& starts = part.values->starts;
  for (size_t row = jt::FirstItem(text, rows->second); row != std::string_view::npos;
       row = jt::NextItem(text, jt::ValueEnd(text, row))) {
    const size_t before = starts.size();
    if (text[row] == '[') AddStarts(text, row, starts);
    if (text[row] != '[' || starts.size() - before != width) {
      return MalformedReply("result set row");
    }
  }
  part.values->text = std::move(text);
  return part;
}

// ---------------------------------------------------------------------------
// RowQueue

void RowQueue::Push(std::shared_ptr<const ValueTexts> texts, size_t first, size_t rows,
                    size_t width) {
  if (rows == 0) return;
  // Rows that follow the last ones in their text join their run.
  if (!runs_.empty()) {
    Run& last = runs_.back();
    if (last.texts == texts && last.width == width && last.first + last.rows * width == first) {
      last.rows += rows;
      return;
    }
  }
  runs_.push_back({std::move(texts), first, rows, width});
}

void RowQueue::Splice(RowQueue& other) {
  for (Run& run : other.runs_) Push(std::move(run.texts), run.first, run.rows, run.width);
  other.runs_.clear();
}

void RowQueue::pop_front() {
  Run& run = runs_.front();
  run.first += run.width;
  if (--run.rows == 0) runs_.pop_front();
}

// ---------------------------------------------------------------------------
// ResultSetAssembler

Status ResultSetAssembler::Add(PartText part, RowQueue& rows, bool* brought) {
  const Json& head = part.head;
  bool further = false;
  // A resumed stream may state its columns again; the first ones hold.
  if (part.metadata && !has_metadata_) {
    fields_ = std::move(part.metadata->fields);
    decoders_ = std::move(part.metadata->decoders);
    decoder_of_ = std::move(part.metadata->decoder_of);
    transaction_id_ = std::move(part.metadata->transaction_id);
    has_metadata_ = true;
    further = true;
  }
  bool chunked = false;
  std::string token;
  if (!common::ReadJsonMember(head, "chunkedValue", chunked) ||
      !common::ReadJsonMember(head, "resumeToken", token)) {
    return MalformedStream();
  }
  // A part with no values (as a result without columns has) adds no row.
  if (part.values != nullptr && !part.values->starts.empty()) {
    const std::string_view text = part.values->text;
    const std::vector<uint32_t>& starts = part.values->starts;
    const size_t n = starts.size();
    if (!has_metadata_) return MalformedReply("result set without columns");
    if (fields_.empty()) return MalformedStream();
    const size_t width = fields_.size();
    auto value = [&](size_t i) {
      return text.substr(starts[i], jt::ValueEnd(text, starts[i]) - starts[i]);
    };
    // Whether value i is the last and continues in the next part.
    auto goes_on = [&](size_t i) { return chunked && i + 1 == n; };
    size_t i = 0;
    // First the row that earlier parts began.
    if (row_.chunked()) {
      const size_t before = row_.bytes();
      HV_RETURN_IF_ERROR(row_.Continue(value(0), goes_on(0)));
      // A continuation that adds no text ("", [], [""]) brings nothing.
      further = further || row_.bytes() != before;
      i = 1;
    }
    further = further || i < n;
    if (row_.values() > 0) {
      for (; i < n && row_.values() < width; ++i)
        HV_RETURN_IF_ERROR(row_.Append(value(i), goes_on(i)));
      if (row_.values() == width && !row_.chunked()) {
        rows.Push(row_.Take(), 0, 1, width);
        further = true;
      }
    }
    // Then the rows whose values all lie here, read from the part's text,
    // or, from a small part, from a copy beside those of other small parts.
    size_t whole = (n - i) / width;
    if (whole > 0 && chunked && (n - i) % width == 0) --whole;
    if (whole > 0 && text.size() <= kSmallPartBytes) {
      if (!small_parts_ || small_parts_->text.size() >= kSmallPartsBytes) {
        small_parts_ = std::make_shared<ValueTexts>();
      }
      const size_t first = small_parts_->starts.size();
      for (size_t k = i; k < i + whole * width; ++k) {
        small_parts_->starts.push_back(static_cast<uint32_t>(small_parts_->text.size()));
        small_parts_->text.append(value(k));
        small_parts_->text += ',';
      }
      rows.Push(small_parts_, first, whole, width);
    } else {
      rows.Push(part.values, i, whole, width);
    }
    i += whole * width;
    // And the start of the next.
    for (; i < n; ++i) HV_RETURN_IF_ERROR(row_.Append(value(i), goes_on(i)));
  }
  if (!token.empty()) resume_token_ = std::move(token);
  if (const Json* stats = common::FindJsonMember(head, "stats")) {
    if (const Json* count = common::FindJsonMember(*stats, "rowCountExact")) {
      auto n = DecodeValue(*count, common::NewDataType(common::DataTypeInt64));
      if (!n.ok()) return MalformedReply("row count");
      if (!n->is_null()) row_count_exact_ = n->int64_value();
    }
  }
  if (brought != nullptr) *brought = further;
  return OkStatus();
}

Result<Row> ResultSetAssembler::TakeRow(RowQueue& rows) const {
  const ValueTexts& texts = rows.front_texts();
  const size_t first = rows.front_first();
  const std::string_view text = texts.text;
  // What a row's values read into is bounded as its text is, whatever their
  // types: a long array of small elements, or a list of a type unknown here,
  // which is read into a document, takes many times its text.
  const size_t row_bytes = VectorHeapBytes<Value>(fields_.size());
  if (row_bytes > max_row_bytes_) {
    return net::TooLarge("A row of the streamed result", max_row_bytes_);
  }
  size_t budget = max_row_bytes_ - row_bytes;
  Row row;
  row.reserve(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i) {
    const ColumnDecoder& decoder = decoders_[decoder_of_[i]];
    auto v = decoder.DecodeText(text.substr(texts.starts[first + i]), &budget);
    if (!v.ok() && v.error().code() == common::StatusCode::kResourceExhausted) {
      return net::TooLarge("A row of the streamed result", max_row_bytes_);
    }
    // The column's type is the service's word: a value that does not fit it
    // is the service's fault, not the caller's.
    if (!v.ok()) return MalformedReply(ColumnLabel(i, fields_[i].name), v.error());
    row.push_back(*std::move(v));
  }
  rows.pop_front();
  return row;
}

}  // namespace halvane::spanner
