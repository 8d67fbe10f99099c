// NodePool and the parse objects drawn from it: reuse on one thread, the
// per-thread bounds (blocks and lists of children), blocks freed on another
// thread or after a thread's lists are gone, use after free under
// AddressSanitizer, and parses on many threads whose trees are freed
// elsewhere.
#include "sql/parsegen/node_pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "parse_test_util.h"
#include "sql/parsegen/parse_bundle.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVANE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HALVANE_TEST_ASAN 1
#endif

namespace halvane::parsegen {
namespace {

// Runs `body` on a thread of its own, whose lists start empty and are
// released when it ends.
template <typename Body>
void OnFreshThread(Body body) {
  std::thread thread(std::move(body));
  thread.join();
}

TEST(NodePool, ReusesAFreedBlockForAnObjectOfTheSameSizeClass) {
  OnFreshThread([] {
    void* first = NodePool::Allocate(100);
    NodePool::Free(first, 100);
    EXPECT_EQ(NodePool::CachedBytes(), 112u);
    // 97 to 112 bytes share a list; 113 does not.
    void* again = NodePool::Allocate(112);
    EXPECT_EQ(again, first);
    EXPECT_EQ(NodePool::CachedBytes(), 0u);
    void* other = NodePool::Allocate(113);
    EXPECT_NE(other, first);
    std::memset(again, 0xab, 112);
    NodePool::Free(again, 112);
    NodePool::Free(other, 113);
    // Past the largest pooled size, blocks go straight back.
    void* large = NodePool::Allocate(kNodePoolLargestBlock + 1);
    NodePool::Free(large, kNodePoolLargestBlock + 1);
    EXPECT_EQ(NodePool::CachedBytes(), 112u + 128u);
  });
}

TEST(NodePool, KeepsNoMoreThanItsBoundPerThread) {
  OnFreshThread([] {
    constexpr size_t kSize = 256;
    std::vector<void*> blocks(kNodePoolCacheBytes / kSize + 100);
    for (void*& block : blocks) block = NodePool::Allocate(kSize);
    for (void* block : blocks) NodePool::Free(block, kSize);
    EXPECT_EQ(NodePool::CachedBytes(), kNodePoolCacheBytes);
  });
}

// Whatever thread frees a block, nothing leaks and nothing is freed twice
// (the sanitizers' leak check and double-free check stand behind this).
TEST(NodePool, TakesBlocksFreedOnAnotherThread) {
  std::vector<std::pair<void*, size_t>> blocks;
  OnFreshThread([&] {
    for (size_t i = 0; i < 2000; ++i) {
      const size_t size = 16 + (i * 37) % 480;
      blocks.emplace_back(NodePool::Allocate(size), size);
    }
  });
  OnFreshThread([&] {
    for (auto [block, size] : blocks) NodePool::Free(block, size);
    EXPECT_GT(NodePool::CachedBytes(), 0u);
    std::set<void*> reused;
    for (auto& [block, size] : blocks) {
      block = NodePool::Allocate(size);
      reused.insert(block);
    }
    EXPECT_EQ(reused.size(), blocks.size());
    EXPECT_EQ(NodePool::CachedBytes(), 0u);
    for (auto [block, size] : blocks) NodePool::Free(block, size);
  });
}

// A block freed by a destructor that runs at thread exit after the thread's
// lists are gone goes back to the general allocator.
TEST(NodePool, TakesBlocksFreedAfterTheThreadsListsAreGone) {
  struct Holder {
    void* block = nullptr;
    ~Holder() { NodePool::Free(block, 200); }
  };
  OnFreshThread([] {
    // Made before the lists, so destroyed after them.
    thread_local Holder holder;
    holder.block = NodePool::Allocate(200);
    NodePool::Free(NodePool::Allocate(64), 64);
  });
}

TEST(NodePool, KeepsChildListsWithinItsBounds) {
  OnFreshThread([] {
    ChildList none;
    NodePool::GiveChildList(none);
    EXPECT_EQ(NodePool::CachedChildLists(), 0u);

    ChildList large;
    large.resize(kNodePoolLargestChildList + 1);
    NodePool::GiveChildList(large);
    EXPECT_TRUE(large.empty());
    EXPECT_EQ(NodePool::CachedChildLists(), 0u);

    for (size_t i = 0; i < kNodePoolChildLists + 10; ++i) {
      ChildList children(3);
      NodePool::GiveChildList(children);
      EXPECT_TRUE(children.empty());
    }
    EXPECT_EQ(NodePool::CachedChildLists(), kNodePoolChildLists);

    ChildList taken;
    NodePool::TakeChildList(taken);
    EXPECT_TRUE(taken.empty());
    EXPECT_GE(taken.capacity(), 3u);
    taken.assign(3, nullptr);
    EXPECT_EQ(NodePool::CachedChildLists(), kNodePoolChildLists - 1);
  });
}

#ifdef HALVANE_TEST_ASAN
TEST(NodePoolDeathTest, ReportsAUseOfAKeptChildList) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ChildList children(2);
        antlr4::tree::ParseTree* volatile* data = children.data();
        NodePool::GiveChildList(children);
        data[1] = nullptr;
      },
      "use-after-poison");
}

TEST(NodePoolDeathTest, ReportsAUseOfAFreedBlock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* block = static_cast<volatile char*>(NodePool::Allocate(48));
        NodePool::Free(const_cast<char*>(block), 48);
        block[8] = 1;
      },
      "use-after-poison");
}
#endif

TEST(PooledContext, TreesOfAParseGoBackToTheListsAndAreReused) {
  OnFreshThread([] {
    const std::string text = "select a, b + 1 from t where c = 'x' order by a";
    std::string first;
    {
      testing::Parsed parsed = testing::ParseText(text);
      first = testing::Outcome(parsed);
    }
    const size_t cached = NodePool::CachedBytes();
    EXPECT_GT(cached, 0u);
    {
      testing::Parsed parsed = testing::ParseText(text);
      EXPECT_EQ(testing::Outcome(parsed), first);
    }
    EXPECT_EQ(NodePool::CachedBytes(), cached);

    // A context takes a kept list of children whether it needs one or not,
    // and gives back one with storage: once a parse finds one for each of
    // its contexts, the parses after it keep as many.
    size_t child_lists = NodePool::CachedChildLists();
    EXPECT_GT(child_lists, 0u);
    for (int round = 0; round < 3; ++round) {
      {
        testing::Parsed parsed = testing::ParseText(text);
        EXPECT_EQ(testing::Outcome(parsed), first);
      }
      EXPECT_GE(NodePool::CachedChildLists(), child_lists);
      child_lists = NodePool::CachedChildLists();
    }
    {
      testing::Parsed parsed = testing::ParseText(text);
      EXPECT_EQ(testing::Outcome(parsed), first);
    }
    EXPECT_EQ(NodePool::CachedChildLists(), child_lists);
  });
}

// Tokens of the lexer are compact ones (compact_token.h), those error
// recovery makes up come from the factory; both keep their texts and
// positions.
TEST(PooledToken, LexedTokensAreCompactAndMadeUpOnesComeFromTheFactory) {
  testing::Parsed parsed = testing::ParseText("drop  t");
  ASSERT_EQ(
      parsed.ErrorTexts(),
      std::vector<std::string>{"1:6 missing {'table', 'index', 'database', 'instance'} at 't'"});
  antlr4::CommonTokenStream& tokens = parsed.bundle->tokens();
  ASSERT_EQ(tokens.size(), 3u);  // drop, t, EOF
  for (size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(typeid(*tokens.get(i)), typeid(CompactToken)) << i;
  }
  EXPECT_EQ(tokens.get(1)->getText(), "t");
  EXPECT_EQ(tokens.get(1)->getCharPositionInLine(), 6u);
  EXPECT_EQ(tokens.get(1)->getTokenIndex(), 1u);

  // Token nodes come from the lists too; error nodes are the runtime's.
  size_t token_nodes = 0;
  std::vector<antlr4::tree::ParseTree*> pending{parsed.root};
  while (!pending.empty()) {
    antlr4::tree::ParseTree* node = pending.back();
    pending.pop_back();
    pending.insert(pending.end(), node->children.begin(), node->children.end());
    if (dynamic_cast<antlr4::tree::TerminalNode*>(node) == nullptr) continue;
    ++token_nodes;
    if (dynamic_cast<antlr4::tree::ErrorNode*>(node) == nullptr) {
      EXPECT_EQ(typeid(*node), typeid(PooledTerminalNode)) << node->getText();
    }
  }
  EXPECT_GE(token_nodes, 2u);

  // Inline recovery conjures a token of the factory's.
  testing::Parsed conjured = testing::ParseText("start");
  antlr4::tree::TerminalNode* made_up =
      conjured.root->statement_list()->statement(0)->dql_statement()->getToken(
          HalvaneSql::TRANSACTION, 0);
  ASSERT_NE(made_up, nullptr);
  EXPECT_NE(dynamic_cast<PooledToken*>(made_up->getSymbol()), nullptr);
  EXPECT_EQ(made_up->getSymbol()->getText(), "<missing 'transaction'>");
}

// The Spanner layer parses on many threads and may free a parse elsewhere.
TEST(PooledContext, ParsesOnManyThreadsFreedOnAnother) {
  const std::vector<std::string> texts = {
      "select a, b from t where c between 1 and 2 and d",
      "insert into t (a, b) values (1, 'x'), (2, 'y')",
      "select * from (select 1 union all select 2) as s join u using (k)",
      "create table t (a int64 not null, b string(max)) primary key (a)",
      "select a from t where",  // refused: recovery nodes too
  };
  std::vector<std::string> expected;
  for (const std::string& text : texts)
    expected.push_back(testing::Outcome(testing::ParseText(text)));

  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::vector<std::vector<testing::Parsed>> kept(kThreads);
  std::vector<std::vector<std::string>> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (const std::string& text : texts) {
          testing::Parsed parsed = testing::ParseText(text);
          outcomes[t].push_back(testing::Outcome(parsed));
          // Every other parse outlives its thread.
          if (round % 2 == 0) kept[t].push_back(std::move(parsed));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(outcomes[t].size(), texts.size() * kRounds);
    for (size_t i = 0; i < outcomes[t].size(); ++i) {
      EXPECT_EQ(outcomes[t][i], expected[i % texts.size()]);
    }
  }
  kept.clear();
}

}  // namespace
}  // namespace halvane::parsegen
