#include "sql/parsegen/tree_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_test_util.h"

namespace halvane::parsegen {
namespace {

using testing::Parsed;
using testing::ParseText;

// Every node of the tree, in pre-order.
void CollectNodes(antlr4::tree::ParseTree* tree, std::vector<antlr4::tree::ParseTree*>& nodes) {
  nodes.push_back(tree);
  for (antlr4::tree::ParseTree* child : tree->children) CollectNodes(child, nodes);
}

// At every node, tokens of other channels left out, tokens that recovery
// made up ("<missing ...>") kept, as the runtime's own text has it.
TEST(TreeText, IsTheRuntimesTextAtEveryNode) {
  const std::string texts[] = {
      "SELECT `My Col`, t.a /* note */ FROM `db.T` AS t WHERE b = 'é' -- end\n;",
      "select a from t where b in (1, 2) order by a desc limit 3; show tables",
      "create table t (a int64 not null, b string(max)) primary key (a)",
      "select (1 + from t",
      "drop t",
      "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Parsed p = ParseText(text);
    ASSERT_NE(p.root, nullptr);
    std::vector<antlr4::tree::ParseTree*> nodes;
    CollectNodes(p.root, nodes);
    for (antlr4::tree::ParseTree* node : nodes) EXPECT_EQ(TreeText(node), node->getText());
  }
}

}  // namespace
}  // namespace halvane::parsegen
