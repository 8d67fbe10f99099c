// Canonical SQL generation. Every syntax-tree node appends typed tokens to a
// GenerateSqlContext; the token list is then rendered as the canonical text
// (lower-case keywords, one clause per line, two blanks per indentation
// level, no closing ";") or handed out as is for colouring by token kind.
// A context serves one statement (or one measurement) and is then dropped.
// It keeps its tokens as one text and their ends and kinds, about a tenth of
// a list of EnrichedSqlNode, which a long statement would hold by the
// million; the list is made only when asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.h"

namespace halvane::sql {

// Token kinds of generated SQL; the console colours by kind.
enum EnrichedSqlNodeType : int {
  EnrichedSqlNodeTypeNone = 0,  // never produced by the generator
  EnrichedSqlNodeTypeNewline = 1,
  EnrichedSqlNodeTypeWhitespace = 2,
  EnrichedSqlNodeTypeKeyword = 3,
  EnrichedSqlNodeTypeString = 4,
  EnrichedSqlNodeTypeNumber = 5,
  EnrichedSqlNodeTypeIdent = 6,
  EnrichedSqlNodeTypeMinor = 7,
  EnrichedSqlNodeTypePathBreak = 8,
  EnrichedSqlNodeTypeOperator = 9,
};

struct EnrichedSqlNode {
  int Type = EnrichedSqlNodeTypeNone;
  std::string String;

  bool operator==(const EnrichedSqlNode&) const = default;
};

// A construct whose items, written on one line, are longer than its limit is
// laid out one item per line instead.
inline constexpr int ARRAY_BIGBLOCK_LENGTH = 35;
inline constexpr int FUNCTION_BIGBLOCK_LENGTH = 40;
inline constexpr int STRUCT_BIGBLOCK_LENGTH = 50;

// Deepest indentation written, in levels of two blanks. Deeper blocks are
// written at this column, so that the text of a deeply nested statement
// grows with its length rather than with the square of its depth; ordinary
// statements stay far above it.
inline constexpr int kMaxWrittenIndentation = 16;

class GenerateSqlContext {
 public:
  GenerateSqlContext() = default;

  // Append operations; each appends exactly its tokens.
  void AddNode(int kind, std::string text);
  GenerateSqlContext& AddSpace();
  GenerateSqlContext& AddPathBreak();
  GenerateSqlContext& AddComma();  // no blank after it
  GenerateSqlContext& AddOperator(std::string text);
  GenerateSqlContext& AddLeftParenthesis();
  GenerateSqlContext& AddRightParenthesis();
  GenerateSqlContext& AddLeftBracket();
  GenerateSqlContext& AddRightBracket();
  GenerateSqlContext& AddKeyword(std::string text);  // callers pass lower case
  // Each word of `words` (lower case, one blank apart) as a keyword, with a
  // blank between two.
  GenerateSqlContext& AddKeywords(std::string_view words);
  GenerateSqlContext& AddIdent(std::string text);
  GenerateSqlContext& AddNumber(std::string text);
  GenerateSqlContext& AddString(std::string text);
  // Room for `tokens` tokens, so that a long statement's list grows once.
  void Reserve(size_t tokens);
  // A Newline token, then the indentation of the current depth (if any),
  // at most kMaxWrittenIndentation levels.
  GenerateSqlContext& AddNewline();

  // The depth only affects line breaks added later.
  GenerateSqlContext& IncrementIndentation();
  GenerateSqlContext& DecrementIndentation();
  int IndentationDepth() const { return indentation_depth_; }

  void SetInWhereClause() { in_where_clause_ = true; }
  void ClearInWhereClause() { in_where_clause_ = false; }
  bool IsInWhereClause() const { return in_where_clause_; }
  void SetInBigLogicalExpressionBlock(bool flag) { in_big_logical_expression_block_ = flag; }
  bool IsInBigLogicalExpressionBlock() const { return in_big_logical_expression_block_; }

  // A node that cannot print itself records why instead of stopping the
  // program; the first error is kept. A caller that sends or shows the text
  // checks Error() first: a context with an error holds no valid SQL.
  void SetError(common::Error error);
  const std::optional<common::Error>& Error() const { return error_; }

  // A fresh context (depth 0, no flags, no tokens, no error) for measuring
  // the one-line length of nodes: it keeps no tokens (String and Nodes stay
  // empty) and only counts MeasuredTextLength. It shares this context's table
  // of measured lengths, so that nested constructs that measure their items
  // (arrays, structs, function calls) measure each node once per generation
  // instead of once per enclosing level, which would take time exponential in
  // the depth.
  GenerateSqlContext NewMeasureContext() const;
  // In a measure context, the length of String(false) of everything appended
  // so far; 0 in any other context.
  int64_t MeasuredTextLength() const { return measured_text_length_; }
  // The measured one-line length of `node`, when measured before in this
  // generation.
  std::optional<int64_t> MeasuredLength(const void* node) const;
  void SetMeasuredLength(const void* node, int64_t length);

  // Drops the blanks that would end a line; blanks at the very end stay.
  void RemoveTrailingWhitespace();
  // The tokens as text. Without newline formatting (the one-line form used to
  // measure lengths) a line break and any whitespace token are one blank.
  std::string String(bool newline_formatting) const;

  // The tokens as nodes, made now.
  std::vector<EnrichedSqlNode> Nodes() const;
  std::vector<EnrichedSqlNode> TakeNodes();

 private:
  // One token: where its text ends in text_ (it starts where the one before
  // ends), and its kind.
  struct Token {
    uint32_t end;
    int32_t kind;
  };
  std::string_view TokenText(size_t i) const;

  using MeasuredLengths = std::unordered_map<const void*, int64_t>;
  explicit GenerateSqlContext(std::shared_ptr<MeasuredLengths> measured)
      : measure_only_(true), measured_(std::move(measured)) {}

  std::string text_;
  std::vector<Token> tokens_;
  int indentation_depth_ = 0;
  bool in_big_logical_expression_block_ = false;
  bool in_where_clause_ = false;
  std::optional<common::Error> error_;
  // A measure context counts what it is given instead of keeping tokens.
  bool measure_only_ = false;
  int64_t measured_text_length_ = 0;
  // Node -> one-line length; shared by a context and its measure contexts.
  // Made when first needed: most statements measure nothing.
  mutable std::shared_ptr<MeasuredLengths> measured_;
};

inline GenerateSqlContext NewGenerateSqlContext() { return GenerateSqlContext(); }

}  // namespace halvane::sql
