/*
 * Gives the table records deep copies, seeded hashes, name lookup and in-place edits. Every name
 * search goes through FindFolded, which scans linearly, passes over null entries and returns the
 * first match, so among duplicate folded names the earliest record wins. Each GetHash starts from
 * its own seed and folds in the scalar fields and then each non-null child hash in turn. AddIndex,
 * DropIndexByName and ApplyTableAlteration change the shared records themselves.
 * ColumnDefinitionsToStruct builds a row type whose fields all live in one allocation.
 */
#include "common/table_schema.h"

#include <algorithm>
#include <utility>

#include "common/fatal.h"
#include "common/format.h"
#include "common/hash.h"
#include "common/utf8.h"

namespace halvane::common {
namespace {

constexpr uint64_t kKeyPartSeed = 0x0c65963cd38a8db5ULL;
constexpr uint64_t kColumnDefinitionSeed = 0xb1dccc8a844d497bULL;
constexpr uint64_t kIndexSchemaSeed = 0x9166ea7fb7904d28ULL;
constexpr uint64_t kTableSchemaSeed = 0xd0d5b167244f5cb0ULL;
constexpr uint64_t kTableAlterationSeed = 0xc5ce21722ae7227dULL;

uint64_t Fold(uint64_t h, uint64_t v) { return HashCombine({h, v}); }

// Index of the first record whose name folds equal to `name`; npos when none.
template <typename Records, typename NameOf>
size_t FindFolded(const Records& records, std::string_view name, NameOf name_of) {
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i] && EqualFold(name_of(*records[i]), name)) return i;
  }
  // std::string::npos is the not-found marker for every caller, and each caller checks for it
  // before indexing.
  return std::string::npos;
}

size_t FindColumn(const std::vector<ColumnDefinitionPtr>& columns, std::string_view name) {
  return FindFolded(columns, name,
                    [](const ColumnDefinition& c) -> const std::string& { return c.Name; });
}

size_t FindIndex(const std::vector<IndexSchemaPtr>& indexes, std::string_view name) {
  return FindFolded(indexes, name,
                    [](const IndexSchema& i) -> const std::string& { return i.Name; });
}

}  // namespace

// ---------------------------------------------------------------------------
// ColumnDefinition, KeyPart, IndexSchema, TableAlteration

ColumnDefinitionPtr ColumnDefinition::Copy() const {
  auto out = std::make_shared<ColumnDefinition>();
  out->Name = Name;
  // An absent DataType stays absent in the copy. A present one is duplicated through its own Copy,
  // not shared.
  if (DataType) out->DataType = DataType->Copy();
  out->NotNull = NotNull;
  return out;
}

uint64_t ColumnDefinition::GetHash() const {
  return HashCombine(
      {kColumnDefinitionSeed, HashString(Name), HashDataType(DataType), HashBool(NotNull)});
}

KeyPartPtr KeyPart::Copy() const {
  auto out = std::make_shared<KeyPart>();
  out->ColumnName = ColumnName;
  out->DirectionDesc = DirectionDesc;
  return out;
}

uint64_t KeyPart::GetHash() const {
  return HashCombine({kKeyPartSeed, HashString(ColumnName), HashBool(DirectionDesc)});
}

IndexSchemaPtr IndexSchema::Copy() const {
  auto out = std::make_shared<IndexSchema>();
  out->Name = Name;
  out->TableName = TableName;
  out->Unique = Unique;
  out->NullFiltered = NullFiltered;
  out->Keys.reserve(Keys.size());
  // Null key parts stay null in the copy, so positions match the original. Storing and Interleave
  // are plain strings and are copied by value.
  for (const auto& k : Keys) out->Keys.push_back(k ? k->Copy() : nullptr);
  out->Storing = Storing;
  out->Interleave = Interleave;
  return out;
}

uint64_t IndexSchema::GetHash() const {
  // Scalars go in first, then each non-null key part, then each STORING name, in order. A null key
  // part adds nothing, so two indexes that differ only by null entries hash alike.
  uint64_t h = HashCombine({kIndexSchemaSeed, HashString(Name), HashString(TableName),
                            HashBool(Unique), HashBool(NullFiltered), HashString(Interleave)});
  for (const auto& k : Keys) {
    if (k) h = Fold(h, k->GetHash());
  }
  for (const auto& s : Storing) h = Fold(h, HashString(s));
  return h;
}

uint64_t TableAlteration::GetHash() const {
  uint64_t h = HashCombine(
      {kTableAlterationSeed, HashInt(Type), HashString(ColumnName), HashBool(OnDeleteCascade)});
  // Only add and alter carry a definition. Drop and set-on-delete hash from Type, ColumnName and
  // the flag alone.
  if (ColumnDefinition) h = Fold(h, ColumnDefinition->GetHash());
  return h;
}

// ---------------------------------------------------------------------------
// TableSchema

TableSchemaPtr TableSchema::Copy() const {
  auto out = std::make_shared<TableSchema>();
  out->Name = Name;
  out->Columns.reserve(Columns.size());
  // Each child vector is rebuilt entry by entry with nulls kept in place. The copy therefore
  // shares no column, key or index record with the original, and later edits to one do not reach
  // the other.
  for (const auto& c : Columns) out->Columns.push_back(c ? c->Copy() : nullptr);
  out->PrimaryKey.reserve(PrimaryKey.size());
  for (const auto& k : PrimaryKey) out->PrimaryKey.push_back(k ? k->Copy() : nullptr);
  out->InterleaveName = InterleaveName;
  out->InterleaveOnDeleteCascade = InterleaveOnDeleteCascade;
  out->SecondaryIndices.reserve(SecondaryIndices.size());
  for (const auto& i : SecondaryIndices) out->SecondaryIndices.push_back(i ? i->Copy() : nullptr);
  return out;
}

uint64_t TableSchema::GetHash() const {
  uint64_t h = kTableSchemaSeed;
  for (const auto& c : Columns) {
    if (c) h = Fold(h, c->GetHash());
  }
  for (const auto& k : PrimaryKey) {
    if (k) h = Fold(h, k->GetHash());
  }
  // The interleave pair is combined after the columns and key parts and before the indexes. Null
  // children are skipped at every stage.
  h = HashCombine({h, HashString(InterleaveName), HashBool(InterleaveOnDeleteCascade)});
  for (const auto& i : SecondaryIndices) {
    if (i) h = Fold(h, i->GetHash());
  }
  return h;
}

ColumnDefinitionPtr TableSchema::GetColumn(std::string_view name) const {
  const size_t i = FindColumn(Columns, name);
  // Returns the stored pointer itself, so edits made through it change this table.
  return i == std::string::npos ? nullptr : Columns[i];
}

std::vector<std::string> TableSchema::GetColumnNames() const {
  std::vector<std::string> out;
  out.reserve(Columns.size());
  for (const auto& c : Columns) {
    // Null column slots are left out, so the result can be shorter than Columns and its positions
    // need not match Columns indexes.
    if (c) out.push_back(c->Name);
  }
  return out;
}

std::vector<std::string> TableSchema::GetPrimaryKeyNames() const {
  std::vector<std::string> out;
  out.reserve(PrimaryKey.size());
  for (const auto& k : PrimaryKey) {
    if (k) out.push_back(k->ColumnName);
  }
  return out;
}

bool TableSchema::ColumnInPrimaryKey(std::string_view name) const {
  // Uses the same folded comparison as column lookup, so "ID" matches a key part named "id". It
  // does not check that the column exists in Columns.
  return FindFolded(PrimaryKey, name, [](const KeyPart& k) -> const std::string& {
           return k.ColumnName;
         }) != std::string::npos;
}

bool TableSchema::ColumnIsNotNull(std::string_view name) const {
  const ColumnDefinitionPtr c = GetColumn(name);
  // A null column slot and a missing column both give false.
  return c && c->NotNull;
}

IndexSchemaPtr TableSchema::GetIndex(std::string_view name) const {
  const size_t i = FindIndex(SecondaryIndices, name);
  return i == std::string::npos ? nullptr : SecondaryIndices[i];
}

Status TableSchema::AddIndex(IndexSchemaPtr index) {
  // A null index stops the process instead of returning a Status.
  if (!index) Fatal("nil index");
  // The duplicate check folds case, so adding "IdxA" fails while "idxa" is present. The message
  // uses the new index's spelling.
  if (GetIndex(index->Name)) {
    return Error::AlreadyExists(Format("Index {} already exists.", index->Name));
  }
  SecondaryIndices.push_back(std::move(index));
  return OkStatus();
}

bool TableSchema::DropIndexByName(std::string_view name) {
  const size_t i = FindIndex(SecondaryIndices, name);
  if (i == std::string::npos) return false;
  // The size_t position becomes a signed iterator offset. Only the first folded match is erased.
  SecondaryIndices.erase(SecondaryIndices.begin() + static_cast<ptrdiff_t>(i));
  return true;
}

Status TableSchema::ApplyTableAlteration(const TableAlteration& alter) {
  // Validation runs in a separate pass before anything changes, so a missing definition returns an
  // error and leaves the table untouched.
  switch (alter.Type) {
    case TableAlterationTypeAddColumn:
    case TableAlterationTypeAlterColumn:
      // The DDL builder always sets the definition for these two kinds.
      if (!alter.ColumnDefinition) {
        return Error::Internal("ALTER TABLE change without a column definition");
      }
      break;
    default:
      break;
  }

  switch (alter.Type) {
    case TableAlterationTypeAddColumn: {
      const auto& def = alter.ColumnDefinition;
      // The duplicate test is case-folded. On success the alteration's own pointer is stored, so
      // the alteration and the table share that column record from then on.
      if (GetColumn(def->Name)) {
        return Error::AlreadyExists(Format("A column named '{}' already exists.", def->Name));
      }
      Columns.push_back(def);
      return OkStatus();
    }
    case TableAlterationTypeAlterColumn: {
      const auto& def = alter.ColumnDefinition;
      // The column keeps its stored name; only the type and the NOT NULL flag are replaced. The
      // new DataType pointer is shared with the alteration, not copied. Because the record is
      // edited in place, every holder of this column pointer sees the change.
      const ColumnDefinitionPtr c = GetColumn(def->Name);
      if (!c) return Error::NotFound(Format("Could not find column named '{}'.", def->Name));
      c->DataType = def->DataType;
      c->NotNull = def->NotNull;
      return OkStatus();
    }
    case TableAlterationTypeDropColumn: {
      // Drop reads ColumnName, not ColumnDefinition. Only Columns changes here; PrimaryKey and
      // SecondaryIndices are not consulted.
      const size_t i = FindColumn(Columns, alter.ColumnName);
      if (i == std::string::npos) {
        return Error::NotFound(Format("Could not find column named '{}'.", alter.ColumnName));
      }
      Columns.erase(Columns.begin() + static_cast<ptrdiff_t>(i));
      return OkStatus();
    }
    case TableAlterationTypeSetOnDelete:
      // An empty InterleaveName means the table has no parent, so there is no ON DELETE action to
      // set.
      if (InterleaveName.empty()) {
        return Error::InvalidArgument("Cannot change ON DELETE on a non-interleaved table.");
      }
      InterleaveOnDeleteCascade = alter.OnDeleteCascade;
      return OkStatus();
    default:
      // A Type outside the four constants reaches this branch and leaves the table as it is.
      return OkStatus();
  }
}

// ---------------------------------------------------------------------------
// Constructors

ColumnDefinitionPtr NewColDef(std::string name, BaseDataType type, bool not_null) {
  auto out = std::make_shared<ColumnDefinition>();
  out->Name = std::move(name);
  out->DataType = NewDataType(type);
  out->NotNull = not_null;
  return out;
}

ColumnDefinitionPtr NewColumnDefinition(std::string name, BaseDataType type) {
  return NewColDef(std::move(name), type, false);
}

DataTypePtr ColumnDefinitionsToStruct(std::span<const ColumnDefinitionPtr> columns) {
  auto out = NewDataType(DataTypeStruct);
  out->StructTypes.reserve(columns.size());
  // Every FROM item of every parse makes one: the fields share one allocation,
  // each handle owning the block.
  const auto fields = std::make_shared<StructType[]>(columns.size());
  size_t i = 0;
  for (const auto& c : columns) {
    // Null columns are skipped after their slots have been allocated. With 3 columns of which one
    // is null, the block holds 3 StructType objects, the struct gets 2 fields, and the last slot
    // stays default and unused.
    if (!c) continue;
    StructType& field = fields[i++];
    field.Name = c->Name;
    // The field holds the column's DataType pointer itself, so later in-place edits to that
    // DataType show through in the row type.
    field.Type = c->DataType;
    out->StructTypes.push_back(StructTypePtr(fields, &field));
  }
  return out;
}

}  // namespace halvane::common
