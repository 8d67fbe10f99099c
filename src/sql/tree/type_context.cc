/*
 * Resolves column names while type checking. Each FROM item registers a struct with
 * AddToTypeContext, which indexes bare column names together with the tables supplying them, and
 * table paths to their registration. Paths of one, two or three elements are then resolved against
 * those indexes. A correlated context points to its enclosing context and falls back to it for
 * FROM columns only. Contexts hold the options by pointer, so the options must outlive every
 * context made from them.
 */
#include "sql/tree/type_context.h"

#include <utility>

#include "common/format.h"
#include "common/utf8.h"
#include "sql/tree/ast.h"

namespace halvane::sql {

TypeContext::TypeContext(const SqlParserOptions& options, common::DatabaseSchemaFetcherPtr schema)
    : options_(&options), schema_(std::move(schema)) {}

TypeContext NewTypeContext(const SqlParserOptions& options,
                           common::DatabaseSchemaFetcherPtr schema) {
  return TypeContext(options, std::move(schema));
}

// A fresh context shares the options and the schema but starts with no registrations and no outer
// link.
TypeContext TypeContext::GetNewTypeContext() const { return TypeContext(*options_, schema_); }

TypeContext TypeContext::GetNewCorrelatedTypeContext() const {
  TypeContext inner(*options_, schema_);
  // outer_ is a raw pointer to this context, so the outer context must stay where it is for as
  // long as the inner one resolves names.
  inner.outer_ = this;
  return inner;
}

// One shared null-typed object. Identity, not the type itself, marks an unsupplied parameter, so a
// null type built elsewhere does not count as unsupplied.
const common::DataTypePtr& UnsuppliedParameterType() {
  static const common::DataTypePtr* type =
      new common::DataTypePtr(common::NewDataType(common::DataTypeNull));
  return *type;
}

bool IsUnsuppliedParameterType(const common::DataTypePtr& type) {
  return type != nullptr && type == UnsuppliedParameterType();
}

common::DataTypePtr TypeContext::GetParameterType(const std::string& name) const {
  const auto it = options_->Parameters.find(name);
  if (it == options_->Parameters.end()) return UnsuppliedParameterType();
  return common::DataTypeDetect(it->second);
}

common::Status TypeContext::AddToTypeContext(const common::DataTypePtr& type) {
  // A registration must be a struct whose every field is itself a struct: a path name mapped to
  // that item's columns. Only the first field's columns become bare names.
  if (type == nullptr || type->BaseType != common::DataTypeStruct || type->StructTypes.empty() ||
      type->StructTypes[0] == nullptr || type->StructTypes[0]->Type == nullptr ||
      type->StructTypes[0]->Type->BaseType != common::DataTypeStruct) {
    return common::Error::Internal("this should be a nested struct");
  }
  for (const auto& pair : type->StructTypes) {
    if (pair == nullptr || pair->Type == nullptr ||
        pair->Type->BaseType != common::DataTypeStruct) {
      return common::Error::Internal("Can only struct join struct types");
    }
  }

  // source is the 1-based position of the registration, while path_to_registration_ stores the
  // 0-based position; ColumnOfPath adds 1 back. The first registration gets source 1 and is stored
  // as 0.
  const size_t source = registrations_.size() + 1;
  registrations_.push_back(type);
  const common::StructType& first = *type->StructTypes[0];
  const common::DataType& columns = *first.Type;
  bare_names_.reserve(bare_names_.size() + columns.StructTypes.size());
  for (const auto& column : columns.StructTypes) {
    if (column == nullptr) continue;
    // A later column with the same name replaces the type and source, but the references
    // accumulate. If t1 and t2 both register id, references become [t1, t2], and a bare id is then
    // ambiguous.
    BareColumn& bare = bare_names_[column->Name];
    bare.column = Column{column->Type, source};
    // An item without a table path (UNNEST, a sub-query) makes its columns
    // visible but is no table a bare name could be ambiguous between.
    if (!first.Name.empty()) bare.references.push_back(first.Name);
  }
  for (const auto& pair : type->StructTypes) {
    // A later registration under the same path takes over the mapping used by ColumnOfPath, while
    // GetContextColumnsForPath still collects the columns of all of them.
    if (!pair->Name.empty()) path_to_registration_[pair->Name] = source - 1;
  }
  return common::OkStatus();
}

void TypeContext::AddToFullContext(std::span<const common::StructTypePtr> fields) {
  // The struct is created on first use, so GetContextColumns falls back to its shared empty struct
  // until then.
  if (context_columns_ == nullptr) context_columns_ = common::NewDataType(common::DataTypeStruct);
  context_columns_->StructTypes.insert(context_columns_->StructTypes.end(), fields.begin(),
                                       fields.end());
}

const common::DataTypePtr& TypeContext::GetContextColumns() const {
  // Most levels select no bare *: the empty list is one shared record.
  static const common::DataTypePtr* empty =
      new common::DataTypePtr(common::NewDataType(common::DataTypeStruct));
  return context_columns_ != nullptr ? context_columns_ : *empty;
}

TypeContext::BareName TypeContext::GetBareName(const std::string& name) const {
  BareName bare;
  const auto it = bare_names_.find(name);
  if (it != bare_names_.end()) {
    bare.references = it->second.references.size();
    bare.type = it->second.column.type;
    bare.source = it->second.column.source;
  }
  return bare;
}

void TypeContext::MergeUsingColumn(const std::string& name, const BareName& left) {
  BareColumn& bare = bare_names_[name];
  bare.column = Column{left.type, left.source};
  // Truncating to the left side's count keeps the earlier tables. For example, [t1, t2] with a
  // left count of 1 becomes [t1], so the USING column is no longer ambiguous.
  if (bare.references.size() > left.references) bare.references.resize(left.references);
}

common::DataTypePtr TypeContext::GetContextColumnsForPath(const std::string& path) const {
  // Every registration under the name adds its columns, in order.
  common::DataTypePtr ordered;
  for (const common::DataTypePtr& registration : registrations_) {
    for (const auto& pair : registration->StructTypes) {
      // An item without a table path has no name to select by.
      if (pair->Name.empty() || pair->Name != path) continue;
      if (ordered == nullptr) ordered = common::NewDataType(common::DataTypeStruct);
      ordered->AppendStructTypes(*pair->Type);
    }
  }
  // Null when no registration carries the path.
  return ordered;
}

common::Result<common::DataTypePtr> TypeContext::GetPathType(const Path& path) const {
  return GetPathType(path.Slice());
}

common::Result<common::DataTypePtr> TypeContext::GetPathType(
    std::span<const std::string> elements) const {
  HV_ASSIGN_OR_RETURN(auto found, Resolve(elements));
  return std::move(found.type);
}

common::Result<std::optional<ColumnRef>> TypeContext::ResolveColumn(const Path& path) const {
  HV_ASSIGN_OR_RETURN(auto found, Resolve(path.Slice()));
  if (found.type == nullptr) return std::optional<ColumnRef>();
  return std::optional<ColumnRef>(std::move(found.column));
}

common::Result<TypeContext::Resolved> TypeContext::Resolve(
    std::span<const std::string> elements) const {
  auto found = LookupAtLevel(elements, /*with_output=*/true);
  // An error such as an ambiguous name stops the search at once, without trying enclosing levels.
  // Only this level's select aliases are considered.
  if (!found.ok() || found->type != nullptr) return found;
  // Enclosing levels lend their FROM columns only; their select aliases stay
  // theirs.
  for (const TypeContext* level = outer_; level != nullptr; level = level->outer_) {
    found = level->LookupAtLevel(elements, /*with_output=*/false);
    if (!found.ok() || found->type != nullptr) return found;
  }
  // A name found nowhere gives an empty Resolved with a null type, not an error. ResolveColumn
  // turns that into an empty optional.
  return Resolved{};
}

TypeContext::Resolved TypeContext::ColumnOfPath(std::string_view path,
                                                const std::string& column) const {
  const auto it = path_to_registration_.find(path);
  if (it == path_to_registration_.end()) return {};
  const size_t source = it->second + 1;
  const auto& columns = registrations_[it->second]->StructTypes[0]->Type->StructTypes;
  // A name that a row has twice means its last column, as for bare names.
  for (auto c = columns.rbegin(); c != columns.rend(); ++c) {
    if (*c != nullptr && (*c)->Name == column) {
      return Resolved{(*c)->Type, ColumnRef{this, source, column}};
    }
  }
  return {};
}

common::Result<TypeContext::Resolved> TypeContext::LookupAtLevel(
    std::span<const std::string> elements, bool with_output) const {
  switch (elements.size()) {
    case 1: {
      const std::string& name = elements[0];
      const auto it = bare_names_.find(name);
      if (it != bare_names_.end()) {
        const auto& refs = it->second.references;
        // For example, id registered by t1 and t2 gives "...could reference multiple tables: t1,
        // t2."
        if (refs.size() > 1) {
          std::string tables;
          for (size_t i = 0; i < refs.size(); ++i) {
            if (i > 0) tables += ", ";
            tables += refs[i];
          }
          return common::Error::InvalidArgument(common::Format(
              "The reference to '{}' is ambiguous because it could reference multiple tables: {}.",
              name, tables));
        }
        const Column& column = it->second.column;
        return Resolved{column.type, ColumnRef{this, column.source, name}};
      }
      // The builder lower-cases paths but keeps select aliases as typed.
      if (with_output && output_type_ != nullptr) {
        for (const auto& field : output_type_->StructTypes) {
          // EqualFold is needed because the path is lower case while the alias may not be; the
          // first alias that matches wins.
          if (field != nullptr && common::EqualFold(field->Name, name)) {
            return Resolved{field->Type, ColumnRef{this, ColumnRef::kOutputRow, field->Name}};
          }
        }
      }
      return Resolved{};
    }
    case 2:
      return ColumnOfPath(elements[0], elements[1]);
    case 3:
      // Three elements are accepted only in HalvaneMode. The first two are joined with "." into
      // one path name, which must match a registered path exactly.
      if (!HalvaneMode()) return Resolved{};
      return ColumnOfPath(elements[0] + "." + elements[1], elements[2]);
    default:
      return Resolved{};
  }
}

}  // namespace halvane::sql
