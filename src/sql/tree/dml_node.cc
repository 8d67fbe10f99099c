/*
 * Type checking, SQL generation, child walks and hashing for INSERT, UPDATE and DELETE and their
 * parts: a value-or-DEFAULT slot, a table reference with an optional alias, and one SET item. Each
 * statement's CheckSyntax refuses a dotted table name outside HalvaneMode. CheckTypes finds the
 * target table through buildDeepStruct and adds the resulting struct to the type context before
 * any column, value or WHERE is checked, so that `n` and `t.n` both resolve there. Values are then
 * compared with column types using coercion rules, with NOT NULL, DEFAULT and NULL tested
 * separately. GenerateSql writes lower-case keywords into the context, and ComputeHash folds the
 * children's hashes into the seed.
 */
#include "sql/tree/dml_node.h"

#include <algorithm>
#include <utility>

#include "common/database_schema.h"
#include "common/format.h"
#include "common/hash.h"
#include "common/type_rules.h"
#include "common/utf8.h"
#include "sql/parser_options.h"
#include "sql/tree/expression_node.h"
#include "sql/tree/select_node.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

// Refuses a target table path of several parts outside HalvaneMode.
common::Status CheckSingleSegment(const AbstractAstNode& statement, const Path& table,
                                  const SqlParserOptions& options, std::string_view action) {
  // A path of zero or one part always passes. Outside HalvaneMode, `a.b` with action "insert into"
  // fails with "Cannot insert into table 'a.b' because it has multiple segments in its path name."
  if (options.HalvaneMode || table.GetNumElements() <= 1) return common::OkStatus();
  return statement.Errorf("Cannot {} table '{}' because it has multiple segments in its path name.",
                          action, table.String());
}

// The target table and the nested struct that registers its columns: one
// field named by the path's first element and, when the alias differs, one
// named by the alias (an empty name registers nothing). Errors are placed at
// `error_at`.
struct TargetTable {
  common::TableSchemaPtr table;
  common::DataTypePtr registration;
};
// A lookup error from the schema is returned unchanged, while a null result becomes the "Unable to
// find" error. Each field of the registration shares the same row type.
common::Result<TargetTable> buildDeepStruct(const TypeContext& context, const Path& path,
                                            const std::string& alias,
                                            const AbstractAstNode& error_at) {
  HV_ASSIGN_OR_RETURN(auto found, context.GetDatabaseSchema()->GetTableFromPath(
                                      path.Elements, context.ExecutionContext()));
  if (found == nullptr) return error_at.Errorf("Unable to find a table named '{}'.", path.String());
  const common::DataTypePtr row = common::ColumnDefinitionsToStruct(found->Columns);
  auto registration = common::NewDataType(common::DataTypeStruct);
  // An empty path yields an empty first name; with an empty alias, the struct then holds just one
  // field.
  const std::string first = path.Elements.empty() ? "" : path.Elements.front();
  registration->StructTypes.push_back(
      std::make_shared<common::StructType>(common::StructType{first, row}));
  // This keeps a name from appearing twice: path `users` with alias `users` gives one field, while
  // alias `u` gives the fields users and u.
  if (alias != first) {
    registration->StructTypes.push_back(
        std::make_shared<common::StructType>(common::StructType{alias, row}));
  }
  return TargetTable{found, std::move(registration)};
}

// The WHERE of an UPDATE or DELETE must be BOOL; a parameter the caller did
// not supply may stand for one.
common::Status CheckBoolWhere(Expression& where, TypeContext& context, std::string_view statement,
                              common::DataTypePtr* type) {
  HV_ASSIGN_OR_RETURN(auto checked, CheckTyped(where, context));
  // An unsupplied parameter is accepted in place of BOOL. The out-parameter is written only on
  // success.
  if (checked->BaseType != common::DataTypeBool && !IsUnsuppliedParameterType(checked)) {
    return where.Errorf("The WHERE conditional of {} must be a BOOL, found {}.", statement,
                        checked->ErrorString());
  }
  *type = std::move(checked);
  return common::OkStatus();
}

// A value of type none that is no DEFAULT (an element of an array of unknown
// element) is checked as NULL is, so that every message names a type.
common::DataTypePtr AsValueType(common::DataTypePtr type) {
  // A null pointer passes through unchanged; every other base type is returned as is.
  if (type != nullptr && type->BaseType == common::DataTypeNone) {
    return common::NewDataType(common::DataTypeNull);
  }
  return type;
}

// A value of NULL type, not a parameter that stands for any value.
bool IsNullValue(const common::DataTypePtr& type) {
  return type != nullptr && type->BaseType == common::DataTypeNull &&
         !IsUnsuppliedParameterType(type);
}

// A listed INSERT column as every other lookup sees it: without back-quotes
// and in lower case.
std::vector<std::string> NormalizedColumnPath(const Path& column) {
  std::vector<std::string> elements;
  elements.reserve(column.Elements.size());
  // Each element is copied, so the Path itself keeps its quotes. For example, `T`.`Name` becomes
  // {"t", "name"}.
  for (std::string element : column.Elements) {
    std::erase(element, '`');
    elements.push_back(common::FoldLower(element));
  }
  return elements;
}

void ValuesGenerateSql(const std::vector<std::unique_ptr<ExpressionDefault>>& row,
                       GenerateSqlContext& context) {
  // A row of 1 and DEFAULT is written as "(1, default)".
  context.AddLeftParenthesis();
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) context.AddComma().AddSpace();
    row[i]->GenerateSql(context);
  }
  context.AddRightParenthesis();
}

// WHERE and its condition one level deeper.
void WhereGenerateSql(const Expression& condition, GenerateSqlContext& context) {
  context.AddNewline().AddKeyword("where").AddSpace();
  context.IncrementIndentation();
  condition.GenerateSql(context);
  context.DecrementIndentation();
}

}  // namespace

// ---- ExpressionDefault ----

ExpressionDefault::ExpressionDefault(NodeOrigin origin, bool is_default,
                                     std::unique_ptr<sql::Expression> expression)
    : AbstractAstNode(std::move(origin)),
      IsDefault(is_default),
      Expression(std::move(expression)) {}

ExpressionDefault::~ExpressionDefault() = default;

DataTypeResult ExpressionDefault::CheckTypes(TypeContext& context) {
  // DEFAULT has no expression to check. Callers recognise it by IsDefault, not by this empty type.
  if (IsDefault) return std::make_shared<common::DataType>();
  return CheckTyped(*Expression, context);
}

void ExpressionDefault::GenerateSql(GenerateSqlContext& context) const {
  if (IsDefault) {
    context.AddKeyword("default");
  } else {
    Expression->GenerateSql(context);
  }
}

void ExpressionDefault::AppendChildren(std::vector<AstNode*>& out) {
  // A DEFAULT slot contributes no child, so walks never reach its expression.
  if (!IsDefault) out.push_back(Expression.get());
}

uint64_t ExpressionDefault::ComputeHash(uint64_t seed) const {
  // IsDefault is hashed so that DEFAULT and an expression differ. The expression is read only when
  // it is present.
  const uint64_t x = common::HashCombine({seed, common::HashBool(IsDefault)});
  return IsDefault ? x : common::HashCombine({x, Expression->GetHash()});
}

// ---- SimpleTableReference ----

DataTypeResult SimpleTableReference::CheckTypes(TypeContext& context) {
  // The registration itself becomes the reference's type. DeleteStatement adds it to the type
  // context.
  HV_ASSIGN_OR_RETURN(auto target, buildDeepStruct(context, *Table, Alias, *this));
  return std::move(target.registration);
}

void SimpleTableReference::GenerateSql(GenerateSqlContext& context) const {
  Table->GenerateSql(context);
  // The alias is written only when it is non-empty, and it is quoted through QuotedName.
  if (!Alias.empty()) context.AddSpace().AddKeyword("as").AddSpace().AddIdent(QuotedName(Alias));
}

uint64_t SimpleTableReference::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, Table->GetHash(), common::HashString(Alias)});
}

// ---- INSERT ----

InsertStatement::InsertStatement(NodeOrigin origin, int type, std::unique_ptr<Path> table,
                                 std::vector<std::unique_ptr<Path>> columns)
    : AbstractAstNode(std::move(origin)),
      Type(type),
      Table(std::move(table)),
      Columns(std::move(columns)) {}

InsertStatement::~InsertStatement() = default;

common::Status InsertStatement::CheckSyntax(const SqlParserOptions& options) {
  return CheckSingleSegment(*this, *Table, options, "insert into");
}

DataTypeResult InsertStatement::CheckTypes(TypeContext& context) {
  // INSERT has no alias, and lookup errors are placed at the table path. The registration must be
  // added to the context before the listed columns are resolved below.
  HV_ASSIGN_OR_RETURN(auto target, buildDeepStruct(context, *Table, "", *Table));
  HV_RETURN_IF_ERROR(context.AddToTypeContext(target.registration));
  const common::TableSchema& table = *target.table;

  // The row the columns expect, each member named by its column: a column
  // qualified by the table (`t.n`) is still the table's column n, NOT NULL
  // included.
  auto expected = common::NewDataType(common::DataTypeStruct);
  std::vector<std::string> listed;
  for (const auto& column : Columns) {
    const std::vector<std::string> elements = NormalizedColumnPath(*column);
    auto type = context.GetPathType(elements);
    // Both a failed lookup and an empty result give the same "Could not find column" message.
    if (!type.ok() || *type == nullptr) {
      return column->Errorf("Could not find column {} in table {}.", column->String(),
                            Table->String());
    }
    // Only the last element names the member. For example, `t.n` is matched as column n, both for
    // the primary-key test and for NOT NULL in checkTypes.
    listed.push_back(elements.empty() ? "" : elements.back());
    expected->StructTypes.push_back(
        std::make_shared<common::StructType>(common::StructType{listed.back(), *type}));
  }

  // Every primary-key column must be listed, compared in lower case; null key parts are skipped.
  // For example, key (Id) with columns (name) fails and names Id as the schema writes it.
  for (const common::KeyPartPtr& key : table.PrimaryKey) {
    if (key == nullptr) continue;
    const std::string name = common::FoldLower(key->ColumnName);
    if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
      return Table->Errorf(
          "Table {} includes {} as part of its primary key, which wasn't included in the INSERT "
          "statement.",
          Table->String(), key->ColumnName);
    }
  }

  if (Type == InsertStatementTypeSelect) {
    if (Select == nullptr) return common::Error::Internal("INSERT ... SELECT without its SELECT");
    // The SELECT is checked in the same context, so it can also see the target's registration.
    HV_ASSIGN_OR_RETURN(auto row, Select->CheckTypes(context));
    if (row == nullptr) return common::Error::Internal("SELECT without a row type");
    std::vector<const AbstractAstNode*> nodes;
    // One node per select-list entry; a star can make this shorter than the row, which checkTypes
    // allows for.
    for (const auto& column : Select->SelectColumnList) nodes.push_back(column.get());
    HV_RETURN_IF_ERROR(checkTypes(*expected, *row, table, nodes));
    // The statement has no value type, so a null type is returned on success.
    return common::DataTypePtr();
  }

  // Each VALUES row is checked on its own, and the first failing row stops the check. Members are
  // unnamed because they match columns by position.
  for (const auto& values : Values) {
    auto row = common::NewDataType(common::DataTypeStruct);
    std::vector<const AbstractAstNode*> nodes;
    for (const auto& value : values) {
      HV_ASSIGN_OR_RETURN(auto type, value->CheckTypes(context));
      row->StructTypes.push_back(
          std::make_shared<common::StructType>(common::StructType{"", std::move(type)}));
      nodes.push_back(value.get());
    }
    HV_RETURN_IF_ERROR(checkTypes(*expected, *row, table, nodes));
  }
  return common::DataTypePtr();
}

common::Status InsertStatement::checkTypes(const common::DataType& expected,
                                           const common::DataType& actual,
                                           const common::TableSchema& table,
                                           const std::vector<const AbstractAstNode*>& nodes) const {
  // Errors fall back to the statement itself when there are no nodes.
  const AbstractAstNode& first =
      nodes.empty() ? static_cast<const AbstractAstNode&>(*this) : *nodes.front();
  if (expected.StructTypes.size() != actual.StructTypes.size()) {
    // With columns (a, b) and values (1, 2, 3), this reports "Expected 2 values but found 3."
    return first.Errorf("Expected {} values but found {}.", expected.StructTypes.size(),
                        actual.StructTypes.size());
  }
  // A SELECT whose star stands for several values has fewer nodes than
  // values; its errors then point at the select list.
  const bool one_node_per_value = nodes.size() == actual.StructTypes.size();
  for (size_t i = 0; i < expected.StructTypes.size(); ++i) {
    const AbstractAstNode& at = one_node_per_value ? *nodes[i] : first;
    const std::string& name = expected.StructTypes[i]->Name;
    const common::DataTypePtr& column_type = expected.StructTypes[i]->Type;
    common::DataTypePtr value_type = AsValueType(actual.StructTypes[i]->Type);
    // A column missing from the schema counts as nullable.
    const common::ColumnDefinitionPtr column = table.GetColumn(name);
    const bool not_null = column != nullptr && column->NotNull;
    // DEFAULT is told by its node, not by its type: only a VALUES row has one.
    const auto* value =
        one_node_per_value ? dynamic_cast<const ExpressionDefault*>(nodes[i]) : nullptr;
    if (value != nullptr && value->IsDefault) {
      if (not_null)
        return at.Errorf("{} is a NOT NULL column, which means you can't assign DEFAULT", name);
      // DEFAULT into a nullable column takes the column's own type, so the coercion test below
      // always passes for it.
      value_type = column_type;
    }
    // The value type comes first and the column type second; a null result means the value cannot
    // be coerced to the column.
    if (common::CompatibleDataTypePairCoerceable(value_type, column_type, false, false) ==
        nullptr) {
      return at.Errorf("Expected {} value but found {}.", common::ErrorString(column_type),
                       common::ErrorString(value_type));
    }
    // This runs only after the types fit. A parameter standing in for NULL does not trip it.
    if (not_null && IsNullValue(value_type)) {
      return at.Errorf("Attempted to insert NULL into {}, which is a non-null column.", name);
    }
  }
  return common::OkStatus();
}

// One row prints as "insert into t (a, b)", a newline, then "values (1, 2)". Several rows each go
// on an indented line, separated by commas. The column list is parenthesised even when it is
// empty.
void InsertStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("insert").AddSpace().AddKeyword("into").AddSpace();
  Table->GenerateSql(context);
  context.AddSpace().AddLeftParenthesis();
  for (size_t i = 0; i < Columns.size(); ++i) {
    if (i > 0) context.AddComma().AddSpace();
    Columns[i]->GenerateSql(context);
  }
  context.AddRightParenthesis().AddNewline();
  if (Type == InsertStatementTypeSelect) {
    // A missing SELECT is reported through the context instead of being dereferenced.
    if (Select == nullptr) {
      context.SetError(common::Error::Internal("INSERT ... SELECT without its SELECT"));
      return;
    }
    Select->GenerateSql(context);
    return;
  }
  context.AddKeyword("values");
  if (Values.size() == 1) {
    context.AddSpace();
    ValuesGenerateSql(Values.front(), context);
    return;
  }
  context.IncrementIndentation().AddNewline();
  for (size_t i = 0; i < Values.size(); ++i) {
    if (i > 0) context.AddComma().AddNewline();
    ValuesGenerateSql(Values[i], context);
  }
  context.DecrementIndentation();
}

void InsertStatement::AppendChildren(std::vector<AstNode*>& out) {
  // Order: table, the listed columns, then either the SELECT or every value, row by row.
  out.push_back(Table.get());
  for (const auto& column : Columns) out.push_back(column.get());
  if (Type == InsertStatementTypeSelect) {
    out.push_back(Select.get());
  } else {
    for (const auto& row : Values) {
      for (const auto& value : row) out.push_back(value.get());
    }
  }
}

uint64_t InsertStatement::ComputeHash(uint64_t seed) const {
  uint64_t x = common::HashCombine({seed, Table->GetHash()});
  for (const auto& column : Columns) x = common::HashCombine({x, column->GetHash()});
  if (Type == InsertStatementTypeSelect) {
    // A null Select is left out of the hash rather than dereferenced.
    if (Select != nullptr) x = common::HashCombine({x, Select->GetHash()});
  } else {
    for (const auto& row : Values) {
      for (const auto& value : row) x = common::HashCombine({x, value->GetHash()});
    }
  }
  return x;
}

void InsertStatement::SetTable(std::unique_ptr<Path> path) {
  // A null path is ignored, and the current table is kept.
  if (path != nullptr) Table = std::move(path);
}

std::vector<std::string> InsertStatement::GetColumnNames() const {
  std::vector<std::string> names;
  // Unlike CheckTypes, this strips no back-quotes and folds no case.
  for (const auto& column : Columns) names.push_back(column->GetLastElement());
  return names;
}

// ---- UPDATE ----

DataTypeResult UpdateItem::CheckTypes(TypeContext& context) {
  auto found = context.GetPathType(*Column);
  // An ambiguous name: the lookup's message, as text.
  if (!found.ok()) return Column->Errorf("{}", found.error().message());
  if (*found == nullptr) return Column->Errorf("Could not find column {}.", Column->String());
  const common::DataTypePtr& column_type = *found;
  HV_ASSIGN_OR_RETURN(auto value, Value->CheckTypes(context));
  // DEFAULT takes the column's type, so it passes here. Whether the column accepts DEFAULT is
  // checked by UpdateStatement.
  const common::DataTypePtr value_type = Value->IsDefault ? column_type : AsValueType(value);
  if (common::CompatibleDataTypePairCoerceable(value_type, column_type, false, false) == nullptr) {
    return Column->Errorf("Cannot assign a value of type {} to column {}, which is of type {}.",
                          common::ErrorString(value_type), Column->String(),
                          common::ErrorString(column_type));
  }
  // INT64 into FLOAT64 reports FLOAT64. Every other fit reports the value's type, so NULL stays
  // NULL for UpdateStatement's NOT NULL test.
  if (value_type->BaseType == common::DataTypeInt64 &&
      column_type->BaseType == common::DataTypeFloat64) {
    return column_type;
  }
  return value_type;
}

void UpdateItem::GenerateSql(GenerateSqlContext& context) const {
  Column->GenerateSql(context);
  context.AddSpace().AddOperator("=").AddSpace();
  Value->GenerateSql(context);
}

uint64_t UpdateItem::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, Column->GetHash(), Value->GetHash()});
}

UpdateStatement::UpdateStatement(NodeOrigin origin,
                                 std::unique_ptr<SimpleTableReference> table_name,
                                 std::vector<std::unique_ptr<UpdateItem>> items,
                                 std::unique_ptr<sql::Expression> conditional)
    : AbstractAstNode(std::move(origin)),
      TableName(std::move(table_name)),
      UpdateItems(std::move(items)),
      Conditional(std::move(conditional)) {}

UpdateStatement::~UpdateStatement() = default;

common::Status UpdateStatement::CheckSyntax(const SqlParserOptions& options) {
  return CheckSingleSegment(*this, *TableName->Table, options, "update");
}

DataTypeResult UpdateStatement::CheckTypes(TypeContext& context) {
  // The alias is passed, so both the table name and the alias resolve. Errors are placed at the
  // statement.
  HV_ASSIGN_OR_RETURN(auto target,
                      buildDeepStruct(context, *TableName->Table, TableName->Alias, *this));
  HV_RETURN_IF_ERROR(context.AddToTypeContext(target.registration));
  const common::TableSchema& table = *target.table;

  common::DataTypePtr where;
  // The WHERE is checked before the items, and its type is not used after this.
  HV_RETURN_IF_ERROR(CheckBoolWhere(*Conditional, context, "an UPDATE", &where));

  for (const auto& item : UpdateItems) {
    HV_ASSIGN_OR_RETURN(auto type, item->CheckTypes(context));
    // Columns that are unknown or nullable skip both tests. NULL is tested before DEFAULT.
    const common::ColumnDefinitionPtr column = table.GetColumn(item->GetShortColumnName());
    if (column == nullptr || !column->NotNull) continue;
    if (IsNullValue(type)) {
      return item->Errorf(
          "Tried to assign NULL value to column {}, which cannot store NULL values.",
          item->GetShortColumnName());
    }
    if (item->Value->IsDefault) {
      return item->Errorf(
          "Tried to assign DEFAULT value to column {}, which cannot store NULL values.",
          item->GetShortColumnName());
    }
  }
  return common::DataTypePtr();
}

void UpdateStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("update").AddSpace();
  TableName->GenerateSql(context);
  context.AddNewline().AddKeyword("set");
  // One item stays on the set line; several go on indented lines separated by commas.
  if (UpdateItems.size() == 1) {
    context.AddSpace();
    UpdateItems.front()->GenerateSql(context);
  } else {
    context.IncrementIndentation().AddNewline();
    for (size_t i = 0; i < UpdateItems.size(); ++i) {
      if (i > 0) context.AddComma().AddNewline();
      UpdateItems[i]->GenerateSql(context);
    }
    context.DecrementIndentation();
  }
  // A WHERE is always written, so Conditional must be present.
  WhereGenerateSql(*Conditional, context);
}

void UpdateStatement::AppendChildren(std::vector<AstNode*>& out) {
  // The walk order (table, condition, items) differs from the written order (items before WHERE).
  out.push_back(TableName.get());
  out.push_back(Conditional.get());
  for (const auto& item : UpdateItems) out.push_back(item.get());
}

uint64_t UpdateStatement::ComputeHash(uint64_t seed) const {
  uint64_t x = common::HashCombine({seed, TableName->GetHash(), Conditional->GetHash()});
  for (const auto& item : UpdateItems) x = common::HashCombine({x, item->GetHash()});
  return x;
}

void UpdateStatement::SetTable(std::unique_ptr<Path> path) {
  if (path != nullptr) TableName->Table = std::move(path);
}

std::vector<std::string> UpdateStatement::GetUpdateColumns() const {
  std::vector<std::string> names;
  for (const auto& item : UpdateItems) names.push_back(item->GetShortColumnName());
  return names;
}

// ---- DELETE ----

DeleteStatement::DeleteStatement(NodeOrigin origin,
                                 std::unique_ptr<SimpleTableReference> table_name,
                                 std::unique_ptr<sql::Expression> where)
    : AbstractAstNode(std::move(origin)),
      TableName(std::move(table_name)),
      Where(std::move(where)) {}

DeleteStatement::~DeleteStatement() = default;

common::Status DeleteStatement::CheckSyntax(const SqlParserOptions& options) {
  return CheckSingleSegment(*this, *TableName->Table, options, "delete from");
}

DataTypeResult DeleteStatement::CheckTypes(TypeContext& context) {
  // Unlike UPDATE, lookup errors are placed at the table reference, not at the statement.
  HV_ASSIGN_OR_RETURN(auto registration, TableName->CheckTypes(context));
  HV_RETURN_IF_ERROR(context.AddToTypeContext(registration));
  common::DataTypePtr where;
  HV_RETURN_IF_ERROR(CheckBoolWhere(*Where, context, "a DELETE", &where));
  // DELETE returns the WHERE's type, whereas INSERT and UPDATE return a null type.
  return where;
}

void DeleteStatement::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("delete").AddSpace().AddKeyword("from").AddSpace();
  TableName->GenerateSql(context);
  WhereGenerateSql(*Where, context);
}

void DeleteStatement::AppendChildren(std::vector<AstNode*>& out) {
  out.push_back(TableName.get());
  out.push_back(Where.get());
}

uint64_t DeleteStatement::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, TableName->GetHash(), Where->GetHash()});
}

void DeleteStatement::SetTable(std::unique_ptr<Path> path) {
  // A null path is ignored, and the reference's alias is kept.
  if (path != nullptr) TableName->Table = std::move(path);
}

}  // namespace halvane::sql
