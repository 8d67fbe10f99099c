/*
 * Implements the DDL statements' four duties: printing canonical DDL, checking a statement against
 * the current schema in CheckTypes, applying it to a DatabaseSchema, and exposing the named table
 * for path rewriting. The shared helpers print column names with back-quotes where needed, key
 * parts with their direction, and ON DELETE clauses. Errors that come back from schema mutators
 * are reissued through ReissueAt as parse errors located at the statement. Records taken from a
 * node before they go to the schema are copied in CREATE INDEX and ALTER TABLE, so that later
 * changes to the schema never touch the tree.
 */
#include "sql/tree/ddl_node.h"

#include <array>
#include <string_view>
#include <unordered_set>

#include "common/database_schema.h"
#include "common/format.h"
#include "common/hash.h"
#include "common/utf8.h"
#include "sql/parser_options.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

// Words of the DDL lexer mode that a column name may spell; such a name must
// be back-quoted to parse as a column again. "instance" is a word of that
// mode too (DROP INSTANCE).
// clang-format off
constexpr std::array<std::string_view, 36> kDDLStatementTokens = {
    "create", "database", "drop",   "table",  "index",     "primary",       "key",
    "interleave", "parent", "delete", "cascade", "no",     "action",        "not",
    "bool",   "int64",    "float64", "date",  "timestamp", "string",        "bytes",
    "max",    "array",    "in",     "null",   "asc",       "desc",          "on",
    "unique", "null_filtered", "storing", "alter", "add",  "column",        "set",
    "instance",
};
// clang-format on

// A parse error of `node`'s statement placed at `placement` (a name inside
// the statement), with the row and column of that place.
common::Error ErrorAtPlacement(const AbstractAstNode& node, int64_t placement,
                               std::string message) {
  // Unlike Errorf, this takes a message that is already formatted and places it at a given index
  // instead of the node's own Placement.
  if (node.Query == nullptr) common::Fatal("nil query");
  return common::Error::Parse(
      common::MakeSqlParseError(*node.Query, placement, node.StatementIndex, std::move(message)));
}

// A schema mutator's refusal as an error of the statement; its message is
// text, never a format.
common::Status ReissueAt(const AbstractAstNode& node, const common::Status& status) {
  // A success passes through unchanged, so callers can wrap every mutator call.
  if (status.ok()) return common::OkStatus();
  // A statement made outside the parser (TableSchemaToCreateTableStatement)
  // has no text to point into.
  if (node.Query == nullptr) return status;
  // The mutator's message goes in as an argument to "{}", so braces inside it are never read as
  // format fields.
  return node.Errorf("{}", status.error().message());
}

bool IsStringOrBytes(common::BaseDataType type) {
  return type == common::DataTypeString || type == common::DataTypeBytes;
}

common::BaseDataType BaseTypeOf(const common::DataTypePtr& type) {
  // A missing type counts as DataTypeNone, so the comparisons below never dereference null.
  return type == nullptr ? common::DataTypeNone : type->BaseType;
}

// Only STRING and BYTES columns change type, and only into each other.
common::Status CheckTypeChange(common::BaseDataType target, common::BaseDataType source,
                               const AbstractAstNode& at) {
  // Examples: STRING to BYTES passes, INT64 to STRING fails as "from", STRING to INT64 fails as
  // "to", and an unchanged type of any kind passes.
  if (target == source) return common::OkStatus();
  if (!IsStringOrBytes(target))
    return at.Errorf("Can only alter a column type to STRING or BYTES.");
  if (!IsStringOrBytes(source)) {
    return at.Errorf("Can only alter a column type from STRING or BYTES.");
  }
  return common::OkStatus();
}

void ColumnNameGenerateSql(const std::string& name, GenerateSqlContext& context) {
  if (!name.empty() && name.front() == '`') {
    // Only a record made outside the parser can carry one; its DDL would not
    // parse, so nothing is written.
    context.SetError(common::Error::Internal(common::Format("invalid column name {}", name)));
    return;
  }
  // A reserved word of queries parses here bare, but the service reads DDL
  // with the query vocabulary and refuses it unquoted.
  const bool quoted = IsDDLStatementToken(name) || IsReservedWord(name);
  // For example, "key" and "Key" are written as `key` and `Key`, while "userId" stays bare.
  context.AddIdent(quoted ? "`" + name + "`" : name);
}

void ColumnDefinitionGenerateSql(const common::ColumnDefinition& column,
                                 GenerateSqlContext& context) {
  ColumnNameGenerateSql(column.Name, context);
  // NOT NULL is written only when the column has it, and nullable columns get no marker.
  context.AddSpace().AddKeyword(common::DDLString(column.DataType));
  if (column.NotNull) context.AddSpace().AddKeyword("not").AddSpace().AddKeyword("null");
}

// "a asc, b desc": the direction is always written.
void KeyPartsGenerateSql(const std::vector<common::KeyPartPtr>& keys, GenerateSqlContext& context) {
  bool first = true;
  for (const common::KeyPartPtr& key : keys) {
    // Null key parts are skipped, and `first` is cleared only after a part is written, so a
    // skipped part leaves no stray comma.
    if (key == nullptr) continue;
    if (!first) context.AddComma().AddSpace();
    first = false;
    ColumnNameGenerateSql(key->ColumnName, context);
    context.AddSpace().AddKeyword(key->DirectionDesc ? "desc" : "asc");
  }
}

void OnDeleteGenerateSql(bool cascade, GenerateSqlContext& context) {
  context.AddKeyword("on").AddSpace().AddKeyword("delete").AddSpace();
  // When cascade is false the clause is written as "on delete no action".
  if (cascade) {
    context.AddKeyword("cascade");
  } else {
    context.AddKeyword("no").AddSpace().AddKeyword("action");
  }
}

}  // namespace

bool IsDDLStatementToken(std::string_view name) {
  // The set is built once, on the first call, from the fixed word array.
  static const std::unordered_set<std::string_view> kTokens(kDDLStatementTokens.begin(),
                                                            kDDLStatementTokens.end());
  // The lexer matches words in any case, so a stored "Key" needs quotes too.
  return kTokens.contains(common::FoldLower(name));
}

// ---- CREATE DATABASE ----

void CreateDatabaseStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("create").AddSpace().AddKeyword("database").AddSpace().AddIdent(Name);
}

uint64_t CreateDatabaseStatement::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, common::HashString(Name)});
}

common::Status CreateDatabaseStatement::ApplySchemaChange(common::DatabaseSchema& schema) {
  // The name is replaced and DefaultSchemata is set to a new value from NewSchemata. The call
  // always succeeds.
  schema.Name = Name;
  schema.DefaultSchemata = common::NewSchemata();
  return common::OkStatus();
}

// ---- CREATE TABLE ----

common::Status CreateTableStatement::CheckSyntax(const SqlParserOptions& options) {
  // Outside HalvaneMode, a dot in the name means a path of several segments, so "db.t" is refused
  // and "t" passes.
  if (!options.HalvaneMode && Schema->Name.find('.') != std::string::npos) {
    return Errorf("Cannot create table '{}' because it has multiple segments in its path name.",
                  Schema->Name);
  }
  return common::OkStatus();
}

void CreateTableStatement::GenerateSql(GenerateSqlContext& context) const {
  const common::TableSchema& table = *Schema;
  // Shape: "create table t (", then indented lines "a int64 not null," and "b string)", then
  // "primary key (a asc)", and for an interleaved table ",", "interleave in parent p" and the ON
  // DELETE clause on following lines.
  context.AddKeyword("create").AddSpace().AddKeyword("table").AddSpace().AddIdent(table.Name);
  context.AddSpace().AddLeftParenthesis();
  context.IncrementIndentation().AddNewline();
  bool first = true;
  for (const common::ColumnDefinitionPtr& column : table.Columns) {
    // Null column entries are skipped, and `first` keeps the comma off the first written column.
    if (column == nullptr) continue;
    if (!first) context.AddComma().AddNewline();
    first = false;
    ColumnDefinitionGenerateSql(*column, context);
  }
  // The closing parenthesis ends the last column's line.
  context.DecrementIndentation();
  context.AddRightParenthesis().AddNewline();
  context.AddKeyword("primary").AddSpace().AddKeyword("key").AddSpace().AddLeftParenthesis();
  KeyPartsGenerateSql(table.PrimaryKey, context);
  context.AddRightParenthesis();
  // ON DELETE is always written with an interleave clause and reads "no action" when the flag is
  // false.
  if (!table.InterleaveName.empty()) {
    context.AddComma().AddNewline();
    context.AddKeyword("interleave").AddSpace().AddKeyword("in").AddSpace();
    context.AddKeyword("parent").AddSpace().AddIdent(table.InterleaveName).AddNewline();
    OnDeleteGenerateSql(table.InterleaveOnDeleteCascade, context);
  }
}

uint64_t CreateTableStatement::ComputeHash(uint64_t seed) const {
  // The hash comes from the schema record alone, so two CREATE TABLE nodes with equal records hash
  // alike.
  return common::HashCombine({seed, Schema->GetHash()});
}

// The stored dotted name is split at each dot, so "a.b" gives the path [a, b], with no origin.
std::unique_ptr<Path> CreateTableStatement::GetTable() const { return SplitPath(Schema->Name); }

void CreateTableStatement::SetTable(std::unique_ptr<Path> path) {
  // The path is stored back as its String form, so [x, y] becomes "x.y". A null path leaves the
  // name unchanged.
  if (path != nullptr) Schema->Name = path->String();
}

common::Status CreateTableStatement::ApplySchemaChange(common::DatabaseSchema& schema) {
  return ReissueAt(*this, schema.AddTable(Schema));
}

// ---- CREATE INDEX ----

common::Status CreateIndexStatement::CheckSyntax(const SqlParserOptions& options) {
  // This applies the same single-segment rule as CREATE TABLE, but to the indexed table's name.
  if (!options.HalvaneMode && Index->TableName.find('.') != std::string::npos) {
    return Errorf(
        "Cannot create index on table '{}' because the table name has multiple segments in its "
        "path name.",
        Index->TableName);
  }
  return common::OkStatus();
}

// Shape: "create unique null_filtered index i", then "on t (a asc)", then optionally "storing (b,
// c)" and ",", then "interleave in p". UNIQUE and NULL_FILTERED appear only when set.
void CreateIndexStatement::GenerateSql(GenerateSqlContext& context) const {
  const common::IndexSchema& index = *Index;
  context.AddKeyword("create");
  if (index.Unique) context.AddSpace().AddKeyword("unique");
  if (index.NullFiltered) context.AddSpace().AddKeyword("null_filtered");
  context.AddSpace().AddKeyword("index").AddSpace().AddIdent(index.Name).AddNewline();
  context.AddKeyword("on").AddSpace().AddIdent(index.TableName).AddSpace().AddLeftParenthesis();
  KeyPartsGenerateSql(index.Keys, context);
  context.AddRightParenthesis();
  // STORING names are written as given, with commas between them and none before the first.
  if (!index.Storing.empty()) {
    context.AddNewline().AddKeyword("storing").AddSpace().AddLeftParenthesis();
    for (size_t i = 0; i < index.Storing.size(); ++i) {
      if (i > 0) context.AddComma().AddSpace();
      context.AddIdent(index.Storing[i]);
    }
    context.AddRightParenthesis();
  }
  // The interleave clause follows a comma and has no PARENT or ON DELETE, unlike CREATE TABLE's.
  if (!index.Interleave.empty()) {
    context.AddComma().AddNewline();
    context.AddKeyword("interleave").AddSpace().AddKeyword("in").AddSpace();
    context.AddIdent(index.Interleave);
  }
}

uint64_t CreateIndexStatement::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, Index->GetHash()});
}

std::unique_ptr<Path> CreateIndexStatement::GetTable() const { return SplitPath(Index->TableName); }

void CreateIndexStatement::SetTable(std::unique_ptr<Path> path) {
  if (path != nullptr) Index->TableName = path->String();
}

common::Status CreateIndexStatement::ApplySchemaChange(common::DatabaseSchema& schema) {
  // The schema keeps the record it is given: hand it a copy of our own.
  return ReissueAt(*this, schema.AddIndex(Index->Copy()));
}

// ---- ALTER TABLE ----

uint64_t ParsedColumnDefinition::ComputeHash(uint64_t seed) const {
  // Without a definition the seed is returned unchanged, so all such nodes hash alike.
  return ColumnDefinition == nullptr ? seed
                                     : common::HashCombine({seed, ColumnDefinition->GetHash()});
}

uint64_t ParsedTableAlteration::ComputeHash(uint64_t seed) const {
  // The type, column name and cascade flag are always folded in. The definition's hash is added
  // only when a definition is present.
  const uint64_t x =
      common::HashCombine({seed, common::HashInt(Type), common::HashString(ColumnName),
                           common::HashBool(OnDeleteCascade)});
  return ParsedColumnDefinition == nullptr
             ? x
             : common::HashCombine({x, ParsedColumnDefinition->GetHash()});
}

// The column definition pointer is the one this node holds, which is why ApplySchemaChange copies
// it. ColumnPlacement is not carried over.
common::TableAlteration ParsedTableAlteration::GetTableAlteration() const {
  common::TableAlteration alteration;
  alteration.Type = Type;
  if (ParsedColumnDefinition != nullptr) {
    alteration.ColumnDefinition = ParsedColumnDefinition->ColumnDefinition;
  }
  alteration.ColumnName = ColumnName;
  alteration.OnDeleteCascade = OnDeleteCascade;
  return alteration;
}

common::Status AlterTableStatement::CheckSyntax(const SqlParserOptions& options) {
  // Outside HalvaneMode only a single-segment path may be altered, so "a.b" is refused.
  if (!options.HalvaneMode && TableName->GetNumElements() > 1) {
    return Errorf("Cannot alter table '{}' because it has multiple segments in its path name.",
                  TableName->String());
  }
  return common::OkStatus();
}

DataTypeResult AlterTableStatement::CheckTypes(TypeContext& context) {
  const std::string table_name = TableName->String();
  // A failed lookup returns its error as it is. A lookup that finds nothing is reported at the
  // table name below.
  HV_ASSIGN_OR_RETURN(auto found, context.GetDatabaseSchema()->GetTableFromName(
                                      table_name, context.ExecutionContext()));
  const common::TableSchemaPtr& table = found;
  if (table == nullptr) return TableName->Errorf("Could not find table '{}' to alter.", table_name);

  const sql::ParsedTableAlteration& change = *ParsedTableAlteration;
  const sql::ParsedColumnDefinition* parsed = change.ParsedColumnDefinition.get();
  switch (change.Type) {
    case common::TableAlterationTypeAddColumn: {
      // A missing definition is not checked here.
      if (parsed == nullptr || parsed->ColumnDefinition == nullptr) break;
      const common::ColumnDefinition& column = *parsed->ColumnDefinition;
      // Example: "add column c string not null" is refused here, while "add column c string"
      // passes.
      if (column.NotNull) {
        return parsed->Errorf(
            "Cannot add a new column with NOT NULL set. You must first add the column then alter "
            "it to NOT NULL.");
      }
      // A name that is already used on the table is refused, reported at the column definition.
      if (table->GetColumn(column.Name) != nullptr) {
        return parsed->Errorf("Column '{}' already exists on table '{}'.", column.Name, table_name);
      }
      break;
    }
    case common::TableAlterationTypeAlterColumn: {
      if (parsed == nullptr || parsed->ColumnDefinition == nullptr) break;
      const common::ColumnDefinition& column = *parsed->ColumnDefinition;
      const common::ColumnDefinitionPtr existing = table->GetColumn(column.Name);
      if (existing == nullptr) {
        return parsed->Errorf("Could not find column '{}' on table '{}'.", column.Name, table_name);
      }
      // Example: ARRAY<STRING> to ARRAY<BYTES> passes the outer check, because both are arrays,
      // and the element check, STRING to BYTES. ARRAY<INT64> to ARRAY<STRING> fails on the
      // elements as "from".
      const common::BaseDataType target = BaseTypeOf(column.DataType);
      const common::BaseDataType source = BaseTypeOf(existing->DataType);
      HV_RETURN_IF_ERROR(CheckTypeChange(target, source, *parsed));
      if (target == common::DataTypeArray && source == common::DataTypeArray) {
        // This is reached only when the target is an array, so DataType is non-null here, and
        // BaseTypeOf absorbs a null element type.
        HV_RETURN_IF_ERROR(CheckTypeChange(BaseTypeOf(column.DataType->ArrayType),
                                           BaseTypeOf(existing->DataType->ArrayType), *parsed));
      }
      break;
    }
    case common::TableAlterationTypeDropColumn:
      // DROP COLUMN errors point at the column name through ColumnPlacement rather than at ALTER.
      if (table->GetColumn(change.ColumnName) == nullptr) {
        return ErrorAtPlacement(*this, change.ColumnPlacement,
                                common::Format("Could not find column '{}' on table '{}'.",
                                               change.ColumnName, table_name));
      }
      if (table->ColumnInPrimaryKey(change.ColumnName)) {
        return ErrorAtPlacement(
            *this, change.ColumnPlacement,
            common::Format("Cannot drop column '{}' because it is part of the primary key of "
                           "table '{}'.",
                           change.ColumnName, table_name));
      }
      break;
    case common::TableAlterationTypeSetOnDelete:
      // Only a table with an interleave parent has an ON DELETE setting to change.
      if (table->InterleaveName.empty()) {
        return Errorf("Cannot change ON DELETE setting of a non-interleaved table.");
      }
      break;
    default:
      break;
  }
  // DDL has no SQL type, so success is a null type. Alteration types not listed above pass
  // unchecked.
  return common::DataTypePtr();
}

void AlterTableStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("alter").AddSpace().AddKeyword("table").AddSpace();
  // The whole path is written as one identifier, so [a, b] goes out as "a.b".
  context.AddIdent(TableName->String()).AddNewline();
  const common::TableAlteration change = ParsedTableAlteration->GetTableAlteration();
  switch (change.Type) {
    case common::TableAlterationTypeAddColumn:
    case common::TableAlterationTypeAlterColumn:
      context.AddKeyword(change.Type == common::TableAlterationTypeAddColumn ? "add" : "alter");
      context.AddSpace().AddKeyword("column").AddSpace();
      // The error is recorded so that ToSql returns it instead of the partial "add column " text.
      if (change.ColumnDefinition == nullptr) {
        context.SetError(common::Error::Internal("column change without a column definition"));
        return;
      }
      ColumnDefinitionGenerateSql(*change.ColumnDefinition, context);
      return;
    case common::TableAlterationTypeDropColumn:
      context.AddKeyword("drop").AddSpace().AddKeyword("column").AddSpace();
      ColumnNameGenerateSql(change.ColumnName, context);
      return;
    case common::TableAlterationTypeSetOnDelete:
      context.AddKeyword("set").AddSpace();
      OnDeleteGenerateSql(change.OnDeleteCascade, context);
      return;
    default:
      // An unknown alteration code is recorded as an internal error, and the text stays
      // unfinished.
      context.SetError(common::Error::Internal("invalid table alteration type"));
      return;
  }
}

uint64_t AlterTableStatement::ComputeHash(uint64_t seed) const {
  // This folds the table path's hash with the alteration's hash, both of which are cached in their
  // nodes.
  return common::HashCombine({seed, TableName->GetHash(), ParsedTableAlteration->GetHash()});
}

void AlterTableStatement::SetTable(std::unique_ptr<Path> path) {
  // A null path keeps the current table name.
  if (path != nullptr) TableName = std::move(path);
}

common::Status AlterTableStatement::ApplySchemaChange(common::DatabaseSchema& schema) {
  const std::string table_name = TableName->String();
  // The lookup runs with a default ExecutionContext, because no context reaches ApplySchemaChange.
  HV_ASSIGN_OR_RETURN(auto found, schema.GetTableFromName(table_name, common::ExecutionContext()));
  if (found == nullptr) return Errorf("Could not find table {} to apply table alter.", table_name);
  common::TableAlteration change = ParsedTableAlteration->GetTableAlteration();
  // ADD COLUMN stores the record and ALTER COLUMN shares its type: give the
  // schema its own, so later changes never reach back into this node.
  if (change.ColumnDefinition != nullptr) change.ColumnDefinition = change.ColumnDefinition->Copy();
  // The table's own refusal, for example a duplicate column, comes back located at this statement.
  return ReissueAt(*this, found->ApplyTableAlteration(change));
}

// ---- DROP TABLE ----

common::Status DropTableStatement::CheckSyntax(const SqlParserOptions& options) {
  if (!options.HalvaneMode && Name->GetNumElements() > 1) {
    return Errorf("Cannot drop table '{}' because it has multiple segments in its path name.",
                  Name->String());
  }
  return common::OkStatus();
}

DataTypeResult DropTableStatement::CheckTypes(TypeContext& context) {
  const std::string table = Name->String();
  HV_ASSIGN_OR_RETURN(
      auto found, context.GetDatabaseSchema()->GetTableFromName(table, context.ExecutionContext()));
  // The error points at the table name rather than at DROP.
  if (found == nullptr) return Name->Errorf("Could not find table '{}' to drop.", table);
  return common::DataTypePtr();
}

void DropTableStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("drop").AddSpace().AddKeyword("table").AddSpace().AddIdent(Name->String());
}

uint64_t DropTableStatement::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, Name->GetHash()});
}

void DropTableStatement::SetTable(std::unique_ptr<Path> path) {
  if (path != nullptr) Name = std::move(path);
}

common::Status DropTableStatement::ApplySchemaChange(common::DatabaseSchema& schema) {
  // The schema's DropTable folds case as GetTableFromName does.
  return ReissueAt(*this, schema.DropTable(Name->String()));
}

// ---- DROP INDEX ----

DataTypeResult DropIndexStatement::CheckTypes(TypeContext& context) {
  // Index names are looked up without an execution context, unlike table names.
  HV_ASSIGN_OR_RETURN(auto found, context.GetDatabaseSchema()->GetIndexFromName(Name));
  if (found == nullptr) {
    // Point at the name, not at DROP.
    return ErrorAtPlacement(*this, NamePlacement,
                            common::Format("Could not find index '{}' to drop.", Name));
  }
  return common::DataTypePtr();
}

void DropIndexStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("drop").AddSpace().AddKeyword("index").AddSpace().AddIdent(Name);
}

uint64_t DropIndexStatement::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, common::HashString(Name)});
}

common::Status DropIndexStatement::ApplySchemaChange(common::DatabaseSchema& schema) {
  // The schema's refusal is reissued at the start of the statement, not at NamePlacement.
  return ReissueAt(*this, schema.DropIndexByName(Name));
}

}  // namespace halvane::sql
