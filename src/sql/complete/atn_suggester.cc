#include "sql/complete/atn_suggester.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_set>
#include <utility>

#include "antlr4-runtime.h"
#include "common/utf8.h"
#include "sql/complete/atn_edges.h"
#include "sql/complete/atn_walk.h"
#include "sql/complete/viable_prefix.h"
#include "sql/parsegen/case_changing_stream.h"

namespace halvane::sql {
namespace {

using antlr4::atn::ATN;
using antlr4::atn::ATNState;
using antlr4::atn::Transition;

// A last-in-first-out search from `states`, each state once. `on_edge` sees
// every transition of every state reached and says whether to go on to its
// target (never over a token edge: the search consumes nothing).
template <typename OnEdge>
void SearchWithoutConsuming(const ATN& atn, const std::vector<size_t>& states, OnEdge on_edge) {
  std::vector<size_t> stack(states.begin(), states.end());
  std::vector<bool> visited(atn.states.size() + 1, false);
  while (!stack.empty()) {
    size_t s = stack.back();
    stack.pop_back();
    if (visited[s]) continue;
    visited[s] = true;
    for (const Transition* t : atn.states[s]->transitions) {
      Transition::SerializationType kind = t->getSerializationType();
      if (!IsPlainEdge(kind) && !IsTokenEdge(kind)) UnknownTransition();
      if (on_edge(t)) stack.push_back(t->target->stateNumber);
    }
  }
}

// Reports lexer errors: the last one marks where the untokenizable rest
// starts.
class SuggesterErrorListener : public antlr4::BaseErrorListener {
 public:
  void syntaxError(antlr4::Recognizer*, antlr4::Token*, size_t line, size_t column,
                   const std::string&, std::exception_ptr) override {
    error = true;
    this->line = line;
    this->column = column;
  }
  bool error = false;
  size_t line = 0;    // from 1
  size_t column = 0;  // characters, from 0
};

bool EndsWithWhitespace(const std::string& text) {
  if (text.empty()) return true;
  size_t pos = text.size() - 1;
  while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  size_t length = 0;
  return common::IsUnicodeSpace(common::DecodeUtf8At(text, pos, &length));
}

// Byte offset in `text` of the character at `line` (from 1) and `column`
// (characters, from 0); lines break at LF. Clipped to the end of the text.
size_t OffsetOf(const std::string& text, size_t line, size_t column) {
  size_t pos = 0;
  for (size_t l = 1; l < line && pos < text.size(); ++pos) {
    if (text[pos] == '\n') ++l;
  }
  for (size_t c = 0; c < column && pos < text.size(); ++c) {
    size_t length = 0;
    common::DecodeUtf8At(text, pos, &length);
    pos += length;
  }
  return std::min(pos, text.size());
}

struct LexedToken {
  size_t type;
  size_t start;  // in characters
};

class AntlrSuggester {
 public:
  explicit AntlrSuggester(const ANTLRSuggesterInput& input)
      : input_(input),
        ident_tokens_(input.IdentTokens.begin(), input.IdentTokens.end()),
        noted_rules_(input.NotedRules.begin(), input.NotedRules.end()),
        skip_append_prefix_(input.SkipAppendPrefix.begin(), input.SkipAppendPrefix.end()),
        enclosing_tokens_(input.EnclosingTokens.begin(), input.EnclosingTokens.end()),
        deadline_(input.TimeBudget.has_value() ? Deadline::After(*input.TimeBudget) : Deadline()) {}

  ANTLRSuggesterOutput Run();

 private:
  void SetupLexerAndParser();
  ANTLRSuggesterOutput offerNothing();
  bool endsInsideEnclosingToken();
  std::optional<size_t> tokenAtOffset(size_t offset) const;
  std::vector<size_t> getSuggestStates();
  // Requires: the walk found no path. On success `checked` holds the check
  // over the tokens left.
  bool readLastWordAsName(std::optional<ViablePrefix>& checked);
  ViablePrefix checkTokens(size_t count);
  std::vector<size_t> getNextTokens(const std::vector<size_t>& states) const;
  std::vector<size_t> traverseThroughSpecificToken(const std::vector<size_t>& states,
                                                   size_t type) const;
  std::vector<size_t> filterTokensByFragment(const std::vector<size_t>& tokens);
  std::vector<size_t> findNotedRules(const std::vector<size_t>& states) const;
  ANTLRSuggesterOutput packageOutput(const std::vector<size_t>& completed,
                                     const std::vector<size_t>& next,
                                     const std::vector<size_t>& rules);
  const std::string& getTokenLiteralString(size_t type);
  size_t getLastToken(bool completion) const;
  std::vector<ANTLRSuggestion> filterViableSuggestions(std::vector<ANTLRSuggestion> in,
                                                       const ViablePrefix& before,
                                                       const ViablePrefix& after) const;
  static std::vector<ANTLRSuggestion> filterDuplicateSuggestions(std::vector<ANTLRSuggestion> in);
  void sortSuggestions(std::vector<ANTLRSuggestion>& suggestions) const;

  const ANTLRSuggesterInput& input_;
  std::unordered_set<size_t> ident_tokens_;
  std::unordered_set<size_t> noted_rules_;
  std::unordered_set<size_t> skip_append_prefix_;
  std::unordered_set<size_t> enclosing_tokens_;
  Deadline deadline_;

  // The lexing pipeline stays alive for the vocabulary; the parser for its
  // ATN and rule names. The listener outlives the lexer that points at it.
  SuggesterErrorListener lexer_errors_;
  std::unique_ptr<parsegen::CodePointStream> chars_;
  std::unique_ptr<parsegen::CaseChangingStream> stream_;
  std::unique_ptr<antlr4::Lexer> lexer_;
  std::unique_ptr<antlr4::CommonTokenStream> token_stream_;
  std::unique_ptr<antlr4::Parser> parser_;

  std::vector<LexedToken> tokens_;  // default channel, without a popped identifier
  std::string last_text_;           // text of the last default-channel token
  std::string remaining_text_;      // the fragment, lower-cased
  bool has_remaining_text_ = false;
  std::optional<LexedToken> popped_token_;
  size_t ident_rule_index_ = 0;
  size_t budget_tokens_ = 0;  // tokens the work budgets are given for
  // The token that NoteRulesAt names, and the rules that begin there.
  std::optional<size_t> rules_at_token_;
  std::optional<std::vector<size_t>> rules_at_;
  bool budget_spent_ = false;  // a walk or a check ran out of budget or time
  bool enclosed_ = false;      // the text ends inside a string or a comment

  // Token texts by type, filled on first use.
  std::vector<std::optional<std::string>> literal_cache_;
  size_t literal_names_ = 0;  // length of the lexer's literal-name table
};

ANTLRSuggesterOutput AntlrSuggester::Run() {
  SetupLexerAndParser();
  if (enclosed_ || budget_spent_) return offerNothing();

  const std::vector<std::string>& rule_names = parser_->getRuleNames();
  for (size_t i = 0; i < rule_names.size(); ++i) {
    if (rule_names[i] == input_.IdentRuleName) ident_rule_index_ = i;
  }

  if (input_.NoteRulesAt.has_value()) rules_at_token_ = tokenAtOffset(*input_.NoteRulesAt);
  // Every parse of the text, with its rule stack. The walk follows one path,
  // which a ")" can leave in a context that never opened the parenthesis
  // (after "select lower(name) " it offers no from); what the parses take
  // next is added to the walk's offer. Where the walk found no path, no
  // parse takes the text either, and nothing is offered.
  std::optional<ViablePrefix> checked;
  std::vector<size_t> suggest_states;
  if (tokens_.empty()) {
    suggest_states.push_back(input_.StartState);
  } else {
    suggest_states = getSuggestStates();
    if (suggest_states.empty() && !budget_spent_ && readLastWordAsName(checked)) {
      suggest_states = getSuggestStates();
    }
  }
  if (budget_spent_) return offerNothing();
  if (suggest_states.empty()) {  // no parse takes the text
    ANTLRSuggesterOutput output = offerNothing();
    output.RulesAt = std::move(rules_at_);
    return output;
  }
  if (!checked.has_value()) checked.emplace(checkTokens(tokens_.size()));
  const ViablePrefix& before = *checked;
  std::optional<ViablePrefix> after;

  std::vector<size_t> next = getNextTokens(suggest_states);
  if (before.viable()) before.AddNextTokens(ident_rule_index_, next);
  std::vector<size_t> completed;
  if (has_remaining_text_) {
    completed = filterTokensByFragment(next);
    if (popped_token_.has_value()) {
      next = getNextTokens(traverseThroughSpecificToken(suggest_states, popped_token_->type));
      after.emplace(before);
      after->Consume(popped_token_->type);
      if (after->viable()) after->AddNextTokens(ident_rule_index_, next);
    } else {
      next.clear();
    }
  }
  if ((before.exhausted() || (after.has_value() && after->exhausted()))) {
    budget_spent_ = true;
    return offerNothing();
  }
  // Noted rules are those in which the fragment could begin. The walk's
  // context may be the wrong one here too (after "select f(a), " it notes a
  // table name): where the parses are known, they decide.
  std::vector<size_t> rules = findNotedRules(suggest_states);
  if (before.viable()) rules = before.BegunRules(noted_rules_, rules);

  ANTLRSuggesterOutput output = packageOutput(completed, next, rules);
  output.Suggestions = filterDuplicateSuggestions(filterViableSuggestions(
      std::move(output.Suggestions), before, after.has_value() ? *after : before));
  if (input_.SortingOrder != nullptr) sortSuggestions(output.Suggestions);
  output.RulesAt = std::move(rules_at_);
  return output;
}

// The check over the first `count` tokens, noting the rules begun at the
// token that NoteRulesAt names when it is among them.
ViablePrefix AntlrSuggester::checkTokens(size_t count) {
  ViablePrefix check(parser_->getATN(), input_.StartState, input_.CheckWork.For(budget_tokens_),
                     &deadline_);
  for (size_t i = 0; i < count; ++i) {
    if (rules_at_token_ == i && check.viable()) rules_at_ = check.BegunRules(noted_rules_, {});
    check.Consume(tokens_[i].type);
  }
  return check;
}

void AntlrSuggester::SetupLexerAndParser() {
  chars_ = std::make_unique<parsegen::CodePointStream>(input_.Input);
  stream_ = std::make_unique<parsegen::CaseChangingStream>(chars_.get());
  lexer_ = input_.CreateLexer(stream_.get());
  lexer_->removeErrorListeners();
  lexer_->addErrorListener(&lexer_errors_);

  size_t last_stop = 0;         // of the last default-channel token
  bool maybe_enclosed = false;  // a string or comment token was read
  for (std::unique_ptr<antlr4::Token> token = lexer_->nextToken();
       token->getType() != antlr4::Token::EOF; token = lexer_->nextToken()) {
    if (deadline_.Passed()) {
      budget_spent_ = true;
      return;
    }
    if (enclosing_tokens_.count(token->getType()) > 0) maybe_enclosed = true;
    if (token->getChannel() != antlr4::Token::DEFAULT_CHANNEL) continue;
    tokens_.push_back({token->getType(), token->getStartIndex()});
    last_stop = token->getStopIndex();
  }
  if (!tokens_.empty()) {
    last_text_ = stream_->getText(antlr4::misc::Interval(tokens_.back().start, last_stop));
  }

  if (lexer_errors_.error) {
    remaining_text_ =
        input_.Input.substr(OffsetOf(input_.Input, lexer_errors_.line, lexer_errors_.column));
    has_remaining_text_ = true;
  } else if (!tokens_.empty() && ident_tokens_.count(tokens_.back().type) > 0 &&
             !EndsWithWhitespace(input_.Input)) {
    popped_token_ = tokens_.back();
    tokens_.pop_back();
    remaining_text_ = last_text_;
    has_remaining_text_ = true;
  }
  remaining_text_ = common::FoldLower(remaining_text_);
  budget_tokens_ = tokens_.size() + (popped_token_.has_value() ? 1 : 0);
  // The text can end inside a string or comment only where the lexer met
  // an opening it could not close, or read such a token.
  enclosed_ = (lexer_errors_.error || maybe_enclosed) && endsInsideEnclosingToken();

  token_stream_ = std::make_unique<antlr4::CommonTokenStream>(lexer_.get());
  parser_ = input_.CreateParser(token_stream_.get());
  parser_->removeErrorListeners();
}

// The fragment and its separator, without candidates or rules, and why.
ANTLRSuggesterOutput AntlrSuggester::offerNothing() {
  ANTLRSuggesterOutput output = packageOutput({}, {}, {});
  output.Enclosed = enclosed_;
  output.BudgetSpent = budget_spent_;
  return output;
}

// The lexer decides where strings and comments end: it reads the text again
// with the probe after it, and a string or comment token that begins before
// the end of the text and goes on past it holds the cursor. An unclosed
// string lexes as an error and the words after its quote, so the text alone
// cannot tell; a closed one ends before the probe.
bool AntlrSuggester::endsInsideEnclosingToken() {
  if (enclosing_tokens_.empty() || input_.Input.empty()) return false;
  const size_t end = chars_->size();
  parsegen::CodePointStream chars(input_.Input + input_.EnclosingProbe);
  parsegen::CaseChangingStream stream(&chars);
  std::unique_ptr<antlr4::Lexer> lexer = input_.CreateLexer(&stream);
  lexer->removeErrorListeners();
  for (std::unique_ptr<antlr4::Token> token = lexer->nextToken();
       token->getType() != antlr4::Token::EOF && token->getStartIndex() < end;
       token = lexer->nextToken()) {
    if (deadline_.Passed()) {
      budget_spent_ = true;
      return false;
    }
    if (token->getStopIndex() >= end && enclosing_tokens_.count(token->getType()) > 0) return true;
  }
  return false;
}

// The index in tokens_ of the token that begins at byte `offset` of the
// input, if one does.
std::optional<size_t> AntlrSuggester::tokenAtOffset(size_t offset) const {
  if (offset > input_.Input.size()) return std::nullopt;
  const size_t start = common::CountChars(std::string_view(input_.Input).substr(0, offset));
  auto it = std::lower_bound(tokens_.begin(), tokens_.end(), start,
                             [](const LexedToken& t, size_t at) { return t.start < at; });
  if (it == tokens_.end() || it->start != start) return std::nullopt;
  return static_cast<size_t>(it - tokens_.begin());
}

std::vector<size_t> AntlrSuggester::getSuggestStates() {
  std::vector<size_t> types;
  types.reserve(tokens_.size());
  for (const LexedToken& token : tokens_) types.push_back(token.type);
  ATNWalkResult walk = FindSuggestState(parser_->getATN(), input_.StartState, types,
                                        input_.WalkWork.For(budget_tokens_), &deadline_);
  if (walk.outcome == ATNWalkResult::kBudgetExhausted) budget_spent_ = true;
  if (walk.outcome != ATNWalkResult::kFound) return {};
  return {walk.state};
}

// A keyword typed last, with no blank after it, where no keyword fits but a
// name does, is the beginning of a name: "select * from or" goes on to
// orders. The word becomes the fragment, as a partly typed identifier does,
// read as the first identifier token that some parse takes there.
bool AntlrSuggester::readLastWordAsName(std::optional<ViablePrefix>& checked) {
  if (has_remaining_text_ || tokens_.empty() || EndsWithWhitespace(input_.Input)) return false;
  const std::string& word = last_text_;
  auto name_start = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
  if (word.empty() || !name_start(word[0]) || !std::all_of(word.begin(), word.end(), [&](char c) {
        return name_start(c) || std::isdigit(static_cast<unsigned char>(c));
      })) {
    return false;
  }
  ViablePrefix prefix = checkTokens(tokens_.size() - 1);
  if (prefix.exhausted()) budget_spent_ = true;
  if (!prefix.viable()) return false;
  for (size_t type : input_.IdentTokens) {
    if (!prefix.CanTake(type)) continue;
    popped_token_ = LexedToken{type, tokens_.back().start};
    tokens_.pop_back();
    remaining_text_ = common::FoldLower(last_text_);
    has_remaining_text_ = true;
    checked.emplace(std::move(prefix));  // the check over the tokens left
    return true;
  }
  return false;
}

std::vector<size_t> AntlrSuggester::getNextTokens(const std::vector<size_t>& states) const {
  const ATN& atn = parser_->getATN();
  struct Entry {
    size_t state;
    size_t rule;  // rule carried to the state; -1 at the start
  };
  constexpr size_t kNoRule = static_cast<size_t>(-1);
  std::vector<Entry> stack;
  for (size_t s : states) stack.push_back({s, kNoRule});
  std::vector<bool> visited(atn.states.size() + 1, false);
  std::vector<size_t> result;
  while (!stack.empty()) {
    Entry entry = stack.back();
    stack.pop_back();
    if (visited[entry.state]) continue;
    visited[entry.state] = true;
    const ATNState* state = atn.states[entry.state];
    for (const Transition* t : state->transitions) {
      switch (t->getSerializationType()) {
        case Transition::RULE:
        case Transition::EPSILON:
          stack.push_back({t->target->stateNumber, state->ruleIndex});
          break;
        case Transition::PRECEDENCE:
        case Transition::ACTION:
          stack.push_back({t->target->stateNumber, entry.rule});
          break;
        case Transition::ATOM:
        case Transition::SET:
          if (entry.rule != ident_rule_index_) AppendLabel(t, result);
          break;
        default:
          UnknownTransition();
      }
    }
  }
  return result;
}

std::vector<size_t> AntlrSuggester::traverseThroughSpecificToken(const std::vector<size_t>& states,
                                                                 size_t type) const {
  std::vector<size_t> result;
  SearchWithoutConsuming(parser_->getATN(), states, [&](const Transition* t) {
    if (!IsTokenEdge(t->getSerializationType())) return true;
    if (TakesToken(t, type)) result.push_back(t->target->stateNumber);
    return false;
  });
  return result;
}

std::vector<size_t> AntlrSuggester::filterTokensByFragment(const std::vector<size_t>& tokens) {
  std::vector<size_t> kept;
  for (size_t type : tokens) {
    const std::string& text = getTokenLiteralString(type);
    if (!text.empty() && text.compare(0, remaining_text_.size(), remaining_text_) == 0 &&
        text.size() >= remaining_text_.size()) {
      kept.push_back(type);
    }
  }
  return kept;
}

std::vector<size_t> AntlrSuggester::findNotedRules(const std::vector<size_t>& states) const {
  std::vector<bool> noted(parser_->getRuleNames().size(), false);
  std::vector<size_t> rules;
  SearchWithoutConsuming(parser_->getATN(), states, [&](const Transition* t) {
    if (t->getSerializationType() == Transition::RULE) {
      size_t rule = static_cast<const antlr4::atn::RuleTransition*>(t)->ruleIndex;
      if (noted_rules_.count(rule) > 0 && rule < noted.size() && !noted[rule]) {
        noted[rule] = true;
        rules.push_back(rule);
      }
    }
    return !IsTokenEdge(t->getSerializationType());
  });
  return rules;
}

const std::string& AntlrSuggester::getTokenLiteralString(size_t type) {
  static const std::string kEmpty;
  const antlr4::dfa::Vocabulary& vocabulary = lexer_->getVocabulary();
  if (literal_cache_.empty()) {
    // The literal-name table ends at its last literal; the vocabulary does
    // not say its length otherwise.
    size_t max = vocabulary.getMaxTokenType();
    literal_cache_.resize(max + 1);
    for (size_t t = max + 1; t > 0; --t) {
      if (!vocabulary.getLiteralName(t - 1).empty()) {
        literal_names_ = t;
        break;
      }
    }
  }
  // Types past the literal-name table (and the end of input) have no text,
  // whatever their symbolic names: those are token classes, not words.
  if (type >= literal_names_) return kEmpty;
  std::optional<std::string>& cached = literal_cache_[type];
  if (cached.has_value()) return *cached;
  std::string literal = vocabulary.getLiteralName(type);
  if (!literal.empty()) {
    size_t begin = literal.find_first_not_of('\'');
    size_t end = literal.find_last_not_of('\'');
    cached = begin == std::string::npos ? std::string() : literal.substr(begin, end - begin + 1);
    return *cached;
  }
  std::string symbolic = common::FoldLower(vocabulary.getSymbolicName(type));
  if (input_.TokenSymbolOverrides != nullptr) {
    auto it = input_.TokenSymbolOverrides->find(symbolic);
    if (it != input_.TokenSymbolOverrides->end()) symbolic = it->second;
  }
  cached = std::move(symbolic);
  return *cached;
}

size_t AntlrSuggester::getLastToken(bool completion) const {
  size_t n = tokens_.size();
  if (!completion) return n >= 1 ? tokens_[n - 1].type : 0;
  return n >= 2 ? tokens_[n - 2].type : 0;
}

ANTLRSuggesterOutput AntlrSuggester::packageOutput(const std::vector<size_t>& completed,
                                                   const std::vector<size_t>& next,
                                                   const std::vector<size_t>& rules) {
  const bool ws = EndsWithWhitespace(input_.Input);
  ANTLRSuggesterOutput output;
  for (size_t type : next) {
    const std::string& text = getTokenLiteralString(type);
    if (text.empty()) continue;
    ANTLRSuggestion s;
    s.Append = (skip_append_prefix_.count(type) > 0 || ws) ? text : " " + text;
    s.Display = text;
    s.Token = type;
    s.LastToken = getLastToken(false);
    output.Suggestions.push_back(std::move(s));
  }
  for (size_t type : completed) {
    const std::string& text = getTokenLiteralString(type);
    if (text.empty() || text.size() < remaining_text_.size()) continue;
    ANTLRSuggestion s;
    s.Append = text.substr(remaining_text_.size());
    s.Display = text;
    s.Token = type;
    s.LastToken = getLastToken(true);
    s.Completion = true;
    output.Suggestions.push_back(std::move(s));
  }
  output.SuggestedRules = rules;
  output.Whitespace = ws ? "" : " ";
  output.Fragment = remaining_text_;
  output.AppendRules = has_remaining_text_;
  return output;
}

// A candidate stays when some parse of the text takes its token where it
// would stand: a completion in place of the fragment, any other after the
// whole text. When the text parses in no way, nothing is known and every
// candidate stays.
std::vector<ANTLRSuggestion> AntlrSuggester::filterViableSuggestions(
    std::vector<ANTLRSuggestion> in, const ViablePrefix& before, const ViablePrefix& after) const {
  if (in.empty()) return in;
  std::vector<bool> keep(in.size(), true);
  for (size_t i = 0; i < in.size(); ++i) {
    const ViablePrefix& prefix = in[i].Completion ? before : after;
    if (prefix.viable()) keep[i] = prefix.CanTake(in[i].Token);
  }
  std::vector<ANTLRSuggestion> kept;
  for (size_t i = 0; i < in.size(); ++i) {
    if (keep[i]) kept.push_back(std::move(in[i]));
  }
  return kept;
}

std::vector<ANTLRSuggestion> AntlrSuggester::filterDuplicateSuggestions(
    std::vector<ANTLRSuggestion> in) {
  std::unordered_map<std::string, size_t> slot_of_display;
  std::vector<ANTLRSuggestion> kept;
  for (ANTLRSuggestion& s : in) {
    auto [it, added] = slot_of_display.emplace(s.Display, kept.size());
    if (added) {
      kept.push_back(std::move(s));
    } else if (s.Append.size() < kept[it->second].Append.size()) {
      kept[it->second] = std::move(s);
    }
  }
  return kept;
}

void AntlrSuggester::sortSuggestions(std::vector<ANTLRSuggestion>& suggestions) const {
  auto score = [&](const ANTLRSuggestion& s) {
    auto it = input_.SortingOrder->find(s.Token);
    return it == input_.SortingOrder->end() ? 0 : it->second;
  };
  std::stable_sort(suggestions.begin(), suggestions.end(),
                   [&](const ANTLRSuggestion& a, const ANTLRSuggestion& b) {
                     bool a_blank = !a.Append.empty() && a.Append[0] == ' ';
                     bool b_blank = !b.Append.empty() && b.Append[0] == ' ';
                     if (a_blank != b_blank) return b_blank;
                     return score(a) > score(b);
                   });
}

}  // namespace

ANTLRSuggesterOutput RunANTLRSuggest(const ANTLRSuggesterInput& input) {
  return AntlrSuggester(input).Run();
}

}  // namespace halvane::sql
