// The table and column names a text mentions, read from its parse tree.
#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "sql/complete/suggestion.h"
#include "sql/parsegen/grammar.h"
#include "sql/parsegen/parse_bundle.h"
#include "sql/parsegen/tree_text.h"

namespace halvane::sql {
namespace {

// The text of a table name, without the back-quotes of a quoted one.
std::string TableNameText(antlr4::ParserRuleContext* ctx) {
  std::string text = parsegen::TreeText(ctx);
  if (text.size() > 1 && text.front() == '`' && text.back() == '`') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

}  // namespace

RuleCaptures GetRuleCaptures(const std::string& query) {
  parsegen::ParseBundle bundle(query);
  try {
    bundle.Start();
  } catch (const std::exception&) {
    // No tree, no names.
  }
  return GetRuleCaptures(bundle.root());
}

RuleCaptures GetRuleCaptures(antlr4::tree::ParseTree* root) {
  RuleCaptures captures;
  // Depth first, children in order, so the names come in text order. Names
  // hold no names, and only rule nodes have children. A walk with a listener
  // cost a few virtual calls and casts per node.
  std::vector<antlr4::tree::ParseTree*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    antlr4::tree::ParseTree* node = stack.back();
    stack.pop_back();
    if (node->children.empty()) continue;
    auto* ctx = static_cast<antlr4::ParserRuleContext*>(node);
    switch (ctx->getRuleIndex()) {
      case parsegen::HalvaneSql::RuleTable_name:
        captures.TableNames.push_back(TableNameText(ctx));
        break;
      case parsegen::HalvaneSql::RuleColumn_name:
        captures.ColumnNames.push_back(parsegen::TreeText(ctx));
        break;
      default:
        stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
        break;
    }
  }
  captures.CopyColumnCapturesIntoTables();
  captures.DeduplicateCaptures();
  return captures;
}

void RuleCaptures::CopyColumnCapturesIntoTables() {
  for (const std::string& column : ColumnNames) {
    size_t first = column.find('.');
    if (first == std::string::npos) continue;
    size_t second = column.find('.', first + 1);
    if (second == std::string::npos || column.find('.', second + 1) != std::string::npos) continue;
    TableNames.push_back(column.substr(0, second));
  }
}

void RuleCaptures::DeduplicateCaptures() {
  TableNames = uniqueStrings(TableNames);
  ColumnNames = uniqueStrings(ColumnNames);
  IndexNames = uniqueStrings(IndexNames);
}

std::vector<std::string> uniqueStrings(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  // A statement names a handful of tables and columns: a scan of what is
  // kept costs less than hashing every text into a set.
  constexpr size_t kScanLimit = 16;
  if (texts.size() <= kScanLimit) {
    for (const std::string& text : texts) {
      if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
    return out;
  }
  // The texts are the statement's names: a seeded hash, which no choice of
  // names piles into one bucket.
  absl::flat_hash_set<std::string_view> seen;
  seen.reserve(texts.size());
  for (const std::string& text : texts) {
    if (seen.insert(text).second) out.push_back(text);
  }
  return out;
}

}  // namespace halvane::sql
