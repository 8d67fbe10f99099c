#include "sql/tree/operator_chain.h"

#include <utility>

#include "absl/container/inlined_vector.h"
#include "sql/tree/operator.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

// Whether the text of `start` starts with a minus sign: a negative number,
// a negation, or an operator whose left operand does.
bool WritesLeadingMinus(const Expression& start) {
  for (const Expression* e = &start;;) {
    if (e->HasParentheses) return false;
    switch (e->Type) {
      case ExpressionTypeLiteral:
        if (e->Literal == nullptr || e->Literal->DataType == nullptr) return false;
        if (e->Literal->DataType->BaseType == common::DataTypeInt64) return e->Literal->Int < 0;
        return e->Literal->DataType->BaseType == common::DataTypeFloat64 &&
               e->Literal->FloatLiteral != nullptr &&
               e->Literal->FloatLiteral->String.starts_with('-');
      case ExpressionTypeOperatorBefore:
        return e->Operator == OP_MINUS;
      case ExpressionTypeOperatorMiddle:
      case ExpressionTypeOperatorAfter:
      case ExpressionTypeArrayAccess:
        if (e->Operands.empty() || e->Operands[0] == nullptr) return false;
        e = e->Operands[0].get();
        break;
      default:
        return false;
    }
  }
}

// Whether `e` is a bare integer literal without a minus: under a negation
// that is only "- -0", whose inner "-0" became the literal 0. Written "-0",
// it would read back as that literal alone.
bool NegatesFoldedZero(const Expression* e) {
  return e != nullptr && !e->HasParentheses && e->Type == ExpressionTypeLiteral &&
         e->Literal != nullptr && e->Literal->DataType != nullptr &&
         e->Literal->DataType->BaseType == common::DataTypeInt64 && e->Literal->Int >= 0;
}

}  // namespace

DataTypeResult Expression::CheckOperatorTypes(TypeContext& context) {
  const auto chain = ChainFrom(*this);
  // The innermost checks its first operand itself; each link above takes
  // the type of the one below as its first operand's.
  DataTypeResult type = chain.back()->CheckOperatorTypes(context, nullptr);
  for (size_t i = chain.size() - 1; i-- > 0;) {
    if (!type.ok()) return type;
    if (*type == nullptr) return UnknownTypeError(*chain[i + 1]);
    type = chain[i]->CheckOperatorTypes(context, std::move(*type));
  }
  return type;
}

DataTypeResult Expression::CheckOperatorTypes(TypeContext& context, common::DataTypePtr first) {
  absl::InlinedVector<common::DataTypePtr, 3> types;
  types.reserve(Operands.size());
  for (const auto& operand : Operands) {
    if (operand == nullptr) return common::Error::Internal("operator without its operand");
    if (first != nullptr && types.empty()) {
      types.push_back(std::move(first));
      continue;
    }
    HV_ASSIGN_OR_RETURN(auto type, CheckTyped(*operand, context));
    types.push_back(std::move(type));
  }
  if ((Operator == OP_INUNNEST || Operator == OP_NOTINUNNEST) && types.size() == 2) {
    // UNNEST types as the struct of its rows; compare with the values of
    // the first field.
    const common::DataTypePtr& rows = types[1];
    if (rows->BaseType != common::DataTypeStruct || rows->StructTypes.empty() ||
        rows->StructTypes[0] == nullptr) {
      return Operands[1]->Errorf("IN UNNEST() needs an array of values to compare with.");
    }
    const common::DataTypePtr& first = rows->StructTypes[0]->Type;
    // Values of a parameter without a value: the operator library types
    // them after the other operand. NULL values (also those of an empty
    // array) fit any value: their array is one of unknown element.
    if (IsUnsuppliedParameterType(first)) {
      types[1] = first;
    } else if (first == nullptr || first->BaseType == common::DataTypeNull) {
      types[1] = common::NewDataType(common::DataTypeArray);
    } else {
      types[1] = common::NewArrayDataType(first->BaseType);
    }
  }
  return Operators().GetOperationType(Operator, types, *this);
}

bool Expression::OpensLogicalBlock(const GenerateSqlContext& context) const {
  auto is_logical = [](const Expression* e) {
    return e != nullptr && e->Type == ExpressionTypeOperatorMiddle &&
           (e->Operator == OP_AND || e->Operator == OP_OR);
  };
  if (!is_logical(this) || Operands.size() < 2 || context.IsInBigLogicalExpressionBlock() ||
      context.IsInWhereClause()) {
    return false;
  }
  return is_logical(Operands[0].get()) || is_logical(Operands[1].get());
}

void Expression::GenerateSql(GenerateSqlContext& context) const {
  if (!IsOperator(*this)) {
    GenerateOne(context);
    return;
  }
  // Each operator of a chain writes what comes before its first operand on
  // the way down and the rest on the way back up.
  absl::InlinedVector<std::pair<const Expression*, OperatorLayout>, 8> open;
  for (const Expression* e = this;;) {
    open.emplace_back(e, e->GenerateBeforeFirstOperand(context));
    if (!open.back().second.first_operand) break;
    const Expression* first = e->Operands[0].get();
    if (!IsOperator(*first)) {
      first->GenerateSql(context);
      break;
    }
    e = first;
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    it->first->GenerateAfterFirstOperand(context, it->second);
  }
}

Expression::OperatorLayout Expression::GenerateBeforeFirstOperand(
    GenerateSqlContext& context) const {
  OperatorLayout layout;
  // An AND/OR block that opens here writes parentheses of its own; written
  // ones are not doubled, so that canonical text read again gives the same
  // canonical text.
  layout.parentheses = HasParentheses && !OpensLogicalBlock(context);
  if (layout.parentheses) context.AddLeftParenthesis().IncrementIndentation();
  switch (Type) {
    case ExpressionTypeOperatorMiddle: {
      const size_t needed = Operator == OP_BETWEEN || Operator == OP_NOTBETWEEN ? 3 : 2;
      bool whole = Operands.size() >= needed;
      for (const auto& operand : Operands) whole = whole && operand != nullptr;
      if (!whole) {
        context.SetError(common::Error::Internal("middle operator without its operands"));
        return layout;
      }
      // AND and OR chains nested in each other, or standing in WHERE, are
      // laid out one operand per line.
      layout.was_big = context.IsInBigLogicalExpressionBlock();
      layout.opens_block = OpensLogicalBlock(context);
      layout.big = (Operator == OP_AND || Operator == OP_OR) &&
                   (layout.was_big || context.IsInWhereClause() || layout.opens_block);
      if (layout.opens_block) context.AddNewline().AddLeftParenthesis().IncrementIndentation();
      context.SetInBigLogicalExpressionBlock(layout.big);
      layout.first_operand = true;
      return layout;
    }
    case ExpressionTypeOperatorBefore:
      if (Operands.size() != 1) {
        context.SetError(common::Error::Internal("prefix operator without one operand"));
        return layout;
      }
      context.AddOperator(intToString(Operator));
      // "- -1" written as "--1" would start a comment.
      if (Operator == OP_NOT ||
          (Operator == OP_MINUS && Operands[0] != nullptr && WritesLeadingMinus(*Operands[0]))) {
        context.AddSpace();
      }
      layout.folded_zero = Operator == OP_MINUS && NegatesFoldedZero(Operands[0].get());
      if (layout.folded_zero) context.AddLeftParenthesis();
      break;
    case ExpressionTypeOperatorAfter:
      if (Operands.size() != 1) {
        context.SetError(common::Error::Internal("postfix operator without one operand"));
        return layout;
      }
      break;
    default:
      return layout;
  }
  if (Operands[0] == nullptr) {
    context.SetError(common::Error::Internal("expression without its part"));
  } else {
    layout.first_operand = true;
  }
  return layout;
}

void Expression::GenerateAfterFirstOperand(GenerateSqlContext& context,
                                           const OperatorLayout& layout) const {
  if (layout.first_operand) {
    switch (Type) {
      case ExpressionTypeOperatorMiddle:
        GenerateMiddleOperatorRest(context, layout);
        break;
      default:
        break;
    }
  }
  if (Type == ExpressionTypeOperatorAfter && Operands.size() == 1) {
    context.AddSpace().AddOperator(intToString(Operator));
  }
  if (layout.folded_zero) context.AddRightParenthesis();
  if (layout.parentheses) context.DecrementIndentation().AddRightParenthesis();
}

void Expression::GenerateMiddleOperatorRest(GenerateSqlContext& context,
                                            const OperatorLayout& layout) const {
  if (layout.big) {
    context.AddNewline();
  } else {
    context.AddSpace();
  }
  context.AddOperator(intToString(Operator)).AddSpace();
  if (Operator == OP_BETWEEN || Operator == OP_NOTBETWEEN) {
    Operands[1]->GenerateSql(context);
    context.AddSpace().AddOperator("and").AddSpace();
    Operands[2]->GenerateSql(context);
  } else if (Operator == OP_IN || Operator == OP_NOTIN) {
    context.AddLeftParenthesis();
    for (size_t i = 1; i < Operands.size(); ++i) {
      if (i > 1) context.AddComma().AddSpace();
      Operands[i]->GenerateSql(context);
    }
    context.AddRightParenthesis();
  } else {
    Operands[1]->GenerateSql(context);
  }

  context.SetInBigLogicalExpressionBlock(false);
  if (layout.opens_block) context.AddRightParenthesis().DecrementIndentation();
  context.SetInBigLogicalExpressionBlock(layout.was_big);
}

}  // namespace halvane::sql
