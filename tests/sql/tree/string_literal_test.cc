/*
 * Exercises ScanStringLiteral, which reads a quoted literal at the start of its text. It yields a
 * StringLiteral, an OK null pointer when no known opening begins the text, or a kInvalidArgument
 * error when no closing quote ends it. The tests check the quoting flags, the content kept as
 * written, the characters consumed, the canonical text and the single token written back. Through
 * ExpressionFixture, they then check how statements holding such literals are refused or
 * rewritten.
 */
#include "sql/tree/string_literal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/matchers.h"
#include "sql/tree/expression_fixture.h"

namespace halvane::sql {
namespace {

using ::halvane::testing::IsErrorWith;
using ::halvane::testing::IsOk;
using ::halvane::testing::IsParseErrorAt;

using common::ErrorKind;

TEST(StringLiteral, EveryOpeningInAnyCase) {
  EXPECT_EQ(StringLiteralStarts().size(), 20u);
  for (const StringLiteralStart& start : StringLiteralStarts()) {
    const std::string opening = start.Text;
    // The quote run of the opening also closes the literal: for an opening like r" the quotes are
    // " and the text is r"x".
    const std::string quotes = opening.substr(opening.find_first_of("'\""));
    std::string upper = opening;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& written : {opening, upper}) {
      SCOPED_TRACE(written);
      const std::string text = written + "x" + quotes;
      auto scanned = ScanStringLiteral(text);
      ASSERT_THAT(scanned, IsOk());
      ASSERT_NE(*scanned, nullptr);
      const StringLiteral& literal = **scanned;
      // The expected flags are looked up by the opening's tag, so the upper-cased spelling must
      // map to the same settings as the lower-case one.
      const StringLiteralSettings& want = StringLiteralSettingsByTag()[start.Tag];
      EXPECT_EQ(literal.IsTripleQuoted, want.IsTripleQuoted);
      EXPECT_EQ(literal.IsDoubleQuotes, want.IsDoubleQuotes);
      EXPECT_EQ(literal.IsBytes, want.IsBytes);
      EXPECT_EQ(literal.IsRegex, want.IsRegex);
      EXPECT_EQ(literal.ToString(), "x");
      EXPECT_EQ(literal.ScannedLength, static_cast<int64_t>(text.size()));
      // Prefixes come back in lower case, bytes before raw.
      const std::string prefix = std::string(want.IsBytes ? "b" : "") + (want.IsRegex ? "r" : "");
      EXPECT_EQ(literal.CanonicalText(), prefix + quotes + "x" + quotes);
    }
  }
}

TEST(StringLiteral, ContentKeepsWhatWasWritten) {
  struct Case {
    const char* text;
    const char* content;
    int64_t scanned;
  };
  // The scanned count covers the prefix and the quotes. For example, r'a\'b' is seven characters,
  // and its backslash stays in the content instead of being decoded.
  const Case cases[] = {
      {"'abc'", "abc", 5},
      {"\"abc\"", "abc", 5},
      {"'''a'b'''", "a'b", 9},
      {"\"\"\"a\"b\"\"\"", "a\"b", 9},
      {"'''a''b'''", "a''b", 10},
      {"'a\\'b'", "a\\'b", 6},
      {"'a\\\\'", "a\\\\", 5},  // an escaped backslash escapes nothing
      {"'a\\\\\\'b'", "a\\\\\\'b", 8},
      {"r'a\\'b'", "a\\'b", 7},  // raw literals escape quotes too
      {"\"it's\"", "it's", 6},
      {"''", "", 2},
      {"''''''", "", 6},
      {"'a'b'", "a", 3},  // the scan ends at the first closing quote
      {"'''line\nbreak'''", "line\nbreak", 16},
      {"'\xc3\xa9\\n'", "\xc3\xa9\\n", 6},
      {"'{}%s{0}'", "{}%s{0}", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto scanned = ScanStringLiteral(c.text);
    ASSERT_THAT(scanned, IsOk());
    ASSERT_NE(*scanned, nullptr);
    EXPECT_EQ((*scanned)->ToString(), c.content);
    EXPECT_EQ((*scanned)->ScannedLength, c.scanned);
  }
}

TEST(StringLiteral, MissingEndFails) {
  // Each text lacks a closing quote the scanner accepts: a quote after a backslash counts as
  // escaped even when raw, a triple opening needs three closing quotes, and a single quote never
  // closes a double-quoted literal.
  for (const char* text : {"'abc", "r'\\'", "'''ab''", "\"abc'", "b'", "'''", "'a\\'"}) {
    SCOPED_TRACE(text);
    EXPECT_THAT(ScanStringLiteral(text),
                IsErrorWith(ErrorKind::kInvalidArgument, "Failed to scan end"));
  }
}

TEST(StringLiteral, TextWithoutOpeningIsNoLiteral) {
  // None of these is a refusal; each gives an OK result holding a null pointer.
  for (const char* text : {"", "abc", "x'a'", "`a`", "c'a'"}) {
    SCOPED_TRACE(text);
    auto scanned = ScanStringLiteral(text);
    ASSERT_THAT(scanned, IsOk());
    EXPECT_EQ(*scanned, nullptr);
  }
}

TEST(StringLiteral, GeneratesOneStringToken) {
  auto query = std::make_shared<const std::string>("select Rb'''x\\'{}'''");
  auto scanned = ScanStringLiteral("Rb'''x\\'{}'''", NodeOrigin{query, 7, 0});
  ASSERT_THAT(scanned, IsOk());
  ASSERT_NE(*scanned, nullptr);
  EXPECT_EQ((*scanned)->Placement, 7);
  EXPECT_TRUE((*scanned)->GetChildren().empty());
  GenerateSqlContext context;
  (*scanned)->GenerateSql(context);
  // The token carries the canonical lower-case prefix, bytes before raw, while the body and its
  // escape stay as scanned.
  EXPECT_THAT(context.Nodes(),
              ::testing::ElementsAre(EnrichedSqlNode{EnrichedSqlNodeTypeString, "br'''x\\'{}'''"}));
}

// Literal tokens of a query: the lexer takes a doubled prefix too, and a
// closing quote that the scanner reads as escaped.
TEST(StringLiteral, TokensOfAQuery) {
  struct Case {
    const char* text;
    int col;
    const char* message;
  };
  // col is where the literal starts in the built statement: in "1 + 'a\'" the literal is at index
  // 4 and the column is 11, so seven characters come before the text.
  const Case refused[] = {
      {"r'\\'", 7, "Failed to scan end"},
      {"1 + 'a\\'", 11, "Failed to scan end"},
      {"bb'x'", 7, "Invalid string literal prefix 'bb'."},
      {"a = rR\"{}%s\"", 11, "Invalid string literal prefix 'rR'."},
      {"[Br'''x''', bB'''y''']", 19, "Invalid string literal prefix 'bB'."},
      // The lexer reads the escaped backslash's \' as a quote and runs on.
      {"'a\\\\' as q, ' from t --'", 7,
       "String literal 'a\\\\' closes before the end of 'a\\\\' as q, '."},
  };
  testing::ExpressionFixture f;
  for (const Case& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(f.Build(c.text), IsParseErrorAt(0, c.col, c.message));
  }
  // Accepted prefixes in either case are rewritten as br, as CanonicalText writes them.
  EXPECT_EQ(f.Sql("[BR'x', Rb\"\"\"y\"\"\"]"), "[br'x', br\"\"\"y\"\"\"]");
}

}  // namespace
}  // namespace halvane::sql
