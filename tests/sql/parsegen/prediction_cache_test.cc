#include "sql/parsegen/prediction_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "parse_test_util.h"
#include "sql/parsegen/syntax_error_listener.h"

namespace halvane::parsegen {
namespace {

const antlr4::atn::ATN& ParserAtn() {
  static ParseBundle bundle("");
  return bundle.parser().getATN();
}

const char* const kTexts[] = {
    "select a, b from t where a = 1 and b between 2 and 3 order by a limit 5",
    "select (select max(x) from u) as m from t join u using (id) where exists (select 1)",
    "insert into t (a, b) values (1, 'x'), (2, 'y')",
    "update t set a = a + 1 where b in (1, 2, 3)",
    "select case when a then (1, 2) else struct<x int64, y int64>(3, 4) end from t",
    "create table t (a int64 not null, b array<string(max)>) primary key (a)",
    "select a from where",
    "select ((1) + (2), 3",
};

// Everything a parse hands on (testing::Outcome), from a two-stage parse
// alone.
std::string OutcomeOf(const std::string& text) {
  testing::Parsed parsed;
  parsed.bundle = std::make_unique<ParseBundle>(text);
  parsed.errors = parsed.bundle->AddErrorListener(std::make_unique<SyntaxErrorCollector>());
  parsed.root = parsed.bundle->Start();
  return testing::Outcome(parsed);
}

// A generation is handed out until it grows past the budget; then a new,
// empty one takes its place.
TEST(PredictionCache, NewGenerationPastTheBudget) {
  const antlr4::atn::ATN& atn = ParserAtn();
  std::shared_ptr<PredictionCache> first = PredictionCache::Current(atn, /*budget=*/0);
  first = PredictionCache::Current(atn, /*budget=*/0);  // empty, so not past it
  EXPECT_EQ(first, PredictionCache::Current(atn, 0));
  EXPECT_EQ(first->estimated_bytes(), 0u);
  first->Added(10);
  EXPECT_GT(first->estimated_bytes(), 0u);
  EXPECT_EQ(first, PredictionCache::Current(atn, first->estimated_bytes()));
  std::shared_ptr<PredictionCache> second = PredictionCache::Current(atn, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(second->estimated_bytes(), 0u);
  EXPECT_EQ(second->decisions().size(), first->decisions().size());
}

// Parses fill the generation they start in; its estimate grows only while
// prediction meets new shapes.
TEST(PredictionCache, ParsesFillTheirGeneration) {
  const antlr4::atn::ATN& atn = ParserAtn();
  std::shared_ptr<PredictionCache> fresh = PredictionCache::Current(atn, 0);
  fresh = PredictionCache::Current(atn, 0);
  OutcomeOf(kTexts[0]);
  const size_t after_one = fresh->estimated_bytes();
  EXPECT_GT(after_one, 0u);
  OutcomeOf(kTexts[0]);
  EXPECT_EQ(fresh->estimated_bytes(), after_one);
}

// Parses on several threads give the same outcomes while generations are
// dropped and replaced under them, again and again.
TEST(PredictionCache, GenerationsChangeSafelyWhileThreadsParse) {
  const antlr4::atn::ATN& atn = ParserAtn();
  std::vector<std::string> expected;
  for (const char* text : kTexts) expected.push_back(testing::Outcome(testing::ParseText(text)));
  constexpr int kParsers = 3;

  std::atomic<bool> done{false};
  std::thread dropper([&] {
    while (!done.load()) PredictionCache::Current(atn, 0);
  });
  std::vector<std::thread> parsers;
  std::vector<int> wrong(kParsers, 0);
  for (int t = 0; t < kParsers; ++t) {
    parsers.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (size_t i = 0; i < std::size(kTexts); ++i) {
          if (OutcomeOf(kTexts[i]) != expected[i]) ++wrong[t];
        }
      }
    });
  }
  for (std::thread& p : parsers) p.join();
  done = true;
  dropper.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace halvane::parsegen
