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
