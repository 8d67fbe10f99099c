// Identifier converters shared by the builders.
#include "common/utf8.h"
#include "sql/build/builder.h"
#include "sql/build/parse_children.h"
#include "sql/parsegen/tree_text.h"

namespace halvane::sql {

namespace {

// The name a back-quoted identifier stands for: the text between its quotes.
bool IsBackQuoted(const std::string& text) {
  return text.size() >= 2 && text.front() == '`' && text.back() == '`';
}

// The text of a rule node; most hold one token, read without a walk.
std::string NodeText(antlr4::ParserRuleContext* ctx) {
  if (ctx->children.size() == 1) {
    if (antlr4::tree::TerminalNode* token = AsTokenNode(ctx->children.front())) {
      return token->getText();
    }
  }
  return parsegen::TreeText(ctx);
}

// The name an identifier's text stands for, as IdentToString gives it.
std::string IdentName(std::string text, bool to_lower) {
  if (IsBackQuoted(text)) text = text.substr(1, text.size() - 2);
  if (to_lower) return common::FoldLower(text);
  return text;
}

}  // namespace

std::string Builder::IdentToString(HalvaneSql::IdentContext* ctx, bool to_lower) {
  if (ctx == nullptr) return "";
  return IdentName(NodeText(ctx), to_lower);
}

std::unique_ptr<Path> Builder::PathAst(HalvaneSql::PathContext* ctx, bool to_lower) {
  std::vector<std::string> elements;
  for (HalvaneSql::IdentContext* ident : Children<HalvaneSql::IdentContext>(ctx)) {
    // A back-quoted name with dots stands for as many parts: `db.Orders`.
    std::string text = RuleText(ident);
    const bool quoted = IsBackQuoted(text);
    std::string name = IdentName(std::move(text), to_lower);
    if (!quoted || name.find('.') == std::string::npos) {
      elements.push_back(std::move(name));
      continue;
    }
    std::unique_ptr<Path> parts = SplitPath(name);
    for (std::string& part : parts->Elements) elements.push_back(std::move(part));
  }
  return std::make_unique<Path>(GetAbstractAstNode(ctx), std::move(elements));
}

std::string Builder::TableAliasToString(HalvaneSql::Table_aliasContext* ctx) {
  return IdentToString(Child<HalvaneSql::IdentContext>(ctx), true);
}

std::string Builder::OptionalAliasToString(HalvaneSql::Optional_aliasContext* ctx) {
  if (ctx == nullptr) return "";
  HalvaneSql::Table_aliasContext* alias = Child<HalvaneSql::Table_aliasContext>(ctx);
  return alias == nullptr ? "" : TableAliasToString(alias);
}

std::string Builder::ddlIdentToString(HalvaneSql::Ddl_identContext* ctx) {
  if (ctx == nullptr) return "";
  return common::FoldLower(NodeText(ctx));
}

std::unique_ptr<Path> Builder::IdentToPath(HalvaneSql::IdentContext* ctx) {
  if (ctx == nullptr) return nullptr;
  // A back-quoted `a.b` splits too, into "`a" and "b`".
  return SplitPath(RuleText(ctx), GetAbstractAstNode(ctx));
}

common::Result<std::unique_ptr<StringLiteral>> Builder::StringLiteralToString(
    HalvaneSql::String_literalContext* ctx) {
  if (ctx == nullptr) return common::Error::Internal("No string literal");
  const NodeOrigin origin = GetAbstractAstNode(ctx);
  const std::string text = RuleText(ctx);
  auto scanned = ScanStringLiteral(text, origin);
  if (!scanned.ok()) {
    return common::Error::Parse(common::NewSqlParseError(
        *query_, origin.Placement, statement_index_, "{}", scanned.error().message()));
  }
  // The lexer admits a doubled prefix (bb'x', rR"x"), which opens no literal.
  if (*scanned == nullptr) {
    return common::Error::Parse(common::NewSqlParseError(
        *query_, origin.Placement, statement_index_, "Invalid string literal prefix '{}'.",
        text.substr(0, text.find_first_of("'\""))));
  }
  // The lexer reads \' as an escaped quote even after an escaped backslash
  // ('a\\' ... '), so its token can run past the literal's real end; the
  // text after it would be lost without a word.
  const auto scanned_length = static_cast<size_t>((*scanned)->ScannedLength);
  if (scanned_length < text.size()) {
    return common::Error::Parse(common::NewSqlParseError(
        *query_, origin.Placement, statement_index_,
        "String literal {} closes before the end of {}.", text.substr(0, scanned_length), text));
  }
  return std::move(*scanned);
}

std::string Builder::TokenText(antlr4::tree::TerminalNode* node) const {
  const antlr4::Token* token = node->getSymbol();
  const size_t start = token->getStartIndex();
  const size_t stop = token->getStopIndex();
  if (ascii_query_ && start <= stop && stop < query_->size()) {
    return query_->substr(start, stop - start + 1);
  }
  return node->getText();
}

std::string Builder::RuleText(antlr4::ParserRuleContext* ctx) const {
  if (ctx->children.size() == 1) {
    if (antlr4::tree::TerminalNode* token = AsTokenNode(ctx->children.front())) {
      return TokenText(token);
    }
  }
  return parsegen::TreeText(ctx);
}

std::optional<size_t> Builder::getToken(antlr4::ParserRuleContext* ctx) {
  if (ctx == nullptr || ctx->children.empty()) return std::nullopt;
  antlr4::tree::TerminalNode* terminal = AsTokenNode(ctx->children.front());
  if (terminal == nullptr) return std::nullopt;
  return terminal->getSymbol()->getType();
}

std::vector<std::unique_ptr<Path>> Builder::IdentListToPathSlice(
    HalvaneSql::Ident_listContext* ctx) {
  std::vector<std::unique_ptr<Path>> paths;
  for (HalvaneSql::IdentContext* ident : Children<HalvaneSql::IdentContext>(ctx))
    paths.push_back(IdentToPath(ident));
  return paths;
}

}  // namespace halvane::sql
