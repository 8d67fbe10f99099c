// Builders of function calls (generic calls, COUNT(*), OFFSET, EXTRACT, the
// interval functions, DATE_DIFF, DATE_TRUNC, IF, CAST), UNNEST and CASE.
#include <array>
#include <optional>

#include "sql/build/builder.h"
#include "sql/tree/function_node.h"

namespace halvane::sql {
namespace {

struct DatePartToken {
  size_t Token;
  DatePartCode Code;
};

// Every token of the rules date_part, date_date_part and
// timestamp_date_part, with its date part.
// clang-format off
constexpr std::array<DatePartToken, 16> kDatePartLex = {{
    {parsegen::kTokenNanosecond,  DatePartNanosecond},
    {parsegen::kTokenMicrosecond, DatePartMicrosecond},
    {parsegen::kTokenMillisecond, DatePartMillisecond},
    {parsegen::kTokenSecond,      DatePartSecond},
    {parsegen::kTokenMinute,      DatePartMinute},
    {parsegen::kTokenHour,        DatePartHour},
    {parsegen::kTokenDayofweek,   DatePartDayOfWeek},
    {parsegen::kTokenDay,         DatePartDay},
    {parsegen::kTokenDayofyear,   DatePartDayOfYear},
    {parsegen::kTokenWeek,        DatePartWeek},
    {parsegen::kTokenIsoweek,     DatePartIsoWeek},
    {parsegen::kTokenMonth,       DatePartMonth},
    {parsegen::kTokenQuarter,     DatePartQuarter},
    {parsegen::kTokenYear,        DatePartYear},
    {parsegen::kTokenIsoyear,     DatePartIsoYear},
    {parsegen::kTokenDate,        DatePartDate},
}};
// clang-format on

// The date part of a one-token date-part rule node.
std::optional<int> DatePartOf(antlr4::ParserRuleContext* ctx) {
  const std::optional<size_t> token = Builder::getToken(ctx);
  for (const DatePartToken& row : kDatePartLex) {
    if (row.Token == token) return row.Code;
  }
  return std::nullopt;
}

}  // namespace

common::Result<std::vector<std::unique_ptr<Expression>>> Builder::FunctionArgumentsAst(
    const std::vector<HalvaneSql::ExpressionContext*>& expressions) {
  std::vector<std::unique_ptr<Expression>> arguments;
  arguments.reserve(expressions.size());
  for (HalvaneSql::ExpressionContext* e : expressions) {
    HV_ASSIGN_OR_RETURN(auto built, ExpressionAst(e));
    arguments.push_back(std::move(built));
  }
  return arguments;
}

common::Result<std::unique_ptr<Function>> Builder::FunctionAst(HalvaneSql::FunctionContext* ctx) {
  DepthGuard guard(*this);
  if (guard.TooDeep()) return NestedTooDeeply(ctx);
  const NodeOrigin origin = GetAbstractAstNode(ctx);

  // The special forms carry their date part in a rule node of its own.
  auto with_date_part =
      [&](int type, std::string name,
          antlr4::ParserRuleContext* part) -> common::Result<std::unique_ptr<Function>> {
    const std::optional<int> code = DatePartOf(part);
    if (!code.has_value()) return Unexpected("function");
    HV_ASSIGN_OR_RETURN(auto arguments, FunctionArgumentsAst(ctx->expression()));
    auto function = std::make_unique<Function>(origin, type, std::move(name));
    function->Arguments = std::move(arguments);
    function->DatePart = *code;
    return function;
  };
  // IF and OFFSET are generic calls with fixed names.
  auto generic = [&](std::string name) -> common::Result<std::unique_ptr<Function>> {
    HV_ASSIGN_OR_RETURN(auto arguments, FunctionArgumentsAst(ctx->expression()));
    auto function = std::make_unique<Function>(origin, FunctionTypeGeneric, std::move(name));
    function->Arguments = std::move(arguments);
    return function;
  };

  if (ctx->ident() != nullptr || ctx->DATE() != nullptr) {
    // Any name may take "*" here; the node refuses it for all but count.
    const int type = ctx->STAR() != nullptr ? FunctionTypeCountStar : FunctionTypeGeneric;
    auto function = std::make_unique<Function>(
        origin, type, ctx->ident() != nullptr ? IdentToString(ctx->ident(), true) : "date");
    if (ctx->expression_list() != nullptr) {
      HV_ASSIGN_OR_RETURN(auto arguments, ExpressionListAst(ctx->expression_list()));
      function->Arguments = std::move(arguments);
    }
    return function;
  }
  if (ctx->OFFSET() != nullptr) return generic("offset");
  if (ctx->EXTRACT() != nullptr) {
    auto function = with_date_part(FunctionTypeExtract, "extract", ctx->date_part());
    if (!function.ok() || ctx->string_literal() == nullptr) return function;
    HV_ASSIGN_OR_RETURN(auto zone, StringLiteralToString(ctx->string_literal()));
    (*function)->ExtractTimeZone = std::move(zone);
    return function;
  }
  if (ctx->DATE_ADD() != nullptr) {
    return with_date_part(FunctionTypeInterval, "date_add", ctx->date_date_part());
  }
  if (ctx->DATE_SUB() != nullptr) {
    return with_date_part(FunctionTypeInterval, "date_sub", ctx->date_date_part());
  }
  if (ctx->TIMESTAMP_ADD() != nullptr) {
    return with_date_part(FunctionTypeInterval, "timestamp_add", ctx->timestamp_date_part());
  }
  if (ctx->TIMESTAMP_SUB() != nullptr) {
    return with_date_part(FunctionTypeInterval, "timestamp_sub", ctx->timestamp_date_part());
  }
  if (ctx->DATE_DIFF() != nullptr) {
    return with_date_part(FunctionTypeDateDiff, "date_diff", ctx->date_date_part());
  }
  if (ctx->DATE_TRUNC() != nullptr) {
    return with_date_part(FunctionTypeDateTrunc, "date_trunc", ctx->date_date_part());
  }
  if (ctx->IF() != nullptr) return generic("if");
  if (ctx->CAST() != nullptr) {
    HV_ASSIGN_OR_RETURN(auto arguments, FunctionArgumentsAst(ctx->expression()));
    HV_ASSIGN_OR_RETURN(auto type, toDataType(ctx->data_type()));
    auto function = std::make_unique<Function>(origin, FunctionTypeCast, "cast");
    function->Arguments = std::move(arguments);
    function->CastDataType = std::move(type);
    return function;
  }
  return Unexpected("function");
}

common::Result<std::unique_ptr<Function>> Builder::UnnestAst(HalvaneSql::UnnestContext* ctx) {
  auto function = std::make_unique<Function>(GetAbstractAstNode(ctx), FunctionTypeUnnest, "unnest");
  if (ctx->expression() != nullptr) {
    HV_ASSIGN_OR_RETURN(auto argument, ExpressionAst(ctx->expression()));
    function->Arguments.push_back(std::move(argument));
  }
  return function;
}

common::Result<std::unique_ptr<Conditional>> Builder::ConditionalAst(
    HalvaneSql::ConditionalContext* ctx) {
  DepthGuard guard(*this);
  if (guard.TooDeep()) return NestedTooDeeply(ctx);
  // The direct expressions are the optional operand and the optional ELSE
  // result; which is which shows in their positions against the first WHEN.
  HV_ASSIGN_OR_RETURN(auto direct, FunctionArgumentsAst(ctx->expression()));
  std::vector<std::unique_ptr<WhenThen>> branches;
  for (HalvaneSql::When_thenContext* when_then : ctx->when_then()) {
    HV_ASSIGN_OR_RETURN(auto branch, WhenThenAst(when_then));
    branches.push_back(std::move(branch));
  }
  if (branches.empty()) return Unexpected("conditional");

  std::vector<std::unique_ptr<Expression>>& expressions = direct;
  const bool has_operand =
      !expressions.empty() && branches[0]->Placement >= expressions[0]->Placement;
  auto conditional = std::make_unique<Conditional>(
      GetAbstractAstNode(ctx), has_operand ? ConditionalTypeCompare : ConditionalTypeEvaluate);
  if (has_operand) {
    conditional->Expression = std::move(expressions[0]);
    if (expressions.size() == 2) conditional->Else = std::move(expressions[1]);
  } else if (expressions.size() == 1) {
    conditional->Else = std::move(expressions[0]);
  }
  conditional->WhenThens = std::move(branches);
  return conditional;
}

common::Result<std::unique_ptr<WhenThen>> Builder::WhenThenAst(HalvaneSql::When_thenContext* ctx) {
  HV_ASSIGN_OR_RETURN(auto when, ExpressionAst(ctx->expression(0)));
  HV_ASSIGN_OR_RETURN(auto then, ExpressionAst(ctx->expression(1)));
  return std::make_unique<WhenThen>(GetAbstractAstNode(ctx), std::move(when), std::move(then));
}

}  // namespace halvane::sql
