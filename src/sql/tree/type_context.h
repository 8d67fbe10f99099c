// The type-checking scope of one query level: the options and schema of the
// parse, the columns that the FROM clause (or a DML target table) makes
// visible by bare, qualified and three-part name, the SELECT's output columns
// for ORDER BY, and what GROUP BY covers. ParseSql makes one per statement;
// each SELECT makes one for its own level and leaves it in ContextFromSelect.
//
// A context is used by one check on one thread and then dropped. Type records
// are kept by identity: a lookup returns the very record that was registered.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/container/inlined_vector.h"
#include "common/data_type.h"
#include "common/result.h"
#include "sql/parser_options.h"

namespace halvane::sql {

class Path;
class TypeContext;

// A column as GROUP BY coverage tells columns apart: the level and the FROM
// item (or the SELECT's output row) that make it visible, and its name
// there. Aliases of one table, and a sub-query over it, share the table's
// type records but are other sources.
struct ColumnRef {
  const TypeContext* level = nullptr;
  size_t source = 0;  // the FROM item's registration number; kOutputRow for the output row
  std::string column;

  static constexpr size_t kOutputRow = static_cast<size_t>(-1);
  auto operator<=>(const ColumnRef&) const = default;
};

class TypeContext {
 public:
  // Requires: `options` outlives the context.
  TypeContext(const SqlParserOptions& options, common::DatabaseSchemaFetcherPtr schema);
  TypeContext(TypeContext&&) = default;
  TypeContext& operator=(TypeContext&&) = default;
  TypeContext(const TypeContext&) = delete;
  TypeContext& operator=(const TypeContext&) = delete;

  // A fresh level with the same options and schema that sees nothing of this
  // one: the scope of a statement or of a sub-query in a FROM clause.
  TypeContext GetNewTypeContext() const;
  // A fresh level for a subquery inside an expression (EXISTS, IN, scalar,
  // ARRAY): a name that its own level does not resolve is looked up among the
  // FROM columns of this level, then of this level's enclosing levels.
  // Requires: this context outlives the new one and is not moved meanwhile.
  TypeContext GetNewCorrelatedTypeContext() const;

  const SqlParserOptions& Options() const { return *options_; }
  const common::ExecutionContext& ExecutionContext() const { return options_->ExecutionContext; }
  bool HalvaneMode() const { return options_->HalvaneMode; }
  common::DatabaseSchemaFetcher* GetDatabaseSchema() const { return schema_.get(); }

  // The SQL type of the value supplied for parameter `name` (without "@").
  // A parameter with no supplied value gets UnsuppliedParameterType(); a value
  // of a kind that has no SQL type gets null.
  common::DataTypePtr GetParameterType(const std::string& name) const;

  // GROUP BY coverage of this level. Columns are compared by what they are
  // (ResolveColumn), not by their type records.
  void AddAggCoveredHash(uint64_t hash) { agg_covered_hashes_.insert(hash); }
  bool IsAggCoveredHash(uint64_t hash) const { return agg_covered_hashes_.contains(hash); }
  void AddAggCoveredColumn(ColumnRef column) { agg_covered_columns_.insert(std::move(column)); }
  bool IsAggCoveredColumn(const ColumnRef& column) const {
    return agg_covered_columns_.contains(column);
  }
  void AddAggCoveredColumnIndex(int64_t i) { agg_covered_column_index_.insert(i); }
  bool IsAggCoveredColumnIndex(int64_t i) const { return agg_covered_column_index_.contains(i); }

  // The SELECT's output row (a struct), set once its select list is checked.
  void SetOutputType(common::DataTypePtr type) { output_type_ = std::move(type); }
  const common::DataTypePtr& GetOutputType() const { return output_type_; }

  // Registers one FROM item. `type` is a struct of (name, columns) fields: the
  // first names the item's table path (empty for UNNEST) and holds a struct of
  // its columns; later fields are other names (aliases) for the same columns.
  // An internal error for any other shape, which no FROM item has. The context
  // keeps the record and reads its names in place: it must not change after.
  common::Status AddToTypeContext(const common::DataTypePtr& type);
  // Appends the fields to the full column list (what a bare * selects).
  void AddToFullContext(std::span<const common::StructTypePtr> fields);
  // USING: what the bare `name` stands for before the right side of a join
  // registers its columns (the left side's column, and how many FROM items
  // make it visible); MergeUsingColumn then makes the bare name mean that one
  // merged column again.
  struct BareName {
    size_t references = 0;
    common::DataTypePtr type;
    size_t source = 0;
  };
  BareName GetBareName(const std::string& name) const;
  // Requires: `name` is the name of a column of a registered record (it is
  // kept by reference).
  void MergeUsingColumn(const std::string& name, const BareName& left);
  // The full column list, a struct; never null.
  const common::DataTypePtr& GetContextColumns() const;
  // The ordered columns registered under a table path or alias (what path.*
  // selects); null when none.
  common::DataTypePtr GetContextColumnsForPath(const std::string& path) const;

  // The type of a dotted column name as written: c, p.c, or (HalvaneMode only)
  // a.b.c against the table registered as "a.b". Registered names compare
  // exactly; a bare name that is no column may match an output column or
  // alias of the SELECT, ignoring case. Null when nothing matches; an error
  // when a bare name is a column of several FROM items.
  common::Result<common::DataTypePtr> GetPathType(std::span<const std::string> elements) const;
  common::Result<common::DataTypePtr> GetPathType(const Path& path) const;
  // The column a dotted name resolves to, as GetPathType resolves it; none
  // when nothing matches.
  common::Result<std::optional<ColumnRef>> ResolveColumn(const Path& path) const;

  bool IsAggregation = false;  // GROUP BY or an aggregate function at this level
  bool InOrderBy = false;      // set while the level's ORDER BY items are checked
  // The level that the SELECT checked through this context made for itself.
  std::unique_ptr<TypeContext> ContextFromSelect;

 private:
  // A visible column: its type and the registration that made it visible.
  struct Column {
    common::DataTypePtr type;
    size_t source = 0;
  };
  // What a bare name means at this level: the column it resolves to and the
  // table paths of the FROM items that make it visible (most have one).
  struct BareColumn {
    Column column;
    absl::InlinedVector<std::string_view, 1> references;
  };
  struct Resolved {
    common::DataTypePtr type;  // null: nothing matches
    ColumnRef column;
  };

  // Resolves against this level alone; the output row only when asked.
  common::Result<Resolved> LookupAtLevel(std::span<const std::string> elements,
                                         bool with_output) const;
  // Through the enclosing levels when this one has nothing.
  common::Result<Resolved> Resolve(std::span<const std::string> elements) const;
  // The column `column` of the FROM item last registered under `path`.
  Resolved ColumnOfPath(std::string_view path, const std::string& column) const;

  const SqlParserOptions* options_;
  common::DatabaseSchemaFetcherPtr schema_;
  const TypeContext* outer_ = nullptr;  // enclosing level of a correlated subquery

  // The registered FROM items in order; item i is source i + 1. The maps
  // below view names inside these records, which they keep alive and which
  // nothing changes once registered, so a registration copies no name.
  std::vector<common::DataTypePtr> registrations_;
  absl::flat_hash_map<std::string_view, BareColumn> bare_names_;
  // Table path or alias to the index of the last registration that has it.
  absl::flat_hash_map<std::string_view, size_t> path_to_registration_;
  common::DataTypePtr context_columns_;  // made by the first AddToFullContext
  common::DataTypePtr output_type_;
  // Structural hashes of GROUP BY expressions: FNV of the text's own bytes,
  // which a text can steer into one bucket of an unseeded table.
  absl::flat_hash_set<uint64_t> agg_covered_hashes_;
  std::set<ColumnRef> agg_covered_columns_;
  std::unordered_set<int64_t> agg_covered_column_index_;
};

// A fresh statement-level context.
TypeContext NewTypeContext(const SqlParserOptions& options,
                           common::DatabaseSchemaFetcherPtr schema);

// The type of a parameter that the caller supplied no value for (the console
// supplies none). Its base type is NULL, so it meets every type as NULL does,
// and the operator library lets it stand for any operand. One record shared by
// the whole process: never change it.
const common::DataTypePtr& UnsuppliedParameterType();
bool IsUnsuppliedParameterType(const common::DataTypePtr& type);

}  // namespace halvane::sql
