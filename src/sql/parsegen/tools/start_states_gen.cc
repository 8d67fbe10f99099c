// Build step: writes the table of the parser's SLL start states
// (start_states.h) as C++ source, computing each decision's set with the
// runtime's own closure. Usage: start_states_gen OUTPUT
//
// Written against internals of the ANTLR 4.9 C++ runtime (the configurations
// and prediction contexts of the start states that prediction computes), which
// other releases change without notice; the build takes no other release
// (cmake/antlr4_runtime.cmake).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sql/parsegen/grammar.h"
#include "sql/parsegen/start_states.h"

namespace halvane::parsegen {
namespace {

using antlr4::atn::ArrayPredictionContext;
using antlr4::atn::ATNConfigSet;
using antlr4::atn::PredictionContext;
using antlr4::atn::SemanticContext;

class StartStateSimulator : public antlr4::atn::ParserATNSimulator {
 public:
  using ParserATNSimulator::ParserATNSimulator;
  // As prediction does: the closure reads the decision's DFA.
  std::unique_ptr<ATNConfigSet> Compute(antlr4::dfa::DFA& dfa) {
    _dfa = &dfa;
    return computeStartState(dfa.atnStartState, &antlr4::ParserRuleContext::EMPTY,
                             /*fullCtx=*/false);
  }
};

// One decision's set in the table's encoding, or false when it holds what
// the encoding cannot say.
class Encoder {
 public:
  bool Encode(ATNConfigSet& set, std::vector<uint32_t>& out) {
    std::vector<uint32_t> configs;
    for (const auto& config : set.configs) {
      uint32_t context = 0;
      uint32_t predicate = 0;
      if (!Context(config->context.get(), context) ||
          !Predicate(config->semanticContext.get(), predicate) ||
          config->reachesIntoOuterContext > UINT32_MAX) {
        return false;
      }
      configs.insert(configs.end(), {static_cast<uint32_t>(config->state->stateNumber),
                                     static_cast<uint32_t>(config->alt), context, predicate,
                                     static_cast<uint32_t>(config->reachesIntoOuterContext)});
    }
    out.push_back(context_count_);
    out.insert(out.end(), contexts_.begin(), contexts_.end());
    out.push_back(static_cast<uint32_t>(precedences_.size()));
    out.insert(out.end(), precedences_.begin(), precedences_.end());
    out.push_back(static_cast<uint32_t>(set.configs.size()));
    out.insert(out.end(), configs.begin(), configs.end());
    return true;
  }

 private:
  static bool Return(size_t state, uint32_t& out) {
    if (state == PredictionContext::EMPTY_RETURN_STATE) {
      out = kStartEmptyReturn;
      return true;
    }
    if (state >= kStartEmptyReturn) return false;
    out = static_cast<uint32_t>(state);
    return true;
  }

  // Parents before children, so the reader meets each id after its entry.
  bool Context(const PredictionContext* context, uint32_t& id) {
    if (context == nullptr) {
      id = kStartNoParent;
      return true;
    }
    if (context == PredictionContext::EMPTY.get()) {
      id = 0;
      return true;
    }
    if (auto known = ids_.find(context); known != ids_.end()) {
      id = known->second;
      return true;
    }
    std::vector<uint32_t> entry;
    const bool array = dynamic_cast<const ArrayPredictionContext*>(context) != nullptr;
    if (array) {
      entry = {kStartArray, static_cast<uint32_t>(context->size())};
    } else if (context->size() == 1 && !context->isEmpty()) {
      entry = {kStartSingleton};
    } else {
      return false;
    }
    for (size_t i = 0; i < context->size(); ++i) {
      uint32_t parent = 0;
      uint32_t state = 0;
      if (!Context(context->getParent(i).get(), parent) ||
          !Return(context->getReturnState(i), state)) {
        return false;
      }
      entry.insert(entry.end(), {parent, state});
    }
    contexts_.insert(contexts_.end(), entry.begin(), entry.end());
    id = ++context_count_;
    ids_.emplace(context, id);
    return true;
  }

  bool Predicate(const SemanticContext* context, uint32_t& id) {
    if (context == SemanticContext::NONE.get()) {
      id = 0;
      return true;
    }
    if (auto known = predicate_ids_.find(context); known != predicate_ids_.end()) {
      id = known->second;
      return true;
    }
    const auto* precedence = dynamic_cast<const SemanticContext::PrecedencePredicate*>(context);
    if (precedence == nullptr || precedence->precedence < 0) return false;
    precedences_.push_back(static_cast<uint32_t>(precedence->precedence));
    id = static_cast<uint32_t>(precedences_.size());
    predicate_ids_.emplace(context, id);
    return true;
  }

  std::unordered_map<const PredictionContext*, uint32_t> ids_;
  std::vector<uint32_t> contexts_;
  uint32_t context_count_ = 0;
  std::unordered_map<const SemanticContext*, uint32_t> predicate_ids_;
  std::vector<uint32_t> precedences_;
};

void WriteArray(std::ofstream& out, const char* name, const std::vector<uint32_t>& values) {
  out << "inline constexpr uint32_t " << name << "[] = {";
  for (size_t i = 0; i < values.size(); ++i) {
    out << (i % 12 == 0 ? "\n   " : "") << ' ' << values[i] << ',';
  }
  out << "\n};\n";
}

int Run(const std::string& path) {
  HalvaneSql parser(nullptr);
  const antlr4::atn::ATN& atn = parser.getATN();
  std::vector<antlr4::dfa::DFA> decisions;
  for (size_t i = 0; i < atn.getNumberOfDecisions(); ++i) {
    decisions.emplace_back(atn.getDecisionState(i), i);
  }
  antlr4::atn::PredictionContextCache contexts;
  StartStateSimulator simulator(&parser, atn, decisions, contexts);

  std::vector<uint32_t> offsets;
  std::vector<uint32_t> data;
  size_t left_out = 0;
  for (size_t i = 0; i < atn.getNumberOfDecisions(); ++i) {
    std::unique_ptr<ATNConfigSet> set = simulator.Compute(decisions[i]);
    std::vector<uint32_t> encoded;
    if (!Encoder().Encode(*set, encoded)) {
      offsets.push_back(kStartAbsent);
      ++left_out;
      continue;
    }
    offsets.push_back(static_cast<uint32_t>(data.size()));
    data.insert(data.end(), encoded.begin(), encoded.end());
  }
  if (data.empty()) data.push_back(0);  // no empty arrays in C++

  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "// Generated by start_states_gen from the parser's automaton; do not edit.\n"
        << "inline constexpr uint32_t kTableAtnStates = " << atn.states.size() << ";\n"
        << "inline constexpr uint32_t kTableDecisions = " << atn.getNumberOfDecisions() << ";\n";
    WriteArray(out, "kTableOffsets", offsets);
    WriteArray(out, "kTableData", data);
    if (!out.flush()) {
      std::fprintf(stderr, "start_states_gen: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "start_states_gen: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("start_states_gen: %zu decisions, %zu left out, %zu numbers\n",
              atn.getNumberOfDecisions(), left_out, data.size());
  return 0;
}

}  // namespace
}  // namespace halvane::parsegen

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: start_states_gen OUTPUT\n");
    return 2;
  }
  return halvane::parsegen::Run(argv[1]);
}
