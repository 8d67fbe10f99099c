// Builders of expressions. The expression rule is one left-recursive rule, so
// one parse-tree node type stands for every kind of expression; ExpressionAst
// tells them apart by the pattern of the node's direct children.
#include <algorithm>
#include <array>
#include <optional>
#include <typeinfo>
#include <utility>

#include "sql/build/builder.h"
#include "sql/build/parse_children.h"
#include "sql/parsegen/parse_bundle.h"
#include "sql/tree/function_node.h"
#include "sql/tree/operator.h"

namespace halvane::sql {
namespace {

using HalvaneSql = parsegen::HalvaneSql;

// Compile-time check that the build depth limit is at least twice the parser's nesting limit plus
// 64; for example a nesting limit of 100 requires kMaxBuildDepth of at least 264.
static_assert(Builder::kMaxBuildDepth >= 2 * parsegen::kMaxNesting + 64);

// Maps a parser token type to an operator code. Minus appears in both the prefix and the middle
// tables, so the table searched decides which role it has.
struct TokenOperator {
  size_t token;
  int op;
};

// clang-format off
// Prefix operators: a first child that makes a node a unary operator. The
// grammar also accepts a unary plus, which has no operator code.
constexpr std::array<TokenOperator, 3> kBeforeOperators = {{
    {parsegen::kTokenOpMinus,      OP_MINUS},
    {parsegen::kTokenOpBitwisenot, OP_BITWISENOT},
    {parsegen::kTokenNot,          OP_NOT},
}};

// The middle token of a three-child node that makes it a binary operator.
constexpr std::array<TokenOperator, 16> kMiddleOperators = {{
    {parsegen::kTokenStar,                   OP_MULTIPLY},
    {parsegen::kTokenOpDivide,               OP_DIVIDE},
    {parsegen::kTokenOpPlus,                 OP_PLUS},
    {parsegen::kTokenOpMinus,                OP_MINUS},
    {parsegen::kTokenOpBitwiseand,           OP_BITWISEAND},
    {parsegen::kTokenOpBitwisexor,           OP_BITWISEXOR},
    {parsegen::kTokenOpBitwiseor,            OP_BITWISEOR},
    {parsegen::kTokenOpEquals,               OP_EQUALS},
    {parsegen::kTokenLessthan,               OP_LESSTHAN},
    {parsegen::kTokenGreaterthan,            OP_GREATERTHAN},
    {parsegen::kTokenOpLessthanorequalto,    OP_LESSTHANOREQUALTO},
    {parsegen::kTokenOpGreaterthanorequalto, OP_GREATERTHANOREQUALTO},
    {parsegen::kTokenOpNotequalto,           OP_NOTEQUALTO},
    {parsegen::kTokenLike,                   OP_LIKE},
    {parsegen::kTokenAnd,                    OP_AND},
    {parsegen::kTokenOr,                     OP_OR},
}};

// IS [NOT] TRUE | FALSE | NULL: the last token, then the code without and
// with NOT.
struct IsForm {
  size_t token;
  int op;
  // Operator code used when NOT follows IS; op is used when it does not.
  int negated;
};
constexpr std::array<IsForm, 3> kIsForms = {{
    {parsegen::kTokenNull,  OP_ISNULL,  OP_ISNOTNULL},
    {parsegen::kTokenTrue,  OP_ISTRUE,  OP_ISNOTTRUE},
    {parsegen::kTokenFalse, OP_ISFALSE, OP_ISNOTFALSE},
}};
// clang-format on

template <size_t N>
std::optional<int> Lookup(const std::array<TokenOperator, N>& table, size_t token) {
  // Linear scan returning the first matching row's code, or nullopt when no row matches.
  for (const TokenOperator& row : table) {
    if (row.token == token) return row.op;
  }
  return std::nullopt;
}

}  // namespace

// Returns two parallel vectors with one entry per direct child, in order. A token child gives its
// token type and kNoRule; a rule child gives kRuleChild and its rule index. Example: a + b gives
// tokens [kRuleChild, plus, kRuleChild] and rules [expression, kNoRule, expression].
Builder::TokensAndRules Builder::GetTokensAndRules(antlr4::ParserRuleContext* ctx) {
  TokensAndRules out;
  for (antlr4::tree::ParseTree* child : ctx->children) {
    if (antlr4::tree::TerminalNode* token = AsTokenNode(child)) {
      out.tokens.push_back(token->getSymbol()->getType());
      out.rules.push_back(kNoRule);
    } else {
      out.tokens.push_back(kRuleChild);
      out.rules.push_back(static_cast<antlr4::ParserRuleContext*>(child)->getRuleIndex());
    }
  }
  return out;
}

// Both checks look at every position, so they match a token or rule anywhere among the direct
// children.
bool Builder::TokensAndRules::HasRule(size_t rule) const {
  return std::find(rules.begin(), rules.end(), rule) != rules.end();
}

bool Builder::TokensAndRules::HasToken(size_t token) const {
  return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

common::Result<std::unique_ptr<Expression>> Builder::ExpressionAst(
    HalvaneSql::ExpressionContext* ctx) {
  // A prebuilt expression is returned before the depth guard is taken, so it never counts against
  // the depth limit.
  if (auto built = TakePrebuilt<std::unique_ptr<Expression>>(ctx)) return std::move(*built);
  DepthGuard guard(*this);
  // Past the depth limit the build stops with an error instead of recursing further.
  if (guard.TooDeep()) return NestedTooDeeply(ctx);

  const TokensAndRules children = GetTokensAndRules(ctx);
  const auto& pattern = children.tokens;
  const size_t n = pattern.size();
  // Children count from 1: child(2) is the second.
  auto child = [&pattern, n](size_t i) { return i >= 1 && i <= n ? pattern[i - 1] : kRuleChild; };

  // The checks run in a fixed order and the first match wins. A literal child is tested first,
  // then a prefix operator in first position, then a shift written as two separate tokens, for
  // example a < < b with four children.
  if (children.HasRule(HalvaneSql::RuleLiteral)) return ExpressionLiteralAst(ctx);
  if (Lookup(kBeforeOperators, child(1)).has_value()) return ExpressionUnaryOperatorAst(ctx);
  if (n == 4 &&
      ((child(2) == parsegen::kTokenLessthan && child(3) == parsegen::kTokenLessthan) ||
       (child(2) == parsegen::kTokenGreaterthan && child(3) == parsegen::kTokenGreaterthan))) {
    return ExpressionBitwiseShiftAst(ctx, child(2));
  }
  // A NOT in second position turns IN UNNEST into NOT IN UNNEST.
  if (children.HasRule(HalvaneSql::RuleUnnest)) {
    return ExpressionUnnestAst(ctx, child(2) == parsegen::kTokenNot ? OP_NOTINUNNEST : OP_INUNNEST);
  }
  // Any three-child node whose middle token is in the middle table is a binary operator; for
  // example a * b becomes OP_MULTIPLY.
  if (n == 3) {
    if (std::optional<int> op = Lookup(kMiddleOperators, child(2))) {
      return ExpressionOperatorMiddleAst(ctx, *op);
    }
  }
  // Five children match a BETWEEN b AND c; six children with BETWEEN third match a NOT BETWEEN b
  // AND c.
  if (n == 5 && child(2) == parsegen::kTokenBetween) {
    return ExpressionOperatorMiddleAst(ctx, OP_BETWEEN);
  }
  if (n == 6 && child(3) == parsegen::kTokenBetween) {
    return ExpressionOperatorMiddleAst(ctx, OP_NOTBETWEEN);
  }
  if (n == 4 && child(2) == parsegen::kTokenNot && child(3) == parsegen::kTokenLike) {
    return ExpressionOperatorMiddleAst(ctx, OP_NOTLIKE);
  }
  // Examples: a IS NULL has three children and gives OP_ISNULL; a IS NOT TRUE has four with NOT
  // third and gives OP_ISNOTTRUE. A last token found in no row falls through to the later checks.
  if (child(2) == parsegen::kTokenIs) {
    const bool negated = n == 4 && child(3) == parsegen::kTokenNot;
    if (n == 3 || negated) {
      for (const IsForm& form : kIsForms) {
        if (child(n) == form.token) {
          return ExpressionOperatorAfterAst(ctx, negated ? form.negated : form.op);
        }
      }
    }
  }
  // Four children shaped as value, [, index, ] make an array access.
  if (n == 4 && child(2) == parsegen::kTokenLsquarebracket &&
      child(4) == parsegen::kTokenRsquarebracket) {
    return ExpressionArrayAccessAst(ctx);
  }
  // A NOT anywhere among the children selects NOT IN over IN.
  if (children.HasToken(parsegen::kTokenIn) && children.HasRule(HalvaneSql::RuleExpression_list)) {
    return ExpressionInListAst(ctx, children.HasToken(parsegen::kTokenNot) ? OP_NOTIN : OP_IN);
  }
  // A column reference becomes a path expression; ColumnNameAst builds it lower-cased.
  if (children.HasRule(HalvaneSql::RuleColumn_name)) {
    HV_ASSIGN_OR_RETURN(auto path, ColumnNameAst(Child<HalvaneSql::Column_nameContext>(ctx)));
    auto e = std::make_unique<Expression>(GetAbstractAstNode(ctx), ExpressionTypePath);
    e->Path = std::move(path);
    return e;
  }
  if (children.HasRule(HalvaneSql::RuleFunction))
    return ExpressionFunctionAst(ctx, Child<HalvaneSql::FunctionContext>(ctx));
  // IN with a subquery is tested before the bare subquery, which must be exactly three children:
  // the parenthesis, the select and the closing token.
  if (children.HasToken(parsegen::kTokenIn) && children.HasRule(HalvaneSql::RuleSelect_)) {
    return ExpressionInSubqueryAst(
        ctx, children.HasToken(parsegen::kTokenNot) ? OP_NOTINSUBQUERY : OP_INSUBQUERY);
  }
  if (n == 3 && children.HasToken(parsegen::kTokenLparen) &&
      children.HasRule(HalvaneSql::RuleSelect_)) {
    return ExpressionSubqueryAst(ctx, ExpressionTypeSubquery);
  }
  if (child(1) == parsegen::kTokenLparen && children.HasRule(HalvaneSql::RuleExpression)) {
    // The parentheses make no node of their own: the inner node keeps its
    // origin and is written inside parentheses again.
    HV_ASSIGN_OR_RETURN(auto inner, ExpressionAst(Child<HalvaneSql::ExpressionContext>(ctx, 0)));
    inner->HasParentheses = true;
    return inner;
  }
  if (children.HasRule(HalvaneSql::RuleConditional))
    return ExpressionConditionalAst(ctx, Child<HalvaneSql::ConditionalContext>(ctx));
  if (children.HasToken(parsegen::kTokenExists))
    return ExpressionSubqueryAst(ctx, ExpressionTypeExistsSubquery);
  if (children.HasToken(parsegen::kTokenArray))
    return ExpressionSubqueryAst(ctx, ExpressionTypeArraySubquery);
  // The parameter name is the token text after its first character; for example @p1 gives p1.
  if (auto* parameter = Token(ctx, HalvaneSql::PARAMETER)) {
    auto e = std::make_unique<Expression>(GetAbstractAstNode(ctx), ExpressionTypeParameter);
    e->Parameter = TokenText(parameter).substr(1);  // without "@"
    return e;
  }

  // Shapes the grammar accepts that have no node.
  if (child(1) == parsegen::kTokenOpPlus) {
    return ErrorAt(Token(ctx, HalvaneSql::OP_PLUS), "The unary plus operator is not supported.");
  }
  // A non-empty IN list and an IN subquery were matched earlier, so IN with a parenthesis here
  // means the list is empty, as in a IN ().
  if (Token(ctx, HalvaneSql::IN) != nullptr && Token(ctx, HalvaneSql::LPAREN) != nullptr) {
    return ErrorAt(Token(ctx, HalvaneSql::LPAREN), "An IN list needs at least one value.");
  }
  // Reached by any other combination of children.
  return Unexpected("expression");
}

// Builds an operator's operand with a ChainLink held for the duration of the build; list items,
// array indices and parenthesized inner expressions call ExpressionAst directly instead.
common::Result<std::unique_ptr<Expression>> Builder::OperandAst(
    HalvaneSql::ExpressionContext* ctx) {
  ChainLink link(*this);
  return ExpressionAst(ctx);
}

// Items are built in order; the first failing item returns its error.
common::Result<std::vector<std::unique_ptr<Expression>>> Builder::ExpressionListAst(
    HalvaneSql::Expression_listContext* ctx) {
  std::vector<std::unique_ptr<Expression>> list;
  for (HalvaneSql::ExpressionContext* e : Children<HalvaneSql::ExpressionContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto built, ExpressionAst(e));
    list.push_back(std::move(built));
  }
  return list;
}

common::Result<std::unique_ptr<Expression>> Builder::ExpressionLiteralAst(
    HalvaneSql::ExpressionContext* ctx) {
  HV_ASSIGN_OR_RETURN(auto literal, LiteralAst(Child<HalvaneSql::LiteralContext>(ctx)));
  auto e = std::make_unique<Expression>(GetAbstractAstNode(ctx), ExpressionTypeLiteral);
  e->Literal = std::move(literal);
  return e;
}

common::Result<std::unique_ptr<Expression>> Builder::ExpressionUnaryOperatorAst(
    HalvaneSql::ExpressionContext* ctx) {
  // A minus applied directly to an integer literal is folded into one literal; a null result means
  // this node does not have that shape.
  HV_ASSIGN_OR_RETURN(auto folded, checkForNegativeIntLiteral(ctx));
  if (folded != nullptr) return folded;

  // ExpressionAst chose this method only after child(1) matched the prefix table, so the first
  // child is that operator token and op has a value.
  antlr4::tree::TerminalNode* token = AsTokenNode(ctx->children[0]);
  const std::optional<int> op = Lookup(kBeforeOperators, token->getSymbol()->getType());
  HV_ASSIGN_OR_RETURN(auto operand, OperandAst(Child<HalvaneSql::ExpressionContext>(ctx, 0)));
  auto e = std::make_unique<Expression>(GetAbstractAstNode(ctx), ExpressionTypeOperatorBefore);
  e->Operator = *op;
  e->Operands.push_back(std::move(operand));
  return e;
}

// Returns a null pointer, not an error, unless the first child is the minus and the operand node's
// own literal child is an integer literal. Example: -(5) is not folded, because the operand is a
// parenthesized expression rather than a literal.
common::Result<std::unique_ptr<Expression>> Builder::checkForNegativeIntLiteral(
    HalvaneSql::ExpressionContext* ctx) {
  auto* minus = Token(ctx, HalvaneSql::OP_MINUS);
  HalvaneSql::ExpressionContext* operand = Child<HalvaneSql::ExpressionContext>(ctx, 0);
  HalvaneSql::LiteralContext* written =
      operand == nullptr ? nullptr : Child<HalvaneSql::LiteralContext>(operand);
  antlr4::tree::TerminalNode* digits =
      written == nullptr ? nullptr : Token(written, HalvaneSql::INT_LITERAL);
  if (minus == nullptr || ctx->children[0] != minus || digits == nullptr) {
    return std::unique_ptr<Expression>();
  }
  // One literal, so that -9223372036854775808 can be written although
  // 9223372036854775808 alone is out of range.
  const NodeOrigin origin = GetAbstractAstNode(ctx);
  // The sign is joined to the digits before conversion; a value still out of range, such as
  // -9223372036854775809, returns an error at this node's placement.
  HV_ASSIGN_OR_RETURN(const int64_t value,
                      IntegerTextToInt("-" + TokenText(digits), origin.Placement));
  auto literal = std::make_unique<Literal>(origin, ScalarLiteralType(common::DataTypeInt64));
  literal->Int = value;
  auto e = std::make_unique<Expression>(origin, ExpressionTypeLiteral);
  e->Literal = std::move(literal);
  return e;
}

// Operands are kept in child order: two for a binary operator, three (value, low, high) for
// BETWEEN.
common::Result<std::unique_ptr<Expression>> Builder::ExpressionOperatorMiddleAst(
    HalvaneSql::ExpressionContext* ctx, int op) {
  auto e = std::make_unique<Expression>(GetAbstractAstNode(ctx), ExpressionTypeOperatorMiddle);
  e->Operator = op;
  for (HalvaneSql::ExpressionContext* operand : Children<HalvaneSql::ExpressionContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto built, OperandAst(operand));
    e->Operands.push_back(std::move(built));
  }
  return e;
}

// A greater-than first token gives a right shift; any other token gives a left shift.
common::Result<std::unique_ptr<Expression>> Builder::ExpressionBitwiseShiftAst(
    HalvaneSql::ExpressionContext* ctx, size_t first_token) {
  // A shift is written as two separate < or > tokens.
  return ExpressionOperatorMiddleAst(
      ctx, first_token == parsegen::kTokenGreaterthan ? OP_BITWISERIGHTSHIFT : OP_BITWISELEFTSHIFT);
}

common::Result<std::unique_ptr<Expression>> Builder::ExpressionOperatorAfterAst(
    HalvaneSql::ExpressionContext* ctx, int op) {
  HV_ASSIGN_OR_RETURN(auto operand, OperandAst(Child<HalvaneSql::ExpressionContext>(ctx, 0)));
  auto e = std::make_unique<Expression>(GetAbstractAstNode(ctx), ExpressionTypeOperatorAfter);
  e->Operator = op;
  e->Operands.push_back(std::move(operand));
  return e;
}

common::Result<std::unique_ptr<Expression>> Builder::ExpressionArrayAccessAst(
    HalvaneSql::ExpressionContext* ctx) {
  auto e = std::make_unique<Expression>(GetAbstractAstNode(ctx), ExpressionTypeArrayAccess);
  const RuleChildren<HalvaneSql::ExpressionContext> operands =
      Children<HalvaneSql::ExpressionContext>(ctx);
  for (size_t i = 0; i < operands.size(); ++i) {
    // The array is an operand; the index nests inside the brackets.
    HV_ASSIGN_OR_RETURN(auto built, i == 0 ? OperandAst(operands[i]) : ExpressionAst(operands[i]));
    e->Operands.push_back(std::move(built));
  }
  return e;
}

common::Result<std::unique_ptr<Expression>> Builder::ExpressionInListAst(
    HalvaneSql::ExpressionContext* ctx, int op) {
  // The tested value is built first and the list items are appended after it; for example a IN (1,
  // 2) gives operands a, 1, 2.
  HV_ASSIGN_OR_RETURN(auto value, OperandAst(Child<HalvaneSql::ExpressionContext>(ctx, 0)));
  HV_ASSIGN_OR_RETURN(auto list, ExpressionListAst(Child<HalvaneSql::Expression_listContext>(ctx)));
  auto e = std::make_unique<Expression>(GetAbstractAstNode(ctx), ExpressionTypeOperatorMiddle);
  e->Operator = op;
  e->Operands.push_back(std::move(value));
  for (auto& item : list) e->Operands.push_back(std::move(item));
  return e;
}

common::Result<std::unique_ptr<Expression>> Builder::ExpressionUnnestAst(
    HalvaneSql::ExpressionContext* ctx, int op) {
  HV_ASSIGN_OR_RETURN(auto value, OperandAst(Child<HalvaneSql::ExpressionContext>(ctx, 0)));
  auto* unnest_node = Child<HalvaneSql::UnnestContext>(ctx);
  HV_ASSIGN_OR_RETURN(auto unnest, UnnestAst(unnest_node));
  // The UNNEST becomes a function expression with the unnest node's origin, placed as the second
  // operand after the tested value.
  auto call = std::make_unique<Expression>(GetAbstractAstNode(unnest_node), ExpressionTypeFunction);
  call->Function = std::move(unnest);
  auto e = std::make_unique<Expression>(GetAbstractAstNode(ctx), ExpressionTypeOperatorMiddle);
  e->Operator = op;
  e->Operands.push_back(std::move(value));
  e->Operands.push_back(std::move(call));
  return e;
}

common::Result<std::unique_ptr<Expression>> Builder::ExpressionInSubqueryAst(
    HalvaneSql::ExpressionContext* ctx, int op) {
  HV_ASSIGN_OR_RETURN(auto value, OperandAst(Child<HalvaneSql::ExpressionContext>(ctx, 0)));
  auto* select_node = Child<HalvaneSql::Select_Context>(ctx);
  HV_ASSIGN_OR_RETURN(auto select, SelectAst(select_node));
  // The subquery is an expression of its own, at its SELECT.
  auto subquery =
      std::make_unique<Expression>(GetAbstractAstNode(select_node), ExpressionTypeSubquery);
  subquery->Subquery = std::move(select);
  auto e = std::make_unique<Expression>(GetAbstractAstNode(ctx), ExpressionTypeOperatorMiddle);
  e->Operator = op;
  e->Operands.push_back(std::move(value));
  e->Operands.push_back(std::move(subquery));
  return e;
}

// The type argument alone decides whether this is a plain, EXISTS or ARRAY subquery; the node
// shape is the same for all three.
common::Result<std::unique_ptr<Expression>> Builder::ExpressionSubqueryAst(
    HalvaneSql::ExpressionContext* ctx, int type) {
  HV_ASSIGN_OR_RETURN(auto select, SelectAst(Child<HalvaneSql::Select_Context>(ctx)));
  auto e = std::make_unique<Expression>(GetAbstractAstNode(ctx), type);
  e->Subquery = std::move(select);
  return e;
}

common::Result<std::unique_ptr<Expression>> Builder::ExpressionFunctionAst(
    HalvaneSql::ExpressionContext* ctx, HalvaneSql::FunctionContext* function) {
  HV_ASSIGN_OR_RETURN(auto call, FunctionAst(function));
  auto e = std::make_unique<Expression>(GetAbstractAstNode(ctx), ExpressionTypeFunction);
  e->Function = std::move(call);
  return e;
}

common::Result<std::unique_ptr<Expression>> Builder::ExpressionConditionalAst(
    HalvaneSql::ExpressionContext* ctx, HalvaneSql::ConditionalContext* conditional) {
  HV_ASSIGN_OR_RETURN(auto built, ConditionalAst(conditional));
  auto e = std::make_unique<Expression>(GetAbstractAstNode(ctx), ExpressionTypeConditional);
  e->Conditional = std::move(built);
  return e;
}

common::Result<std::unique_ptr<Path>> Builder::ColumnNameAst(HalvaneSql::Column_nameContext* ctx) {
  return PathAst(Child<HalvaneSql::PathContext>(ctx), /*to_lower=*/true);
}

// Builds a parse error at the token's placement for the current statement; the message goes in as
// the argument of the "{}" pattern rather than as the pattern itself.
common::Error Builder::ErrorAt(antlr4::tree::TerminalNode* token, const char* message) const {
  return common::Error::Parse(common::NewSqlParseError(
      *query_, GetAbstractAstNodeToken(token).Placement, statement_index_, "{}", message));
}

}  // namespace halvane::sql
