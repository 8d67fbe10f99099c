// The statement vocabulary against the grammar, the tree builder and the
// canonical text: each row's words open the statement of its type, and each
// SHOW word is taken after SHOW exactly when its row says so.
#include "sql/tree/statement_vocabulary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "common/matchers.h"
#include "sql/parser.h"
#include "sql/tree/console_node.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::halvane::testing::IsOkAndHolds;
using ::testing::StartsWith;

// A text of each type the grammar has a statement for (SET has none).
const char* ExampleOf(int type) {
  switch (type) {
    case StatementTypeQuery:
      return "select 1";
    case StatementTypeCreateDatabase:
      return "create database dbname";
    case StatementTypeCreateTable:
      return "create table t (a int64) primary key (a)";
    case StatementTypeCreateIndex:
      return "create index i on t (a)";
    case StatementTypeAlterTable:
      return "alter table t drop column a";
    case StatementTypeDropTable:
      return "drop table t";
    case StatementTypeDropIndex:
      return "drop index i";
    case StatementTypeDQLCreateInstance:
      return "create instance abc";
    case StatementTypeDQLDropInstance:
      return "drop instance abc";
    case StatementTypeDQLDropDatabase:
      return "drop database dbname";
    case StatementTypeDQLShow:
      return "show tables";
    case StatementTypeDMLInsert:
      return "insert into t (a) values (1)";
    case StatementTypeDMLUpdate:
      return "update t set a = 1 where true";
    case StatementTypeDMLDelete:
      return "delete from t where true";
    default:
      return nullptr;
  }
}

TEST(StatementRows, WordsOpenTheStatementOfTheirType) {
  SqlParserOptions options;
  options.EnableDQL = true;
  for (const StatementRow& row : StatementRows()) {
    std::string text = row.sub_node ? "" : std::string(row.words);
    if (const char* example = ExampleOf(row.type)) text = example;
    if (text.empty()) continue;  // SET: no grammar rule makes it
    for (const std::string& typed : {text, std::string(row.alias)}) {
      if (typed.empty()) continue;
      SCOPED_TRACE(typed);
      ParseSqlResult r = ParseSql(typed, options);
      ASSERT_THAT(r.Status, IsOk());
      ASSERT_EQ(r.Output->Statements.size(), 1u);
      const SqlStatement& statement = *r.Output->Statements[0];
      EXPECT_EQ(statement.Type, row.type);
      EXPECT_EQ(statement.GetStatementFamily(), row.family);
      EXPECT_EQ(statement.SubNode() != nullptr, row.sub_node);
      // A statement without a sub-node prints its words alone.
      if (row.sub_node) {
        EXPECT_THAT(statement.ToSql(), IsOkAndHolds(StartsWith(std::string(row.words) + " ")));
      } else {
        EXPECT_THAT(statement.ToSql(), IsOkAndHolds(std::string(row.words)));
      }
    }
  }
}

std::string Upper(std::string_view word) {
  std::string out(word);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

TEST(ShowRows, TheGrammarTakesExactlyTheAcceptedWords) {
  SqlParserOptions options;
  options.EnableDQL = true;
  for (const ShowRow& row : ShowRows()) {
    EXPECT_EQ(ShowStatementTypeToString(row.type), row.word);
    for (const std::string& word : {std::string(row.word), Upper(row.word)}) {
      SCOPED_TRACE("show " + word);
      ParseSqlResult r = ParseSql("show " + word, options);
      EXPECT_EQ(r.ok(), row.accepted);
      if (!r.ok()) continue;
      const ShowStatement* show = r.Output->Statements[0]->Get<ShowStatement>();
      ASSERT_NE(show, nullptr);
      EXPECT_EQ(show->Type, row.type);
      EXPECT_THAT(r.Output->Statements[0]->ToSql(), IsOkAndHolds("show " + std::string(row.word)));
    }
  }
}

}  // namespace
}  // namespace halvane::sql
