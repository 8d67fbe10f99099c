/*
 * Exercises ParseSql end to end. It covers console, show, DDL and query statements: their types,
 * their placements (character offsets counted across the whole input) and their canonical text,
 * which must survive a second parse unchanged. Parse and build errors must report row, column and
 * statement index, yet still return output. Conflicting options fail with a null Output, while
 * SkipMainParser and SkipAstRewrite give partial output. Schema checks, table access reports, path
 * mapping, suggestions, rule captures, tokenList splitting and the EscapeDDLColumnNames retry are
 * checked against OrdersSchema and a local TablePathMapper.
 */
#include "sql/parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/database_schema.h"
#include "common/matchers.h"
#include "sql/schema_fixture.h"
#include "sql/tree/console_node.h"
#include "sql/tree/ddl_node.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::halvane::testing::IsOkAndHolds;
using ::halvane::testing::IsParseErrorAt;
using ::halvane::testing::ReturnableFromEmptyBraces;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Collects each statement's Type in input order, writing -1 for a null slot, so a test can see
// which statements a failed build left unbuilt.
std::vector<int> Types(const SqlParserOutput& out) {
  std::vector<int> types;
  for (const auto& s : out.Statements) types.push_back(s == nullptr ? -1 : s->Type);
  return types;
}

// Reads the parse error out of a result's status; every call site uses it only after the result
// has failed.
const common::SqlParseError& ParseErrorOf(const ParseSqlResult& r) {
  return r.Status.error().parse_error();
}

using ::halvane::sql::testing::OrdersSchema;

// A ParseSqlResult cannot be produced from empty braces, and a default-constructed one reports
// failure with a null Output. A function can therefore not return success by accident.
TEST(ParseSqlResult, NeverSuccessByDefault) {
  static_assert(!ReturnableFromEmptyBraces<ParseSqlResult>);
  ParseSqlResult made;
  EXPECT_FALSE(made.ok());
  EXPECT_EQ(made.Output, nullptr);
}

// Console statements come out in input order, with StatementIndex equal to their position and all
// in the DQL family. quit and exit share one type (8) and both format as "exit".
TEST(ParseSql, ConsoleStatementsInOrder) {
  auto r = ParseSql("help; about; clear; quit; exit; start transaction; commit; rollback;");
  ASSERT_THAT(r.Status, IsOk());
  const SqlParserOutput& out = *r.Output;
  EXPECT_EQ(Types(out), (std::vector<int>{7, 9, 10, 8, 8, 16, 17, 18}));
  for (size_t i = 0; i < out.Statements.size(); ++i) {
    EXPECT_EQ(out.Statements[i]->StatementIndex, static_cast<int64_t>(i));
    EXPECT_EQ(out.Statements[i]->GetStatementFamily(), StatementFamilyDQL);
  }
  EXPECT_EQ(out.FormattedSql,
            (std::vector<std::string>{"help", "about", "clear", "exit", "exit", "start transaction",
                                      "commit", "rollback"}));
  // Enriched SQL of a statement matches the formatted node kept at the same index.
  EXPECT_THAT(out.Statements[5]->ToEnrichedSql(), IsOkAndHolds(out.FormattedNodes[5]));
  // "about" starts at character 6 of "help; about": h0 e1 l2 p3 ;4 space5 a6.
  EXPECT_EQ(out.Statements[1]->Placement, 6);
  // GetQuery on the last statement returns the whole input, not only that statement's slice.
  EXPECT_EQ(*out.Statements[7]->GetQuery(), out.Input);
  EXPECT_TRUE(out.ColumnTypes.empty());  // not asked for
}

// Mixed-case keywords format in lower case, and the last statement needs no trailing semicolon.
TEST(ParseSql, KeywordsInAnyCase) {
  auto r = ParseSql("HELP; Start Transaction; SHOW TABLES");
  ASSERT_THAT(r.Status, IsOk());
  EXPECT_EQ(r.Output->FormattedSql,
            (std::vector<std::string>{"help", "start transaction", "show tables"}));
}

// Each show form parses to one StatementTypeDQLShow statement. The entity name keeps its case
// ("Orders"), and a keyword used as a name ("Status") is taken as a plain name.
TEST(ParseSql, ShowStatements) {
  struct Case {
    const char* text;
    int type;
    std::string entity;
    std::string sql;
  };
  const Case cases[] = {
      {"show tables", ShowStatementTypeTables, "", "show tables"},
      {"show configs", ShowStatementTypeConfigs, "", "show configs"},
      {"show status", ShowStatementTypeStatus, "", "show status"},
      {"show table", ShowStatementTypeTable, "", "show table"},
      {"show table Orders", ShowStatementTypeTable, "Orders", "show table Orders"},
      {"show table Status", ShowStatementTypeTable, "Status", "show table Status"},
      {"show config", ShowStatementTypeConfig, "", "show config"},
      {"SHOW CONFIG timeout_ms", ShowStatementTypeConfig, "timeout_ms", "show config timeout_ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ParseSql(c.text);
    ASSERT_THAT(r.Status, IsOk());
    ASSERT_EQ(Types(*r.Output), (std::vector<int>{StatementTypeDQLShow}));
    const ShowStatement* show = r.Output->Statements[0]->Get<ShowStatement>();
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->Type, c.type);
    EXPECT_EQ(show->EntityName, c.entity);
    // A lone statement starts at character 0.
    EXPECT_EQ(show->Placement, 0);
    EXPECT_EQ(r.Output->FormattedSql[0], c.sql);
  }
}

// Unlike show entities, instance and database names are lower-cased in the tree and in the
// formatted text. Names may contain hyphens, as in "My-Db1".
TEST(ParseSql, InstanceAndDatabaseStatements) {
  auto r = ParseSql("create instance Foo; drop instance Foo; drop database My-Db1");
  ASSERT_THAT(r.Status, IsOk());
  const auto& s = r.Output->Statements;
  EXPECT_EQ(Types(*r.Output), (std::vector<int>{11, 13, 14}));
  EXPECT_EQ(s[0]->Get<CreateInstanceStatement>()->Name, "foo");
  EXPECT_EQ(s[1]->Get<DropInstanceStatement>()->Name, "foo");
  EXPECT_EQ(s[2]->Get<DropDatabaseStatement>()->Name, "my-db1");
  // Lexed as DDL, yet console statements.
  EXPECT_EQ(s[1]->GetStatementFamily(), StatementFamilyDQL);
  // "create instance Foo; " is 21 characters, so the drop starts at 21, and the inner
  // DropInstanceStatement carries the same placement.
  EXPECT_EQ(s[1]->Placement, 21);
  EXPECT_EQ(s[1]->Get<DropInstanceStatement>()->Placement, 21);
  EXPECT_EQ(r.Output->FormattedSql,
            (std::vector<std::string>{"create instance foo", "drop instance foo",
                                      "drop database my-db1"}));
}

// The instance ID must be 2 to 64 characters long. "a" fails at row 1, column 0, the start of the
// second line, with statement index 1. Output still holds both statements, but formatting was
// never reached. Exactly 64 characters passes and 65 fails.
TEST(ParseSql, InstanceIdLengthIsChecked) {
  auto r = ParseSql("help;\ncreate instance a");
  EXPECT_THAT(r.Status, IsParseErrorAt(1, 0, "Instance ID must be 2-64 characters long"));
  EXPECT_EQ(ParseErrorOf(r).StatementIndex, 1);
  ASSERT_NE(r.Output, nullptr);
  EXPECT_EQ(r.Output->Statements.size(), 2u);
  EXPECT_TRUE(r.Output->FormattedSql.empty());  // the call ended before formatting
  EXPECT_THAT(ParseSql("create instance " + std::string(64, 'a')).Status, IsOk());
  EXPECT_THAT(ParseSql("create instance " + std::string(65, 'a')).Status,
              IsParseErrorAt(0, 0, "Instance ID must be 2-64 characters long"));
}

// With HalvaneMode on, drop instance and drop database are refused at column 6, where "drop"
// begins after "help; ", and Output is still returned. The same text passes with default options.
TEST(ParseSql, HalvaneModeRefusesDropInstanceAndDatabase) {
  SqlParserOptions options;
  options.HalvaneMode = true;
  for (const char* text : {"help; drop instance foo", "help; drop database foo"}) {
    SCOPED_TRACE(text);
    auto r = ParseSql(text, options);
    EXPECT_THAT(r.Status, IsParseErrorAt(0, 6, "Query disallowed on Halvane backend"));
    EXPECT_NE(r.Output, nullptr);
    EXPECT_THAT(ParseSql(text).Status, IsOk());
  }
}

// In HalvaneMode a two-segment table path is accepted. Path elements are lower-cased, and "DROP
// TABLE " is 11 characters, so the name sits at 11.
TEST(ParseSql, DropTableAndIndex) {
  SqlParserOptions halvane = DefaultSqlParserOptions();
  halvane.HalvaneMode = true;
  auto r = ParseSql("DROP TABLE Db.Orders; DROP INDEX Ix", halvane);
  ASSERT_THAT(r.Status, IsOk());
  const auto* table = r.Output->Statements[0]->Get<DropTableStatement>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Name->Elements, (std::vector<std::string>{"db", "orders"}));
  EXPECT_EQ(table->Name->Placement, 11);
  const auto* index = r.Output->Statements[1]->Get<DropIndexStatement>();
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->Name, "ix");
  // The first statement and "; " fill characters 0 to 21, and "DROP INDEX " takes 11 more, so "Ix"
  // starts at 33.
  EXPECT_EQ(index->NamePlacement, 33);
  EXPECT_EQ(r.Output->FormattedSql,
            (std::vector<std::string>{"drop table db.orders", "drop index ix"}));
  EXPECT_EQ(r.Output->Statements[0]->GetStatementFamily(), StatementFamilyDDL);

  // Without HalvaneMode the same multi-segment drop is refused, reported at the statement start
  // (0, 0).
  EXPECT_THAT(ParseSql("DROP TABLE Db.Orders").Status,
              IsParseErrorAt(0, 0,
                             "Cannot drop table 'db.orders' because it has multiple segments in "
                             "its path name."));
}

// Placements count characters, not bytes. In "-- é\n" the é is one character, so "help" sits at 5,
// not 6, and "show" at 12 after "help;" and two spaces.
TEST(ParseSql, PlacementsCountCharactersAcrossStatements) {
  auto r = ParseSql("-- é\nhelp;  show table x");
  ASSERT_THAT(r.Status, IsOk());
  EXPECT_EQ(r.Output->Statements[0]->Placement, 5);
  EXPECT_EQ(r.Output->Statements[1]->Placement, 12);
  EXPECT_EQ(r.Output->Statements[1]->StatementIndex, 1);

  // ü is no name of a console statement: the lexer refuses it.
  auto bad = ParseSql("-- é\nhelp;  show table ü");
  // The column is counted within row 1: "help;  show table " is 18 characters. The error's
  // Placement over the whole input is 5 + 18 = 23.
  EXPECT_THAT(bad.Status, IsParseErrorAt(1, 18, "parse error : token recognition error at: 'ü'"));
  EXPECT_EQ(ParseErrorOf(bad).Placement, 23);
}

// One input holding every statement kind builds each of them in order. create database keeps a
// non-DQL type, while drop database, drop instance and create instance get DQL types.
TEST(ParseSql, EveryStatementKindBuilds) {
  auto r = ParseSql(
      "select 1; insert into t (a) values (1); update t set a = 1 where true; "
      "delete from t where true; create table t (a int64) primary key (a); "
      "create index i on t (a); create database abc; alter table t drop column c; "
      "drop table t; drop index i; drop database abc; drop instance abc; "
      "create instance abc; show tables; help");
  ASSERT_THAT(r.Status, IsOk());
  EXPECT_EQ(Types(*r.Output),
            (std::vector<int>{
                StatementTypeQuery, StatementTypeDMLInsert, StatementTypeDMLUpdate,
                StatementTypeDMLDelete, StatementTypeCreateTable, StatementTypeCreateIndex,
                StatementTypeCreateDatabase, StatementTypeAlterTable, StatementTypeDropTable,
                StatementTypeDropIndex, StatementTypeDQLDropDatabase, StatementTypeDQLDropInstance,
                StatementTypeDQLCreateInstance, StatementTypeDQLShow, StatementTypeDQLHelp}));
}

// A build error at the integer's column, 13 after "help; select ", carries statement index 1. help
// is built, but the failing statement and every later one stay null.
TEST(ParseSql, BuildErrorKeepsEarlierStatements) {
  auto r = ParseSql("help; select 99999999999999999999; about");
  EXPECT_THAT(r.Status,
              IsParseErrorAt(0, 13,
                             "Could not parse integer 99999999999999999999: the value is outside "
                             "the range of int64"));
  EXPECT_EQ(ParseErrorOf(r).StatementIndex, 1);
  ASSERT_NE(r.Output, nullptr);
  EXPECT_EQ(Types(*r.Output), (std::vector<int>{StatementTypeDQLHelp, -1, -1}));
}

TEST(ParseSql, SyntaxErrors) {
  // The lexer reports every character of "selec"; the parser's report at
  // the end of input comes last and wins.
  auto r = ParseSql("selec 1");
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.Status.error().IsParseError());
  // Column 7 is the end of "selec 1", where the parser reports a missing continuation.
  EXPECT_THAT(ParseErrorOf(r).Description, StartsWith("parse error : mismatched input '<EOF>'"));
  EXPECT_EQ(ParseErrorOf(r).Row, 0);
  EXPECT_EQ(ParseErrorOf(r).Col, 7);
  EXPECT_EQ(ParseErrorOf(r).StatementIndex, 0);
  // The output comes with the error, without statements, so that a
  // completer can still read it.
  ASSERT_NE(r.Output, nullptr);
  EXPECT_EQ(r.Output->Input, "selec 1");
  EXPECT_TRUE(r.Output->Statements.empty());

  // A column named key stops a CREATE TABLE at column 25, the position of "key".
  EXPECT_THAT(ParseSql("CREATE TABLE T (a INT64, key INT64) PRIMARY KEY (a)").Status,
              IsParseErrorAt(0, 25, "parse error : mismatched input 'key' expecting ')'"));

  // Of two errors the later report is the one returned.
  auto two = ParseSql("show nothing;\nshow nothing");
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(ParseErrorOf(two).Row, 1);
  EXPECT_THAT(ParseErrorOf(two).Description, StartsWith("parse error : "));

  // A column past a multi-byte character counts characters.
  EXPECT_THAT(ParseSql("show table é").Status,
              IsParseErrorAt(0, 11, "parse error : token recognition error at: 'é'"));
}

// Expected tokens are named as the user types them, each once: SELECT and
// SPANNER_SELECT are both 'select', DEFAULT_LPAREN and LPAREN both '('.
TEST(ParseSql, SyntaxErrorsNameTokensAsTyped) {
  // Each case gives the input, the expected column and the full message naming the expected
  // tokens.
  struct Case {
    const char* text;
    int64_t col;
    const char* message;
  };
  const Case cases[] = {
      {"selec * from t;", 14,
       "parse error : mismatched input ';' expecting {'select', 'insert', 'update', 'delete', '(', "
       "'create', 'drop', 'alter', 'show', 'start', 'about', 'clear', 'help', 'commit', "
       "'rollback', 'quit', 'exit', '@{'}"},
      {"select cast(a as int64 from t", 23, "parse error : missing ')' at 'from'"},
      {"select a from t where a is", 26,
       "parse error : mismatched input '<EOF>' expecting {'true', 'false', 'null', 'not'}"},

      {"create table t (a int64) primary key (a), interleave in parent", 62,
       "parse error : missing <name> at '<EOF>'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(ParseSql(c.text).Status, IsParseErrorAt(0, c.col, c.message));
  }
}

// The Kelvin sign and the dotted capital I lower-case to ASCII k and i; in a
// name they would be sent as another name than the one typed.
TEST(ParseSql, LettersThatLowerCaseToAsciiAreNoNameLetters) {
  // Each case gives the input, the expected column and the lexer message for the refused letter.
  struct Case {
    const char* text;
    int64_t col;
    const char* message;
  };
  const Case refused[] = {
      {"select \u212Aey from t", 7, "parse error : token recognition error at: '\u212A'"},
      {"select * from \u212Aa", 14, "parse error : token recognition error at: '\u212A'"},
      {"select \u0130d from t", 7, "parse error : token recognition error at: '\u0130'"},
      {"select `\u0130d` from t", 10, "parse error : token recognition error at: '` '"},
  };
  // The letter is refused at its own column when it starts or continues a bare name.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(ParseSql(c.text).Status, IsParseErrorAt(0, c.col, c.message));
  }
  // Elsewhere they are text like any other, kept as typed.
  auto quoted = ParseSql("select * from t where b = '\u0130\u212A' -- \u212A");
  ASSERT_THAT(quoted.Status, IsOk());
  // The literal keeps the letters as typed, and the trailing comment does not appear in the
  // formatted text.
  EXPECT_EQ(quoted.Output->FormattedSql[0], "select *\nfrom t\nwhere b = '\u0130\u212A'");
}

// Default options produce formatted SQL for a console statement.
TEST(ParseSql, OptionChecks) {
  auto defaults = ParseSql("help");
  ASSERT_THAT(defaults.Status, IsOk());
  EXPECT_EQ(defaults.Output->FormattedSql, (std::vector<std::string>{"help"}));

  SqlParserOptions check_types;
  check_types.CheckTypes = true;
  // CheckTypes without a DatabaseSchema fails as a general error, before any output is built.
  auto no_schema = ParseSql("help", check_types);
  EXPECT_EQ(no_schema.Output, nullptr);
  ASSERT_FALSE(no_schema.ok());
  EXPECT_TRUE(ParseErrorOf(no_schema).General);
  EXPECT_EQ(ParseErrorOf(no_schema).Description,
            "If you check types you must pass in a database schema");

  const char* kSkipMessage =
      "Skipping parsing means you cannot check types, fingerprint the query, or generate "
      "formatted SQL";
  // Builds options with SkipMainParser set plus the one extra setting that the given callback
  // applies.
  auto skip_with = [](auto set) {
    SqlParserOptions o;
    o.SkipMainParser = true;
    set(o);
    return o;
  };
  // Each entry pairs SkipMainParser with an option that needs the main parse. CheckTypes is given
  // a schema, so that only the conflict can fail.
  const SqlParserOptions conflicts[] = {
      skip_with([](SqlParserOptions& o) { o.FormatQuery = true; }),
      skip_with([](SqlParserOptions& o) { o.FingerprintQuery = true; }),
      skip_with([](SqlParserOptions& o) { o.EnableTableAccessReport = true; }),
      skip_with([](SqlParserOptions& o) { o.MapTablePaths = true; }),
      skip_with([](SqlParserOptions& o) {
        o.CheckTypes = true;
        o.DatabaseSchema = common::NewDatabaseSchema();
      }),
  };
  // Every conflict fails with the same general message and a null Output.
  for (const auto& o : conflicts) {
    auto r = ParseSql("help", o);
    EXPECT_EQ(r.Output, nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(ParseErrorOf(r).Description, kSkipMessage);
    EXPECT_TRUE(ParseErrorOf(r).General);
  }
}

TEST(ParseSql, SkipMainParserGivesOnlyTheInput) {
  ASSERT_FALSE(ParseSql("selec").ok());  // an earlier failure leaves nothing behind
  SqlParserOptions skip;
  skip.SkipMainParser = true;
  // With SkipMainParser, even the invalid "selec" succeeds. Output carries only the input text,
  // with no statements and no suggested type.
  auto r = ParseSql("selec", skip);
  ASSERT_THAT(r.Status, IsOk());
  EXPECT_EQ(r.Output->Input, "selec");
  EXPECT_TRUE(r.Output->Statements.empty());
  EXPECT_EQ(r.Output->SuggestedStatementType, SuggestTypeNone);

  SqlParserOptions no_tree;
  no_tree.SkipAstRewrite = true;
  no_tree.FormatQuery = true;
  // SkipAstRewrite builds no statements even with FormatQuery set, so nothing can be refused.
  auto parsed = ParseSql("help; select 1", no_tree);
  ASSERT_THAT(parsed.Status, IsOk());  // no builder ran, so nothing was refused
  EXPECT_TRUE(parsed.Output->Statements.empty());
  // Only a query's own semicolon ends a token list.
  EXPECT_EQ(parsed.Output->SuggestedStatementType, SuggestTypeHelp);
}

// With SkipAstRewrite, only the suggested statement type is derived from the text. Output is
// non-null even on a syntax error.
TEST(ParseSql, SuggestedStatementType) {
  struct Case {
    const char* text;
    int want;
  };
  // The last statement in the text decides: "select 1;" ends the statement and suggests nothing,
  // while "select 1; update" suggests update. Empty text, "drop database" and "rollback" suggest
  // nothing.
  const Case cases[] = {
      {"select a from t join", SuggestTypeJoin},
      {"select a from t left outer", SuggestTypeJoin},
      {"select a from t", SuggestTypeSelect},
      {"select 1;", SuggestTypeNone},
      {"(select 1", SuggestTypeSelectSet},
      {"create index", SuggestTypeCreateIndex},
      {"create table", SuggestTypeCreateTable},
      {"drop table", SuggestTypeDropTable},
      {"drop index", SuggestTypeDropIndex},
      {"drop database", SuggestTypeNone},
      {"insert into", SuggestTypeInsert},
      {"update", SuggestTypeUpdate},
      {"delete", SuggestTypeDelete},
      {"help", SuggestTypeHelp},
      {"commit", SuggestTypeCommit},
      {"start", SuggestTypeStartTransaction},
      {"rollback", SuggestTypeNone},
      {"select 1; update", SuggestTypeUpdate},
      {"", SuggestTypeNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SqlParserOptions options;
    options.SkipAstRewrite = true;
    auto r = ParseSql(c.text, options);
    ASSERT_NE(r.Output, nullptr);
    EXPECT_EQ(r.Output->SuggestedStatementType, c.want);
  }
}

// Splits a token list into per-statement lists. A split happens only after token 23, which stays
// at the end of the list it closes; token 141 never splits. When 23 comes last, an empty list
// follows, and empty input gives one empty list.
TEST(tokenList, NewListOnlyAfterSpannerSemicolon) {
  const size_t eof = static_cast<size_t>(-1);
  EXPECT_EQ(tokenList({1, 141, 23, 13, 18, eof}),
            (std::vector<std::vector<size_t>>{{1, 141, 23}, {13, 18, eof}}));
  EXPECT_EQ(tokenList({1, 23}), (std::vector<std::vector<size_t>>{{1, 23}, {}}));
  EXPECT_EQ(tokenList({}), (std::vector<std::vector<size_t>>{{}}));
}

// Suggestions and captures are filled both when the parse succeeds and when it ends in a syntax
// error.
TEST(ParseSql, SuggestionsAndCapturesOnEveryWayOut) {
  SqlParserOptions options;
  options.EnableSuggestion = true;
  options.DatabaseSchema = OrdersSchema();
  struct Case {
    const char* text;
    const char* suggested;  // a DisplayText among the suggestions
  };
  const Case cases[] = {
      {"select id from orders where id = 1 ", "and"},
      {"select id from orders where", "orders.id"},  // a syntax error
      {"select id from o", "orders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParseSqlResult r = ParseSql(c.text, options);
    ASSERT_NE(r.Output, nullptr);
    std::vector<std::string> displays;
    for (const Suggestion& s : r.Output->Suggestions) displays.push_back(s.DisplayText);
    EXPECT_THAT(displays, ::testing::Contains(c.suggested));
    // In all three cases the captured columns are exactly the one named "id".
    EXPECT_THAT(r.Output->Captures.ColumnNames, ::testing::ElementsAre("id"));
  }
  // The main parse's tree gives the captures a parse of their own gives.
  for (const std::string& text :
       {std::string("select a.b.c from x.y join `z` on q"), std::string("select a from t where"),
        std::string("create table t (a int64) primary key (a)"),
        "select " + std::string(1200, '(') + "a"}) {
    SCOPED_TRACE(text.substr(0, 40));
    ParseSqlResult r = ParseSql(text, options);
    ASSERT_NE(r.Output, nullptr);
    RuleCaptures alone = GetRuleCaptures(text);
    EXPECT_EQ(r.Output->Captures.TableNames, alone.TableNames);
    EXPECT_EQ(r.Output->Captures.ColumnNames, alone.ColumnNames);
  }
  // Without the option: captures only.
  ParseSqlResult plain = ParseSql("select id from orders");
  ASSERT_NE(plain.Output, nullptr);
  EXPECT_TRUE(plain.Output->Suggestions.empty());
  EXPECT_THAT(plain.Output->Captures.TableNames, ::testing::ElementsAre("orders"));
}

// A caller that reads neither suggestions nor captures (the console's submit
// step) gets the same statements, types and canonical text without them, on
// success and on a syntax error alike.
TEST(ParseSql, SkipRuleCapturesLeavesTheRestAsItIs) {
  // The full options ask for formatting, type checks and suggestions. The lean copy drops
  // suggestions and skips rule captures, and every other field is compared between the two.
  SqlParserOptions full;
  full.FormatQuery = true;
  full.CheckTypes = true;
  full.DatabaseSchema = OrdersSchema();
  full.EnableSuggestion = true;
  SqlParserOptions lean = full;
  lean.EnableSuggestion = false;
  lean.SkipRuleCaptures = true;
  for (const char* text : {"select id from orders where id = 1; select id from orders",
                           "select id from orders where"}) {
    SCOPED_TRACE(text);
    ParseSqlResult a = ParseSql(text, full);
    ParseSqlResult b = ParseSql(text, lean);
    ASSERT_NE(a.Output, nullptr);
    ASSERT_NE(b.Output, nullptr);
    // Both runs must succeed or fail together, and on failure give the same error text.
    EXPECT_EQ(a.ok(), b.ok());
    if (!a.ok()) {
      EXPECT_EQ(a.Status.error().ToString(), b.Status.error().ToString());
    }
    EXPECT_FALSE(a.Output->Captures.TableNames.empty());
    EXPECT_TRUE(b.Output->Captures.TableNames.empty());
    EXPECT_TRUE(b.Output->Captures.ColumnNames.empty());
    EXPECT_TRUE(b.Output->Suggestions.empty());
    EXPECT_EQ(a.Output->FormattedSql, b.Output->FormattedSql);
    EXPECT_EQ(a.Output->Statements.size(), b.Output->Statements.size());
    EXPECT_EQ(a.Output->ColumnTypes.size(), b.Output->ColumnTypes.size());
    EXPECT_EQ(a.Output->SuggestedStatementType, b.Output->SuggestedStatementType);
  }
}

// EscapeDDLColumnNames lower-cases the text, normalises the spacing after commas to one space, and
// back-quotes names. Names of one character stay bare, and a STORING list stays bare.
TEST(EscapeDDLColumnNames, QuotesNamesAfterCommas) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"CREATE TABLE T (A INT64, Key INT64)", "create table t (a int64, `key` int64)"},
      {"create table t (a int64,\n\t  key int64)", "create table t (a int64, `key` int64)"},
      {"primary key (a, b)", "primary key (a, b)"},  // one-character names stay
      {"(a,b_1 int64,c2x)", "(a, `b_1` int64, `c2x`)"},
      {"no commas", "no commas"},
      // A first column and a first key part are names too, when the place
      // shows it: a type follows, or a key list opens.
      {"CREATE TABLE kv (Key STRING(MAX), value BYTES(MAX)) PRIMARY KEY(Key)",
       "create table kv (`key` string(max), `value` bytes(max)) primary key(`key`)"},
      {"alter table t add column key int64", "alter table t add column `key` int64"},
      {"create index ix on t (key) storing (date, value)",
       "create index ix on t (`key`) storing (date, value)"},
      // The clause after a key list is no column.
      {"primary key (id),\n  interleave in parent p", "primary key (`id`), interleave in parent p"},
      {"create table t (id int64) primary key (id)",
       "create table t (`id` int64) primary key (`id`)"},
      // Only the word STORING opens a list of plain names, not a table
      // whose name ends in it.
      {"create index ix on xstoring (key)", "create index ix on xstoring (`key`)"},
      {"create index ix on a-storing (id, key)", "create index ix on a-storing (`id`, `key`)"},
      {"create table data_storing (key int64, value string(max)) primary key (key)",
       "create table data_storing (`key` int64, `value` string(max)) primary key (`key`)"},
      {"on t(ab)storing (bc, cd)", "on t(`ab`)storing (bc, cd)"},
  };
  // Each input must come back exactly as the expected escaped text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EscapeDDLColumnNames(c.text), c.want);
  }
}

// Without the retry option, "key" stops the parse at column 25.
TEST(ParseSql, DdlRetryWithEscapedColumnNames) {
  const std::string text = "CREATE TABLE T (a INT64, key INT64) PRIMARY KEY (a)";
  EXPECT_THAT(ParseSql(text).Status,
              IsParseErrorAt(0, 25, "parse error : mismatched input 'key' expecting ')'"));

  SqlParserOptions retry;
  retry.EnableEscapedDDLColumns = true;
  // With EnableEscapedDDLColumns, the failed DDL is parsed again from escaped text, and
  // Output->Input holds that rewritten text. FormatQuery is off, so FormattedSql stays empty,
  // while ToSql prints the key part with an explicit asc.
  auto r = ParseSql(text, retry);
  ASSERT_THAT(r.Status, IsOk());
  EXPECT_EQ(r.Output->Input, "create table t (a int64, `key` int64) primary key (a)");
  EXPECT_EQ(r.Output->FormattedSql.size(), 0u);  // not asked for
  EXPECT_THAT(r.Output->Statements[0]->ToSql(),
              IsOkAndHolds("create table t (\n  a int64,\n  `key` int64)\nprimary key (a asc)"));

  // A failure outside DDL is not retried.
  auto query = ParseSql("select a, key from", retry);
  EXPECT_THAT(ParseErrorOf(query).Description, StartsWith("parse error : "));
  EXPECT_EQ(query.Output->Input, "select a, key from");

  // The family is guessed from where the parse stopped, not from the end of
  // the text: a parse cut short inside a query is not retried even when the
  // text ends inside a DDL statement.
  const std::string cut_short = std::string(3000, '(') + "select 1" + std::string(3000, ')') +
                                "; create table t (a int64, key int64";
  auto deep = ParseSql(cut_short, retry);
  EXPECT_THAT(ParseErrorOf(deep).Description, HasSubstr("nested too deeply"));
  ASSERT_NE(deep.Output, nullptr);
  EXPECT_EQ(deep.Output->Input, cut_short);
}

// With a schema, ColumnTypes has one slot per statement. The first slot, for drop index, is null.
TEST(ParseSql, TypeChecksAgainstTheSchema) {
  SqlParserOptions options;
  options.CheckTypes = true;
  options.DatabaseSchema = OrdersSchema();
  auto ok = ParseSql("drop index orders_by_id; help; drop table orders", options);
  ASSERT_THAT(ok.Status, IsOk());
  EXPECT_EQ(ok.Output->ColumnTypes.size(), 3u);
  EXPECT_EQ(ok.Output->ColumnTypes[0], nullptr);

  // Dropping a missing table fails at column 17, where "nope" begins after "help; drop table ".
  // ColumnTypes still has both slots.
  auto missing = ParseSql("help; drop table nope", options);
  EXPECT_THAT(missing.Status, IsParseErrorAt(0, 17, "Could not find table 'nope' to drop."));
  ASSERT_NE(missing.Output, nullptr);
  EXPECT_EQ(missing.Output->ColumnTypes.size(), 2u);

  // Column 11 is "nope" after "drop index ".
  auto index = ParseSql("drop index nope", options);
  EXPECT_THAT(index.Status, IsParseErrorAt(0, 11, "Could not find index 'nope' to drop."));

  // Earlier DDL is applied to a copy: the caller's schema keeps its table.
  auto names = options.DatabaseSchema->GetTableNames();
  ASSERT_THAT(names, IsOk());
  EXPECT_EQ(*names, (std::vector<std::string>{"orders"}));
}

// Without CheckTypes, drops of unknown tables and indexes still succeed.
TEST(ParseSql, TableAccessReport) {
  SqlParserOptions options;
  options.EnableTableAccessReport = true;
  options.DatabaseSchema = OrdersSchema();
  auto r =
      ParseSql("drop table t; drop table t; drop index orders_by_id; drop index nope", options);
  ASSERT_THAT(r.Status, IsOk());
  const TableAccessReport& report = r.Output->TableAccess;
  // Dropping t twice records two delete entries. Duplicates are kept, one entry per statement.
  EXPECT_EQ(report.Accesses.at("t"),
            (std::vector<AccessType>{AccessTypeDeleteTable, AccessTypeDeleteTable}));
  // Dropping an index records an alter on the table that holds it. The unknown index nope adds no
  // table to the report.
  EXPECT_EQ(report.Accesses.at("orders"), (std::vector<AccessType>{AccessTypeAlterTable}));
  // In byte order, whatever order the text names them in.
  EXPECT_THAT(report.GetTableList(), ::testing::ElementsAre("orders", "t"));
  EXPECT_EQ(AccessTypeString(AccessTypeDeleteTable), "delete");
}

class PrefixMapper : public TablePathMapper {
 public:
  // Returns a new path with "p" placed before the original elements, keeping the original Origin.
  common::Result<std::unique_ptr<Path>> MapTablePath(const Path& path,
                                                     const common::ExecutionContext&) override {
    std::vector<std::string> e = {"p"};
    e.insert(e.end(), path.Elements.begin(), path.Elements.end());
    return std::make_unique<Path>(path.Origin(), std::move(e));
  }
};

// HalvaneMode is on, the mode in which multi-segment drop paths pass, as DropTableAndIndex shows.
TEST(ParseSql, MapTablePaths) {
  SqlParserOptions options;
  options.MapTablePaths = true;
  options.HalvaneMode = true;
  // MapTablePaths without a mapper fails, but still returns output.
  auto none = ParseSql("drop table t", options);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(ParseErrorOf(none).Description,
            "MapTablePaths compiler option set to true but no TablePathMapper set.");
  EXPECT_NE(none.Output, nullptr);

  options.TablePathMapper = std::make_shared<PrefixMapper>();
  // With the mapper set, the single-element t becomes p.t in the statement's SQL.
  auto r = ParseSql("drop table t", options);
  ASSERT_THAT(r.Status, IsOk());
  EXPECT_THAT(r.Output->Statements[0]->ToSql(), IsOkAndHolds("drop table p.t"));
}

// Canonical text parsed again gives the same canonical text.
TEST(ParseSql, ConsoleStatementsRoundTrip) {
  // The inputs mix letter case and spacing; all must come out in a canonical form.
  const char* corpus[] = {
      "help",
      "About",
      "CLEAR",
      "quit",
      "exit",
      "start  transaction",
      "Commit",
      "ROLLBACK",
      "show tables",
      "show TABLE Orders",
      "show config",
      "show configs",
      "show status",
      "show config timeout_ms",
      "create instance My-Inst",
      "drop instance Foo_1",
      "drop database My-Db1",
      "drop table T",
      "drop index Ix",
  };
  // Parsing the canonical text again must give the same canonical text and the same statement
  // hash.
  for (const char* text : corpus) {
    SCOPED_TRACE(text);
    auto first = ParseSql(text);
    ASSERT_THAT(first.Status, IsOk());
    const std::string canonical = first.Output->FormattedSql.at(0);
    auto second = ParseSql(canonical);
    ASSERT_THAT(second.Status, IsOk());
    EXPECT_EQ(second.Output->FormattedSql.at(0), canonical);
    EXPECT_EQ(second.Output->Statements[0]->GetHash(), first.Output->Statements[0]->GetHash());
  }
}

}  // namespace
}  // namespace halvane::sql
