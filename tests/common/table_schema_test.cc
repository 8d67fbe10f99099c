/*
 * Checks the table records in common/table_schema.h: their hashes, case-insensitive lookups of
 * columns and indices, adding and dropping indices, applying ALTER TABLE changes, deep copying,
 * and building a struct type from column definitions. Sample builds one fixed table, and every
 * test starts from a fresh one before changing it and comparing hashes or records. Key, Index and
 * Alter are small builders for the records the tests need. A column with no type is covered as
 * well.
 */
#include "common/table_schema.h"

#include <gtest/gtest.h>

#include "common/matchers.h"

namespace halvane::common {
namespace {

using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::testing::ElementsAre;

KeyPartPtr Key(std::string name, bool desc = false) {
  auto k = std::make_shared<KeyPart>();
  k->ColumnName = std::move(name);
  k->DirectionDesc = desc;
  return k;
}

IndexSchemaPtr Index(std::string name, std::string table) {
  auto i = std::make_shared<IndexSchema>();
  i->Name = std::move(name);
  i->TableName = std::move(table);
  return i;
}

// t (id int64 not null, name string(10)) primary key (id),
// interleave in parent "parent" on delete cascade, index by_name.
TableSchemaPtr Sample() {
  auto t = std::make_shared<TableSchema>();
  t->Name = "t";
  // Column id is built by NewColDef with NotNull set; column name is a nullable string of length
  // 10.
  t->Columns = {NewColDef("id", DataTypeInt64, true),
                std::make_shared<ColumnDefinition>(
                    ColumnDefinition{"name", NewDataTypeString(DataTypeString, false, 10), false})};
  t->PrimaryKey = {Key("id")};
  t->InterleaveName = "parent";
  t->InterleaveOnDeleteCascade = true;
  auto i = Index("by_name", "t");
  i->Unique = true;
  i->Keys = {Key("name", true)};
  i->Storing = {"id"};
  t->SecondaryIndices = {i};
  return t;
}

// def and name serve different alteration types: add and alter read the definition, and drop reads
// the name.
TableAlteration Alter(int64_t type, ColumnDefinitionPtr def = nullptr, std::string name = "") {
  TableAlteration a;
  a.Type = type;
  a.ColumnDefinition = std::move(def);
  a.ColumnName = std::move(name);
  return a;
}

// Expected values computed independently with a reference FNV-1a.
TEST(TableRecords, Hashes) {
  // These values pin the exact hash, so any change to which fields are hashed, or in what order,
  // fails here.
  EXPECT_EQ(Key("id")->GetHash(), 0xb33d5b81fbd2e115ULL);
  EXPECT_EQ(Key("id", true)->GetHash(), 0xc8699c562af1d90bULL);
  EXPECT_EQ(NewColDef("id", DataTypeInt64, true)->GetHash(), 0xda81be9db0466367ULL);
  auto t = Sample();
  EXPECT_EQ(t->SecondaryIndices[0]->GetHash(), 0xfb91150f1b3c41cbULL);
  EXPECT_EQ(t->GetHash(), 0xbb0c2cb5c659bf70ULL);
  EXPECT_EQ(Alter(TableAlterationTypeDropColumn, nullptr, "name").GetHash(), 0x97c8a921b2afa369ULL);
  EXPECT_EQ(
      Alter(TableAlterationTypeAddColumn, NewColumnDefinition("x", DataTypeFloat64)).GetHash(),
      0x293c796697234252ULL);
}

TEST(TableSchema, HashTracksContentButNotName) {
  const uint64_t base = Sample()->GetHash();
  struct Case {
    const char* label;
    void (*change)(TableSchema&);
    bool same;
  };
  const Case cases[] = {
      {"rename", [](TableSchema& t) { t.Name = "other"; }, true},
      {"flip cascade", [](TableSchema& t) { t.InterleaveOnDeleteCascade = false; }, false},
      {"reorder columns", [](TableSchema& t) { std::swap(t.Columns[0], t.Columns[1]); }, false},
      {"add storing", [](TableSchema& t) { t.SecondaryIndices[0]->Storing.push_back("x"); }, false},
      {"max length", [](TableSchema& t) { t.Columns[1]->DataType->LengthMax = true; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto t = Sample();
    c.change(*t);
    // Each case starts from a fresh Sample, so changes don't pile up.
    EXPECT_EQ(t->GetHash() == base, c.same);
  }
}

TEST(TableSchema, Lookups) {
  auto t = Sample();
  t->Columns.push_back(
      NewColumnDefinition("\xC3\xA9"
                          "cole",
                          DataTypeDate));  // école
  // Column lookups fold case, including the two-byte É against é.
  EXPECT_EQ(t->GetColumn("ID"), t->Columns[0]);
  EXPECT_EQ(t->GetColumn("\xC3\x89"
                         "COLE"),
            t->Columns[2]);  // ÉCOLE
  EXPECT_EQ(t->GetColumn("missing"), nullptr);
  EXPECT_TRUE(t->ColumnIsNotNull("Id"));
  EXPECT_FALSE(t->ColumnIsNotNull("name"));
  // A column that doesn't exist reads as false rather than failing.
  EXPECT_FALSE(t->ColumnIsNotNull("missing"));
  EXPECT_TRUE(t->ColumnInPrimaryKey("ID"));
  EXPECT_FALSE(t->ColumnInPrimaryKey("name"));
  EXPECT_EQ(t->GetIndex("BY_NAME"), t->SecondaryIndices[0]);
  EXPECT_EQ(t->GetIndex("other"), nullptr);
  // Names come back in their stored spelling and in column order.
  EXPECT_THAT(t->GetColumnNames(), ElementsAre("id", "name",
                                               "\xC3\xA9"
                                               "cole"));
  EXPECT_THAT(t->GetPrimaryKeyNames(), ElementsAre("id"));
}

TEST(TableSchema, AddAndDropIndex) {
  auto t = Sample();
  auto again = Index("By_Name", "t");
  // The duplicate check ignores case, and the message names the index being added.
  EXPECT_THAT(t->AddIndex(again),
              IsErrorWith(ErrorKind::kAlreadyExists, "Index By_Name already exists."));
  EXPECT_EQ(t->SecondaryIndices.size(), 1u);

  auto second = Index("second", "t");
  auto third = Index("third", "t");
  ASSERT_THAT(t->AddIndex(second), IsOk());
  ASSERT_THAT(t->AddIndex(third), IsOk());
  EXPECT_EQ(t->GetIndex("second"), second);  // stored as given, not copied

  // Dropping matches case-insensitively and reports whether anything was removed; the second call
  // finds nothing.
  EXPECT_TRUE(t->DropIndexByName("SECOND"));
  EXPECT_FALSE(t->DropIndexByName("second"));
  ASSERT_EQ(t->SecondaryIndices.size(), 2u);
  // The remaining indices keep their order.
  EXPECT_EQ(t->SecondaryIndices[0]->Name, "by_name");
  EXPECT_EQ(t->SecondaryIndices[1], third);
}

TEST(TableSchema, AlterationErrorsLeaveTableUnchanged) {
  struct Case {
    const char* label;
    TableAlteration alter;
    ErrorKind kind;
    const char* message;
  };
  const Case cases[] = {
      {"add existing column in another case",
       Alter(TableAlterationTypeAddColumn, NewColumnDefinition("NAME", DataTypeBool)),
       ErrorKind::kAlreadyExists, "A column named 'NAME' already exists."},
      {"alter missing column",
       Alter(TableAlterationTypeAlterColumn, NewColumnDefinition("Nope", DataTypeBool)),
       ErrorKind::kNotFound, "Could not find column named 'Nope'."},
      {"drop missing column", Alter(TableAlterationTypeDropColumn, nullptr, "Nope"),
       ErrorKind::kNotFound, "Could not find column named 'Nope'."},
      {"add without definition", Alter(TableAlterationTypeAddColumn), ErrorKind::kInternal,
       "ALTER TABLE change without a column definition"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto t = Sample();
    const uint64_t before = t->GetHash();
    // Each failing alteration must leave the table's hash as it was.
    EXPECT_THAT(t->ApplyTableAlteration(c.alter), IsErrorWith(c.kind, c.message));
    EXPECT_EQ(t->GetHash(), before);
  }

  auto flat = Sample();
  // With no interleave parent, SetOnDelete is refused and the cascade flag stays true.
  flat->InterleaveName.clear();
  TableAlteration set = Alter(TableAlterationTypeSetOnDelete);
  set.OnDeleteCascade = false;
  EXPECT_THAT(flat->ApplyTableAlteration(set),
              IsErrorWith(ErrorKind::kInvalidArgument,
                          "Cannot change ON DELETE on a non-interleaved table."));
  EXPECT_TRUE(flat->InterleaveOnDeleteCascade);
}

TEST(TableSchema, AlterationsApply) {
  auto t = Sample();
  auto added = NewColDef("extra", DataTypeBool, true);
  ASSERT_THAT(t->ApplyTableAlteration(Alter(TableAlterationTypeAddColumn, added)), IsOk());
  EXPECT_THAT(t->GetColumnNames(), ElementsAre("id", "name", "extra"));
  EXPECT_EQ(t->Columns[2], added);  // the alteration's own record

  auto redefined = NewColDef("NAME", DataTypeBytes, true);
  // The lookup of "NAME" folds case; the type and NotNull come from the new definition.
  ASSERT_THAT(t->ApplyTableAlteration(Alter(TableAlterationTypeAlterColumn, redefined)), IsOk());
  EXPECT_EQ(t->Columns[1]->Name, "name");  // keeps its name and position
  EXPECT_EQ(t->Columns[1]->DataType, redefined->DataType);
  EXPECT_TRUE(t->Columns[1]->NotNull);

  // Dropping a key column leaves the key alone.
  ASSERT_THAT(t->ApplyTableAlteration(Alter(TableAlterationTypeDropColumn, nullptr, "ID")), IsOk());
  EXPECT_THAT(t->GetColumnNames(), ElementsAre("name", "extra"));
  EXPECT_THAT(t->GetPrimaryKeyNames(), ElementsAre("id"));

  TableAlteration set = Alter(TableAlterationTypeSetOnDelete);
  // SetOnDelete applies to an interleaved table and here clears cascade.
  set.OnDeleteCascade = false;
  ASSERT_THAT(t->ApplyTableAlteration(set), IsOk());
  EXPECT_FALSE(t->InterleaveOnDeleteCascade);

  const uint64_t before = t->GetHash();
  // An alteration of type 4 with both fields set succeeds and changes nothing that the hash
  // covers.
  EXPECT_THAT(t->ApplyTableAlteration(Alter(4, NewColumnDefinition("z", DataTypeBool), "name")),
              IsOk());
  EXPECT_EQ(t->GetHash(), before);
}

TEST(TableSchema, CopyIsIndependent) {
  auto src = Sample();
  auto copy = src->Copy();
  // The copy hashes the same but holds new records at each level.
  EXPECT_EQ(copy->GetHash(), src->GetHash());
  EXPECT_EQ(copy->Name, src->Name);
  EXPECT_NE(copy->Columns[0], src->Columns[0]);
  EXPECT_NE(copy->SecondaryIndices[0], src->SecondaryIndices[0]);

  copy->Columns[1]->DataType->Length = 99;
  copy->SecondaryIndices[0]->Storing.push_back("name");
  copy->SecondaryIndices[0]->Keys[0]->DirectionDesc = false;
  copy->PrimaryKey[0]->ColumnName = "other";
  // Edits to the copy's type, index storing, index key and primary key leave the source unchanged,
  // and the source's hash still equals a fresh Sample's.
  EXPECT_EQ(src->Columns[1]->DataType->Length, 10);
  EXPECT_THAT(src->SecondaryIndices[0]->Storing, ElementsAre("id"));
  EXPECT_TRUE(src->SecondaryIndices[0]->Keys[0]->DirectionDesc);
  EXPECT_EQ(src->PrimaryKey[0]->ColumnName, "id");
  EXPECT_EQ(src->GetHash(), Sample()->GetHash());
}

TEST(TableSchema, ColumnDefinitionsToStructShares) {
  auto t = Sample();
  auto row = ColumnDefinitionsToStruct(t->Columns);
  // The row is a struct type with one field per column, in column order.
  ASSERT_EQ(row->BaseType, DataTypeStruct);
  ASSERT_EQ(row->StructTypes.size(), 2u);
  EXPECT_EQ(row->StructTypes[1]->Name, "name");
  // The field shares the column's type record rather than copying it.
  EXPECT_EQ(row->StructTypes[1]->Type, t->Columns[1]->DataType);
  // ErrorString lists the field types without names; with no fields it is just "struct".
  EXPECT_EQ(row->ErrorString(), "struct<int64, string>");
  EXPECT_EQ(ColumnDefinitionsToStruct({})->ErrorString(), "struct");

  // A field handed on (to a query's output row) outlives the row; a missing
  // column record is skipped.
  t->Columns.insert(t->Columns.begin(), nullptr);
  // The row is a temporary, destroyed after this line, yet the field stays usable through its own
  // pointer.
  StructTypePtr field = ColumnDefinitionsToStruct(t->Columns)->StructTypes.back();
  EXPECT_EQ(field->Name, "name");
  EXPECT_EQ(field->Type, t->Columns[2]->DataType);
  // The leading null column adds no field, so two fields remain.
  EXPECT_EQ(ColumnDefinitionsToStruct(t->Columns)->StructTypes.size(), 2u);
}

TEST(TableSchema, AbsentColumnType) {
  // A schema reply may omit a column's type; nothing may stop on it.
  auto t = Sample();
  t->Columns[0]->DataType = nullptr;
  // Copy keeps a null type as null.
  EXPECT_EQ(t->Copy()->Columns[0]->DataType, nullptr);
  // A null type hashes the same as DataTypeNone.
  EXPECT_EQ(t->Columns[0]->GetHash(), NewColDef("id", DataTypeNone, true)->GetHash());
  // ErrorString leaves an empty slot for the missing type.
  EXPECT_EQ(ColumnDefinitionsToStruct(t->Columns)->ErrorString(), "struct<, string>");
}

}  // namespace
}  // namespace halvane::common
