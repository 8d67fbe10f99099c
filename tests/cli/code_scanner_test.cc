// The piped reader against the SQL lexer itself: over texts the lexer takes
// whole without an error, the reader ends statements exactly where the
// lexer's semicolons stand, whatever the reads' sizes, the end of the text
// included; over any text, each statement it hands on is one the lexer, run
// on that statement alone, ends where the reader did.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/statement_cuts.h"

namespace halvane::cli {
namespace {

TEST(CodeScanner, EndsStatementsWhereTheLexerDoes) {
  const char* const texts[] = {
      // Comments of every kind, a semicolon inside and right after each.
      "select 1; select 2;",
      "select 1 -- c;\n+ 1;",
      "select 1 # c;\n+ 1;",
      "select 1 # c\r; -- d\r\n;",
      "select 1 /* c; */ + 1;",
      "select 1 /* c; * / **/;",
      "select 1 /*/ c; */;",
      "select 1 -/ 2;",
      "select 1 - -2;",
      "select 1 --2;\n;",
      "select 1e-5--x;\n;",
      "select 1;\n-- end;\n",
      "select 1; /* open;",
      "select 1 /* open;",
      "help; -- c;\nabout;",
      // String and bytes literals: quotes, escapes, raw, triple quotes.
      "select 'a;b', \"c;d\";",
      "select 'a\\'b;c';",
      "select \"a\\\"b;c\";",
      "select 'a\\\\';",
      "select 'a\\\\'\n;",
      "select \"a\\\\\";",
      "select 'a\\'b\\'c';",
      "select '\\'';",
      "select 'it''s;';",
      "select '''a;'b''';",
      "select '''a;\n''''';",
      "select \"\"\"a;\"\"\";",
      "select '''a\\''';",
      "select '''';",
      "select '''''';",
      "select ''';''' '';",
      "select \"\"\"\";",
      "select r'a\\';b', b'c;', rb\"d;\", BR'e;';",
      "select r'''a;''', b\"\"\"b;\"\"\";",
      "select 'a'\n'b;';",
      "select 'x;\ny';\nselect \"a\nb;\";",
      "insert into t (a) values ('x;y'), (\"z;\");",
      "select 'caf\xe9;';",
      // Quoted names, parameters and hints.
      "select `a`, `b.c` from `t`;",
      "select @p from t where a = @q;",
      // Statement openers in any case, glued to what follows.
      "SELECT 'x';Select 1;sElEcT 2;",
      "selectx;",
      "helpselect 'a;b';",
      "(select 1); (select ';');",
      "select 1;;",
      "update t set a = 'b;' where c = \"d;\";",
      "delete from t where a = ';';",
      // Console statements, which have no string literals.
      "show tables; show table t;",
      "show tables -- x;\n;",
      "start transaction; commit; rollback;",
      // Schema statements, whose names may hold dashes.
      "create table t (a int64, b string(max)) primary key (a); drop table t;",
      "create database my--db;",
      "create database my-db -- it;\n;",
      "drop table abc-- gone;\nselect 1;",
      "drop table ab--c;select 1;",
      "drop table a-b-c;",
      "drop table ab---c;",
      "drop table ab.c--x;\n;",
      "drop table ab1--x;\n;",
      "drop table 1ab--x;\n;",
      "alter table t add column c--x\n;",
      "drop table abc -- x;\n;",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::optional<testing::StatementCuts> lexed = testing::LexerCuts(text);
    ASSERT_TRUE(lexed.has_value()) << "the lexer refuses it";
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{4096}}) {
      SCOPED_TRACE("reads of " + std::to_string(chunk));
      const testing::StatementCuts read = testing::ReaderCuts(text, chunk, size_t{1} << 20);
      EXPECT_EQ(read.statements, lexed->statements);
      EXPECT_EQ(read.unended, lexed->unended);
    }
  }
}

// Texts whose statements the lexer, reading the whole text at once, would
// end elsewhere or not at all: a literal it closes by a quote of a later
// statement, names it refuses, a byte-order mark between files.
TEST(CodeScanner, EachStatementIsCutAsTheLexerCutsItAlone) {
  const char* const texts[] = {
      R"(select '\\' as a; select 2; select 'q';)",
      R"(select 'C:\\temp\\' as p; select "x\\"; select 'y', "z";)",
      R"(select '\\' -- it's)"
      "\n;select 'x'; select 3;",
      R"(select '\\' /* ; */ as a;select 'b\\'; select 'c';)",
      R"(select 'a\\\\'; select '\\\'';)"
      "\nselect 'x';",
      R"(select 'a\\'b'; select 'c\'; d'; select 'e\';)"
      "\nselect 2;",
      R"(select r'\\', b"\\"; select '''\\'''; select 'x';)",
      R"(select 'a\\' `b;c` ; select '`'; select 3;)",
      "select `a--b` from t; select 2;\nselect 3;",
      "select `a/*b` from t; select `it's`;\nselect `x\"y`; select 4;",
      "select `a;\nb; show table `c;d`; select 5;",
      "select `a--b from t; select 2;\nselect `c'd; select \"e\";\nselect `f;\nselect 4;",
      "create table `t-1 (a int64) primary key (a); select 2;\ndrop table `u;\nselect 3;",
      "select 1;\xef\xbb\xbfselect 2;\n\xef\xbb\xbf-- c\nselect 3;",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const testing::StatementCuts whole = testing::ReaderCuts(text, 4096, size_t{1} << 20);
    EXPECT_EQ(testing::CheckCutsAlone(whole), "");
    EXPECT_GE(whole.statements.size(), 3u);
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{5}}) {
      SCOPED_TRACE("reads of " + std::to_string(chunk));
      EXPECT_EQ(testing::ReaderCuts(text, chunk, size_t{1} << 20), whole);
    }
  }
}

}  // namespace
}  // namespace halvane::cli
