#include "sql/tree/type_context.h"

#include <utility>

#include "common/format.h"
#include "common/utf8.h"
#include "sql/tree/ast.h"

namespace halvane::sql {

TypeContext::TypeContext(const SqlParserOptions& options, common::DatabaseSchemaFetcherPtr schema)
    : options_(&options),
      schema_(std::move(schema)),
      context_columns_(common::NewDataType(common::DataTypeStruct)) {}

TypeContext NewTypeContext(const SqlParserOptions& options,
                           common::DatabaseSchemaFetcherPtr schema) {
  return TypeContext(options, std::move(schema));
}

TypeContext TypeContext::GetNewTypeContext() const { return TypeContext(*options_, schema_); }

TypeContext TypeContext::GetNewCorrelatedTypeContext() const {
  TypeContext inner(*options_, schema_);
  inner.outer_ = this;
  return inner;
}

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

  const common::DataType& columns = *type->StructTypes[0]->Type;
  const size_t source = ++registrations_;
  auto item_columns = std::make_shared<ColumnMap>();
  item_columns->reserve(columns.StructTypes.size());
  name_to_context_column_.reserve(name_to_context_column_.size() + columns.StructTypes.size());
  for (const auto& column : columns.StructTypes) {
    if (column == nullptr) continue;
    name_to_context_column_[column->Name] = Column{column->Type, source};
    (*item_columns)[column->Name] = Column{column->Type, source};
  }

  for (size_t i = 0; i < type->StructTypes.size(); ++i) {
    const common::StructType& pair = *type->StructTypes[i];
    if (pair.Name.empty()) continue;
    common::DataTypePtr& ordered = path_to_ordered_context_columns_[pair.Name];
    if (ordered == nullptr) ordered = common::NewDataType(common::DataTypeStruct);
    ordered->AppendStructTypes(*pair.Type);
    path_to_context_columns_[pair.Name] = item_columns;
    if (i == 0) {
      for (const auto& column : columns.StructTypes) {
        if (column != nullptr) name_to_references_[column->Name].push_back(pair.Name);
      }
    }
  }
  return common::OkStatus();
}

void TypeContext::AddToFullContext(std::span<const common::StructTypePtr> fields) {
  for (const auto& field : fields) context_columns_->StructTypes.push_back(field);
}

TypeContext::BareName TypeContext::GetBareName(const std::string& name) const {
  BareName bare;
  const auto refs = name_to_references_.find(name);
  if (refs != name_to_references_.end()) bare.references = refs->second.size();
  const auto column = name_to_context_column_.find(name);
  if (column != name_to_context_column_.end()) {
    bare.type = column->second.type;
    bare.source = column->second.source;
  }
  return bare;
}

void TypeContext::MergeUsingColumn(const std::string& name, const BareName& left) {
  name_to_context_column_[name] = Column{left.type, left.source};
  const auto it = name_to_references_.find(name);
  if (it != name_to_references_.end() && it->second.size() > left.references) {
    it->second.resize(left.references);
  }
}

common::DataTypePtr TypeContext::GetContextColumnsForPath(const std::string& path) const {
  const auto it = path_to_ordered_context_columns_.find(path);
  return it == path_to_ordered_context_columns_.end() ? nullptr : it->second;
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
  if (!found.ok() || found->type != nullptr) return found;
  // Enclosing levels lend their FROM columns only; their select aliases stay
  // theirs.
  for (const TypeContext* level = outer_; level != nullptr; level = level->outer_) {
    found = level->LookupAtLevel(elements, /*with_output=*/false);
    if (!found.ok() || found->type != nullptr) return found;
  }
  return Resolved{};
}

common::Result<TypeContext::Resolved> TypeContext::LookupAtLevel(
    std::span<const std::string> elements, bool with_output) const {
  auto found = [this](const Column& column, const std::string& name) {
    return Resolved{column.type, ColumnRef{this, column.source, name}};
  };
  auto column_of = [&](const std::string& path, const std::string& column) -> Resolved {
    const auto columns = path_to_context_columns_.find(path);
    if (columns == path_to_context_columns_.end()) return {};
    const auto it = columns->second->find(column);
    return it == columns->second->end() ? Resolved{} : found(it->second, column);
  };

  switch (elements.size()) {
    case 1: {
      const std::string& name = elements[0];
      const auto it = name_to_context_column_.find(name);
      if (it != name_to_context_column_.end()) {
        const auto refs = name_to_references_.find(name);
        if (refs != name_to_references_.end() && refs->second.size() > 1) {
          std::string tables;
          for (size_t i = 0; i < refs->second.size(); ++i) {
            if (i > 0) tables += ", ";
            tables += refs->second[i];
          }
          return common::Error::InvalidArgument(common::Format(
              "The reference to '{}' is ambiguous because it could reference multiple tables: {}.",
              name, tables));
        }
        return found(it->second, name);
      }
      // The builder lower-cases paths but keeps select aliases as typed.
      if (with_output && output_type_ != nullptr) {
        for (const auto& field : output_type_->StructTypes) {
          if (field != nullptr && common::EqualFold(field->Name, name)) {
            return Resolved{field->Type, ColumnRef{this, ColumnRef::kOutputRow, field->Name}};
          }
        }
      }
      return Resolved{};
    }
    case 2:
      return column_of(elements[0], elements[1]);
    case 3:
      if (!HalvaneMode()) return Resolved{};
      return column_of(elements[0] + "." + elements[1], elements[2]);
    default:
      return Resolved{};
  }
}

}  // namespace halvane::sql
