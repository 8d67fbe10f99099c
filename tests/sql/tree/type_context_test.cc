#include "sql/tree/type_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/data_type.h"
#include "common/matchers.h"
#include "sql/parser_options.h"
#include "sql/query_fixture.h"
#include "sql/tree/ast.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;

using common::DataTypePtr;
using common::ErrorKind;
using common::NewDataType;

struct Column {
  std::string name;
  common::BaseDataType type;
};

// A table's row: a struct of fresh column records.
DataTypePtr Row(const std::vector<Column>& columns) {
  auto row = NewDataType(common::DataTypeStruct);
  for (const auto& c : columns) {
    auto field = std::make_shared<common::StructType>();
    field->Name = c.name;
    field->Type = NewDataType(c.type);
    row->StructTypes.push_back(field);
  }
  return row;
}

// The shape a FROM item registers: (path, row), then (alias, row) when the
// alias differs from the path.
DataTypePtr Item(const std::string& path, const DataTypePtr& row, const std::string& alias = "") {
  auto item = row->WrapInStructType(path);
  if (!alias.empty() && alias != path) {
    auto other = std::make_shared<common::StructType>();
    other->Name = alias;
    other->Type = row;
    item->StructTypes.push_back(other);
  }
  return item;
}

// The registered record of a row's column.
const DataTypePtr& ColumnOf(const DataTypePtr& row, size_t i) { return row->StructTypes[i]->Type; }

common::Result<DataTypePtr> Lookup(const TypeContext& context, std::vector<std::string> path) {
  return context.GetPathType(path);
}

// Resolves to exactly `want` (identity, not an equal record).
void ExpectResolvesTo(const TypeContext& context, std::vector<std::string> path,
                      const DataTypePtr& want) {
  SCOPED_TRACE(::testing::PrintToString(path));
  auto got = Lookup(context, std::move(path));
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, want);
}

void ExpectNotFound(const TypeContext& context, std::vector<std::string> path) {
  SCOPED_TRACE(::testing::PrintToString(path));
  auto got = Lookup(context, std::move(path));
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, nullptr);
}

std::vector<std::string> FieldNames(const DataTypePtr& row) {
  std::vector<std::string> out;
  if (row == nullptr) return out;
  for (const auto& f : row->StructTypes) out.push_back(f->Name);
  return out;
}

TEST(TypeContext, AmbiguousBareNameListsTablesInRegistrationOrder) {
  SqlParserOptions options;
  TypeContext context = NewTypeContext(options, nullptr);
  auto t1 = Row({{"id", common::DataTypeInt64}, {"a", common::DataTypeString}});
  auto t2 = Row({{"id", common::DataTypeInt64}});
  ASSERT_THAT(context.AddToTypeContext(Item("t1", t1)), IsOk());
  ASSERT_THAT(context.AddToTypeContext(Item("t2", t2)), IsOk());

  EXPECT_THAT(Lookup(context, {"id"}),
              IsErrorWith(ErrorKind::kInvalidArgument,
                          "The reference to 'id' is ambiguous because it could reference multiple "
                          "tables: t1, t2."));
  ExpectResolvesTo(context, {"t1", "id"}, ColumnOf(t1, 0));
  ExpectResolvesTo(context, {"t2", "id"}, ColumnOf(t2, 0));
  ExpectResolvesTo(context, {"a"}, ColumnOf(t1, 1));
  ExpectNotFound(context, {"t2", "a"});
}

TEST(TypeContext, SelfJoinIsAmbiguousWithOrWithoutAliases) {
  SqlParserOptions options;
  auto t = Row({{"id", common::DataTypeInt64}});
  {
    TypeContext context = NewTypeContext(options, nullptr);
    ASSERT_THAT(context.AddToTypeContext(Item("t", t)), IsOk());
    ASSERT_THAT(context.AddToTypeContext(Item("t", t)), IsOk());
    EXPECT_THAT(Lookup(context, {"id"}),
                IsErrorWith(ErrorKind::kInvalidArgument,
                            "The reference to 'id' is ambiguous because it could reference "
                            "multiple tables: t, t."));
    // Registrations under one name accumulate: t.* lists the columns twice.
    EXPECT_THAT(FieldNames(context.GetContextColumnsForPath("t")),
                ::testing::ElementsAre("id", "id"));
  }
  {
    TypeContext context = NewTypeContext(options, nullptr);
    auto a = Row({{"id", common::DataTypeInt64}});
    auto b = Row({{"id", common::DataTypeInt64}});
    ASSERT_THAT(context.AddToTypeContext(Item("t", a, "a")), IsOk());
    ASSERT_THAT(context.AddToTypeContext(Item("t", b, "b")), IsOk());
    EXPECT_THAT(Lookup(context, {"id"}),
                IsErrorWith(ErrorKind::kInvalidArgument,
                            "The reference to 'id' is ambiguous because it could reference "
                            "multiple tables: t, t."));
    ExpectResolvesTo(context, {"a", "id"}, ColumnOf(a, 0));
    ExpectResolvesTo(context, {"b", "id"}, ColumnOf(b, 0));
  }
}

TEST(TypeContext, AliasAndPathReachTheSameColumns) {
  SqlParserOptions options;
  TypeContext context = NewTypeContext(options, nullptr);
  auto t = Row({{"id", common::DataTypeInt64}, {"name", common::DataTypeString}});
  ASSERT_THAT(context.AddToTypeContext(Item("t", t, "x")), IsOk());

  for (const char* prefix : {"t", "x"}) {
    ExpectResolvesTo(context, {prefix, "id"}, ColumnOf(t, 0));
    ExpectResolvesTo(context, {prefix, "name"}, ColumnOf(t, 1));
    EXPECT_THAT(FieldNames(context.GetContextColumnsForPath(prefix)),
                ::testing::ElementsAre("id", "name"));
  }
  ExpectResolvesTo(context, {"name"}, ColumnOf(t, 1));
  EXPECT_EQ(context.GetContextColumnsForPath("y"), nullptr);
  // Registering does not fill the full column list; the FROM clause does.
  EXPECT_TRUE(context.GetContextColumns()->StructTypes.empty());
}

TEST(TypeContext, UnnestColumnsAreBareButAddNoReferences) {
  SqlParserOptions options;
  TypeContext context = NewTypeContext(options, nullptr);
  auto t = Row({{"v", common::DataTypeInt64}});
  auto unnest = Row({{"v", common::DataTypeString}});
  ASSERT_THAT(context.AddToTypeContext(Item("t", t)), IsOk());
  ASSERT_THAT(context.AddToTypeContext(Item("", unnest, "u")), IsOk());
  // The later registration replaces the bare name, and with one reference
  // (t) the name is not ambiguous.
  ExpectResolvesTo(context, {"v"}, ColumnOf(unnest, 0));
  ExpectResolvesTo(context, {"u", "v"}, ColumnOf(unnest, 0));
  ExpectResolvesTo(context, {"t", "v"}, ColumnOf(t, 0));
  EXPECT_EQ(context.GetContextColumnsForPath(""), nullptr);
}

// The context reads names inside the records it registered; it keeps them
// alive itself. A row that has a name twice means its last column by either
// form of name, and its table counts twice for a bare name.
TEST(TypeContext, KeepsRegisteredRecordsAndTakesTheLastOfTwinColumns) {
  SqlParserOptions options;
  TypeContext context = NewTypeContext(options, nullptr);
  DataTypePtr second;
  {
    auto row = Row({{"twin", common::DataTypeInt64},
                    {"twin", common::DataTypeString},
                    {"a_name_too_long_for_inline_storage", common::DataTypeBool}});
    second = ColumnOf(row, 1);
    ASSERT_THAT(context.AddToTypeContext(Item("table_with_a_long_path_name", row, "alias")),
                IsOk());
  }
  ExpectResolvesTo(context, {"table_with_a_long_path_name", "twin"}, second);
  ExpectResolvesTo(context, {"alias", "twin"}, second);
  EXPECT_THAT(Lookup(context, {"twin"}),
              IsErrorWith(ErrorKind::kInvalidArgument,
                          "The reference to 'twin' is ambiguous because it could reference "
                          "multiple tables: table_with_a_long_path_name, "
                          "table_with_a_long_path_name."));
  auto found = Lookup(context, {"a_name_too_long_for_inline_storage"});
  ASSERT_THAT(found, IsOk());
  ASSERT_NE(*found, nullptr);
  EXPECT_EQ((*found)->BaseType, common::DataTypeBool);
  EXPECT_THAT(FieldNames(context.GetContextColumnsForPath("alias")),
              ::testing::ElementsAre("twin", "twin", "a_name_too_long_for_inline_storage"));
}

TEST(TypeContext, PathShapes) {
  SqlParserOptions plain;
  SqlParserOptions halvane;
  halvane.HalvaneMode = true;
  auto row = Row({{"id", common::DataTypeInt64}});
  for (const SqlParserOptions* options : {&plain, &halvane}) {
    SCOPED_TRACE(options->HalvaneMode ? "halvane" : "plain");
    TypeContext context = NewTypeContext(*options, nullptr);
    ASSERT_THAT(context.AddToTypeContext(Item("db.t", row)), IsOk());
    ExpectResolvesTo(context, {"db.t", "id"}, ColumnOf(row, 0));
    if (options->HalvaneMode) {
      ExpectResolvesTo(context, {"db", "t", "id"}, ColumnOf(row, 0));
    } else {
      ExpectNotFound(context, {"db", "t", "id"});
    }
    ExpectNotFound(context, {"x", "db", "t", "id"});
    ExpectNotFound(context, {});
    // Registered names compare exactly.
    ExpectNotFound(context, {"ID"});
    ExpectNotFound(context, {"DB.T", "id"});
  }
}

TEST(TypeContext, BareNameFallsBackToOutputColumnsIgnoringCase) {
  SqlParserOptions options;
  TypeContext context = NewTypeContext(options, nullptr);
  auto t = Row({{"a", common::DataTypeInt64}});
  ASSERT_THAT(context.AddToTypeContext(Item("t", t)), IsOk());
  ExpectNotFound(context, {"total"});

  // SELECT a AS Total, 'x' AS a FROM t: paths come lower-cased, aliases as typed.
  auto output = Row({{"Total", common::DataTypeInt64}, {"a", common::DataTypeString}});
  context.SetOutputType(output);
  ExpectResolvesTo(context, {"total"}, ColumnOf(output, 0));
  ExpectResolvesTo(context, {"TOTAL"}, ColumnOf(output, 0));
  // A column of the FROM clause comes before an alias of the same name.
  ExpectResolvesTo(context, {"a"}, ColumnOf(t, 0));
  ExpectNotFound(context, {"t", "total"});
  ExpectNotFound(context, {"other"});
}

TEST(TypeContext, FullContextKeepsFieldOrder) {
  SqlParserOptions options;
  TypeContext context = NewTypeContext(options, nullptr);
  auto first = Row({{"b", common::DataTypeInt64}, {"a", common::DataTypeBool}});
  auto second = Row({{"c", common::DataTypeDate}});
  context.AddToFullContext(first->StructTypes);
  context.AddToFullContext(second->StructTypes);
  EXPECT_EQ(context.GetContextColumns()->BaseType, common::DataTypeStruct);
  EXPECT_THAT(FieldNames(context.GetContextColumns()), ::testing::ElementsAre("b", "a", "c"));
  EXPECT_EQ(context.GetContextColumns()->StructTypes[2], second->StructTypes[0]);
}

TEST(TypeContext, RefusesRegistrationsOfTheWrongShape) {
  SqlParserOptions options;
  TypeContext context = NewTypeContext(options, nullptr);
  const DataTypePtr flat = Row({{"id", common::DataTypeInt64}});
  EXPECT_THAT(context.AddToTypeContext(flat),
              IsErrorWith(ErrorKind::kInternal, "this should be a nested struct"));
  EXPECT_THAT(context.AddToTypeContext(nullptr),
              IsErrorWith(ErrorKind::kInternal, "this should be a nested struct"));
  auto alias_not_struct = Item("t", Row({{"id", common::DataTypeInt64}}));
  auto bad = std::make_shared<common::StructType>();
  bad->Name = "x";
  bad->Type = NewDataType(common::DataTypeInt64);
  alias_not_struct->StructTypes.push_back(bad);
  EXPECT_THAT(context.AddToTypeContext(alias_not_struct),
              IsErrorWith(ErrorKind::kInternal, "Can only struct join struct types"));
  ExpectNotFound(context, {"id"});
}

TEST(TypeContext, AggregationCoverage) {
  SqlParserOptions options;
  TypeContext context = NewTypeContext(options, nullptr);
  EXPECT_FALSE(context.IsAggregation);
  context.AddAggCoveredHash(0xffffffffffffffffULL);
  EXPECT_TRUE(context.IsAggCoveredHash(0xffffffffffffffffULL));
  EXPECT_FALSE(context.IsAggCoveredHash(1));

  // One table under two aliases and a sub-query over it share the column
  // records, but they are three sources of a column a.
  auto t = Row({{"a", common::DataTypeInt64}});
  ASSERT_THAT(context.AddToTypeContext(Item("t", t, "x")), IsOk());
  ASSERT_THAT(context.AddToTypeContext(Item("t", t, "y")), IsOk());
  ASSERT_THAT(context.AddToTypeContext(Item("", t, "q")), IsOk());
  auto column = [&](std::vector<std::string> elements) {
    auto found = context.ResolveColumn(Path(NodeOrigin{}, std::move(elements)));
    EXPECT_THAT(found, IsOk());
    return found.ok() && found->has_value() ? **found : ColumnRef{};
  };
  EXPECT_EQ(context.ResolveColumn(Path(NodeOrigin{}, {"nope"}))->has_value(), false);
  context.AddAggCoveredColumn(column({"x", "a"}));
  EXPECT_TRUE(context.IsAggCoveredColumn(column({"x", "a"})));
  EXPECT_FALSE(context.IsAggCoveredColumn(column({"y", "a"})));
  EXPECT_FALSE(context.IsAggCoveredColumn(column({"q", "a"})));
  // Both names of one FROM item are one source.
  context.AddAggCoveredColumn(column({"y", "a"}));
  EXPECT_TRUE(context.IsAggCoveredColumn(column({"t", "a"})));

  context.AddAggCoveredColumnIndex(2);
  EXPECT_TRUE(context.IsAggCoveredColumnIndex(2));
  EXPECT_FALSE(context.IsAggCoveredColumnIndex(0));
}

TEST(TypeContext, ParameterTypes) {
  SqlParserOptions options;
  options.Parameters["s"] = std::string("x");
  options.Parameters["i"] = int64_t{1};
  options.Parameters["ts"] = common::Timestamp{};
  options.Parameters["list"] = std::vector<int64_t>{1, 2};
  options.Parameters["null"] = std::monostate{};
  options.Parameters["narrow"] = int32_t{1};
  TypeContext context = NewTypeContext(options, nullptr);

  struct Case {
    const char* name;
    std::string want;  // ErrorString of the type
  };
  const Case cases[] = {
      {"s", "string"},          {"i", "int64"},   {"ts", "timestamp"},
      {"list", "array<int64>"}, {"null", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataTypePtr type = context.GetParameterType(c.name);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->ErrorString(), c.want);
    EXPECT_FALSE(IsUnsuppliedParameterType(type));
  }
  // A value of a kind without SQL type has no type.
  EXPECT_EQ(context.GetParameterType("narrow"), nullptr);
  // A parameter without a value, with or without other parameters supplied.
  EXPECT_TRUE(IsUnsuppliedParameterType(context.GetParameterType("missing")));
  SqlParserOptions none;
  TypeContext bare = NewTypeContext(none, nullptr);
  DataTypePtr unsupplied = bare.GetParameterType("p");
  ASSERT_TRUE(IsUnsuppliedParameterType(unsupplied));
  EXPECT_EQ(unsupplied->BaseType, common::DataTypeNull);
  EXPECT_FALSE(IsUnsuppliedParameterType(NewDataType(common::DataTypeNull)));
}

TEST(TypeContext, NewContextInheritsOnlyOptionsAndSchema) {
  SqlParserOptions options;
  options.HalvaneMode = true;
  TypeContext outer = NewTypeContext(options, nullptr);
  ASSERT_THAT(outer.AddToTypeContext(Item("t", Row({{"a", common::DataTypeInt64}}))), IsOk());
  outer.SetOutputType(Row({{"x", common::DataTypeInt64}}));
  outer.IsAggregation = true;
  outer.AddAggCoveredColumnIndex(0);

  TypeContext inner = outer.GetNewTypeContext();
  EXPECT_EQ(&inner.Options(), &options);
  EXPECT_TRUE(inner.HalvaneMode());
  EXPECT_FALSE(inner.IsAggregation);
  EXPECT_FALSE(inner.IsAggCoveredColumnIndex(0));
  EXPECT_EQ(inner.GetOutputType(), nullptr);
  ExpectNotFound(inner, {"a"});
  ExpectNotFound(inner, {"t", "a"});
  ExpectNotFound(inner, {"x"});
}

// select id from t where exists (select 1 from t1 where t1.x = t.a)
TEST(TypeContext, CorrelatedSubqueryLooksOutwardInnermostFirst) {
  SqlParserOptions options;
  TypeContext outer = NewTypeContext(options, nullptr);
  auto t = Row({{"id", common::DataTypeInt64}, {"a", common::DataTypeString}});
  ASSERT_THAT(outer.AddToTypeContext(Item("t", t)), IsOk());
  outer.SetOutputType(Row({{"total", common::DataTypeInt64}}));

  TypeContext middle = outer.GetNewCorrelatedTypeContext();
  auto t1 = Row({{"x", common::DataTypeString}, {"id", common::DataTypeBool}});
  ASSERT_THAT(middle.AddToTypeContext(Item("t1", t1)), IsOk());
  ExpectResolvesTo(middle, {"t1", "x"}, ColumnOf(t1, 0));
  ExpectResolvesTo(middle, {"t", "a"}, ColumnOf(t, 1));
  ExpectResolvesTo(middle, {"a"}, ColumnOf(t, 1));
  // The subquery's own FROM clause comes first.
  ExpectResolvesTo(middle, {"id"}, ColumnOf(t1, 1));
  // The enclosing level's select aliases are not columns.
  ExpectNotFound(middle, {"total"});

  TypeContext inner = middle.GetNewCorrelatedTypeContext();
  auto t2 = Row({{"y", common::DataTypeDate}});
  ASSERT_THAT(inner.AddToTypeContext(Item("t2", t2)), IsOk());
  ExpectResolvesTo(inner, {"id"}, ColumnOf(t1, 1));
  ExpectResolvesTo(inner, {"t", "id"}, ColumnOf(t, 0));
  ExpectResolvesTo(inner, {"y"}, ColumnOf(t2, 0));

  // A sub-query in a FROM clause sees only its own FROM clause.
  TypeContext from_subquery = middle.GetNewTypeContext();
  ExpectNotFound(from_subquery, {"x"});
  ExpectNotFound(from_subquery, {"t", "a"});
}

TEST(TypeContext, CorrelatedLookupStopsAtTheFirstAmbiguity) {
  SqlParserOptions options;
  TypeContext outer = NewTypeContext(options, nullptr);
  ASSERT_THAT(outer.AddToTypeContext(Item("a{}", Row({{"%s", common::DataTypeInt64}}))), IsOk());
  ASSERT_THAT(outer.AddToTypeContext(Item("b", Row({{"%s", common::DataTypeInt64}}))), IsOk());
  TypeContext inner = outer.GetNewCorrelatedTypeContext();
  // Names from the query are arguments of the message, never its format.
  EXPECT_THAT(Lookup(inner, {"%s"}),
              IsErrorWith(ErrorKind::kInvalidArgument,
                          "The reference to '%s' is ambiguous because it could reference multiple "
                          "tables: a{}, b."));
  // A name of the subquery's own level is not ambiguous with the outer ones.
  auto own = Row({{"%s", common::DataTypeBool}});
  ASSERT_THAT(inner.AddToTypeContext(Item("c", own)), IsOk());
  ExpectResolvesTo(inner, {"%s"}, ColumnOf(own, 0));
}

TEST(TypeContext, ResolvesPathNodes) {
  SqlParserOptions options;
  TypeContext context = NewTypeContext(options, nullptr);
  auto t = Row({{"a", common::DataTypeInt64}});
  ASSERT_THAT(context.AddToTypeContext(Item("t", t)), IsOk());
  auto found = context.GetPathType(*SplitPath("t.a"));
  ASSERT_THAT(found, IsOk());
  EXPECT_EQ(*found, ColumnOf(t, 0));
}

// The console supplies no parameter values: a statement is never refused
// because a parameter has none, wherever the parameter stands.
TEST(TypeContext, UnsuppliedParametersNeverRefuseAStatement) {
  testing::ExpectAccepted({
      "select * from unnest(@p)",
      "select v from unnest(@p) as v with offset as o where v like 'a' and o > 0",
      "select * from unnest(@p) as v join t on v = t.a",
      "select * from t where exists (select * from unnest(@p))",
      "select 1 in unnest(@p)",
      "select a from t where a not in unnest(@p)",
      "select @a in unnest(@b)",
      "select @p[offset(0)]",
      "select @p[ordinal(1)] + 1",
      "select case when @p then 1 else 2 end",
      "select case @p when 1 then 'a' end",
      "select @p between 1 and 2.5",
      "select [@p, 'a']",
      // Calls and arrays on such a parameter fit wherever it would.
      "select * from t where lower(b) = lower(@name)",
      "select * from t where ts > timestamp_sub(@p, interval 1 hour)",
      "select extract(year from @p) = 2020",
      "select if(true, @p, 1) + 1",
      "select 1 in unnest([@p])",
      "select x from unnest([@p]) as x where x = 1",
  });
  // Refusals for other reasons stay.
  testing::ExpectErrors({
      {"select @p[1]", 0, 7,
       "Your query attempts to access an array without using the offset() or ordinal() "
       "functions. Arrays can be referenced like 'array[offset(int64)]'."},
      {"select 'a' + @p", 0, 7,
       "Your query attempts to do an operation 'string + null', which is invalid because of the "
       "input types. Valid signatures for that operator are (int64 + int64), (float64 + int64), "
       "(int64 + float64), (float64 + float64)."},
      // A NULL is no parameter: a call on it is NULL, which no operator takes.
      {"select abs(NULL) + 1", 0, 7,
       "Your query attempts to do an operation 'null + int64', which is invalid because of the "
       "input types. Valid signatures for that operator are (int64 + int64), (float64 + int64), "
       "(int64 + float64), (float64 + float64)."},
  });
}

// A select alias is a name of its level once the select list is checked: in
// WHERE, GROUP BY, HAVING and ORDER BY, not in the select list itself.
TEST(TypeContext, OutputColumnsResolveAfterTheSelectList) {
  testing::ExpectAccepted({
      "select a as q from t where q > 1",
      "select a as Q, count(*) from t group by q having q > 1 order by Q",
  });
  testing::ExpectErrors({
      {"select a as q, q + 1 from t", 0, 15, "Could not find 'q'. Is it a column?"},
  });
}

}  // namespace
}  // namespace halvane::sql
