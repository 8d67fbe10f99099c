/*
 * Checks how a schema reply given as JSON is decoded into ServerDatabaseSchema and converted by
 * ToCommonType into DatabaseSchema records. TypeText, KeysText and Describe flatten those records
 * into one string, so each row of the Cases table is just an input plus an expected text or error
 * message; Tables, Columns and Column wrap a fragment in the surrounding schema. DecodeTable runs
 * every row through the text entry point and through both nlohmann value types, and Check compares
 * each outcome. Other tests cover malformed text, the nesting bound on types, whether converted
 * records are fresh, and when a schema counts as populated.
 */
#include "common/schema_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/builtin_schemas.h"
#include "common/matchers.h"

namespace halvane::common {
namespace {

using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;

// Raw fields of a type: base code, "(max)" or "(length)", "<element>",
// "{name:type,...}"; "-" for an absent type.
std::string TypeText(const DataTypePtr& t) {
  // A null pointer prints "-", so a column without a type shows as "c -".
  if (!t) return "-";
  // The base code is printed as a number, so any code, such as 99 or -7, prints as sent.
  std::string out = std::to_string(static_cast<int64_t>(t->BaseType));
  if (t->LengthMax) out += "(max)";
  // A length of 0 prints nothing, so a zero length and an absent one look alike; -1 prints "(-1)".
  if (t->Length != 0) out += "(" + std::to_string(t->Length) + ")";
  // Element types recurse: base 9 holding base 5 with length_max prints "9<5(max)>".
  if (t->ArrayType) out += "<" + TypeText(t->ArrayType) + ">";
  if (!t->StructTypes.empty()) {
    out += "{";
    for (size_t i = 0; i < t->StructTypes.size(); ++i) {
      if (i > 0) out += ",";
      // Field order is kept, and an empty name still prints its colon, as in "{a:3,:9<2>}".
      out += t->StructTypes[i]->Name + ":" + TypeText(t->StructTypes[i]->Type);
    }
    out += "}";
  }
  return out;
}

std::string KeysText(const std::vector<KeyPartPtr>& keys) {
  std::string out;
  // Each key adds a leading space, then '-' when DirectionDesc is set and '+' otherwise, giving "
  // SingerId+ Title-".
  for (const auto& k : keys) out += " " + k->ColumnName + (k->DirectionDesc ? "-" : "+");
  return out;
}

// "name|default tables|information tables", a schemata as "-" when absent or
// "[table;table]"; a table as "name(col type [nn], ...) pk(...) ...".
std::string Describe(const DatabaseSchema& s) {
  // An absent schemata prints "-" and a present one with no tables prints "[]", which is how the
  // "tables missing" row differs from "only a name".
  auto schemata = [](const SchemataPtr& sc) {
    if (!sc) return std::string("-");
    std::string out = "[";
    for (size_t ti = 0; ti < sc->Tables.size(); ++ti) {
      const auto& t = *sc->Tables[ti];
      if (ti > 0) out += ";";
      out += t.Name + "(";
      for (size_t ci = 0; ci < t.Columns.size(); ++ci) {
        const auto& c = *t.Columns[ci];
        out +=
            (ci > 0 ? ", " : "") + c.Name + " " + TypeText(c.DataType) + (c.NotNull ? " nn" : "");
      }
      out += ")";
      if (!t.PrimaryKey.empty()) out += " pk(" + KeysText(t.PrimaryKey) + ")";
      // The interleave part appears if either field is set, so a cascade flag with no parent name
      // still shows as "in( cascade)".
      if (!t.InterleaveName.empty() || t.InterleaveOnDeleteCascade) {
        out += " in(" + t.InterleaveName + (t.InterleaveOnDeleteCascade ? " cascade" : "") + ")";
      }
      for (const auto& i : t.SecondaryIndices) {
        // The table name comes from the index's own field, so an index whose reply omits it shows
        // "on :".
        out += " index(" + i->Name + " on " + i->TableName + ":" + KeysText(i->Keys);
        if (i->Unique) out += " unique";
        if (i->NullFiltered) out += " nf";
        for (const auto& name : i->Storing) out += " s:" + name;
        if (!i->Interleave.empty()) out += " in:" + i->Interleave;
        out += ")";
      }
    }
    return out + "]";
  };
  return s.Name + "|" + schemata(s.DefaultSchemata) + "|" + schemata(s.InformationSchemata);
}

// Wraps one table object (or list of table objects) into a schema.
std::string Tables(const std::string& tables) {
  return R"({"default_schemata":{"tables":[)" + tables + "]}}";
}
std::string Columns(const std::string& columns) {
  return Tables(R"({"name":"t","columns":[)" + columns + "]}");
}
// Column puts the type in table t, column c, so its error paths start with
// .default_schemata.tables[0].columns[0].data_type.
std::string Column(const std::string& data_type) {
  return Columns(R"({"name":"c","data_type":)" + data_type + "}");
}

// One row of the decode table; DecodeTable runs it against every decoder entry point.
struct Case {
  const char* label;
  std::string input;
  std::string want;  // Describe() of the converted schema, or the error message
  // When false, want is the whole message of a kInvalidArgument error.
  bool ok = true;
  // The outcome rests on the document order of keys that differ only in
  // case, which nlohmann::json does not keep.
  bool order_dependent = false;
};

// Every error path starts here, and the field path such as ".name" or
// ".default_schemata.tables[1]" follows it.
constexpr const char* kPrefix = "schema JSON: schema";

// In the "nulls are zero values" row, each null becomes an empty or zero field rather than an
// absent record. The table therefore prints as "( 0)": an empty table name, an empty column name
// and base type 0. Null entries in the tables, columns, keys, indices and storing lists are
// dropped, but a null struct field stays as a field with no name and no type. Keys match
// case-insensitively under Unicode folding, so the Kelvin sign U+212A matches "k", while "é" does
// not match "e".
std::vector<Case> Cases() {
  // The last-variant rows depend on order because nlohmann::json keeps keys sorted by bytes: for
  // {"Name":"first","NAME":"second"} it would visit "NAME" first and end on "first". An exact key
  // wins wherever it sits. Integers must be written with no fraction or exponent, so 5.0 and 5e0
  // fail. 9223372036854775808 still parses as an integer and fails the signed range, while a value
  // past the unsigned 64-bit range is reported as having a fraction or exponent. Booleans take
  // only true or false, not 0 or "true". Any mismatch fails the whole reply.
  return {
      // --- Valid replies.
      {"only a name", R"({"name":"db"})", "db|-|-"},
      {"empty object", "{}", "|-|-"},
      {"null schema", "null", "|-|-"},
      {"tables empty", R"({"default_schemata":{"tables":[]}})", "|[]|-"},
      {"tables missing", R"({"default_schemata":{}})", "|[]|-"},
      {"information schemata kept as sent",
       R"({"name":"x","information_schemata":{"tables":[{"name":"tables"}]}})", "x|-|[tables()]"},
      {"full table", Tables(R"({"name":"Albums","columns":[
                   {"name":"SingerId","data_type":{"base_type":3},"not_null":true},
                   {"name":"Title","data_type":{"base_type":5,"length":100}},
                   {"name":"Tags","data_type":{"base_type":9,"array_type":{"base_type":5,"length_max":true}}},
                   {"name":"Blob","data_type":{"base_type":6,"length":-1}}],
                 "primary_key":[{"column_name":"SingerId"},{"column_name":"Title","direction_desc":true}],
                 "interleave_name":"Singers","interleave_on_delete_cascade":true,
                 "secondary_indices":[{"name":"ByTitle","table_name":"Albums","unique":true,
                   "null_filtered":true,"keys":[{"column_name":"Title","direction_desc":false}],
                   "storing":["Tags","Blob"],"interleave":"Singers"}]})"),
       "|[Albums(SingerId 3 nn, Title 5(100), Tags 9<5(max)>, Blob 6(-1)) pk( SingerId+ Title-) "
       "in(Singers cascade) index(ByTitle on Albums: Title+ unique nf s:Tags s:Blob "
       "in:Singers)]|-"},
      {"struct fields in order",
       Column(R"({"base_type":10,"struct_types":[{"name":"a","type":{"base_type":3}},
                                                 {"name":"","type":{"base_type":9,"array_type":{"base_type":2}}}]})"),
       "|[t(c 10{a:3,:9<2>})]|-"},
      {"column without data_type", Columns(R"({"name":"c"})"), "|[t(c -)]|-"},
      {"base_type naming no type", Column(R"({"base_type":99})"), "|[t(c 99)]|-"},
      {"negative base_type", Column(R"({"base_type":-7})"), "|[t(c -7)]|-"},
      {"extreme lengths",
       Columns(R"({"name":"a","data_type":{"base_type":5,"length":9223372036854775807}},
                                     {"name":"b","data_type":{"base_type":5,"length":-9223372036854775808}})"),
       "|[t(a 5(9223372036854775807), b 5(-9223372036854775808))]|-"},
      {"indices null", Tables(R"({"name":"t","secondary_indices":null})"), "|[t()]|-"},
      {"indices empty", Tables(R"({"name":"t","secondary_indices":[]})"), "|[t()]|-"},
      {"key part without direction", Tables(R"({"name":"t","primary_key":[{"column_name":"a"}]})"),
       "|[t() pk( a+)]|-"},

      // --- Odd but accepted.
      {"nulls are zero values",
       R"({"name":null,"default_schemata":{"tables":[{"name":null,"columns":[{"name":null,
           "data_type":{"base_type":null,"array_type":null,"length_max":null,"length":null,
           "struct_types":null},"not_null":null}],"primary_key":null,"interleave_name":null,
           "interleave_on_delete_cascade":null}]},"information_schemata":null})",
       "|[( 0)]|-"},
      {"unknown keys ignored, whatever their type",
       R"({"name":"db","extra":[1,{"x":null}],"default_schemata":{"tables":[],"more":1.5}})",
       "db|[]|-"},
      {"key matched regardless of case",
       R"({"NAME":"db","Default_Schemata":{"TABLES":[{"Name":"t","COLUMNS":[{"nAmE":"c",
           "Data_Type":{"BASE_TYPE":3},"Not_Null":true}]}]}})",
       "db|[t(c 3 nn)]|-"},
      {"exact key wins over a case variant after it", R"({"name":"exact","NAME":"folded"})",
       "exact|-|-"},
      {"exact key wins over a case variant before it", R"({"NAME":"folded","name":"exact"})",
       "exact|-|-"},
      {"last case variant wins", R"({"Name":"first","NAME":"second"})", "second|-|-", true, true},
      {"last case variant wins, reversed", R"({"NAME":"first","Name":"second"})", "second|-|-",
       true, true},
      {"kelvin sign folds to k", Tables(R"({"name":"t","primary_\u212Aey":[{"column_name":"a"}]})"),
       "|[t() pk( a+)]|-"},
      {"look-alike key is not the key", R"({"nam\u00e9":"x"})", "|-|-"},
      {"null list entries skipped",
       Tables(R"(null,{"name":"t","columns":[null,{"name":"c"},null],"primary_key":[null],
                 "secondary_indices":[null,{"name":"i","keys":[null,{"column_name":"c"}],
                 "storing":[null,"c",null]}]},null)"),
       "|[t(c -) index(i on : c+ s:c)]|-"},
      {"null struct field kept as a field with no name and no type",
       Column(R"({"base_type":10,"struct_types":[null,{"name":"b","type":null}]})"),
       "|[t(c 10{:-,b:-})]|-"},

      // --- Type mismatches fail the whole reply.
      {"schema is an array", "[]", std::string(kPrefix) + ": expected an object, got array", false},
      {"schema is a string", R"("x")", std::string(kPrefix) + ": expected an object, got string",
       false},
      {"name is a number", R"({"name":5})",
       std::string(kPrefix) + ".name: expected a string, got number", false},
      {"default_schemata is an array", R"({"default_schemata":[]})",
       std::string(kPrefix) + ".default_schemata: expected an object, got array", false},
      {"tables is an object", R"({"default_schemata":{"tables":{}}})",
       std::string(kPrefix) + ".default_schemata.tables: expected an array, got object", false},
      {"table entry is a string", Tables(R"({"name":"t"},"u")"),
       std::string(kPrefix) + ".default_schemata.tables[1]: expected an object, got string", false},
      {"length is a string", Columns(R"({"name":"a"},{"name":"b","data_type":{"length":"10"}})"),
       std::string(kPrefix) +
           ".default_schemata.tables[0].columns[1].data_type.length: expected an integer, got "
           "string",
       false},
      {"base_type with a fraction", Column(R"({"base_type":5.0})"),
       std::string(kPrefix) +
           ".default_schemata.tables[0].columns[0].data_type.base_type: expected an integer, got "
           "a number with a fraction or exponent",
       false},
      {"base_type with an exponent", Column(R"({"base_type":5e0})"),
       std::string(kPrefix) +
           ".default_schemata.tables[0].columns[0].data_type.base_type: expected an integer, got "
           "a number with a fraction or exponent",
       false},
      {"base_type as boolean", Column(R"({"base_type":true})"),
       std::string(kPrefix) +
           ".default_schemata.tables[0].columns[0].data_type.base_type: expected an integer, got "
           "boolean",
       false},
      {"length past int64", Column(R"({"length":9223372036854775808})"),
       std::string(kPrefix) +
           ".default_schemata.tables[0].columns[0].data_type.length: integer out of the signed "
           "64-bit range",
       false},
      {"length past uint64", Column(R"({"length":99999999999999999999999})"),
       std::string(kPrefix) +
           ".default_schemata.tables[0].columns[0].data_type.length: expected an integer, got a "
           "number with a fraction or exponent",
       false},
      {"bool given 0", Columns(R"({"name":"c","not_null":0})"),
       std::string(kPrefix) +
           ".default_schemata.tables[0].columns[0].not_null: expected a boolean, got number",
       false},
      {"bool given text", Tables(R"({"interleave_on_delete_cascade":"true"})"),
       std::string(kPrefix) +
           ".default_schemata.tables[0].interleave_on_delete_cascade: expected a boolean, got "
           "string",
       false},
      {"storing entry is a number", Tables(R"({"secondary_indices":[{"storing":["a",5]}]})"),
       std::string(kPrefix) +
           ".default_schemata.tables[0].secondary_indices[0].storing[1]: expected a string, got "
           "number",
       false},
      {"struct field is a number", Column(R"({"struct_types":[1]})"),
       std::string(kPrefix) +
           ".default_schemata.tables[0].columns[0].data_type.struct_types[0]: expected an "
           "object, got number",
       false},
      {"data_type is an array", Column("[]"),
       std::string(kPrefix) +
           ".default_schemata.tables[0].columns[0].data_type: expected an object, got array",
       false},
      {"mismatch under a case-variant key", Column(R"({"LENGTH":"1"})"),
       std::string(kPrefix) +
           ".default_schemata.tables[0].columns[0].data_type.length: expected an integer, got "
           "string",
       false},
      {"mismatch after valid tables", Tables(R"({"name":"a"},{"name":"b","columns":7})"),
       std::string(kPrefix) + ".default_schemata.tables[1].columns: expected an array, got number",
       false},
  };
}

// A failing row must give kInvalidArgument with exactly the expected message; a passing row is
// converted and flattened with Describe.
void Check(const Case& c, const Result<ServerDatabaseSchema>& r) {
  if (!c.ok) {
    EXPECT_THAT(r, IsErrorWith(ErrorKind::kInvalidArgument, c.want));
    return;
  }
  // The ASSERT returns from Check before a failed result can be dereferenced.
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(Describe(*r->ToCommonType()), c.want);
}

TEST(ServerDatabaseSchema, DecodeTable) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.label);
    {
      SCOPED_TRACE("text");
      Check(c, ServerDatabaseSchemaFromText(c.input));
    }
    {
      SCOPED_TRACE("ordered_json");
      // ordered_json keeps document order, so even the order-dependent rows hold here.
      Check(c, ServerDatabaseSchemaFromJson(nlohmann::ordered_json::parse(c.input)));
    }
    // nlohmann::json stores object keys in sorted order, which can change which case variant comes
    // last.
    if (!c.order_dependent) {
      SCOPED_TRACE("json");
      Check(c, ServerDatabaseSchemaFromJson(nlohmann::json::parse(c.input)));
    }
  }
}

TEST(ServerDatabaseSchema, RepeatedExactKeyTakesTheLastValue) {
  // Both exact "name" keys beat the "NAME" variant between them, and of the two, the later one
  // ("c") wins.
  auto r = ServerDatabaseSchemaFromText(R"({"name":"a","NAME":"b","name":"c"})");
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->Name, "c");
}

TEST(ServerDatabaseSchema, NotJsonText) {
  // Empty text, an unclosed object, a trailing comma, an invalid byte 0xff inside a string and a
  // cut-off literal all give the same message.
  for (const char* text : {"", "{", R"({"name":"a",})", "{\"name\":\"\xff\"}", "nul"}) {
    SCOPED_TRACE(text);
    EXPECT_THAT(ServerDatabaseSchemaFromText(text),
                IsErrorWith(ErrorKind::kInvalidArgument, "schema JSON: not valid JSON"));
  }
}

// A type nested `depth` levels deep through array_type, or through
// struct_types when `structs`.
std::string NestedType(int depth, bool structs) {
  // depth counts every type, including the innermost base 3, so depth-1 wrappers are opened. For
  // example, depth 2 with arrays gives {"base_type":9,"array_type":{"base_type":3}}.
  std::string open, close;
  for (int i = 0; i < depth - 1; ++i) {
    open += structs ? R"({"base_type":10,"struct_types":[{"name":"f","type":)"
                    : R"({"base_type":9,"array_type":)";
    close += structs ? "}]}" : "}";
  }
  return open + R"({"base_type":3})" + close;
}

TEST(ServerDatabaseSchema, TypeNestingIsBounded) {
  // The error names the path to the level past the bound.
  auto too_deep = [](bool structs) {
    std::string path = "schema JSON: schema.default_schemata.tables[0].columns[0].data_type";
    // The 101st type lies 100 steps below data_type, so its path repeats the step 100 times.
    for (int i = 0; i < 100; ++i) path += structs ? ".struct_types[0].type" : ".array_type";
    return path + ": data types nest more than 100 levels deep";
  };
  // Both nesting routes share the same bound of 100 levels.
  for (bool structs : {false, true}) {
    SCOPED_TRACE(structs ? "struct_types" : "array_type");
    // 100 levels is the deepest type that is accepted.
    auto fine = ServerDatabaseSchemaFromText(Column(NestedType(100, structs)));
    ASSERT_THAT(fine, IsOk());
    auto schema = fine->ToCommonType();
    int depth = 0;
    // Walks the converted chain until the null below the innermost type, to show that none of the
    // 100 levels was dropped.
    for (auto t = schema->DefaultSchemata->Tables[0]->Columns[0]->DataType; t;
         t = structs ? (t->StructTypes.empty() ? nullptr : t->StructTypes[0]->Type)
                     : t->ArrayType) {
      ++depth;
    }
    EXPECT_EQ(depth, 100);

    EXPECT_THAT(ServerDatabaseSchemaFromText(Column(NestedType(101, structs))),
                IsErrorWith(ErrorKind::kInvalidArgument, too_deep(structs)));
  }
  // Far deeper than any stack would take unbounded.
  EXPECT_THAT(ServerDatabaseSchemaFromText(Column(NestedType(50000, false))),
              IsErrorWith(ErrorKind::kInvalidArgument, too_deep(false)));
}

TEST(ServerDatabaseSchema, ToCommonTypeBuildsFreshRecords) {
  auto r = ServerDatabaseSchemaFromText(
      Tables(R"({"name":"t","columns":[{"name":"c","data_type":{"base_type":5}}]})"));
  ASSERT_THAT(r, IsOk());
  // Two conversions of one decoded reply must not share any record, so changing one schema leaves
  // the other alone.
  auto a = r->ToCommonType();
  auto b = r->ToCommonType();
  ASSERT_NE(a, b);
  EXPECT_NE(a->DefaultSchemata, b->DefaultSchemata);
  EXPECT_NE(a->DefaultSchemata->Tables[0], b->DefaultSchemata->Tables[0]);
  EXPECT_NE(a->DefaultSchemata->Tables[0]->Columns[0]->DataType,
            b->DefaultSchemata->Tables[0]->Columns[0]->DataType);
  // Usable as any schema: the record is owned, lookups fold case.
  EXPECT_EQ(a->GetCurrentSchema(), a);
  auto t = a->GetTableFromName("T", ExecutionContext());
  ASSERT_THAT(t, IsOk());
  EXPECT_EQ(*t, a->DefaultSchemata->Tables[0]);
}

TEST(ServerDatabaseSchema, PopulatedOnlyWithBothSchemata) {
  struct Row {
    const char* input;
    bool populated;
  };
  // Only the last row has both schemata objects, and only that row is populated, even though its
  // information tables are null and its default schemata has no tables list.
  for (const Row& row : {
           Row{R"({"name":"db"})", false},
           Row{R"({"default_schemata":{"tables":[]}})", false},
           Row{R"({"information_schemata":{}})", false},
           Row{R"({"default_schemata":{},"information_schemata":{"tables":null}})", true},
       }) {
    SCOPED_TRACE(row.input);
    auto r = ServerDatabaseSchemaFromText(row.input);
    ASSERT_THAT(r, IsOk());
    auto schema = r->ToCommonType();
    EXPECT_EQ(schema->IsPopulated(), row.populated);
    // The built-in information tables never stand in for the reply's.
    EXPECT_NE(schema->InformationSchemata, InformationSchemata());
  }
}

}  // namespace
}  // namespace halvane::common
