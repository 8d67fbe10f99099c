// The walk to the end of the text (FindSuggestState) keeps these invariants;
// debug builds assert them.
//
//  1. The stack holds one frame per ATN state entered and not yet left, each
//     with the index of the next token to consume. Indexes never decrease up
//     the stack, and the frames of one index form one run: the states passed
//     since the last consumed token, which no path may enter twice.
//  2. A (state, token index) pair is entered at most once per walk. The mark
//     set on entry is never cleared, so a pair met again is either on the
//     stack (refused, as the path rule demands) or was left without reaching
//     the end. Refusing the second kind too changes neither the outcome nor
//     the path found: had a later visit a way to the end, that way would
//     leave the earlier visit's path at some state Z, and Z's own search,
//     with only Z's ancestors refused, would have taken it, yet Z failed.
//  3. Transitions of a frame are tried in their ATN order, each at most once;
//     a frame is popped only after its last transition, and a popped frame has
//     failed (the first path to the end ends the walk).
//  4. work counts the states entered and never passes the budget: the walk
//     stops with kBudgetExhausted when entering one more would pass it.
//
// By 2 the walk enters at most (states x (tokens + 1)) pairs, so a text no
// path consumes costs as little as one that some path does.
#include "sql/complete/atn_suggester.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>

#include "antlr4-runtime.h"
#include "common/fatal.h"
#include "common/utf8.h"
#include "sql/parsegen/case_changing_stream.h"

namespace halvane::sql {
namespace {

using antlr4::atn::ATN;
using antlr4::atn::ATNState;
using antlr4::atn::Transition;

// One bit per (state, token index), grown as the walk reaches later tokens.
class PairMarks {
 public:
  explicit PairMarks(size_t states) : words_per_index_((states + 63) / 64) {}

  // Marks the pair; false when it was marked already.
  bool Mark(size_t state, size_t index) {
    size_t word = index * words_per_index_ + state / 64;
    if (word >= bits_.size()) bits_.resize((index + 1) * words_per_index_, 0);
    uint64_t bit = uint64_t{1} << (state % 64);
    if (bits_[word] & bit) return false;
    bits_[word] |= bit;
    return true;
  }

  bool Marked(size_t state, size_t index) const {
    size_t word = index * words_per_index_ + state / 64;
    return word < bits_.size() && (bits_[word] & (uint64_t{1} << (state % 64)));
  }

 private:
  size_t words_per_index_;
  std::vector<uint64_t> bits_;
};

[[noreturn]] void UnknownTransition() { common::Fatal("boo"); }

bool IsPlainEdge(Transition::SerializationType kind) {
  return kind == Transition::EPSILON || kind == Transition::RULE ||
         kind == Transition::PRECEDENCE || kind == Transition::ACTION;
}

// Whether a token edge (atom or set) takes `type`; never for other kinds.
bool TakesToken(const Transition* t, size_t type) {
  switch (t->getSerializationType()) {
    case Transition::ATOM:
      return static_cast<const antlr4::atn::AtomTransition*>(t)->_label == type;
    case Transition::SET:
      return static_cast<const antlr4::atn::SetTransition*>(t)->set.contains(type);
    default:
      return false;
  }
}

// The token types of a token edge's label, in order.
void AppendLabel(const Transition* t, std::vector<size_t>& out) {
  if (t->getSerializationType() == Transition::ATOM) {
    out.push_back(static_cast<const antlr4::atn::AtomTransition*>(t)->_label);
    return;
  }
  for (const antlr4::misc::Interval& interval :
       static_cast<const antlr4::atn::SetTransition*>(t)->set.getIntervals()) {
    for (ssize_t v = interval.a; v <= interval.b; ++v) out.push_back(static_cast<size_t>(v));
  }
}

bool IsTokenEdge(Transition::SerializationType kind) {
  return kind == Transition::ATOM || kind == Transition::SET;
}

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

// A set of 64-bit keys, open addressing; clearing keeps the memory.
class KeySet {
 public:
  // True when the key was not in the set.
  bool Insert(uint64_t key) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    return InsertNew(key);
  }
  void Clear() {
    if (size_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), kEmpty);
    size_ = 0;
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};

  bool InsertNew(uint64_t key) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = (key * 0x9E3779B97F4A7C15ULL) >> 20 & mask;; i = (i + 1) & mask) {
      if (slots_[i] == key) return false;
      if (slots_[i] == kEmpty) {
        slots_[i] = key;
        ++size_;
        return true;
      }
    }
  }
  void Grow() {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), kEmpty);
    size_ = 0;
    for (uint64_t key : old) {
      if (key != kEmpty) InsertNew(key);
    }
  }

  std::vector<uint64_t> slots_;
  size_t size_ = 0;
};

// The configurations a parser can be in after a sequence of tokens, over
// every parse at once: an ATN state, a node of the graph of rule-return
// stacks, and the precedence of the innermost call of a left-recursive rule.
// Rule returns go back only to where the rule was called, and precedence
// predicates are evaluated. A stack node stands for every call of one rule,
// returning to one place, made after the same number of tokens; its parents
// are the stacks of those calls. So texts that parse in many ways (nested
// parentheses) keep a bounded number of configurations per token; chains of
// joins or set operations, whose right operands may hold the rest of the
// chain, still add some with every link, and the budget bounds their cost.
// Tells whether a token may come next in some parse.
class ViablePrefix {
 public:
  ViablePrefix(const ATN& atn, size_t start_state, size_t budget) : atn_(atn), budget_(budget) {
    nodes_.push_back({});  // the empty stack
    Closure({static_cast<uint32_t>(start_state), 0, 0}, configs_);
  }

  // Takes the next token.
  void Consume(size_t type) {
    ++position_;
    node_ids_.clear();
    seen_.Clear();
    std::fill(invoked_.begin(), invoked_.end(), false);
    std::vector<Config> next;
    for (const Config& config : configs_) {
      for (const Transition* t : atn_.states[config.state]->transitions) {
        if (TakesToken(t, type)) {
          Closure({static_cast<uint32_t>(t->target->stateNumber), config.node, config.precedence},
                  next);
        }
      }
    }
    configs_ = std::move(next);
  }

  // Whether the tokens so far begin some text of the grammar; false also
  // once the work budget ran out, when nothing is known.
  bool viable() const { return !configs_.empty() && work_ <= budget_; }

  bool CanTake(size_t type) const {
    for (const Config& config : configs_) {
      for (const Transition* t : atn_.states[config.state]->transitions) {
        if (TakesToken(t, type)) return true;
      }
    }
    return false;
  }

  // Appends to `out` the token types that some parse takes next and that it
  // lacks, leaving out those taken inside `skip_rule`.
  void AddNextTokens(size_t skip_rule, std::vector<size_t>& out) const {
    std::unordered_set<size_t> have(out.begin(), out.end());
    std::vector<bool> done(atn_.states.size(), false);
    std::vector<size_t> labels;
    for (const Config& config : configs_) {
      const ATNState* s = atn_.states[config.state];
      if (done[config.state] || s->ruleIndex == skip_rule) continue;
      done[config.state] = true;
      for (const Transition* t : s->transitions) {
        if (IsTokenEdge(t->getSerializationType())) AppendLabel(t, labels);
      }
    }
    for (size_t type : labels) {
      if (have.insert(type).second) out.push_back(type);
    }
  }

  // Of the rules in `wanted`, those that some parse begins where the tokens
  // end: those of `rules` in their order, then the others.
  std::vector<size_t> BegunRules(const std::unordered_set<size_t>& wanted,
                                 const std::vector<size_t>& rules) const {
    auto begun = [&](size_t rule) { return rule < invoked_.size() && invoked_[rule]; };
    std::vector<size_t> out;
    for (size_t rule : rules) {
      if (begun(rule)) out.push_back(rule);
    }
    for (size_t rule = 0; rule < invoked_.size(); ++rule) {
      if (begun(rule) && wanted.count(rule) > 0 &&
          std::find(out.begin(), out.end(), rule) == out.end()) {
        out.push_back(rule);
      }
    }
    return out;
  }

 private:
  struct Config {
    uint32_t state;
    uint32_t node;
    int32_t precedence;
  };
  static constexpr uint32_t kNone = ~uint32_t{0};
  struct Node {
    uint32_t follow = 0;       // where the rule returns to
    int32_t precedence = 0;    // the caller's
    uint32_t position = 0;     // tokens consumed when the rule was called
    bool popped_here = false;  // the rule ended without consuming a token
    uint32_t parents = kNone;  // first link of the list of its stacks
  };
  struct ParentLink {
    uint32_t parent;
    uint32_t next;
  };

  static uint64_t Key(uint32_t state, uint32_t node, int32_t precedence) {
    return (uint64_t{node} << 32) | (uint64_t{static_cast<uint16_t>(precedence)} << 16) | state;
  }

  // The node for a call made now that returns to `follow`, with `parent` as
  // one of its stacks; a parent new to a rule that has ended already without
  // consuming a token gets that return at once.
  uint32_t Push(uint32_t follow, int32_t precedence, uint32_t parent, std::vector<Config>& stack) {
    auto [it, added] =
        node_ids_.emplace(Key(follow, 0, precedence), static_cast<uint32_t>(nodes_.size()));
    if (added) nodes_.push_back({follow, precedence, position_, false, kNone});
    Node& node = nodes_[it->second];
    for (uint32_t link = node.parents; link != kNone; link = links_[link].next) {
      ++work_;
      if (links_[link].parent == parent) return it->second;
    }
    links_.push_back({parent, node.parents});
    node.parents = static_cast<uint32_t>(links_.size() - 1);
    if (node.popped_here) stack.push_back({node.follow, parent, node.precedence});
    return it->second;
  }

  // Adds every configuration with a token edge that `from` reaches without
  // consuming a token.
  void Closure(Config from, std::vector<Config>& out) {
    std::vector<Config>& stack = stack_;
    stack.assign(1, from);
    while (!stack.empty()) {
      Config c = stack.back();
      stack.pop_back();
      if (++work_ > budget_) return;
      if (!seen_.Insert(Key(c.state, c.node, c.precedence))) continue;
      ATNState* s = atn_.states[c.state];
      if (s->getStateType() == ATNState::RULE_STOP) {
        // The empty stack ends the start rule: only the end of input follows.
        if (c.node == 0) continue;
        Node& node = nodes_[c.node];
        if (node.position == position_) node.popped_here = true;
        for (uint32_t link = node.parents; link != kNone; link = links_[link].next) {
          stack.push_back({node.follow, links_[link].parent, node.precedence});
        }
        continue;
      }
      bool takes_token = false;
      for (const Transition* t : s->transitions) {
        const uint32_t target = static_cast<uint32_t>(t->target->stateNumber);
        switch (t->getSerializationType()) {
          case Transition::RULE: {
            const auto* rule = static_cast<const antlr4::atn::RuleTransition*>(t);
            if (invoked_.size() <= rule->ruleIndex) invoked_.resize(rule->ruleIndex + 1, false);
            invoked_[rule->ruleIndex] = true;
            uint32_t node = Push(static_cast<uint32_t>(rule->followState->stateNumber),
                                 c.precedence, c.node, stack);
            stack.push_back({target, node, rule->precedence});
            break;
          }
          case Transition::PRECEDENCE:
            if (static_cast<const antlr4::atn::PrecedencePredicateTransition*>(t)->precedence >=
                c.precedence) {
              stack.push_back({target, c.node, c.precedence});
            }
            break;
          case Transition::EPSILON:
          case Transition::ACTION:
            stack.push_back({target, c.node, c.precedence});
            break;
          case Transition::ATOM:
          case Transition::SET:
            takes_token = true;
            break;
          default:
            UnknownTransition();
        }
      }
      if (takes_token) out.push_back(c);
    }
  }

  const ATN& atn_;
  size_t budget_;
  size_t work_ = 0;
  uint32_t position_ = 0;  // tokens consumed
  std::vector<Node> nodes_;
  std::vector<ParentLink> links_;
  std::unordered_map<uint64_t, uint32_t> node_ids_;  // calls made at position_
  KeySet seen_;                                      // configurations at position_
  std::vector<Config> stack_;
  std::vector<Config> configs_;
  std::vector<bool> invoked_;  // by rule index: a call begins at position_
};

struct LexedToken {
  size_t type;
  std::string text;
};

class AntlrSuggester {
 public:
  explicit AntlrSuggester(const ANTLRSuggesterInput& input)
      : input_(input),
        ident_tokens_(input.IdentTokens.begin(), input.IdentTokens.end()),
        noted_rules_(input.NotedRules.begin(), input.NotedRules.end()),
        skip_append_prefix_(input.SkipAppendPrefix.begin(), input.SkipAppendPrefix.end()) {}

  ANTLRSuggesterOutput Run();

 private:
  void SetupLexerAndParser();
  std::vector<size_t> getSuggestStates();
  bool readLastWordAsName();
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

  // The lexing pipeline stays alive for the vocabulary; the parser for its
  // ATN and rule names. The listener outlives the lexer that points at it.
  SuggesterErrorListener lexer_errors_;
  std::unique_ptr<parsegen::CodePointStream> chars_;
  std::unique_ptr<parsegen::CaseChangingStream> stream_;
  std::unique_ptr<antlr4::Lexer> lexer_;
  std::unique_ptr<antlr4::CommonTokenStream> token_stream_;
  std::unique_ptr<antlr4::Parser> parser_;

  std::vector<LexedToken> tokens_;  // default channel, without a popped identifier
  std::string remaining_text_;      // the fragment, lower-cased
  bool has_remaining_text_ = false;
  std::optional<LexedToken> popped_token_;
  size_t ident_rule_index_ = 0;
  bool walk_exhausted_ = false;   // the last walk ran out of budget
  bool ends_in_comment_ = false;  // the text ends inside a comment

  // Token texts by type, filled on first use.
  std::vector<std::optional<std::string>> literal_cache_;
  size_t literal_names_ = 0;  // length of the lexer's literal-name table
};

ANTLRSuggesterOutput AntlrSuggester::Run() {
  SetupLexerAndParser();
  if (ends_in_comment_) return {};

  const std::vector<std::string>& rule_names = parser_->getRuleNames();
  for (size_t i = 0; i < rule_names.size(); ++i) {
    if (rule_names[i] == input_.IdentRuleName) ident_rule_index_ = i;
  }

  std::vector<size_t> suggest_states;
  if (tokens_.empty()) {
    suggest_states.push_back(input_.StartState);
  } else {
    suggest_states = getSuggestStates();
    if (suggest_states.empty() && !walk_exhausted_ && readLastWordAsName()) {
      suggest_states = getSuggestStates();
    }
  }

  // Every parse of the text, with its rule stack. The walk follows one path,
  // which a ")" can leave in a context that never opened the parenthesis
  // (after "select lower(name) " it offers no from); what the parses take
  // next is added to the walk's offer.
  // Where the walk found no path or ran out of budget, nothing is offered:
  // a budget of 0 leaves the parses unknown.
  const bool walked = !suggest_states.empty();
  ViablePrefix before(parser_->getATN(), input_.StartState, walked ? input_.CheckBudget : 0);
  if (walked) {
    for (const LexedToken& token : tokens_) before.Consume(token.type);
  }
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
  // Noted rules are those in which the fragment could begin. The walk's
  // context may be the wrong one here too (after "select f(a), " it notes a
  // table name): where the parses are known, they decide.
  std::vector<size_t> rules = findNotedRules(suggest_states);
  if (before.viable()) rules = before.BegunRules(noted_rules_, rules);

  ANTLRSuggesterOutput output = packageOutput(completed, next, rules);
  output.Suggestions = filterDuplicateSuggestions(filterViableSuggestions(
      std::move(output.Suggestions), before, after.has_value() ? *after : before));
  if (input_.SortingOrder != nullptr) sortSuggestions(output.Suggestions);
  return output;
}

void AntlrSuggester::SetupLexerAndParser() {
  chars_ = std::make_unique<parsegen::CodePointStream>(input_.Input);
  stream_ = std::make_unique<parsegen::CaseChangingStream>(chars_.get());
  lexer_ = input_.CreateLexer(stream_.get());
  lexer_->removeErrorListeners();
  lexer_->addErrorListener(&lexer_errors_);

  for (const std::unique_ptr<antlr4::Token>& token : lexer_->getAllTokens()) {
    // A comment that runs to the end of the text, one to the end of its line
    // or one never closed, holds the cursor: whatever is appended is comment.
    const std::string& text = token->getText();
    ends_in_comment_ = token->getChannel() != antlr4::Token::DEFAULT_CHANNEL &&
                       token->getStopIndex() + 1 == chars_->size() &&
                       (text.size() < 4 || text.compare(0, 2, "/*") != 0 ||
                        text.compare(text.size() - 2, 2, "*/") != 0);
    if (token->getChannel() != antlr4::Token::DEFAULT_CHANNEL) continue;
    tokens_.push_back({token->getType(), text});
  }

  if (lexer_errors_.error) {
    remaining_text_ =
        input_.Input.substr(OffsetOf(input_.Input, lexer_errors_.line, lexer_errors_.column));
    has_remaining_text_ = true;
  } else if (!tokens_.empty() && ident_tokens_.count(tokens_.back().type) > 0 &&
             !EndsWithWhitespace(input_.Input)) {
    popped_token_ = std::move(tokens_.back());
    tokens_.pop_back();
    remaining_text_ = popped_token_->text;
    has_remaining_text_ = true;
  }
  remaining_text_ = common::FoldLower(remaining_text_);

  token_stream_ = std::make_unique<antlr4::CommonTokenStream>(lexer_.get());
  parser_ = input_.CreateParser(token_stream_.get());
  parser_->removeErrorListeners();
}

std::vector<size_t> AntlrSuggester::getSuggestStates() {
  std::vector<size_t> types;
  types.reserve(tokens_.size());
  for (const LexedToken& token : tokens_) types.push_back(token.type);
  ATNWalkResult walk =
      FindSuggestState(parser_->getATN(), input_.StartState, types, input_.WorkBudget);
  walk_exhausted_ = walk.outcome == ATNWalkResult::kBudgetExhausted;
  if (walk.outcome != ATNWalkResult::kFound) return {};
  return {walk.state};
}

// A keyword typed last, with no blank after it, where no keyword fits but a
// name does, is the beginning of a name: "select * from or" goes on to
// orders. The word becomes the fragment, as a partly typed identifier does,
// read as the first identifier token that some parse takes there.
bool AntlrSuggester::readLastWordAsName() {
  if (has_remaining_text_ || tokens_.empty() || EndsWithWhitespace(input_.Input)) return false;
  const std::string& word = tokens_.back().text;
  auto name_start = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
  if (word.empty() || !name_start(word[0]) || !std::all_of(word.begin(), word.end(), [&](char c) {
        return name_start(c) || std::isdigit(static_cast<unsigned char>(c));
      })) {
    return false;
  }
  ViablePrefix prefix(parser_->getATN(), input_.StartState, input_.WorkBudget);
  for (size_t i = 0; i + 1 < tokens_.size(); ++i) prefix.Consume(tokens_[i].type);
  if (!prefix.viable()) return false;
  for (size_t type : input_.IdentTokens) {
    if (!prefix.CanTake(type)) continue;
    popped_token_ = LexedToken{type, std::move(tokens_.back().text)};
    tokens_.pop_back();
    remaining_text_ = common::FoldLower(popped_token_->text);
    has_remaining_text_ = true;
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
// whole text. When the text parses in no way (or the budget runs out),
// nothing is known and every candidate stays.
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

ATNWalkResult FindSuggestState(const ATN& atn, size_t start_state,
                               const std::vector<size_t>& token_types, size_t budget) {
  ATNWalkResult result;
  const size_t n = token_types.size();
  if (n == 0) {
    result.outcome = ATNWalkResult::kFound;
    result.state = start_state;
    return result;
  }
  struct Frame {
    uint32_t state;
    uint32_t index;  // next token to consume
    uint32_t edge;   // next transition to try
  };
  std::vector<Frame> stack;
  PairMarks entered(atn.states.size() + 1);

  // Enters (state, index): true when the walk goes on from there.
  auto enter = [&](size_t state, size_t index) {
    if (!entered.Mark(state, index)) return false;
    ++result.work;
    assert(stack.empty() || stack.back().index <= index);  // invariant 1
    stack.push_back({static_cast<uint32_t>(state), static_cast<uint32_t>(index), 0});
    return true;
  };

  if (budget == 0) {
    result.outcome = ATNWalkResult::kBudgetExhausted;
    return result;
  }
  enter(start_state, 0);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const ATNState* state = atn.states[frame.state];
    assert(entered.Marked(frame.state, frame.index));  // invariant 2
    if (frame.edge == state->transitions.size()) {
      stack.pop_back();  // invariant 3: every edge tried, none reached the end
      continue;
    }
    const Transition* t = state->transitions[frame.edge++];
    const size_t index = frame.index;
    size_t next_index;
    Transition::SerializationType kind = t->getSerializationType();
    if (IsPlainEdge(kind)) {
      next_index = index;
    } else if (IsTokenEdge(kind)) {
      if (!TakesToken(t, token_types[index])) continue;
      next_index = index + 1;
    } else {
      UnknownTransition();
    }
    const size_t target = t->target->stateNumber;
    if (next_index == n) {
      result.outcome = ATNWalkResult::kFound;
      result.state = target;
      return result;
    }
    if (entered.Marked(target, next_index)) continue;
    if (result.work >= budget) {  // invariant 4
      result.outcome = ATNWalkResult::kBudgetExhausted;
      return result;
    }
    enter(target, next_index);
    assert(result.work <= budget);
  }
  result.outcome = ATNWalkResult::kNoPath;
  return result;
}

}  // namespace halvane::sql
