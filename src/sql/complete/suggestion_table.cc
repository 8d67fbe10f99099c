#include "sql/complete/suggestion_table.h"

#include <array>
#include <string_view>

#include "sql/complete/suggestion_kind.h"
#include "sql/parsegen/grammar_constants.h"

namespace halvane::sql {
namespace {

using namespace parsegen;  // token constants only

struct TokenValue {
  size_t token;
  int value;
};

// Rows name the grammar's tokens; grammar_constants.cc checks their numbers.
// clang-format off
constexpr std::array<TokenValue, 21> kSuggestionTypeMap = {{
    {kTokenTrue,                     SuggestionTypeLiteral},
    {kTokenFalse,                    SuggestionTypeLiteral},
    {kTokenNull,                     SuggestionTypeLiteral},
    {kTokenLessthan,                 SuggestionTypeOperator},
    {kTokenGreaterthan,              SuggestionTypeOperator},
    {kTokenOpPlus,                   SuggestionTypeOperator},
    {kTokenOpMinus,                  SuggestionTypeOperator},
    {kTokenOpDivide,                 SuggestionTypeOperator},
    {kTokenOpBitwisenot,             SuggestionTypeOperator},
    {kTokenOpBitwiseand,             SuggestionTypeOperator},
    {kTokenOpBitwiseor,              SuggestionTypeOperator},
    {kTokenOpBitwisexor,             SuggestionTypeOperator},
    {kTokenOpEquals,                 SuggestionTypeOperator},
    {kTokenOpLessthanorequalto,      SuggestionTypeOperator},
    {kTokenOpGreaterthanorequalto,   SuggestionTypeOperator},
    {kTokenOpNotequalto,             SuggestionTypeOperator},
    {kTokenStar,                     SuggestionTypeOperator},
    {kTokenLparen,                   SuggestionTypeDefault},
    {kTokenRparen,                   SuggestionTypeDefault},
    {kTokenLsquarebracket,           SuggestionTypeDefault},
    {kTokenRsquarebracket,           SuggestionTypeDefault},
}};

// Higher first within a group of entries.
constexpr std::array<TokenValue, 24> kSuggestionTokenSortingOrder = {{
    {kTokenStar,            6},
    {kTokenEnd,             5},
    {kTokenFrom,            5},
    {kTokenSelect,          4},
    {kTokenSpannerSelect,   4},
    {kTokenHelp,            3},
    {kTokenWhen,            3},
    {kTokenThen,            3},
    {kTokenWhere,           3},
    {kTokenInsert,          2},
    {kTokenUpdate,          2},
    {kTokenDelete,          2},
    {kTokenJoin,            2},
    {kTokenLeft,            2},
    {kTokenRight,           2},
    {kTokenInner,           2},
    {kTokenAs,              1},
    {kTokenSet,             1},
    {kTokenValues,          1},
    {kTokenHash,           -1},
    {kTokenLparen,         -1},
    {kTokenRparen,         -1},
    {kTokenLsquarebracket, -1},
    {kTokenComma,          -2},
}};

// Table names rank above column names.
constexpr std::array<TokenValue, 2> kSuggestionTypeSortingOrder = {{
    {SuggestionTypeTableName,  5},
    {SuggestionTypeColumnName, 4},
}};

constexpr std::array<size_t, 11> kPrependNewlineTokens = {
    kTokenFrom, kTokenWhere, kTokenJoin, kTokenLeft, kTokenRight, kTokenInner,
    kTokenOuter, kTokenFull, kTokenLimit, kTokenOrder, kTokenHaving,
};

// (last token, token)
constexpr std::array<std::array<size_t, 2>, 5> kSpecialCaseIgnorePrepend = {{
    {kTokenLeft,  kTokenJoin},
    {kTokenRight, kTokenJoin},
    {kTokenInner, kTokenJoin},
    {kTokenOuter, kTokenJoin},
    {kTokenHash,  kTokenJoin},
}};

// First token of a statement and the kind it begins.
constexpr std::array<TokenValue, 9> kSuggestedStatementTypeMap = {{
    {kTokenSelect,        SuggestTypeSelect},
    {kTokenDefaultLparen, SuggestTypeSelectSet},
    {kTokenLparen,        SuggestTypeSelectSet},
    {kTokenInsert,        SuggestTypeInsert},
    {kTokenUpdate,        SuggestTypeUpdate},
    {kTokenDelete,        SuggestTypeDelete},
    {kTokenStart,         SuggestTypeStartTransaction},
    {kTokenCommit,        SuggestTypeCommit},
    {kTokenHelp,          SuggestTypeHelp},
}};

struct Override {
  std::string_view symbol;
  std::string_view text;
};

// Completion texts of tokens whose literal is empty, by lower-cased symbolic
// name. An empty text: never offered (names and literals the user makes up).
constexpr std::array<Override, 51> kTokenSymbolOverrides = {{
    {"comma",                   ","},
    {"ddl_alter",               "alter"},
    {"ddl_array",               "array"},
    {"ddl_array_lbracket",      "<"},
    {"ddl_array_rbracket",      ">"},
    {"ddl_asc",                 "asc"},
    {"ddl_bool",                "bool"},
    {"ddl_bytes",               "bytes"},
    {"ddl_comma",               ","},
    {"ddl_database_name_ident", ""},
    {"ddl_date",                "date"},
    {"ddl_delete",              "delete"},
    {"ddl_desc",                "desc"},
    {"ddl_drop",                "drop"},
    {"ddl_escaped_ident",       ""},
    {"ddl_float64",             "float64"},
    {"ddl_ident",               ""},
    {"ddl_in",                  "in"},
    {"ddl_int64",               "int64"},
    {"ddl_int_literal",         ""},
    {"ddl_lparen",              "("},
    {"ddl_name_ident",          ""},
    {"ddl_no",                  "no"},
    {"ddl_not",                 "not"},
    {"ddl_null",                "null"},
    {"ddl_on",                  "on"},
    {"ddl_rparen",              ")"},
    {"ddl_semicolon",           ";"},
    {"ddl_set",                 "set"},
    {"ddl_string",              "string"},
    {"ddl_timestamp",           "timestamp"},
    {"default_lparen",          "("},
    {"dql_semicolon",           ";"},
    {"escaped_ident",           "`"},
    {"float_literal",           ""},
    {"greaterthan",             ">"},
    {"ident",                   ""},
    {"int_literal",             ""},
    {"lessthan",                "<"},
    {"long_string_literal",     ""},
    {"lparen",                  "("},
    {"op_notequalto",           "!="},
    {"rparen",                  ")"},
    {"semicolon",               ";"},
    {"spanner_select",          "select"},
    {"spanner_semicolon",       ";"},
    {"string_literal",          ""},
    {"dql_instance",            "instance"},
    {"dql_database",            "database"},
    {"dql_table",               "table"},
    // "@" and a name the user makes up; the word parameter would be a column.
    {"parameter",               ""},
}};
// clang-format on

// A value per token type, from a table of rows; `absent` elsewhere.
template <size_t N>
std::array<int, kMaxTokenType + 1> ByToken(const std::array<TokenValue, N>& rows, int absent) {
  std::array<int, kMaxTokenType + 1> out;
  out.fill(absent);
  for (const TokenValue& row : rows) out[row.token] = row.value;
  return out;
}

template <size_t N>
int Lookup(const std::array<TokenValue, N>& rows, size_t key, int absent) {
  for (const TokenValue& row : rows) {
    if (row.token == key) return row.value;
  }
  return absent;
}

}  // namespace

int SuggestionKindOfToken(size_t token) {
  static const auto kByToken = ByToken(kSuggestionTypeMap, SuggestionTypeSyntax);
  return token < kByToken.size() ? kByToken[token] : SuggestionTypeSyntax;
}

int SuggestionTypeSortingOrder(int kind) {
  return Lookup(kSuggestionTypeSortingOrder, static_cast<size_t>(kind), 0);
}

int SuggestionTokenSortingOrder(size_t token) {
  static const auto kByToken = ByToken(kSuggestionTokenSortingOrder, 0);
  return token < kByToken.size() ? kByToken[token] : 0;
}

bool PrependsNewline(size_t token) {
  for (size_t t : kPrependNewlineTokens) {
    if (t == token) return true;
  }
  return false;
}

bool IgnoresNewline(size_t last_token, size_t token) {
  for (const auto& [last, next] : kSpecialCaseIgnorePrepend) {
    if (last == last_token && next == token) return true;
  }
  return false;
}

const std::unordered_map<std::string, std::string>& TokenSymbolOverrides() {
  static const auto* kMap = [] {
    auto* map = new std::unordered_map<std::string, std::string>();
    for (const Override& row : kTokenSymbolOverrides) {
      map->emplace(std::string(row.symbol), std::string(row.text));
    }
    return map;
  }();
  return *kMap;
}

int SuggestedStatementTypeOf(size_t token) { return Lookup(kSuggestedStatementTypeMap, token, -1); }

}  // namespace halvane::sql
