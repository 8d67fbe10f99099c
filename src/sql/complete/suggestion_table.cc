/*
 * Maps grammar token types to what Tab completion needs: a suggestion's kind, its sort score,
 * whether it starts a new line, and the statement kind a first token begins. Each fact lives in a
 * small constant table of rows. The two looked up by token, kinds and token scores, are expanded
 * into dense arrays indexed by token type on their first call, so later calls cost one bounds
 * check and one index. The other tables are scanned row by row. An unlisted token gives a fixed
 * default: SuggestionTypeSyntax, 0, false or -1.
 */
#include "sql/complete/suggestion_table.h"

#include <array>

#include "sql/complete/suggestion_kind.h"
#include "sql/parsegen/grammar_constants.h"

namespace halvane::sql {
namespace {

using namespace parsegen;  // token constants only

// One row: a token type (a SuggestionKind in kSuggestionTypeSortingOrder) and the value it maps
// to.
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

// JOIN is listed here and also in kSpecialCaseIgnorePrepend, so it starts a new line except right
// after LEFT, RIGHT, INNER, OUTER or HASH.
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

// clang-format on

// A value per token type, from a table of rows; `absent` elsewhere.
template <size_t N>
std::array<int, kMaxTokenType + 1> ByToken(const std::array<TokenValue, N>& rows, int absent) {
  // The declaration leaves every slot uninitialised, so fill must run before the rows are written.
  // Each row's token must not exceed kMaxTokenType, and when two rows share a token the later one
  // wins.
  std::array<int, kMaxTokenType + 1> out;
  out.fill(absent);
  for (const TokenValue& row : rows) out[row.token] = row.value;
  return out;
}

// With duplicate keys the first matching row wins here, the reverse of ByToken.
template <size_t N>
int Lookup(const std::array<TokenValue, N>& rows, size_t key, int absent) {
  for (const TokenValue& row : rows) {
    if (row.token == key) return row.value;
  }
  return absent;
}

}  // namespace

int SuggestionKindOfToken(size_t token) {
  // A function-local static is built on the first call, and C++ initialises it once even when
  // threads race; after that it is only read.
  static const auto kByToken = ByToken(kSuggestionTypeMap, SuggestionTypeSyntax);
  // Tokens past the array get the default. For example, kTokenStar gives SuggestionTypeOperator
  // and kTokenSelect gives SuggestionTypeSyntax.
  return token < kByToken.size() ? kByToken[token] : SuggestionTypeSyntax;
}

int SuggestionTypeSortingOrder(int kind) {
  // SuggestionTypeTableName (1) scores 5, SuggestionTypeColumnName (2) scores 4, and every other
  // kind scores 0. A negative kind casts to a huge size_t that matches no row.
  return Lookup(kSuggestionTypeSortingOrder, static_cast<size_t>(kind), 0);
}

int SuggestionTokenSortingOrder(size_t token) {
  // kTokenStar scores 6, kTokenComma scores -2, and an unlisted token such as kTokenOrder scores
  // 0.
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
    // Order matters: the pair (LEFT, JOIN) matches, but (JOIN, LEFT) does not.
    if (last == last_token && next == token) return true;
  }
  return false;
}

// Both parenthesis tokens give SuggestTypeSelectSet. The -1 for an unlisted token is distinct from
// SuggestTypeNone (0).
int SuggestedStatementTypeOf(size_t token) { return Lookup(kSuggestedStatementTypeMap, token, -1); }

}  // namespace halvane::sql
