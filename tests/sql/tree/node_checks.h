// Checks that a syntax tree's node kinds define the operations whose
// framework defaults only report (ast.h): a kind that forgot GenerateSql or
// GetHash fails the test that builds one, instead of a user's statement.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sql/tree/ast.h"

namespace halvane::sql::testing {

// Generating `root` records no error, and no node of the tree, apart from
// the kinds in `unhashed` (whose parents hash them), returns the default
// hash.
inline ::testing::AssertionResult NodesDefineOperations(AstNode& root,
                                                        const std::set<std::string>& unhashed = {
                                                            "StringLiteral"}) {
  GenerateSqlContext context;
  root.GenerateSql(context);
  if (context.Error().has_value()) {
    return ::testing::AssertionFailure() << "generation error: " << context.Error()->message();
  }
  std::string missing;
  common::Status walked = leafFirstVisitor(root, [&](AstNode& node) {
    const std::string name = NodeKindName(node);
    if (unhashed.count(name) == 0 && node.GetHash() == AbstractAstNode::kUnimplementedNodeHash) {
      missing += name + " ";
    }
    return common::OkStatus();
  });
  if (!walked.ok() || !missing.empty()) {
    return ::testing::AssertionFailure() << "default GetHash in: " << missing;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace halvane::sql::testing
