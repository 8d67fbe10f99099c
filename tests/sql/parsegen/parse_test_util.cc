/*
 * Runs texts through ParseBundle for the grammar tests and turns the results into values that
 * tests can compare. LexAll fills the token stream with an error collector attached. ParseText
 * builds one bundle per text and attaches a collector before Start. For a two-stage parse it also
 * parses the text again with full LL and compares the two Outcome strings. ErrorTexts,
 * ExpectAccepted and ExpectRefused read errors as "line:column message", while Shape, FindFirst
 * and FindAll walk the tree in Parsed.root. Lexed keeps raw token pointers taken from the bundle's
 * stream, so the bundle must outlive it.
 */
#include "parse_test_util.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halvane::parsegen::testing {

Lexed LexAll(ParseBundle& bundle) {
  // The collector is attached before fill() so that it receives the errors raised while the text
  // is lexed.
  auto* collector = bundle.AddErrorListener(std::make_unique<SyntaxErrorCollector>());
  // fill() lexes through to EOF, so getTokens() below covers the whole text, EOF token included.
  bundle.tokens().fill();
  Lexed lexed;
  for (antlr4::Token* token : bundle.tokens().getTokens()) lexed.tokens.push_back(token);
  lexed.errors = collector->errors();
  // This is read after fill(), so it is the mode the lexer ended in, not the mode it started in.
  lexed.mode = bundle.lexer_mode();
  lexed.vocabulary = &bundle.lexer().getVocabulary();
  return lexed;
}

std::vector<std::string> TokenNames(const Lexed& lexed) {
  std::vector<std::string> names;
  for (antlr4::Token* token : lexed.tokens) {
    std::string name = lexed.vocabulary->getSymbolicName(token->getType());
    // EOF gets a fixed name instead of a vocabulary lookup, so the last entry always reads "EOF".
    if (token->getType() == antlr4::Token::EOF) name = "EOF";
    // Tokens off the default channel get a "~" prefix: a hidden token whose symbolic name is WS is
    // listed as "~WS".
    if (token->getChannel() != antlr4::Token::DEFAULT_CHANNEL) name = "~" + name;
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> Parsed::ErrorTexts() const {
  std::vector<std::string> texts;
  for (const SyntaxError& e : errors->errors()) {
    texts.push_back(fmt::format("{}:{} {}", e.line, e.column, e.message));
  }
  return texts;
}

Parsed ParseText(std::string_view text, Prediction prediction) {
  Parsed parsed;
  ParseOptions options;
  options.prediction = prediction;
  parsed.bundle = std::make_unique<ParseBundle>(text, options);
  // Attached before Start so every parser error lands in this collector; the raw pointer returned
  // is kept for later reads.
  parsed.errors = parsed.bundle->AddErrorListener(std::make_unique<SyntaxErrorCollector>());
  parsed.root = parsed.bundle->Start();
  // The comparison parse uses kFullLL, so it does not recurse into this check again.
  if (prediction == Prediction::kTwoStage) {
    EXPECT_FALSE(parsed.bundle->statistics().ll_work_exhausted)
        << "LL work budget used up by: " << text;
    // EXPECT rather than ASSERT, so the parse is still returned and the caller's own checks run. A
    // mismatch prints both full outcomes, tree, errors, tokens and mode.
    EXPECT_EQ(Outcome(parsed), Outcome(ParseText(text, Prediction::kFullLL)))
        << "SLL and LL differ on: " << text;
  }
  return parsed;
}

std::string Outcome(const Parsed& parsed) {
  HalvaneSql& parser = parsed.bundle->parser();
  // A parse that produced no root still yields a comparable string.
  std::string out = parsed.root == nullptr ? "no root" : parsed.root->toStringTree(&parser);
  for (const SyntaxError& e : parsed.errors->errors()) {
    out += fmt::format("\nerror {}:{} {} [{}]", e.line, e.column, e.message,
                       e.token_type.has_value() ? std::to_string(*e.token_type) : "lexer");
  }
  out += "\ntokens";
  // Only the tokens buffered so far are listed, so two parses that look ahead to different depths
  // give different strings.
  for (antlr4::Token* token : parsed.bundle->tokens().getTokens()) {
    out += fmt::format(" {}:{}", token->getType(), token->getText());
  }
  out += fmt::format("\nmode {}", parsed.bundle->lexer_mode());
  return out;
}

void ExpectAccepted(std::string_view text) {
  Parsed parsed = ParseText(text);
  // Matching against an empty vector makes a failure print every error text.
  EXPECT_THAT(parsed.ErrorTexts(), ::testing::IsEmpty()) << "text: " << text;
}

void ExpectRefused(std::string_view text, std::string_view first_error) {
  Parsed parsed = ParseText(text);
  std::vector<std::string> errors = parsed.ErrorTexts();
  // ASSERT returns only from this helper, so the caller's test continues after a wrongly accepted
  // text.
  ASSERT_FALSE(errors.empty()) << "accepted: " << text;
  constexpr std::string_view kEllipsis = "...";
  // A trailing "..." switches to a prefix match. "1:17 extraneous input 'distinct' expecting {..."
  // is compared up to and including "{", which lets a test skip long expected-token sets.
  if (first_error.ends_with(kEllipsis)) {
    first_error.remove_suffix(kEllipsis.size());
    EXPECT_THAT(errors.front(), ::testing::StartsWith(std::string(first_error)))
        << "text: " << text;
  } else {
    EXPECT_EQ(errors.front(), first_error) << "text: " << text;
  }
}

std::string Shape(antlr4::tree::ParseTree* tree) {
  if (auto* terminal = dynamic_cast<antlr4::tree::TerminalNode*>(tree)) {
    return terminal->getSymbol()->getText();
  }
  // Rules with one child collapse, so a chain of single-child rules down to a token prints as just
  // that token's text.
  if (tree->children.size() == 1) return Shape(tree->children[0]);
  std::string out = "(";
  // A rule node with no children falls through the check above and prints as "()".
  for (size_t i = 0; i < tree->children.size(); ++i) {
    if (i > 0) out += " ";
    out += Shape(tree->children[i]);
  }
  return out + ")";
}

antlr4::ParserRuleContext* FindFirst(antlr4::tree::ParseTree* tree, size_t rule_index) {
  auto* node = dynamic_cast<antlr4::ParserRuleContext*>(tree);
  // Terminals and non-rule nodes end the search, so tokens are never descended into.
  if (node == nullptr) return nullptr;
  if (node->getRuleIndex() == rule_index) return node;
  // Children are searched left to right, and the first match returned wins, which gives pre-order.
  for (antlr4::tree::ParseTree* child : node->children) {
    if (auto* found = FindFirst(child, rule_index)) return found;
  }
  return nullptr;
}

std::vector<antlr4::ParserRuleContext*> FindAll(antlr4::tree::ParseTree* tree, size_t rule_index) {
  std::vector<antlr4::ParserRuleContext*> found;
  auto* node = dynamic_cast<antlr4::ParserRuleContext*>(tree);
  if (node == nullptr) return found;
  // A matching node is still searched below, so nested nodes of the same rule are both listed,
  // outer before inner.
  if (node->getRuleIndex() == rule_index) found.push_back(node);
  for (antlr4::tree::ParseTree* child : node->children) {
    auto below = FindAll(child, rule_index);
    found.insert(found.end(), below.begin(), below.end());
  }
  return found;
}

}  // namespace halvane::parsegen::testing
