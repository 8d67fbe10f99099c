// The tree builder: turns the parse tree of one ParseSql call into syntax-tree
// nodes, one builder per grammar rule ("rule -> node"), named <Rule>Ast.
// Package-private: only the parse driver uses it.
//
// Per-call state lives in one Builder object: the whole input text that every
// node shares and the index of the statement being built. A Builder is made
// for one parse and used on one thread.
//
// Invariants:
//  1. Every node's origin comes from GetAbstractAstNode/GetAbstractAstNodeToken:
//     the call's text, the character index of the node's first token, and
//     the current statement index.
//  2. The first error stops the build and is passed up unchanged.
//  3. Input the grammar accepts but a builder cannot handle is an error
//     result, never a stop.
//  4. Recursion follows the parse tree, whose nesting the driver bounds
//     before any builder runs, and whose chains of operators run on a stack
//     sized for the text. The builder also counts nesting: every dispatcher
//     of a recursive rule (expression, query_expression, from_item) holds a
//     DepthGuard, the operands of an operator a ChainLink, and past
//     max_depth it returns a positioned "nested too deeply" error.
//  5. Installed as the parse's completed-rule sink, the builder builds the
//     rule nodes that come by the thousand as the parser completes them
//     (statements, VALUES rows, select columns, items of expression lists,
//     each level of a chain of operators) and the parser frees their
//     subtrees; the build proper then takes each result where it would have
//     built it, error or node, so the outcome is the same. Only those nodes'
//     own builders read below them, and a node built this way is read by
//     nothing but its builder: the parse tree never holds a whole text's
//     nodes at once, nor does a chain make the build recurse.
//
// Requires: every parse-tree pointer handed in lives in the caller's
// ParseBundle for the duration of the call; nodes copy out what they keep.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/inlined_vector.h"
#include "common/result.h"
#include "sql/build/parse_children.h"
#include "sql/parsegen/grammar.h"
#include "sql/tree/ast.h"
#include "sql/tree/console_node.h"
#include "sql/tree/ddl_node.h"
#include "sql/tree/dml_node.h"
#include "sql/tree/expression_node.h"
#include "sql/tree/from_item_node.h"
#include "sql/tree/select_node.h"
#include "sql/tree/string_literal.h"

namespace halvane::sql {

class Conditional;
class Function;
class WhenThen;

class Builder : public parsegen::CompletedRuleSink {
 public:
  using HalvaneSql = parsegen::HalvaneSql;

  // A level of nesting takes at most two levels here (a call: its expression
  // and its function), an operator of a chain none (ChainLink): no text
  // within parsegen::kMaxNesting comes near.
  static constexpr int kMaxBuildDepth = 2100;

  explicit Builder(std::shared_ptr<const std::string> query, int max_depth = kMaxBuildDepth)
      : query_(std::move(query)),
        ascii_query_(query_ != nullptr && std::all_of(query_->begin(), query_->end(),
                                                      [](char c) { return (c & 0x80) == 0; })),
        max_depth_(max_depth) {}

  // One level of builder recursion, counted while the guard lives:
  //   DepthGuard guard(*this);
  //   if (guard.TooDeep()) return NestedTooDeeply(ctx);
  class DepthGuard {
   public:
    explicit DepthGuard(Builder& builder) : builder_(builder) { ++builder_.depth_; }
    ~DepthGuard() { --builder_.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool TooDeep() const { return builder_.depth_ > builder_.max_depth_; }

   private:
    Builder& builder_;
  };
  // An operand of an operator, built at the operator's level while the link
  // lives: a chain of operators is no nesting, however long.
  class ChainLink {
   public:
    explicit ChainLink(Builder& builder) : builder_(builder) { --builder_.depth_; }
    ~ChainLink() { ++builder_.depth_; }
    ChainLink(const ChainLink&) = delete;
    ChainLink& operator=(const ChainLink&) = delete;

   private:
    Builder& builder_;
  };
  // The parse error "nested too deeply" at the first token of ctx.
  common::Error NestedTooDeeply(antlr4::ParserRuleContext* ctx) const;

  // ---- building while the parse goes on (invariant 5) ----
  Unread Completed(antlr4::ParserRuleContext* ctx) override;
  void Discarded() override;

  // ---- statements: list, dispatch, console (builder_statement.cc) ----
  // start -> statements. Entries from a failing statement on stay null.
  common::Status StartContextAst(HalvaneSql::StartContext* ctx,
                                 std::vector<std::unique_ptr<SqlStatement>>& statements);
  // statement_list -> statements; the semicolons add none.
  common::Status StatementListAst(HalvaneSql::Statement_listContext* ctx,
                                  std::vector<std::unique_ptr<SqlStatement>>& statements);
  // statement -> SqlStatement holding the node of its kind.
  common::Result<std::unique_ptr<SqlStatement>> StatementAst(HalvaneSql::StatementContext* ctx);
  // dql_statement -> SqlStatement of a console statement.
  common::Result<std::unique_ptr<SqlStatement>> DQLStatementAst(
      HalvaneSql::Dql_statementContext* ctx);
  // show_statement -> ShowStatement.
  common::Result<std::unique_ptr<ShowStatement>> ShowStatementAst(
      HalvaneSql::Show_statementContext* ctx);
  // create_instance_statement -> CreateInstanceStatement.
  std::unique_ptr<CreateInstanceStatement> CreateInstanceStatementAst(
      HalvaneSql::Create_instance_statementContext* ctx);

  // ---- queries (builder_query.cc) ----
  // query_statement -> QueryStatement; a statement-level join hint is dropped.
  common::Result<std::unique_ptr<QueryStatement>> QueryStatementAst(
      HalvaneSql::Query_statementContext* ctx);
  // query_expression -> QueryExpression with its ORDER BY and LIMIT. A set
  // operation chain is grouped from the left, and the ORDER BY and LIMIT after
  // its last operand apply to the whole chain.
  common::Result<std::unique_ptr<QueryExpression>> QueryExpressionAst(
      HalvaneSql::Query_expressionContext* ctx);
  // set_op -> SetOperation code.
  common::Result<int> SetOpToInt(HalvaneSql::Set_opContext* ctx);
  // order_by -> OrderByColumns in order.
  common::Result<std::vector<std::unique_ptr<OrderByColumn>>> OrderByAst(
      HalvaneSql::Order_byContext* ctx);
  // order_by_column -> OrderByColumn.
  common::Result<std::unique_ptr<OrderByColumn>> OrderByColumnAst(
      HalvaneSql::Order_by_columnContext* ctx);
  // limit -> Limit.
  common::Result<std::unique_ptr<Limit>> LimitAst(HalvaneSql::LimitContext* ctx);
  // select_ -> Select.
  common::Result<std::unique_ptr<Select>> SelectAst(HalvaneSql::Select_Context* ctx);
  // where, having -> their expression.
  common::Result<std::unique_ptr<Expression>> WhereAst(HalvaneSql::WhereContext* ctx);
  common::Result<std::unique_ptr<Expression>> HavingAst(HalvaneSql::HavingContext* ctx);
  // group_by -> its expressions.
  common::Result<std::vector<std::unique_ptr<Expression>>> GroupByAst(
      HalvaneSql::Group_byContext* ctx);
  // select_column_list -> SelectColumns in order.
  common::Result<std::vector<std::unique_ptr<SelectColumn>>> SelectColumnListAst(
      HalvaneSql::Select_column_listContext* ctx);
  // select_column -> SelectColumn; `*` and path.* become star path expressions.
  common::Result<std::unique_ptr<SelectColumn>> SelectColumnAst(
      HalvaneSql::Select_columnContext* ctx);

  // ---- FROM clause (builder_from.cc) ----
  // from -> From.
  common::Result<std::unique_ptr<From>> FromAst(HalvaneSql::FromContext* ctx);
  // from_item_list -> FromItems in order.
  common::Result<std::vector<std::unique_ptr<FromItem>>> FromItemListAst(
      HalvaneSql::From_item_listContext* ctx);
  // from_item -> FromItem of the kind its children show.
  common::Result<std::unique_ptr<FromItem>> FromItemAst(HalvaneSql::From_itemContext* ctx);
  // from_item (table) -> FromItem holding a FromPath.
  common::Result<std::unique_ptr<FromItem>> FromItemTableRefAst(HalvaneSql::From_itemContext* ctx);
  // from_item (join) -> FromItem holding a Join.
  common::Result<std::unique_ptr<FromItem>> FromItemJoinAst(HalvaneSql::From_itemContext* ctx);
  // from_item (sub-query) -> FromItem holding the QueryExpression.
  common::Result<std::unique_ptr<FromItem>> FromItemQueryExpressionAst(
      HalvaneSql::From_itemContext* ctx);
  // from_item (UNNEST) -> FromItem holding a FromPath with the call.
  common::Result<std::unique_ptr<FromItem>> FromItemArrayAst(HalvaneSql::From_itemContext* ctx);
  // from_item (table) -> FromPath.
  std::unique_ptr<FromPath> FromPathAst(HalvaneSql::From_itemContext* ctx);
  // from_item -> its WITH OFFSET, or null.
  std::unique_ptr<WithOffset> WithOffsetAst(HalvaneSql::From_itemContext* ctx);
  // join_condition -> JoinCondition.
  common::Result<std::unique_ptr<JoinCondition>> JoinConditionAst(
      HalvaneSql::Join_conditionContext* ctx);
  // short_column_name_list, short_column_name -> USING columns, lower case.
  std::vector<std::unique_ptr<ShortColumnName>> ShortColumnNameListAst(
      HalvaneSql::Short_column_name_listContext* ctx);
  std::unique_ptr<ShortColumnName> ShortColumnNameAst(HalvaneSql::Short_column_nameContext* ctx);
  // join_hint_expression -> JoinHintExpression; a later key of a kind wins.
  common::Result<std::unique_ptr<JoinHintExpression>> JoinHintExpressionAst(
      HalvaneSql::Join_hint_expressionContext* ctx);
  // join_hint_keyvalue -> JoinHintExpression holding that one key.
  common::Result<std::unique_ptr<JoinHintExpression>> JoinHintExpressionKeyValue(
      HalvaneSql::Join_hint_keyvalueContext* ctx);
  // join_type -> JoinType code.
  common::Result<int> joinTypeContextToJoinType(HalvaneSql::Join_typeContext* ctx);
  // table_hint_expression -> the index name, lower case, or "_base_table".
  static std::string TableHintExpressionToString(HalvaneSql::Table_hint_expressionContext* ctx);
  // table_name -> Path, lower case.
  std::unique_ptr<Path> TableNameAst(HalvaneSql::Table_nameContext* ctx);

  // ---- DML (builder_dml.cc) ----
  // insert_statement -> InsertStatement; the column list keeps its case.
  common::Result<std::unique_ptr<InsertStatement>> InsertStatementAst(
      HalvaneSql::Insert_statementContext* ctx);
  // update_statement -> UpdateStatement.
  common::Result<std::unique_ptr<UpdateStatement>> UpdateStatementAst(
      HalvaneSql::Update_statementContext* ctx);
  // update_item_list -> UpdateItems in order.
  common::Result<std::vector<std::unique_ptr<UpdateItem>>> UpdateItemListAst(
      HalvaneSql::Update_item_listContext* ctx);
  // update_item -> UpdateItem; the column path lower case.
  common::Result<std::unique_ptr<UpdateItem>> UpdateItemAst(HalvaneSql::Update_itemContext* ctx);
  // delete_statement -> DeleteStatement.
  common::Result<std::unique_ptr<DeleteStatement>> DeleteStatementAst(
      HalvaneSql::Delete_statementContext* ctx);
  // table_reference -> SimpleTableReference; table and alias lower case.
  std::unique_ptr<SimpleTableReference> TableReferenceAst(HalvaneSql::Table_referenceContext* ctx);
  // expression_default -> ExpressionDefault.
  common::Result<std::unique_ptr<ExpressionDefault>> ExpressionDefaultAst(
      HalvaneSql::Expression_defaultContext* ctx);
  // expression_default_list -> ExpressionDefaults in order.
  common::Result<std::vector<std::unique_ptr<ExpressionDefault>>> ExpressionDefaultListAst(
      HalvaneSql::Expression_default_listContext* ctx);

  // ---- DDL (builder_ddl.cc) ----
  // create_table_statement -> CreateTableStatement.
  common::Result<std::unique_ptr<CreateTableStatement>> CreateTableStatementAst(
      HalvaneSql::Create_table_statementContext* ctx);
  // column_definition_list -> ParsedColumnDefinitions in order.
  common::Result<std::vector<std::unique_ptr<ParsedColumnDefinition>>>
  columnDefinitionListContextToColumnDefinitionList(HalvaneSql::Column_definition_listContext* ctx);
  // column_definition -> ParsedColumnDefinition; the name lower case, without
  // back-quotes.
  common::Result<std::unique_ptr<ParsedColumnDefinition>> columnDefinitionContextToColumnDefinition(
      HalvaneSql::Column_definitionContext* ctx);
  // column_def_type, array_column_def_type, scalar_column_def_type ->
  // DataType with the declared length.
  common::Result<common::DataTypePtr> columnDefTypeToDataType(
      HalvaneSql::Column_def_typeContext* ctx);
  common::Result<common::DataTypePtr> arrayColumnDefTypeToDataType(
      HalvaneSql::Array_column_def_typeContext* ctx);
  common::Result<common::DataTypePtr> scalarColumnDefTypeToDataType(
      HalvaneSql::Scalar_column_def_typeContext* ctx);
  // key_part_list, key_part -> KeyParts; names as for column definitions.
  static std::vector<common::KeyPartPtr> keyPartListContextToKeyPartList(
      HalvaneSql::Key_part_listContext* ctx);
  static common::KeyPartPtr keyPartContextToKeyPart(HalvaneSql::Key_partContext* ctx);
  // create_index_statement -> CreateIndexStatement.
  common::Result<std::unique_ptr<CreateIndexStatement>> CreateIndexStatementAst(
      HalvaneSql::Create_index_statementContext* ctx);
  // storing_clause -> the column names, lower case.
  static std::vector<std::string> storingClauseContextToNames(
      HalvaneSql::Storing_clauseContext* ctx);
  // create_database_statement -> CreateDatabaseStatement.
  common::Result<std::unique_ptr<CreateDatabaseStatement>> CreateDatabaseStatementAst(
      HalvaneSql::Create_database_statementContext* ctx);
  // alter_table_statement -> AlterTableStatement.
  common::Result<std::unique_ptr<AlterTableStatement>> AlterTableStatementAst(
      HalvaneSql::Alter_table_statementContext* ctx);
  // table_alteration -> ParsedTableAlteration.
  common::Result<std::unique_ptr<ParsedTableAlteration>> TableAlterationAst(
      HalvaneSql::Table_alterationContext* ctx);
  // drop_statement (TABLE) -> DropTableStatement.
  std::unique_ptr<DropTableStatement> DropTableStatementAst(HalvaneSql::Drop_statementContext* ctx);
  // drop_statement (INDEX) -> DropIndexStatement.
  std::unique_ptr<DropIndexStatement> DropIndexStatementAst(HalvaneSql::Drop_statementContext* ctx);
  // drop_statement (DATABASE) -> DropDatabaseStatement.
  std::unique_ptr<DropDatabaseStatement> DropDatabaseStatementAst(
      HalvaneSql::Drop_statementContext* ctx);
  // drop_statement (INSTANCE) -> DropInstanceStatement.
  std::unique_ptr<DropInstanceStatement> DropInstanceStatementAst(
      HalvaneSql::Drop_statementContext* ctx);

  // ---- expressions (builder_expression.cc) ----
  // expression -> Expression: one row per shape of the expression rule.
  common::Result<std::unique_ptr<Expression>> ExpressionAst(HalvaneSql::ExpressionContext* ctx);
  // expression as an operator's operand -> Expression at the operator's level.
  common::Result<std::unique_ptr<Expression>> OperandAst(HalvaneSql::ExpressionContext* ctx);
  // expression_list -> one Expression per item.
  common::Result<std::vector<std::unique_ptr<Expression>>> ExpressionListAst(
      HalvaneSql::Expression_listContext* ctx);
  // column_name -> Path, lower case.
  common::Result<std::unique_ptr<Path>> ColumnNameAst(HalvaneSql::Column_nameContext* ctx);
  // expression with a literal child -> literal Expression.
  common::Result<std::unique_ptr<Expression>> ExpressionLiteralAst(
      HalvaneSql::ExpressionContext* ctx);
  // - x, ~x, NOT x -> prefix operator; a minus before an integer literal
  // folds into one negative literal.
  common::Result<std::unique_ptr<Expression>> ExpressionUnaryOperatorAst(
      HalvaneSql::ExpressionContext* ctx);
  // - INT_LITERAL -> negative int64 literal; null for any other shape.
  common::Result<std::unique_ptr<Expression>> checkForNegativeIntLiteral(
      HalvaneSql::ExpressionContext* ctx);
  // x << y, x >> y -> shift operator; `first_token` is the first < or >.
  common::Result<std::unique_ptr<Expression>> ExpressionBitwiseShiftAst(
      HalvaneSql::ExpressionContext* ctx, size_t first_token);
  // binary, shift, BETWEEN and NOT LIKE forms -> middle operator `op` over
  // every expression child.
  common::Result<std::unique_ptr<Expression>> ExpressionOperatorMiddleAst(
      HalvaneSql::ExpressionContext* ctx, int op);
  // IS [NOT] TRUE | FALSE | NULL -> after operator `op`.
  common::Result<std::unique_ptr<Expression>> ExpressionOperatorAfterAst(
      HalvaneSql::ExpressionContext* ctx, int op);
  // x [NOT] IN UNNEST(...) -> middle operator over x and the UNNEST call.
  common::Result<std::unique_ptr<Expression>> ExpressionUnnestAst(
      HalvaneSql::ExpressionContext* ctx, int op);

  // Direct children of a rule node: token types (kRuleChild for a rule) and
  // rule indexes (kNoRule for a token), in order.
  static constexpr size_t kRuleChild = 0;  // token type 0 is no token
  static constexpr size_t kNoRule = static_cast<size_t>(-1);
  // HasRule and HasToken answer what a generated accessor's null test would,
  // without its dynamic_cast per child.
  // Most nodes have a handful of children: no heap for them.
  struct TokensAndRules {
    absl::InlinedVector<size_t, 8> tokens;
    absl::InlinedVector<size_t, 8> rules;
    bool HasRule(size_t rule) const;
    bool HasToken(size_t token) const;
  };
  static TokensAndRules GetTokensAndRules(antlr4::ParserRuleContext* ctx);

  // ---- literals (builder_literal.cc) ----
  // The type of a literal of a scalar base type (null, bool, numbers,
  // strings, bytes, dates, timestamps). One object per type serves every
  // literal of the build: nothing changes a scalar type once made, and a
  // long list of values would hold one each.
  common::DataTypePtr ScalarLiteralType(common::BaseDataType type);
  // literal -> Literal of any type.
  common::Result<std::unique_ptr<Literal>> LiteralAst(HalvaneSql::LiteralContext* ctx);
  // INT_LITERAL or DDL_INT_LITERAL -> its value. Digits are decimal even with
  // leading zeros ("010" is 10); "0x" starts hexadecimal. A value outside
  // int64 is a parse error at the token.
  common::Result<int64_t> IntLiteralToInt(antlr4::tree::TerminalNode* node);
  // struct_field_list -> StructFields in order.
  common::Result<std::vector<std::unique_ptr<StructField>>> StructFieldListAst(
      HalvaneSql::Struct_field_listContext* ctx);
  // struct_field -> StructField; the AS name keeps its case.
  common::Result<std::unique_ptr<StructField>> StructFieldAst(HalvaneSql::Struct_fieldContext* ctx);

  // ---- data types (builder_type.cc) ----
  // data_type -> DataType (CAST targets, typed ARRAY and STRUCT literals).
  common::Result<common::DataTypePtr> toDataType(HalvaneSql::Data_typeContext* ctx);
  // simple_data_type -> bool, int64, float64, string, bytes, date or timestamp.
  common::Result<common::DataTypePtr> toDataTypeSimple(HalvaneSql::Simple_data_typeContext* ctx);
  // array_data_type -> array; a bare ARRAY has no element type.
  common::Result<common::DataTypePtr> toDataTypeArray(HalvaneSql::Array_data_typeContext* ctx);
  // struct_data_type -> struct; field names lower case, none for STRUCT<T, ...>.
  common::Result<common::DataTypePtr> toDataTypeStruct(HalvaneSql::Struct_data_typeContext* ctx);

  // ---- function calls and CASE (builder_function.cc) ----
  // function -> Function of one of the nine forms (generic and COUNT(*),
  // OFFSET, EXTRACT, DATE_ADD/DATE_SUB, TIMESTAMP_ADD/TIMESTAMP_SUB,
  // DATE_DIFF, DATE_TRUNC, IF, CAST); the name lower case.
  common::Result<std::unique_ptr<Function>> FunctionAst(HalvaneSql::FunctionContext* ctx);
  // unnest -> Function "unnest" with its one argument, or none.
  common::Result<std::unique_ptr<Function>> UnnestAst(HalvaneSql::UnnestContext* ctx);
  // conditional -> Conditional; a direct expression before the first WHEN is
  // the CASE operand, any other the ELSE result.
  common::Result<std::unique_ptr<Conditional>> ConditionalAst(HalvaneSql::ConditionalContext* ctx);
  // when_then -> WhenThen.
  common::Result<std::unique_ptr<WhenThen>> WhenThenAst(HalvaneSql::When_thenContext* ctx);

  // ---- identifiers (builder_ident.cc) ----
  // ident -> its name, lower-cased on request: a back-quoted name without its
  // quotes; "" for null.
  static std::string IdentToString(HalvaneSql::IdentContext* ctx, bool to_lower);
  // path -> Path of the names; a back-quoted name splits at its dots.
  std::unique_ptr<Path> PathAst(HalvaneSql::PathContext* ctx, bool to_lower);
  // table_alias -> its ident, lower case.
  static std::string TableAliasToString(HalvaneSql::Table_aliasContext* ctx);
  // optional_alias -> the alias, lower case; "" when none was written.
  static std::string OptionalAliasToString(HalvaneSql::Optional_aliasContext* ctx);
  // ddl_ident -> its text, lower case; "" for null.
  static std::string ddlIdentToString(HalvaneSql::Ddl_identContext* ctx);
  // ident -> Path of its text split at ".", case and back-quotes kept; null
  // for null.
  std::unique_ptr<Path> IdentToPath(HalvaneSql::IdentContext* ctx);
  // string_literal -> StringLiteral, scanned from the token's text.
  common::Result<std::unique_ptr<StringLiteral>> StringLiteralToString(
      HalvaneSql::String_literalContext* ctx);
  // ident_list -> one Path per ident.
  std::vector<std::unique_ptr<Path>> IdentListToPathSlice(HalvaneSql::Ident_listContext* ctx);
  // The type of the first child of a one-token rule node (date parts, type
  // names); none when the node starts with a rule or has no child.
  static std::optional<size_t> getToken(antlr4::ParserRuleContext* ctx);
  // The text of a token, and of a rule node, as the parse tree's getText
  // gives it. Requires: the tree was parsed from this builder's query.
  std::string TokenText(antlr4::tree::TerminalNode* node) const;
  std::string RuleText(antlr4::ParserRuleContext* ctx) const;

  // ---- origins and errors ----
  NodeOrigin GetAbstractAstNode(antlr4::ParserRuleContext* ctx) const;
  NodeOrigin GetAbstractAstNodeToken(antlr4::tree::TerminalNode* node) const;
  int64_t statement_index() const { return statement_index_; }

 private:
  // A positioned error for a statement kind whose builder does not exist yet.
  common::Error NotSupportedYet(antlr4::ParserRuleContext* ctx, const char* kind) const;
  // An internal error for a parse tree that no builder case matches.
  common::Error Unexpected(const char* rule) const;
  // A parse error with a fixed message at a token.
  common::Error ErrorAt(antlr4::tree::TerminalNode* token, const char* message) const;
  // The value of an integer literal's text, maybe after "-"; a parse error at
  // `placement` when it has none in int64.
  common::Result<int64_t> IntegerTextToInt(const std::string& text, int64_t placement) const;
  // Expressions built in order; the first error stops.
  common::Result<std::vector<std::unique_ptr<Expression>>> FunctionArgumentsAst(
      const RuleChildren<HalvaneSql::ExpressionContext>& expressions);

  // Rows of the expression dispatch that build another rule's node.
  common::Result<std::unique_ptr<Expression>> ExpressionArrayAccessAst(
      HalvaneSql::ExpressionContext* ctx);
  common::Result<std::unique_ptr<Expression>> ExpressionInListAst(
      HalvaneSql::ExpressionContext* ctx, int op);
  common::Result<std::unique_ptr<Expression>> ExpressionInSubqueryAst(
      HalvaneSql::ExpressionContext* ctx, int op);
  common::Result<std::unique_ptr<Expression>> ExpressionSubqueryAst(
      HalvaneSql::ExpressionContext* ctx, int type);
  common::Result<std::unique_ptr<Expression>> ExpressionFunctionAst(
      HalvaneSql::ExpressionContext* ctx, HalvaneSql::FunctionContext* function);
  common::Result<std::unique_ptr<Expression>> ExpressionConditionalAst(
      HalvaneSql::ExpressionContext* ctx, HalvaneSql::ConditionalContext* conditional);

  // query_expression without the ORDER BY and LIMIT of `ctx` itself.
  common::Result<std::unique_ptr<QueryExpression>> QueryExpressionBodyAst(
      HalvaneSql::Query_expressionContext* ctx);
  // An unparenthesised chain of set operations, grouped from the left.
  common::Result<std::unique_ptr<QueryExpression>> SetOperationChainAst(
      HalvaneSql::Query_expressionContext* ctx);
  // Adds an ORDER BY and LIMIT (either may be null) to `query`, in a
  // parenthesised node of their own when `query` has clauses they would
  // override or reorder.
  common::Result<std::unique_ptr<QueryExpression>> WithClausesAst(
      std::unique_ptr<QueryExpression> query, HalvaneSql::Order_byContext* order_by,
      HalvaneSql::LimitContext* limit);

  // What a node built during the parse gave, in one pointer: its node, its
  // row of values, or the error that stopped it. A long text keeps one per
  // row or column until its statement is built.
  using Row = std::vector<std::unique_ptr<ExpressionDefault>>;
  using Prebuilt = std::variant<std::unique_ptr<SqlStatement>, std::unique_ptr<Expression>,
                                std::unique_ptr<SelectColumn>, std::unique_ptr<Row>,
                                std::unique_ptr<common::Error>>;
  template <typename T>
  static Prebuilt Keep(common::Result<T> result) {
    if (!result.ok()) return std::make_unique<common::Error>(std::move(result).error());
    if constexpr (std::is_same_v<T, Row>) {
      return std::make_unique<Row>(std::move(*result));
    } else {
      return std::move(*result);
    }
  }
  // The result built for `ctx` during the parse, taken out; none when there
  // is none.
  template <typename T>
  std::optional<common::Result<T>> TakePrebuilt(const antlr4::ParserRuleContext* ctx) {
    if (prebuilt_.empty()) return std::nullopt;
    auto it = prebuilt_.find(ctx);
    if (it == prebuilt_.end()) return std::nullopt;
    Prebuilt kept = std::move(it->second);
    prebuilt_.erase(it);
    if (auto* error = std::get_if<std::unique_ptr<common::Error>>(&kept)) {
      return common::Result<T>(std::move(**error));
    }
    if constexpr (std::is_same_v<T, Row>) {
      return common::Result<T>(std::move(*std::get<std::unique_ptr<Row>>(kept)));
    } else {
      return common::Result<T>(std::move(std::get<T>(kept)));
    }
  }
  // Builds `ctx` now and keeps the result when it is of a kind built so;
  // says what of the tree nothing reads then.
  Unread Prebuild(antlr4::ParserRuleContext* ctx);
  // Drops the results kept for nodes below `ctx`, which are about to be
  // freed (a builder that failed did not take them all).
  void ForgetBelow(antlr4::ParserRuleContext* ctx);

  absl::flat_hash_map<const antlr4::ParserRuleContext*, Prebuilt> prebuilt_;
  // By base type, made when first used (ScalarLiteralType).
  std::array<common::DataTypePtr, common::DataTypeTimestamp + 1> scalar_literal_types_;

  std::shared_ptr<const std::string> query_;
  // Every character of the query is one byte, so a token's text is the slice
  // of the query its character indexes give, without re-encoding it.
  bool ascii_query_;
  // The statement being built; while the parse goes on, the statements it
  // completed so far.
  int64_t statement_index_ = 0;
  int max_depth_;
  int depth_ = 0;
};

}  // namespace halvane::sql
