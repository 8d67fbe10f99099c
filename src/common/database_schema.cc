/*
 * Keeps a database's user tables and its information_schema tables in ordered Schemata lists, and
 * answers name lookups over them through the DatabaseSchemaFetcher interface. Every lookup reads
 * its list through TablesOf, which treats an absent list as empty, then scans it in order with a
 * case-folding compare in FindTable. DatabaseSchema changes its user list in place and stores
 * copies of the tables added to it. FrontendDatabaseSchema forwards each call to the
 * DatabaseSchema it wraps, rewriting only dotted paths and keeping its type-checking copies
 * wrapped. Copy deep-copies the user tables but shares one information list among all copies.
 */
#include "common/database_schema.h"

#include <cstdio>
#include <utility>

#include "common/fatal.h"
#include "common/format.h"
#include "common/utf8.h"

namespace halvane::common {
namespace {

// Compared with EqualFold, so "INFORMATION_SCHEMA" as a path head also selects the information
// tables.
constexpr std::string_view kInformationSchema = "information_schema";

// The tables of a list that may be absent; absent reads as empty.
const std::vector<TableSchemaPtr>& TablesOf(const SchemataPtr& s) {
  // Static so the reference returned for an absent list outlives the call that asked for it.
  static const std::vector<TableSchemaPtr> kNone;
  return s ? s->Tables : kNone;
}

// Index of the first table whose name folds equal to `name`; npos when none.
size_t FindTable(const std::vector<TableSchemaPtr>& tables, std::string_view name) {
  for (size_t i = 0; i < tables.size(); ++i) {
    // Null entries are skipped rather than dereferenced, and the scan stops at the first match, so
    // among names that fold equal the earliest one added wins.
    if (tables[i] && EqualFold(tables[i]->Name, name)) return i;
  }
  return std::string::npos;
}

// Yields null both for an absent list and for a name that matches no table.
TableSchemaPtr LookupTable(const SchemataPtr& s, std::string_view name) {
  const auto& tables = TablesOf(s);
  const size_t i = FindTable(tables, name);
  return i == std::string::npos ? nullptr : tables[i];
}

// For example {"owner", "t"} gives "owner.t"; an empty path gives "".
std::string JoinPath(const std::vector<std::string>& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += '.';
    out += path[i];
  }
  return out;
}

}  // namespace

SchemataPtr Schemata::Copy() const {
  auto out = std::make_shared<Schemata>();
  out->Tables.reserve(Tables.size());
  // A null entry stays null in the copy, so positions match the source one for one.
  for (const auto& t : Tables) out->Tables.push_back(t ? t->Copy() : nullptr);
  return out;
}

SchemataPtr NewSchemata() { return std::make_shared<Schemata>(); }

// ---------------------------------------------------------------------------
// DatabaseSchema: read interface

DatabaseSchemaFetcherPtr DatabaseSchema::CopyForTypeChecking() const { return Copy(); }

// Names come table by table in list order, so names shared by two tables appear once for each.
Result<std::vector<std::string>> DatabaseSchema::GetAllColumnNames() const {
  std::vector<std::string> out;
  for (const auto& t : TablesOf(DefaultSchemata)) {
    if (!t) continue;
    for (auto& name : t->GetColumnNames()) out.push_back(std::move(name));
  }
  return out;
}

Result<ColumnNamesByTable> DatabaseSchema::GetColumnNamesForTables(
    const std::vector<std::string>& tables) const {
  ColumnNamesByTable out;
  // An empty request means every user table, keyed by the names as stored.
  if (tables.empty()) {
    for (const auto& t : TablesOf(DefaultSchemata)) {
      if (t) out.emplace(t->Name, t->GetColumnNames());
    }
    return out;
  }
  // Requested names that match no table are skipped, and a second request that folds to the same
  // table finds the key taken, so emplace leaves the first entry.
  for (const auto& name : tables) {
    if (TableSchemaPtr t = LookupTable(DefaultSchemata, name)) {
      out.emplace(t->Name, t->GetColumnNames());
    }
  }
  return out;
}

DatabaseSchemaPtr DatabaseSchema::GetCurrentSchema() const {
  // Schema records are shared mutable references; the fetcher's constness
  // covers only its own reads.
  return std::const_pointer_cast<DatabaseSchema>(shared_from_this());
}

Result<IndexSchemaPtr> DatabaseSchema::GetIndexFromName(std::string_view name) const {
  for (const auto& t : TablesOf(DefaultSchemata)) {
    if (!t) continue;
    // Returns the index of the first table, in list order, whose GetIndex yields one.
    if (IndexSchemaPtr i = t->GetIndex(name)) return i;
  }
  return IndexSchemaPtr();
}

Result<TableSchemaPtr> DatabaseSchema::GetTableFromName(std::string_view name,
                                                        const ExecutionContext& /*ctx*/) const {
  return LookupTable(DefaultSchemata, name);
}

Result<TableSchemaPtr> DatabaseSchema::GetTableFromPath(const std::vector<std::string>& path,
                                                        const ExecutionContext& /*ctx*/) const {
  // For example {"information_schema", "tables"} resolves in the information list, {"a", "b"} is
  // an error, and {} or a three-element path falls through to a null result.
  if (path.size() == 1) return LookupTable(DefaultSchemata, path[0]);
  if (path.size() == 2) {
    if (EqualFold(path[0], kInformationSchema)) {
      return LookupTable(InformationSchemata, path[1]);
    }
    // The message joins the elements exactly as the caller gave them, without folding.
    return Error::NotFound(Format("Could not find table named {}.", JoinPath(path)));
  }
  // Callers refuse other lengths first; should one get here, it names no table.
  return TableSchemaPtr();
}

Result<std::vector<std::string>> DatabaseSchema::GetTableNames() const {
  std::vector<std::string> out;
  for (const auto& t : TablesOf(DefaultSchemata)) {
    if (t) out.push_back(t->Name);
  }
  return out;
}

bool DatabaseSchema::IsPopulated() const {
  // An empty but present list still counts as populated.
  return DefaultSchemata != nullptr && InformationSchemata != nullptr;
}

// ---------------------------------------------------------------------------
// DatabaseSchema: changes

DatabaseSchemaPtr DatabaseSchema::Copy() const {
  auto out = std::make_shared<DatabaseSchema>();
  out->Name = Name;
  // An absent user list stays absent in the copy rather than becoming an empty one.
  if (DefaultSchemata) out->DefaultSchemata = DefaultSchemata->Copy();
  // The pointer is shared, not copied, so every copy sees the same information tables.
  out->InformationSchemata = InformationSchemata;
  return out;
}

Status DatabaseSchema::AddTable(const TableSchemaPtr& table) {
  if (!table) Fatal("nil table");
  // The duplicate check runs before the list is created, and LookupTable reads an absent list as
  // empty.
  if (LookupTable(DefaultSchemata, table->Name)) {
    return Error::AlreadyExists("Table already exists in schema");
  }
  if (!DefaultSchemata) DefaultSchemata = NewSchemata();
  // A copy is stored, so later changes the caller makes to `table` do not reach this schema.
  DefaultSchemata->Tables.push_back(table->Copy());
  return OkStatus();
}

Status DatabaseSchema::AddIndex(const IndexSchemaPtr& index) {
  if (!index) Fatal("nil index");
  TableSchemaPtr t = LookupTable(DefaultSchemata, index->TableName);
  if (!t) return Error::NotFound(Format("Could not find table named {}", index->TableName));
  // The table's own AddIndex decides whether the index name already exists there.
  return t->AddIndex(index);
}

Status DatabaseSchema::DropTable(std::string_view name) {
  // Searching through TablesOf turns an absent list into npos, so DefaultSchemata is dereferenced
  // below only once a table was found and the list must therefore exist.
  const size_t i = FindTable(TablesOf(DefaultSchemata), name);
  if (i == std::string::npos) return Error::NotFound(Format("Could not find table {}.", name));
  auto& tables = DefaultSchemata->Tables;
  tables.erase(tables.begin() + static_cast<ptrdiff_t>(i));
  return OkStatus();
}

Status DatabaseSchema::DropIndexByName(std::string_view name) {
  for (const auto& t : TablesOf(DefaultSchemata)) {
    // Stops at the first table that reports a drop, so only one index is removed even if several
    // tables hold that name.
    if (t && t->DropIndexByName(name)) return OkStatus();
  }
  return Error::NotFound(Format("Could not find index named {}.", name));
}

void DatabaseSchema::Merge(const DatabaseSchema& that) {
  // Snapshot the list: `that` may be this very schema.
  const std::vector<TableSchemaPtr> theirs = TablesOf(that.DefaultSchemata);
  for (const auto& t : theirs) {
    // The presence check also catches names added earlier in this same loop, so two tables in
    // `that` whose names fold equal add only the first.
    if (!t || LookupTable(DefaultSchemata, t->Name)) continue;
    (void)AddTable(t);  // cannot fail: the name is absent and AddTable copies
  }
}

void DatabaseSchema::PrintTables() const {
  std::string line;
  // GetTableNames in this class never returns an error, so its value is read directly; an empty
  // schema prints just the line break.
  const auto names = GetTableNames();
  for (size_t i = 0; i < names->size(); ++i) {
    if (i > 0) line += ", ";
    line += (*names)[i];
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

DatabaseSchemaPtr NewDatabaseSchema() {
  auto out = std::make_shared<DatabaseSchema>();
  // Unlike a default-built DatabaseSchema, both lists are present here, so IsPopulated is true
  // from the start.
  out->DefaultSchemata = NewSchemata();
  out->InformationSchemata = InformationSchemata();
  return out;
}

// ---------------------------------------------------------------------------
// FrontendDatabaseSchema

FrontendDatabaseSchema::FrontendDatabaseSchema(DatabaseSchemaPtr schema)
    : DatabaseSchema(std::move(schema)) {
  // The member shares its name with the class; inside this class DatabaseSchema means the wrapped
  // pointer.
  if (!DatabaseSchema) Fatal("nil schema");
}

DatabaseSchemaFetcherPtr FrontendDatabaseSchema::CopyForTypeChecking() const {
  // Wrapping the copy keeps dotted-path joining in the copy; returning the bare Copy would lose
  // it.
  return NewFrontendDatabaseSchema(DatabaseSchema->Copy());
}

Result<std::vector<std::string>> FrontendDatabaseSchema::GetAllColumnNames() const {
  return DatabaseSchema->GetAllColumnNames();
}

Result<ColumnNamesByTable> FrontendDatabaseSchema::GetColumnNamesForTables(
    const std::vector<std::string>& tables) const {
  return DatabaseSchema->GetColumnNamesForTables(tables);
}

// Returns the wrapped schema itself, not this wrapper.
DatabaseSchemaPtr FrontendDatabaseSchema::GetCurrentSchema() const { return DatabaseSchema; }

Result<IndexSchemaPtr> FrontendDatabaseSchema::GetIndexFromName(std::string_view name) const {
  return DatabaseSchema->GetIndexFromName(name);
}

Result<TableSchemaPtr> FrontendDatabaseSchema::GetTableFromName(std::string_view name,
                                                                const ExecutionContext& ctx) const {
  return DatabaseSchema->GetTableFromName(name, ctx);
}

Result<TableSchemaPtr> FrontendDatabaseSchema::GetTableFromPath(
    const std::vector<std::string>& path, const ExecutionContext& ctx) const {
  // An empty path never reaches the wrapped schema and is simply not found.
  if (path.empty()) return TableSchemaPtr();
  // A single name needs no joining.
  if (path.size() == 1 || EqualFold(path[0], kInformationSchema)) {
    return DatabaseSchema->GetTableFromPath(path, ctx);
  }
  // For example {"owner", "t"} becomes the single name "owner.t", and {"a", "b", "c"} becomes
  // "a.b.c", each then looked up among the user tables.
  return DatabaseSchema->GetTableFromPath({JoinPath(path)}, ctx);
}

Result<std::vector<std::string>> FrontendDatabaseSchema::GetTableNames() const {
  return DatabaseSchema->GetTableNames();
}

bool FrontendDatabaseSchema::IsPopulated() const { return DatabaseSchema->IsPopulated(); }

// Returns a plain DatabaseSchema, not a wrapper, unlike CopyForTypeChecking.
DatabaseSchemaPtr FrontendDatabaseSchema::Copy() const { return DatabaseSchema->Copy(); }

Status FrontendDatabaseSchema::AddTable(const TableSchemaPtr& table) {
  return DatabaseSchema->AddTable(table);
}

Status FrontendDatabaseSchema::AddIndex(const IndexSchemaPtr& index) {
  return DatabaseSchema->AddIndex(index);
}

Status FrontendDatabaseSchema::DropTable(std::string_view name) {
  return DatabaseSchema->DropTable(name);
}

Status FrontendDatabaseSchema::DropIndexByName(std::string_view name) {
  return DatabaseSchema->DropIndexByName(name);
}

void FrontendDatabaseSchema::Merge(const common::DatabaseSchema& that) {
  DatabaseSchema->Merge(that);
}

void FrontendDatabaseSchema::PrintTables() const { DatabaseSchema->PrintTables(); }

FrontendDatabaseSchemaPtr NewFrontendDatabaseSchema(DatabaseSchemaPtr schema) {
  return std::make_shared<FrontendDatabaseSchema>(std::move(schema));
}

}  // namespace halvane::common
