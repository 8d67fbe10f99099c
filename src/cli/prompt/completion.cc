/*
 * Keeps the suggestions that the completer last returned, cut to max_, and a selection index where
 * -1 means none. Next and Previous step the index and update() brings it back into range.
 * formatTexts lays out one menu column in terminal cells after escaping each text.
 * FormatSuggestions builds the text column first and then the description column in the width left
 * over.
 */
#include "cli/prompt/completion.h"

#include <algorithm>

#include "cli/prompt/glyph.h"
#include "common/format.h"
#include "common/utf8.h"

namespace halvane::prompt {

CompletionManager::CompletionManager(Completer completer, uint16_t max, Logger logger)
    : max_(max), completer_(std::move(completer)), logger_(std::move(logger)) {}

int CompletionManager::Update(const Document& document) {
  // Without a completer the list becomes empty.
  tmp_ = completer_ ? completer_(document) : std::vector<Suggest>{};
  if (tmp_.size() > max_) tmp_.resize(max_);
  return static_cast<int>(tmp_.size());
}

void CompletionManager::update() {
  int limit = static_cast<int>(std::min<size_t>(tmp_.size(), max_));
  if (selected_ >= limit) {
    // Stepping past the last suggestion deselects: with 3 suggestions, Next from 2 gives 3 and
    // resets to -1. Reset also reruns the completer on an empty document.
    Reset();
  } else if (selected_ < -1) {
    // Previous from -1 wraps to the last suggestion; with no suggestions the limit is 0 and the
    // index returns to -1.
    selected_ = limit - 1;
  }
}

void CompletionManager::Next() {
  ++selected_;
  update();
}

void CompletionManager::Previous() {
  --selected_;
  update();
}

void CompletionManager::Reset() {
  selected_ = -1;
  Update(Document{});
}

bool CompletionManager::GetSelectedSuggestion(Suggest* out) {
  if (selected_ == -1) return false;
  if (selected_ < -1) {
    // An index below -1 is logged and cleared, so a later call starts with nothing selected.
    if (logger_) logger_(common::Format("[ERROR] shoud be reached here, selected={}", selected_));
    selected_ = -1;
    return false;
  }
  // A selection past the list (the list shrank since it was made) selects
  // nothing rather than reading past the end.
  if (selected_ >= static_cast<int>(tmp_.size())) return false;
  *out = tmp_[selected_];
  return true;
}

bool CompletionManager::IsAtLastItem() const {
  // Also true when the list is empty and nothing is selected (-1 + 1 == 0).
  return selected_ + 1 == static_cast<int>(tmp_.size());
}

FormattedTexts formatTexts(const std::vector<std::string>& texts, int max,
                           const std::string& prefix, const std::string& suffix,
                           const Logger& logger) {
  FormattedTexts out;
  // Every return path keeps one entry per input text, so FormatSuggestions can index both columns
  // by suggestion.
  out.texts.resize(texts.size());
  int width = 0;
  // Entries may hold names from the service: shown escaped, measured in
  // terminal cells.
  std::vector<std::string> shown;
  std::vector<int> cells;
  shown.reserve(texts.size());
  for (const std::string& text : texts) {
    shown.push_back(common::EscapeControlChars(text));
    cells.push_back(static_cast<int>(DisplayWidth(shown.back())));
    width = std::max(width, cells.back());
  }
  // When every text is empty the column has width 0, and FormatSuggestions then returns no rows.
  if (width == 0) return out;

  const int prefix_len = static_cast<int>(DisplayWidth(prefix));
  const int suffix_len = static_cast<int>(DisplayWidth(suffix));
  // The 3 reserves room for the "..." a shortened text ends with.
  if (prefix_len + suffix_len + 3 >= max) {
    if (logger) logger("[WARN] formatTexts: max is lower than length of prefix and suffix.");
    return out;
  }
  // Example: max 10 with one-cell prefix and suffix and a longest text of 12 cells gives width 8.
  if (prefix_len + width + suffix_len > max) width = max - prefix_len - suffix_len;

  for (size_t i = 0; i < shown.size(); ++i) {
    std::string& text = out.texts[i];
    text = prefix;
    int used = cells[i];
    if (used > width) {
      // The kept part leaves 3 cells for "...": at width 8, "abcdefghijkl" becomes "abcde...".
      const size_t cut = PrefixWithinCells(shown[i], static_cast<size_t>(width - 3));
      text.append(shown[i], 0, cut);
      text += "...";
      // The width is measured again because a wide character that would cross the cut is left out;
      // two-cell runes at width 8 keep 4 cells, so used is 7 and one blank pads the row.
      used = static_cast<int>(DisplayWidth(std::string_view(shown[i]).substr(0, cut))) + 3;
    } else {
      text += shown[i];
    }
    // A wide character cut off leaves a cell to fill.
    text.append(static_cast<size_t>(width - used), ' ');
    text += suffix;
  }
  out.width = prefix_len + width + suffix_len;
  return out;
}

FormattedSuggestions FormatSuggestions(const std::vector<Suggest>& suggestions, int max,
                                       const Logger& logger) {
  std::vector<std::string> texts;
  std::vector<std::string> descriptions;
  for (const Suggest& s : suggestions) {
    texts.push_back(s.Text);
    descriptions.push_back(s.Description);
  }
  FormattedSuggestions out;
  // The text column gets one blank on each side, and the descriptions fit into what remains of
  // max.
  FormattedTexts t = formatTexts(texts, max, " ", " ", logger);
  if (t.width == 0) return out;
  FormattedTexts d = formatTexts(descriptions, max - t.width, " ", " ", logger);
  for (size_t i = 0; i < suggestions.size(); ++i) {
    out.suggestions.push_back(Suggest{t.texts[i], d.texts[i]});
  }
  // A description column that has width 0, because it is all empty or has too little room, adds
  // nothing, so the rows are only as wide as the text column.
  out.width = t.width + d.width;
  return out;
}

}  // namespace halvane::prompt
