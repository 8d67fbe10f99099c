/*
 * Tests for the completion engine. GetSuggestions takes the text before the cursor, a schema
 * fetcher (null allowed), a list of selected table names and optional work budgets, and returns
 * Suggestion entries. Each entry carries DisplayText for the menu, AppendText for what Tab
 * inserts, a SuggestionType, a Token, and a Completion flag for entries that extend the typed
 * word. The small helpers build a shop schema and cut result lists down to displays or to one
 * kind, so each test can compare exact sequences. The same results are also checked through
 * ParseSql with errors in the text, and against the ordering pieces (OrderScore, byTypeOrder,
 * applySpecialCases), rule captures and concurrent use.
 */
#include "sql/complete/suggestion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/builtin_schemas.h"
#include "common/database_schema.h"
#include "common/matchers.h"
#include "common/utf8.h"
#include "sql/complete/suggestion_table.h"
#include "sql/parsegen/grammar.h"
#include "sql/parsegen/parse_bundle.h"
#include "sql/parser.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsOk;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// Builds a table schema in a shared pointer so it can be passed to AddTable or pushed into a
// schemata directly. Columns keep the given order, and each one gets the same Int64 type because
// these tests look only at names.
common::TableSchemaPtr Table(const std::string& name, const std::vector<std::string>& columns) {
  auto table = std::make_shared<common::TableSchema>();
  table->Name = name;
  for (const std::string& c : columns) {
    table->Columns.push_back(common::NewColumnDefinition(c, common::DataTypeInt64));
  }
  return table;
}

// Orders(id, amount, customer_id) and Origins(id, name), names as stored.
common::DatabaseSchemaPtr ShopSchema() {
  // EXPECT rather than ASSERT is used because gtest's ASSERT macros only work in functions that
  // return void. Both names begin with "O", so the fragment "o" matches both tables and "ori"
  // matches only one.
  auto schema = common::NewDatabaseSchema();
  EXPECT_THAT(schema->AddTable(Table("Orders", {"id", "amount", "customer_id"})), IsOk());
  EXPECT_THAT(schema->AddTable(Table("Origins", {"id", "name"})), IsOk());
  return schema;
}

// Keeps only DisplayText, in list order, so assertions about menu order can compare plain strings.
std::vector<std::string> Displays(const std::vector<Suggestion>& list) {
  std::vector<std::string> out;
  for (const Suggestion& s : list) out.push_back(s.DisplayText);
  return out;
}

// Filters by SuggestionType and keeps the relative order. This separates schema names from the
// keywords and symbols mixed into the same list.
std::vector<Suggestion> OfKind(const std::vector<Suggestion>& list, int kind) {
  std::vector<Suggestion> out;
  for (const Suggestion& s : list) {
    if (s.SuggestionType == kind) out.push_back(s);
  }
  return out;
}

// A leading blank in AppendText marks an entry that adds a new word after the typed one rather
// than finishing it. An empty text counts as not blank.
bool StartsWithBlank(const std::string& text) { return !text.empty() && text[0] == ' '; }

TEST(GetSuggestions, WithoutSchemaOnlyGrammarEntries) {
  // A null fetcher and an empty schema must behave alike: no table names, but grammar entries such
  // as "(" still appear.
  for (const common::DatabaseSchemaFetcher* schema :
       {static_cast<const common::DatabaseSchemaFetcher*>(nullptr),
        static_cast<const common::DatabaseSchemaFetcher*>(common::EmptyDatabaseSchema().get())}) {
    std::vector<Suggestion> list = GetSuggestions("select * from ", schema, {});
    EXPECT_THAT(OfKind(list, SuggestionTypeTableName), IsEmpty());
    EXPECT_THAT(Displays(list), Contains("("));
  }
  // Not populated: no information tables either.
  auto bare = std::make_shared<common::DatabaseSchema>();
  // Built without NewDatabaseSchema and filled by hand, bypassing AddTable; even with a table
  // present, no table name may be offered.
  bare->DefaultSchemata = common::NewSchemata();
  bare->DefaultSchemata->Tables.push_back(Table("orders", {"id"}));
  EXPECT_THAT(OfKind(GetSuggestions("select * from ", bare.get(), {}), SuggestionTypeTableName),
              IsEmpty());
}

TEST(GetSuggestions, TableNamesWithoutFragment) {
  auto schema = ShopSchema();
  struct Case {
    const char* text;
    const char* blank;
  };
  // Without a trailing blank, each AppendText gets a leading space so Tab separates the name from
  // "from" (for example " Orders"). With the blank already typed, the name is appended bare.
  for (const Case& c : {Case{"select * from", " "}, Case{"select * from ", ""}}) {
    SCOPED_TRACE(c.text);
    std::vector<Suggestion> list = GetSuggestions(c.text, schema.get(), {});
    std::vector<std::string> tables;
    for (const Suggestion& s : OfKind(list, SuggestionTypeTableName)) {
      tables.push_back(s.DisplayText + "|" + s.AppendText);
      // Schema names carry token 0 rather than a grammar token; OrderScore gives token 0 a score
      // by kind alone.
      EXPECT_EQ(s.Token, 0);
    }
    EXPECT_THAT(tables, ElementsAre(std::string("Orders|") + c.blank + "Orders",
                                    std::string("Origins|") + c.blank + "Origins"));
  }
}

TEST(GetSuggestions, TableNamesCompleteTheFragment) {
  auto schema = ShopSchema();
  // The fragment "o" matches both tables regardless of case. AppendText is the display minus the
  // typed part: "orders" less "o" gives "rders".
  std::vector<Suggestion> list = GetSuggestions("select * from o", schema.get(), {});
  ASSERT_GE(list.size(), 2u);
  // Lower-cased from the trie, first in the list, ordered by what they add.
  EXPECT_EQ(list[0].DisplayText, "orders");
  EXPECT_EQ(list[0].AppendText, "rders");
  EXPECT_EQ(list[0].SuggestionType, SuggestionTypeTableName);
  EXPECT_EQ(list[1].DisplayText, "origins");
  EXPECT_EQ(list[1].AppendText, "rigins");
  // Every entry after the two names must be some other kind, so the table names come before
  // everything else.
  for (size_t i = 2; i < list.size(); ++i) {
    EXPECT_NE(list[i].SuggestionType, SuggestionTypeTableName) << list[i].DisplayText;
  }

  // A whole name offers only the longer names that begin with it.
  EXPECT_THAT(schema->AddTable(Table("orders_archive", {"id"})), IsOk());
  // "orders" now equals one table name exactly, so only the longer "orders_archive" remains as a
  // completion.
  std::vector<Suggestion> whole = GetSuggestions("select * from orders", schema.get(), {});
  std::vector<std::string> tables;
  for (const Suggestion& s : OfKind(whole, SuggestionTypeTableName))
    tables.push_back(s.DisplayText);
  EXPECT_THAT(tables, ElementsAre("orders_archive"));
}

TEST(GetSuggestions, TablesEqualButForCase) {
  // The wire form can carry such a schema, though AddTable refuses it.
  auto schema = common::NewDatabaseSchema();
  // Pushed directly because AddTable would refuse two names that differ only in case.
  schema->DefaultSchemata->Tables.push_back(Table("Orders", {"id"}));
  schema->DefaultSchemata->Tables.push_back(Table("orders", {"id", "amount"}));
  std::vector<std::string> completed;
  for (const Suggestion& s :
       OfKind(GetSuggestions("select * from ord", schema.get(), {}), SuggestionTypeTableName)) {
    completed.push_back(s.DisplayText);
  }
  EXPECT_THAT(completed, ElementsAre("orders"));
  std::vector<std::string> all;
  for (const Suggestion& s :
       OfKind(GetSuggestions("select * from ", schema.get(), {}), SuggestionTypeTableName)) {
    all.push_back(s.DisplayText);
  }
  EXPECT_THAT(all, ElementsAre("Orders", "orders"));
}

TEST(GetSuggestions, ColumnNames) {
  auto schema = ShopSchema();
  struct Case {
    const char* text;
    std::vector<std::string> selected;
    std::vector<std::string> want;  // DisplayText|AppendText of the column entries, in order
  };
  // The third argument, not the text, limits the columns: in the second case the text names Orders
  // but only the Origins columns are offered. Without a fragment the entries are table.column in
  // column order. A fragment gives bare names, so "i" yields a single "id" although both tables
  // have one. "ord" matches a table name and yields lower-cased pairs.
  const Case cases[] = {
      // No fragment: only table.column, every table unless some are named.
      {"select * from Orders where ",
       {"Orders"},
       {"Orders.amount|Orders.amount", "Orders.customer_id|Orders.customer_id",
        "Orders.id|Orders.id"}},
      {"select * from Orders where",
       {"Origins"},
       {"Origins.id| Origins.id", "Origins.name| Origins.name"}},
      // A fragment: bare names, columns shared by tables once, then pairs.
      {"select * from Orders where am", {}, {"amount|ount"}},
      {"select * from Orders where i", {}, {"id|d"}},
      {"select * from Orders where ord",
       {},
       {"orders.amount|ers.amount", "orders.customer_id|ers.customer_id", "orders.id|ers.id"}},
      {"select * from Orders where ORI",
       {"Origins"},
       {"origins.id|gins.id", "origins.name|gins.name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> got;
    for (const Suggestion& s :
         OfKind(GetSuggestions(c.text, schema.get(), c.selected), SuggestionTypeColumnName)) {
      got.push_back(s.DisplayText + "|" + s.AppendText);
      // Completion holds exactly when the entry extends the typed word. "am" with "ount" is a
      // completion; in a text ending in a blank, or with an AppendText such as " Origins.id", it
      // is not.
      EXPECT_EQ(s.Completion, !StartsWithBlank(s.AppendText) && std::string(c.text).back() != ' ');
    }
    EXPECT_EQ(got, c.want);
  }
  // Every table's columns when none is named.
  std::vector<Suggestion> all = GetSuggestions("select * from Orders where ", schema.get(), {});
  // Five columns: three in Orders and two in Origins, because an empty selection restricts
  // nothing.
  EXPECT_EQ(OfKind(all, SuggestionTypeColumnName).size(), 5u);
}

TEST(GetSuggestions, OrderWithinAndAcrossGroups) {
  auto schema = ShopSchema();
  std::vector<Suggestion> list = GetSuggestions("select * from Orders where", schema.get(), {});
  ASSERT_FALSE(list.empty());
  // Every entry starts with a blank here; within the group scores fall.
  for (size_t i = 1; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].DisplayText);
    EXPECT_FALSE(byTypeOrder(list[i], list[i - 1]));
  }
  EXPECT_EQ(list.front().SuggestionType, SuggestionTypeColumnName);
  // The last entry has the lowest score, -1, as the OrderScore table gives for kTokenLparen.
  EXPECT_EQ(list.back().DisplayText, "[");  // -1 comes last here

  std::vector<Suggestion> mixed = GetSuggestions("select * from Orders o", schema.get(), {});
  // Completions of the typed word first, whole next words after.
  bool blank_seen = false;
  // After "o", entries that finish the word must all come before those that start a new word or a
  // new line. Once a blank or newline entry is seen, no completion may follow.
  for (const Suggestion& s : mixed) {
    if (StartsWithBlank(s.AppendText) || s.AppendText[0] == '\n')
      blank_seen = true;
    else
      EXPECT_FALSE(blank_seen) << s.DisplayText;
  }
}

// What the console's Tab gets from ParseSql: an error of the text before the
// cursor, of its syntax or of its types, leaves the suggestions there.
// The right column of a large schema is reachable in a menu of eight: after
// a table or alias and a dot only that table's columns are offered, and a
// typed part of a dotted table name completes to the table.
TEST(GetSuggestions, QualifiedNames) {
  // The twenty filler tables make the unqualified list long. The cases show that a qualifier cuts
  // it to one table's columns. The dotted names check that a typed part of a table name before the
  // dot completes to the table.
  auto schema = ShopSchema();
  ASSERT_THAT(schema->AddTable(Table("ann.items", {"id", "label"})), IsOk());
  ASSERT_THAT(schema->AddTable(Table("ann.itemsets", {"id"})), IsOk());
  for (int i = 0; i < 20; ++i) {
    ASSERT_THAT(schema->AddTable(Table("filler" + std::to_string(i), {"id", "name"})), IsOk());
  }
  struct Case {
    const char* text;
    std::vector<std::string> want;  // DisplayText|AppendText of the name entries, in order
  };
  // Each want lists entries as DisplayText|AppendText in order. The typed qualifier, alias or
  // backquoted name is kept in DisplayText as typed. When one alias is bound twice, the later
  // table's columns ("o" for Origins) are offered.
  const Case cases[] = {
      {"select * from Origins where Origins.", {"Origins.id|id", "Origins.name|name"}},
      {"select Origins.", {"Origins.id|id", "Origins.name|name"}},
      // Qualifier and typed part in any case; the qualifier stays as typed.
      {"select * from Orders where orders.AM", {"orders.amount|ount"}},
      // Aliases, with or without AS, of the text before the cursor.
      {"select * from Orders as o where o.",
       {"o.amount|amount", "o.customer_id|customer_id", "o.id|id"}},
      {"select * from Orders o join Origins g on g.na", {"g.name|me"}},
      {"select * from Orders o join Origins o on o.", {"o.id|id", "o.name|name"}},
      {"select `Origins`.", {"`Origins`.id|id", "`Origins`.name|name"}},
      // Dotted table names: as a table, and as the qualifier of a column.
      {"select * from ann.it", {"ann.items|ems", "ann.itemsets|emsets"}},
      {"select * from ann.", {"ann.items|items", "ann.itemsets|itemsets"}},
      {"select * from ann.items where ann.items.la", {"ann.items.label|bel"}},
      // Nothing to offer: an unknown qualifier, a number, a whole name typed.
      {"select * from Orders where nosuch.", {}},
      {"select * from Orders where id = 1.5", {}},
      {"select * from Origins where Origins.name", {}},
      // Only what the position takes: no table where a column goes, no
      // column where a table goes.
      {"select ann.it", {}},
      {"select * from Origins.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Suggestion> list = GetSuggestions(c.text, schema.get(), {});
    std::vector<std::string> got;
    for (const Suggestion& s : list) {
      if (s.SuggestionType == SuggestionTypeTableName ||
          s.SuggestionType == SuggestionTypeColumnName) {
        got.push_back(s.DisplayText + "|" + s.AppendText);
      }
    }
    EXPECT_EQ(got, c.want);
    // Name entries must also head the whole list, ahead of keywords and symbols.
    if (!c.want.empty()) {
      EXPECT_EQ(list.front().DisplayText + "|" + list.front().AppendText, c.want[0]);
    }
  }
}

// Tab inside a string or a comment offers nothing, so that it never
// changes the text: the lexer, not the look of the text, says where strings
// and comments end. Each text ends in what would be completed outside.
TEST(GetSuggestions, NothingInsideAStringOrAComment) {
  auto schema = ShopSchema();
  struct Case {
    const char* label;
    std::string text;
    bool inside;
  };
  // Each text ends in "Orders.am", or in a word that would complete outside a string or comment.
  // The "inside" cases must give an empty list. The others must offer Orders.amount, showing that
  // the string or comment was seen to close, as with the escaped quote, the inner quote of a
  // triple quote, or a line comment ended by a newline.
  const Case cases[] = {
      {"single-quoted", "select 'Orders.am", true},
      {"double-quoted", "select \"Orders.am", true},
      {"triple single quotes", "select '''Orders.am", true},
      {"triple double quotes", "select \"\"\"Orders.am", true},
      {"raw", "select r'Orders.am", true},
      {"raw, upper case", "select R\"Orders.am", true},
      {"bytes", "select b'Orders.am", true},
      {"raw bytes, triple", "select rb'''Orders.am", true},
      {"bytes raw, triple", "select BR\"\"\"x Orders.am", true},
      {"triple with a quote inside", "select '''it's Orders.am", true},
      {"triple with two quotes inside", "select '''a'' Orders.am", true},
      {"double with a quote inside", "select \"it's Orders.am", true},
      {"escaped quote", "select 'a\\' Orders.am", true},
      {"string over lines", "select 'a\nfrom Orders where Orders.am", true},
      {"string at the start of a word", "select * from Orders where id = 'am", true},
      {"after a closed string", "select 'a' || 'Orders.am", true},
      {"dash comment", "select 1 -- Orders.am", true},
      {"hash comment", "select 1 # Orders.am", true},
      {"block comment", "select 1 /* Orders.am", true},
      {"block comment over lines", "select 1 /* a\n* Orders.am", true},
      {"block comment, star last", "select * from Orders where /* am *", true},
      {"block comment after a closed one", "select /* a */ 1 /* Orders.am", true},
      {"comment opening a statement", "/* select * from Orders where Orders.am", true},
      {"comment of a schema statement", "create table t (a int64) -- Orders.am", true},
      {"after a closed string", "select 'x', Orders.am", false},
      {"after closed triple quotes", "select '''x''' , Orders.am", false},
      {"after an empty string", "select '' , Orders.am", false},
      {"after a closed raw string", "select r'x', Orders.am", false},
      {"quote inside a closed string", "select \"it's\", Orders.am", false},
      {"after a closed block comment", "select 1 /* c */ , Orders.am", false},
      {"after a line comment", "select 1 -- c\n, Orders.am", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Suggestion> list = GetSuggestions(c.text, schema.get(), {});
    if (c.inside) {
      EXPECT_THAT(Displays(list), IsEmpty());
    } else {
      EXPECT_THAT(Displays(list), Contains("Orders.amount"));
    }
  }
}

// Texts of many shapes and any length get the list that unbounded work
// gives. With the key press's time budget as well, a slow machine may end
// the work: then nothing is offered, never another list. (64 KB texts for
// three shapes only: each call takes a second in a sanitizer build.)
TEST(GetSuggestions, LongTextsGetTheWholeList) {
  auto schema = ShopSchema();
  // head, then item(0), item(1) and so on, then tail make one text. longest marks the shapes also
  // tried at 64 KB.
  struct Shape {
    const char* label;
    std::string head;
    std::string (*item)(int);
    std::string tail;
    bool longest;  // also at 64 KB
  };
  const Shape shapes[] = {
      {"conditions, a qualified name last",
       "select o.id from Orders o join Origins g on o.id = g.id where ",
       [](int i) { return "o.amount > " + std::to_string(i) + " and "; }, "o.am", true},
      {"select list", "select ", [](int i) { return "column_" + std::to_string(i % 17) + ", "; },
       "", false},
      {"rows of an insert", "insert into Orders (id, amount) values ",
       [](int i) { return "(" + std::to_string(i) + ", 'x'), "; }, "(", false},
      {"a script", "",
       [](int i) { return "select id from Orders where amount = " + std::to_string(i) + ";\n"; },
       "select * from or", true},
      {"cases", "select case",
       [](int i) { return " when amount = " + std::to_string(i) + " then 'v'"; }, " ", false},
      // Each right operand may hold the rest of a chain of set operations.
      {"set operations with all", "select 1",
       [](int i) {
         // Cycles through the three operators by i % 3, so each right operand follows a different
         // set operation.
         static const char* const kOps[] = {" union all", " intersect all", " except all"};
         return std::string(kOps[i % 3]) + " select " + std::to_string(i);
       },
       " union all ", true},
      {"set operations with distinct", "select id from Orders",
       [](int i) {
         static const char* const kOps[] = {" except distinct", " union distinct",
                                            " intersect distinct"};
         return std::string(kOps[i % 3]) +
                " select amount from Orders where id = " + std::to_string(i);
       },
       " intersect distinct select am", false},
      {"parenthesised set operations", "(select 1)",
       [](int i) {
         return std::string(i % 2 == 0 ? " union all" : " except distinct") + " (select " +
                std::to_string(i) + " limit 1)";
       },
       " intersect all (", false},
  };
  // Runs completion with the given budgets and flattens each entry to DisplayText|AppendText, so
  // lists compare both fields at once.
  auto entries = [&](const std::string& text, const CompletionBudgets& budgets) {
    std::vector<std::string> out;
    for (const Suggestion& s : GetSuggestions(text, schema.get(), {}, budgets)) {
      out.push_back(s.DisplayText + "|" + s.AppendText);
    }
    return out;
  };
  // All three budget members are set to impose no limit; this list is the reference the bounded
  // runs must equal.
  const CompletionBudgets unbounded{std::nullopt, WorkBudget::Unbounded(), WorkBudget::Unbounded()};
  for (const Shape& shape : shapes) {
    // The sizes are 8, 16 and 64 KB; the 64 KB size is skipped unless the shape sets longest.
    for (size_t size : {size_t{8} << 10, size_t{16} << 10, size_t{64} << 10}) {
      if (size > (16 << 10) && !shape.longest) continue;
      std::string text = shape.head;
      // Items are added until the text plus tail reaches the size, so the final text is at least
      // the size and exceeds it by less than one item.
      for (int i = 0; text.size() + shape.tail.size() < size; ++i) text += shape.item(i);
      text += shape.tail;
      SCOPED_TRACE(std::string(shape.label) + ", " + std::to_string(size) + " bytes");
      const std::vector<std::string> want = entries(text, unbounded);
      ASSERT_THAT(want, Not(IsEmpty()));
      // Default-constructed budgets must give the unbounded list on every size tried.
      EXPECT_EQ(entries(text, {}), want);
      // The key-press budget is tried only on the 8 KB texts.
      if (size > (8 << 10)) continue;
      const std::vector<std::string> key_press = entries(text, kKeyPressBudgets);
      // An empty list means the budget ran out and is accepted. Any non-empty answer must equal
      // the unbounded list exactly.
      if (!key_press.empty()) {
        EXPECT_EQ(key_press, want);
      }
    }
  }
}

TEST(GetSuggestions, ThroughParseSqlDespiteErrorsBeforeTheCursor) {
  auto schema = ShopSchema();
  SqlParserOptions options;
  options.FormatQuery = true;
  options.EnableDQL = true;
  options.EnableSuggestion = true;
  // The options turn on parsing, suggestions and type checks against the shop schema, so errors
  // can come from syntax, name lookup or the schema.
  options.HalvaneMode = true;
  options.CheckTypes = true;
  options.DatabaseSchema = schema;
  struct Case {
    const char* text;
    const char* error;                 // part of the error's message; "" when none
    std::vector<std::string> first;    // the first entries, in order
    std::vector<std::string> appends;  // DisplayText|AppendText among the entries
  };
  // first is a prefix of the menu in order; appends only need to appear somewhere. The leading
  // newline in "\norder" and "\nlimit" shows clause keywords starting a new line, while "and" and
  // "or" stay inline.
  const Case cases[] = {
      {"select * from Orders where am", "Could not find 'am'", {"amount"}, {"amount|ount"}},
      {"select nosuch from Orders where am", "Could not find 'nosuch'", {"amount"}, {}},
      {"select * from Orders where id = 1 ",
       "",
       {"*"},
       {"and|and", "or|or", "order|\norder", "limit|\nlimit", ";|;"}},
      {"select * from Orders o left join Origins g on ",
       "mismatched input '<EOF>'",
       {"Orders.amount", "Orders.customer_id", "Orders.id", "Origins.id", "Origins.name"},
       {}},
      // Inside sub-queries.
      {"select * from Orders where id in (select id from Origins where na",
       "missing",
       {"name"},
       {}},
      {"select * from Orders where exists (select * from ",
       "mismatched input '<EOF>'",
       {"Orders", "Origins"},
       {}},
      {"select * from Orders where amount > (select max(am", "expecting ')'", {"amount"}, {}},
      // After a finished statement.
      {"select * from Orders where id = 1;\nselect * from o",
       "Unable to find the table named 'o'",
       {"orders", "origins"},
       {}},
      {"create table t (a int64) primary key (a); select * from o",
       "Unable to find the table named 'o'",
       {"orders", "origins"},
       {}},
      {"show tables; s", "token recognition error", {"select", "show", "start"}, {}},
      // A keyword typed where only a name fits begins the name.
      {"select * from or", "mismatched input 'or'", {"orders", "origins"}, {"orders|ders"}},
      {"select * from Orders;\nselect * from ORDER",
       "mismatched input 'ORDER'",
       {"orders"},
       {"orders|s"}},
      {"update Or", "mismatched input 'Or'", {"orders", "origins"}, {"origins|igins"}},
      {"select 1; ", "", {"select"}, {"select|select", "show|show"}},
      // LEFT JOIN stays on one line, FULL JOIN does not.
      {"select * from Orders o left ", "mismatched input '<EOF>'", {"join"}, {"join|join"}},
      {"select * from Orders o full", "mismatched input '<EOF>'", {}, {"join|\njoin"}},
      // After an alias and a dot, that table's columns.
      {"select * from Orders o where o.am", "Could not find", {"o.amount"}, {"o.amount|ount"}},
      {"select * from Orders o where o.",
       "extraneous input '.'",
       {"o.amount", "o.customer_id", "o.id"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParseSqlResult r = ParseSql(c.text, options);
    // An empty error string means the parse must succeed; otherwise it must fail with that
    // substring in the message.
    if (std::string(c.error).empty()) {
      EXPECT_THAT(r.Status, IsOk());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_THAT(r.Status.error().message(), ::testing::HasSubstr(c.error));
    }
    // Output must exist even when the status is an error, since the suggestions are read from it.
    ASSERT_NE(r.Output, nullptr);
    std::vector<std::string> displays = Displays(r.Output->Suggestions);
    ASSERT_GE(displays.size(), c.first.size());
    EXPECT_EQ(std::vector<std::string>(displays.begin(), displays.begin() + c.first.size()),
              c.first);
    std::vector<std::string> appends;
    for (const Suggestion& s : r.Output->Suggestions) {
      appends.push_back(s.DisplayText + "|" + s.AppendText);
    }
    for (const std::string& want : c.appends) EXPECT_THAT(appends, Contains(want));
  }
}

TEST(OrderScore, ByKindAndToken) {
  struct Case {
    int kind;
    size_t token;
    int score;
  };
  // Star as an operator ranks highest at 6. Table names, statement ends and FROM share 5. Kinds
  // below rank by token, down to the comma at -2. The parenthesis and hash at -1 fall after ORDER
  // at 0.
  const Case cases[] = {
      {SuggestionTypeOperator, parsegen::kTokenStar, 6},
      {SuggestionTypeTableName, 0, 5},
      {SuggestionTypeSyntax, parsegen::kTokenEnd, 5},
      {SuggestionTypeSyntax, parsegen::kTokenFrom, 5},
      {SuggestionTypeColumnName, 0, 4},
      {SuggestionTypeSyntax, parsegen::kTokenSelect, 4},
      {SuggestionTypeSyntax, parsegen::kTokenSpannerSelect, 4},
      {SuggestionTypeSyntax, parsegen::kTokenWhere, 3},
      {SuggestionTypeSyntax, parsegen::kTokenHelp, 3},
      {SuggestionTypeSyntax, parsegen::kTokenInner, 2},
      {SuggestionTypeSyntax, parsegen::kTokenValues, 1},
      {SuggestionTypeSyntax, parsegen::kTokenOrder, 0},
      {SuggestionTypeDefault, parsegen::kTokenLparen, -1},
      {SuggestionTypeSyntax, parsegen::kTokenHash, -1},
      {SuggestionTypeSyntax, parsegen::kTokenComma, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // Only kind and token are set, so the score depends on those two fields alone.
    Suggestion s;
    s.SuggestionType = c.kind;
    s.Token = static_cast<int>(c.token);
    EXPECT_EQ(s.OrderScore(), c.score);
  }
  // SuggestionKindOfToken is what gives a grammar token its kind before scoring.
  EXPECT_EQ(SuggestionKindOfToken(parsegen::kTokenNull), SuggestionTypeLiteral);
  EXPECT_EQ(SuggestionKindOfToken(parsegen::kTokenStar), SuggestionTypeOperator);
  EXPECT_EQ(SuggestionKindOfToken(parsegen::kTokenRsquarebracket), SuggestionTypeDefault);
  EXPECT_EQ(SuggestionKindOfToken(parsegen::kTokenWhere), SuggestionTypeSyntax);
}

TEST(ByTypeOrder, BlankThenScoreThenText) {
  // Only AppendText and Token are set; SuggestionType keeps its default.
  auto entry = [](std::string append, int token) {
    Suggestion s;
    s.AppendText = std::move(append);
    s.Token = token;
    return s;
  };
  std::vector<Suggestion> list = {
      entry(" ,", parsegen::kTokenComma), entry(" from", parsegen::kTokenFrom),
      entry("", parsegen::kTokenOrder),   entry("b", parsegen::kTokenOrder),
      entry("a", parsegen::kTokenOrder),  entry("z", parsegen::kTokenStar),
      entry(" as", parsegen::kTokenAs),   entry(" and", parsegen::kTokenAs),
  };
  // stable_sort needs a strict weak ordering, which the expected order below relies on. Entries
  // without a leading blank come first, then higher scores, then text: "" sorts before "a" and
  // "b". The blank group holds " from", then " and" before " as" (same token, text order), and "
  // ," last.
  std::stable_sort(list.begin(), list.end(), byTypeOrder);
  std::vector<std::string> appends;
  for (const Suggestion& s : list) appends.push_back(s.AppendText);
  EXPECT_THAT(appends, ElementsAre("z", "", "a", "b", " from", " and", " as", " ,"));
}

TEST(ApplySpecialCases, ClauseKeywordsStartALine) {
  struct Case {
    size_t last;
    size_t token;
    const char* append;
    bool completion;
    const char* want;
  };
  // After an identifier, a non-completion WHERE becomes "\nwhere" whether or not it had a leading
  // blank, while the completion "ere" is left alone. JOIN after LEFT keeps its blank, but after
  // FULL it moves to a new line; OUTER after LEFT also moves. After a hash token, "join" is
  // unchanged, and AND stays inline.
  const Case cases[] = {
      {parsegen::kTokenIdent, parsegen::kTokenWhere, " where", false, "\nwhere"},
      {parsegen::kTokenIdent, parsegen::kTokenWhere, "where", false, "\nwhere"},
      {parsegen::kTokenIdent, parsegen::kTokenWhere, "ere", true, "ere"},
      {parsegen::kTokenLeft, parsegen::kTokenJoin, " join", false, " join"},
      {parsegen::kTokenHash, parsegen::kTokenJoin, "join", false, "join"},
      {parsegen::kTokenLeft, parsegen::kTokenOuter, " outer", false, "\nouter"},
      {parsegen::kTokenFull, parsegen::kTokenJoin, " join", false, "\njoin"},
      {parsegen::kTokenIdent, parsegen::kTokenAnd, " and", false, " and"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.append);
    Suggestion s;
    s.DisplayText = "unchanged";
    s.AppendText = c.append;
    s.Token = static_cast<int>(c.token);
    s.LastToken = static_cast<int>(c.last);
    s.Completion = c.completion;
    std::vector<Suggestion> list = {s};
    applySpecialCases(list);
    EXPECT_EQ(list[0].AppendText, c.want);
    // Only AppendText may change; the menu text stays as it was.
    EXPECT_EQ(list[0].DisplayText, "unchanged");
  }

  // The same rule must show up end to end, with no schema, after a table name and a trailing
  // blank.
  std::vector<Suggestion> list = GetSuggestions("select * from t ", nullptr, {});
  auto where = std::find_if(list.begin(), list.end(),
                            [](const Suggestion& s) { return s.DisplayText == "where"; });
  ASSERT_NE(where, list.end());
  EXPECT_EQ(where->AppendText, "\nwhere");
}

TEST(getSuggestedStatementType, FromTheTokenList) {
  const size_t eof = parsegen::kTokenEof;
  // An empty token list gives SuggestTypeNone.
  EXPECT_EQ(getSuggestedStatementType({}), SuggestTypeNone);
  // Only trailing end-of-input tokens are passed over to find the last word.
  EXPECT_EQ(getSuggestedStatementType({1, 35, eof, eof}), SuggestTypeJoin);
  EXPECT_EQ(getSuggestedStatementType({5, 1, 42}), SuggestTypeJoin);
  EXPECT_EQ(getSuggestedStatementType({1, 43}), SuggestTypeSelect);
  EXPECT_EQ(getSuggestedStatementType({78, 1}), SuggestTypeSelectSet);
  EXPECT_EQ(getSuggestedStatementType({6, 198}), SuggestTypeCreateIndex);
  EXPECT_EQ(getSuggestedStatementType({7}), SuggestTypeNone);
}

TEST(GetRuleCaptures, TablesAndColumnsOfTheTree) {
  struct Case {
    const char* text;
    std::vector<std::string> tables;
    std::vector<std::string> columns;
  };
  // Tables are listed with FROM and JOIN names first, then qualifiers taken from column names
  // ("a.b" from "a.b.c"). Backquotes are kept. Duplicates are dropped by exact text, so "t"
  // appears once while "a" and "T.a" stay apart. In the UPDATE case only the WHERE column is
  // captured, not the SET target.
  const Case cases[] = {
      {"select a.b.c from x.y join `z` on q", {"x.y", "z", "a.b"}, {"a.b.c", "q"}},
      {"select a, a, `b` from t, t where T.a = 1", {"t"}, {"a", "`b`", "T.a"}},
      // Recovery still gives a tree.
      {"select a from t where", {"t"}, {"a"}},
      {"update u set x = 1 where y = 2", {"u"}, {"y"}},
      {"show tables", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RuleCaptures captures = GetRuleCaptures(c.text);
    EXPECT_EQ(captures.TableNames, c.tables);
    EXPECT_EQ(captures.ColumnNames, c.columns);
    // None of these texts yields an index name.
    EXPECT_THAT(captures.IndexNames, IsEmpty());
  }
}

TEST(RuleCaptures, CopyAndDeduplicate) {
  RuleCaptures captures;
  captures.TableNames = {"t", "a.b"};
  captures.ColumnNames = {"a.b.c", "x.y", "a.b.d", "p.q.r.s", "a.b.c"};
  // In this input only the three-part names add their first two parts, one per occurrence, so the
  // repeated "a.b.c" adds "a.b" twice. "x.y" and "p.q.r.s" add nothing.
  captures.CopyColumnCapturesIntoTables();
  EXPECT_THAT(captures.TableNames, ElementsAre("t", "a.b", "a.b", "a.b", "a.b"));
  // Deduplication keeps the first of each text in its original position, in both lists.
  captures.DeduplicateCaptures();
  EXPECT_THAT(captures.TableNames, ElementsAre("t", "a.b"));
  EXPECT_THAT(captures.ColumnNames, ElementsAre("a.b.c", "x.y", "a.b.d", "p.q.r.s"));
  // Comparison is case-sensitive: "A" and "a" both survive.
  EXPECT_THAT(uniqueStrings({"A", "a", "A"}), ElementsAre("A", "a"));
  // Short and long lists keep the first of each text in order alike.
  for (size_t size : {16u, 17u, 40u}) {
    SCOPED_TRACE(size);
    std::vector<std::string> texts;
    std::vector<std::string> expected;
    // Every fifth entry (i % 5 == 4) repeats "t0". For size 16 those are indices 4, 9 and 14, so
    // the expected list skips them.
    for (size_t i = 0; i < size; ++i) texts.push_back("t" + std::to_string(i % 5 == 4 ? 0 : i));
    for (size_t i = 0; i < size; ++i) {
      if (i % 5 != 4) expected.push_back("t" + std::to_string(i));
    }
    EXPECT_EQ(uniqueStrings(texts), expected);
  }
}

// Completion on several threads at once answers as it does alone.
TEST(GetSuggestions, SameAnswersOnManyThreads) {
  auto schema = ShopSchema();
  const std::vector<std::string> texts = {
      "select * from o",  "select * from Orders where am",
      "select * from t ", "",
      "show table ",      "select a, b from t where a = 1 order by a limit 1,",
  };
  SqlParserOptions options;
  options.EnableSuggestion = true;
  options.FormatQuery = true;
  options.DatabaseSchema = schema;
  // One answer joins the GetSuggestions displays with the ParseSql append texts and captured table
  // names, so both entry points are exercised by each call.
  auto answer = [&](const std::string& text) {
    std::vector<std::string> out = Displays(GetSuggestions(text, schema.get(), {}));
    ParseSqlResult parsed = ParseSql(text, options);
    if (parsed.Output != nullptr) {
      for (const Suggestion& s : parsed.Output->Suggestions) out.push_back(s.AppendText);
      for (const std::string& t : parsed.Output->Captures.TableNames) out.push_back(t);
    }
    return out;
  };
  std::vector<std::vector<std::string>> alone;
  // Answers computed on one thread first serve as the reference.
  for (const std::string& text : texts) alone.push_back(answer(text));

  constexpr int kThreads = 4;
  std::vector<std::vector<std::vector<std::string>>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < texts.size(); ++i) {
          // Thread t starts at text t, so different threads work on different texts at the same
          // moment.
          got[t].push_back(answer(texts[(i + t) % texts.size()]));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (size_t k = 0; k < got[t].size(); ++k) {
      // Answer k of thread t is for text (k % 6 + t) % 6. For t = 2 and k = 7 that is (1 + 2) % 6
      // = 3, the empty text.
      EXPECT_EQ(got[t][k], alone[(k % texts.size() + t) % texts.size()])
          << "thread " << t << " answer " << k;
    }
  }
}

}  // namespace
}  // namespace halvane::sql
