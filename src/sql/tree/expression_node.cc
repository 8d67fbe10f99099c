/*
 * Implements type checking, SQL generation, child listing and hashing for expression and literal
 * nodes of the syntax tree. An Expression is a tagged node: its Type picks which of its parts
 * (Literal, Path, Operands, Subquery, Function, Conditional or Parameter) is in use, and each
 * method switches on that tag. Type checks return a data type or an error, and CheckTyped also
 * turns a missing type into an error for callers that need a real one. Hashes are cached in Hash,
 * with 0 meaning not yet computed, so the setters here reset it; the GROUP BY coverage walk
 * compares these hashes to match whole subexpressions. Operator chains nest as deep as they are
 * long, so destruction, hashing and that walk use explicit work lists instead of recursion.
 */
#include "sql/tree/expression_node.h"

#include <bit>
#include <charconv>
#include <utility>

#include "absl/container/inlined_vector.h"
#include "common/format.h"
#include "common/hash.h"
#include "common/type_rules.h"
#include "sql/tree/function_node.h"
#include "sql/tree/operator.h"
#include "sql/tree/operator_chain.h"
#include "sql/tree/select_node.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

// Arrays are only written with their type when the element type says
// something: bool to array. Null, none (an empty untyped array) and struct
// element types are left out.
bool WritesArrayType(const common::DataTypePtr& element) {
  // The range test depends on the enum placing the written element types between Bool and Array,
  // with Null, None and Struct outside it. A null element type writes no type either;
  // GenerateArray can meet one before Literal::CheckTypes has filled it in.
  return element != nullptr && element->BaseType >= common::DataTypeBool &&
         element->BaseType <= common::DataTypeArray;
}

// Appended to each array-access error so the user sees the accepted form.
constexpr const char* kArrayAccessHint = "Arrays can be referenced like 'array[offset(int64)]'.";

// 24 bytes hold any int64 in decimal: the longest, the minimum value, has 19 digits plus a sign,
// which is 20 characters.
std::string IntToDecimal(int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, end);
}

}  // namespace

// A check returned no type: only a query parameter whose value has no SQL
// type does that. Every consumer of the type refuses it here.
common::Error UnknownTypeError(const Expression& operand) {
  // The parameter is named with its @ so the message matches how it was written in the query.
  if (operand.Type == ExpressionTypeParameter) {
    return operand.Errorf("The value of the query parameter @{} has no SQL type.",
                          operand.Parameter);
  }
  return operand.Errorf("The type of this expression is unknown.");
}

// Errors pass through unchanged. A successful check with a null type becomes UnknownTypeError, so
// callers may dereference the type without a test.
DataTypeResult CheckTyped(Expression& e, TypeContext& context) {
  auto type = e.CheckTypes(context);
  if (type.ok() && *type == nullptr) return UnknownTypeError(e);
  return type;
}

// ---- Expression ----

Expression::Expression(NodeOrigin origin, int type)
    : AbstractAstNode(std::move(origin)), Type(type) {}

// Without this, destroying a chain such as a + b + c + ... would run one nested destructor per
// link and could exhaust the stack on long chains.
Expression::~Expression() {
  // The operands of a chain go one level at a time, not by recursion.
  absl::InlinedVector<std::unique_ptr<Expression>, 4> pending;
  auto take_operands = [&pending](Expression& e) {
    for (auto& operand : e.Operands) {
      // Leaves are left in place and die with their parent, which recurses only one level; only
      // operands that have operands of their own are queued.
      if (operand != nullptr && !operand->Operands.empty()) pending.push_back(std::move(operand));
    }
  };
  take_operands(*this);
  while (!pending.empty()) {
    // e is destroyed at the end of this iteration, after its deeper operands were moved into
    // pending, so its own destructor finds only empty slots or leaves.
    std::unique_ptr<Expression> e = std::move(pending.back());
    pending.pop_back();
    take_operands(*e);
  }
}

// Dispatches on Type to the part that holds the expression. A part missing for its tag is an
// internal error, not a user error.
DataTypeResult Expression::CheckTypes(TypeContext& context) {
  switch (Type) {
    case ExpressionTypeLiteral:
      if (Literal == nullptr) return common::Error::Internal("literal expression without literal");
      return Literal->CheckTypes(context);
    case ExpressionTypeOperatorMiddle:
    case ExpressionTypeOperatorBefore:
    case ExpressionTypeOperatorAfter:
      return CheckOperatorTypes(context);
    case ExpressionTypePath: {
      if (Path == nullptr) return common::Error::Internal("path expression without path");
      auto type = context.GetPathType(*Path);
      // The context's message is re-raised from this expression so the error points at it.
      if (!type.ok()) return Errorf("{}", type.error().message());
      // A successful lookup with no type means the path names nothing known here.
      if (*type == nullptr) {
        return Path->Errorf("Could not find '{}'. Is it a column?", Path->String());
      }
      return type;
    }
    case ExpressionTypeArrayAccess:
      return CheckArrayAccessTypes(context);
    case ExpressionTypeParameter:
      // The parameter's type may be null; consumers that need a type go through CheckTyped.
      return context.GetParameterType(Parameter);
    case ExpressionTypeSubquery:
    case ExpressionTypeArraySubquery:
    case ExpressionTypeExistsSubquery:
      return CheckSubqueryTypes(context);
    case ExpressionTypeFunction:
      if (Function == nullptr) return common::Error::Internal("function expression without call");
      return Function->CheckTypes(context);
    case ExpressionTypeConditional:
      if (Conditional == nullptr) return common::Error::Internal("CASE expression without CASE");
      return Conditional->CheckTypes(context);
    default:
      return common::Error::Internal(common::Format("unimplemented expression type {}", Type));
  }
}

// Checks arr[offset(i)] or arr[ordinal(i)] and returns the element type. Example: with arr
// ARRAY<INT64>, arr[offset(0)] types as INT64, while arr[0] fails with the hint.
DataTypeResult Expression::CheckArrayAccessTypes(TypeContext& context) {
  if (Operands.size() != 2 || Operands[0] == nullptr || Operands[1] == nullptr) {
    return Errorf("Your query attempts to use an array access pattern with multiple arguments. {}",
                  kArrayAccessHint);
  }
  // Both operands are checked first, so an error inside the index surfaces even though the index's
  // own type is not inspected further.
  HV_ASSIGN_OR_RETURN(auto array, CheckTyped(*Operands[0], context));
  HV_RETURN_IF_ERROR(CheckTyped(*Operands[1], context));
  // A parameter without a value may be an array of any element type.
  const bool unsupplied = IsUnsuppliedParameterType(array);
  if (!unsupplied && array->BaseType != common::DataTypeArray) {
    return Errorf("Your query attempts to access an array element of a non-array type: {}. {}",
                  common::String(array->BaseType), kArrayAccessHint);
  }
  const Expression& i = *Operands[1];
  // Only the function's name is tested here; the call's own type check handles its argument.
  if (i.Type == ExpressionTypeFunction && i.Function != nullptr &&
      (i.Function->Name == "offset" || i.Function->Name == "ordinal")) {
    // With no value there is no element type to report, so the parameter's own type stands for the
    // element.
    if (unsupplied) return array;
    // An element of an array of unknown element ([]) has no type of its own;
    // it is checked as NULL is, which fits everywhere.
    if (common::HasUnknownElement(*array)) return common::NewDataType(common::DataTypeNull);
    return array->ArrayType;
  }
  return Errorf(
      "Your query attempts to access an array without using the offset() or ordinal() "
      "functions. {}",
      kArrayAccessHint);
}

// Types scalar, ARRAY and EXISTS subqueries from the row type their SELECT returns.
DataTypeResult Expression::CheckSubqueryTypes(TypeContext& context) {
  if (Subquery == nullptr) return common::Error::Internal("subquery expression without query");
  // The SELECT is checked before the EXISTS case, so errors inside it are reported even for
  // EXISTS.
  HV_ASSIGN_OR_RETURN(auto checked, Subquery->CheckTypes(context));
  // EXISTS only asks whether rows come back, so any column count is allowed.
  if (Type == ExpressionTypeExistsSubquery) return common::NewDataType(common::DataTypeBool);
  const common::DataTypePtr& row = checked;
  if (row == nullptr || row->BaseType != common::DataTypeStruct) {
    return common::Error::Internal("subquery without a row type");
  }
  const size_t columns = row->StructTypes.size();
  if (Type == ExpressionTypeSubquery) {
    // SELECT AS STRUCT yields the whole row: (SELECT AS STRUCT a, b) types as STRUCT<a, b>, while
    // (SELECT a, b) is refused below.
    if (Subquery->AsStruct) return row;
    if (columns > 1) {
      return Errorf("You cannot select more than a single column in a scalar or IN subquery.");
    }
    if (columns == 0) return Errorf("You must select a single column in a scalar subquery.");
    return row->StructTypes[0]->Type;
  }
  // ARRAY(SELECT ...)
  if (Subquery->AsStruct) return common::NewArrayDataTypeWithDT(row);
  if (columns > 1) {
    return Errorf(
        "You can only return a single column value in an array subquery. If you need multiple "
        "columns try SELECT AS STRUCT.");
  }
  if (columns == 0) return Errorf("You must select a single column in an array subquery.");
  // Example: ARRAY(SELECT x) with x INT64 types as ARRAY<INT64>; with AS STRUCT the elements are
  // the row structs.
  return common::NewArrayDataTypeWithDT(row->StructTypes[0]->Type);
}

// Writes one expression's SQL; parentheses that were written in the query are kept, with the
// indentation raised inside them.
void Expression::GenerateOne(GenerateSqlContext& context) const {
  // CASE writes parentheses of its own.
  const bool parentheses = HasParentheses && Type != ExpressionTypeConditional;
  if (parentheses) context.AddLeftParenthesis().IncrementIndentation();
  auto child = [&context](const AstNode* node) {
    // A missing part records an internal error on the context and generation goes on, rather than
    // dereferencing null.
    if (node == nullptr) {
      context.SetError(common::Error::Internal("expression without its part"));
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
        context.SetError(common::Error::Internal("array access without two operands"));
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
      // Indentation is raised before the parenthesis and lowered after it, so the subquery's lines
      // sit one level deeper.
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
      context.SetError(
          common::Error::Internal(common::Format("unimplemented expression type {}", Type)));
      break;
  }
  if (parentheses) context.DecrementIndentation().AddRightParenthesis();
}

// Lists the children in use for the current Type; parameters have none.
void Expression::AppendChildren(std::vector<AstNode*>& out) {
  switch (Type) {
    case ExpressionTypeLiteral:
      out.push_back(Literal.get());
      break;
    case ExpressionTypeOperatorMiddle:
    case ExpressionTypeOperatorBefore:
    case ExpressionTypeOperatorAfter:
    case ExpressionTypeArrayAccess:
      AppendNodes(out, Operands);
      break;
    case ExpressionTypePath:
      out.push_back(Path.get());
      break;
    case ExpressionTypeSubquery:
    case ExpressionTypeArraySubquery:
    case ExpressionTypeExistsSubquery:
      out.push_back(Subquery.get());
      break;
    case ExpressionTypeFunction:
      out.push_back(Function.get());
      break;
    case ExpressionTypeConditional:
      out.push_back(Conditional.get());
      break;
    default:
      break;
  }
}

// The hash folds the Type tag and the parts in use for that tag; it is what GROUP BY coverage
// compares.
uint64_t Expression::ComputeHash(uint64_t seed) const {
  // Along a chain the first operands' hashes are made from the innermost
  // out, each from the one below, rather than by recursion.
  if (IsOperator(*this)) {
    absl::InlinedVector<const Expression*, 8> unhashed;
    // Collects the chain's links whose hash is not cached yet, stopping at the first cached one.
    for (const Expression* e = NextLink(*this); e != nullptr && e->Hash == 0; e = NextLink(*e)) {
      unhashed.push_back(e);
    }
    // Innermost first: for ((a + b) + c) + d, a + b is hashed, then (a + b) + c, so each GetHash
    // finds its operand already cached and recurses only one level.
    for (auto it = unhashed.rbegin(); it != unhashed.rend(); ++it) (*it)->GetHash();
  }
  // Folding Type keeps, for example, a path and a subquery with equal child hashes apart.
  const uint64_t x = common::HashCombine({seed, common::HashInt(Type)});
  auto child = [](const AstNode* node) { return node == nullptr ? 0 : node->GetHash(); };
  switch (Type) {
    case ExpressionTypeOperatorMiddle:
    case ExpressionTypeOperatorBefore:
    case ExpressionTypeOperatorAfter:
    case ExpressionTypeArrayAccess:
      // The operator takes part, so a + b and a - b hash differently even with equal operands.
      return common::HashCombine({x, common::HashInt(Operator), GetExpressionSliceHash(Operands)});
    case ExpressionTypeLiteral:
      return common::HashCombine({x, child(Literal.get())});
    case ExpressionTypePath:
      return common::HashCombine({x, child(Path.get())});
    case ExpressionTypeParameter:
      return common::HashCombine({x, common::HashString(Parameter)});
    case ExpressionTypeSubquery:
    case ExpressionTypeArraySubquery:
    case ExpressionTypeExistsSubquery:
      return common::HashCombine({x, child(Subquery.get())});
    case ExpressionTypeFunction:
      return common::HashCombine({x, child(Function.get())});
    case ExpressionTypeConditional:
      return common::HashCombine({x, child(Conditional.get())});
    default:
      return x;
  }
}

// Names an operator by its position, with x standing for the operands; empty for any other
// expression.
std::string Expression::Label() const {
  switch (Type) {
    case ExpressionTypeOperatorMiddle:
      return common::Format("x {} x", intToString(Operator));
    case ExpressionTypeOperatorBefore:
      return common::Format("{} x", intToString(Operator));
    case ExpressionTypeOperatorAfter:
      return common::Format("x {}", intToString(Operator));
    default:
      return "";
  }
}

const Path* Expression::GetColumnPath() const {
  return Type == ExpressionTypePath ? Path.get() : nullptr;
}

// Hash is reset because Path takes part in the hash; 0 makes the next GetHash recompute it.
void Expression::SetColumnPath(std::unique_ptr<sql::Path> path) {
  Path = std::move(path);
  Hash = 0;
}

// Returns the first column path, left to right, that GROUP BY does not cover, or null when all are
// covered. Operands are pushed in reverse so the first operand is popped first.
const Path* Expression::GetUncoveredPath(TypeContext& context) const {
  // Operators are walked in order with a list of their operands to go, not
  // by recursion: a chain nests as deep as it is long.
  absl::InlinedVector<const Expression*, 8> pending{this};
  while (!pending.empty()) {
    const Expression* e = pending.back();
    pending.pop_back();
    if (!IsOperator(*e)) {
      if (const sql::Path* found = e->GetUncoveredPathOfOperand(context)) return found;
      continue;
    }
    // A covered operator hides everything under it: with GROUP BY a + 1, the whole a + 1 is
    // skipped without looking at a.
    if (context.IsAggCoveredHash(e->GetHash())) continue;
    for (auto it = e->Operands.rbegin(); it != e->Operands.rend(); ++it) {
      if (*it != nullptr) pending.push_back(it->get());
    }
  }
  return nullptr;
}

const Path* Expression::GetUncoveredPathOfOperand(TypeContext& context) const {
  // A subexpression covered as a whole, by hash, needs no further look.
  if (context.IsAggCoveredHash(GetHash())) return nullptr;
  switch (Type) {
    case ExpressionTypePath: {
      if (Path == nullptr) return nullptr;
      auto column = context.ResolveColumn(*Path);
      // A lookup error counts as not covered.
      if (column.ok() && column->has_value() && context.IsAggCoveredColumn(**column)) {
        return nullptr;
      }
      return Path.get();
    }
    case ExpressionTypeLiteral:
      // The elements of an array and the fields of a struct may name
      // columns too: [b] is no more grouped than b.
      if (Literal == nullptr || Literal->DataType == nullptr) return nullptr;
      if (Literal->DataType->BaseType == common::DataTypeArray) {
        for (const auto& element : Literal->ExpressionList) {
          if (element == nullptr) continue;
          if (const sql::Path* found = element->GetUncoveredPath(context)) return found;
        }
      } else if (Literal->DataType->BaseType == common::DataTypeStruct &&
                 Literal->StructLiteral != nullptr) {
        for (const auto& field : Literal->StructLiteral->Fields) {
          if (field == nullptr || field->Expression == nullptr) continue;
          if (const sql::Path* found = field->Expression->GetUncoveredPath(context)) return found;
        }
      }
      return nullptr;
    case ExpressionTypeArrayAccess:
      // Only the array operand is searched; the index is not.
      if (Operands.empty() || Operands[0] == nullptr) return nullptr;
      return Operands[0]->GetUncoveredPath(context);
    case ExpressionTypeFunction:
      return Function == nullptr ? nullptr : Function->GetUncoveredPath(context);
    case ExpressionTypeConditional:
      return Conditional == nullptr ? nullptr : Conditional->GetUncoveredPath(context);
    default:
      // Parameters and subqueries.
      return nullptr;
  }
}

// Gives the value of an INT64 literal and nullopt for any other expression; date parts keep a
// number in Int too but do not count.
std::optional<int64_t> Expression::isLiteralIntExpression() const {
  if (Type != ExpressionTypeLiteral || Literal == nullptr || Literal->DataType == nullptr ||
      Literal->DataType->BaseType != common::DataTypeInt64) {
    return std::nullopt;
  }
  return Literal->Int;
}

// ---- literal parts ----

// A float, date or timestamp part hashes by its value alone, without its
// kind's seed: only its Literal folds it, after the Literal's own seed and
// type.

void FloatLiteral::GenerateSql(GenerateSqlContext& context) const { context.AddNumber(String); }

// Hashing the bit pattern makes equal values hash equally without converting the float; 0.0 and
// -0.0 differ in their bits and so hash differently.
uint64_t FloatLiteral::ComputeHash(uint64_t seed) const {
  return common::HashInt(std::bit_cast<int64_t>(Float));
}

void DateLiteral::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("date").AddSpace().AddString(DateString);
}

uint64_t DateLiteral::ComputeHash(uint64_t seed) const { return common::HashString(DateString); }

void TimestampLiteral::GenerateSql(GenerateSqlContext& context) const {
  context.AddKeyword("timestamp").AddSpace();
  // The quotes are written as minor nodes apart from the string itself.
  context.AddNode(EnrichedSqlNodeTypeMinor, "\"");
  context.AddString(TimestampString);
  context.AddNode(EnrichedSqlNodeTypeMinor, "\"");
}

uint64_t TimestampLiteral::ComputeHash(uint64_t seed) const {
  return common::HashString(TimestampString);
}

// ---- StructLiteral, StructField ----

StructLiteral::StructLiteral(NodeOrigin origin, common::DataTypePtr type)
    : AbstractAstNode(std::move(origin)), DataType(std::move(type)) {}

StructLiteral::~StructLiteral() = default;

// With no declared field types the found types are used as they are; with declared ones the counts
// must match and each value must coerce. Example: STRUCT<INT64, STRING>(1) fails with "declared
// with 2 types but found 1 fields."
DataTypeResult StructLiteral::CheckTypes(TypeContext& context) {
  if (DataType == nullptr) return common::Error::Internal("struct literal without a type");
  const std::vector<common::StructTypePtr>& declared = DataType->StructTypes;
  const size_t n = declared.size();
  if (n > 0 && n != Fields.size()) {
    return Errorf("STRUCT type was declared with {} types but found {} fields.", n, Fields.size());
  }
  common::DataTypePtr found = common::NewDataType(common::DataTypeStruct);
  for (size_t i = 0; i < Fields.size(); ++i) {
    StructField& field = *Fields[i];
    if (field.Expression == nullptr) return common::Error::Internal("struct field without value");
    HV_ASSIGN_OR_RETURN(auto type, CheckTyped(*field.Expression, context));
    common::DataTypePtr field_type = std::move(type);
    if (n > 0) {
      const common::DataTypePtr& want = declared[i] == nullptr ? nullptr : declared[i]->Type;
      common::DataTypePtr coerced =
          common::CompatibleDataTypePairCoerceable(field_type, want, false, true);
      if (coerced == nullptr) {
        // The fields after this one are not checked yet: "..." stands for them.
        std::string found_text = "struct<";
        // Builds the found type from the fields already accepted plus this one, for example
        // struct<int64, string, ...>.
        for (size_t j = 0; j < found->StructTypes.size(); ++j) {
          found_text += common::ErrorString(found->StructTypes[j]->Type) + ", ";
        }
        found_text += common::ErrorString(field_type);
        if (i + 1 < Fields.size()) found_text += ", ...";
        found_text += ">";
        return field.Errorf("STRUCT type declaration of {} does not match found type {}.",
                            DataType->ErrorString(), found_text);
      }
      field_type = std::move(coerced);
      // With declared types, STRUCT<INT64>(1 AS x) is refused: names go only with an untyped
      // struct.
      if (!field.Name.empty()) {
        return field.Errorf(
            "Cannot assign names with a struct literal if it already has a type definition.");
      }
    }
    // Each field is appended in order with its name, which may be empty, and its checked or
    // coerced type.
    found->StructTypes.push_back(
        std::make_shared<common::StructType>(common::StructType{field.Name, field_type}));
  }
  return found;
}

void StructLiteral::GenerateSql(GenerateSqlContext& context) const {
  // The fields are measured before writing: above STRUCT_BIGBLOCK_LENGTH each field starts on a
  // new line, otherwise they are separated by a comma and a space.
  const int64_t length = GetSqlLength(Fields, context);
  GenerateSqlForDataType(DataType, context);
  context.AddLeftParenthesis().IncrementIndentation();
  for (size_t i = 0; i < Fields.size(); ++i) {
    if (i > 0) context.AddComma();
    if (length > STRUCT_BIGBLOCK_LENGTH) {
      context.AddNewline();
    } else if (i > 0) {
      context.AddSpace();
    }
    Fields[i]->GenerateSql(context);
  }
  context.AddRightParenthesis().DecrementIndentation();
}

void StructLiteral::AppendChildren(std::vector<AstNode*>& out) { AppendNodes(out, Fields); }

// Fields are folded in order, so swapping two fields changes the hash; names take part through
// each field's own hash.
uint64_t StructLiteral::ComputeHash(uint64_t seed) const {
  uint64_t h = seed;
  for (const auto& field : Fields) h = common::HashCombine({h, field->GetHash()});
  return h;
}

StructField::StructField(NodeOrigin origin, std::string name,
                         std::unique_ptr<sql::Expression> expression)
    : AbstractAstNode(std::move(origin)),
      Name(std::move(name)),
      Expression(std::move(expression)) {}

StructField::~StructField() = default;

DataTypeResult StructField::CheckTypes(TypeContext& context) {
  if (Expression == nullptr) return common::Error::Internal("struct field without value");
  return Expression->CheckTypes(context);
}

void StructField::GenerateSql(GenerateSqlContext& context) const {
  Expression->GenerateSql(context);
  // The name is quoted by QuotedName before it is written as an identifier.
  if (!Name.empty()) context.AddSpace().AddKeyword("as").AddSpace().AddIdent(QuotedName(Name));
}

void StructField::AppendChildren(std::vector<AstNode*>& out) { out.push_back(Expression.get()); }

uint64_t StructField::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, common::HashString(Name), Expression->GetHash()});
}

// ---- Literal ----

Literal::Literal(NodeOrigin origin, common::DataTypePtr type)
    : AbstractAstNode(std::move(origin)), DataType(std::move(type)) {}

Literal::~Literal() = default;

// Scalars return their declared type as is; arrays check each element, and structs delegate to
// their fields.
DataTypeResult Literal::CheckTypes(TypeContext& context) {
  if (DataType == nullptr) return common::Error::Internal("literal without a type");
  if (DataType->BaseType == common::DataTypeStruct) {
    if (StructLiteral == nullptr) return common::Error::Internal("struct literal without fields");
    return StructLiteral->CheckTypes(context);
  }
  if (DataType->BaseType != common::DataTypeArray) return DataType;

  // Example: [1, 2] gets INT64 stored as its element type here, and later checks and generation
  // use the stored type.
  if (DataType->ArrayType == nullptr) {
    // Untyped: the elements' common type becomes the element type, and
    // stays, so the literal is written with it from now on.
    std::vector<common::DataTypePtr> types;
    types.reserve(ExpressionList.size());
    for (const auto& element : ExpressionList) {
      if (element == nullptr) return common::Error::Internal("array literal without element");
      HV_ASSIGN_OR_RETURN(auto type, CheckTyped(*element, context));
      // Nested arrays are refused here: [[1]] fails before the common type is computed.
      if (type->BaseType == common::DataTypeArray) {
        return Errorf("Arrays of arrays are not legal types.");
      }
      types.push_back(std::move(type));
    }
    auto common_type = common::CompatibleDataTypes(types);
    if (!common_type.ok()) {
      return Errorf("Error creating array literal: {}", common_type.error().message());
    }
    // The record of a parameter without a value is kept: a copy would be a
    // plain NULL, which fits no operator.
    DataType->ArrayType =
        IsUnsuppliedParameterType(*common_type) ? *common_type : (*common_type)->Copy();
    // The stored element type changes the literal's type, which takes part in its hash, so the
    // cached hash would be stale.
    Hash = 0;
    return DataType;
  }

  // Typed arrays: each element must coerce to the declared element type; ARRAY<INT64>['a'] fails
  // naming both types.
  const common::DataTypePtr& element_type = DataType->ArrayType;
  if (element_type->BaseType == common::DataTypeArray) {
    return Errorf("Arrays of arrays are not legal types.");
  }
  for (const auto& element : ExpressionList) {
    if (element == nullptr) return common::Error::Internal("array literal without element");
    HV_ASSIGN_OR_RETURN(auto type, CheckTyped(*element, context));
    if (common::CompatibleDataTypePairCoerceable(type, element_type, false, false) == nullptr) {
      return element->Errorf("Found an entry of type {} in an array of type {}.",
                             type->ErrorString(), element_type->ErrorString());
    }
  }
  return DataType;
}

// Writes the literal by its base type; floats, strings, dates, timestamps and structs are written
// by their part nodes, keeping their text as parsed.
void Literal::GenerateSql(GenerateSqlContext& context) const {
  if (DataType == nullptr) {
    context.SetError(common::Error::Internal("literal without a type"));
    return;
  }
  auto part = [&context](const AstNode* node) {
    if (node == nullptr) {
      context.SetError(common::Error::Internal("literal without its value"));
      return;
    }
    node->GenerateSql(context);
  };
  switch (DataType->BaseType) {
    case common::DataTypeNull:
      context.AddString("null");
      return;
    case common::DataTypeBool:
      context.AddString(Bool ? "true" : "false");
      return;
    case common::DataTypeInt64:
      // Written through IntToDecimal, so the number is formatted here and passed on as text.
      context.AddNumber(IntToDecimal(Int));
      return;
    case common::DataTypeFloat64:
      part(FloatLiteral.get());
      return;
    case common::DataTypeString:
    case common::DataTypeBytes:
      part(StringLiteral.get());
      return;
    case common::DataTypeDate:
      part(DateLiteral.get());
      return;
    case common::DataTypeTimestamp:
      part(TimestampLiteral.get());
      return;
    case common::DataTypeArray:
      GenerateArray(context);
      return;
    case common::DataTypeStruct:
      part(StructLiteral.get());
      return;
    case common::DataTypeDatePart: {
      // A date part is stored as a number in Int and written back as its keyword; a number with no
      // keyword is an internal error.
      const std::string word = DatePartToString(Int);
      if (word.empty()) {
        context.SetError(common::Error::Internal(common::Format("unknown date part {}", Int)));
        return;
      }
      context.AddKeyword(word);
      return;
    }
    default:
      context.SetError(common::Error::Internal(common::Format(
          "unimplemented literal of type {}", static_cast<int64_t>(DataType->BaseType))));
      return;
  }
}

// The type prefix is written only when WritesArrayType allows it; elements are laid out like
// struct fields, with the ARRAY_BIGBLOCK_LENGTH threshold.
void Literal::GenerateArray(GenerateSqlContext& context) const {
  if (WritesArrayType(DataType->ArrayType)) GenerateSqlForDataType(DataType, context);
  const int64_t length = GetSqlLength(ExpressionList, context);
  context.AddLeftBracket().IncrementIndentation();
  for (size_t i = 0; i < ExpressionList.size(); ++i) {
    if (i > 0) context.AddComma();
    if (length > ARRAY_BIGBLOCK_LENGTH) {
      context.AddNewline();
    } else if (i > 0) {
      context.AddSpace();
    }
    // Generation stops at the first missing element, with an internal error recorded on the
    // context.
    if (ExpressionList[i] == nullptr) {
      context.SetError(common::Error::Internal("array literal without element"));
      return;
    }
    ExpressionList[i]->GenerateSql(context);
  }
  context.AddRightBracket().DecrementIndentation();
}

// Lists only the parts kept as nodes; bool, int64, date part and null values live in fields of the
// literal itself.
void Literal::AppendChildren(std::vector<AstNode*>& out) {
  if (DataType == nullptr) return;
  switch (DataType->BaseType) {
    case common::DataTypeFloat64:
      out.push_back(FloatLiteral.get());
      break;
    case common::DataTypeString:
    case common::DataTypeBytes:
      out.push_back(StringLiteral.get());
      break;
    case common::DataTypeTimestamp:
      out.push_back(TimestampLiteral.get());
      break;
    case common::DataTypeArray:
      AppendNodes(out, ExpressionList);
      break;
    case common::DataTypeStruct:
      out.push_back(StructLiteral.get());
      break;
    default:
      break;
  }
}

// Type and value both take part, so literals 1 and 2 differ, as do INT64 1 and FLOAT64 1.0.
uint64_t Literal::ComputeHash(uint64_t seed) const {
  uint64_t h = common::HashCombine({seed, common::HashDataType(DataType)});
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
    case common::DataTypeString:
    case common::DataTypeBytes:
      // Quote styles do not change the value; raw and bytes prefixes do.
      if (StringLiteral != nullptr) {
        fold(common::HashCombine({common::HashBool(StringLiteral->IsBytes),
                                  common::HashBool(StringLiteral->IsRegex),
                                  common::HashString(StringLiteral->String)}));
      }
      break;
    case common::DataTypeDate:
      if (DateLiteral != nullptr) fold(DateLiteral->GetHash());
      break;
    case common::DataTypeTimestamp:
      if (TimestampLiteral != nullptr) fold(TimestampLiteral->GetHash());
      break;
    case common::DataTypeArray:
      // Element order counts: [1, 2] and [2, 1] hash differently; a missing element folds 0.
      for (const auto& e : ExpressionList) fold(e == nullptr ? 0 : e->GetHash());
      break;
    case common::DataTypeStruct:
      if (StructLiteral != nullptr) fold(StructLiteral->GetHash());
      break;
    default:
      break;
  }
  return h;
}

// ---- lists ----

uint64_t GetExpressionSliceHash(const std::vector<std::unique_ptr<Expression>>& expressions) {
  // The list's own kind seed starts the hash, so an empty list still contributes a value, and
  // order counts.
  uint64_t h = HashSeed(NodeKind::ExpressionSlice);
  for (const auto& e : expressions) h = common::HashCombine({h, e == nullptr ? 0 : e->GetHash()});
  return h;
}

// Measures a node by generating it into a measuring context; a length the context already knows is
// reused, and a null node counts as 0.
int64_t GetNodeSqlLength(const AstNode* node, const GenerateSqlContext& context) {
  if (node == nullptr) return 0;
  if (std::optional<int64_t> known = context.MeasuredLength(node)) return *known;
  GenerateSqlContext measure = context.NewMeasureContext();
  node->GenerateSql(measure);
  const int64_t length = measure.MeasuredTextLength();
  measure.SetMeasuredLength(node, length);
  return length;
}

// The summed length is what struct and array generation compare against their bigblock limits to
// choose one line or one line per item.
int64_t GetSqlLength(const std::vector<const AstNode*>& nodes, const GenerateSqlContext& context) {
  int64_t total = 0;
  for (const AstNode* node : nodes) total += GetNodeSqlLength(node, context);
  return total;
}

}  // namespace halvane::sql
