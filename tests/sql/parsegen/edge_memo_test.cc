// EdgeMemo: edges are given back only for the generation they were learnt
// in, and a slot's new edge replaces the old one.
#include "sql/parsegen/edge_memo.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace halvane::parsegen {
namespace {

TEST(EdgeMemo, GivesEdgesOnlyOfTheGenerationInUse) {
  // Only the addresses are used: no state is read.
  std::array<antlr4::dfa::DFAState*, 3> states{};
  std::array<char, 3 * 64> storage{};
  for (size_t i = 0; i < states.size(); ++i) {
    states[i] = reinterpret_cast<antlr4::dfa::DFAState*>(storage.data() + 64 * i);
  }
  auto memo = std::make_unique<EdgeMemo>();
  memo->Use(1);
  memo->Add(states[0], 7, states[1]);
  memo->Add(states[1], antlr4::Token::EOF, states[2]);
  EXPECT_EQ(memo->Find(states[0], 7), states[1]);
  EXPECT_EQ(memo->Find(states[1], antlr4::Token::EOF), states[2]);
  EXPECT_EQ(memo->Find(states[0], 8), nullptr);
  EXPECT_EQ(memo->Find(states[2], 7), nullptr);
  memo->Use(1);
  EXPECT_EQ(memo->Find(states[0], 7), states[1]);
  // The states of generation 1 may be freed once it is dropped, and new
  // ones take their addresses.
  memo->Use(2);
  EXPECT_EQ(memo->Find(states[0], 7), nullptr);
  EXPECT_EQ(memo->Find(states[1], antlr4::Token::EOF), nullptr);
}

}  // namespace
}  // namespace halvane::parsegen
