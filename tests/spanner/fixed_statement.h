// Statements made by hand for the Spanner layer's tests: a statement of a
// given type whose canonical text is a fixed text and which, for DML, names
// a table. They stand in for parsed statements where a test is about how the
// layer runs a statement, not about parsing it.
#pragma once

#include <memory>
#include <string>

#include "sql/tree/ast.h"
#include "sql/tree/generator.h"

namespace halvane::testing {

class FixedTextNode : public sql::AbstractAstNode, public sql::AstNodeWithTable {
 public:
  FixedTextNode(std::string text, std::string table)
      : AbstractAstNode(sql::NodeOrigin{}), text_(std::move(text)), table_(std::move(table)) {}

  // A kind that no node class has, so no cast takes the stand-in for one.
  sql::NodeKind kind() const override { return sql::NodeKind::ExpressionSlice; }
  void GenerateSql(sql::GenerateSqlContext& context) const override {
    context.AddNode(sql::EnrichedSqlNodeTypeMinor, text_);
  }
  std::unique_ptr<sql::Path> GetTable() const override {
    return table_.empty() ? nullptr : sql::SplitPath(table_);
  }
  sql::AccessType GetTableAccessType() const override { return sql::AccessTypeWrite; }
  void SetTable(std::unique_ptr<sql::Path> path) override { table_ = path->String(); }

 private:
  std::string text_;
  std::string table_;
};

// A statement of `type` whose ToSql is `text`; `table` is the table a DML
// statement writes ("a.b" for a dotted name).
inline std::unique_ptr<sql::SqlStatement> FixedStatement(int type, std::string text,
                                                         std::string table = "") {
  return std::make_unique<sql::SqlStatement>(
      sql::NodeOrigin{}, type, std::make_unique<FixedTextNode>(std::move(text), std::move(table)));
}

}  // namespace halvane::testing
