// Streamed query replies of the Spanner layer, read through StreamPlacement
// as RowReader drives it, and the whole-reply form.
//
// An input that begins with "g" makes a result and the streams that send it
// from its other bytes: honest streams of the reader's model, broken
// anywhere and sent again from their tokens, and streams that went back;
// each read is held to what the README promises, rows compared with what
// the generator wrote (spanner_reply_model.cc).
//
// Any other input is a reply of any bytes: a control line, then the reply as
// the service would send it. The control stays one short line and the reply
// is its JSON as it is, so that a saved input reads as the reply that broke
// the reader and becomes a test by hand. An input that begins with "{" or
// "[" is all reply. In the control line:
//   pN      the reply comes in pieces of N bytes (several: in turn; none,
//           or 0: whole), every stream sent again too;
//   .       one part of the reply is read;
//   b       the stream breaks before the next part and is sent again from
//           where its last new resume token says, or from the start while
//           none came;
//   b-N     the same, sent again from N parts earlier: a stream that went
//           back; b+N, N parts later: one that skips;
//   hN      the hold-back bound is N bytes;
//   rN@A,L  the L bytes of the reply at byte A come N times over, so that
//           a short input makes a long list or string.
// Anything else is ignored, so that every input means something.
//
// Such a reply is read three ways, none of which may crash. Part by part
// without breaks, against rows put together from the parts' values read as
// documents and merged by the assembler's rules (MergeDocuments), keeping
// the value and row bounds on what the merge gave. Resumable, with the
// breaks. As a whole result set (ReadResultSet). Every value handed out
// must encode and read back equal, and a value of a type this layer does
// not know, read as its JSON text, must be JSON. A row handed out holds no
// more than the row bound as the reader counts what values hold (a Value for
// each column and item, each string's bytes): a piece left uncounted shows
// there, where the heap, which a part's text may take 4 times over, does not
// tell it. A refusal proves nothing here: the reply may be malformed; honest
// input is the model's. The heap the resumable and the whole reads take,
// rows handed out and dropped, stays within kHeapPerByte times the reply's
// bytes, plus kHeapPerRowBound times the row bound (what one row's values
// may read into and what a row put together from parts may hold), plus the
// room the columns have beside their text, plus kHeapFixed.
#include "spanner_reply_fuzzer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_reader.h"
#include "common/result.h"
#include "spanner/heap_counter.h"
#include "spanner/result_stream.h"
#include "spanner/stream_placement.h"
#include "spanner/value.h"

// libFuzzer takes these for coverage: an input whose read comes nearer its
// heap bound than any before is kept and mutated further, so that shapes
// that cost memory grow towards the bound rather than only by chance.
__attribute__((section("__libfuzzer_extra_counters"))) uint8_t g_near_bound[2][64];

void Fault(const std::string& what) {
  std::fprintf(stderr, "spanner_reply_fuzzer: %s\n", what.c_str());
  std::abort();
}

namespace {

namespace sp = halvane::spanner;
using Json = nlohmann::json;

// Small bounds, so that inputs of a few kilobytes reach them and the heap
// bound, which allows for one row's values, stays near a multiple of the
// reply's bytes.
constexpr size_t kMaxValueBytes = 4 << 10;
constexpr size_t kMaxRowBytes = 8 << 10;
// The room the columns have beside four times their text.
constexpr size_t kColumnsRoomBytes = 8 << 10;

// Twice the four times its bytes a part may cost: honest replies of tens of
// kilobytes take 5.5 times at most (thousands of columns). The row bound
// twice: a row's values read into memory, and a row put together from
// parts. The rest is what the first use of a type or column costs.
constexpr int64_t kHeapPerByte = 8;
constexpr int64_t kHeapPerRowBound = 2;
constexpr int64_t kHeapFixed = 8 << 10;

// Breaks an input may ask for: each sends the reply again.
constexpr size_t kMaxBreaks = 32;
constexpr size_t kMaxNumber = 1 << 20;
// A reply made longer by repeats.
constexpr size_t kMaxRepeatedBytes = 256 << 10;

struct Control {
  std::vector<size_t> pieces;  // in turn; empty: whole
  struct Break {
    size_t after;   // parts read before it, over every stream
    int64_t shift;  // parts from where the token says
  };
  std::vector<Break> breaks;
  size_t hold_back = sp::StreamPlacement::kHoldBackBytes;
  struct Repeat {
    size_t times, at, bytes;
  };
  std::optional<Repeat> repeat;
};

Control ReadControl(std::string_view line) {
  Control out;
  size_t parts = 0;
  size_t i = 0;
  auto number = [&] {
    size_t n = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
      n = std::min(kMaxNumber, n * 10 + static_cast<size_t>(line[i] - '0'));
      ++i;
    }
    return n;
  };
  auto after = [&](char c) {
    if (i >= line.size() || line[i] != c) return size_t{0};
    ++i;
    return number();
  };
  while (i < line.size()) {
    const char c = line[i++];
    if (c == 'p') {
      out.pieces.push_back(number());
    } else if (c == '.') {
      ++parts;
    } else if (c == 'b' && out.breaks.size() < kMaxBreaks) {
      int64_t shift = 0;
      if (i < line.size() && (line[i] == '-' || line[i] == '+')) {
        const bool back = line[i++] == '-';
        shift = static_cast<int64_t>(number()) * (back ? -1 : 1);
      }
      out.breaks.push_back({parts, shift});
    } else if (c == 'h') {
      out.hold_back = number();
    } else if (c == 'r') {
      Control::Repeat r;
      r.times = number();
      r.at = after('@');
      r.bytes = after(',');
      out.repeat = r;
    }
  }
  if (std::all_of(out.pieces.begin(), out.pieces.end(), [](size_t n) { return n == 0; })) {
    out.pieces.clear();
  }
  return out;
}

std::string Repeated(std::string_view reply, const std::optional<Control::Repeat>& repeat) {
  if (!repeat || repeat->at >= reply.size() || repeat->bytes == 0) return std::string(reply);
  const size_t bytes = std::min(repeat->bytes, reply.size() - repeat->at);
  const size_t times = std::min(repeat->times, kMaxRepeatedBytes / bytes);
  std::string out(reply.substr(0, repeat->at));
  for (size_t n = 0; n < times; ++n) out.append(reply.substr(repeat->at, bytes));
  out.append(reply.substr(repeat->at + bytes));
  return out;
}

// The heap a read takes above what was in use when it began. What the checks
// take between rows is left out: it is not the reader's.
class HeapWindow {
 public:
  HeapWindow() : base_(halvane::testing::HeapBytesInUse()) { halvane::testing::ResetHeapPeak(); }
  void PauseForChecks() { peak_ = std::max(peak_, halvane::testing::HeapPeakBytes() - base_); }
  void ResumeAfterChecks() { halvane::testing::ResetHeapPeak(); }
  int64_t peak() {
    PauseForChecks();
    return peak_;
  }

 private:
  int64_t base_;
  int64_t peak_ = 0;
};

enum class Read { kResumable, kWhole };

void CheckHeap(HeapWindow& heap, size_t reply_bytes, Read read) {
  const int64_t bound = kHeapPerByte * static_cast<int64_t>(reply_bytes) +
                        kHeapPerRowBound * static_cast<int64_t>(kMaxRowBytes) +
                        static_cast<int64_t>(kColumnsRoomBytes) + kHeapFixed;
  g_near_bound[static_cast<int>(read)][std::min<int64_t>(63, heap.peak() * 64 / bound)] = 1;
  if (heap.peak() > bound) {
    Fault(std::string(read == Read::kWhole ? "The whole" : "The resumable") +
          " read of a reply of " + std::to_string(reply_bytes) + " bytes took " +
          std::to_string(heap.peak()) + " bytes of heap, above its bound of " +
          std::to_string(bound));
  }
}

// CheckJson, by which the reader refuses text that is not JSON at no cost,
// takes what the JSON reader takes (no nesting bound here: the reader has
// none of its own).
void CheckJsonAgrees(std::string_view text) {
  const bool checked = halvane::common::CheckJson(text, std::numeric_limits<int>::max()).ok();
  if (checked != Json::accept(text.begin(), text.end())) {
    Fault(std::string("CheckJson ") + (checked ? "takes" : "refuses") +
          " text the JSON reader does not: " + std::string(text.substr(0, 200)));
  }
}

bool KnownCode(const std::string& code) {
  static const std::set<std::string> known = {"BOOL",    "INT64",     "FLOAT64", "FLOAT32",
                                              "NUMERIC", "JSON",      "STRING",  "BYTES",
                                              "DATE",    "TIMESTAMP", "ARRAY",   "STRUCT"};
  return known.count(code) > 0;
}

// The types the columns of `doc`, a whole result set or a part of a
// streamed one, state; none when it states none or states them otherwise.
std::vector<Json> WireTypes(const Json& doc) {
  const Json* object = &doc;
  if (const Json* result = halvane::common::FindJsonMember(doc, "result");
      result != nullptr && result->is_object()) {
    object = result;
  }
  std::vector<Json> out;
  const Json* metadata = halvane::common::FindJsonMember(*object, "metadata");
  const Json* row_type = metadata ? halvane::common::FindJsonMember(*metadata, "rowType") : nullptr;
  const Json* fields = row_type ? halvane::common::FindJsonMember(*row_type, "fields") : nullptr;
  if (fields == nullptr || !fields->is_array()) return out;
  for (const Json& f : *fields) {
    const Json* type = halvane::common::FindJsonMember(f, "type");
    if (type == nullptr) return {};
    out.push_back(*type);
  }
  return out;
}

// A value of a type this layer does not know, anywhere in `v` (whose type the
// service states as `wire`), is its JSON text.
void CheckJsonText(const sp::Value& v, const Json& wire) {
  if (v.is_null()) return;
  std::string code;
  halvane::common::ReadJsonMember(wire, "code", code);
  if (!KnownCode(code)) {
    if (!halvane::common::CheckJson(v.string_value()).ok()) {
      Fault("a value of type " + code + " is not JSON: " + v.string_value());
    }
    return;
  }
  // The decoder made the value from this type, so its members are there.
  if (code == "ARRAY") {
    for (const sp::Value& e : v.elements()) CheckJsonText(e, wire.at("arrayElementType"));
  } else if (code == "STRUCT") {
    for (size_t i = 0; i < v.elements().size(); ++i) {
      CheckJsonText(v.elements()[i], wire.at("structType").at("fields").at(i).at("type"));
    }
  }
}

std::string Show(const sp::Row& row) {
  std::string out = "[";
  for (const sp::Value& v : row) {
    auto wire = sp::EncodeValue(v);
    out += (out.size() > 1 ? "," : "") + (wire.ok() ? wire->dump() : "?");
  }
  return out + "]";
}

// What a value holds as the reader counts it off its row's bound: a Value
// for each item of a list or struct, and the bytes of each string (the JSON
// text of a value of a type not known here too).
size_t CountedBytes(const sp::Value& v) {
  if (v.is_null()) return 0;
  switch (v.type()->BaseType) {
    case halvane::common::DataTypeString:
    case halvane::common::DataTypeBytes:
      return v.string_value().size();
    case halvane::common::DataTypeArray:
    case halvane::common::DataTypeStruct: {
      size_t bytes = v.elements().size() * sizeof(sp::Value);
      for (const sp::Value& e : v.elements()) bytes += CountedBytes(e);
      return bytes;
    }
    default:
      return 0;
  }
}

// Every row handed out keeps the row bound on what its values hold; every
// value encodes and reads back equal; with the columns' types (one per
// value), a value of a type not known here is JSON.
void CheckRow(const sp::Row& row, const std::vector<Json>& wire_types) {
  size_t held = row.size() * sizeof(sp::Value);
  for (const sp::Value& v : row) held += CountedBytes(v);
  if (held > kMaxRowBytes) {
    Fault("a row handed out holds " + std::to_string(held) + " bytes of values, past the row " +
          "bound of " + std::to_string(kMaxRowBytes) + ": " + Show(row).substr(0, 200));
  }
  for (size_t i = 0; i < row.size(); ++i) {
    if (wire_types.size() == row.size()) CheckJsonText(row[i], wire_types[i]);
    auto wire = sp::EncodeValue(row[i]);
    if (!wire.ok()) Fault("a value handed out does not encode: " + wire.error().message());
    auto back = sp::DecodeValue(*wire, row[i].type());
    if (!back.ok()) {
      Fault("a value handed out does not read back: " + wire->dump() + ": " +
            back.error().message());
    }
    if (!(*back == row[i])) Fault("a value handed out reads back otherwise: " + wire->dump());
  }
}

// Merges `next`, the continuation of the chunked value `value`, into it as
// documents, by the rules the assembler keeps in the values' text: strings
// join; lists join, the last element merged with the first when both are
// strings or lists. Anything else, two objects too, cannot be merged.
bool MergeDocuments(Json& value, Json& next) {
  if (value.is_string() && next.is_string()) {
    value.get_ref<std::string&>() += next.get_ref<const std::string&>();
    return true;
  }
  if (!value.is_array() || !next.is_array()) return false;
  size_t from = 0;
  if (!value.empty() && !next.empty() &&
      (value.back().is_string() || value.back().is_array() || value.back().is_object())) {
    if (!MergeDocuments(value.back(), next[0])) return false;
    from = 1;
  }
  for (size_t i = from; i < next.size(); ++i) value.push_back(std::move(next[i]));
  return true;
}

// Rows put together from the parts' values read as whole documents and
// merged by MergeDocuments: what the assembler, which merges text, must hand
// out.
class DocumentRows {
 public:
  // Takes a part before the assembler does: as the reader read it, and as
  // a document of its own (none when the JSON reader would not make one:
  // nested too deeply).
  void Add(const sp::PartText& part, const Json* doc) {
    const Json* object = doc;
    if (const Json* result = doc ? halvane::common::FindJsonMember(*doc, "result") : nullptr;
        result != nullptr && result->is_object()) {
      object = result;
    }
    if (part.metadata && !has_metadata_) {
      for (uint32_t d : part.metadata->decoder_of) decoders_.push_back(part.metadata->decoders[d]);
      if (doc != nullptr) wire_types_ = WireTypes(*doc);
      has_metadata_ = true;
    }
    if (refused_ || part.values == nullptr || part.values->starts.empty()) return;
    const Json* values = object ? halvane::common::FindJsonMember(*object, "values") : nullptr;
    if (decoders_.empty() || values == nullptr || !values->is_array() ||
        values->size() != part.values->starts.size()) {
      refused_ = true;
      return;
    }
    bool chunked = false;
    halvane::common::ReadJsonMember(part.head, "chunkedValue", chunked);
    for (size_t i = 0; i < values->size(); ++i) {
      Json doc_value = (*values)[i];
      if (i == 0 && goes_on_) {
        if (!MergeDocuments(row_.values.back(), doc_value)) {
          refused_ = true;
          return;
        }
      } else {
        row_.values.push_back(std::move(doc_value));
        row_.chunked.push_back(false);
      }
      goes_on_ = chunked && i + 1 == values->size();
      if (goes_on_) row_.chunked.back() = true;
      if (row_.values.size() == decoders_.size() && !goes_on_) {
        rows_.push_back(std::exchange(row_, {}));
      }
    }
  }

  // Checks the text of the next row the assembler hands out: a value merged
  // from chunks, and its row, keep their bounds on what the merge gave.
  void CheckMerged(const sp::ValueTexts& texts, size_t first) const {
    if (rows_.empty()) return;
    const std::vector<bool>& chunked = rows_.front().chunked;
    if (std::find(chunked.begin(), chunked.end(), true) == chunked.end()) return;
    // Such a row was put together from its parts: its text is the row's,
    // its values one after another, each ended by the "," before the next.
    if (texts.text.size() > kMaxRowBytes) {
      Fault("a row merged from chunks holds " + std::to_string(texts.text.size()) +
            " bytes, past the row bound of " + std::to_string(kMaxRowBytes));
    }
    for (size_t i = 0; i < chunked.size(); ++i) {
      const size_t start = texts.starts[first + i];
      const size_t end =
          i + 1 < chunked.size() ? texts.starts[first + i + 1] - 1 : texts.text.size();
      if (chunked[i] && end - start > kMaxValueBytes) {
        Fault("a value merged from chunks holds " + std::to_string(end - start) +
              " bytes, past the value bound of " + std::to_string(kMaxValueBytes));
      }
    }
  }

  // Checks `row`, the next the assembler handed out.
  void Check(const sp::Row& row) {
    if (rows_.empty()) {
      Fault(refused_ ? "the assembler handed out a row whose values cannot be merged: " + Show(row)
                     : "the assembler handed out a row that was not put together: " + Show(row));
    }
    std::vector<Json> docs = std::move(rows_.front().values);
    rows_.pop_front();
    for (size_t i = 0; i < docs.size(); ++i) {
      auto v = decoders_[i].Decode(docs[i]);
      // A number read whole can read otherwise than its text (-0).
      if (!v.ok()) return;
      if (!(*v == row[i])) {
        Fault("the assembler handed out " + Show(row) + ", the merged documents give " +
              Json(docs).dump());
      }
    }
  }

  const std::vector<Json>& wire_types() const { return wire_types_; }

 private:
  bool has_metadata_ = false;
  std::vector<sp::ColumnDecoder> decoders_;
  std::vector<Json> wire_types_;
  bool refused_ = false;
  struct DocumentRow {
    std::vector<Json> values;
    std::vector<bool> chunked;  // per value: it came in more than one part
  };
  DocumentRow row_;
  bool goes_on_ = false;  // the last value continues in the next part
  std::deque<DocumentRow> rows_;
};

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
    ++at;
  }
  return at;
}

// Feeds the reply to a splitter in the pieces the control says.
class Pieces {
 public:
  Pieces(std::string_view reply, const Control& control) : reply_(reply), control_(control) {}
  size_t Next() {
    if (control_.pieces.empty()) return reply_.size() + 1;
    const size_t n = control_.pieces[next_++ % control_.pieces.size()];
    return n == 0 ? reply_.size() + 1 : n;
  }

 private:
  std::string_view reply_;
  const Control& control_;
  size_t next_ = 0;
};

// The reply read part by part, not resumable and without breaks, by the
// assembler, against DocumentRows.
void ReadPlain(std::string_view reply, const Control& control, DocumentRows& documents) {
  sp::JsonSequenceSplitter splitter;
  sp::ResultSetAssembler assembler(kMaxValueBytes, kMaxRowBytes);
  sp::RowQueue ready;
  Pieces pieces(reply, control);
  for (size_t at = 0; at < reply.size();) {
    const size_t n = std::min(pieces.Next(), reply.size() - at);
    std::vector<std::string> objects;
    if (!splitter.Feed(reply.substr(at, n), objects).ok()) return;
    at += n;
    for (std::string& text : objects) {
      CheckJsonAgrees(text);
      auto doc = sp::ParseWireJson(text);
      auto part = sp::ReadPartialResultSet(std::move(text), kColumnsRoomBytes);
      if (!part.ok()) return;
      documents.Add(*part, doc.ok() ? &*doc : nullptr);
      if (!assembler.Add(*std::move(part), ready).ok()) return;
      while (!ready.empty()) {
        documents.CheckMerged(ready.front_texts(), ready.front_first());
        auto row = assembler.TakeRow(ready);
        if (!row.ok()) return;
        CheckRow(*row, documents.wire_types());
        documents.Check(*row);
      }
    }
  }
}

// The reply read resumable, through StreamPlacement as RowReader drives it:
// parts taken, breaks sent again from where the placement's token says,
// shifted as the control says.
class PlacedRead {
 public:
  PlacedRead(std::string_view reply, const Control& control)
      : reply_(reply),
        control_(control),
        pieces_(reply, control),
        placement_({.resumable = true,
                    .hold_back_bytes = control.hold_back,
                    .max_value_bytes = kMaxValueBytes,
                    .max_row_bytes = kMaxRowBytes,
                    .columns_room_bytes = kColumnsRoomBytes}) {
    const size_t first = SkipBlanks(reply, 0);
    array_ = first < reply.size() && reply[first] == '[';
    // Where each part starts in the reply: room made before the heap is
    // counted, being the check's and not the reader's.
    starts_.reserve(reply.size() / 2 + 1);
    // The list the splitter gives the parts of a piece in, room for one
    // per "{", made before too: a string each, however short the part, for
    // all the parts of a piece at once, which is RowReader's read of the
    // stream (up to about 1 MiB) there and may be the whole reply here.
    objects_.reserve(static_cast<size_t>(std::count(reply.begin(), reply.end(), '{')) + 1);
  }

  void Run(HeapWindow& heap) {
    heap_ = &heap;
    size_t first = 0;  // the part a stream begins with
    while (true) {
      splitter_.Reset();
      const size_t from = first == 0 ? 0 : ResumeOffset(first);
      if (ReadStream(first, from, first > 0 && array_) != End::kBroke) return;
      if (!placement_.CanResume()) {
        Fail();
        return;
      }
      placement_.Resume();
      const int64_t at =
          placement_.resume_token().empty() ? 0 : static_cast<int64_t>(token_part_) + 1;
      const int64_t shift = control_.breaks[next_break_++].shift;
      first = static_cast<size_t>(std::clamp<int64_t>(at + shift, 0, starts_.size()));
    }
  }

 private:
  enum class End { kEnded, kBroke, kFailed };

  // Where a stream sent again from part `first` begins in the reply.
  size_t ResumeOffset(size_t first) const {
    if (first < starts_.size()) return starts_[first];
    const size_t next = reply_.find_first_of(array_ ? "{]" : "{", last_end_);
    return next == std::string_view::npos ? reply_.size() : next;
  }

  bool BreakDue() const {
    return next_break_ < control_.breaks.size() && control_.breaks[next_break_].after == read_;
  }

  End ReadStream(size_t part, size_t from, bool open_array) {
    objects_.clear();
    if (open_array && !splitter_.Feed("[", objects_).ok()) Fault("the splitter refused \"[\"");
    size_t cursor = from;
    for (size_t at = from; at < reply_.size();) {
      const size_t n = std::min(pieces_.Next(), reply_.size() - at);
      objects_.clear();
      const bool fed = splitter_.Feed(reply_.substr(at, n), objects_).ok();
      at += n;
      if (!fed) return Fail();
      for (std::string& text : objects_) {
        if (BreakDue()) return End::kBroke;
        Locate(text, part, cursor);
        ++read_;
        if (!placement_.Take(std::move(text)).ok()) return Fail();
        if (placement_.resume_token() != token_) {
          token_ = placement_.resume_token();
          token_part_ = part;
        }
        ++part;
        if (!HandOut()) return End::kFailed;
      }
    }
    if (BreakDue()) return End::kBroke;
    if (!splitter_.Finish().ok() || !placement_.Finish().ok()) return Fail();
    return HandOut() ? End::kEnded : End::kFailed;
  }

  // Each part the splitter gives is the reply's bytes, in order.
  void Locate(const std::string& text, size_t part, size_t& cursor) {
    const size_t at = reply_.find('{', cursor);
    if (at == std::string_view::npos || reply_.compare(at, text.size(), text) != 0) {
      Fault("the splitter gave a part that is not the reply's next: " + text);
    }
    cursor = at + text.size();
    if (part == starts_.size()) {
      starts_.push_back(at);
      last_end_ = cursor;
    }
  }

  End Fail() {
    placement_.Fail();
    HandOut();
    return End::kFailed;
  }

  // Reads every ready row; false at the first that fails.
  bool HandOut() {
    while (placement_.has_ready()) {
      auto row = placement_.TakeRow();
      heap_->PauseForChecks();
      if (!row.ok()) return false;
      CheckRow(*row, {});
      row->clear();
      heap_->ResumeAfterChecks();
    }
    return true;
  }

  std::string_view reply_;
  const Control& control_;
  Pieces pieces_;
  bool array_ = false;
  std::vector<size_t> starts_;
  size_t last_end_ = 0;
  std::vector<std::string> objects_;
  HeapWindow* heap_ = nullptr;

  sp::JsonSequenceSplitter splitter_;
  sp::StreamPlacement placement_;
  std::string token_;  // the placement's resume token, as last seen
  size_t token_part_ = 0;

  size_t next_break_ = 0;
  size_t read_ = 0;  // parts taken, over every stream
};

void ReadWhole(std::string_view reply) {
  // The columns' types, read before the heap is counted.
  const std::vector<Json> wire_types = [&] {
    auto doc = sp::ParseWireJson(reply);
    return doc.ok() ? WireTypes(*doc) : std::vector<Json>();
  }();
  HeapWindow heap;
  auto part = sp::ReadResultSet(std::string(reply), kColumnsRoomBytes);
  if (part.ok()) {
    sp::ResultSetAssembler assembler(kMaxValueBytes, kMaxRowBytes);
    sp::RowQueue rows;
    if (assembler.Add(*std::move(part), rows).ok()) {
      while (!rows.empty()) {
        auto row = assembler.TakeRow(rows);
        heap.PauseForChecks();
        if (!row.ok()) break;
        CheckRow(*row, wire_types);
        row->clear();
        heap.ResumeAfterChecks();
      }
    }
  }
  CheckHeap(heap, reply.size(), Read::kWhole);
}

void ReadReply(std::string_view input) {
  std::string_view reply = input;
  Control control;
  if (!input.empty() && input[0] != '{' && input[0] != '[') {
    const size_t end = std::min(input.find('\n'), input.size());
    control = ReadControl(input.substr(0, end));
    reply = input.substr(std::min(end + 1, input.size()));
  }
  const std::string text = Repeated(reply, control.repeat);

  CheckJsonAgrees(text);
  {
    DocumentRows documents;
    ReadPlain(text, control, documents);
  }
  {
    PlacedRead resumed(text, control);
    HeapWindow heap;
    resumed.Run(heap);
    CheckHeap(heap, text.size(), Read::kResumable);
  }
  ReadWhole(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == 'g') {
    ReadModelStreams(data + 1, size - 1);
  } else {
    ReadReply(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  return 0;
}
