// Builders of the schema-changing statements and of DROP INSTANCE and DROP
// DATABASE, which share the DROP rule. Every DDL name is lower-cased; a
// back-quoted column name (only column definitions and key parts allow one)
// loses its back-quotes.
#include <array>
#include <optional>
#include <utility>

#include "common/utf8.h"
#include "sql/build/builder.h"
#include "sql/build/parse_children.h"

namespace halvane::sql {
namespace {

using HalvaneSql = parsegen::HalvaneSql;

// Pairs a parser token type with the base data type it names; scalarColumnDefTypeToDataType scans
// these rows in order and uses the first row whose token equals the type's first token.
struct ColumnTypeToken {
  size_t token;
  common::BaseDataType type;
};

// clang-format off
// The first token of every alternative of scalar_column_def_type.
constexpr std::array<ColumnTypeToken, 7> kColumnTypeTokens = {{
    {parsegen::kTokenDdlInt64,     common::DataTypeInt64},
    {parsegen::kTokenDdlFloat64,   common::DataTypeFloat64},
    {parsegen::kTokenDdlString,    common::DataTypeString},
    {parsegen::kTokenDdlBytes,     common::DataTypeBytes},
    {parsegen::kTokenDdlDate,      common::DataTypeDate},
    {parsegen::kTokenDdlTimestamp, common::DataTypeTimestamp},
    {parsegen::kTokenDdlBool,      common::DataTypeBool},
}};
// clang-format on

// A column name written as a ddl_ident or back-quoted, lower case and
// without the back-quotes.
std::string ColumnNameOf(HalvaneSql::Ddl_identContext* ident, antlr4::tree::TerminalNode* escaped) {
  // The ddl_ident wins when both are given; when neither is given the name is the empty string,
  // not an error. Example: the escaped token `Foo` has size 5, substr(1, 3) gives Foo, and folding
  // gives foo.
  if (ident != nullptr) return Builder::ddlIdentToString(ident);
  if (escaped == nullptr) return "";
  const std::string text = escaped->getText();
  // The token always has its two back-quotes around at least one character.
  return common::FoldLower(text.size() >= 2 ? text.substr(1, text.size() - 2) : text);
}

// Returns the character offset in the input of the first token of ctx, used as the placement of a
// dropped column or index name; ctx must not be null because it is dereferenced.
int64_t StartIndexOf(antlr4::ParserRuleContext* ctx) {
  return static_cast<int64_t>(ctx->getStart()->getStartIndex());
}

}  // namespace

// ---- CREATE TABLE ----

common::Result<std::unique_ptr<CreateTableStatement>> Builder::CreateTableStatementAst(
    HalvaneSql::Create_table_statementContext* ctx) {
  // The column list is built first, so a failing column returns its error before any schema object
  // is allocated.
  HV_ASSIGN_OR_RETURN(auto parsed, columnDefinitionListContextToColumnDefinitionList(
                                       Child<HalvaneSql::Column_definition_listContext>(ctx)));

  auto table = std::make_shared<common::TableSchema>();
  const RuleChildren<HalvaneSql::Ddl_identContext> names =
      Children<HalvaneSql::Ddl_identContext>(ctx);
  // names[0] is the table name; names[1] is read only below, as the interleave parent.
  table->Name = ddlIdentToString(names.empty() ? nullptr : names[0]);
  // Only the shared ColumnDefinition objects go into the schema; the ParsedColumnDefinition
  // wrappers in parsed are destroyed when this function returns, while the schema keeps its own
  // shared reference to each column.
  for (const auto& column : parsed) table->Columns.push_back(column->ColumnDefinition);
  // A missing key_part_list gives an empty vector, so such a table gets an empty PrimaryKey.
  table->PrimaryKey = keyPartListContextToKeyPartList(Child<HalvaneSql::Key_part_listContext>(ctx));
  // Both the INTERLEAVE token and a second name are needed; when either is missing, InterleaveName
  // and InterleaveOnDeleteCascade keep their default values.
  if (Token(ctx, HalvaneSql::INTERLEAVE) != nullptr && names.size() > 1) {
    table->InterleaveName = ddlIdentToString(names[1]);
    table->InterleaveOnDeleteCascade = Token(ctx, HalvaneSql::CASCADE) != nullptr;
  }
  return std::make_unique<CreateTableStatement>(GetAbstractAstNode(ctx), std::move(table));
}

// Builds each column_definition child in order; the first one that fails stops the loop and its
// error is returned in place of the partial list.
common::Result<std::vector<std::unique_ptr<ParsedColumnDefinition>>>
Builder::columnDefinitionListContextToColumnDefinitionList(
    HalvaneSql::Column_definition_listContext* ctx) {
  std::vector<std::unique_ptr<ParsedColumnDefinition>> columns;
  for (HalvaneSql::Column_definitionContext* column :
       Children<HalvaneSql::Column_definitionContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto parsed, columnDefinitionContextToColumnDefinition(column));
    columns.push_back(std::move(parsed));
  }
  return columns;
}

common::Result<std::unique_ptr<ParsedColumnDefinition>>
Builder::columnDefinitionContextToColumnDefinition(HalvaneSql::Column_definitionContext* ctx) {
  // The type is resolved first, so an unknown type aborts before the column object exists.
  HV_ASSIGN_OR_RETURN(auto type,
                      columnDefTypeToDataType(Child<HalvaneSql::Column_def_typeContext>(ctx)));
  auto column = std::make_shared<common::ColumnDefinition>();
  column->Name = ColumnNameOf(Child<HalvaneSql::Ddl_identContext>(ctx),
                              Token(ctx, HalvaneSql::DDL_ESCAPED_IDENT));
  column->DataType = std::move(type);
  // The grammar allows NULL only after NOT.
  column->NotNull = Token(ctx, HalvaneSql::DDL_NULL) != nullptr;
  return std::make_unique<ParsedColumnDefinition>(GetAbstractAstNode(ctx), std::move(column));
}

// Dispatches on whichever type child is present, scalar first; a node with neither gives an
// Unexpected error.
common::Result<common::DataTypePtr> Builder::columnDefTypeToDataType(
    HalvaneSql::Column_def_typeContext* ctx) {
  if (auto* scalar = Child<HalvaneSql::Scalar_column_def_typeContext>(ctx))
    return scalarColumnDefTypeToDataType(scalar);
  if (auto* array = Child<HalvaneSql::Array_column_def_typeContext>(ctx))
    return arrayColumnDefTypeToDataType(array);
  return Unexpected("column_def_type");
}

common::Result<common::DataTypePtr> Builder::arrayColumnDefTypeToDataType(
    HalvaneSql::Array_column_def_typeContext* ctx) {
  // DDL arrays hold scalars only: no arrays of arrays, no structs.
  HV_ASSIGN_OR_RETURN(auto element, scalarColumnDefTypeToDataType(
                                        Child<HalvaneSql::Scalar_column_def_typeContext>(ctx)));
  // The element type has been fully resolved, including any STRING or BYTES length, before it is
  // wrapped.
  return common::NewArrayDataTypeWithDT(std::move(element));
}

common::Result<common::DataTypePtr> Builder::scalarColumnDefTypeToDataType(
    HalvaneSql::Scalar_column_def_typeContext* ctx) {
  // The node's first token picks the table row; a token matching no row falls through to the
  // Unexpected error below.
  const std::optional<size_t> first = getToken(ctx);
  for (const ColumnTypeToken& row : kColumnTypeTokens) {
    if (first != row.token) continue;
    common::DataTypePtr type = common::NewDataType(row.type);
    // Only STRING and BYTES take a length, so every other type returns as NewDataType made it.
    if (row.type != common::DataTypeString && row.type != common::DataTypeBytes) return type;
    // MAX is tested before a number. Example: STRING(MAX) sets LengthMax, BYTES(16) sets Length to
    // 16; with neither token, the type keeps whatever length NewDataType gave it.
    if (Token(ctx, HalvaneSql::MAX) != nullptr) {
      type->LengthMax = true;
    } else if (auto* length = Token(ctx, HalvaneSql::DDL_INT_LITERAL)) {
      // Read like an integer literal: leading zeros stay decimal.
      HV_ASSIGN_OR_RETURN(auto value, IntLiteralToInt(length));
      type->Length = value;
    }
    return type;
  }
  return Unexpected("scalar_column_def_type");
}

std::vector<common::KeyPartPtr> Builder::keyPartListContextToKeyPartList(
    HalvaneSql::Key_part_listContext* ctx) {
  std::vector<common::KeyPartPtr> keys;
  // A null list yields an empty vector; CREATE TABLE and CREATE INDEX both rely on this when the
  // key list is absent.
  if (ctx == nullptr) return keys;
  for (HalvaneSql::Key_partContext* key : Children<HalvaneSql::Key_partContext>(ctx))
    keys.push_back(keyPartContextToKeyPart(key));
  return keys;
}

// A key part gets its column name the same way a column definition does, so escaped and plain
// names match. DirectionDesc is true only when DESC is written; ASC or no direction both give
// false.
common::KeyPartPtr Builder::keyPartContextToKeyPart(HalvaneSql::Key_partContext* ctx) {
  auto key = std::make_shared<common::KeyPart>();
  key->ColumnName = ColumnNameOf(Child<HalvaneSql::Ddl_identContext>(ctx),
                                 Token(ctx, HalvaneSql::DDL_ESCAPED_IDENT));
  key->DirectionDesc = Token(ctx, HalvaneSql::DDL_DESC) != nullptr;
  return key;
}

// ---- CREATE INDEX and CREATE DATABASE ----

common::Result<std::unique_ptr<CreateIndexStatement>> Builder::CreateIndexStatementAst(
    HalvaneSql::Create_index_statementContext* ctx) {
  // The index, its table and, with INTERLEAVE IN, the parent; the STORING
  // names belong to the storing clause.
  const RuleChildren<HalvaneSql::Ddl_identContext> names =
      Children<HalvaneSql::Ddl_identContext>(ctx);
  // Positions beyond the parsed names give the empty string. Example: with two names (no
  // INTERLEAVE IN), name_at(2) returns "" and Interleave stays empty.
  auto name_at = [&](size_t i) { return i < names.size() ? ddlIdentToString(names[i]) : ""; };
  auto index = std::make_shared<common::IndexSchema>();
  index->Name = name_at(0);
  index->TableName = name_at(1);
  index->Interleave = name_at(2);
  // UNIQUE and NULL_FILTERED are flags set purely by whether the token appears among the
  // statement's direct children.
  index->Unique = Token(ctx, HalvaneSql::UNIQUE) != nullptr;
  index->NullFiltered = Token(ctx, HalvaneSql::NULL_FILTERED) != nullptr;
  index->Keys = keyPartListContextToKeyPartList(Child<HalvaneSql::Key_part_listContext>(ctx));
  // Without a STORING clause, Storing is left as the schema's default.
  if (auto* storing = Child<HalvaneSql::Storing_clauseContext>(ctx))
    index->Storing = storingClauseContextToNames(storing);
  return std::make_unique<CreateIndexStatement>(GetAbstractAstNode(ctx), std::move(index));
}

// Keeps the STORING names in written order, each lower-cased by ddlIdentToString.
std::vector<std::string> Builder::storingClauseContextToNames(
    HalvaneSql::Storing_clauseContext* ctx) {
  std::vector<std::string> names;
  for (HalvaneSql::Ddl_identContext* name : Children<HalvaneSql::Ddl_identContext>(ctx)) {
    names.push_back(ddlIdentToString(name));
  }
  return names;
}

common::Result<std::unique_ptr<CreateDatabaseStatement>> Builder::CreateDatabaseStatementAst(
    HalvaneSql::Create_database_statementContext* ctx) {
  // The database name is a token of its own rather than a ddl_ident, so it is folded to lower case
  // here; a missing token gives an empty name.
  antlr4::tree::TerminalNode* name = Token(ctx, HalvaneSql::DDL_DATABASE_NAME_IDENT);
  return std::make_unique<CreateDatabaseStatement>(
      GetAbstractAstNode(ctx), name == nullptr ? "" : common::FoldLower(name->getText()));
}

// ---- ALTER TABLE ----

common::Result<std::unique_ptr<AlterTableStatement>> Builder::AlterTableStatementAst(
    HalvaneSql::Alter_table_statementContext* ctx) {
  HalvaneSql::Ddl_identContext* name = Child<HalvaneSql::Ddl_identContext>(ctx);
  // The alteration is built before the statement; its error, if any, is returned instead of a
  // statement.
  HV_ASSIGN_OR_RETURN(auto alteration,
                      TableAlterationAst(Child<HalvaneSql::Table_alterationContext>(ctx)));
  return std::make_unique<AlterTableStatement>(
      GetAbstractAstNode(ctx), SplitPath(ddlIdentToString(name), GetAbstractAstNode(name)),
      std::move(alteration));
}

common::Result<std::unique_ptr<ParsedTableAlteration>> Builder::TableAlterationAst(
    HalvaneSql::Table_alterationContext* ctx) {
  const NodeOrigin origin = GetAbstractAstNode(ctx);
  // The first token of the alteration alone selects its kind: ADD, ALTER, DROP or SET.
  const std::optional<size_t> first = getToken(ctx);
  // ADD and ALTER share one path through a full column definition and differ only in the
  // alteration type code.
  if (first == parsegen::kTokenAdd || first == parsegen::kTokenDdlAlter) {
    HV_ASSIGN_OR_RETURN(auto column, columnDefinitionContextToColumnDefinition(
                                         Child<HalvaneSql::Column_definitionContext>(ctx)));
    auto alteration = std::make_unique<ParsedTableAlteration>(
        origin, first == parsegen::kTokenAdd ? common::TableAlterationTypeAddColumn
                                             : common::TableAlterationTypeAlterColumn);
    alteration->ParsedColumnDefinition = std::move(column);
    return alteration;
  }
  if (first == parsegen::kTokenDdlDrop) {
    auto alteration =
        std::make_unique<ParsedTableAlteration>(origin, common::TableAlterationTypeDropColumn);
    HalvaneSql::Ddl_identContext* name = Child<HalvaneSql::Ddl_identContext>(ctx);
    alteration->ColumnName = ddlIdentToString(name);
    // The dropped column's start offset is kept as its placement; name is dereferenced here, so
    // the DROP alternative must carry a ddl_ident.
    alteration->ColumnPlacement = StartIndexOf(name);
    return alteration;
  }
  if (first == parsegen::kTokenDdlSet) {
    auto alteration =
        std::make_unique<ParsedTableAlteration>(origin, common::TableAlterationTypeSetOnDelete);
    // With no CASCADE token the alteration records OnDeleteCascade as false.
    alteration->OnDeleteCascade = Token(ctx, HalvaneSql::CASCADE) != nullptr;
    return alteration;
  }
  // Reached for any first token other than the four handled above.
  return Unexpected("table_alteration");
}

// ---- DROP ----

std::unique_ptr<DropTableStatement> Builder::DropTableStatementAst(
    HalvaneSql::Drop_statementContext* ctx) {
  // DROP TABLE passes its name through SplitPath with the ident's own origin, as ALTER TABLE does,
  // while DROP INDEX below keeps the plain name and its start offset.
  HalvaneSql::Ddl_identContext* name = Child<HalvaneSql::Ddl_identContext>(ctx);
  return std::make_unique<DropTableStatement>(
      GetAbstractAstNode(ctx), SplitPath(ddlIdentToString(name), GetAbstractAstNode(name)));
}

std::unique_ptr<DropIndexStatement> Builder::DropIndexStatementAst(
    HalvaneSql::Drop_statementContext* ctx) {
  HalvaneSql::Ddl_identContext* name = Child<HalvaneSql::Ddl_identContext>(ctx);
  return std::make_unique<DropIndexStatement>(GetAbstractAstNode(ctx), ddlIdentToString(name),
                                              StartIndexOf(name));
}

// DROP DATABASE and DROP INSTANCE keep only the lower-cased name, with no separate placement for
// it.
std::unique_ptr<DropDatabaseStatement> Builder::DropDatabaseStatementAst(
    HalvaneSql::Drop_statementContext* ctx) {
  return std::make_unique<DropDatabaseStatement>(
      GetAbstractAstNode(ctx), ddlIdentToString(Child<HalvaneSql::Ddl_identContext>(ctx)));
}

std::unique_ptr<DropInstanceStatement> Builder::DropInstanceStatementAst(
    HalvaneSql::Drop_statementContext* ctx) {
  return std::make_unique<DropInstanceStatement>(
      GetAbstractAstNode(ctx), ddlIdentToString(Child<HalvaneSql::Ddl_identContext>(ctx)));
}

}  // namespace halvane::sql
