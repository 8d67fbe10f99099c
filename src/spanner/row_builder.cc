#include "spanner/row_builder.h"

#include <algorithm>

#include "net/http_client.h"
#include "spanner/json_text.h"
#include "spanner/rest_error.h"

namespace halvane::spanner {

using common::OkStatus;
using common::Status;
namespace jt = json_text;

namespace {

constexpr size_t kNone = std::string_view::npos;

Status MalformedStream() { return MalformedReply("streamed result"); }

bool Mergeable(char first) { return first == '"' || first == '[' || first == '{'; }

}  // namespace

RowBuilder::RowBuilder(size_t max_value_bytes, size_t max_row_bytes)
    : max_value_bytes_(max_value_bytes),
      max_row_bytes_(max_row_bytes),
      texts_(std::make_shared<ValueTexts>()) {}

Status RowBuilder::Append(std::string_view value, bool chunked) {
  std::string& text = texts_->text;
  if (text.size() + value.size() + 1 > max_row_bytes_) {
    return net::TooLarge("A row of the streamed result", max_row_bytes_);
  }
  Reserve(value.size() + 1);
  if (!texts_->starts.empty()) text += ',';
  const size_t start = text.size();
  texts_->starts.push_back(static_cast<uint32_t>(start));
  jt::AppendCompact(text, value);
  chunked_ = chunked;
  spine_.clear();
  if (!chunked) return OkStatus();
  // A value in chunks is bounded from its first chunk to its last.
  if (text.size() - start > max_value_bytes_) {
    return net::TooLarge("A value of the streamed result", max_value_bytes_);
  }
  spine_.push_back(start);
  if (text[start] == '[') {
    if (const size_t first = jt::FirstItem(text, start); first != kNone) Extend(first);
  }
  return OkStatus();
}

Status RowBuilder::Continue(std::string_view next, bool chunked) {
  std::string& text = texts_->text;
  if (text.size() - spine_[0] + next.size() > max_value_bytes_) {
    return net::TooLarge("A value of the streamed result", max_value_bytes_);
  }
  if (text.size() + next.size() > max_row_bytes_) {
    return net::TooLarge("A row of the streamed result", max_row_bytes_);
  }
  std::string compact;
  jt::AppendCompact(compact, next);
  Reserve(compact.size());
  HV_RETURN_IF_ERROR(Merge(0, compact));
  chunked_ = chunked;
  return OkStatus();
}

void RowBuilder::Reserve(size_t more) {
  // Room grows as a string's does, but never past the bound: a row near it
  // takes no more than the bound.
  std::string& text = texts_->text;
  const size_t need = text.size() + more;
  if (need > text.capacity()) {
    text.reserve(std::max(need, std::min(2 * text.capacity(), max_row_bytes_)));
  }
}

std::shared_ptr<const ValueTexts> RowBuilder::Take() {
  std::shared_ptr<const ValueTexts> row = std::move(texts_);
  texts_ = std::make_shared<ValueTexts>();
  spine_.clear();
  chunked_ = false;
  return row;
}

void RowBuilder::Extend(size_t item) {
  const std::string& text = texts_->text;
  while (true) {
    size_t last = item;
    for (size_t next = jt::NextItem(text, jt::ValueEnd(text, last)); next != kNone;
         next = jt::NextItem(text, jt::ValueEnd(text, next))) {
      last = next;
    }
    spine_.push_back(last);
    if (text[last] != '[') return;
    item = jt::FirstItem(text, last);
    if (item == kNone) return;
  }
}

void RowBuilder::Truncate(size_t size) {
  std::string& text = texts_->text;
  if (mark_.texts == texts_ && size < mark_.kept) {
    mark_.saved.insert(0, text, size, mark_.kept - size);
    mark_.kept = size;
  }
  text.resize(size);
}

Status RowBuilder::Merge(size_t level, std::string_view next) {
  std::string& text = texts_->text;
  const size_t at = spine_[level];
  const char kind = text[at];
  if (kind != next[0]) return MalformedStream();
  if (kind == '"') {
    Truncate(text.size() - 1);
    text.append(next.substr(1));
    spine_.resize(level + 1);
    return OkStatus();
  }
  // Objects would merge by member name, anywhere in them, which the text
  // cannot do in step with its bytes; the service sends none, and no type
  // this layer reads holds one.
  if (kind != '[') return MalformedStream();

  const size_t first = jt::FirstItem(next, 0);
  if (first == kNone) return OkStatus();
  const bool had_items = spine_.size() > level + 1;
  Truncate(text.size() - 1);  // its "]"
  size_t rest = first;        // of `next`, what is appended
  if (had_items && Mergeable(text[spine_[level + 1]])) {
    rest = jt::ValueEnd(next, first);
    HV_RETURN_IF_ERROR(Merge(level + 1, next.substr(first, rest - first)));
  } else if (had_items) {
    text += ',';
  }
  const size_t appended = text.size();
  text.append(next.substr(rest));
  // Unless `next` held only the element merged, its last element is the
  // list's now.
  const size_t item = rest == first ? appended : jt::NextItem(text, appended);
  if (item != kNone) {
    spine_.resize(level + 1);
    Extend(item);
  }
  return OkStatus();
}

void RowBuilder::Mark() {
  mark_.texts = texts_;
  mark_.size = texts_->text.size();
  mark_.values = texts_->starts.size();
  mark_.kept = mark_.size;
  mark_.saved.clear();
  mark_.spine = spine_;
  mark_.chunked = chunked_;
}

void RowBuilder::Rewind() {
  if (!mark_.texts) {
    Clear();
    return;
  }
  if (mark_.texts != texts_) {
    // The marked row was handed out since: it is read again from its copy.
    auto copy = std::make_shared<ValueTexts>();
    copy->text.assign(mark_.texts->text, 0, mark_.kept);
    copy->starts.assign(mark_.texts->starts.begin(),
                        mark_.texts->starts.begin() + static_cast<ptrdiff_t>(mark_.values));
    texts_ = std::move(copy);
  } else {
    texts_->text.resize(mark_.kept);
    texts_->starts.resize(mark_.values);
  }
  texts_->text += mark_.saved;
  spine_ = mark_.spine;
  chunked_ = mark_.chunked;
  Mark();
}

void RowBuilder::Clear() {
  texts_ = std::make_shared<ValueTexts>();
  spine_.clear();
  chunked_ = false;
  mark_ = MarkState();
}

}  // namespace halvane::spanner
