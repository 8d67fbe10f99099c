/*
 * Tests GenerateSqlContext, the buffer that SQL generation writes typed tokens into. Each Add call
 * appends one typed node, or a newline node plus an indentation node, and returns the same context
 * so calls chain. String renders the nodes with or without line breaks. The tests also cover the
 * indentation depth and its cap, trailing-whitespace removal, two independent flags, and measure
 * contexts that count length without keeping tokens.
 */
#include "sql/tree/generator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::sql {
namespace {

using Nodes = std::vector<EnrichedSqlNode>;

TEST(GenerateSqlContext, AppendOperationsAddExactTokens) {
  GenerateSqlContext c;
  // Each helper appends exactly one node whose type it fixes. The text is either the argument or
  // fixed punctuation, so "0x1F" and "'a'" are kept exactly as written rather than normalised.
  c.AddSpace()
      .AddPathBreak()
      .AddComma()
      .AddOperator("and")
      .AddLeftParenthesis()
      .AddRightParenthesis()
      .AddLeftBracket()
      .AddRightBracket()
      .AddKeyword("select")
      .AddIdent("T")
      .AddNumber("0x1F")
      .AddString("'a'");
  // AddNode takes the node type explicitly, for minor tokens that no named helper covers.
  c.AddNode(EnrichedSqlNodeTypeMinor, ";");
  // AddPathBreak gets its own node type rather than Minor, while the comma and all four brackets
  // share the Minor type.
  const Nodes want = {
      {EnrichedSqlNodeTypeWhitespace, " "},   {EnrichedSqlNodeTypePathBreak, "."},
      {EnrichedSqlNodeTypeMinor, ","},        {EnrichedSqlNodeTypeOperator, "and"},
      {EnrichedSqlNodeTypeMinor, "("},        {EnrichedSqlNodeTypeMinor, ")"},
      {EnrichedSqlNodeTypeMinor, "["},        {EnrichedSqlNodeTypeMinor, "]"},
      {EnrichedSqlNodeTypeKeyword, "select"}, {EnrichedSqlNodeTypeIdent, "T"},
      {EnrichedSqlNodeTypeNumber, "0x1F"},    {EnrichedSqlNodeTypeString, "'a'"},
      {EnrichedSqlNodeTypeMinor, ";"},
  };
  EXPECT_EQ(c.Nodes(), want);
}

TEST(GenerateSqlContext, NewlineIndentsByDepth) {
  struct Case {
    const char* label;
    int depth;
    Nodes want;
  };
  // The newline node always has empty text, and indentation follows as a separate whitespace node
  // of two spaces per level; depth 2 gives four spaces. At depth 0 no whitespace node is written
  // at all. Past kMaxWrittenIndentation, depth keeps counting but no more spaces are written.
  const Case cases[] = {
      {"depth 0", 0, {{EnrichedSqlNodeTypeNewline, ""}}},
      {"depth 1", 1, {{EnrichedSqlNodeTypeNewline, ""}, {EnrichedSqlNodeTypeWhitespace, "  "}}},
      {"depth 2", 2, {{EnrichedSqlNodeTypeNewline, ""}, {EnrichedSqlNodeTypeWhitespace, "    "}}},
      {"deepest written",
       kMaxWrittenIndentation,
       {{EnrichedSqlNodeTypeNewline, ""},
        {EnrichedSqlNodeTypeWhitespace, std::string(2 * kMaxWrittenIndentation, ' ')}}},
      {"deeper, written at the deepest",
       kMaxWrittenIndentation + 50,
       {{EnrichedSqlNodeTypeNewline, ""},
        {EnrichedSqlNodeTypeWhitespace, std::string(2 * kMaxWrittenIndentation, ' ')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    GenerateSqlContext ctx;
    for (int i = 0; i < c.depth; ++i) ctx.IncrementIndentation();
    ctx.AddNewline();
    EXPECT_EQ(ctx.Nodes(), c.want);
  }
  GenerateSqlContext ctx;
  // Increment then decrement returns to depth 0, so only the bare newline node is left.
  ctx.IncrementIndentation().DecrementIndentation().AddNewline();
  EXPECT_EQ(ctx.Nodes().size(), 1u);
}

TEST(GenerateSqlContext, RemoveTrailingWhitespaceOnlyBeforeLineBreaks) {
  GenerateSqlContext c;
  c.IncrementIndentation();
  // At depth 1 every AddNewline also appends "  ", so before removal the nodes are: select, " ", "
  // ", newline, "  ", newline, "  ", a, " ".
  c.AddKeyword("select").AddSpace().AddSpace().AddNewline().AddNewline().AddIdent("a").AddSpace();
  // Whitespace is removed only when a line break follows it. The two spaces after select go, and
  // so does the "  " between the two newlines. The " " after a stays because nothing follows it.
  c.RemoveTrailingWhitespace();
  const Nodes want = {
      {EnrichedSqlNodeTypeKeyword, "select"},
      {EnrichedSqlNodeTypeNewline, ""},
      // the indentation of an empty line ends that line, so it goes too
      {EnrichedSqlNodeTypeNewline, ""},
      {EnrichedSqlNodeTypeWhitespace, "  "},
      {EnrichedSqlNodeTypeIdent, "a"},
      {EnrichedSqlNodeTypeWhitespace, " "},
  };
  EXPECT_EQ(c.Nodes(), want);
}

TEST(GenerateSqlContext, StringWithAndWithoutLineBreaks) {
  GenerateSqlContext c;
  c.AddKeyword("select").IncrementIndentation().AddNewline().AddIdent("a");
  EXPECT_EQ(c.String(true), "select\n  a");
  // Without line breaks the expected text keeps exactly two characters between the words, where
  // the newline and its indentation were.
  EXPECT_EQ(c.String(false), "select  a");
}

TEST(GenerateSqlContext, FlagsAreIndependent) {
  GenerateSqlContext c;
  EXPECT_FALSE(c.IsInWhereClause());
  EXPECT_FALSE(c.IsInBigLogicalExpressionBlock());
  // Both flags start false; setting one leaves the other unchanged, and clearing the where-clause
  // flag leaves the block flag set.
  c.SetInWhereClause();
  c.SetInBigLogicalExpressionBlock(true);
  EXPECT_TRUE(c.IsInWhereClause());
  c.ClearInWhereClause();
  EXPECT_FALSE(c.IsInWhereClause());
  EXPECT_TRUE(c.IsInBigLogicalExpressionBlock());
}

TEST(GenerateSqlContext, MeasureContextCountsTheOneLineText) {
  // A measure context keeps no tokens but counts what String(false) of the
  // same tokens would hold: blanks and line breaks (with any indentation)
  // one character each, other tokens their bytes.
  struct Case {
    const char* label;
    // The same build function runs on a full context and on a measure context, so both see
    // identical calls.
    void (*build)(GenerateSqlContext&);
  };
  const Case cases[] = {
      {"nothing", [](GenerateSqlContext&) {}},
      {"words and blanks",
       [](GenerateSqlContext& c) {
         // 'é' is compared against size(), which counts bytes, so a multi-byte character counts
         // for more than one.
         c.AddKeyword("select").AddSpace().AddIdent("a").AddComma().AddSpace().AddString("'é'");
       }},
      {"indented line breaks",
       [](GenerateSqlContext& c) {
         c.AddKeyword("select").IncrementIndentation().IncrementIndentation();
         c.AddNewline().AddIdent("a").DecrementIndentation().AddNewline().AddNumber("10");
         c.AddNewline().AddSpace().AddSpace();
       }},
      {"keywords and nodes",
       [](GenerateSqlContext& c) {
         c.AddKeywords("order by").AddSpace().AddPathBreak().AddOperator(">=");
         c.AddLeftParenthesis().AddRightBracket();
         c.AddNode(EnrichedSqlNodeTypeMinor, ", ");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    GenerateSqlContext full;
    c.build(full);
    // The measure context is made from a context that already holds tokens, yet its count must
    // match only the second build. So it inherits neither those tokens nor their length.
    GenerateSqlContext measure = full.NewMeasureContext();
    c.build(measure);
    EXPECT_EQ(measure.MeasuredTextLength(), static_cast<int64_t>(full.String(false).size()));
    EXPECT_TRUE(measure.Nodes().empty());
    // An ordinary context reports zero measured length; only measure contexts count.
    EXPECT_EQ(full.MeasuredTextLength(), 0);
  }
}

// The worked layout of a two-column select, built by hand the way the query
// nodes build it.
TEST(GenerateSqlContext, WorkedExampleLayout) {
  GenerateSqlContext c;
  c.AddKeyword("select").IncrementIndentation();
  c.AddNewline().AddIdent("a").AddComma();
  c.AddNewline().AddIdent("b");
  // Indentation is written when the newline is added, so the decrement must come before the
  // newline that starts the from line.
  c.DecrementIndentation();
  c.AddNewline().AddKeyword("from").AddSpace().AddIdent("t");
  c.AddNewline().AddKeyword("where").AddSpace().AddIdent("a").AddSpace().AddOperator("=");
  c.AddSpace().AddNumber("1");
  // Without this, the space after the final operand would still be there only if followed by a
  // break; here it ensures no stray blanks precede line ends.
  c.RemoveTrailingWhitespace();
  EXPECT_EQ(c.String(true), "select\n  a,\n  b\nfrom t\nwhere a = 1");
}

}  // namespace
}  // namespace halvane::sql
