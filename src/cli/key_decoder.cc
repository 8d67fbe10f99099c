#include "cli/key_decoder.h"

#include "common/utf8.h"

namespace halvane::cli {

using prompt::Key;

KeyDecoder::KeyDecoder() {
  datastruct::DFAWords words;
  for (const prompt::ASCIICode& row : prompt::AsciiSequences()) {
    words.emplace(std::string(row.ASCIICode), static_cast<int64_t>(row.Key));  // first row wins
  }
  dfa_ = datastruct::NewDFA(words);
}

KeyRead KeyDecoder::readNextKey(std::u32string_view runes) const {
  datastruct::DFAScanResult scan = dfa_->Scan(runes);
  if (scan.tag < 0 || scan.matched.empty()) return KeyRead{Key::NotDefined, 1};
  return KeyRead{static_cast<Key>(scan.tag), scan.matched.size()};
}

std::vector<KeyEvent> KeyDecoder::Decode(std::string_view bytes) const {
  const std::u32string runes = common::DecodeUtf8(bytes);
  const std::u32string_view rest(runes);
  std::vector<KeyEvent> events;
  std::u32string pending;
  for (size_t i = 0; i < rest.size();) {
    KeyRead read = readNextKey(rest.substr(i));
    if (read.key == Key::NotDefined) {
      pending.push_back(rest[i]);
      i += 1;
      continue;
    }
    if (!pending.empty()) {
      events.push_back(KeyEvent{Key::NotDefined, std::move(pending)});
      pending.clear();
    }
    events.push_back(KeyEvent{read.key, {}});
    i += read.length;
  }
  events.push_back(KeyEvent{Key::NotDefined, std::move(pending)});
  return events;
}

}  // namespace halvane::cli
