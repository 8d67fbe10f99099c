// The words of the query and DML vocabulary that the grammar never takes as a
// name, so a name spelt like one must be back-quoted to read back as a name.
#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "common/utf8.h"
#include "sql/tree/ast.h"

namespace halvane::sql {
namespace {

// Rows tied to the lexer's SPANNER vocabulary: its word tokens less those the
// grammar's ident rule admits (date parts, hint words, type and function
// names).
// clang-format off
constexpr std::array<std::string_view, 95> kReservedWords = {
    "all", "and", "any", "array", "as", "asc", "assert_rows_modified", "at", "between", "by",
    "case", "cast", "collate", "contains", "cross", "cube", "current", "default", "define", "desc",
    "distinct", "else", "end", "enum", "escape", "except", "exclude", "exists", "extract", "false",
    "fetch", "following", "for", "from", "full", "group", "grouping", "groups", "hash", "having",
    "if", "ignore", "in", "inner", "intersect", "interval", "into", "is", "join", "lateral", "left",
    "like", "limit", "lookup", "merge", "natural", "new", "no", "not", "null", "nulls", "of", "on",
    "or", "order", "outer", "over", "partition", "preceding", "proto", "range", "recursive",
    "respect", "right", "rollup", "rows", "select", "set", "some", "struct", "tablesample", "then",
    "to", "treat", "true", "unbounded", "union", "unnest", "using", "values", "when", "where",
    "window", "with", "within",
};
// clang-format on

constexpr size_t kLongestReservedWord = [] {
  size_t longest = 0;
  for (std::string_view word : kReservedWords) longest = std::max(longest, word.size());
  return longest;
}();

}  // namespace

bool IsReservedWord(std::string_view word) {
  static const std::unordered_set<std::string_view> kWords(kReservedWords.begin(),
                                                           kReservedWords.end());
  // The lexer matches words in any case. An ASCII word folds byte for byte,
  // here without building a string; any other word takes the Unicode fold.
  if (std::all_of(word.begin(), word.end(), [](char c) { return (c & 0x80) == 0; })) {
    if (word.size() > kLongestReservedWord) return false;
    char lower[kLongestReservedWord];
    for (size_t i = 0; i < word.size(); ++i) {
      lower[i] = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] + 32) : word[i];
    }
    return kWords.contains(std::string_view(lower, word.size()));
  }
  return kWords.contains(common::FoldLower(word));
}

}  // namespace halvane::sql
