/*
 * Type-checks, writes canonical SQL for, and hashes the FROM clause and its parts: table paths and
 * UNNEST, sub-queries, joins with their hints and ON or USING conditions, and ORDER BY and LIMIT
 * items. Each non-join FROM item type-checks to a "nested struct", a struct whose entries map a
 * source name and its alias to one shared row struct of columns. From::CheckTypes registers each
 * such struct in the TypeContext and adds its columns to the full context. A Join instead walks
 * its left-nested chain through CheckJoin and CheckSource, registering every source and gathering
 * all columns and entries before it hands back one combined struct. Hashes fold the seed with
 * child hashes in a fixed order, and SetTable clears the cached value.
 */
#include "sql/tree/from_item_node.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "common/database_schema.h"
#include "common/format.h"
#include "common/hash.h"
#include "common/type_rules.h"
#include "common/utf8.h"
#include "sql/parser_options.h"
#include "sql/tree/expression_node.h"
#include "sql/tree/function_node.h"
#include "sql/tree/select_node.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

using common::DataTypePtr;
using common::StructTypePtr;

// A nested struct: `row` under `name` and, when `alias` is given and differs,
// again under the alias.
DataTypePtr NestedStruct(const std::string& name, const DataTypePtr& row,
                         const std::string& alias) {
  // Both entries point at the same row, so a column found through the alias is the very column
  // found through the name. The alias test is case-sensitive: table "Singers" AS "s" gives entries
  // Singers and s, AS "Singers" gives one entry, and AS "singers" gives two.
  DataTypePtr nested = common::NewDataType(common::DataTypeStruct);
  nested->StructTypes.push_back(
      std::make_shared<common::StructType>(common::StructType{name, row}));
  if (!alias.empty() && alias != name) {
    nested->StructTypes.push_back(
        std::make_shared<common::StructType>(common::StructType{alias, row}));
  }
  return nested;
}

// The row of a nested struct's first entry. Requires: `nested` is one.
const DataTypePtr& FirstRow(const DataTypePtr& nested) {
  // Aborts instead of returning an error, so every non-join FROM item's CheckTypes must hand back
  // a struct built by NestedStruct whose first entry is itself a struct.
  if (nested == nullptr || nested->BaseType != common::DataTypeStruct ||
      nested->StructTypes.empty() || nested->StructTypes[0] == nullptr ||
      nested->StructTypes[0]->Type == nullptr ||
      nested->StructTypes[0]->Type->BaseType != common::DataTypeStruct) {
    common::Fatal("this should be a nested struct");
  }
  return nested->StructTypes[0]->Type;
}

// The column `name` (case folded) in the rows of a nested struct. Every entry
// is searched, so that a join chain on the left finds the column in whichever
// of its sources has it, leftmost first.
StructTypePtr FindNestedColumn(std::span<const StructTypePtr> entries, const std::string& name) {
  // Names are folded on both sides, so the match ignores case. The first hit wins, in entry order
  // and then in row order. A source's alias entry shares its row, so that row is searched again
  // with the same result.
  const std::string wanted = common::FoldLower(name);
  for (const StructTypePtr& entry : entries) {
    if (entry == nullptr || entry->Type == nullptr) continue;
    for (const StructTypePtr& column : entry->Type->StructTypes) {
      if (column != nullptr && common::FoldLower(column->Name) == wanted) return column;
    }
  }
  return nullptr;
}

struct JoinKindRow {
  int type;
  std::string_view words;  // before JOIN, lower case, one blank apart
};

// Every join kind, in code order: how canonical text writes it and how
// messages name it (upper case, with JOIN).
// clang-format off
constexpr std::array<JoinKindRow, 8> kJoinKinds = {{
    {JoinTypeInner,      "inner"},
    {JoinTypeCross,      "cross"},
    {JoinTypeFull,       "full"},
    {JoinTypeFullOuter,  "full outer"},
    {JoinTypeLeft,       "left"},
    {JoinTypeLeftOuter,  "left outer"},
    {JoinTypeRight,      "right"},
    {JoinTypeRightOuter, "right outer"},
}};
// clang-format on

constexpr bool JoinKindsInCodeOrder() {
  // Compile-time proof that row i holds code i, which lets JoinWords index the table by the code
  // instead of searching it.
  for (size_t i = 0; i < kJoinKinds.size(); ++i) {
    if (kJoinKinds[i].type != static_cast<int>(i)) return false;
  }
  return true;
}
static_assert(JoinKindsInCodeOrder(), "join kind rows follow the codes");

// The words of a join kind; empty for a code outside JoinType.
std::string_view JoinWords(int join_type) {
  // Out-of-range codes get no words, so JoinTypeToString yields plain "JOIN" and Join::GenerateSql
  // writes only "join".
  if (join_type < 0 || static_cast<size_t>(join_type) >= kJoinKinds.size()) return "";
  return kJoinKinds[static_cast<size_t>(join_type)].words;
}

}  // namespace

std::string JoinTypeToString(int join_type) {
  std::string text;
  // Upper-cases ASCII letters only and keeps the blank, so "left outer" becomes "LEFT OUTER JOIN".
  for (char ch : JoinWords(join_type)) {
    text += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  }
  return text.empty() ? "JOIN" : text + " JOIN";
}

void GenerateTableHintSql(const std::string& hint, GenerateSqlContext& context) {
  // An empty hint writes nothing, not even the "@{" braces.
  if (hint.empty()) return;
  context.AddNode(EnrichedSqlNodeTypeMinor, "@{");
  context.AddKeyword("force_index=");
  const std::string lower = common::FoldLower(hint);
  // The hint is folded first. The one reserved name is written as a keyword, and any other name,
  // e.g. "MyIdx", as the quoted identifier of "myidx".
  if (lower == "_base_table") {
    context.AddKeyword(lower);
  } else {
    context.AddIdent(QuotedName(lower));
  }
  context.AddNode(EnrichedSqlNodeTypeMinor, "}");
}

DataTypePtr lookupNestedColumn(const common::DataType& nested, const std::string& name) {
  // Searches every entry of `nested`, so this works on a join's combined struct as well as on a
  // single source's.
  StructTypePtr column = FindNestedColumn(nested.StructTypes, name);
  return column == nullptr ? nullptr : column->Type;
}

// ---- WithOffset ----

void WithOffset::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("with").AddSpace().AddKeyword("offset");
  // With no AS name, only "with offset" is written.
  if (!Alias.empty()) context.AddSpace().AddKeyword("as").AddSpace().AddIdent(QuotedName(Alias));
}

uint64_t WithOffset::ComputeHash(uint64_t seed) const {
  // Only the alias is hashed, since a WITH OFFSET clause has nothing else that varies.
  return common::HashCombine({seed, common::HashString(Alias)});
}

// ---- FromPath ----

FromPath::FromPath(NodeOrigin origin) : AbstractAstNode(std::move(origin)) {}
FromPath::~FromPath() = default;

common::Status FromPath::CheckSyntax(const SqlParserOptions& options) {
  // An UNNEST item has no table name and so nothing to check here.
  if (TableName == nullptr) return common::OkStatus();
  const size_t parts = TableName->GetNumElements();
  // Outside HalvaneMode a two-part name must start with information_schema in any case: "db.t" is
  // refused and "INFORMATION_SCHEMA.tables" passes. Three or more parts are refused in every mode,
  // as a missing table.
  if (!options.HalvaneMode && parts == 2 &&
      common::FoldLower(TableName->Elements[0]) != "information_schema") {
    return TableName->Errorf(
        "You attempted to prepend a table name with a database name in '{}'. Spanner's only valid "
        "prepended value is 'information_schema'.",
        TableName->String());
  }
  if (parts > 2)
    return TableName->Errorf("Unable to find the table named '{}'.", TableName->String());
  return common::OkStatus();
}

DataTypeResult FromPath::CheckTypes(TypeContext& context) {
  DataTypePtr row;
  std::string name;
  if (TableName == nullptr) {
    if (Unnest == nullptr) return common::Error::Internal("FROM item without table or UNNEST");
    HV_ASSIGN_OR_RETURN(auto unnested, Unnest->CheckTypes(context));
    if (unnested == nullptr || unnested->BaseType != common::DataTypeStruct) {
      return common::Error::Internal("UNNEST without a row type");
    }
    // A new row: the unnested type belongs to the array's element (often a
    // literal's type), which a rename must not touch.
    row = common::NewDataType(common::DataTypeStruct);
    row->StructTypes = unnested->StructTypes;
    // An unnamed first column takes the FROM alias as its name. The result then has only the
    // empty-named entry and no alias entry, since the alias now names the column: UNNEST(arr) AS x
    // WITH OFFSET AS o gives a row of x then o. A named first column falls through and gets the
    // alias entry from NestedStruct.
    if (!row->StructTypes.empty() && row->StructTypes[0] != nullptr &&
        row->StructTypes[0]->Name.empty()) {
      row->StructTypes[0] = std::make_shared<common::StructType>(
          common::StructType{Alias, row->StructTypes[0]->Type});
      if (WithOffset != nullptr) row->StructTypes.push_back(OffsetColumn());
      return NestedStruct("", row, "");
    }
  } else {
    // The schema lookup uses the raw path elements, while `name` keeps the path's text for
    // messages and for the entry name.
    HV_ASSIGN_OR_RETURN(auto table, context.GetDatabaseSchema()->GetTableFromPath(
                                        TableName->Elements, context.ExecutionContext()));
    name = TableName->String();
    if (table == nullptr) return TableName->Errorf("Unable to find the table named '{}'.", name);
    // Only the exact spelling "_base_table" skips the index lookup. Any other hint must name an
    // index of the found table.
    if (!TableHint.empty() && TableHint != "_base_table" && table->GetIndex(TableHint) == nullptr) {
      return Errorf("Could not find an index on table '{}' named '{}'.", name, TableHint);
    }
    row = common::ColumnDefinitionsToStruct(table->Columns);
  }
  // The offset column comes last, after every table or element column.
  if (WithOffset != nullptr) row->StructTypes.push_back(OffsetColumn());
  return NestedStruct(name, row, Alias);
}

StructTypePtr FromPath::OffsetColumn() const {
  // Requires WithOffset. The column is INT64 and is named by the WITH OFFSET alias, which is empty
  // when no AS was written.
  return std::make_shared<common::StructType>(
      common::StructType{WithOffset->Alias, common::NewDataType(common::DataTypeInt64)});
}

void FromPath::GenerateSql(GenerateSqlContext& context) const {
  // Text order is source, hint, AS alias and then WITH OFFSET, which differs from the child order
  // that AppendChildren gives.
  if (TableName == nullptr) {
    if (Unnest != nullptr) Unnest->GenerateSql(context);
  } else {
    TableName->GenerateSql(context);
    GenerateTableHintSql(TableHint, context);
  }
  if (!Alias.empty()) context.AddSpace().AddKeyword("as").AddSpace().AddIdent(QuotedName(Alias));
  if (WithOffset != nullptr) {
    context.AddSpace();
    WithOffset->GenerateSql(context);
  }
}

void FromPath::AppendChildren(std::vector<AstNode*>& out) {
  if (TableName != nullptr) out.push_back(TableName.get());
  if (WithOffset != nullptr) out.push_back(WithOffset.get());
  if (Unnest != nullptr) out.push_back(Unnest.get());
}

uint64_t FromPath::ComputeHash(uint64_t seed) const {
  // Hint and alias are hashed even when empty. Children are folded in only when present, in table,
  // UNNEST, offset order.
  uint64_t h =
      common::HashCombine({seed, common::HashString(TableHint), common::HashString(Alias)});
  if (TableName != nullptr) h = common::HashCombine({h, TableName->GetHash()});
  if (Unnest != nullptr) h = common::HashCombine({h, Unnest->GetHash()});
  if (WithOffset != nullptr) h = common::HashCombine({h, WithOffset->GetHash()});
  return h;
}

std::unique_ptr<Path> FromPath::GetTable() const {
  // Returns a copy, so callers can change it without touching this node. An UNNEST item gives
  // null.
  return TableName == nullptr ? nullptr : TableName->Clone();
}

void FromPath::SetTable(std::unique_ptr<Path> path) {
  TableName = std::move(path);
  // ComputeHash folds in TableName's hash, so the cached Hash is reset. Otherwise GetHash could
  // keep the old table's value.
  Hash = 0;
}

// ---- FromItem ----

FromItem::FromItem(NodeOrigin origin, int type) : AbstractAstNode(std::move(origin)), Type(type) {}
FromItem::~FromItem() = default;

DataTypeResult FromItem::CheckTypes(TypeContext& context) {
  switch (Type) {
    case FromItemTypePath:
    case FromItemTypeArray:
      // Path and array items share the FromPath node and its checks.
      return FromPath->CheckTypes(context);
    case FromItemTypeJoin:
      return Join->CheckTypes(context);
    case FromItemTypeQueryExpression: {
      // A sub-query in FROM sees only its own FROM clause.
      TypeContext own = context.GetNewTypeContext();
      HV_ASSIGN_OR_RETURN(auto row, QueryExpression->CheckTypes(own));
      // The entry is unnamed, and a second entry is added under the alias when one was given.
      return NestedStruct("", row, QueryExpressionAlias);
    }
  }
  return common::Error::Internal("unknown FROM item kind");
}

void FromItem::GenerateSql(GenerateSqlContext& context) const {
  switch (Type) {
    case FromItemTypePath:
    case FromItemTypeArray:
      FromPath->GenerateSql(context);
      return;
    case FromItemTypeJoin:
      Join->GenerateSql(context);
      return;
    case FromItemTypeQueryExpression:
      // The sub-query starts on its own indented line, and the alias follows the closing
      // parenthesis.
      context.AddLeftParenthesis().IncrementIndentation().AddNewline();
      QueryExpression->GenerateSql(context);
      context.AddRightParenthesis().DecrementIndentation();
      if (!QueryExpressionAlias.empty()) {
        context.AddSpace().AddKeyword("as").AddSpace().AddIdent(QuotedName(QueryExpressionAlias));
      }
      return;
  }
}

void FromItem::AppendChildren(std::vector<AstNode*>& out) {
  switch (Type) {
    case FromItemTypePath:
    case FromItemTypeArray:
      out.push_back(FromPath.get());
      break;
    case FromItemTypeJoin:
      out.push_back(Join.get());
      break;
    case FromItemTypeQueryExpression:
      out.push_back(QueryExpression.get());
      break;
  }
}

uint64_t FromItem::ComputeHash(uint64_t seed) const {
  // The kind is hashed first, so an unknown kind still gets a hash that differs by kind.
  const uint64_t x = common::HashCombine({seed, common::HashInt(Type)});
  switch (Type) {
    case FromItemTypePath:
    case FromItemTypeArray:
      return common::HashCombine({x, FromPath->GetHash()});
    case FromItemTypeJoin:
      return common::HashCombine({x, Join->GetHash()});
    case FromItemTypeQueryExpression:
      return common::HashCombine(
          {x, QueryExpression->GetHash(), common::HashString(QueryExpressionAlias)});
    default:
      return x;
  }
}

// ---- From ----

From::From(NodeOrigin origin) : AbstractAstNode(std::move(origin)) {}
From::~From() = default;

DataTypeResult From::CheckTypes(TypeContext& context) {
  // Each item is registered before the next one is checked, so a later item's check runs with the
  // earlier sources already in context.
  for (const auto& item : FromItemList) {
    HV_ASSIGN_OR_RETURN(auto nested, item->CheckTypes(context));
    // A join has registered its sources itself.
    if (item->Type == FromItemTypeJoin) continue;
    HV_RETURN_IF_ERROR(context.AddToTypeContext(nested));
    context.AddToFullContext(FirstRow(nested)->StructTypes);
  }
  // A FROM clause has no value type of its own.
  return DataTypePtr();
}

void From::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("from").AddSpace();
  for (size_t i = 0; i < FromItemList.size(); ++i) {
    FromItemList[i]->GenerateSql(context);
    // Items after the first start on a new line after the comma.
    if (i + 1 < FromItemList.size()) context.AddComma().AddNewline();
  }
}

void From::AppendChildren(std::vector<AstNode*>& out) { AppendNodes(out, FromItemList); }

uint64_t From::ComputeHash(uint64_t seed) const {
  uint64_t h = seed;
  for (const auto& item : FromItemList) h = common::HashCombine({h, item->GetHash()});
  return h;
}

// ---- JoinHintExpression ----

void JoinHintExpression::GenerateSql(GenerateSqlContext& context) const {
  static constexpr const char* kHintNames[] = {"", "hash_join", "loop_join", "apply_join"};
  // kHintNames is indexed by the hint code. This range guard keeps the index inside it, and the
  // empty first name is never written.
  const bool has_type = JoinType > JoinHintTypeNone && JoinType <= JoinHintTypeApplyJoin;
  if (!has_type && !ForceJoinOrder) return;
  context.AddNode(EnrichedSqlNodeTypeMinor, "@{");
  if (has_type) context.AddKeyword("join_type=").AddIdent(kHintNames[JoinType]);
  if (ForceJoinOrder) {
    // The comma appears only when both settings are written.
    if (has_type) context.AddComma();
    context.AddKeyword("force_join_order=").AddKeyword("true");
  }
  context.AddNode(EnrichedSqlNodeTypeMinor, "}");
}

uint64_t JoinHintExpression::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, common::HashInt(JoinType), common::HashBool(ForceJoinOrder)});
}

// ---- ShortColumnName ----

DataTypeResult ShortColumnName::CheckTypes(TypeContext&) { return DataTypePtr(); }

void ShortColumnName::GenerateSql(GenerateSqlContext& context) const {
  context.AddIdent(QuotedName(Column));
}

uint64_t ShortColumnName::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, common::HashString(Column)});
}

// ---- JoinCondition ----

JoinCondition::JoinCondition(NodeOrigin origin, int type)
    : AbstractAstNode(std::move(origin)), Type(type) {}
JoinCondition::~JoinCondition() = default;

DataTypeResult JoinCondition::CheckTypes(TypeContext& context) {
  // A USING condition has nothing to check here, since CheckJoin checks its columns against both
  // sides.
  if (Type == JoinConditionTypeOnExpression && OnExpression != nullptr) {
    return OnExpression->CheckTypes(context);
  }
  return DataTypePtr();
}

void JoinCondition::GenerateSql(GenerateSqlContext& context) const {
  if (Type == JoinConditionTypeOnExpression) {
    context.AddKeyword("on").AddSpace();
    if (OnExpression != nullptr) OnExpression->GenerateSql(context);
    return;
  }
  context.AddKeyword("using").AddSpace().AddLeftParenthesis();
  // USING columns are written comma-separated inside one pair of parentheses.
  for (size_t i = 0; i < Using.size(); ++i) {
    if (i > 0) context.AddComma().AddSpace();
    Using[i]->GenerateSql(context);
  }
  context.AddRightParenthesis();
}

void JoinCondition::AppendChildren(std::vector<AstNode*>& out) {
  if (Type == JoinConditionTypeOnExpression) {
    if (OnExpression != nullptr) out.push_back(OnExpression.get());
    return;
  }
  AppendNodes(out, Using);
}

uint64_t JoinCondition::ComputeHash(uint64_t seed) const {
  uint64_t h = common::HashCombine({seed, common::HashInt(Type)});
  // Only the half that matches the condition kind is hashed.
  if (Type == JoinConditionTypeUsing) {
    for (const auto& column : Using) h = common::HashCombine({h, column->GetHash()});
  } else if (OnExpression != nullptr) {
    h = common::HashCombine({h, OnExpression->GetHash()});
  }
  return h;
}

// ---- Join ----

Join::Join(NodeOrigin origin) : AbstractAstNode(std::move(origin)) {}
Join::~Join() = default;

DataTypeResult Join::CheckTypes(TypeContext& context) {
  std::vector<StructTypePtr> columns;
  std::vector<StructTypePtr> entries;
  HV_RETURN_IF_ERROR(CheckJoin(context, columns, entries));
  // Only the outermost join adds columns to the full context, because inner joins are walked
  // through CheckJoin and never reach this method.
  context.AddToFullContext(columns);
  // A new nested struct: the sources' own structs stay as they are.
  DataTypePtr joined = common::NewDataType(common::DataTypeStruct);
  // Holds the entries of every source in the chain, left first. From::CheckTypes does not register
  // it again, since CheckSource already did so for each source.
  joined->StructTypes = std::move(entries);
  return joined;
}

common::Status Join::CheckSource(FromItem& source, TypeContext& context,
                                 std::vector<StructTypePtr>& columns,
                                 std::vector<StructTypePtr>& entries) {
  // A joined source recurses into CheckJoin with the same lists, so a chain like (a JOIN b) JOIN c
  // flattens into one column list and one entry list.
  if (source.Type == FromItemTypeJoin) return source.Join->CheckJoin(context, columns, entries);
  HV_ASSIGN_OR_RETURN(auto nested, source.CheckTypes(context));
  // Registered at once, so the right side and the ON expression are checked with the left side in
  // context.
  HV_RETURN_IF_ERROR(context.AddToTypeContext(nested));
  const DataTypePtr& row = FirstRow(nested);
  columns.insert(columns.end(), row->StructTypes.begin(), row->StructTypes.end());
  entries.insert(entries.end(), nested->StructTypes.begin(), nested->StructTypes.end());
  return common::OkStatus();
}

common::Status Join::CheckJoin(TypeContext& context, std::vector<StructTypePtr>& columns,
                               std::vector<StructTypePtr>& entries) {
  // This join's own entries start at left_begin. Entries before it belong to an enclosing join's
  // left side and must not be searched for USING names.
  const size_t left_begin = entries.size();
  HV_RETURN_IF_ERROR(CheckSource(*LeftFrom, context, columns, entries));
  const size_t right_begin = entries.size();
  // The entries of each side; taken when needed, since `entries` grows.
  auto side = [&entries](size_t begin, size_t end) {
    // The span is rebuilt on each call because inserting the right side's entries can reallocate
    // `entries`.
    return std::span<const StructTypePtr>(entries).subspan(begin, end - begin);
  };

  // How many sources make each USING name visible before the right side
  // adds its own, so that after the join the bare name is the one merged
  // column.
  const bool is_using = JoinCondition != nullptr && JoinCondition->Type == JoinConditionTypeUsing;
  std::vector<TypeContext::BareName> before;
  if (is_using) {
    for (const auto& column : JoinCondition->Using) {
      // GetBareName is called before registering the right side, which changes what it reports. A
      // name missing on the left gets an empty BareName and is refused in the loop below.
      StructTypePtr left_column = FindNestedColumn(side(left_begin, right_begin), column->Column);
      before.push_back(left_column == nullptr ? TypeContext::BareName{}
                                              : context.GetBareName(left_column->Name));
    }
  }

  // Only USING takes columns out of the right side; otherwise they go
  // straight after the left side's.
  std::vector<StructTypePtr> right_columns;
  // With USING, the right side's columns are held apart so that the duplicate join columns can be
  // removed before they are appended.
  HV_RETURN_IF_ERROR(CheckSource(*RightFrom, context, is_using ? right_columns : columns, entries));
  const size_t right_end = entries.size();

  if (is_using) {
    std::vector<std::string> names;
    for (size_t i = 0; i < JoinCondition->Using.size(); ++i) {
      const ShortColumnName& column = *JoinCondition->Using[i];
      // The folded name is what the messages show: USING (SingerId) with no such column on the
      // left reports 'singerid'.
      const std::string name = common::FoldLower(column.Column);
      StructTypePtr left_column = FindNestedColumn(side(left_begin, right_begin), name);
      if (left_column == nullptr) {
        return column.Errorf("Could not find column '{}' in the left join operand.", name);
      }
      StructTypePtr right_column = FindNestedColumn(side(right_begin, right_end), name);
      if (right_column == nullptr) {
        return column.Errorf("Could not find column '{}' in the right join operand.", name);
      }
      const DataTypePtr& left_type = left_column->Type;
      const DataTypePtr& right_type = right_column->Type;
      // Checks run in order: left presence, right presence, equal types, then struct or
      // non-comparable types.
      if (!common::EqualDataTypes(left_type, right_type)) {
        return column.Errorf("Column '{}' is not the same data type in this join: found {} and {}.",
                             name, common::ErrorString(left_type), common::ErrorString(right_type));
      }
      // Struct columns are refused too: the service joins on no struct.
      if (left_type == nullptr || left_type->BaseType == common::DataTypeStruct ||
          !common::DataTypeIsComparable(*left_type)) {
        return column.Errorf(
            "Column '{}' has type {}, which is not comparable and thus can't be used for a join.",
            name, common::ErrorString(left_type));
      }
      TypeContext::BareName merged = before[i];
      // The left column's type is used when the name was not yet visible before the right side
      // came in.
      if (merged.type == nullptr) merged.type = left_type;
      context.MergeUsingColumn(left_column->Name, merged);
      names.push_back(name);
    }
    // A USING column is listed once, from the left side.
    std::erase_if(right_columns, [&](const StructTypePtr& c) {
      return std::find(names.begin(), names.end(), common::FoldLower(c->Name)) != names.end();
    });
    columns.insert(columns.end(), right_columns.begin(), right_columns.end());
  }

  // The ON expression is checked only after both sides are registered, so it can use columns from
  // either.
  if (JoinCondition != nullptr && JoinCondition->Type == JoinConditionTypeOnExpression) {
    HV_RETURN_IF_ERROR(JoinCondition->CheckTypes(context));
  }
  // Only CROSS may lack a condition. This error is placed by the query text, JoinPlacement and the
  // statement index, not by a node, e.g. "LEFT JOIN must have an immediately following ON or USING
  // clause."
  if (JoinType != JoinTypeCross && JoinCondition == nullptr) {
    return common::Error::Parse(common::NewSqlParseError(
        *Query, JoinPlacement, StatementIndex,
        "{} must have an immediately following ON or USING clause.", JoinTypeToString(JoinType)));
  }
  return common::OkStatus();
}

void Join::GenerateSql(GenerateSqlContext& context) const {
  LeftFrom->GenerateSql(context);
  context.AddNewline();
  const std::string_view words = JoinWords(JoinType);
  // An out-of-range code writes only "join".
  if (!words.empty()) context.AddKeywords(words).AddSpace();
  context.AddKeyword("join");
  if (JoinHintExpression != nullptr) JoinHintExpression->GenerateSql(context);
  context.AddSpace();
  RightFrom->GenerateSql(context);
  if (JoinCondition != nullptr) {
    // The condition goes on its own line, one indentation level deeper than the join.
    context.IncrementIndentation().AddNewline();
    JoinCondition->GenerateSql(context);
    context.DecrementIndentation();
  }
}

void Join::AppendChildren(std::vector<AstNode*>& out) {
  // Children come left, right, hint, condition, which differs from the text order, where the hint
  // comes before the right side.
  out.push_back(LeftFrom.get());
  out.push_back(RightFrom.get());
  if (JoinHintExpression != nullptr) out.push_back(JoinHintExpression.get());
  if (JoinCondition != nullptr) out.push_back(JoinCondition.get());
}

uint64_t Join::ComputeHash(uint64_t seed) const {
  uint64_t h = common::HashCombine(
      {seed, LeftFrom->GetHash(), RightFrom->GetHash(), common::HashInt(JoinType)});
  if (JoinHintExpression != nullptr) h = common::HashCombine({h, JoinHintExpression->GetHash()});
  if (JoinCondition != nullptr) h = common::HashCombine({h, JoinCondition->GetHash()});
  return h;
}

// ---- OrderByColumn ----

OrderByColumn::OrderByColumn(NodeOrigin origin, std::unique_ptr<sql::Expression> expression,
                             bool direction_desc)
    : AbstractAstNode(std::move(origin)),
      Expression(std::move(expression)),
      DirectionDesc(direction_desc) {}
OrderByColumn::~OrderByColumn() = default;

DataTypeResult OrderByColumn::CheckTypes(TypeContext& context) {
  return Expression->CheckTypes(context);
}

void OrderByColumn::GenerateSql(GenerateSqlContext& context) const {
  Expression->GenerateSql(context);
  // The direction is always written, so the default ascending order appears in canonical text as
  // "asc".
  context.AddSpace().AddKeyword(DirectionDesc ? "desc" : "asc");
}

void OrderByColumn::AppendChildren(std::vector<AstNode*>& out) { out.push_back(Expression.get()); }

uint64_t OrderByColumn::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, Expression->GetHash(), common::HashBool(DirectionDesc)});
}

// ---- Limit ----

void Limit::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("limit").AddSpace().AddNumber(common::Format("{}", Count));
  // The offset is written only when HasOffset is set.
  if (HasOffset)
    context.AddSpace().AddKeyword("offset").AddSpace().AddNumber(common::Format("{}", Offset));
}

uint64_t Limit::ComputeHash(uint64_t seed) const {
  // Offset is folded in whether or not HasOffset is set.
  return common::HashCombine(
      {seed, common::HashInt(Count), common::HashBool(HasOffset), common::HashInt(Offset)});
}

}  // namespace halvane::sql
