// The grammar's fixed structure: rule names and numbers, the parser automaton
// (states, decisions, precedence rules and predicates), the name tables and
// the lexer modes that later code compares against.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "parse_test_util.h"
#include "sql/parsegen/grammar.h"
#include "sql/parsegen/parse_bundle.h"

namespace halvane::parsegen {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Parser rule names in rule-index order: entry i is the name of rule i, so later tests turn a rule
// number into a name by indexing this vector. There are 83 entries, from "start" at 0 to "ident"
// at 82.
const std::vector<std::string> kRuleNames = {
    "start",
    "semicolon",
    "statement_list",
    "statement",
    "dql_statement",
    "dql_ident",
    "show_statement",
    "create_instance_statement",
    "ddl_ident",
    "create_database_statement",
    "create_table_statement",
    "column_definition_list",
    "column_definition",
    "column_def_type",
    "array_column_def_type",
    "scalar_column_def_type",
    "key_part_list",
    "key_part",
    "column_name",
    "drop_statement",
    "create_index_statement",
    "storing_clause",
    "alter_table_statement",
    "table_alteration",
    "query_statement",
    "query_expression",
    "set_op",
    "select_",
    "group_by",
    "having",
    "order_by_column",
    "order_by",
    "limit",
    "select_column_list",
    "expression_list",
    "expression_default",
    "expression_default_list",
    "as_struct",
    "select_column",
    "expression",
    "function",
    "date_date_part",
    "timestamp_date_part",
    "date_part",
    "unnest",
    "literal",
    "string_literal",
    "struct_field_list",
    "struct_field",
    "struct_type_list",
    "struct_type",
    "data_type_list",
    "data_type",
    "simple_data_type",
    "array_data_type",
    "struct_data_type",
    "from",
    "from_item_list",
    "from_item",
    "optional_alias",
    "table_hint_expression",
    "table_hint_key",
    "join_hint_expression",
    "join_hint_keyvalue",
    "join_type",
    "join_method",
    "join_condition",
    "short_column_name_list",
    "short_column_name",
    "table_reference",
    "path",
    "table_name",
    "table_alias",
    "where",
    "conditional",
    "when_then",
    "insert_statement",
    "ident_list",
    "update_item",
    "update_item_list",
    "update_statement",
    "delete_statement",
    "ident",
};

// The lexer is built on empty text because these checks read only the parser's fixed tables, and
// the indexes of kRuleColumnName, kRuleTableName and kRuleIdent must still name the same rules in
// kRuleNames.
TEST(HalvaneSql, RuleNamesInIndexOrder) {
  ParseBundle bundle("");
  EXPECT_THAT(bundle.parser().getRuleNames(), ElementsAreArray(kRuleNames));
  EXPECT_EQ(bundle.parser().getRuleNames()[kRuleColumnName], "column_name");
  EXPECT_EQ(bundle.parser().getRuleNames()[kRuleTableName], "table_name");
  EXPECT_EQ(bundle.parser().getRuleNames()[kRuleIdent], "ident");
  EXPECT_EQ(bundle.parser().getGrammarFileName(), "HalvaneSql.g4");
  EXPECT_EQ(bundle.parser().getRuleIndexMap().at("ident"), kRuleIdent);
}

// Pins the automaton's size so that any change to the grammar that adds states or decisions shows
// up here first.
TEST(HalvaneSql, AutomatonSize) {
  ParseBundle bundle("");
  const antlr4::atn::ATN& atn = bundle.parser().getATN();
  EXPECT_EQ(atn.states.size(), 1055u);
  EXPECT_EQ(atn.getNumberOfDecisions(), 113u);
  EXPECT_EQ(atn.ruleToStartState.size(), kRuleCount);
  // State 0 is the start state of rule 0, which agrees with the numbering checked in
  // RuleStartAndStopStates below.
  EXPECT_EQ(atn.states[0]->getStateType(), antlr4::atn::ATNState::RULE_START);
  EXPECT_EQ(atn.states[0]->ruleIndex, 0u);
}

// Each rule r owns two consecutive states, start state 2r and stop state 2r+1, so a state number
// below twice kRuleCount gives its rule by halving.
TEST(HalvaneSql, RuleStartAndStopStates) {
  ParseBundle bundle("");
  const antlr4::atn::ATN& atn = bundle.parser().getATN();
  std::vector<size_t> left_recursive_starts;
  for (size_t r = 0; r < kRuleCount; ++r) {
    SCOPED_TRACE(kRuleNames[r]);
    EXPECT_EQ(atn.ruleToStartState[r]->stateNumber, 2 * r);
    EXPECT_EQ(atn.ruleToStopState[r]->stateNumber, 2 * r + 1);
    if (atn.ruleToStartState[r]->isLeftRecursiveRule) {
      left_recursive_starts.push_back(atn.ruleToStartState[r]->stateNumber);
    }
  }
  // Halving these start states gives rules 25 (query_expression), 39 (expression) and 58
  // (from_item), the same three rules whose predicates PrecedencePredicateTable checks.
  EXPECT_THAT(left_recursive_starts, ElementsAre(50, 78, 116));
}

// Counts every transition of every state by serialized kind; only the six kinds listed below may
// appear at all.
TEST(HalvaneSql, TransitionKinds) {
  ParseBundle bundle("");
  std::map<int, int> counts;
  for (const antlr4::atn::ATNState* state : bundle.parser().getATN().states) {
    for (const antlr4::atn::Transition* t : state->transitions) ++counts[t->getSerializationType()];
  }
  using antlr4::atn::Transition;
  for (const auto& [kind, count] : counts) {
    SCOPED_TRACE(kind);
    EXPECT_TRUE(kind == Transition::EPSILON || kind == Transition::ATOM ||
                kind == Transition::RULE || kind == Transition::SET ||
                kind == Transition::PRECEDENCE || kind == Transition::ACTION);
  }
  // counts is read with operator[], so a kind that never appeared reads as 0 here, not as a
  // missing key.
  EXPECT_EQ(counts[Transition::ACTION], 3);
  // One precedence test per operator alternative: 1 + 16 + 1.
  EXPECT_EQ(counts[Transition::PRECEDENCE], 18);
}

// Decision number -> rule that makes it; the front end's tables and the
// prediction caches are keyed by these numbers.
TEST(HalvaneSql, DecisionNumbers) {
  // One expected pairing of a decision number with the name of the rule whose state makes that
  // decision; the list covers some decisions, not all of them.
  struct Row {
    size_t decision;
    std::string rule;
  };
  const Row rows[] = {
      {0, "statement_list"},
      {2, "statement"},
      {10, "column_definition_list"},
      {26, "query_statement"},
      {27, "query_statement"},
      {28, "query_expression"},
      {35, "query_expression"},
      {36, "set_op"},
      {37, "select_"},
      {42, "select_"},
      {43, "order_by_column"},
      {44, "order_by"},
      {45, "limit"},
      {46, "select_column_list"},
      {47, "expression_list"},
      {48, "expression_default"},
      {49, "expression_default_list"},
      {50, "select_column"},
      {52, "select_column"},
      {84, "from_item_list"},
      {85, "from_item"},
      {94, "from_item"},
      {95, "optional_alias"},
      {96, "optional_alias"},
      {97, "table_hint_expression"},
      {98, "join_hint_expression"},
      {99, "join_hint_keyvalue"},
      {100, "join_type"},
      {101, "join_condition"},
      {102, "short_column_name_list"},
      {103, "path"},
      {104, "conditional"},
      {106, "conditional"},
      {107, "insert_statement"},
      {109, "insert_statement"},
      {110, "ident_list"},
      {111, "update_item_list"},
      {112, "delete_statement"},
  };
  ParseBundle bundle("");
  const antlr4::atn::ATN& atn = bundle.parser().getATN();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.decision);
    // decisionToState gives the state that makes the decision, and its ruleIndex is turned into a
    // name through kRuleNames; for example decisions 26 and 27 both lie in query_statement.
    EXPECT_EQ(kRuleNames[atn.decisionToState[row.decision]->ruleIndex], row.rule);
  }
  // The loops of the two left-recursive rules whose decisions are listed.
  for (size_t d : {35, 94}) {
    // Decisions 35 and 94 lie in query_expression and from_item; a precedence decision is the loop
    // entry of a left-recursive rule, so the cast must succeed.
    auto* loop = dynamic_cast<antlr4::atn::StarLoopEntryState*>(atn.decisionToState[d]);
    // ASSERT ends the test here instead of dereferencing a null loop on the next line.
    ASSERT_NE(loop, nullptr) << d;
    EXPECT_TRUE(loop->isPrecedenceDecision) << d;
  }
}

// Exposes the precedence stack so that the predicates can be asked directly.
class PredicateProbe : public HalvaneSql {
 public:
  using HalvaneSql::HalvaneSql;
  // Replaces the whole stack: the bottom 0 stays beneath, and the top entry, which the precedence
  // predicates compare against, becomes level.
  void SetPrecedence(int level) { _precedenceStack = {0, level}; }
};

// Each row gives a rule index, a predicate index within the parser's predicate numbering, and the
// highest precedence at which that predicate still holds.
TEST(HalvaneSql, PrecedencePredicateTable) {
  struct Row {
    size_t rule;
    size_t predicate;
    int level;
  };
  // clang-format off
  const Row rows[] = {
      {25, 0, 1},
      {39, 1, 22}, {39, 2, 21}, {39, 3, 20}, {39, 4, 19}, {39, 5, 18}, {39, 6, 17},
      {39, 7, 16}, {39, 8, 15}, {39, 9, 14}, {39, 10, 10}, {39, 11, 9}, {39, 12, 25},
      {39, 13, 24}, {39, 14, 13}, {39, 15, 12}, {39, 16, 8},
      {58, 17, 3},
  };
  // clang-format on
  CodePointStream input("");
  // A parser needs a token stream to be built, but no tokens are read: sempred is called directly.
  HalvaneSqlLexer lexer(&input);
  antlr4::CommonTokenStream tokens(&lexer);
  PredicateProbe parser(&tokens);
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "rule " << row.rule << " predicate " << row.predicate);
    // The three calls bracket the bound: the predicate holds at its own level and at 0 and fails
    // one above, so for rule 39 predicate 12 it holds at 25 and 0 and fails at 26.
    parser.SetPrecedence(row.level);
    // The context argument is null; only the rule, the predicate index and the precedence stack
    // set above are varied.
    EXPECT_TRUE(parser.sempred(nullptr, row.rule, row.predicate));
    parser.SetPrecedence(0);
    EXPECT_TRUE(parser.sempred(nullptr, row.rule, row.predicate));
    parser.SetPrecedence(row.level + 1);
    EXPECT_FALSE(parser.sempred(nullptr, row.rule, row.predicate));
  }
}

// The four mode names line up with modeToStartState, one start state per mode.
TEST(HalvaneSqlLexer, ModesChannelsAndNames) {
  ParseBundle bundle("");
  HalvaneSqlLexer& lexer = bundle.lexer();
  EXPECT_THAT(lexer.getModeNames(), ElementsAre("DEFAULT_MODE", "SPANNER", "DDL", "DQL"));
  EXPECT_THAT(lexer.getChannelNames(), ElementsAre("DEFAULT_TOKEN_CHANNEL", "HIDDEN"));
  EXPECT_EQ(lexer.getGrammarFileName(), "HalvaneSqlLexer.g4");
  // One lexer rule per token type: the rule list has as many entries as the highest token type,
  // running from SELECT to DQL_MULTILINE_COMMENT.
  EXPECT_EQ(lexer.getRuleNames().size(), kMaxTokenType);
  EXPECT_EQ(lexer.getRuleNames().front(), "SELECT");
  EXPECT_EQ(lexer.getRuleNames().back(), "DQL_MULTILINE_COMMENT");
  EXPECT_EQ(lexer.getATN().getNumberOfDecisions(), 66u);
  EXPECT_EQ(lexer.getATN().modeToStartState.size(), 4u);
  // With empty input the lexer stays in the first mode.
  EXPECT_EQ(bundle.lexer_mode(), kModeDefault);
}

TEST(HalvaneSqlLexer, Vocabulary) {
  ParseBundle bundle("");
  const antlr4::dfa::Vocabulary& vocabulary = bundle.lexer().getVocabulary();
  // The same bound is used by the loops below, which walk token types 1 through kMaxTokenType
  // inclusive.
  EXPECT_EQ(vocabulary.getMaxTokenType(), kMaxTokenType);

  struct Row {
    size_t type;
    std::string literal;
    std::string symbolic;
  };
  // A literal name is the quoted text of a token that has exactly one fixed spelling; it is empty
  // when the spelling is shared with a token of another mode, such as "select" with
  // SPANNER_SELECT, when the rule has alternatives, or when the token has no fixed text.
  const Row rows[] = {
      {kTokenSelect, "", "SELECT"},  // "select" is also SPANNER_SELECT
      {kTokenInsert, "'insert'", "INSERT"},
      {kTokenSemicolon, "", "SEMICOLON"},
      {kTokenSpannerSemicolon, "", "SPANNER_SEMICOLON"},
      {kTokenFrom, "'from'", "FROM"},
      {kTokenNull, "", "NULL"},  // also DDL_NULL
      {kTokenComma, "", "COMMA"},
      {kTokenHintStart, "'@{'", "HINT_START"},
      {kTokenStar, "'*'", "STAR"},
      {kTokenLessthan, "", "LESSTHAN"},
      {kTokenOpEquals, "'='", "OP_EQUALS"},
      {kTokenOpNotequalto, "", "OP_NOTEQUALTO"},  // two alternatives
      {kTokenIntLiteral, "", "INT_LITERAL"},
      {kTokenIdent, "", "IDENT"},
      {kTokenSpannerWhitespace, "", "SPANNER_WHITESPACE"},
      {kTokenTable, "", "TABLE"},
      {kTokenKey, "'key'", "KEY"},
      {kTokenDdlArrayLbracket, "", "DDL_ARRAY_LBRACKET"},
      {kTokenNullFiltered, "'null_filtered'", "NULL_FILTERED"},
      {kTokenTransaction, "'transaction'", "TRANSACTION"},
      {kTokenNodes, "'nodes'", "NODES"},
      {kTokenDqlIdent, "", "DQL_IDENT"},
      {kTokenDqlMultilineComment, "", "DQL_MULTILINE_COMMENT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.symbolic);
    EXPECT_EQ(vocabulary.getLiteralName(row.type), row.literal);
    EXPECT_EQ(vocabulary.getSymbolicName(row.type), row.symbolic);
  }
  // EOF has no literal or symbolic row of its own in the table above; only its display name is
  // checked.
  EXPECT_EQ(vocabulary.getDisplayName(kTokenEof), "EOF");

  // Twenty-nine literals belong to more than one rule and name none of them.
  int shared = 0;
  // named counts the types that have a non-empty literal name; type 0 is left out of this count.
  int named = 0;
  for (size_t type = 1; type <= kMaxTokenType; ++type) {
    if (!vocabulary.getLiteralName(type).empty()) ++named;
  }
  // Each literal here is spelled by tokens of more than one rule, so none of those tokens may
  // carry it quoted as its literal name.
  for (const char* literal :
       {";",       "(",    ")",        ",",        "<",        ">",      "alter", "array",
        "asc",     "bool", "bytes",    "database", "date",     "delete", "desc",  "drop",
        "float64", "in",   "instance", "int64",    "no",       "not",    "null",  "on",
        "select",  "set",  "string",   "table",    "timestamp"}) {
    // shared counts the list itself, so the check below fails if a literal is added to or dropped
    // from this list.
    ++shared;
    for (size_t type = 1; type <= kMaxTokenType; ++type) {
      EXPECT_NE(vocabulary.getLiteralName(type), std::string("'") + literal + "'") << type;
    }
  }
  EXPECT_EQ(shared, 29);
  EXPECT_EQ(named, 168);
}

// The parser must name every token type as the lexer does; the loop starts at 0 so that type 0 is
// compared too.
TEST(HalvaneSql, SharesTheLexerVocabulary) {
  ParseBundle bundle("");
  const antlr4::dfa::Vocabulary& lexer = bundle.lexer().getVocabulary();
  const antlr4::dfa::Vocabulary& parser = bundle.parser().getVocabulary();
  EXPECT_EQ(parser.getMaxTokenType(), kMaxTokenType);
  for (size_t type = 0; type <= kMaxTokenType; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(parser.getLiteralName(type), lexer.getLiteralName(type));
    EXPECT_EQ(parser.getSymbolicName(type), lexer.getSymbolicName(type));
  }
}

}  // namespace
}  // namespace halvane::parsegen
