/*
 * Decodes terminal input into keys and runs of plain text by walking a trie of the key-sequence
 * table one rune at a time. Feed appends bytes to held_, decodes only the whole UTF-8 runes, and
 * erases just what DecodeRunes consumed. A sequence prefix or a cut character therefore waits for
 * the next Feed, or for Flush, which decodes it as final through Decode.
 */
#include "cli/key_decoder.h"

#include "common/utf8.h"

namespace halvane::cli {

using prompt::Key;

KeyDecoder::KeyDecoder() {
  datastruct::DFAWords words;
  for (const prompt::ASCIICode& row : prompt::AsciiSequences()) {
    // emplace leaves an existing entry unchanged, so when the table repeats a sequence the earlier
    // row's key stays.
    words.emplace(std::string(row.ASCIICode), static_cast<int64_t>(row.Key));  // first row wins
  }
  dfa_ = datastruct::NewDFA(words);
}

KeyDecoder::Match KeyDecoder::Longest(std::u32string_view runes) const {
  Match match;
  const datastruct::DFANode* node = dfa_.get();
  for (size_t i = 0; i < runes.size(); ++i) {
    // Each rune is lowercased before lookup, so upper- and lower-case letters reach the same node.
    // The last terminal node passed sets length and tag, and a rune with no edge returns that best
    // match so far.
    auto next = node->Next.find(datastruct::RuneToLowerCase(static_cast<int32_t>(runes[i])));
    if (next == node->Next.end()) return match;
    node = next->second.get();
    if (node->Terminal) {
      match.length = i + 1;
      match.tag = node->Tag;
    }
  }
  // Reached only when every rune matched; more input could lengthen the sequence if this node
  // still has edges. An early return above leaves could_grow false.
  match.could_grow = !node->Next.empty();
  return match;
}

KeyRead KeyDecoder::readNextKey(std::u32string_view runes) const {
  Match match = Longest(runes);
  if (match.tag < 0) return KeyRead{Key::NotDefined, 1};
  return KeyRead{static_cast<Key>(match.tag), match.length};
}

size_t KeyDecoder::DecodeRunes(std::u32string_view runes, bool final,
                               std::vector<KeyEvent>& events) const {
  std::u32string pending;
  size_t i = 0;
  while (i < runes.size()) {
    Match match = Longest(runes.substr(i));
    // A trailing ESC that is itself a key but also starts longer sequences stops decoding here, so
    // it stays held until more bytes or Flush arrive.
    if (match.could_grow && !final) break;
    if (match.tag < 0) {
      pending.push_back(runes[i]);
      i += 1;
      continue;
    }
    if (!pending.empty()) {
      events.push_back(KeyEvent{Key::NotDefined, std::move(pending)});
      pending.clear();
    }
    events.push_back(KeyEvent{static_cast<Key>(match.tag), {}});
    i += match.length;
  }
  // A non-final call that decoded nothing adds no event. Otherwise the closing text run is pushed,
  // even when it is empty.
  if (i > 0 || final) events.push_back(KeyEvent{Key::NotDefined, std::move(pending)});
  return i;
}

std::vector<KeyEvent> KeyDecoder::Feed(std::string_view bytes) {
  held_.append(bytes);
  const std::string_view input(held_);
  // The bytes of a UTF-8 character cut at the end are left out of decoding but stay in held_.
  const size_t whole = input.size() - common::IncompleteUtf8Suffix(input);
  // Byte offset of every rune, to know where the held part starts.
  std::u32string runes;
  std::vector<size_t> offsets;
  size_t len = 1;
  for (size_t pos = 0; pos < whole; pos += len) {
    offsets.push_back(pos);
    runes.push_back(common::DecodeUtf8At(input.substr(0, whole), pos, &len));
  }
  std::vector<KeyEvent> events;
  const size_t decoded = DecodeRunes(runes, /*final=*/false, events);
  // If DecodeRunes stopped at rune 2, whose bytes start at offset 5, the first 5 bytes are erased
  // and the rest stay held. When every rune was decoded, only a cut UTF-8 tail stays.
  held_.erase(0, decoded < offsets.size() ? offsets[decoded] : whole);
  return events;
}

std::vector<KeyEvent> KeyDecoder::Flush() {
  if (held_.empty()) return {};
  // Decode runs with final set, so a growable prefix resolves to its longest key and a cut
  // character is decoded as it stands.
  std::vector<KeyEvent> events = Decode(held_);
  held_.clear();
  return events;
}

std::vector<KeyEvent> KeyDecoder::Decode(std::string_view bytes) const {
  std::vector<KeyEvent> events;
  DecodeRunes(common::DecodeUtf8(bytes), /*final=*/true, events);
  return events;
}

}  // namespace halvane::cli
