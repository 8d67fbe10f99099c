/*
 * Tests the Builder helpers that turn parse-tree nodes into strings, paths and statements. Each
 * test parses a text with ParseBundle, picks nodes out of the generated tree, and passes them to a
 * Builder built over a shared copy of the same text, because positions and token text are read
 * back from that text. The identifier, alias and null-node cases check the static converters. The
 * tree walk checks TokenText and RuleText against the runtime's getText. The last test runs
 * StartContextAst over a whole script and checks the positions and indexes it records.
 */
#include "sql/build/builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sql/build/parse_children.h"
#include "sql/parsegen/parse_bundle.h"

namespace halvane::sql {
namespace {

using HalvaneSql = parsegen::HalvaneSql;

HalvaneSql::StatementContext* FirstStatement(parsegen::ParseBundle& bundle) {
  return bundle.Start()->statement_list()->statement(0);
}

TEST(Builder, IdentConvertersKeepOrFoldCase) {
  const std::string text = "help; insert into T (Ab, `b.C`, c) values (1, 2, 3)";
  parsegen::ParseBundle bundle(text);
  HalvaneSql::Statement_listContext* list = bundle.Start()->statement_list();
  // Statement 0 is the help command, so the insert with its column list is statement 1.
  HalvaneSql::Ident_listContext* idents = list->statement(1)->insert_statement()->ident_list();
  ASSERT_NE(idents, nullptr);

  Builder builder(std::make_shared<const std::string>(text));
  auto paths = builder.IdentListToPathSlice(idents);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0]->Elements, (std::vector<std::string>{"Ab"}));
  // A back-quoted name is split at its dot, quotes kept.
  EXPECT_EQ(paths[1]->Elements, (std::vector<std::string>{"`b", "C`"}));
  // Placements are offsets into the whole text, not into the statement. "help; " takes 6
  // characters and "insert into T (" 15 more, so Ab starts at 21. c comes after "Ab, `b.C`, " and
  // starts at 32.
  EXPECT_EQ(paths[0]->Placement, 21);
  EXPECT_EQ(paths[2]->Placement, 32);
  EXPECT_EQ(builder.IdentToPath(nullptr), nullptr);

  EXPECT_EQ(Builder::IdentToString(idents->ident(0), false), "Ab");
  // A true second argument lower-cases the name, while false keeps it as written.
  EXPECT_EQ(Builder::IdentToString(idents->ident(0), true), "ab");
  // Any other name loses its back-quotes.
  EXPECT_EQ(Builder::IdentToString(idents->ident(1), true), "b.c");
  // A null node gives an empty string, for both converters.
  EXPECT_EQ(Builder::IdentToString(nullptr, true), "");
  EXPECT_EQ(Builder::ddlIdentToString(nullptr), "");
}

TEST(Builder, TokenAndRuleTextAsTheTreeGivesThem) {
  // Sliced from the query when it is all ASCII, re-encoded from the decoded
  // characters otherwise (an invalid byte reads as U+FFFD): either way the
  // tree's own getText.
  const std::string texts[] = {
      "select `Ab`.c, 'x\\'y', 1.5e3, @p from T where a = -10 -- note",
      "select 'é', `ü`.c from t",
      "select 'a\xff', b\xc3 from t",
      "select 1;  insert into T (a) values (0x1F)",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    parsegen::ParseBundle bundle(text);
    antlr4::ParserRuleContext* root = bundle.Start();
    Builder builder(std::make_shared<const std::string>(text));
    // Depth-first walk with an explicit stack. The children of every rule node are pushed, so each
    // token in the tree is visited once.
    std::vector<antlr4::tree::ParseTree*> stack{root};
    size_t tokens = 0;
    while (!stack.empty()) {
      antlr4::tree::ParseTree* node = stack.back();
      stack.pop_back();
      if (antlr4::tree::TerminalNode* token = AsTokenNode(node)) {
        EXPECT_EQ(builder.TokenText(token), token->getText());
        ++tokens;
        continue;
      }
      antlr4::ParserRuleContext* rule = AsRuleNode(node);
      EXPECT_EQ(builder.RuleText(rule), rule->getText());
      stack.insert(stack.end(), rule->children.begin(), rule->children.end());
    }
    // Guards against a walk that stopped early, since each text has well over six tokens.
    EXPECT_GE(tokens, 6u);
  }
}

TEST(Builder, OptionalAlias) {
  struct Case {
    const char* text;
    const char* alias;
  };
  const Case cases[] = {
      {"update T X set a = 1 where true", "x"},
      {"update T AS Xy set a = 1 where true", "xy"},
      {"update T set a = 1 where true", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    parsegen::ParseBundle bundle(c.text);
    auto* update = FirstStatement(bundle)->update_statement();
    ASSERT_NE(update, nullptr);
    // Aliases come back lower-cased, with or without AS, and with no alias the result is empty.
    EXPECT_EQ(Builder::OptionalAliasToString(update->table_reference()->optional_alias()), c.alias);
  }
  EXPECT_EQ(Builder::OptionalAliasToString(nullptr), "");
}

TEST(Builder, OriginsUseTheWholeTextAndStatementIndex) {
  const std::string text = "help; /* ü */ show table x";
  parsegen::ParseBundle bundle(text);
  auto query = std::make_shared<const std::string>(text);
  Builder builder(query);
  std::vector<std::unique_ptr<SqlStatement>> statements;
  // Statement 0 is help and statement 1 is the show, so two statements are built.
  ASSERT_TRUE(builder.StartContextAst(bundle.Start(), statements).ok());
  ASSERT_EQ(statements.size(), 2u);
  const ShowStatement* show = statements[1]->Get<ShowStatement>();
  ASSERT_NE(show, nullptr);
  // Placement counts characters: the two-byte ü counts once, so show starts at 14, where a byte
  // count would give 15.
  EXPECT_EQ(show->Placement, 14);
  EXPECT_EQ(show->StatementIndex, 1);
  EXPECT_EQ(show->Query, query);  // shared, not copied
  // After the whole script, the builder's index stays on the last statement built.
  EXPECT_EQ(builder.statement_index(), 1);
}

}  // namespace
}  // namespace halvane::sql
