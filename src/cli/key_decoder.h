// KeyDecoder: turns the runes of one terminal read into keys, using a
// case-folding rune trie built from the key-sequence table. Pure: nothing
// here touches a terminal. Once built, a decoder is read-only.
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

// One item of a decoded read: a key with no text, or a run of plain text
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

  // A read as the console handles it: keys in order, with the plain text
  // between them gathered into runs, and always a final text run (empty when
  // the read ended with a key). Invalid UTF-8 bytes become U+FFFD.
  std::vector<KeyEvent> Decode(std::string_view bytes) const;

 private:
  std::unique_ptr<datastruct::DFANode> dfa_;
};

}  // namespace halvane::cli
