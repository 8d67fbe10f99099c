// Builders of expressions: the dispatch over the shapes of the expression
// rule, operators, IN lists, subqueries and parameters.
#include "sql/builder.h"
#include "sql/parsegen/parse_bundle.h"

namespace halvane::sql {

static_assert(Builder::kMaxBuildDepth == parsegen::kMaxParseDepth);

common::Result<std::unique_ptr<Expression>> Builder::ExpressionAst(
    HalvaneSql::ExpressionContext* ctx) {
  DepthGuard guard(*this);
  if (guard.TooDeep()) return NestedTooDeeply(ctx);
  return NotSupportedYet(ctx, "expression");
}

common::Result<std::vector<std::unique_ptr<Expression>>> Builder::ExpressionListAst(
    HalvaneSql::Expression_listContext* ctx) {
  std::vector<std::unique_ptr<Expression>> list;
  for (HalvaneSql::ExpressionContext* e : ctx->expression()) {
    auto built = ExpressionAst(e);
    if (!built.ok()) return std::move(built).error();
    list.push_back(std::move(*built));
  }
  return list;
}

}  // namespace halvane::sql
