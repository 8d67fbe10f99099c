/*
 * Builds canonical SQL as a token list. Every Add method goes through AddNode, which appends the
 * text to one string and records the token's end offset and kind, so token i spans from the end of
 * token i-1 to its own end. A context from NewMeasureContext keeps no tokens: it only sums the
 * one-line length, and it shares the table of measured lengths with the context that made it.
 * After generation, RemoveTrailingWhitespace compacts the text and tokens in place. String renders
 * them with or without line breaks, and Nodes or TakeNodes expand them into EnrichedSqlNode
 * values.
 */
#include "sql/tree/generator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace halvane::sql {

void GenerateSqlContext::AddNode(int kind, std::string text) {
  if (measure_only_) {
    // As String(false) writes it: a line break or a blank run is one blank.
    const bool blank = kind == EnrichedSqlNodeTypeNewline || kind == EnrichedSqlNodeTypeWhitespace;
    // Each Newline or Whitespace token counts 1, as in String(false). A line break at depth 2
    // therefore counts 2: the empty newline counts 1 and its four-blank indentation counts 1,
    // matching the two blanks String(false) writes.
    measured_text_length_ += blank ? 1 : static_cast<int64_t>(text.size());
    return;
  }
  // Written as a subtraction so the check cannot overflow. It keeps every offset within uint32_t
  // Token::end. A rejected token is dropped and the error recorded, so the text is then
  // incomplete.
  if (text.size() > UINT32_MAX - text_.size()) {
    SetError(common::Error::Internal("the canonical text would pass 4 GiB"));
    return;
  }
  text_ += text;
  // The end is taken after appending, so it is the exclusive end of this token's text.
  tokens_.push_back({static_cast<uint32_t>(text_.size()), kind});
}

std::string_view GenerateSqlContext::TokenText(size_t i) const {
  // There is no bounds check: i must be below tokens_.size().
  const size_t start = i == 0 ? 0 : tokens_[i - 1].end;
  return std::string_view(text_).substr(start, tokens_[i].end - start);
}

std::vector<EnrichedSqlNode> GenerateSqlContext::Nodes() const {
  std::vector<EnrichedSqlNode> nodes;
  nodes.reserve(tokens_.size());
  for (size_t i = 0; i < tokens_.size(); ++i) {
    nodes.push_back({tokens_[i].kind, std::string(TokenText(i))});
  }
  return nodes;
}

// Only the text and tokens are cleared; depth, flags, the error and the measured-length table
// remain.
std::vector<EnrichedSqlNode> GenerateSqlContext::TakeNodes() {
  std::vector<EnrichedSqlNode> nodes = Nodes();
  text_.clear();
  tokens_.clear();
  return nodes;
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
  // For example, "order by" gives keyword "order", a blank, then keyword "by". Two adjacent blanks
  // in the input would yield an empty keyword between them.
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
  // The newline token carries no text; String turns it into '\n' or ' '.
  AddNode(EnrichedSqlNodeTypeNewline, "");
  if (indentation_depth_ > 0) {
    // For example, depth 20 is written as 16 levels, which is 32 blanks. A depth at or below zero
    // writes none.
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

void GenerateSqlContext::Reserve(size_t tokens) {
  tokens_.reserve(tokens);
  // Tokens average a few characters.
  text_.reserve(3 * tokens);
}

void GenerateSqlContext::SetError(common::Error error) {
  if (!error_.has_value()) error_ = std::move(error);
}

GenerateSqlContext GenerateSqlContext::NewMeasureContext() const {
  // measured_ is mutable so that this const method can create the table. The new context and this
  // one then hold the same map, so lengths stored through either are seen by both.
  if (measured_ == nullptr) measured_ = std::make_shared<MeasuredLengths>();
  return GenerateSqlContext(measured_);
}

// Returns nullopt both when no table exists yet and when the node was never stored.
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
  // Compacts in place: `kept` tokens, and their text, stay at the front. A
  // token's text only ever moves towards the start.
  size_t kept = 0;
  size_t start = 0;  // of token i's text, before it moves
  for (size_t i = 0; i < tokens_.size(); ++i) {
    // Copied before the loop body runs, because tokens_[kept] may be tokens_[i] itself and is
    // overwritten below.
    const Token token = tokens_[i];
    // Only whitespace directly before a line break is popped. The indentation of a blank line goes
    // too, since the next newline follows it.
    if (token.kind == EnrichedSqlNodeTypeNewline) {
      while (kept > 0 && tokens_[kept - 1].kind == EnrichedSqlNodeTypeWhitespace) --kept;
    }
    // For example, with tokens "a", " ", newline, "  ", "b" (ends 1, 2, 2, 4, 5), the blank is
    // popped at the newline. The newline is then rewritten with end 1, "  " moves to offsets 1..3,
    // and "b" moves to 3..4, giving "a  b".
    const size_t to = kept == 0 ? 0 : tokens_[kept - 1].end;
    const size_t length = token.end - start;
    if (to != start) {
      // The destination always lies before the source, so a forward std::copy handles the overlap.
      std::copy(text_.begin() + static_cast<std::ptrdiff_t>(start),
                text_.begin() + static_cast<std::ptrdiff_t>(token.end),
                text_.begin() + static_cast<std::ptrdiff_t>(to));
    }
    // Uses the original end from `token`, because the stored ends of kept tokens have already been
    // rewritten.
    start = token.end;
    tokens_[kept++] = {static_cast<uint32_t>(to + length), token.kind};
  }
  tokens_.resize(kept);
  text_.resize(kept == 0 ? 0 : tokens_[kept - 1].end);
}

std::string GenerateSqlContext::String(bool newline_formatting) const {
  std::string out;
  // One extra character per token covers each newline token, whose empty text still renders as one
  // character.
  out.reserve(text_.size() + tokens_.size());
  for (size_t i = 0; i < tokens_.size(); ++i) {
    const int kind = tokens_[i].kind;
    if (kind == EnrichedSqlNodeTypeNewline) {
      out += newline_formatting ? '\n' : ' ';
    } else if (kind == EnrichedSqlNodeTypeWhitespace && !newline_formatting) {
      out += ' ';
    } else {
      out += TokenText(i);
    }
  }
  return out;
}

}  // namespace halvane::sql
