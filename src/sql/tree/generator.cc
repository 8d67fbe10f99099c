#include "sql/tree/generator.h"

#include <algorithm>
#include <utility>

namespace halvane::sql {

void GenerateSqlContext::AddNode(int kind, std::string text) {
  if (measure_only_) {
    // As String(false) writes it: a line break or a blank run is one blank.
    const bool blank = kind == EnrichedSqlNodeTypeNewline || kind == EnrichedSqlNodeTypeWhitespace;
    measured_text_length_ += blank ? 1 : static_cast<int64_t>(text.size());
    return;
  }
  nodes_.push_back({kind, std::move(text)});
}

GenerateSqlContext& GenerateSqlContext::AddSpace() {
  AddNode(EnrichedSqlNodeTypeWhitespace, " ");
  return *this;
}

GenerateSqlContext& GenerateSqlContext::AddPathBreak() {
  AddNode(EnrichedSqlNodeTypePathBreak, ".");
  return *this;
}

GenerateSqlContext& GenerateSqlContext::AddComma() {
  AddNode(EnrichedSqlNodeTypeMinor, ",");
  return *this;
}

GenerateSqlContext& GenerateSqlContext::AddOperator(std::string text) {
  AddNode(EnrichedSqlNodeTypeOperator, std::move(text));
  return *this;
}

GenerateSqlContext& GenerateSqlContext::AddLeftParenthesis() {
  AddNode(EnrichedSqlNodeTypeMinor, "(");
  return *this;
}

GenerateSqlContext& GenerateSqlContext::AddRightParenthesis() {
  AddNode(EnrichedSqlNodeTypeMinor, ")");
  return *this;
}

GenerateSqlContext& GenerateSqlContext::AddLeftBracket() {
  AddNode(EnrichedSqlNodeTypeMinor, "[");
  return *this;
}

GenerateSqlContext& GenerateSqlContext::AddRightBracket() {
  AddNode(EnrichedSqlNodeTypeMinor, "]");
  return *this;
}

GenerateSqlContext& GenerateSqlContext::AddKeyword(std::string text) {
  AddNode(EnrichedSqlNodeTypeKeyword, std::move(text));
  return *this;
}

GenerateSqlContext& GenerateSqlContext::AddKeywords(std::string_view words) {
  for (size_t blank; (blank = words.find(' ')) != std::string_view::npos;) {
    AddKeyword(std::string(words.substr(0, blank))).AddSpace();
    words.remove_prefix(blank + 1);
  }
  return AddKeyword(std::string(words));
}

GenerateSqlContext& GenerateSqlContext::AddIdent(std::string text) {
  AddNode(EnrichedSqlNodeTypeIdent, std::move(text));
  return *this;
}

GenerateSqlContext& GenerateSqlContext::AddNumber(std::string text) {
  AddNode(EnrichedSqlNodeTypeNumber, std::move(text));
  return *this;
}

GenerateSqlContext& GenerateSqlContext::AddString(std::string text) {
  AddNode(EnrichedSqlNodeTypeString, std::move(text));
  return *this;
}

GenerateSqlContext& GenerateSqlContext::AddNewline() {
  AddNode(EnrichedSqlNodeTypeNewline, "");
  if (indentation_depth_ > 0) {
    const int written = std::min(indentation_depth_, kMaxWrittenIndentation);
    AddNode(EnrichedSqlNodeTypeWhitespace, std::string(2 * static_cast<size_t>(written), ' '));
  }
  return *this;
}

GenerateSqlContext& GenerateSqlContext::IncrementIndentation() {
  ++indentation_depth_;
  return *this;
}

GenerateSqlContext& GenerateSqlContext::DecrementIndentation() {
  --indentation_depth_;
  return *this;
}

void GenerateSqlContext::Reserve(size_t tokens) { nodes_.reserve(tokens); }

void GenerateSqlContext::SetError(common::Error error) {
  if (!error_.has_value()) error_ = std::move(error);
}

GenerateSqlContext GenerateSqlContext::NewMeasureContext() const {
  if (measured_ == nullptr) measured_ = std::make_shared<MeasuredLengths>();
  return GenerateSqlContext(measured_);
}

std::optional<int64_t> GenerateSqlContext::MeasuredLength(const void* node) const {
  if (measured_ == nullptr) return std::nullopt;
  auto it = measured_->find(node);
  if (it == measured_->end()) return std::nullopt;
  return it->second;
}

void GenerateSqlContext::SetMeasuredLength(const void* node, int64_t length) {
  if (measured_ == nullptr) measured_ = std::make_shared<MeasuredLengths>();
  (*measured_)[node] = length;
}

void GenerateSqlContext::RemoveTrailingWhitespace() {
  // Compacts in place: `kept` tokens stay at the front.
  size_t kept = 0;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].Type == EnrichedSqlNodeTypeNewline) {
      while (kept > 0 && nodes_[kept - 1].Type == EnrichedSqlNodeTypeWhitespace) --kept;
    }
    if (kept != i) nodes_[kept] = std::move(nodes_[i]);
    ++kept;
  }
  nodes_.resize(kept);
}

std::string GenerateSqlContext::String(bool newline_formatting) const {
  size_t length = 0;
  for (const auto& n : nodes_) length += n.String.size() + 1;
  std::string out;
  out.reserve(length);
  for (const auto& n : nodes_) {
    if (n.Type == EnrichedSqlNodeTypeNewline) {
      out += newline_formatting ? "\n" : " ";
    } else if (n.Type == EnrichedSqlNodeTypeWhitespace && !newline_formatting) {
      out += ' ';
    } else {
      out += n.String;
    }
  }
  return out;
}

}  // namespace halvane::sql
