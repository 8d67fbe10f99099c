#include "sql/tree/generator.h"

#include <utility>

namespace halvane::sql {

void GenerateSqlContext::AddNode(int kind, std::string text) {
  nodes_.push_back(EnrichedSqlNode{kind, std::move(text)});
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
    AddNode(EnrichedSqlNodeTypeWhitespace, std::string(2 * indentation_depth_, ' '));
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

void GenerateSqlContext::SetError(std::string message) {
  if (!error_.has_value()) error_ = std::move(message);
}

GenerateSqlContext GenerateSqlContext::NewMeasureContext() const {
  GenerateSqlContext context;
  context.measured_ = measured_;
  return context;
}

std::optional<int64_t> GenerateSqlContext::MeasuredLength(const void* node) const {
  auto it = measured_->find(node);
  if (it == measured_->end()) return std::nullopt;
  return it->second;
}

void GenerateSqlContext::SetMeasuredLength(const void* node, int64_t length) {
  (*measured_)[node] = length;
}

void GenerateSqlContext::RemoveTrailingWhitespace() {
  std::vector<EnrichedSqlNode> out;
  out.reserve(nodes_.size());
  for (auto& n : nodes_) {
    if (n.Type == EnrichedSqlNodeTypeNewline) {
      while (!out.empty() && out.back().Type == EnrichedSqlNodeTypeWhitespace) out.pop_back();
    }
    out.push_back(std::move(n));
  }
  nodes_ = std::move(out);
}

std::string GenerateSqlContext::String(bool newline_formatting) const {
  std::string out;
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
