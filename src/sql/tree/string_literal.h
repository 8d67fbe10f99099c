// String and bytes literals: the node that holds one as written (prefixes,
// quote style and content with its escapes undecoded), and the scanner that
// reads one from the text of a string-literal token. The opening forms are
// fixed tables built once; scanning is safe on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "sql/tree/ast.h"

namespace halvane::sql {

// Tags of the literal openings: quote style, then the r (raw) and b (bytes)
// prefixes.
enum StringLiteralTag : int {
  stringLiteralSingleDouble = 0,
  stringLiteralSingleSingle = 1,
  stringLiteralTripleDouble = 2,
  stringLiteralTripleSingle = 3,
  stringLiteralSingleDoubleRegex = 4,
  stringLiteralSingleSingleRegex = 5,
  stringLiteralTripleDoubleRegex = 6,
  stringLiteralTripleSingleRegex = 7,
  stringLiteralSingleDoubleBytes = 8,
  stringLiteralSingleSingleBytes = 9,
  stringLiteralTripleDoubleBytes = 10,
  stringLiteralTripleSingleBytes = 11,
  stringLiteralSingleDoubleBytesRegex = 12,
  stringLiteralSingleSingleBytesRegex = 13,
  stringLiteralTripleDoubleBytesRegex = 14,
  stringLiteralTripleSingleBytesRegex = 15,
};
inline constexpr int kStringLiteralTagCount = stringLiteralTripleSingleBytesRegex + 1;

// The flags of a tag, in field order of StringLiteral.
struct StringLiteralSettings {
  bool IsTripleQuoted;
  bool IsDoubleQuotes;
  bool IsBytes;
  bool IsRegex;
};

// One opening text (prefix and quotes, lower case) and its tag.
struct StringLiteralStart {
  const char* Text;
  int Tag;
};

// The 20 opening forms, and the settings indexed by tag.
std::span<const StringLiteralStart> StringLiteralStarts();
std::span<const StringLiteralSettings> StringLiteralSettingsByTag();

class StringLiteral : public AbstractAstNode {
 public:
  static constexpr NodeKind kKind = NodeKind::StringLiteral;
  NodeKind kind() const override { return kKind; }

  explicit StringLiteral(NodeOrigin origin) : AbstractAstNode(std::move(origin)) {}

  // One String token: "b" and "r" prefixes in that order and in lower case,
  // the quotes, the content as stored, the quotes again.
  void GenerateSql(GenerateSqlContext& context) const override;
  void AppendChildren(std::vector<AstNode*>&) override {}

  // The content between the quotes, as written.
  const std::string& ToString() const { return String; }
  // The canonical text that GenerateSql writes.
  std::string CanonicalText() const;

  bool IsTripleQuoted = false;
  bool IsDoubleQuotes = false;
  bool IsBytes = false;
  bool IsRegex = false;
  std::string String;         // content bytes; escape sequences are kept as written
  int64_t ScannedLength = 0;  // bytes consumed, prefix to closing quotes
};

// Reads the literal at the start of `text` (a whole string-literal token).
// Null, and no error, when the text does not start with an opening form; the
// error "Failed to scan end" when the closing quotes are missing. A backslash
// escapes the next byte unless it is itself escaped, in raw literals too.
common::Result<std::unique_ptr<StringLiteral>> ScanStringLiteral(std::string_view text,
                                                                 NodeOrigin origin = {});

}  // namespace halvane::sql
