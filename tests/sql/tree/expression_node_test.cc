#include "sql/tree/expression_node.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/matchers.h"
#include "sql/tree/node_checks.h"

namespace halvane::sql {
namespace {

NodeOrigin At(int64_t placement) {
  static const auto query = std::make_shared<const std::string>("select 1");
  return NodeOrigin{query, placement, 0};
}

std::unique_ptr<Expression> IntExpr(int64_t value) {
  auto literal = std::make_unique<Literal>(At(0), common::NewDataType(common::DataTypeInt64));
  literal->Int = value;
  auto e = std::make_unique<Expression>(At(0), ExpressionTypeLiteral);
  e->Literal = std::move(literal);
  return e;
}

std::string Sql(const AstNode& node) {
  GenerateSqlContext context;
  node.GenerateSql(context);
  EXPECT_FALSE(context.Error().has_value()) << *context.Error();
  return context.String(true);
}

TEST(Literal, IntegersPrintInDecimal) {
  for (int64_t v : {int64_t{0}, int64_t{31}, int64_t{-7}, INT64_MIN, INT64_MAX}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(Sql(*IntExpr(v)), std::to_string(v));
  }
}

TEST(Expression, IsLiteralIntExpression) {
  EXPECT_EQ(IntExpr(3)->isLiteralIntExpression(), 3);
  Expression path(At(0), ExpressionTypePath);
  path.Path = std::make_unique<Path>(At(0), std::vector<std::string>{"a"});
  EXPECT_EQ(path.isLiteralIntExpression(), std::nullopt);
  EXPECT_TRUE(path.isPathExpression());
  EXPECT_TRUE(testing::NodesDefineOperations(*IntExpr(1)));
}

TEST(Expression, HashIncludesLiteralValues) {
  EXPECT_EQ(IntExpr(1)->GetHash(), IntExpr(1)->GetHash());
  EXPECT_NE(IntExpr(1)->GetHash(), IntExpr(2)->GetHash());
}

}  // namespace
}  // namespace halvane::sql
