/*
 * Type-checks, renders and hashes function calls and CASE expressions of the syntax tree.
 * Function::CheckTypes first rewrites a bare date-part word argument into a date-part literal,
 * then types every argument and derives the result by the call's kind, letting aggregate names
 * mark the query as an aggregation. Conditional and WhenThen both render through GenerateCase and
 * GenerateCasePart, so a CASE nested inside another is written without parentheses.
 * GetUncoveredPath walks arguments, compared values, ELSE and branches in a fixed order and
 * returns the first path the context reports, while an aggregate call reports none.
 */
#include "sql/tree/function_node.h"

#include <utility>

#include "common/format.h"
#include "common/hash.h"
#include "common/type_rules.h"
#include "common/utf8.h"
#include "sql/tree/expression_node.h"
#include "sql/tree/function_signature.h"
#include "sql/tree/string_literal.h"
#include "sql/tree/type_context.h"

namespace halvane::sql {
namespace {

using common::DataTypePtr;

// The name is folded to lower case first, so COUNT and count match the same aggregate entry.
bool IsAggregateName(const std::string& name) {
  return aggregationFunctionNames().contains(common::FoldLower(name));
}

// A missing child hashes to 0, so a WHEN without its condition or result still yields a hash.
uint64_t HashOf(const AstNode* node) { return node == nullptr ? 0 : node->GetHash(); }

// A CASE, in parentheses unless it stands as a part of another CASE: CASE
// ... END delimits itself, and parentheses at every level would nest the
// text of nested CASEs twice as deep as the text typed.
void GenerateCase(const Conditional& conditional, GenerateSqlContext& context, bool parentheses);

// A value, condition or result of a CASE.
void GenerateCasePart(const Expression& part, GenerateSqlContext& context) {
  // Only an expression of the conditional kind that has its node goes the unparenthesised way; any
  // other part renders itself.
  if (part.Type == ExpressionTypeConditional && part.Conditional != nullptr) {
    GenerateCase(*part.Conditional, context, /*parentheses=*/false);
  } else {
    part.GenerateSql(context);
  }
}

// Indentation rises before CASE and falls before the END line, so branches and ELSE sit one level
// deeper than CASE and END; the compare form writes its value on the CASE line.
void GenerateCase(const Conditional& conditional, GenerateSqlContext& context, bool parentheses) {
  context.IncrementIndentation();
  if (parentheses) context.AddLeftParenthesis();
  context.AddKeyword("case");
  if (conditional.Type == ConditionalTypeCompare && conditional.Expression != nullptr) {
    context.AddSpace();
    GenerateCasePart(*conditional.Expression, context);
  }
  for (const auto& branch : conditional.WhenThens) {
    context.AddNewline();
    branch->GenerateSql(context);
  }
  if (conditional.Else != nullptr) {
    context.AddNewline().AddKeyword("else").AddSpace();
    GenerateCasePart(*conditional.Else, context);
  }
  context.DecrementIndentation().AddNewline().AddKeyword("end");
  if (parentheses) context.AddRightParenthesis();
}

// The first uncovered path of the expressions, in order.
const Path* FirstUncovered(std::initializer_list<const Expression*> expressions,
                           TypeContext& context) {
  // Null entries are skipped, and the order of the list decides which path is reported when
  // several are uncovered.
  for (const Expression* e : expressions) {
    if (e == nullptr) continue;
    if (const Path* path = e->GetUncoveredPath(context)) return path;
  }
  return nullptr;
}

}  // namespace

// ---- Function ----

Function::Function(NodeOrigin origin, int type, std::string name)
    : AbstractAstNode(std::move(origin)), Type(type), Name(std::move(name)) {}

Function::~Function() = default;

// Generic names are looked up case folded, while the COUNT(*) test compares Name as stored,
// without folding.
common::Status Function::CheckSyntax(const SqlParserOptions&) {
  if (Type == FunctionTypeGeneric && !GenericFunctionNames().contains(common::FoldLower(Name))) {
    return Errorf("No function named {}.", Name);
  }
  if (Type == FunctionTypeCountStar && Name != "count") {
    return Errorf("Argument * can only be used in COUNT(*)");
  }
  return common::OkStatus();
}

// timestamp_diff takes its date part from its last argument, timestamp_trunc from its second; for
// any other call or kind nothing changes. For timestamp_trunc(ts, day), Arguments[1] is the
// one-element path day, which becomes a date-part literal holding the code DatePartFromString
// gives for "day".
common::Status Function::datePartTranslation() {
  if (Type != FunctionTypeGeneric) return common::OkStatus();
  size_t index = 0;
  DatePartSet valid = TimestampIntervalParts;
  if (Name == "timestamp_diff") {
    // With no arguments the index is 0, which the bounds test below turns into a missing part.
    index = Arguments.empty() ? 0 : Arguments.size() - 1;
  } else if (Name == "timestamp_trunc") {
    index = 1;
    valid = TimestampTruncParts;
  } else {
    return common::OkStatus();
  }

  // An index past the end leaves part null, which leads to the function's signature error.
  Expression* part = index < Arguments.size() ? Arguments[index].get() : nullptr;
  // A second check finds the literal put there by the first and returns at once, so the rewrite
  // runs once.
  if (part != nullptr && part->Type == ExpressionTypeLiteral && part->Literal != nullptr &&
      part->Literal->DataType != nullptr &&
      part->Literal->DataType->BaseType == common::DataTypeDatePart) {
    return common::OkStatus();  // translated by an earlier check
  }
  // Anything but a single-element path without star gets the function's own signature message,
  // built from the literal types of the arguments; every non-literal counts as DataTypeNone.
  if (part == nullptr || part->Type != ExpressionTypePath || part->Path == nullptr ||
      part->Path->Star || part->Path->GetNumElements() != 1) {
    std::vector<common::BaseDataType> literal_types;
    for (const auto& argument : Arguments) {
      const bool literal = argument->Type == ExpressionTypeLiteral &&
                           argument->Literal != nullptr && argument->Literal->DataType != nullptr;
      literal_types.push_back(literal ? argument->Literal->DataType->BaseType
                                      : common::DataTypeNone);
    }
    return Errorf("{}", getFunctionErrorString(Name, literal_types));
  }

  // Only the last element is read; the test above makes it the sole one.
  const std::string word = common::FoldLower(part->Path->GetLastElement());
  const std::optional<int> code = DatePartFromString(word);
  if (!code.has_value()) {
    return Errorf("'{}' is not a valid date part. Valid date parts in this context are: {}", word,
                  datePartList(valid));
  }
  // A word can be a known date part yet not allowed here: timestamp_trunc checks against
  // TimestampTruncParts, timestamp_diff against TimestampIntervalParts.
  if (!valid.Contains(*code)) {
    return Errorf("'{}' is not valid for this function. Valid date parts in this context are: {}",
                  word, datePartList(valid));
  }
  // The literal takes the word's origin, so that nothing positioned on it
  // can lack a text.
  auto literal =
      std::make_unique<sql::Literal>(part->Origin(), common::NewDataType(common::DataTypeDatePart));
  literal->Int = *code;
  auto replacement = std::make_unique<Expression>(part->Origin(), ExpressionTypeLiteral);
  replacement->Literal = std::move(literal);
  // The old path node is released here. Hash is reset because the arguments it was computed over
  // have changed.
  Arguments[index] = std::move(replacement);
  Hash = 0;
  return common::OkStatus();
}

DataTypeResult Function::CheckTypes(TypeContext& context) {
  // The rewrite runs before the arguments are typed, so the date-part word is typed as a literal
  // and not as a path.
  HV_RETURN_IF_ERROR(datePartTranslation());
  std::vector<DataTypePtr> types;
  types.reserve(Arguments.size());
  for (const auto& argument : Arguments) {
    HV_ASSIGN_OR_RETURN(auto type, CheckTyped(*argument, context));
    types.push_back(std::move(type));
  }

  // Aggregates mark their query level, and may order only an aggregation.
  auto aggregate = [&]() -> common::Status {
    if (!IsAggregateName(Name)) return common::OkStatus();
    if (context.InOrderBy && !context.IsAggregation) {
      return Errorf(
          "Attempting to use aggregate function {}() as an ORDER BY column in a non-aggregation "
          "query",
          Name);
    }
    context.IsAggregation = true;
    return common::OkStatus();
  };

  switch (Type) {
    case FunctionTypeGeneric:
    case FunctionTypeInterval:
    case FunctionTypeDateDiff:
    case FunctionTypeDateTrunc: {
      common::Result<DataTypePtr> type = getFunctionType(Name, types);
      if (!type.ok()) return Errorf("{}", type.error().message());
      HV_RETURN_IF_ERROR(aggregate());
      return type;
    }
    case FunctionTypeCast: {
      // A cast must carry exactly one value and a target type; its result is the target type
      // itself.
      if (types.size() != 1 || CastDataType == nullptr) {
        return common::Error::Internal("cast without one value and a target type");
      }
      common::Status cast = common::CheckCast(types[0], CastDataType);
      if (!cast.ok()) return Errorf("{}", cast.error().message());
      return CastDataType;
    }
    case FunctionTypeCountStar:
      HV_RETURN_IF_ERROR(aggregate());
      return common::NewDataType(common::DataTypeInt64);
    // UNNEST yields the struct of one row: the fields of a struct element become its columns, any
    // other element one field with no name set.
    case FunctionTypeUnnest: {
      if (types.size() != 1) return Errorf("UNNEST() requires a single argument.");
      // A parameter without a value stands for an array of values that fit
      // wherever they are used.
      const bool unsupplied = IsUnsuppliedParameterType(types[0]);
      if (!unsupplied && types[0]->BaseType != common::DataTypeArray) {
        return Errorf("UNNEST() should be passed an array or path to an array.");
      }
      // For an unsupplied parameter the parameter's own type stands for the element.
      const DataTypePtr& element = unsupplied ? types[0] : types[0]->ArrayType;
      auto row = common::NewDataType(common::DataTypeStruct);
      // ARRAY<STRUCT<a INT64, b STRING>> gives a row with fields a and b; ARRAY<INT64> gives one
      // INT64 field.
      if (element != nullptr && element->BaseType == common::DataTypeStruct) {
        row->StructTypes = element->StructTypes;
      } else {
        auto field = std::make_shared<common::StructType>();
        // An array of unknown element ([]) unnests to a column that is
        // checked as NULL is, as its elements are.
        field->Type = !unsupplied && common::HasUnknownElement(*types[0])
                          ? common::NewDataType(common::DataTypeNull)
                          : element;
        row->StructTypes.push_back(std::move(field));
      }
      return row;
    }
    case FunctionTypeExtract: {
      common::Result<DataTypePtr> type = getFunctionType("extract", types);
      if (!type.ok()) return Errorf("{}", type.error().message());
      const std::string part = DatePartToString(DatePart);
      // A DATE value allows only DateExtractParts and keeps the signature's type.
      if (types[0]->BaseType == common::DataTypeDate) {
        if (!DateExtractParts.Contains(DatePart)) {
          return Errorf(
              "Cannot extract {} from a date. Valid time parts are: dayofweek, day, dayofyear, "
              "week, isoweek, month, quarter, year, isoyear.",
              part);
        }
        return type;
      }
      if (!TimestampExtractParts.Contains(DatePart)) {
        return Errorf(
            "Cannot extract {} from a timestamp. Valid time parts are: nanosecond, microsecond, "
            "millisecond, second, minute, hour, dayofweek, day, dayofyear, week, isoweek, month, "
            "quarter, year, isoyear, date.",
            part);
      }
      // Extracting DATE from a timestamp returns DATE, overriding the type getFunctionType gave.
      if (DatePart == DatePartDate) return common::NewDataType(common::DataTypeDate);
      return type;
    }
    default:
      return common::Error::Internal(common::Format("unimplemented function type {}", Type));
  }
}

// When the arguments' total text is longer than FUNCTION_BIGBLOCK_LENGTH, each argument starts on
// its own line after its comma; otherwise they are separated by a comma and a space.
void Function::GenerateSql(GenerateSqlContext& context) const {
  if (Name.empty()) {
    context.SetError(common::Error::Internal("must have a valid function name"));
    return;
  }
  const bool one_per_line = GetSqlLength(Arguments, context) > FUNCTION_BIGBLOCK_LENGTH;
  auto argument = [&](size_t i) {
    if (Arguments[i] == nullptr) {
      context.SetError(common::Error::Internal("function without its argument"));
      return;
    }
    Arguments[i]->GenerateSql(context);
  };
  // Writes the first count arguments, letting the interval kind keep its last one for later.
  auto list = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) context.AddComma();
      if (one_per_line) {
        context.AddNewline();
      } else if (i > 0) {
        context.AddSpace();
      }
      argument(i);
    }
  };

  // Indentation rises after the opening parenthesis, so arguments written one per line are
  // indented under the name.
  context.AddKeyword(Name).AddLeftParenthesis().IncrementIndentation();
  switch (Type) {
    case FunctionTypeGeneric:
    case FunctionTypeUnnest:
      list(Arguments.size());
      break;
    case FunctionTypeCast:
      if (Arguments.size() != 1) {
        context.SetError(common::Error::Internal("cast without one value"));
        break;
      }
      argument(0);
      context.AddSpace().AddKeyword("as").AddSpace();
      GenerateSqlForDataType(CastDataType, context);
      break;
    case FunctionTypeCountStar:
      context.AddNode(EnrichedSqlNodeTypeMinor, "*");
      break;
    // All arguments but the last are listed plainly, and the last is the amount after INTERVAL,
    // followed by the part: arguments [x, 3] with part DAY give name(x, interval 3 day).
    case FunctionTypeInterval:
      if (Arguments.empty()) {
        context.SetError(common::Error::Internal("interval call without its amount"));
        break;
      }
      list(Arguments.size() - 1);
      context.AddComma().AddSpace().AddKeyword("interval").AddSpace();
      argument(Arguments.size() - 1);
      context.AddSpace().AddKeyword(DatePartToString(DatePart));
      break;
    case FunctionTypeExtract:
      if (Arguments.empty()) {
        context.SetError(common::Error::Internal("extract without its value"));
        break;
      }
      context.AddKeyword(DatePartToString(DatePart)).AddSpace().AddKeyword("from").AddSpace();
      argument(0);
      if (ExtractTimeZone != nullptr) {
        context.AddSpace().AddKeyword("at").AddSpace().AddKeyword("time").AddSpace();
        context.AddKeyword("zone").AddSpace();
        ExtractTimeZone->GenerateSql(context);
      }
      break;
    // Here the date part is written after every argument, as a keyword and not as an argument
    // node.
    case FunctionTypeDateDiff:
    case FunctionTypeDateTrunc:
      list(Arguments.size());
      context.AddComma().AddSpace().AddKeyword(DatePartToString(DatePart));
      break;
    default:
      context.SetError(
          common::Error::Internal(common::Format("unimplemented function type {}", Type)));
      break;
  }
  context.AddRightParenthesis().DecrementIndentation();
}

void Function::AppendChildren(std::vector<AstNode*>& out) { AppendNodes(out, Arguments); }

// Kind, name and arguments always take part; each kind then adds the fields only it renders, so
// two casts to different types hash apart.
uint64_t Function::ComputeHash(uint64_t seed) const {
  const uint64_t x = common::HashCombine(
      {seed, common::HashInt(Type), common::HashString(Name), GetExpressionSliceHash(Arguments)});
  switch (Type) {
    case FunctionTypeCast:
      return common::HashCombine({x, common::HashDataType(CastDataType)});
    case FunctionTypeInterval:
    case FunctionTypeDateDiff:
    case FunctionTypeDateTrunc:
      return common::HashCombine({x, common::HashInt(DatePart)});
    case FunctionTypeExtract:
      // The zone's text takes part: the same part in two zones differs.
      return common::HashCombine(
          {x, common::HashInt(DatePart), common::HashBool(ExtractTimeZone != nullptr),
           common::HashString(ExtractTimeZone != nullptr ? ExtractTimeZone->ToString() : "")});
    default:
      return x;
  }
}

// Nothing inside an aggregate call is reported, so its arguments may use paths the context does
// not cover.
const Path* Function::GetUncoveredPath(TypeContext& context) const {
  if (IsAggregateName(Name)) return nullptr;
  for (const auto& argument : Arguments) {
    if (argument == nullptr) continue;
    if (const Path* path = argument->GetUncoveredPath(context)) return path;
  }
  return nullptr;
}

// ---- WhenThen ----

WhenThen::WhenThen(NodeOrigin origin, std::unique_ptr<Expression> when,
                   std::unique_ptr<Expression> then)
    : AbstractAstNode(std::move(origin)), When(std::move(when)), Then(std::move(then)) {}

WhenThen::~WhenThen() = default;

// THEN goes on its own line, one level deeper than WHEN.
void WhenThen::GenerateSql(GenerateSqlContext& context) const {
  if (When == nullptr || Then == nullptr) {
    context.SetError(common::Error::Internal("WHEN without its condition or result"));
    return;
  }
  context.AddKeyword("when").AddSpace();
  GenerateCasePart(*When, context);
  context.IncrementIndentation().AddNewline().AddKeyword("then").AddSpace();
  GenerateCasePart(*Then, context);
  context.DecrementIndentation();
}

void WhenThen::AppendChildren(std::vector<AstNode*>& out) {
  out.push_back(When.get());
  out.push_back(Then.get());
}

uint64_t WhenThen::ComputeHash(uint64_t seed) const {
  return common::HashCombine({seed, HashOf(When.get()), HashOf(Then.get())});
}

const Path* WhenThen::GetUncoveredPath(TypeContext& context) const {
  return FirstUncovered({When.get(), Then.get()}, context);
}

// ---- Conditional ----

Conditional::Conditional(NodeOrigin origin, int type)
    : AbstractAstNode(std::move(origin)), Type(type) {}

Conditional::~Conditional() = default;

// ELSE is typed first, then the compared value, then each branch's WHEN before its THEN, so an
// error is reported in that order.
DataTypeResult Conditional::CheckTypes(TypeContext& context) {
  DataTypePtr else_type;
  if (Else != nullptr) {
    HV_ASSIGN_OR_RETURN(auto type, CheckTyped(*Else, context));
    else_type = std::move(type);
  }

  std::vector<DataTypePtr> compared;
  std::vector<DataTypePtr> results;
  if (Type == ConditionalTypeCompare) {
    if (Expression == nullptr) return common::Error::Internal("CASE without its compared value");
    HV_ASSIGN_OR_RETURN(auto type, CheckTyped(*Expression, context));
    compared.push_back(std::move(type));
  }
  for (const auto& branch : WhenThens) {
    if (branch == nullptr || branch->When == nullptr || branch->Then == nullptr) {
      return common::Error::Internal("WHEN without its condition or result");
    }
    HV_ASSIGN_OR_RETURN(auto when, CheckTyped(*branch->When, context));
    // Without a compared value every WHEN must be BOOL, or an unsupplied parameter, which may
    // stand for one.
    if (Type != ConditionalTypeCompare && when->BaseType != common::DataTypeBool &&
        !IsUnsuppliedParameterType(when)) {
      return Errorf(
          "The WHEN values in a CASE statement without a comparison variable must be BOOL "
          "expressions.");
    }
    compared.push_back(std::move(when));
    HV_ASSIGN_OR_RETURN(auto then, CheckTyped(*branch->Then, context));
    results.push_back(std::move(then));
  }
  if (Type == ConditionalTypeCompare) {
    // The compared value and all WHEN values must reach one compatible type; CASE x WHEN 1
    // compares the types of x and 1.
    common::Result<DataTypePtr> common_type = common::CompatibleDataTypes(compared);
    if (!common_type.ok()) {
      return Errorf("The comparison values used in a CASE WHEN must all match: {}",
                    common_type.error().message());
    }
  }

  // ELSE joins the THEN types last; with no ELSE only the THEN types decide the result.
  if (else_type != nullptr) results.push_back(std::move(else_type));
  common::Result<DataTypePtr> output = common::CompatibleDataTypes(results);
  if (!output.ok()) {
    return Errorf("The output values used in a CASE must all match: {}", output.error().message());
  }
  return output;
}

void Conditional::GenerateSql(GenerateSqlContext& context) const {
  GenerateCase(*this, context, /*parentheses=*/true);
}

// Children are listed as branches, compared value, ELSE, unlike the hash, which takes the compared
// value and ELSE before the branches.
void Conditional::AppendChildren(std::vector<AstNode*>& out) {
  AppendNodes(out, WhenThens);
  if (Expression != nullptr) out.push_back(Expression.get());
  if (Else != nullptr) out.push_back(Else.get());
}

// An absent compared value or ELSE is skipped entirely, while a null branch still contributes 0
// through HashOf.
uint64_t Conditional::ComputeHash(uint64_t seed) const {
  uint64_t h = common::HashCombine({seed, common::HashInt(Type)});
  if (Expression != nullptr) h = common::HashCombine({h, Expression->GetHash()});
  if (Else != nullptr) h = common::HashCombine({h, Else->GetHash()});
  for (const auto& branch : WhenThens) h = common::HashCombine({h, HashOf(branch.get())});
  return h;
}

// The compared value and ELSE are searched before any branch, so an uncovered path there is
// reported first.
const Path* Conditional::GetUncoveredPath(TypeContext& context) const {
  if (const Path* path = FirstUncovered({Expression.get(), Else.get()}, context)) return path;
  for (const auto& branch : WhenThens) {
    if (branch == nullptr) continue;
    if (const Path* path = branch->GetUncoveredPath(context)) return path;
  }
  return nullptr;
}

}  // namespace halvane::sql
