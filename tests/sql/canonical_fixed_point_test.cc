// The canonical text is what the console sends, so it must be a fixed point:
// parsed again it must succeed and print the same, or the statement sent is
// not the statement typed. The corpus is every string literal of the SQL
// tests (tests/sql and tests/sql/tree) that parses; a literal the parser
// refuses must be refused with a parse error, never an internal one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/builtin_schemas.h"
#include "common/database_schema.h"
#include "sql/parsegen/case_changing_stream.h"
#include "sql/parsegen/grammar.h"
#include "sql/parser.h"
#include "sql/query_fixture.h"
#include "sql/tree/ast.h"

namespace halvane::sql {
namespace {

// The string literals of a C++ source, escapes decoded; comments, character
// literals and raw strings skipped.
std::vector<std::string> StringLiterals(const std::string& src) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = src.size();
  while (i < n) {
    if (src.compare(i, 2, "//") == 0) {
      i = src.find('\n', i);
      if (i == std::string::npos) break;
    } else if (src.compare(i, 2, "/*") == 0) {
      i = src.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (src[i] == '\'') {
      for (++i; i < n && src[i] != '\''; ++i) {
        if (src[i] == '\\') ++i;
      }
      ++i;
    } else if (src.compare(i, 2, "R\"") == 0) {
      const size_t open = src.find('(', i);
      const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
      i = src.find(close, open);
      if (i == std::string::npos) break;
      i += close.size();
    } else if (src[i] == '"') {
      std::string literal;
      for (++i; i < n && src[i] != '"'; ++i) {
        if (src[i] != '\\' || i + 1 >= n) {
          literal += src[i];
          continue;
        }
        const char e = src[++i];
        switch (e) {
          case 'n':
            literal += '\n';
            break;
          case 't':
            literal += '\t';
            break;
          case 'r':
            literal += '\r';
            break;
          case '0':
            literal += '\0';
            break;
          case 'x': {
            size_t used = 0;
            literal += static_cast<char>(std::stoi(src.substr(i + 1, 2), &used, 16));
            i += used;
            break;
          }
          default:
            literal += e;
            break;
        }
      }
      ++i;
      out.push_back(std::move(literal));
    } else {
      ++i;
    }
  }
  return out;
}

std::set<std::string> TestTexts() {
  std::set<std::string> texts;
  for (const char* dir : {HALVANE_SQL_TESTS_DIR, HALVANE_SQL_TESTS_DIR "/tree",
                          HALVANE_SQL_TESTS_DIR "/build", HALVANE_SQL_TESTS_DIR "/complete"}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const auto ext = entry.path().extension();
      if (ext != ".cc" && ext != ".h") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream src;
      src << in.rdbuf();
      for (std::string& literal : StringLiterals(src.str())) texts.insert(std::move(literal));
    }
  }
  return texts;
}

std::string Joined(const std::vector<std::string>& statements) {
  std::string out;
  for (const std::string& s : statements) {
    if (!out.empty()) out += ";\n";
    out += s;
  }
  return out;
}

TEST(ParseSql, CanonicalTextOfEveryTestTextIsAFixedPoint) {
  const std::set<std::string> texts = TestTexts();
  ASSERT_GT(texts.size(), 1000u);

  SqlParserOptions console =
      testing::CheckingOptions(common::NewFrontendDatabaseSchema(common::ServerDevSchema()));
  console.HalvaneMode = true;
  console.EnableEscapedDDLColumns = true;
  const SqlParserOptions option_sets[] = {DefaultSqlParserOptions(), testing::CheckingOptions(),
                                          console};
  int fixed_points = 0;
  for (const std::string& text : texts) {
    for (const SqlParserOptions& options : option_sets) {
      ParseSqlResult first = ParseSql(text, options);
      if (!first.ok()) {
        EXPECT_TRUE(first.Status.error().IsParseError()) << text << "\n"
                                                         << first.Status.error().ToString();
        continue;
      }
      const std::string canonical = Joined(first.Output->FormattedSql);
      ParseSqlResult again = ParseSql(canonical, options);
      if (!again.ok()) {
        ADD_FAILURE() << "input: " << text << "\ncanonical: " << canonical << "\n"
                      << again.Status.error().ToString();
        continue;
      }
      EXPECT_EQ(Joined(again.Output->FormattedSql), canonical) << "input: " << text;
      ++fixed_points;
    }
  }
  EXPECT_GT(fixed_points, 1000);
}

std::string Repeated(const std::string& part, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += part;
  return out;
}

// The canonical text of a text, checked to read back as itself.
std::string FixedPointOf(const std::string& text) {
  ParseSqlResult first = ParseSql(text);
  if (!first.ok()) {
    ADD_FAILURE() << first.Status.error().ToString();
    return "";
  }
  const std::string canonical = Joined(first.Output->FormattedSql);
  ParseSqlResult again = ParseSql(canonical);
  if (!again.ok()) {
    ADD_FAILURE() << again.Status.error().ToString();
    return canonical;
  }
  EXPECT_EQ(Joined(again.Output->FormattedSql), canonical);
  return canonical;
}

// Long chains and deep nestings: the canonical text reads back as itself and
// grows with the text, not with the square of its depth or length. A chain
// of one set operation used to come back nested once per operand, and nested
// CASEs twice per level with indentation growing at every line.
TEST(ParseSql, CanonicalTextOfLongAndDeepTextsStaysLinear) {
  struct Case {
    const char* label;
    std::string (*text)(int n);
    int n;
  };
  const Case cases[] = {
      {"UNION ALL chain", [](int n) { return "select 1" + Repeated(" union all select 1", n); },
       30},
      {"EXCEPT DISTINCT chain",
       [](int n) { return "select a from t" + Repeated(" except distinct select a from t", n); },
       25},
      {"alternating UNION ALL and INTERSECT ALL",
       [](int n) {
         return "select 1" + Repeated(" union all select 1 intersect all select 1", n / 2);
       },
       30},
      {"CASE in THEN",
       [](int n) {
         return "select " + Repeated("case when true then ", n) + "1" + Repeated(" end", n);
       },
       20},
      {"CASE in ELSE",
       [](int n) {
         return "select " + Repeated("case when false then 0 else ", n) + "1" + Repeated(" end", n);
       },
       25},
      {"CASE as the compared value",
       [](int n) {
         return "select " + Repeated("case ", n) + "1" + Repeated(" when 1 then 2 end", n);
       },
       25},
      {"CASE in a call",
       [](int n) {
         return "select " + Repeated("abs(case when true then ", n) + "1" + Repeated(" end)", n);
       },
       15},
      {"calls", [](int n) { return "select " + Repeated("abs(", n) + "1" + Repeated(")", n); }, 30},
      {"arrays", [](int n) { return "select " + Repeated("[", n) + "1" + Repeated("]", n); }, 30},
      {"AND and OR in parentheses",
       [](int n) {
         return "select 1 from t where " + Repeated("(a and (b or ", n / 2) + "c" +
                Repeated("))", n / 2);
       },
       30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each further n adds about as much as the one before; a text whose
    // size grew with the square of n would add 5/3 as much.
    size_t sizes[3];
    for (int k = 1; k <= 3; ++k) {
      const std::string text = c.text(k * c.n);
      const std::string canonical = FixedPointOf(text);
      EXPECT_LE(canonical.size(), 20 * text.size());
      sizes[k - 1] = canonical.size();
    }
    EXPECT_LE(sizes[2] - sizes[1], (sizes[1] - sizes[0]) * 5 / 4)
        << sizes[0] << ", " << sizes[1] << ", " << sizes[2];
  }
}

TEST(ParseSql, CanonicalLayoutOfSetOperationChainsAndNestedCase) {
  struct Case {
    const char* label;
    const char* text;
    const char* canonical;
  };
  const Case cases[] = {
      {"two operands, as before", "select 1 union all select 2",
       "(select 1)\nunion all\n(select 2)"},
      {"a chain of one operation is flat",
       "select 1 union all select 2 union all select 3 order by 1",
       "(select 1)\nunion all\n(select 2)\nunion all\n(select 3)\norder by 1 asc"},
      {"the chain so far is grouped where the operation changes",
       "select 1 union all select 2 union all select 3 intersect all select 4 except all select 5",
       "(((select 1)\n    union all\n    (select 2)\n    union all\n    (select 3))\n"
       "  intersect all\n  (select 4))\nexcept all\n(select 5)"},
      {"ALL and DISTINCT are different operations",
       "select 1 union all select 2 union distinct select 3",
       "((select 1)\n  union all\n  (select 2))\nunion distinct\n(select 3)"},
      {"a grouped right operand stays grouped", "select 1 union all (select 2 union all select 3)",
       "(select 1)\nunion all\n((select 2)\n  union all\n  (select 3))"},
      {"an operand with its own ORDER BY stays grouped",
       "(select 1 union all select 2 order by 1) union all select 3",
       "((select 1)\n  union all\n  (select 2)\n  order by 1 asc)\nunion all\n(select 3)"},
      {"one CASE, as before", "select case when a then 1 else 2 end",
       "select (case\n    when a\n      then 1\n    else 2\n  end)"},
      {"a CASE inside a CASE has no parentheses of its own",
       "select case case x when 1 then 2 end when 2 then case when a then 1 end "
       "else (case when b then 2 end) end",
       "select (case case x\n      when 1\n        then 2\n    end\n"
       "    when 2\n      then case\n        when a\n          then 1\n      end\n"
       "    else case\n      when b\n        then 2\n    end\n  end)"},
      {"a CASE inside another expression keeps them",
       "select case when a then 1 + case when b then 2 end end",
       "select (case\n    when a\n      then 1 + (case\n        when b\n          then 2\n"
       "      end)\n  end)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FixedPointOf(c.text), c.canonical);
  }
}

// A name spelt like a reserved word is written back-quoted: the words that
// need it are exactly the lexer's words that the grammar refuses as a name.
TEST(IsReservedWord, MatchesTheGrammar) {
  parsegen::CodePointStream input("");
  parsegen::HalvaneSqlLexer lexer(&input);
  const antlr4::dfa::Vocabulary& vocabulary = lexer.getVocabulary();
  // A word that two modes share has no literal name of its own.
  std::vector<std::string> words = {"select", "null", "not", "in",    "asc",
                                    "desc",   "on",   "set", "array", "no"};
  for (size_t type = 1; type <= vocabulary.getMaxTokenType(); ++type) {
    const std::string literal = vocabulary.getLiteralName(type);
    if (literal.size() < 3) continue;
    words.push_back(literal.substr(1, literal.size() - 2));
  }
  int reserved = 0;
  for (const std::string& word : words) {
    if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos) continue;
    SCOPED_TRACE(word);
    EXPECT_EQ(ParseSql("select a from t as " + word).ok(), !IsReservedWord(word));
    if (IsReservedWord(word)) ++reserved;
  }
  EXPECT_EQ(reserved, 95);
}

}  // namespace
}  // namespace halvane::sql
