// Building while the parse goes on (invariant 5 of builder.h): the rule
// nodes that come by the thousand are built as the parser completes them,
// and the parser frees their subtrees, so a long statement's parse tree is
// never held whole beside its syntax tree.
#include <utility>
#include <vector>

#include "sql/build/builder.h"

namespace halvane::sql {

Builder::Unread Builder::Completed(antlr4::ParserRuleContext* ctx) {
  const Unread unread = Prebuild(ctx);
  // Nothing else kept, nothing to forget: the usual case.
  if (unread != Unread::kNothing && prebuilt_.size() > 1) ForgetBelow(ctx);
  return unread;
}

void Builder::Discarded() {
  prebuilt_.clear();
  statement_index_ = 0;
}

Builder::Unread Builder::Prebuild(antlr4::ParserRuleContext* ctx) {
  auto* parent = static_cast<antlr4::ParserRuleContext*>(ctx->parent);
  if (parent == nullptr) return Unread::kNothing;
  // The builders of the parents of rows, columns and list items read only
  // those of their children: the separators before each go too.
  switch (ctx->getRuleIndex()) {
    case HalvaneSql::RuleStatement:
      prebuilt_.try_emplace(ctx,
                            Keep(StatementAst(static_cast<HalvaneSql::StatementContext*>(ctx))));
      ++statement_index_;  // nodes after it belong to the next
      return Unread::kBelow;
    case HalvaneSql::RuleExpression_default_list:
      prebuilt_.try_emplace(ctx,
                            Keep(ExpressionDefaultListAst(
                                static_cast<HalvaneSql::Expression_default_listContext*>(ctx))));
      return Unread::kBelowAndBefore;
    case HalvaneSql::RuleSelect_column:
      prebuilt_.try_emplace(
          ctx, Keep(SelectColumnAst(static_cast<HalvaneSql::Select_columnContext*>(ctx))));
      return Unread::kBelowAndBefore;
    case HalvaneSql::RuleExpression: {
      // An item of a list, or a level of a chain of operators: the first
      // child of the next level. Any other expression is built by its
      // parent's builder, which may read below it.
      const size_t parent_rule = parent->getRuleIndex();
      const bool item = parent_rule == HalvaneSql::RuleExpression_list;
      const bool link = parent_rule == HalvaneSql::RuleExpression && !parent->children.empty() &&
                        parent->children.front() == ctx;
      if (!item && !link) return Unread::kNothing;
      prebuilt_.try_emplace(ctx,
                            Keep(ExpressionAst(static_cast<HalvaneSql::ExpressionContext*>(ctx))));
      return item ? Unread::kBelowAndBefore : Unread::kBelow;
    }
    default:
      return Unread::kNothing;
  }
}

void Builder::ForgetBelow(antlr4::ParserRuleContext* ctx) {
  std::vector<antlr4::tree::ParseTree*> stack(ctx->children.begin(), ctx->children.end());
  while (!stack.empty()) {
    antlr4::ParserRuleContext* node = AsRuleNode(stack.back());
    stack.pop_back();
    if (node == nullptr) continue;
    switch (node->getRuleIndex()) {
      case HalvaneSql::RuleStatement:
      case HalvaneSql::RuleExpression_default_list:
      case HalvaneSql::RuleSelect_column:
      case HalvaneSql::RuleExpression:
        prebuilt_.erase(node);
        break;
      default:
        break;
    }
    stack.insert(stack.end(), node->children.begin(), node->children.end());
  }
}

}  // namespace halvane::sql
