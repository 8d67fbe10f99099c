// Where the SQL lexer itself ends the statements of a text, and where the
// piped reader does, to hold the one against the other: each statement from
// its first token on the default channel to its semicolon, and what is left
// after the last one. The reader's statements are held against the lexer run
// on each of them alone, as the console parses them. Shared by the reader's
// tests and its fuzz target.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/statement_reader.h"
#include "common/utf8.h"
#include "sql/parsegen/case_changing_stream.h"
#include "sql/parsegen/grammar.h"
#include "sql/parser.h"

namespace halvane::testing {

struct StatementCuts {
  // A statement that is not UTF-8 stands as kNotUtf8, one past the limit as
  // kTooLong.
  std::vector<std::string> statements;
  std::string unended;  // without the white space at its end
  bool operator==(const StatementCuts&) const = default;
};

inline constexpr char kNotUtf8[] = "<not UTF-8>";
inline constexpr char kTooLong[] = "<too long>";

namespace statement_cuts_internal {

class ErrorCounter : public antlr4::BaseErrorListener {
 public:
  void syntaxError(antlr4::Recognizer*, antlr4::Token*, size_t, size_t, const std::string&,
                   std::exception_ptr) override {
    ++errors;
  }
  int errors = 0;
};

}  // namespace statement_cuts_internal

// The lexer's cuts; none when it refuses a character of the text.
inline std::optional<StatementCuts> LexerCuts(std::string_view text) {
  using parsegen::HalvaneSqlLexer;
  // Token indexes count characters; the statements are cut from the bytes.
  std::vector<size_t> offsets;
  size_t len = 1;
  for (size_t pos = 0; pos < text.size(); pos += len) {
    offsets.push_back(pos);
    common::DecodeUtf8At(text, pos, &len);
  }
  offsets.push_back(text.size());

  parsegen::CodePointStream input(text);
  parsegen::CaseChangingStream stream(&input);
  HalvaneSqlLexer lexer(&stream);
  statement_cuts_internal::ErrorCounter errors;
  lexer.removeErrorListeners();
  lexer.addErrorListener(&errors);
  StatementCuts cuts;
  // Where the statement being read starts; npos between statements (not an
  // optional, which g++ 12 at -O2 takes for uninitialized here).
  constexpr size_t kNone = std::string_view::npos;
  size_t start = kNone;
  for (;;) {
    std::unique_ptr<antlr4::Token> token = lexer.nextToken();
    const size_t type = token->getType();
    if (type == antlr4::Token::EOF) break;
    if (token->getChannel() != antlr4::Token::DEFAULT_CHANNEL) continue;
    if (start == kNone) start = offsets[token->getStartIndex()];
    if (type == HalvaneSqlLexer::SEMICOLON || type == HalvaneSqlLexer::SPANNER_SEMICOLON ||
        type == HalvaneSqlLexer::DDL_SEMICOLON || type == HalvaneSqlLexer::DQL_SEMICOLON) {
      const std::string_view statement =
          text.substr(start, offsets[token->getStopIndex() + 1] - start);
      cuts.statements.emplace_back(common::FindInvalidUtf8(statement) == std::string_view::npos
                                       ? statement
                                       : std::string_view(kNotUtf8));
      start = kNone;
    }
  }
  if (errors.errors > 0) return std::nullopt;
  if (start != kNone) {
    size_t end = start;
    for (size_t pos = start; pos < text.size(); pos += len) {
      if (!common::IsUnicodeSpace(common::DecodeUtf8At(text, pos, &len))) end = pos + len;
    }
    cuts.unended = text.substr(start, end - start);
  }
  return cuts;
}

// The reader's cuts, reading the text in pieces of `chunk` bytes. The
// console's line-end rule is left out: the lexer knows nothing of it.
inline StatementCuts ReaderCuts(std::string_view text, size_t chunk, size_t max_bytes) {
  StatementCuts cuts;
  cli::StatementReader reader([](const std::string&) { return false; }, max_bytes,
                              {[&cuts](const std::string& s) {
                                 cuts.statements.push_back(s);
                                 return true;
                               },
                               [&cuts](size_t) {
                                 cuts.statements.push_back(kTooLong);
                                 return true;
                               },
                               [&cuts](size_t, cli::TextPlace) {
                                 cuts.statements.push_back(kNotUtf8);
                                 return true;
                               }});
  for (size_t at = 0; at < text.size(); at += chunk) reader.Feed(text.substr(at, chunk));
  reader.Finish();
  cuts.unended = reader.unended();
  return cuts;
}

// The text runs as one statement when the console is given it alone (the
// grammar only, as without a schema).
inline bool RunsAlone(const std::string& text) {
  sql::SqlParserOptions options;
  options.FormatQuery = true;
  options.EnableDQL = true;
  options.HalvaneMode = true;
  options.SkipRuleCaptures = true;
  options.SkipFormattedNodes = true;
  const sql::ParseSqlResult parsed = sql::ParseSql(text, options);
  return parsed.ok() && parsed.Output != nullptr && parsed.Output->Statements.size() == 1;
}

// What is wrong with the reader's `cuts` judged statement by statement, or
// empty: the lexer, run on a statement alone, must end it at its last
// character and nowhere before (where the lexer takes it without an error),
// and find no end in the unended rest; and no statement may hold, before
// its end, a first part that ends at a semicolon of its own and runs alone,
// which the reader should have handed on by itself.
inline std::string CheckCutsAlone(const StatementCuts& cuts) {
  auto check = [](const std::string& statement, bool ended) -> std::string {
    if (statement == kNotUtf8 || statement == kTooLong) return "";
    if (const std::optional<StatementCuts> alone = LexerCuts(statement)) {
      const StatementCuts expected =
          ended ? StatementCuts{{statement}, ""} : StatementCuts{{}, statement};
      if (*alone != expected) return "the lexer cuts it otherwise when it stands alone";
    }
    for (size_t semicolon = statement.find(';');
         semicolon != std::string::npos && semicolon + 1 < statement.size();
         semicolon = statement.find(';', semicolon + 1)) {
      const std::string first = statement.substr(0, semicolon + 1);
      if (LexerCuts(first) == StatementCuts{{first}, ""} && RunsAlone(first)) {
        return "its first " + std::to_string(semicolon + 1) + " bytes run on their own";
      }
    }
    return "";
  };
  for (const std::string& statement : cuts.statements) {
    if (std::string fault = check(statement, true); !fault.empty()) {
      return "[" + statement + "]: " + fault;
    }
  }
  if (std::string fault = check(cuts.unended, false); !fault.empty()) {
    return "unended [" + cuts.unended + "]: " + fault;
  }
  return "";
}

}  // namespace halvane::testing
