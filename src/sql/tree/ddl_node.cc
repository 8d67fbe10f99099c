#include "sql/tree/ddl_node.h"

#include "common/database_schema.h"
#include "common/hash.h"
#include "sql/parser_options.h"
#include "sql/tree/hash_seed_table.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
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
  auto found = context.GetDatabaseSchema()->GetTableFromName(table, context.ExecutionContext());
  if (!found.ok()) return std::move(found).error();
  if (*found == nullptr) return Name->Errorf("Could not find table '{}' to drop.", table);
  return common::DataTypePtr();
}

void DropTableStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("drop").AddSpace().AddKeyword("table").AddSpace().AddIdent(Name->String());
}

uint64_t DropTableStatement::GetHash() const {
  if (Hash == 0)
    Hash = common::HashCombine({HashSeed(NodeKind::DropTableStatement), Name->GetHash()});
  return Hash;
}

void DropTableStatement::SetTable(std::unique_ptr<Path> path) {
  if (path != nullptr) Name = std::move(path);
}

common::Status DropTableStatement::ApplySchemaChange(common::DatabaseSchema& schema) {
  auto status = schema.DropTable(Name->String());
  if (!status.ok()) return Errorf("{}", status.error().message());
  return common::OkStatus();
}

// ---- DROP INDEX ----

DataTypeResult DropIndexStatement::CheckTypes(TypeContext& context) {
  auto found = context.GetDatabaseSchema()->GetIndexFromName(Name);
  if (!found.ok()) return std::move(found).error();
  if (*found == nullptr) {
    common::Error error = Errorf("Could not find index '{}' to drop.", Name);
    // Point at the name, not at DROP; row and column follow the placement.
    error.mutable_parse_error().Placement = NamePlacement;
    error.mutable_parse_error().PopulateRowCol();
    return error;
  }
  return common::DataTypePtr();
}

void DropIndexStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("drop").AddSpace().AddKeyword("index").AddSpace().AddIdent(Name);
}

uint64_t DropIndexStatement::GetHash() const {
  if (Hash == 0)
    Hash = common::HashCombine({HashSeed(NodeKind::DropIndexStatement), common::HashString(Name)});
  return Hash;
}

common::Status DropIndexStatement::ApplySchemaChange(common::DatabaseSchema& schema) {
  auto status = schema.DropIndexByName(Name);
  if (!status.ok()) return Errorf("{}", status.error().message());
  return common::OkStatus();
}

}  // namespace halvane::sql
