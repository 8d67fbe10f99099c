#include "sql/parsegen/nesting_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "parse_test_util.h"

namespace halvane::parsegen {
namespace {

// The text of the first token past `max_levels`, or "none".
std::string FirstTooDeep(const std::string& text, size_t max_levels) {
  ParseBundle bundle(text);
  testing::LexAll(bundle);
  const size_t index = FirstTokenNestedTooDeep(bundle.tokens(), max_levels);
  if (index == kNotTooDeep) return "none";
  antlr4::Token* token = bundle.tokens().get(index);
  return token->getText() + "@" + std::to_string(token->getCharPositionInLine());
}

// Which tokens open and close a level, counted against a bound of two.
TEST(FirstTokenNestedTooDeep, CountsWhatEncloses) {
  struct Case {
    std::string text;
    std::string first_too_deep;
  };
  const Case cases[] = {
      {"select ((1))", "none"},
      {"select (((1)))", "(@9"},
      {"select f(g(h(1)))", "(@12"},
      {"select [[[1]]]", "[@9"},
      {"select a[b[c[1]]]", "[@12"},
      {"select case when case when case when", "case@27"},
      {"select ([case", "case@9"},
      {"(select (1))", "none"},
      {"(select ((1)))", "(@9"},
      {"select cast(1 as array<array<int64>>)", "<@28"},
      {"select cast(1 as struct<a array<int64>>)", "<@31"},
      // Closed levels count no more; chains and lists are no levels.
      {"select (1) + (1) + ((1)) - [[1]] * f(g(1)) or (a) and (b)", "none"},
      {"select 1 union all (select (1)) union all ((select 1))", "none"},
      {"select case when a then b end, case when (c) then (d) else (e) end", "none"},
      {"select array<int64>[1], struct<a int64>(1), cast((1) as array<int64>)", "none"},
      // A "<" elsewhere compares, and a ">" outside a type compares too.
      {"select ((a < b)) > ((c))", "none"},
      {"select ((a > b)) < ((c))", "none"},
      // Hidden tokens are passed over.
      {"select ( -- (\n ( /* ( */ 1 ) )", "none"},
      // A closer closes its own kind with everything inside it; a closer of
      // no open kind is passed over.
      {"select ([)] (((", "(@14"},
      {"select (case ) (((", "(@17"},
      {"select ]]]))) end > (((", "(@22"},
      // Schema statements count their parentheses too.
      {"create table t (a string(max)) primary key (a)", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FirstTooDeep(c.text, 2), c.first_too_deep);
  }
}

}  // namespace
}  // namespace halvane::parsegen
