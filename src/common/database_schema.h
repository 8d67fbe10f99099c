// The schema of one database and the read interface through which every
// component resolves tables, columns and indexes.
//
// Schemata, DatabaseSchema and FrontendDatabaseSchema are shared reference
// objects (std::shared_ptr). AddTable stores a deep copy of the table it is
// given; AddIndex stores the index record itself; lookups return the stored
// records. Copy() deep-copies the user's tables and shares the information
// tables, which nothing changes.
//
// Lookup rule: every table and index lookup folds both the given and the
// stored name with the Unicode simple lower-case mapping, so a stored name
// with capitals is found by every lookup alike. Messages keep the name as the
// caller gave it. Not found is a null result, not an error.
//
// Nothing here is synchronised: a schema that several threads read is not
// changed while they read it (the console replaces its schema whole).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "common/execution_context.h"
#include "common/result.h"
#include "common/table_schema.h"

namespace halvane::common {

struct Schemata;
class DatabaseSchema;
class DatabaseSchemaFetcher;
class FrontendDatabaseSchema;
using SchemataPtr = std::shared_ptr<Schemata>;
using DatabaseSchemaPtr = std::shared_ptr<DatabaseSchema>;
using DatabaseSchemaFetcherPtr = std::shared_ptr<DatabaseSchemaFetcher>;
using FrontendDatabaseSchemaPtr = std::shared_ptr<FrontendDatabaseSchema>;

// Table name to its column names in column order. The names are a schema
// reply's, so the hash is seeded per process: the entries come in no fixed
// order, and whoever shows them orders them.
using ColumnNamesByTable = absl::flat_hash_map<std::string, std::vector<std::string>>;

// An ordered list of tables.
struct Schemata {
  std::vector<TableSchemaPtr> Tables;  // in the order added

  // A Copy of every table, in order.
  SchemataPtr Copy() const;
};

SchemataPtr NewSchemata();

// The one process-wide list of the five information_schema tables, built on
// first use and never changed. Defined with the built-in schemas.
SchemataPtr InformationSchemata();

// The read interface of a schema. Not found is ok() with a null record.
class DatabaseSchemaFetcher {
 public:
  virtual ~DatabaseSchemaFetcher() = default;

  // A fetcher that can be changed without touching this one.
  virtual DatabaseSchemaFetcherPtr CopyForTypeChecking() const = 0;
  // Column names of every user table, in table then column order.
  virtual Result<std::vector<std::string>> GetAllColumnNames() const = 0;
  // Stored table name to column names, for the named tables that exist; for
  // every user table when `tables` is empty.
  virtual Result<ColumnNamesByTable> GetColumnNamesForTables(
      const std::vector<std::string>& tables) const = 0;
  // The schema behind the fetcher.
  virtual DatabaseSchemaPtr GetCurrentSchema() const = 0;
  virtual Result<IndexSchemaPtr> GetIndexFromName(std::string_view name) const = 0;
  virtual Result<TableSchemaPtr> GetTableFromName(std::string_view name,
                                                  const ExecutionContext& ctx) const = 0;
  // One element: a user table. Two elements "information_schema", t: an
  // information table. Other two-element paths: the error "Could not find
  // table named %s." (elements joined by "."). Other lengths: not found.
  virtual Result<TableSchemaPtr> GetTableFromPath(const std::vector<std::string>& path,
                                                  const ExecutionContext& ctx) const = 0;
  // User table names as stored, in order.
  virtual Result<std::vector<std::string>> GetTableNames() const = 0;
  // True when both the user and the information tables are present.
  virtual bool IsPopulated() const = 0;
};

// The schema of one database. An absent DefaultSchemata or InformationSchemata
// (possible in a schema reply) reads as an empty list; AddTable creates the
// user list when it is absent.
//
// Requires: owned by a DatabaseSchemaPtr (NewDatabaseSchema or make_shared),
// since GetCurrentSchema returns the record itself.
class DatabaseSchema : public DatabaseSchemaFetcher,
                       public std::enable_shared_from_this<DatabaseSchema> {
 public:
  std::string Name;                 // empty when none was given
  SchemataPtr DefaultSchemata;      // the user's tables; may be absent
  SchemataPtr InformationSchemata;  // shared, never changed; may be absent

  DatabaseSchemaFetcherPtr CopyForTypeChecking() const override;  // Copy()
  Result<std::vector<std::string>> GetAllColumnNames() const override;
  Result<ColumnNamesByTable> GetColumnNamesForTables(
      const std::vector<std::string>& tables) const override;
  DatabaseSchemaPtr GetCurrentSchema() const override;
  Result<IndexSchemaPtr> GetIndexFromName(std::string_view name) const override;
  Result<TableSchemaPtr> GetTableFromName(std::string_view name,
                                          const ExecutionContext& ctx) const override;
  Result<TableSchemaPtr> GetTableFromPath(const std::vector<std::string>& path,
                                          const ExecutionContext& ctx) const override;
  Result<std::vector<std::string>> GetTableNames() const override;
  bool IsPopulated() const override;

  // Same Name, a deep copy of the user tables, the same information tables.
  DatabaseSchemaPtr Copy() const;
  // Appends a Copy of `table`. Error "Table already exists in schema" when a
  // user table of that name exists. Requires: table is not null.
  Status AddTable(const TableSchemaPtr& table);
  // Stores the index record itself in its table. Errors "Could not find table
  // named %s" and "Index %s already exists.". Requires: index is not null.
  Status AddIndex(const IndexSchemaPtr& index);
  // Error "Could not find table %s." when no user table has that name.
  Status DropTable(std::string_view name);
  // Error "Could not find index named %s." when no user table has the index.
  Status DropIndexByName(std::string_view name);
  // Adds a copy of each of that schema's user tables not present here, in
  // order; tables already present are left as they are.
  void Merge(const DatabaseSchema& that);
  // Writes the user table names, joined by ", ", and a line break to stderr.
  void PrintTables() const;
};

// Empty Name, an empty user list and the shared information tables.
DatabaseSchemaPtr NewDatabaseSchema();

// The console's form of a schema: a dotted table path outside
// information_schema names one user table ("owner.table"). Every operation
// but GetTableFromPath and CopyForTypeChecking is the wrapped schema's own.
class FrontendDatabaseSchema : public DatabaseSchemaFetcher {
 public:
  // Wraps `schema` without copying it. Requires: schema is not null.
  explicit FrontendDatabaseSchema(DatabaseSchemaPtr schema);

  DatabaseSchemaPtr DatabaseSchema;

  // A new FrontendDatabaseSchema over a Copy of the wrapped schema, so the
  // copy resolves dotted paths as its source does.
  DatabaseSchemaFetcherPtr CopyForTypeChecking() const override;
  Result<std::vector<std::string>> GetAllColumnNames() const override;
  Result<ColumnNamesByTable> GetColumnNamesForTables(
      const std::vector<std::string>& tables) const override;
  DatabaseSchemaPtr GetCurrentSchema() const override;
  Result<IndexSchemaPtr> GetIndexFromName(std::string_view name) const override;
  Result<TableSchemaPtr> GetTableFromName(std::string_view name,
                                          const ExecutionContext& ctx) const override;
  // A path whose first element folds to "information_schema" goes to the
  // wrapped schema unchanged; any other path is joined with "." and looked up
  // as one user table name.
  Result<TableSchemaPtr> GetTableFromPath(const std::vector<std::string>& path,
                                          const ExecutionContext& ctx) const override;
  Result<std::vector<std::string>> GetTableNames() const override;
  bool IsPopulated() const override;

  DatabaseSchemaPtr Copy() const;
  Status AddTable(const TableSchemaPtr& table);
  Status AddIndex(const IndexSchemaPtr& index);
  Status DropTable(std::string_view name);
  Status DropIndexByName(std::string_view name);
  void Merge(const common::DatabaseSchema& that);
  void PrintTables() const;
};

FrontendDatabaseSchemaPtr NewFrontendDatabaseSchema(DatabaseSchemaPtr schema);

}  // namespace halvane::common
