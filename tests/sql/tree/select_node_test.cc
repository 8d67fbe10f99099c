// Query nodes built by hand, for what the builder never makes: a set
// operation without ALL or DISTINCT, a statement-level hint, cached hashes,
// and the type list of the set-operation message. Everything else is tested end to end through
// ParseSql (tests/sql/builder_query_test.cc).
#include "sql/tree/select_node.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/data_type.h"
#include "common/matchers.h"
#include "sql/parser_options.h"
#include "sql/tree/expression_node.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsParseErrorAt;

NodeOrigin At(int64_t placement) {
  static const auto query = std::make_shared<const std::string>("select 1 union select 2");
  return NodeOrigin{query, placement, 0};
}

std::unique_ptr<QueryExpression> SelectOne(int64_t placement) {
  auto literal =
      std::make_unique<Literal>(At(placement + 7), common::NewDataType(common::DataTypeInt64));
  literal->Int = 1;
  auto value = std::make_unique<Expression>(At(placement + 7), ExpressionTypeLiteral);
  value->Literal = std::move(literal);
  auto select = std::make_unique<Select>(At(placement));
  select->SelectColumnList.push_back(
      std::make_unique<SelectColumn>(At(placement + 7), std::move(value), ""));
  auto query = std::make_unique<QueryExpression>(At(placement));
  query->Select = std::move(select);
  return query;
}

TEST(QueryExpression, SetOperationWithoutAllOrDistinct) {
  QueryExpression query(At(0));
  query.Type = QueryExpressionTypeSetOperation;
  query.Left = SelectOne(0);
  query.Right = SelectOne(15);
  SqlParserOptions options;
  TypeContext context = NewTypeContext(options, common::NewDatabaseSchema());
  EXPECT_THAT(query.CheckTypes(context),
              IsParseErrorAt(0, 0,
                             "A UNION between query expressions requires either ALL or "
                             "DISTINCT."));
  // Printed with no operator words at all.
  GenerateSqlContext sql;
  query.GenerateSql(sql);
  sql.RemoveTrailingWhitespace();
  EXPECT_EQ(sql.String(true), "(select 1)\n\n(select 1)");
}

TEST(QueryExpression, HashIsCached) {
  auto query = SelectOne(0);
  const uint64_t first = query->GetHash();
  EXPECT_EQ(query->Hash, first);
  // A cached value is returned without visiting the children again.
  query->Select->SelectColumnList.clear();
  EXPECT_EQ(query->GetHash(), first);
  EXPECT_NE(SelectOne(0)->GetHash(), AbstractAstNode::kUnimplementedNodeHash);
}

// The lexer opens no statement with a hint, so only a hand-built statement
// carries one: it is hashed, never written.
TEST(QueryStatement, HintIsHashedNotWritten) {
  QueryStatement plain(At(0), "", SelectOne(0));
  QueryStatement hinted(At(0), "t_by_b", SelectOne(0));
  EXPECT_NE(plain.GetHash(), hinted.GetHash());
  GenerateSqlContext sql;
  hinted.GenerateSql(sql);
  EXPECT_EQ(sql.String(true), "select 1");
}

TEST(StructTypeListString, WritesDdlTypes) {
  auto row = common::NewDataType(common::DataTypeStruct);
  EXPECT_EQ(StructTypeListString(*row), "()");
  row->AppendStructTypes(*common::NewDataType(common::DataTypeInt64)->WrapInStructType("a"));
  row->AppendStructTypes(
      *common::NewDataTypeString(common::DataTypeString, true, 0)->WrapInStructType(""));
  auto inner = common::NewDataType(common::DataTypeStruct);
  inner->AppendStructTypes(*common::NewDataType(common::DataTypeBool)->WrapInStructType("f"));
  row->AppendStructTypes(*inner->WrapInStructType("s"));
  EXPECT_EQ(StructTypeListString(*row), "(int64, string(max), struct<bool>)");
}

}  // namespace
}  // namespace halvane::sql
