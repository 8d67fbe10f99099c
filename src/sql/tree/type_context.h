// The type-checking scope of one query level. ParseSql makes one per
// statement; the query nodes add their own levels. This holds the part every
// check needs: the options of the call and the schema to resolve names in.
// A context is used by one check on one thread and then dropped.
#pragma once

#include <memory>

#include "sql/parser_options.h"

namespace halvane::sql {

class TypeContext {
 public:
  // Requires: `options` outlives the context.
  TypeContext(const SqlParserOptions& options, common::DatabaseSchemaFetcherPtr schema)
      : options_(&options), schema_(std::move(schema)) {}

  // A fresh context with the same options and schema; nothing else carries.
  TypeContext GetNewTypeContext() const { return TypeContext(*options_, schema_); }

  const SqlParserOptions& Options() const { return *options_; }
  const common::ExecutionContext& ExecutionContext() const { return options_->ExecutionContext; }
  bool HalvaneMode() const { return options_->HalvaneMode; }
  common::DatabaseSchemaFetcher* GetDatabaseSchema() const { return schema_.get(); }

 private:
  const SqlParserOptions* options_;
  common::DatabaseSchemaFetcherPtr schema_;
};

inline TypeContext NewTypeContext(const SqlParserOptions& options,
                                  common::DatabaseSchemaFetcherPtr schema) {
  return TypeContext(options, std::move(schema));
}

}  // namespace halvane::sql
