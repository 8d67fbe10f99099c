// Table records: a column (ColumnDefinition), a key part (KeyPart), a
// secondary index (IndexSchema), a table (TableSchema) and one ALTER TABLE
// change (TableAlteration).
//
// All records are shared reference objects behind std::shared_ptr: AddIndex
// stores the index it is given, ADD COLUMN stores the alteration's own column,
// and lookups return the stored records. Every Copy() is deep. Name lookups
// fold both sides with the Unicode simple lower-case mapping. Nothing here is
// synchronised.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_type.h"
#include "common/result.h"

namespace halvane::common {

struct ColumnDefinition;
struct KeyPart;
struct IndexSchema;
struct TableSchema;
struct TableAlteration;
using ColumnDefinitionPtr = std::shared_ptr<ColumnDefinition>;
using KeyPartPtr = std::shared_ptr<KeyPart>;
using IndexSchemaPtr = std::shared_ptr<IndexSchema>;
using TableSchemaPtr = std::shared_ptr<TableSchema>;
using TableAlterationPtr = std::shared_ptr<TableAlteration>;

// One column of a table.
struct ColumnDefinition {
  std::string Name;
  DataTypePtr DataType;  // may be absent
  bool NotNull = false;

  ColumnDefinitionPtr Copy() const;
  uint64_t GetHash() const;
};

// One column of a primary key or an index key.
struct KeyPart {
  std::string ColumnName;
  bool DirectionDesc = false;  // DESC; false for ASC or no direction

  KeyPartPtr Copy() const;
  uint64_t GetHash() const;
};

// One secondary index.
struct IndexSchema {
  std::string Name;
  std::string TableName;
  bool Unique = false;
  bool NullFiltered = false;
  std::vector<KeyPartPtr> Keys;      // in declaration order
  std::vector<std::string> Storing;  // STORING columns; empty without STORING
  std::string Interleave;            // INTERLEAVE IN table; empty when none

  IndexSchemaPtr Copy() const;
  uint64_t GetHash() const;
};

// The four kinds of ALTER TABLE change.
inline constexpr int64_t TableAlterationTypeAddColumn = 0;
inline constexpr int64_t TableAlterationTypeAlterColumn = 1;
inline constexpr int64_t TableAlterationTypeDropColumn = 2;
inline constexpr int64_t TableAlterationTypeSetOnDelete = 3;

// One ALTER TABLE change.
struct TableAlteration {
  int64_t Type = TableAlterationTypeAddColumn;
  // The column to add, or the new definition of the column to alter; absent
  // for drop column and set on delete.
  ColumnDefinitionPtr ColumnDefinition;
  std::string ColumnName;  // the column to drop
  bool OnDeleteCascade = false;

  uint64_t GetHash() const;
};

// One table.
struct TableSchema {
  std::string Name;
  std::vector<ColumnDefinitionPtr> Columns;  // in declaration order
  std::vector<KeyPartPtr> PrimaryKey;        // in key order
  std::string InterleaveName;                // parent table; empty when none
  bool InterleaveOnDeleteCascade = false;
  std::vector<IndexSchemaPtr> SecondaryIndices;  // in the order added

  TableSchemaPtr Copy() const;
  // The name takes no part: tables that differ only in name hash alike.
  uint64_t GetHash() const;

  // The first column whose name folds equal to `name`; null when none.
  ColumnDefinitionPtr GetColumn(std::string_view name) const;
  // Names as stored, in column order / key order.
  std::vector<std::string> GetColumnNames() const;
  std::vector<std::string> GetPrimaryKeyNames() const;
  bool ColumnInPrimaryKey(std::string_view name) const;
  // NotNull of the column; false when there is no such column.
  bool ColumnIsNotNull(std::string_view name) const;
  // The first index whose name folds equal to `name`; null when none.
  IndexSchemaPtr GetIndex(std::string_view name) const;

  // Appends the index record itself. Error "Index %s already exists." when an
  // index of that name (folded) exists. Requires: index is not null.
  Status AddIndex(IndexSchemaPtr index);
  // Removes the first index GetIndex(name) finds; true when one was removed.
  bool DropIndexByName(std::string_view name);
  // Applies one change; on error the table is unchanged. An unknown Type
  // changes nothing and is no error.
  Status ApplyTableAlteration(const TableAlteration& alter);
};

// A column of that base type made by NewDataType.
ColumnDefinitionPtr NewColDef(std::string name, BaseDataType type, bool not_null);
ColumnDefinitionPtr NewColumnDefinition(std::string name, BaseDataType type);

// The row type of a table: a new struct with one field per column, named by
// the column and holding the column's own DataType record (shared).
DataTypePtr ColumnDefinitionsToStruct(std::span<const ColumnDefinitionPtr> columns);

}  // namespace halvane::common
