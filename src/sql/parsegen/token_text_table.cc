// Token texts of the SQL grammar: rows tied to the lexer's symbolic names
// (token_text_test checks that each names a token without a literal).
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "sql/parsegen/token_text.h"

namespace halvane::parsegen {
namespace {

// clang-format off
struct Override {
  // Lower-cased symbolic name, matched against AsciiLower of the vocabulary's name for a token
  // type.
  std::string_view symbol;
  // The completion text; an empty one marks a token the user fills in and is never offered.
  std::string_view text;
};

// Texts of tokens whose literal is empty, by lower-cased symbolic name. An
// empty text: never offered (names and literals the user makes up).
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

struct ClassName {
  // Lower-cased symbolic name of a token class, compared as in kTokenSymbolOverrides.
  std::string_view symbol;
  // The placeholder a syntax error shows, already between angle brackets and never quoted.
  std::string_view shown;
};

// Token classes as syntax errors name them: what the user fills in.
// clang-format off
constexpr std::array<ClassName, 13> kTokenClassNames = {{
    {"ident",                   "<name>"},
    {"escaped_ident",           "<name>"},
    {"ddl_ident",               "<name>"},
    {"ddl_name_ident",          "<name>"},
    {"ddl_database_name_ident", "<name>"},
    {"ddl_escaped_ident",       "<name>"},
    {"dql_ident",               "<name>"},
    {"int_literal",             "<integer>"},
    {"ddl_int_literal",         "<integer>"},
    {"float_literal",           "<float>"},
    {"string_literal",          "<string>"},
    {"long_string_literal",     "<string>"},
    {"parameter",               "<parameter>"},
}};
// clang-format on

// Symbolic names are ASCII.
std::string AsciiLower(std::string text) {
  // Only A to Z change, with no locale, so bytes outside ASCII pass through as they are.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// Built on the first call; a function-local static is initialized once even across threads, and
// the map is never freed, so it stays readable until the process ends.
const std::unordered_map<std::string, std::string>& TokenSymbolOverrides() {
  static const auto* kMap = [] {
    auto* map = new std::unordered_map<std::string, std::string>();
    for (const Override& row : kTokenSymbolOverrides) {
      // emplace keeps the first row if a symbol were to appear twice.
      map->emplace(std::string(row.symbol), std::string(row.text));
    }
    return map;
  }();
  return *kMap;
}

std::string TokenDisplayName(const antlr4::dfa::Vocabulary& vocabulary, size_t type) {
  if (type == antlr4::Token::EOF) return "<EOF>";
  const std::string symbol = AsciiLower(vocabulary.getSymbolicName(type));
  // A linear scan over 13 rows, matching the lower-cased symbol exactly.
  for (const ClassName& row : kTokenClassNames) {
    if (row.symbol == symbol) return std::string(row.shown);
  }
  std::string literal = vocabulary.getLiteralName(type);
  // A token with a literal keeps it even when an override row exists for its symbol.
  if (!literal.empty()) return literal;  // already between single quotes
  const auto& overrides = TokenSymbolOverrides();
  const auto it = overrides.find(symbol);
  // An override row with empty text falls through to the symbol, so a user-filled token missing
  // from kTokenClassNames still gets a name.
  if (it != overrides.end() && !it->second.empty()) return "'" + it->second + "'";
  // Last resort, for example 'dql_foo' for a token in neither table.
  return "'" + symbol + "'";
}

std::string ExpectedTokensDisplay(const antlr4::misc::IntervalSet& expected,
                                  const antlr4::dfa::Vocabulary& vocabulary) {
  std::vector<std::string> names;
  for (const antlr4::misc::Interval& interval : expected.getIntervals()) {
    // Interval bounds are inclusive, so {3..5} visits types 3, 4 and 5.
    for (ssize_t t = interval.a; t <= interval.b; ++t) {
      std::string name = TokenDisplayName(vocabulary, static_cast<size_t>(t));
      // The linear check drops repeated display names, so ident and ddl_ident both giving <name>
      // show once, in the order first met.
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(std::move(name));
      }
    }
  }
  // A single name is shown bare, and an empty set gives "{}".
  if (names.size() == 1) return names.front();
  std::string out = "{";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out + "}";
}

}  // namespace halvane::parsegen
