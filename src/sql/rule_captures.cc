// The table and column names a text mentions, read from its parse tree.
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "sql/parsegen/grammar.h"
#include "sql/parsegen/parse_bundle.h"
#include "sql/suggestion.h"

namespace halvane::sql {
namespace {

// Collects the table and column names a text mentions by walking its parse tree with a listener
// that records the text of each table_name and column_name rule as the walker leaves it. The
// collected lists are then finished in two steps: each three-part column name adds its two-part
// table prefix to the tables, and repeats are dropped. The text overload parses first, and if the
// parse throws it still walks whatever root the bundle holds; a null root yields empty captures.
class NameCaptureListener : public parsegen::HalvaneSqlBaseListener {
 public:
  void exitTable_name(parsegen::HalvaneSql::Table_nameContext* ctx) override {
    std::string text = ctx->getText();
    // Strips one pair of surrounding back-quotes, so "`Orders`" becomes "Orders"; the size check
    // keeps a lone "`" intact, and column names keep their quotes.
    if (text.size() > 1 && text.front() == '`' && text.back() == '`') {
      text = text.substr(1, text.size() - 2);
    }
    table_names_.push_back(std::move(text));
  }
  void exitColumn_name(parsegen::HalvaneSql::Column_nameContext* ctx) override {
    column_names_.push_back(ctx->getText());
  }

  // Moves the lists out, so a second call returns empty lists.
  RuleCaptures GetRuleCaptures() {
    RuleCaptures captures;
    captures.TableNames = std::move(table_names_);
    captures.ColumnNames = std::move(column_names_);
    return captures;
  }

 private:
  std::vector<std::string> table_names_;
  std::vector<std::string> column_names_;
};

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
  NameCaptureListener listener;
  if (root != nullptr) antlr4::tree::ParseTreeWalker::DEFAULT.walk(&listener, root);
  RuleCaptures captures = listener.GetRuleCaptures();
  captures.CopyColumnCapturesIntoTables();
  captures.DeduplicateCaptures();
  return captures;
}

void RuleCaptures::CopyColumnCapturesIntoTables() {
  for (const std::string& column : ColumnNames) {
    size_t first = column.find('.');
    if (first == std::string::npos) continue;
    size_t second = column.find('.', first + 1);
    // Only names with exactly two dots count: "db.t.c" adds "db.t", while "t.c" and "a.b.c.d" add
    // nothing.
    if (second == std::string::npos || column.find('.', second + 1) != std::string::npos) continue;
    TableNames.push_back(column.substr(0, second));
  }
}

void RuleCaptures::DeduplicateCaptures() {
  TableNames = uniqueStrings(TableNames);
  ColumnNames = uniqueStrings(ColumnNames);
  IndexNames = uniqueStrings(IndexNames);
}

// The first occurrence wins, so the order of first appearance is kept.
std::vector<std::string> uniqueStrings(const std::vector<std::string>& texts) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (const std::string& text : texts) {
    if (seen.insert(text).second) out.push_back(text);
  }
  return out;
}

}  // namespace halvane::sql
