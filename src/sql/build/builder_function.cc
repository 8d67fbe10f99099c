// Builders of function calls (generic calls, COUNT(*), OFFSET, EXTRACT, the
// interval functions, DATE_DIFF, DATE_TRUNC, IF, CAST), UNNEST and CASE.
#include <array>
#include <optional>

#include "sql/build/builder.h"
#include "sql/build/parse_children.h"
#include "sql/tree/function_node.h"

namespace halvane::sql {
namespace {

// Builds function-call, UNNEST and CASE nodes from parser nodes. FunctionAst tries the call forms
// in a fixed order: named calls (including a DATE keyword as the name), OFFSET, EXTRACT, the six
// keyword calls of kDatePartForms, IF and CAST; the first form whose token or child is present
// builds the node. Calls that take a date part map that part's single token through kDatePartLex
// to a date part, and a token missing from the table is an unexpected function.
// FunctionArgumentsAst builds arguments in source order and stops at the first failing expression.
struct DatePartToken {
  // The parser's token type of a date-part keyword, compared with what Builder::getToken reads
  // from a rule node.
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

// The calls with a date part after their arguments, by keyword: the date
// part is a date_date_part node, or a timestamp_date_part one.
struct DatePartForm {
  // Keyword token whose presence in a function node selects this row.
  size_t Token;
  int Type;
  const char* Name;
  // True when the date part is read from a timestamp_date_part child, false for date_date_part.
  bool TimestampPart;
};
// clang-format off
constexpr std::array<DatePartForm, 6> kDatePartForms = {{
    {parsegen::HalvaneSql::DATE_ADD,      FunctionTypeInterval,  "date_add",      false},
    {parsegen::HalvaneSql::DATE_SUB,      FunctionTypeInterval,  "date_sub",      false},
    {parsegen::HalvaneSql::TIMESTAMP_ADD, FunctionTypeInterval,  "timestamp_add", true},
    {parsegen::HalvaneSql::TIMESTAMP_SUB, FunctionTypeInterval,  "timestamp_sub", true},
    {parsegen::HalvaneSql::DATE_DIFF,     FunctionTypeDateDiff,  "date_diff",     false},
    {parsegen::HalvaneSql::DATE_TRUNC,    FunctionTypeDateTrunc, "date_trunc",    false},
}};
// clang-format on

// The date part of a one-token date-part rule node.
std::optional<int> DatePartOf(antlr4::ParserRuleContext* ctx) {
  // getToken gives no value for a null node, an empty one, or one whose first child is not a
  // token; an empty optional equals no row, so all three give none.
  const std::optional<size_t> token = Builder::getToken(ctx);
  // Linear search over the 16 rows; the first match wins.
  for (const DatePartToken& row : kDatePartLex) {
    if (row.Token == token) return row.Code;
  }
  return std::nullopt;
}

}  // namespace

common::Result<std::vector<std::unique_ptr<Expression>>> Builder::FunctionArgumentsAst(
    const RuleChildren<HalvaneSql::ExpressionContext>& expressions) {
  std::vector<std::unique_ptr<Expression>> arguments;
  // Space for every argument is reserved up front; the first expression that fails ends the loop
  // with its error.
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
    // The date part is checked first, so an unknown or absent part node fails as an unexpected
    // function before any argument is built.
    const std::optional<int> code = DatePartOf(part);
    if (!code.has_value()) return Unexpected("function");
    HV_ASSIGN_OR_RETURN(auto arguments,
                        FunctionArgumentsAst(Children<HalvaneSql::ExpressionContext>(ctx)));
    auto function = std::make_unique<Function>(origin, type, std::move(name));
    function->Arguments = std::move(arguments);
    function->DatePart = *code;
    return function;
  };
  // IF and OFFSET are generic calls with fixed names.
  auto generic = [&](std::string name) -> common::Result<std::unique_ptr<Function>> {
    HV_ASSIGN_OR_RETURN(auto arguments,
                        FunctionArgumentsAst(Children<HalvaneSql::ExpressionContext>(ctx)));
    auto function = std::make_unique<Function>(origin, FunctionTypeGeneric, std::move(name));
    function->Arguments = std::move(arguments);
    return function;
  };

  // A name identifier, or a DATE keyword standing as the name, marks an ordinary call; the keyword
  // gives the name "date" and an identifier is lowercased.
  if (Child<HalvaneSql::IdentContext>(ctx) != nullptr || Token(ctx, HalvaneSql::DATE) != nullptr) {
    // Any name may take "*" here; the node refuses it for all but count.
    const int type =
        Token(ctx, HalvaneSql::STAR) != nullptr ? FunctionTypeCountStar : FunctionTypeGeneric;
    auto function =
        std::make_unique<Function>(origin, type,
                                   Child<HalvaneSql::IdentContext>(ctx) != nullptr
                                       ? IdentToString(Child<HalvaneSql::IdentContext>(ctx), true)
                                       : "date");
    // Arguments come only from an expression_list child; without one the call has no arguments.
    if (Child<HalvaneSql::Expression_listContext>(ctx) != nullptr) {
      HV_ASSIGN_OR_RETURN(auto arguments,
                          ExpressionListAst(Child<HalvaneSql::Expression_listContext>(ctx)));
      function->Arguments = std::move(arguments);
    }
    return function;
  }
  // The order of these checks decides the form: a name child or DATE keyword always takes
  // precedence over OFFSET, EXTRACT and the keywords after them.
  if (Token(ctx, HalvaneSql::OFFSET) != nullptr) return generic("offset");
  if (Token(ctx, HalvaneSql::EXTRACT) != nullptr) {
    auto function =
        with_date_part(FunctionTypeExtract, "extract", Child<HalvaneSql::Date_partContext>(ctx));
    // The time zone is optional; when building the date part or the arguments failed, that error
    // is returned as it is.
    auto* zone_text = Child<HalvaneSql::String_literalContext>(ctx);
    if (!function.ok() || zone_text == nullptr) return function;
    // A zone string that fails to scan turns the whole call into a parse error.
    HV_ASSIGN_OR_RETURN(auto zone, StringLiteralToString(zone_text));
    (*function)->ExtractTimeZone = std::move(zone);
    return function;
  }
  // The first listed keyword found picks the row; a DATE_TRUNC node, for example, takes type
  // FunctionTypeDateTrunc, name date_trunc and its part from the date_date_part child.
  for (const DatePartForm& form : kDatePartForms) {
    if (Token(ctx, form.Token) == nullptr) continue;
    antlr4::ParserRuleContext* part = Child<HalvaneSql::Date_date_partContext>(ctx);
    // For TIMESTAMP_ADD and TIMESTAMP_SUB the part comes from the timestamp_date_part child
    // instead.
    if (form.TimestampPart) part = Child<HalvaneSql::Timestamp_date_partContext>(ctx);
    return with_date_part(form.Type, form.Name, part);
  }
  if (Token(ctx, HalvaneSql::IF) != nullptr) return generic("if");
  if (Token(ctx, HalvaneSql::CAST) != nullptr) {
    // Arguments are built before the target type, so a bad argument is reported ahead of a bad
    // type.
    HV_ASSIGN_OR_RETURN(auto arguments,
                        FunctionArgumentsAst(Children<HalvaneSql::ExpressionContext>(ctx)));
    HV_ASSIGN_OR_RETURN(auto type, toDataType(Child<HalvaneSql::Data_typeContext>(ctx)));
    auto function = std::make_unique<Function>(origin, FunctionTypeCast, "cast");
    function->Arguments = std::move(arguments);
    function->CastDataType = std::move(type);
    return function;
  }
  // A node matching none of the forms is reported as an unexpected function.
  return Unexpected("function");
}

common::Result<std::unique_ptr<Function>> Builder::UnnestAst(HalvaneSql::UnnestContext* ctx) {
  auto function = std::make_unique<Function>(GetAbstractAstNode(ctx), FunctionTypeUnnest, "unnest");
  // The argument is optional; UNNEST with no expression child builds a call with no arguments.
  if (auto* expression_node = Child<HalvaneSql::ExpressionContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto argument, ExpressionAst(expression_node));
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
  HV_ASSIGN_OR_RETURN(auto direct,
                      FunctionArgumentsAst(Children<HalvaneSql::ExpressionContext>(ctx)));
  // Branches are built after the direct expressions, and a CASE with no WHEN branch is refused.
  std::vector<std::unique_ptr<WhenThen>> branches;
  for (HalvaneSql::When_thenContext* when_then : Children<HalvaneSql::When_thenContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto branch, WhenThenAst(when_then));
    branches.push_back(std::move(branch));
  }
  if (branches.empty()) return Unexpected("conditional");

  std::vector<std::unique_ptr<Expression>>& expressions = direct;
  // An operand stands before the first WHEN, so it exists when the first direct expression does
  // not come after the first branch. For CASE x WHEN 1 THEN 'a' ELSE 'b' END the direct list is
  // [x, 'b'] and x precedes WHEN, giving the compare form with ELSE 'b'; for CASE WHEN c THEN 1
  // ELSE 2 END the list is [2], which follows WHEN, so 2 is the ELSE.
  const bool has_operand =
      !expressions.empty() && branches[0]->Placement >= expressions[0]->Placement;
  auto conditional = std::make_unique<Conditional>(
      GetAbstractAstNode(ctx), has_operand ? ConditionalTypeCompare : ConditionalTypeEvaluate);
  if (has_operand) {
    conditional->Expression = std::move(expressions[0]);
    // With an operand, a second direct expression is the ELSE result.
    if (expressions.size() == 2) conditional->Else = std::move(expressions[1]);
  } else if (expressions.size() == 1) {
    // Without an operand, a single direct expression is the ELSE result.
    conditional->Else = std::move(expressions[0]);
  }
  conditional->WhenThens = std::move(branches);
  return conditional;
}

common::Result<std::unique_ptr<WhenThen>> Builder::WhenThenAst(HalvaneSql::When_thenContext* ctx) {
  // The first expression child is the WHEN condition and the second the THEN result; a failure in
  // the condition is reported first.
  HV_ASSIGN_OR_RETURN(auto when, ExpressionAst(Child<HalvaneSql::ExpressionContext>(ctx, 0)));
  HV_ASSIGN_OR_RETURN(auto then, ExpressionAst(Child<HalvaneSql::ExpressionContext>(ctx, 1)));
  return std::make_unique<WhenThen>(GetAbstractAstNode(ctx), std::move(when), std::move(then));
}

}  // namespace halvane::sql
