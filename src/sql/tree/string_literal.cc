/*
 * Prints a string literal back in canonical form and scans one from token text. A DFA built from
 * the opening forms picks a tag, and the tag's settings set the literal's flags. A byte loop then
 * looks for a run of unescaped closing quotes, storing the content up to it.
 */
#include "sql/tree/string_literal.h"

#include <algorithm>
#include <utility>

#include "datastruct/dfa.h"

namespace halvane::sql {
namespace {

// The longest opening form is five characters (br''').
constexpr size_t kLongestStart = 5;

// The DFA is built on the first call through a function-local static and released from its owner.
// It is never freed, so the reference stays valid until the process exits.
const datastruct::DFANode& StringLiteralDFA() {
  static const datastruct::DFANode* dfa = [] {
    datastruct::DFAWords words;
    for (const StringLiteralStart& s : StringLiteralStarts()) words.emplace(s.Text, s.Tag);
    return datastruct::NewDFA(words).release();
  }();
  return *dfa;
}

}  // namespace

std::string StringLiteral::CanonicalText() const {
  const char* quotes =
      IsDoubleQuotes ? (IsTripleQuoted ? "\"\"\"" : "\"") : (IsTripleQuoted ? "'''" : "'");
  std::string out;
  if (IsBytes) out += 'b';
  if (IsRegex) out += 'r';
  out += quotes;
  out += String;
  out += quotes;
  return out;
}

void StringLiteral::GenerateSql(GenerateSqlContext& context) const {
  context.AddString(CanonicalText());
}

common::Result<std::unique_ptr<StringLiteral>> ScanStringLiteral(std::string_view text,
                                                                 NodeOrigin origin) {
  // Openings are ASCII, so the first bytes as characters are enough to match
  // one, and the match's length in characters is its length in bytes.
  std::u32string head;
  for (size_t i = 0; i < std::min(text.size(), kLongestStart); ++i) {
    head.push_back(static_cast<unsigned char>(text[i]));
  }
  const datastruct::DFAScanResult start = StringLiteralDFA().Scan(head);
  // No opening form matched, so the result is an empty pointer rather than an error.
  if (start.tag < 0) return std::unique_ptr<StringLiteral>();

  auto literal = std::make_unique<StringLiteral>(std::move(origin));
  const StringLiteralSettings& settings = StringLiteralSettingsByTag()[start.tag];
  literal->IsTripleQuoted = settings.IsTripleQuoted;
  literal->IsDoubleQuotes = settings.IsDoubleQuotes;
  literal->IsBytes = settings.IsBytes;
  literal->IsRegex = settings.IsRegex;

  const char quote = settings.IsDoubleQuotes ? '"' : '\'';
  const int needed = settings.IsTripleQuoted ? 3 : 1;
  // run counts consecutive unescaped quote bytes, and any other byte resets it. With ''' as the
  // opening, the content a''b keeps scanning after its two quotes because three are needed.
  int run = 0;
  bool after_backslash = false;  // the previous byte is a backslash that escapes
  for (size_t i = start.matched.size(); i < text.size(); ++i) {
    const char b = text[i];
    const bool escaped = after_backslash;
    literal->String.push_back(b);
    if (b == quote && !escaped) {
      if (++run == needed) {
        // The closing quotes were pushed with the content, so the last `needed` bytes are trimmed.
        // ScannedLength is i + 1, counting from the prefix.
        literal->String.resize(literal->String.size() - needed);
        literal->ScannedLength = static_cast<int64_t>(i + 1);
        return literal;
      }
    } else {
      run = 0;
    }
    // In a\\' the second backslash is itself escaped, so it does not escape the quote, and the
    // quote ends the literal.
    after_backslash = b == '\\' && !escaped;
  }
  return common::Error::InvalidArgument("Failed to scan end");
}

}  // namespace halvane::sql
