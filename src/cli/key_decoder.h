// KeyDecoder: turns terminal input into keys, using a case-folding rune trie
// built from the key-sequence table. Pure: nothing here touches a terminal.
//
// Input may arrive split anywhere (a slow link, a paste): Feed holds an
// incomplete key sequence or UTF-8 character at the end of a read until the
// rest arrives. A held sequence that is itself a key (a lone Escape) is
// decoded as such by Flush, which the console calls after a short pause.
//
// Thread rules: one thread feeds a decoder; the trie is read-only once built.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/prompt/key.h"
#include "datastruct/dfa.h"

namespace halvane::cli {

struct KeyRead {
  prompt::Key key = prompt::Key::NotDefined;
  size_t length = 1;  // runes covered
};

// One item of decoded input: a key with no text, or a run of plain text
// (key NotDefined).
struct KeyEvent {
  prompt::Key key = prompt::Key::NotDefined;
  std::u32string text;

  bool operator==(const KeyEvent&) const = default;
};

class KeyDecoder {
 public:
  // Every byte sequence of the table; where one stands in several rows the
  // earliest row keeps it.
  KeyDecoder();

  // The longest table sequence at the start of `runes` (ASCII letters
  // matched in any case), or NotDefined covering one rune. Requires: `runes`
  // is not empty.
  KeyRead readNextKey(std::u32string_view runes) const;

  // Decodes what is held and `bytes` after it, as far as it is whole: keys in
  // order with the plain text between them gathered into runs, and a final
  // text run (empty when the decoded part ended with a key). A key sequence
  // that more input could still lengthen, or a UTF-8 character cut short, is
  // held back. Nothing decoded gives no events.
  std::vector<KeyEvent> Feed(std::string_view bytes);

  // Whether input is held back.
  bool Holding() const { return !held_.empty(); }

  // Decodes what is held as it stands, nothing more coming: the longest
  // sequence that is a key wins (a lone ESC is Escape) and a cut character
  // becomes U+FFFD per byte.
  std::vector<KeyEvent> Flush();

  // One whole read decoded as Feed and Flush would, with nothing held before;
  // an empty read gives one empty text run.
  std::vector<KeyEvent> Decode(std::string_view bytes) const;

 private:
  struct Match {
    size_t length = 0;        // runes of the longest sequence that is a key
    int64_t tag = -1;         // its key; -1 when none
    bool could_grow = false;  // every rune matched and longer sequences go on
  };
  Match Longest(std::u32string_view runes) const;
  // Decodes `runes`; when `final` is false stops where a sequence could
  // still grow. Returns the number of runes decoded.
  size_t DecodeRunes(std::u32string_view runes, bool final, std::vector<KeyEvent>& events) const;

  std::unique_ptr<datastruct::DFANode> dfa_;
  std::string held_;
};

}  // namespace halvane::cli
