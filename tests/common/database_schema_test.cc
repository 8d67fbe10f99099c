/*
 * Tests the database schema: user tables and indexes held in a default schema, the built-in
 * information_schema tables, lookups that fold case (including non-ASCII letters), copy and merge,
 * and a frontend wrapper. The frontend forwards to an inner schema and also resolves two-element
 * paths to stored dotted names. Helpers build tables of int64 columns and bare index records, and
 * Sample() gives a fixed three-table schema with a dotted name and an accented one. NameOf turns
 * any lookup result into one string, so a single case table can compare both schema kinds.
 */
#include "common/database_schema.h"

#include <gtest/gtest.h>

#include "common/matchers.h"

namespace halvane::common {
namespace {

using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// One default-constructed context is shared by every lookup. Such a context cannot be cancelled,
// as the Cancel test shows.
const ExecutionContext kCtx;

TableSchemaPtr Table(std::string name, std::vector<std::string> columns) {
  auto t = std::make_shared<TableSchema>();
  t->Name = std::move(name);
  // Every column is int64. The table is a fresh object, so a test may change it after adding it.
  for (auto& c : columns) t->Columns.push_back(NewColumnDefinition(std::move(c), DataTypeInt64));
  return t;
}

IndexSchemaPtr Index(std::string name, std::string table) {
  auto i = std::make_shared<IndexSchema>();
  i->Name = std::move(name);
  // The table name is stored as given. AddIndex resolves it with a folded lookup.
  i->TableName = std::move(table);
  return i;
}

// Tables foo (a, b), "Owner.Table" (x) and école (a), as a service reply may
// store them.
DatabaseSchemaPtr Sample() {
  auto s = NewDatabaseSchema();
  s->Name = "db";
  // Adds are checked with EXPECT, so a failed add fails the test while Sample still returns the
  // partial schema.
  EXPECT_THAT(s->AddTable(Table("foo", {"a", "b"})), IsOk());
  EXPECT_THAT(s->AddTable(Table("Owner.Table", {"x"})), IsOk());
  EXPECT_THAT(s->AddTable(Table("\xC3\xA9"
                                "cole",
                                {"a"})),
              IsOk());
  return s;
}

std::string NameOf(const Result<TableSchemaPtr>& r) {
  // An error becomes "error: " plus its message, an ok null becomes "none", and anything else
  // becomes the stored name. This lets a quiet miss be told apart from a failing lookup.
  if (!r.ok()) return "error: " + r.error().message();
  return *r ? (*r)->Name : "none";
}

TEST(DatabaseSchema, NewAndPopulated) {
  auto s = NewDatabaseSchema();
  EXPECT_EQ(s->Name, "");
  EXPECT_THAT(*s->GetTableNames(), IsEmpty());
  // This is the very object InformationSchemata() returns, so every new schema shares one.
  EXPECT_EQ(s->InformationSchemata, InformationSchemata());
  EXPECT_TRUE(s->IsPopulated());
  // A plain schema is its own current schema.
  EXPECT_EQ(s->GetCurrentSchema(), s);

  s->InformationSchemata = nullptr;
  // Clearing either the information schemata or the default schemata makes a schema unpopulated.
  EXPECT_FALSE(s->IsPopulated());
  auto no_user = NewDatabaseSchema();
  no_user->DefaultSchemata = nullptr;
  EXPECT_FALSE(no_user->IsPopulated());
}

// Every lookup folds both sides, so all of them agree on which table a name
// denotes, and paths of unusual length name no table.
TEST(DatabaseSchema, TableLookups) {
  auto s = Sample();
  struct Case {
    const char* label;
    std::vector<std::string> path;
    const char* plain;     // DatabaseSchema
    const char* frontend;  // FrontendDatabaseSchema over the same schema
  };
  // For the plain schema, any two-element path outside information_schema is an error that names
  // the joined path, even when a stored table has exactly that dotted name. The frontend resolves
  // such a path to the dotted table and reports a miss as none. Paths under information_schema
  // reach only the built-in tables. Empty paths and paths of three elements name nothing in either
  // schema.
  const Case cases[] = {
      {"one element, folded", {"FOO"}, "foo", "foo"},
      {"unicode fold",
       {"\xC3\x89"
        "COLE"},
       "\xC3\xA9"
       "cole",
       "\xC3\xA9"
       "cole"},
      {"stored capitals", {"owner.table"}, "Owner.Table", "Owner.Table"},
      {"information table", {"information_schema", "tables"}, "tables", "tables"},
      {"information prefix folded", {"INFORMATION_SCHEMA", "TABLES"}, "tables", "tables"},
      {"missing information table", {"information_schema", "nope"}, "none", "none"},
      {"dotted path",
       {"owner", "table"},
       "error: Could not find table named owner.table.",
       "Owner.Table"},
      {"two elements, missing", {"a", "B"}, "error: Could not find table named a.B.", "none"},
      {"user table not under information_schema", {"information_schema", "foo"}, "none", "none"},
      {"empty path", {}, "none", "none"},
      {"three elements", {"a", "b", "c"}, "none", "none"},
      {"three under information_schema", {"information_schema", "tables", "x"}, "none", "none"},
      {"missing", {"bar"}, "none", "none"},
  };
  // The frontend wraps s itself, so both see the same tables.
  auto frontend = NewFrontendDatabaseSchema(s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(NameOf(s->GetTableFromPath(c.path, kCtx)), c.plain);
    EXPECT_EQ(NameOf(frontend->GetTableFromPath(c.path, kCtx)), c.frontend);
  }

  // A whole name is one string, so a stored dotted name matches directly, with case folded.
  EXPECT_EQ(NameOf(s->GetTableFromName("FOO", kCtx)), "foo");
  EXPECT_EQ(NameOf(s->GetTableFromName("OWNER.TABLE", kCtx)), "Owner.Table");
  EXPECT_EQ(NameOf(s->GetTableFromName("tables", kCtx)), "none");  // user tables only
  EXPECT_EQ(NameOf(frontend->GetTableFromName("\xC3\x89"
                                              "COLE",
                                              kCtx)),
            "\xC3\xA9"
            "cole");
}

TEST(DatabaseSchema, InformationTables) {
  auto s = NewDatabaseSchema();
  // The information tables exist even in an empty schema, and the table part of the path is
  // folded.
  auto r = s->GetTableFromPath({"information_schema", "INDEXES"}, kCtx);
  ASSERT_THAT(r, IsOk());
  ASSERT_NE(*r, nullptr);
  const auto& indexes = **r;
  EXPECT_EQ(indexes.GetColumnNames().size(), 10u);
  EXPECT_EQ(indexes.GetColumn("index_state"), indexes.Columns[8]);
  // index_state is the ninth of the ten columns, a not-null string(100).
  EXPECT_EQ(indexes.Columns[8]->DataType->DDLString(), "string(100)");
  EXPECT_EQ(indexes.Columns[9]->DataType->DDLString(), "string(0)");
  EXPECT_TRUE(indexes.ColumnIsNotNull("index_state"));
  EXPECT_TRUE(indexes.ColumnInPrimaryKey("column_name"));
  // column_name counts as a key column, yet GetColumn finds no column of that name.
  EXPECT_EQ(indexes.GetColumn("column_name"), nullptr);

  std::vector<std::string> names;
  for (const auto& t : InformationSchemata()->Tables) names.push_back(t->Name);
  // The five information tables keep this fixed order.
  EXPECT_THAT(names, ElementsAre("schemata", "tables", "columns", "indexes", "index_columns"));
}

TEST(DatabaseSchema, IndexLookupAndDrop) {
  auto s = Sample();
  auto idx = Index("By_A", "FOO");
  // Folding the index's table name "FOO" finds foo.
  ASSERT_THAT(s->AddIndex(idx), IsOk());
  EXPECT_EQ(*s->GetIndexFromName("by_a"), idx);  // the record itself
  EXPECT_EQ(*s->GetIndexFromName("BY_A"), idx);
  EXPECT_EQ(*s->GetIndexFromName("nope"), nullptr);

  // A name that differs only in case is a duplicate.
  EXPECT_THAT(s->AddIndex(Index("by_a", "foo")),
              IsErrorWith(ErrorKind::kAlreadyExists, "Index by_a already exists."));
  // The error quotes the table name as the record gave it.
  EXPECT_THAT(s->AddIndex(Index("i", "Missing")),
              IsErrorWith(ErrorKind::kNotFound, "Could not find table named Missing"));

  // Drop errors quote the name as given, not folded, while the drop itself folds.
  EXPECT_THAT(s->DropIndexByName("NOPE"),
              IsErrorWith(ErrorKind::kNotFound, "Could not find index named NOPE."));
  EXPECT_THAT(s->DropIndexByName("by_A"), IsOk());
  EXPECT_EQ(*s->GetIndexFromName("by_a"), nullptr);
}

TEST(DatabaseSchema, AddAndDropTables) {
  auto s = Sample();
  auto mine = Table("Bar", {"z"});
  // AddTable stores a copy, so clearing the caller's columns afterwards leaves the stored table
  // whole.
  ASSERT_THAT(s->AddTable(mine), IsOk());
  auto stored = *s->GetTableFromName("bar", kCtx);
  EXPECT_NE(stored, mine);  // a copy
  mine->Columns.clear();
  EXPECT_THAT(stored->GetColumnNames(), ElementsAre("z"));

  // The duplicate check folds case.
  EXPECT_THAT(s->AddTable(Table("BAR", {})),
              IsErrorWith(ErrorKind::kAlreadyExists, "Table already exists in schema"));
  // GetTableNames keeps insertion order and the stored spelling.
  EXPECT_THAT(*s->GetTableNames(), ElementsAre("foo", "Owner.Table",
                                               "\xC3\xA9"
                                               "cole",
                                               "Bar"));

  EXPECT_THAT(s->DropTable("Missing"),
              IsErrorWith(ErrorKind::kNotFound, "Could not find table Missing."));
  ASSERT_THAT(s->DropTable("OWNER.TABLE"), IsOk());
  // Dropping folds non-ASCII letters too.
  ASSERT_THAT(s->DropTable("\xC3\x89"
                           "COLE"),
              IsOk());
  EXPECT_THAT(*s->GetTableNames(), ElementsAre("foo", "Bar"));
}

TEST(DatabaseSchema, AbsentSchemataReadAsEmpty) {
  // A default-constructed schema has neither set of schemata. Every read treats that as empty and
  // every lookup as a miss, and its copy keeps the default schemata null.
  auto s = std::make_shared<DatabaseSchema>();
  EXPECT_FALSE(s->IsPopulated());
  EXPECT_THAT(*s->GetTableNames(), IsEmpty());
  EXPECT_THAT(*s->GetAllColumnNames(), IsEmpty());
  EXPECT_THAT(*s->GetColumnNamesForTables({}), IsEmpty());
  EXPECT_EQ(NameOf(s->GetTableFromPath({"information_schema", "tables"}, kCtx)), "none");
  EXPECT_EQ(NameOf(s->GetTableFromPath({"x"}, kCtx)), "none");
  EXPECT_EQ(*s->GetIndexFromName("x"), nullptr);
  EXPECT_THAT(s->DropTable("x"), IsErrorWith(ErrorKind::kNotFound, "Could not find table x."));
  EXPECT_THAT(s->DropIndexByName("x"),
              IsErrorWith(ErrorKind::kNotFound, "Could not find index named x."));
  EXPECT_EQ(s->Copy()->DefaultSchemata, nullptr);

  // AddTable still succeeds on such a schema, and the table is then listed.
  ASSERT_THAT(s->AddTable(Table("t", {"c"})), IsOk());
  EXPECT_THAT(*s->GetTableNames(), ElementsAre("t"));
}

TEST(DatabaseSchema, ColumnNames) {
  auto s = Sample();
  // Per-table column lists are concatenated in table order, and duplicates are kept.
  EXPECT_THAT(*s->GetAllColumnNames(), ElementsAre("a", "b", "x", "a"));
  EXPECT_THAT(*s->GetColumnNamesForTables({}),
              UnorderedElementsAre(Pair("foo", ElementsAre("a", "b")),
                                   Pair("Owner.Table", ElementsAre("x")),
                                   Pair("\xC3\xA9"
                                        "cole",
                                        ElementsAre("a"))));
  // Requested names are folded and repeats collapse. Names that resolve to no table are skipped,
  // and an empty request means all tables.
  EXPECT_THAT(*s->GetColumnNamesForTables({"FOO", "missing", "foo"}),
              UnorderedElementsAre(Pair("foo", ElementsAre("a", "b"))));
  EXPECT_THAT(*s->GetColumnNamesForTables({"missing"}), IsEmpty());
}

TEST(DatabaseSchema, CopyAndMerge) {
  auto s = Sample();
  auto copy = s->Copy();
  EXPECT_EQ(copy->Name, "db");
  // A copy shares the information schemata but gets its own default schemata. Dropping a table
  // from the copy and clearing a copied table's columns leave s untouched.
  EXPECT_EQ(copy->InformationSchemata, s->InformationSchemata);
  EXPECT_NE(copy->DefaultSchemata, s->DefaultSchemata);
  ASSERT_THAT(copy->DropTable("foo"), IsOk());
  (*copy->GetTableFromName("école", kCtx))->Columns.clear();
  EXPECT_THAT(*s->GetAllColumnNames(), ElementsAre("a", "b", "x", "a"));

  auto other = NewDatabaseSchema();
  ASSERT_THAT(other->AddTable(Table("new1", {"n"})), IsOk());
  ASSERT_THAT(other->AddTable(Table("FOO", {"different"})), IsOk());
  ASSERT_THAT(other->AddTable(Table("new2", {})), IsOk());
  // Merge adds only tables whose folded name is new, in other's order. The existing foo wins over
  // other's FOO, and the added tables are copies.
  s->Merge(*other);
  EXPECT_THAT(*s->GetTableNames(), ElementsAre("foo", "Owner.Table",
                                               "\xC3\xA9"
                                               "cole",
                                               "new1", "new2"));
  EXPECT_THAT((*s->GetTableFromName("foo", kCtx))->GetColumnNames(), ElementsAre("a", "b"));
  EXPECT_NE(*s->GetTableFromName("new1", kCtx), *other->GetTableFromName("new1", kCtx));

  s->Merge(*s);  // merging with itself changes nothing
  // There are still five tables.
  EXPECT_EQ(s->GetTableNames()->size(), 5u);
}

TEST(FrontendDatabaseSchema, CopyForTypeCheckingKeepsDottedPaths) {
  auto inner = Sample();
  auto frontend = NewFrontendDatabaseSchema(inner);
  EXPECT_EQ(frontend->GetCurrentSchema(), inner);
  EXPECT_TRUE(frontend->IsPopulated());

  // A frontend's copy is a frontend over a fresh copy of the inner schema, so it still resolves
  // dotted paths. Tables added to it stay out of the original.
  DatabaseSchemaFetcherPtr copy = frontend->CopyForTypeChecking();
  ASSERT_THAT(copy->GetCurrentSchema()->AddTable(Table("a.b", {"c"})), IsOk());
  EXPECT_EQ(NameOf(copy->GetTableFromPath({"a", "b"}, kCtx)), "a.b");
  EXPECT_EQ(NameOf(frontend->GetTableFromPath({"a", "b"}, kCtx)), "none");
  EXPECT_NE(copy->GetCurrentSchema(), inner);

  // A plain schema's copy is a plain schema.
  DatabaseSchemaFetcherPtr plain = inner->CopyForTypeChecking();
  EXPECT_NE(plain->GetCurrentSchema(), inner);
  // The plain schema's copy still fails on a two-element path, where a frontend would resolve it.
  EXPECT_EQ(NameOf(plain->GetTableFromPath({"owner", "table"}, kCtx)),
            "error: Could not find table named owner.table.");
}

TEST(FrontendDatabaseSchema, ForwardsChanges) {
  auto inner = Sample();
  auto frontend = NewFrontendDatabaseSchema(inner);
  // Adds and drops through the frontend land in the inner schema, and its index lookup folds case.
  ASSERT_THAT(frontend->AddTable(Table("t", {"c"})), IsOk());
  ASSERT_THAT(frontend->AddIndex(Index("i", "t")), IsOk());
  EXPECT_NE(*inner->GetIndexFromName("i"), nullptr);
  EXPECT_EQ(*frontend->GetIndexFromName("I"), *inner->GetIndexFromName("i"));
  ASSERT_THAT(frontend->DropIndexByName("i"), IsOk());
  ASSERT_THAT(frontend->DropTable("t"), IsOk());
  EXPECT_THAT(*frontend->GetTableNames(), ElementsAre("foo", "Owner.Table",
                                                      "\xC3\xA9"
                                                      "cole"));
  EXPECT_THAT(*frontend->GetAllColumnNames(), ElementsAre("a", "b", "x", "a"));
  EXPECT_EQ(frontend->GetColumnNamesForTables({"foo"})->size(), 1u);
  // Copy of a frontend returns a new schema, not the inner one.
  EXPECT_NE(frontend->Copy(), inner);
}

TEST(DatabaseSchema, PrintTables) {
  auto s = Sample();
  ::testing::internal::CaptureStderr();
  // Stored names are written to stderr joined by ", " with a newline; an empty schema writes only
  // the newline.
  s->PrintTables();
  NewDatabaseSchema()->PrintTables();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "foo, Owner.Table, \xC3\xA9"
            "cole\n\n");
}

// Cancel on a default context does nothing. A context from WithCancel shares its cancel state with
// its copies, so cancelling the original shows through the copy.
TEST(ExecutionContext, Cancel) {
  ExecutionContext never;
  never.Cancel();
  EXPECT_FALSE(never.IsCancelled());
  ExecutionContext ctx = ExecutionContext::WithCancel();
  ExecutionContext copy = ctx;
  EXPECT_FALSE(copy.IsCancelled());
  ctx.Cancel();
  EXPECT_TRUE(copy.IsCancelled());
}

}  // namespace
}  // namespace halvane::common
