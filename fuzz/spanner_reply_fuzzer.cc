// A streamed query reply of the Spanner layer, read as the resumable reader
// reads it (splitter, parts, rows with marks, rewinds and clears), and the
// whole-reply form.
//
// Input: a control line, then the reply's bytes as the service would send
// them. The control stays one short line and the reply is its JSON as it
// is, so that a saved input reads as the reply that broke the reader and
// becomes a test by hand. An input that begins with "{" or "[" is all reply.
// In the control line:
//   pN    the reply comes in pieces of N bytes (several: in turn; none, or
//         0: whole), every stream sent again too;
//   .     one part of the reply is read;
//   b     the stream breaks before the next part and is sent again from
//         where its last new resume token says (the row in progress
//         rewound), or from the start while none came (the row cleared);
//   b-N   the same, sent again from N parts earlier: a stream that went
//         back; b+N, N parts later: one that skips.
// Anything else is ignored, so that every input means something.
//
// It is read three ways. Without breaks and not resumable, against rows put
// together from whole documents (MergeDocuments), which the text merge must
// match, keeping the value and row bounds on what it gave. Resumable, with
// the breaks: when each is sent again from where its token says and no
// token comes twice, the rows handed out are those read without breaks. As
// a whole result set (ReadResultSet). Every value handed out must encode and
// read back equal, and a value of a type this layer does not know, read as
// its JSON text, must be JSON. The heap the resumable and the whole reads
// take, rows handed out and dropped, stays within kHeapPerByte times the
// reply's bytes, plus kHeapPerRowBound times the row bound (what one row's
// values may read into and what a row put together from parts may hold),
// plus the room the columns have beside their text, plus kHeapFixed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_reader.h"
#include "common/result.h"
#include "spanner/heap_counter.h"
#include "spanner/json_text.h"
#include "spanner/result_stream.h"
#include "spanner/seen_tokens.h"
#include "spanner/value.h"

// libFuzzer takes these for coverage: an input whose read comes nearer its
// heap bound than any before is kept and mutated further, so that shapes
// that cost memory grow towards the bound rather than only by chance.
__attribute__((section("__libfuzzer_extra_counters"))) uint8_t g_near_bound[2][64];

namespace {

namespace sp = halvane::spanner;
namespace jt = halvane::spanner::json_text;
using halvane::common::Status;
using Json = nlohmann::json;

// Small bounds, so that inputs of a few kilobytes reach them and the heap
// bound, which allows for one row's values, stays near a multiple of the
// reply's bytes.
constexpr size_t kMaxValueBytes = 4 << 10;
constexpr size_t kMaxRowBytes = 8 << 10;
// The room the columns have beside four times their text.
constexpr size_t kColumnsExtraBytes = 8 << 10;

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

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "spanner_reply_fuzzer: %s\n", what.c_str());
  std::abort();
}

struct Control {
  std::vector<size_t> pieces;  // in turn; empty: whole
  struct Break {
    size_t after;   // parts read before it, over every stream
    int64_t shift;  // parts from where the token says
  };
  std::vector<Break> breaks;

  // Whether every break is sent again from where its token says.
  bool honest() const {
    return std::all_of(breaks.begin(), breaks.end(), [](const Break& b) { return b.shift == 0; });
  }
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
    }
  }
  if (std::all_of(out.pieces.begin(), out.pieces.end(), [](size_t n) { return n == 0; })) {
    out.pieces.clear();
  }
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
                        static_cast<int64_t>(kColumnsExtraBytes) + kHeapFixed;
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

// The values of the types this layer does not know share one type record.
const halvane::common::DataType* NotKnownType() {
  static const halvane::common::DataTypePtr record =
      sp::ColumnDecoder::FromWire(Json{{"code", "NOT_KNOWN_HERE"}})->type();
  return record.get();
}

// A value of a type this layer does not know, anywhere in `v`, is its JSON
// text.
void CheckJsonText(const sp::Value& v) {
  if (v.is_null()) return;
  if (v.type().get() == NotKnownType()) {
    if (!halvane::common::CheckJson(v.string_value()).ok()) {
      Fault("a value of a type not known here is not JSON: " + v.string_value());
    }
    return;
  }
  const auto base = v.type()->BaseType;
  if (base == halvane::common::DataTypeArray || base == halvane::common::DataTypeStruct) {
    for (const sp::Value& e : v.elements()) CheckJsonText(e);
  }
}

// The rows a read handed out, told apart by their values' wire form.
struct Digest {
  bool ok = false;
  uint64_t rows = 0;
  uint64_t hash = 0;
  std::optional<int64_t> row_count_exact;

  bool operator==(const Digest&) const = default;
};

void CheckRow(const sp::Row& row, Digest& digest) {
  ++digest.rows;
  for (size_t i = 0; i < row.size(); ++i) {
    CheckJsonText(row[i]);
    auto wire = sp::EncodeValue(row[i]);
    if (!wire.ok()) Fault("a value handed out does not encode: " + wire.error().message());
    auto back = sp::DecodeValue(*wire, row[i].type());
    if (!back.ok()) {
      Fault("a value handed out does not read back: " + wire->dump() + ": " +
            back.error().message());
    }
    if (!(*back == row[i])) Fault("a value handed out reads back otherwise: " + wire->dump());
    digest.hash = (digest.hash ^ std::hash<std::string>{}(wire->dump())) * 1099511628211u;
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
  // Takes a part before the assembler does.
  void Add(const sp::PartText& part) {
    if (part.metadata && !has_metadata_) {
      for (uint32_t d : part.metadata->decoder_of) decoders_.push_back(part.metadata->decoders[d]);
      has_metadata_ = true;
    }
    if (refused_ || part.values == nullptr || part.values->starts.empty()) return;
    if (decoders_.empty()) {
      refused_ = true;
      return;
    }
    bool chunked = false;
    halvane::common::ReadJsonMember(part.head, "chunkedValue", chunked);
    const std::string_view text = part.values->text;
    const std::vector<uint32_t>& starts = part.values->starts;
    for (size_t i = 0; i < starts.size(); ++i) {
      auto doc =
          sp::ParseWireJson(text.substr(starts[i], jt::ValueEnd(text, starts[i]) - starts[i]));
      if (!doc.ok()) Fault("a value of a part that passed the check is not JSON");
      if (i == 0 && goes_on_) {
        if (!MergeDocuments(row_.values.back(), *doc)) {
          refused_ = true;
          return;
        }
      } else {
        row_.values.push_back(*std::move(doc));
        row_.chunked.push_back(false);
      }
      goes_on_ = chunked && i + 1 == starts.size();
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
    // Such a row was put together from its parts: its text is the row's.
    if (texts.text.size() > kMaxRowBytes) {
      Fault("a row merged from chunks holds " + std::to_string(texts.text.size()) +
            " bytes, past the row bound of " + std::to_string(kMaxRowBytes));
    }
    for (size_t i = 0; i < chunked.size(); ++i) {
      const size_t start = texts.starts[first + i];
      const size_t bytes = jt::ValueEnd(texts.text, start) - start;
      if (chunked[i] && bytes > kMaxValueBytes) {
        Fault("a value merged from chunks holds " + std::to_string(bytes) +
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

 private:
  bool has_metadata_ = false;
  std::vector<sp::ColumnDecoder> decoders_;
  bool refused_ = false;
  struct DocumentRow {
    std::vector<Json> values;
    std::vector<bool> chunked;  // per value: it came in more than one part
  };
  DocumentRow row_;
  bool goes_on_ = false;  // the last value continues in the next part
  std::deque<DocumentRow> rows_;
};

// One read of a streamed reply as RowReader makes it: parts taken, rows held
// until a new resume token vouches for them, breaks resumed from the token.
class StreamRead {
 public:
  StreamRead(std::string_view reply, bool resumable, const Control& control)
      : reply_(reply), resumable_(resumable), control_(control) {
    const size_t first = jt::SkipBlanks(reply, 0);
    array_ = first < reply.size() && reply[first] == '[';
    // Where each part starts in the reply: room made before the heap is
    // counted, being the check's and not the reader's.
    starts_.reserve(reply.size() / 2 + 1);
  }

  Digest Run(HeapWindow* heap, DocumentRows* documents) {
    heap_ = heap;
    documents_ = documents;
    size_t first = 0;  // the part a stream begins with
    while (true) {
      splitter_.Reset();
      const size_t from = first == 0 ? 0 : ResumeOffset(first);
      const End end = ReadStream(first, from, first > 0 && array_);
      if (end != End::kBroke) {
        digest_.ok = end == End::kEnded;
        digest_.row_count_exact = assembler_.row_count_exact();
        return digest_;
      }
      first = Resume(control_.breaks[next_break_++].shift);
    }
  }

  // Whether a resume token came again in the reply (a read without breaks).
  bool token_repeated() const { return token_repeated_; }

 private:
  enum class End { kEnded, kBroke, kFailed };

  // Where a stream sent again from part `first` begins in the reply.
  size_t ResumeOffset(size_t first) const {
    if (first < starts_.size()) return starts_[first];
    const size_t next = reply_.find_first_of(array_ ? "{]" : "{", last_end_);
    return next == std::string_view::npos ? reply_.size() : next;
  }

  size_t NextPiece() {
    if (control_.pieces.empty()) return reply_.size() + 1;
    const size_t n = control_.pieces[next_piece_++ % control_.pieces.size()];
    return n == 0 ? reply_.size() + 1 : n;
  }

  bool BreakDue() const {
    return next_break_ < control_.breaks.size() && control_.breaks[next_break_].after == read_;
  }

  End ReadStream(size_t part, size_t from, bool open_array) {
    std::vector<std::string> objects;
    if (open_array && !splitter_.Feed("[", objects).ok()) Fault("the splitter refused \"[\"");
    size_t cursor = from;
    for (size_t at = from; at < reply_.size();) {
      const size_t n = std::min(NextPiece(), reply_.size() - at);
      objects.clear();
      const Status fed = splitter_.Feed(reply_.substr(at, n), objects);
      at += n;
      if (!fed.ok()) return Fail();
      for (std::string& text : objects) {
        if (BreakDue()) return End::kBroke;
        Locate(text, part, cursor);
        ++read_;
        if (!TakeObject(std::move(text), part++).ok()) return Fail();
        if (!HandOut()) return End::kFailed;
      }
    }
    if (BreakDue()) return End::kBroke;
    if (!splitter_.Finish().ok() || !assembler_.has_metadata() || assembler_.mid_row() ||
        went_back_) {
      return Fail();
    }
    ready_.Splice(held_);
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

  Status TakeObject(std::string text, size_t part) {
    if (documents_ != nullptr) CheckJsonAgrees(text);
    auto read = sp::ReadPartialResultSet(std::move(text), kColumnsExtraBytes);
    if (!read.ok()) return std::move(read).error();
    std::string token;
    halvane::common::ReadJsonMember(read->head, "resumeToken", token);
    if (documents_ != nullptr) documents_->Add(*read);
    const Status added = assembler_.Add(*std::move(read), resumable_ ? held_ : ready_);
    if (!added.ok()) return added;
    const bool new_token = !token.empty() && seen_.Insert(token);
    token_repeated_ = token_repeated_ || (!token.empty() && !new_token);
    if (!resumable_) return added;
    if (went_back_) {
      held_.clear();
      if (token == resume_token_) {
        assembler_.RewindToResumePoint();
        went_back_ = false;
      }
    } else if (new_token) {
      ready_.Splice(held_);
      assembler_.MarkResumePoint();
      resume_token_ = std::move(token);
      token_part_ = part;
      unconfirmed_ = false;
    } else if (!token.empty() && unconfirmed_ && token != resume_token_) {
      held_.clear();
      went_back_ = true;
    }
    return added;
  }

  // The part the stream sent again begins with.
  size_t Resume(int64_t shift) {
    held_.clear();
    went_back_ = false;
    int64_t first = 0;
    if (!resume_token_.empty()) {
      assembler_.RewindToResumePoint();
      unconfirmed_ = true;
      first = static_cast<int64_t>(token_part_) + 1;
    } else {
      assembler_.ClearRowInProgress();
      ready_.clear();
    }
    return static_cast<size_t>(std::clamp<int64_t>(first + shift, 0, starts_.size()));
  }

  // The rows before a failure are still handed out, but those of a stream
  // sent again that no new token vouched for may have been already.
  End Fail() {
    if (unconfirmed_) {
      held_.clear();
    } else {
      ready_.Splice(held_);
    }
    HandOut();
    return End::kFailed;
  }

  // Reads every ready row; false at the first that fails.
  bool HandOut() {
    while (!ready_.empty()) {
      if (documents_ != nullptr)
        documents_->CheckMerged(ready_.front_texts(), ready_.front_first());
      auto row = assembler_.TakeRow(ready_);
      if (heap_ != nullptr) heap_->PauseForChecks();
      if (!row.ok()) {
        ready_.clear();
        held_.clear();
        return false;
      }
      CheckRow(*row, digest_);
      if (documents_ != nullptr) documents_->Check(*row);
      row->clear();
      if (heap_ != nullptr) heap_->ResumeAfterChecks();
    }
    return true;
  }

  std::string_view reply_;
  bool resumable_;
  const Control& control_;
  bool array_ = false;
  std::vector<size_t> starts_;
  size_t last_end_ = 0;
  HeapWindow* heap_ = nullptr;
  DocumentRows* documents_ = nullptr;

  sp::JsonSequenceSplitter splitter_;
  sp::ResultSetAssembler assembler_{kMaxValueBytes, kMaxRowBytes};
  sp::RowQueue ready_;
  sp::RowQueue held_;
  sp::SeenTokens seen_;
  std::string resume_token_;
  size_t token_part_ = 0;
  bool unconfirmed_ = false;
  bool went_back_ = false;
  bool token_repeated_ = false;

  size_t next_piece_ = 0;
  size_t next_break_ = 0;
  size_t read_ = 0;  // parts taken, over every stream
  Digest digest_;
};

void ReadWhole(std::string_view reply) {
  HeapWindow heap;
  auto part = sp::ReadResultSet(std::string(reply), kColumnsExtraBytes);
  if (part.ok()) {
    sp::ResultSetAssembler assembler(kMaxValueBytes, kMaxRowBytes);
    sp::RowQueue rows;
    if (assembler.Add(*std::move(part), rows).ok()) {
      Digest digest;
      while (!rows.empty()) {
        auto row = assembler.TakeRow(rows);
        heap.PauseForChecks();
        if (!row.ok()) break;
        CheckRow(*row, digest);
        row->clear();
        heap.ResumeAfterChecks();
      }
    }
  }
  CheckHeap(heap, reply.size(), Read::kWhole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view reply = input;
  Control control;
  if (!input.empty() && input[0] != '{' && input[0] != '[') {
    const size_t end = std::min(input.find('\n'), input.size());
    control = ReadControl(input.substr(0, end));
    reply = input.substr(std::min(end + 1, input.size()));
  }

  CheckJsonAgrees(reply);
  Control whole_stream;
  whole_stream.pieces = control.pieces;
  DocumentRows documents;
  StreamRead plain(reply, false, whole_stream);
  const Digest expected = plain.Run(nullptr, &documents);

  {
    StreamRead resumed(reply, true, control);
    HeapWindow heap;
    const Digest got = resumed.Run(&heap, nullptr);
    CheckHeap(heap, reply.size(), Read::kResumable);
    if (expected.ok && control.honest() && !plain.token_repeated() && !(got == expected)) {
      Fault("read with breaks, sent again from their tokens, it handed out " +
            std::to_string(got.rows) + " rows" + (got.ok ? "" : " and failed") + "; without, " +
            std::to_string(expected.rows) + (got.rows == expected.rows ? " (other values)" : ""));
    }
  }
  ReadWhole(reply);
  return 0;
}
