// Builders of the statement list, the statement dispatch and the console
// statements.
#include <array>
#include <utility>

#include "common/format.h"
#include "common/utf8.h"
#include "sql/build/builder.h"
#include "sql/build/parse_children.h"

namespace halvane::sql {
namespace {

using HalvaneSql = parsegen::HalvaneSql;

// clang-format off
// SHOW CONFIG followed by one of these words names that entity.
constexpr std::array<std::pair<size_t, const char*>, 4> kShowConfigTokenToName = {{
    {parsegen::kTokenProject,        "project"},
    {parsegen::kTokenDqlInstance,    "instance"},
    {parsegen::kTokenDqlDatabase,    "database"},
    {parsegen::kTokenInstanceconfig, "instanceconfig"},
}};
// clang-format on

// A built node of any kind as the sub-node of its statement.
template <typename T>
common::Result<std::unique_ptr<AstNode>> AsAstNode(common::Result<std::unique_ptr<T>> node) {
  // The builder's result is unwrapped first, so an error returns before any upcast; on success the
  // typed node becomes a plain AstNode, which lets every statement kind share one SqlStatement
  // constructor.
  HV_ASSIGN_OR_RETURN(std::unique_ptr<T> built, std::move(node));
  return std::unique_ptr<AstNode>(std::move(built));
}

// Type of the token of a terminal child; none for a rule child.
std::optional<size_t> TokenTypeOf(antlr4::tree::ParseTree* child) {
  // AsTokenNode yields null for a rule child, which maps to nullopt here; callers can then compare
  // the result with token types directly, since nullopt never equals a token.
  antlr4::tree::TerminalNode* terminal = AsTokenNode(child);
  if (terminal == nullptr) return std::nullopt;
  return terminal->getSymbol()->getType();
}

}  // namespace

common::Status Builder::StartContextAst(HalvaneSql::StartContext* ctx,
                                        std::vector<std::unique_ptr<SqlStatement>>& statements) {
  // Only the statement list is read from the start rule, and the caller's vector is filled in
  // place.
  return StatementListAst(Child<HalvaneSql::Statement_listContext>(ctx), statements);
}

common::Status Builder::StatementListAst(HalvaneSql::Statement_listContext* ctx,
                                         std::vector<std::unique_ptr<SqlStatement>>& statements) {
  const RuleChildren<HalvaneSql::StatementContext> children =
      Children<HalvaneSql::StatementContext>(ctx);
  // Clearing first means the vector holds only this parse's statements, and resizing to the child
  // count lets each slot be assigned by index; if one statement fails, the slots before it stay
  // built and those after it stay null.
  statements.clear();
  statements.resize(children.size());
  for (size_t i = 0; i < children.size(); ++i) {
    // Set before building so that every origin and parse error made for this statement carries its
    // index; for example, the nodes of the third statement record 2.
    statement_index_ = static_cast<int64_t>(i);
    HV_ASSIGN_OR_RETURN(auto statement, StatementAst(children[i]));
    statements[i] = std::move(statement);
  }
  return common::OkStatus();
}

common::Result<std::unique_ptr<SqlStatement>> Builder::StatementAst(
    HalvaneSql::StatementContext* ctx) {
  // A statement already built while the parse went on is taken as it is; otherwise it is built
  // here from the tree.
  if (auto built = TakePrebuilt<std::unique_ptr<SqlStatement>>(ctx)) return std::move(*built);
  // The statement rule must wrap exactly one rule child; a token child, or any other number of
  // children, is reported as an unexpected tree.
  auto* child = ctx->children.size() == 1 ? AsRuleNode(ctx->children[0]) : nullptr;
  if (child == nullptr) return Unexpected("statement");
  const NodeOrigin origin = GetAbstractAstNode(ctx);
  // Pairs a built sub-node with its statement type; an error from the sub-builder passes through
  // before any SqlStatement is made.
  auto wrap = [&](int type, common::Result<std::unique_ptr<AstNode>> node)
      -> common::Result<std::unique_ptr<SqlStatement>> {
    HV_ASSIGN_OR_RETURN(std::unique_ptr<AstNode> sub_node, std::move(node));
    return std::make_unique<SqlStatement>(origin, type, std::move(sub_node));
  };
  // Dispatch is on the rule of that single child, and each case finds the same child again by its
  // type through Child.
  switch (child->getRuleIndex()) {
    case HalvaneSql::RuleQuery_statement: {
      HV_ASSIGN_OR_RETURN(auto query,
                          QueryStatementAst(Child<HalvaneSql::Query_statementContext>(ctx)));
      // The query statement goes straight to the SqlStatement constructor, without wrap and
      // AsAstNode.
      return std::make_unique<SqlStatement>(origin, StatementTypeQuery, std::move(query));
    }
    case HalvaneSql::RuleInsert_statement:
      return wrap(StatementTypeDMLInsert,
                  AsAstNode(InsertStatementAst(Child<HalvaneSql::Insert_statementContext>(ctx))));
    case HalvaneSql::RuleUpdate_statement:
      return wrap(StatementTypeDMLUpdate,
                  AsAstNode(UpdateStatementAst(Child<HalvaneSql::Update_statementContext>(ctx))));
    case HalvaneSql::RuleDelete_statement:
      return wrap(StatementTypeDMLDelete,
                  AsAstNode(DeleteStatementAst(Child<HalvaneSql::Delete_statementContext>(ctx))));
    case HalvaneSql::RuleCreate_table_statement:
      return wrap(StatementTypeCreateTable,
                  AsAstNode(CreateTableStatementAst(
                      Child<HalvaneSql::Create_table_statementContext>(ctx))));
    case HalvaneSql::RuleCreate_index_statement:
      return wrap(StatementTypeCreateIndex,
                  AsAstNode(CreateIndexStatementAst(
                      Child<HalvaneSql::Create_index_statementContext>(ctx))));
    case HalvaneSql::RuleCreate_database_statement:
      return wrap(StatementTypeCreateDatabase,
                  AsAstNode(CreateDatabaseStatementAst(
                      Child<HalvaneSql::Create_database_statementContext>(ctx))));
    case HalvaneSql::RuleAlter_table_statement:
      return wrap(
          StatementTypeAlterTable,
          AsAstNode(AlterTableStatementAst(Child<HalvaneSql::Alter_table_statementContext>(ctx))));
    case HalvaneSql::RuleDrop_statement: {
      // DROP INSTANCE and DROP DATABASE are lexed as DDL but are console
      // statements.
      HalvaneSql::Drop_statementContext* drop = Child<HalvaneSql::Drop_statementContext>(ctx);
      // The first of TABLE, INDEX, INSTANCE and DATABASE found decides the kind; these four
      // builders yield the node itself rather than a result, so wrap receives it as a success.
      if (Token(drop, HalvaneSql::TABLE) != nullptr) {
        return wrap(StatementTypeDropTable, std::unique_ptr<AstNode>(DropTableStatementAst(drop)));
      }
      if (Token(drop, HalvaneSql::INDEX) != nullptr) {
        return wrap(StatementTypeDropIndex, std::unique_ptr<AstNode>(DropIndexStatementAst(drop)));
      }
      if (Token(drop, HalvaneSql::INSTANCE) != nullptr) {
        return wrap(StatementTypeDQLDropInstance,
                    std::unique_ptr<AstNode>(DropInstanceStatementAst(drop)));
      }
      if (Token(drop, HalvaneSql::DATABASE) != nullptr) {
        return wrap(StatementTypeDQLDropDatabase,
                    std::unique_ptr<AstNode>(DropDatabaseStatementAst(drop)));
      }
      // A drop statement with none of the four keywords is an unexpected tree.
      return Unexpected("drop_statement");
    }
    case HalvaneSql::RuleDql_statement:
      // That builder makes the statement itself.
      return DQLStatementAst(Child<HalvaneSql::Dql_statementContext>(ctx));
    default:
      // Any rule this switch does not list is reported as an internal error, not as a parse error.
      return Unexpected("statement");
  }
}

common::Result<std::unique_ptr<SqlStatement>> Builder::DQLStatementAst(
    HalvaneSql::Dql_statementContext* ctx) {
  const NodeOrigin origin = GetAbstractAstNode(ctx);
  // Console statements without operands carry only their type and origin.
  auto bare = [&](int type) { return std::make_unique<SqlStatement>(origin, type); };
  // EXIT and QUIT give the same statement type.
  if (Token(ctx, HalvaneSql::EXIT) != nullptr || Token(ctx, HalvaneSql::QUIT) != nullptr)
    return bare(StatementTypeDQLExit);
  if (Token(ctx, HalvaneSql::COMMIT) != nullptr) return bare(StatementTypeDQLCommit);
  if (Token(ctx, HalvaneSql::ROLLBACK) != nullptr) return bare(StatementTypeDQLRollback);
  // START counts only together with TRANSACTION; the checks run in this order, so a tree holding
  // several of these tokens takes the first match.
  if (Token(ctx, HalvaneSql::START) != nullptr && Token(ctx, HalvaneSql::TRANSACTION) != nullptr) {
    return bare(StatementTypeDQLStartTransaction);
  }
  if (Token(ctx, HalvaneSql::CLEAR) != nullptr) return bare(StatementTypeDQLClear);
  if (Token(ctx, HalvaneSql::HELP) != nullptr) return bare(StatementTypeDQLHelp);
  if (Token(ctx, HalvaneSql::ABOUT) != nullptr) return bare(StatementTypeDQLAbout);
  // CreateInstanceStatementAst returns the node rather than a result, so it goes straight into the
  // statement.
  if (auto* c = Child<HalvaneSql::Create_instance_statementContext>(ctx)) {
    return std::make_unique<SqlStatement>(origin, StatementTypeDQLCreateInstance,
                                          CreateInstanceStatementAst(c));
  }
  if (auto* c = Child<HalvaneSql::Show_statementContext>(ctx)) {
    HV_ASSIGN_OR_RETURN(auto show, ShowStatementAst(c));
    return std::make_unique<SqlStatement>(origin, StatementTypeDQLShow, std::move(show));
  }
  return Unexpected("dql_statement");
}

common::Result<std::unique_ptr<ShowStatement>> Builder::ShowStatementAst(
    HalvaneSql::Show_statementContext* ctx) {
  // The keyword after SHOW names the kind; the vocabulary's SHOW words are
  // those keywords, which match in any case.
  const std::optional<size_t> kind =
      ctx->children.size() > 1 ? TokenTypeOf(ctx->children[1]) : std::nullopt;
  // The second child must be a token; its text, folded to lower case, looks up the show row, so a
  // keyword typed in any case finds the same row, and a missing or non-token child or an unknown
  // word is an unexpected tree.
  const ShowRow* row =
      kind.has_value() ? FindShowRow(common::FoldLower(ctx->children[1]->getText())) : nullptr;
  if (row == nullptr) return Unexpected("show_statement");
  const int type = row->type;

  std::string entity;
  // An identifier child gives the entity name with its case kept; only when there is none does
  // SHOW CONFIG read its third child as one of the words in kShowConfigTokenToName.
  if (auto* ident = Child<HalvaneSql::Dql_identContext>(ctx)) {
    entity = ident->getText();  // as typed
  } else if (kind == parsegen::kTokenConfig && ctx->children.size() > 2) {
    const std::optional<size_t> word = TokenTypeOf(ctx->children[2]);
    for (const auto& [token, name] : kShowConfigTokenToName) {
      // The table's tokens are distinct, so at most one entry matches; a word that is not in the
      // table leaves the entity empty.
      if (word == token) entity = name;
    }
  }
  return std::make_unique<ShowStatement>(GetAbstractAstNode(ctx), type, std::move(entity));
}

std::unique_ptr<CreateInstanceStatement> Builder::CreateInstanceStatementAst(
    HalvaneSql::Create_instance_statementContext* ctx) {
  // The name's length is checked by the node's syntax check.
  return std::make_unique<CreateInstanceStatement>(
      GetAbstractAstNode(ctx), ddlIdentToString(Child<HalvaneSql::Ddl_identContext>(ctx)));
}

// ---- origins and errors ----

NodeOrigin Builder::GetAbstractAstNode(antlr4::ParserRuleContext* ctx) const {
  // An origin records the offset of the rule's first token in the query text together with the
  // current statement index, so positions are relative to the whole input.
  return NodeOrigin{query_, static_cast<int64_t>(ctx->getStart()->getStartIndex()),
                    statement_index_};
}

// As for a rule node, but the offset is that of the single token.
NodeOrigin Builder::GetAbstractAstNodeToken(antlr4::tree::TerminalNode* node) const {
  return NodeOrigin{query_, static_cast<int64_t>(node->getSymbol()->getStartIndex()),
                    statement_index_};
}

// The kind fills the placeholder, so kind X gives "X statements are not supported yet." at the
// start of the node.
common::Error Builder::NotSupportedYet(antlr4::ParserRuleContext* ctx, const char* kind) const {
  return common::Error::Parse(
      common::NewSqlParseError(*query_, static_cast<int64_t>(ctx->getStart()->getStartIndex()),
                               statement_index_, "{} statements are not supported yet.", kind));
}

// Reported as a parse error at the start of the node where the depth guard tripped, so the user
// sees a position.
common::Error Builder::NestedTooDeeply(antlr4::ParserRuleContext* ctx) const {
  return common::Error::Parse(
      common::NewSqlParseError(*query_, static_cast<int64_t>(ctx->getStart()->getStartIndex()),
                               statement_index_, "nested too deeply"));
}

// An internal error with no position, naming only the rule whose tree the builder did not expect.
common::Error Builder::Unexpected(const char* rule) const {
  return common::Error::Internal(common::Format("unexpected parse tree for rule {}", rule));
}

}  // namespace halvane::sql
