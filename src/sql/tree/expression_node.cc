#include "sql/tree/expression_node.h"

#include <bit>
#include <charconv>
#include <utility>

#include "common/format.h"
#include "common/hash.h"
#include "common/type_rules.h"
#include "sql/tree/hash_seed_table.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

std::string IntToDecimal(int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, end);
}

}  // namespace

// ---- Expression ----

Expression::Expression(NodeOrigin origin, int type)
    : AbstractAstNode(std::move(origin)), Type(type) {}

Expression::~Expression() = default;

DataTypeResult Expression::CheckTypes(TypeContext&) {
  return common::Error::Internal("expression type checks are not built yet");
}

void Expression::GenerateSql(GenerateSqlContext& context) const {
  if (HasParentheses) context.AddLeftParenthesis().IncrementIndentation();
  auto child = [&context](const AstNode* node) {
    if (node == nullptr) {
      context.SetError("expression without its part");
      return;
    }
    node->GenerateSql(context);
  };
  switch (Type) {
    case ExpressionTypeLiteral:
      child(Literal.get());
      break;
    case ExpressionTypePath:
      child(Path.get());
      break;
    case ExpressionTypeArrayAccess:
      if (Operands.size() != 2) {
        context.SetError("array access without two operands");
        break;
      }
      child(Operands[0].get());
      context.AddLeftBracket();
      child(Operands[1].get());
      context.AddRightBracket();
      break;
    case ExpressionTypeParameter:
      context.AddNode(EnrichedSqlNodeTypeMinor, "@");
      context.AddIdent(Parameter);
      break;
    case ExpressionTypeSubquery:
      context.IncrementIndentation().AddLeftParenthesis();
      child(Subquery.get());
      context.AddRightParenthesis().DecrementIndentation();
      break;
    case ExpressionTypeArraySubquery:
    case ExpressionTypeExistsSubquery:
      context.IncrementIndentation()
          .AddKeyword(Type == ExpressionTypeArraySubquery ? "array" : "exists")
          .AddLeftParenthesis();
      child(Subquery.get());
      context.AddRightParenthesis().DecrementIndentation();
      break;
    case ExpressionTypeFunction:
      child(Function.get());
      break;
    case ExpressionTypeConditional:
      child(Conditional.get());
      break;
    default:
      context.SetError(common::Format("unimplemented expression type {}", Type));
      break;
  }
  if (HasParentheses) context.DecrementIndentation().AddRightParenthesis();
}

std::vector<AstNode*> Expression::GetChildren() {
  switch (Type) {
    case ExpressionTypeLiteral:
      return {Literal.get()};
    case ExpressionTypeOperatorMiddle:
    case ExpressionTypeOperatorBefore:
    case ExpressionTypeOperatorAfter:
    case ExpressionTypeArrayAccess:
      return NodeSliceToAstNodes(Operands);
    case ExpressionTypePath:
      return {Path.get()};
    case ExpressionTypeSubquery:
    case ExpressionTypeArraySubquery:
    case ExpressionTypeExistsSubquery:
      return {Subquery.get()};
    case ExpressionTypeFunction:
      return {Function.get()};
    case ExpressionTypeConditional:
      return {Conditional.get()};
    default:
      return {};
  }
}

uint64_t Expression::GetHash() const {
  if (Hash != 0) return Hash;
  const uint64_t x = common::HashCombine({HashSeed(NodeKind::Expression), common::HashInt(Type)});
  auto child = [](const AstNode* node) { return node == nullptr ? 0 : node->GetHash(); };
  switch (Type) {
    case ExpressionTypeOperatorMiddle:
    case ExpressionTypeOperatorBefore:
    case ExpressionTypeOperatorAfter:
    case ExpressionTypeArrayAccess:
      Hash = common::HashCombine({x, common::HashInt(Operator), GetExpressionSliceHash(Operands)});
      break;
    case ExpressionTypeLiteral:
      Hash = common::HashCombine({x, child(Literal.get())});
      break;
    case ExpressionTypePath:
      Hash = common::HashCombine({x, child(Path.get())});
      break;
    case ExpressionTypeParameter:
      Hash = common::HashCombine({x, common::HashString(Parameter)});
      break;
    case ExpressionTypeSubquery:
    case ExpressionTypeArraySubquery:
    case ExpressionTypeExistsSubquery:
      Hash = common::HashCombine({x, child(Subquery.get())});
      break;
    case ExpressionTypeFunction:
      Hash = common::HashCombine({x, child(Function.get())});
      break;
    case ExpressionTypeConditional:
      Hash = common::HashCombine({x, child(Conditional.get())});
      break;
    default:
      Hash = x;
      break;
  }
  return Hash;
}

std::string Expression::Label() const { return ""; }

const Path* Expression::GetColumnPath() const {
  return Type == ExpressionTypePath ? Path.get() : nullptr;
}

void Expression::SetColumnPath(std::unique_ptr<sql::Path> path) {
  Path = std::move(path);
  Hash = 0;
}

const Path* Expression::GetUncoveredPath(TypeContext&) const { return nullptr; }

std::optional<int64_t> Expression::isLiteralIntExpression() const {
  if (Type != ExpressionTypeLiteral || Literal == nullptr || Literal->DataType == nullptr ||
      Literal->DataType->BaseType != common::DataTypeInt64) {
    return std::nullopt;
  }
  return Literal->Int;
}

// ---- literal parts ----

void FloatLiteral::GenerateSql(GenerateSqlContext& context) const { context.AddNumber(String); }

uint64_t FloatLiteral::GetHash() const {
  if (Hash == 0) Hash = common::HashInt(std::bit_cast<int64_t>(Float));
  return Hash;
}

void DateLiteral::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("date").AddSpace().AddString(DateString);
}

uint64_t DateLiteral::GetHash() const {
  if (Hash == 0) Hash = common::HashString(DateString);
  return Hash;
}

void TimestampLiteral::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("timestamp").AddSpace();
  context.AddNode(EnrichedSqlNodeTypeMinor, "\"");
  context.AddString(TimestampString);
  context.AddNode(EnrichedSqlNodeTypeMinor, "\"");
}

uint64_t TimestampLiteral::GetHash() const {
  if (Hash == 0) Hash = common::HashString(TimestampString);
  return Hash;
}

// ---- StructLiteral, StructField ----

StructLiteral::StructLiteral(NodeOrigin origin, common::DataTypePtr type)
    : AbstractAstNode(std::move(origin)), DataType(std::move(type)) {}

StructLiteral::~StructLiteral() = default;

DataTypeResult StructLiteral::CheckTypes(TypeContext&) {
  return common::Error::Internal("struct literal type checks are not built yet");
}

void StructLiteral::GenerateSql(GenerateSqlContext& context) const {
  context.SetError("struct literal generation is not built yet");
}

std::vector<AstNode*> StructLiteral::GetChildren() { return NodeSliceToAstNodes(Fields); }

uint64_t StructLiteral::GetHash() const {
  if (Hash != 0) return Hash;
  uint64_t h = HashSeed(NodeKind::StructLiteral);
  for (const auto& field : Fields) h = common::HashCombine({h, field->GetHash()});
  Hash = h;
  return Hash;
}

StructField::StructField(NodeOrigin origin, std::string name,
                         std::unique_ptr<sql::Expression> expression)
    : AbstractAstNode(std::move(origin)),
      Name(std::move(name)),
      Expression(std::move(expression)) {}

StructField::~StructField() = default;

DataTypeResult StructField::CheckTypes(TypeContext& context) {
  return Expression->CheckTypes(context);
}

void StructField::GenerateSql(GenerateSqlContext& context) const {
  Expression->GenerateSql(context);
  if (!Name.empty()) context.AddSpace().AddKeyword("as").AddSpace().AddIdent(Name);
}

std::vector<AstNode*> StructField::GetChildren() { return {Expression.get()}; }

uint64_t StructField::GetHash() const {
  if (Hash == 0) {
    Hash = common::HashCombine(
        {HashSeed(NodeKind::StructField), common::HashString(Name), Expression->GetHash()});
  }
  return Hash;
}

// ---- Literal ----

Literal::Literal(NodeOrigin origin, common::DataTypePtr type)
    : AbstractAstNode(std::move(origin)), DataType(std::move(type)) {}

Literal::~Literal() = default;

DataTypeResult Literal::CheckTypes(TypeContext&) {
  return common::Error::Internal("literal type checks are not built yet");
}

void Literal::GenerateSql(GenerateSqlContext& context) const {
  if (DataType == nullptr) {
    context.SetError("literal without a type");
    return;
  }
  switch (DataType->BaseType) {
    case common::DataTypeNull:
      context.AddString("null");
      return;
    case common::DataTypeBool:
      context.AddString(Bool ? "true" : "false");
      return;
    case common::DataTypeInt64:
      context.AddNumber(IntToDecimal(Int));
      return;
    default:
      context.SetError("literal generation is not built yet");
      return;
  }
}

std::vector<AstNode*> Literal::GetChildren() {
  if (DataType == nullptr) return {};
  switch (DataType->BaseType) {
    case common::DataTypeFloat64:
      return {FloatLiteral.get()};
    case common::DataTypeString:
    case common::DataTypeBytes:
      return {StringLiteral.get()};
    case common::DataTypeTimestamp:
      return {TimestampLiteral.get()};
    case common::DataTypeArray:
      return NodeSliceToAstNodes(ExpressionList);
    case common::DataTypeStruct:
      return {StructLiteral.get()};
    default:
      return {};
  }
}

uint64_t Literal::GetHash() const {
  if (Hash != 0) return Hash;
  uint64_t h = common::HashCombine({HashSeed(NodeKind::Literal), common::HashDataType(DataType)});
  auto fold = [&h](uint64_t x) { h = common::HashCombine({h, x}); };
  // The value takes part too: GROUP BY a + 1 must not cover a + 2.
  switch (DataType == nullptr ? common::DataTypeNone : DataType->BaseType) {
    case common::DataTypeBool:
      fold(common::HashBool(Bool));
      break;
    case common::DataTypeInt64:
    case common::DataTypeDatePart:
      fold(common::HashInt(Int));
      break;
    case common::DataTypeFloat64:
      if (FloatLiteral != nullptr) fold(FloatLiteral->GetHash());
      break;
    case common::DataTypeDate:
      if (DateLiteral != nullptr) fold(DateLiteral->GetHash());
      break;
    case common::DataTypeTimestamp:
      if (TimestampLiteral != nullptr) fold(TimestampLiteral->GetHash());
      break;
    case common::DataTypeArray:
      for (const auto& e : ExpressionList) fold(e == nullptr ? 0 : e->GetHash());
      break;
    case common::DataTypeStruct:
      if (StructLiteral != nullptr) fold(StructLiteral->GetHash());
      break;
    default:
      break;
  }
  Hash = h;
  return Hash;
}

// ---- lists ----

uint64_t GetExpressionSliceHash(const std::vector<std::unique_ptr<Expression>>& expressions) {
  uint64_t h = HashSeed(NodeKind::ExpressionSlice);
  for (const auto& e : expressions) h = common::HashCombine({h, e == nullptr ? 0 : e->GetHash()});
  return h;
}

int64_t GetSqlLength(const std::vector<const AstNode*>& nodes, const GenerateSqlContext& context) {
  int64_t total = 0;
  for (const AstNode* node : nodes) {
    if (node == nullptr) continue;
    if (std::optional<int64_t> known = context.MeasuredLength(node)) {
      total += *known;
      continue;
    }
    GenerateSqlContext measure = context.NewMeasureContext();
    node->GenerateSql(measure);
    const auto length = static_cast<int64_t>(measure.String(false).size());
    measure.SetMeasuredLength(node, length);
    total += length;
  }
  return total;
}

}  // namespace halvane::sql
